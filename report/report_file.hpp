#pragma once
// The main ".pop" report of a run: one text file that the run driver creates at the
// start of the run and keeps open until "Normal Termination." has been written.
// Writers add whole lines (or an open line that a later write completes); when the
// report is not open (before the driver has created it, or in programs that have no
// report, such as celvox) every write is skipped. A run interrupted by SIGTERM, SIGINT or
// SIGHUP ends its open report with the line " Run interrupted (SIGTERM)." (or SIGINT, SIGHUP),
// after what was written out so far (report/interruption.hpp).

#include <fstream>
#include <string>
#include <string_view>

namespace quorvin {

class report_file {
 public:
  report_file() = default;
  report_file(const report_file&) = delete;
  report_file& operator=(const report_file&) = delete;
  ~report_file() { close(); }

  // Creates `name` (replacing any earlier content) and keeps it open.
  // Ends the run with a clear message when the file cannot be created.
  void open(const std::string& name);
  // Opens `name` for writing at its end (created when missing).
  void open_append(const std::string& name);
  bool is_open() const { return out_.is_open(); }
  const std::string& name() const { return name_; }

  // Appends `text` as it is (callers pass whole lines ending in '\n', or a
  // non-advancing piece); a text ending a line is written out to the file at once.
  // Does nothing while the report is not open.
  void write(std::string_view text);
  report_file& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  void close();
  // The first line written so far (by write() or through stream()) that holds a number too wide
  // for its field (numerics/formatted_io.hpp, overflowed_field_line); empty when there is none or
  // the report is not open. Reads the file back.
  std::string overflowed_line();
  // The underlying stream for writers that take an std::ostream, null while not open.
  std::ostream* stream() { return out_.is_open() ? &out_ : nullptr; }

 private:
  // The file once more, for the line of an interruption.
  void watch(const std::string& name);

  std::ofstream out_;
  std::string name_;
  int marker_fd_ = -1;
  int marker_slot_ = -1;
};

// The manifest side file "print_results" in the working directory: appends one line.
void append_print_results(std::string_view line);

// A free-form text line: one blank, the text, a newline.
std::string free_line(std::string_view text);
// A free-form line of n "=" (the rules of the report and the screen).
std::string rule_line(int n);

// The end of a run whose result file `what` ("the report", "data.sum", "the cube file h.cube")
// holds a number too wide for its field in `line` (cut to 100 characters):
// " ERROR: a number is too wide for its field in <what>: "<line>": the run has no results.\n".
std::string overflow_message(std::string_view what, std::string_view line);

// `text` without its final newline (a non-advancing write of a layout's output).
std::string_view no_advance(std::string_view text);

}  // namespace quorvin
