#pragma once
// Output files written whole or not at all. A file is created under a temporary name in the
// folder of its final name and renamed to that name once everything is written and closed, so
// a run that is killed or fails while writing never leaves a partial file under the final name
// (an earlier file of that name stays as it was until it is removed, just before the rename).
//
// Every cube, basin file, xyz file, plot data file and script of the run goes through here.

#include <cstdio>
#include <string>
#include <string_view>

namespace quorvin {

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // An uncommitted file is removed.
  ~output_file();

  // Creates the temporary file for the final name `name`; false when it cannot be created.
  bool open(const std::string& name);
  // The open stream (binary writes); null before open.
  std::FILE* stream() const { return file_; }
  // Appends `text`; false on a write error.
  bool write(std::string_view text);
  // Closes the temporary file and renames it to the final name; false (the temporary file
  // removed) when the close or the rename fails.
  bool commit();
  // Removes the temporary file without touching the final name.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  std::string name_, temp_;
};

// Writes `text` as the whole file `name` through an output_file. A file that cannot be created
// ends the run with " ERROR: cannot create the <what> <name>", one that cannot be written with
// " ERROR: cannot write the <what> <name>" (status 2); nothing is left under `name` then.
void write_output_file(const std::string& name, std::string_view text, std::string_view what);

}  // namespace quorvin
