#pragma once
// Output files that appear only when complete: the text is written under a temporary name in
// the file's own folder and renamed to the file's name at the end, so a run that stops half-way
// leaves no half-written result (and an earlier file of that name stays as it was until then).

#include <string>
#include <string_view>

namespace quorvin {

// One output file in the making. The temporary file is created at construction (unique name
// beside `name`); write to it by its name, then commit(). Destroyed uncommitted, it removes
// the temporary file.
class file_commit {
 public:
  explicit file_commit(std::string name);
  file_commit(const file_commit&) = delete;
  file_commit& operator=(const file_commit&) = delete;
  ~file_commit();

  const std::string& name() const { return name_; }
  const std::string& temporary() const { return temporary_; }
  // Renames the temporary file to the file's name (replacing an existing file). Ends the run
  // with a message when that fails.
  void commit();

 private:
  std::string name_, temporary_;
  bool done_ = false;
};

// Writes `text` as the whole file `name` (created, or replaced when complete). A file that
// cannot be created or written ends the run with a message naming it; nothing is left behind.
void write_file_whole(const std::string& name, std::string_view text);

}  // namespace quorvin
