#pragma once
// Output files written under a temporary name in the folder of the target and renamed when
// complete, so that a run that fails half-way never leaves a truncated file under the final
// name (an earlier file of that name stays as it was until the rename).

#include <fstream>
#include <string>
#include <string_view>

namespace quorvin {

class staged_file {
 public:
  // Creates the temporary file beside `name`. Ends the run with " ERROR: cannot write the file
  // <name>" when it cannot be created.
  explicit staged_file(std::string name);
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;
  // Removes the temporary file unless commit() has run.
  ~staged_file();

  void write(std::string_view bytes) { out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }
  // Closes the temporary file and renames it to the target; ends the run with the message
  // above (and removes the temporary file) when writing or renaming failed.
  void commit();

 private:
  [[noreturn]] void refuse();
  std::string name_, temporary_;
  std::ofstream out_;
  bool committed_ = false;
};

// The whole file `name` at once through a staged_file.
void write_file_atomically(const std::string& name, std::string_view bytes);

}  // namespace quorvin
