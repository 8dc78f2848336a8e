#pragma once
// The main ".pop" report of a run: one text file that the run driver creates at the
// start of the run and keeps open until "Normal Termination." has been written. The report is
// always created as a new file (create_new_file of numerics/file_check.hpp): a link under its name
// is replaced, never followed, and a FIFO, socket or device is refused.
// Writers add whole lines (or an open line that a later write completes); when the
// report is not open (before the driver has created it, or in programs that have no
// report, such as celvox) every write is skipped. A run interrupted by a signal ends its open
// report with the line " Run interrupted (SIGTERM)." (the signal's name), after what was written
// out so far (report/interruption.hpp); a run whose output file reached the file-size limit ends
// it with the writer's message (report/output_file.hpp).

#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// An output stream buffer over a file descriptor that it owns: what is put is kept in a buffer
// and written out to the descriptor when the buffer is full and on every flush.
class descriptor_buffer : public std::streambuf {
 public:
  descriptor_buffer() = default;
  descriptor_buffer(const descriptor_buffer&) = delete;
  descriptor_buffer& operator=(const descriptor_buffer&) = delete;
  ~descriptor_buffer() override { close(); }

  // Takes the open descriptor `fd` (closing what was open before).
  void attach(int fd);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Writes out what is buffered and closes the descriptor.
  void close();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes the buffered text out; false on a write error.
  bool write_out();

  int fd_ = -1;
  std::vector<char> buffer_;
};

class report_file {
 public:
  report_file() = default;
  report_file(const report_file&) = delete;
  report_file& operator=(const report_file&) = delete;
  ~report_file() { close(); }

  // Creates `name` as a new file (an earlier file or link of the name removed first) and keeps
  // it open. Ends the run with a clear message when the file cannot be created (a directory under
  // the name among them), and with " ERROR: <name> is not a regular file" (status 2) when a
  // FIFO, socket or device stands under the name.
  void open(const std::string& name);
  // Opens `name` again for writing at its end: the report this object created and closed, when
  // the name still holds that very file; otherwise `name` is created anew as open() does.
  void open_append(const std::string& name);
  bool is_open() const { return buffer_.is_open(); }
  const std::string& name() const { return name_; }

  // Appends `text` as it is (callers pass whole lines ending in '\n', or a
  // non-advancing piece); a text ending a line is written out to the file at once.
  // Does nothing while the report is not open.
  void write(std::string_view text);
  report_file& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  // Closes the report; the message of a failure noted for it (append_to_reports of
  // report/interruption.hpp) is written first, on a line of its own.
  void close();
  // The underlying stream for writers that take an std::ostream, null while not open.
  std::ostream* stream() { return is_open() ? &out_ : nullptr; }

 private:
  // Creates `name` as a new file and takes it, `failure` (followed by the name) ending the run
  // when it cannot be created.
  void create(const std::string& name, std::string_view failure);
  // Takes the descriptor of the report `name` and enters a copy of it for the line of an
  // interruption.
  void attach(int fd, const std::string& name);

  descriptor_buffer buffer_;
  std::ostream out_{&buffer_};
  std::string name_;
  // The file this object created last (device and inode), the one open_append goes on with.
  bool created_ = false;
  std::uint64_t device_ = 0, inode_ = 0;
  int marker_fd_ = -1;
  int marker_slot_ = -1;
};

// Ends the run with `fault` (fail of state/errors.hpp) after writing it at the end of `report` and
// closing the report; nothing when `fault` is empty.
void fail_with_report(report_file& report, const std::string& fault);

// The manifest side file "print_results" in the working directory: appends one line
// (append_output_file: one write at the end of the file, a link under the name replaced, never
// followed).
void append_print_results(std::string_view line);

// A free-form text line: one blank, the text, a newline.
std::string free_line(std::string_view text);
// A free-form line of n "=" (the rules of the report and the screen).
std::string rule_line(int n);

// `text` without its final newline (a non-advancing write of a layout's output).
std::string_view no_advance(std::string_view text);

}  // namespace quorvin
