#pragma once
// Output files written whole or not at all. A file is created under a temporary name in the
// folder of its final name and renamed to that name once everything is written and closed, so
// a run that is killed or fails while writing never leaves a partial file under the final name
// (an earlier file of that name stays as it was until it is removed, just before the rename).
// The temporary name is "." + the file name + "." + pid + "." + attempt + ".part" in the same
// folder, the file name cut so that it stays within the folder's name limit, and the temporary
// file is created new (O_CREAT | O_EXCL | O_NOFOLLOW: never through a file or link that stands
// under that name). The rename replaces a link under the final name, never the file it points
// at; a FIFO, socket or device under the final name is refused before the temporary file is
// created (" ERROR: <name> is not a regular file", status 2), and a directory stays as it is (the
// rename fails). The naming step of a run refuses both before any work
// (refuse_not_regular_output). A run interrupted by a signal removes its temporary files
// (report/interruption.hpp). A write beyond the file-size limit of the process (ulimit -f) is a
// write error like any other: the writer's message, the temporary file removed (see fail_writing
// for the status).
//
// Every cube, basin file, xyz file, plot data file, script, notebook, exported wavefunction and
// data table of the run goes through here.

#include <cstdio>
#include <string>
#include <string_view>

#include "state/errors.hpp"

namespace quorvin {

// The longest file name in the folder of `name` (the folder part before its last '/', the working
// directory when it has none): the folder's own limit, NAME_MAX when the system does not tell.
long folder_name_max(std::string_view name);

// The line added to a write failure when the file has reached the file-size limit of the process.
inline constexpr std::string_view file_size_limit_line =
    " The file has reached the file-size limit of this process (ulimit -f).\n";

// Ends the run after a failed write of an output file: `text` is the writer's own failure text
// naming the file (" ERROR: cannot write the <what> <name>\n"), `status` its exit status, `error`
// the error number of the failed write (0 when unknown). A file that has reached the file-size
// limit (EFBIG) adds file_size_limit_line, ends the run with status 1 and puts the whole text at
// the end of the open report as well; any other error ends it with `text` and `status`.
[[noreturn]] void fail_writing(std::string text, int status, int error);

// How a run ends when one of its output files cannot be written: the screen text (followed by
// " <name>\n") when the temporary file cannot be created, the text when writing, closing or
// renaming fails, and the exit status.
struct output_failure {
  std::string create, write;
  int status = exit_input;
};

// The usual texts of a writer of `what` ("cube file", "VMD script", ...):
// " ERROR: cannot create the <what>" and " ERROR: cannot write the <what>", status 2.
output_failure failure_texts(std::string_view what);
// The texts of the exports of the extras (machine-learning table, unassigned nodes, reduced or
// converted wavefunctions, basin files for other programs): " ERROR: cannot write the file" for
// every failure, status 1.
output_failure export_failure_texts();

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // An uncommitted file is removed.
  ~output_file();

  // Creates the temporary file for the final name `name`; false when it cannot be created or a
  // FIFO, socket or device stands under the final name.
  bool open(const std::string& name);
  // The open stream (binary writes); null before open.
  std::FILE* stream() const { return file_; }
  // The temporary file's name, for writers that open it by name (it is empty of their text
  // until they write to it; write nothing through stream() then).
  const std::string& temporary_name() const { return temp_; }
  // Appends `text`; false on a write error.
  bool write(std::string_view text);
  // Closes the temporary file and renames it to the final name; false (the temporary file
  // removed) when the close or the rename fails.
  bool commit();
  // Removes the temporary file without touching the final name.
  void discard();
  // The error number of the last failed write, close or rename (0 when none has failed).
  int error() const { return error_; }

  // The same steps ending the run with `failure`'s texts when they fail (nothing is left under
  // the temporary name then); open ends it with " ERROR: <name> is not a regular file" (status
  // 2) first when a FIFO, socket or device stands under the final name.
  void open(const std::string& name, output_failure failure);
  void write_or_fail(std::string_view text);
  void commit_or_fail();
  // Ends the run with the write failure text (fail_writing); `error` is the error number of the
  // failed write, 0 for the one recorded by write() or commit().
  [[noreturn]] void fail_write(int error = 0);

 private:
  // Clears the temporary name and its entry in the table of report/interruption.hpp.
  void forget_temporary();

  std::FILE* file_ = nullptr;
  std::string name_, temp_;
  int slot_ = -1;  // entry of the temporary name in the interruption table
  int error_ = 0;
  output_failure failure_;
};

// Writes `text` as the whole file `name` through an output_file. A file that cannot be created
// ends the run with " ERROR: cannot create the <what> <name>", one that cannot be written with
// " ERROR: cannot write the <what> <name>" (status 2; the file-size limit: status 1, see
// fail_writing); nothing is left under `name` then.
void write_output_file(const std::string& name, std::string_view text, std::string_view what);
// The same with the texts of `failure`.
void write_output_file(const std::string& name, std::string_view text, const output_failure& failure);

// Ends the run with the readers' " ERROR: <name> is not a regular file" (status 2, as for an
// input that cannot be read) when a directory, FIFO, socket or device stands under the output
// name `name`; nothing for a regular file, a link or nothing.
void refuse_not_regular_output(const std::string& name);

// Adds `text` (whole lines) at the end of the output file `name` with one write through a
// descriptor opened for appending (open_appending and append_record of numerics/file_check.hpp):
// the file is created when missing, a link under the name (symbolic or hard) is replaced (the
// file it points at never read nor written), and runs that add to one file at once keep every
// line. A FIFO, socket
// or device under the name ends the run as refuse_not_regular_output does; a directory, or a file
// that cannot be opened or written, ends it with `failure`'s write text (see fail_writing; the
// part of `text` written is removed again).
void append_output_file(const std::string& name, std::string_view text, const output_failure& failure);

}  // namespace quorvin
