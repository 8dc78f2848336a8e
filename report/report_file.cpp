// The main report file and the small text helpers shared by the output writers.
#include "report/report_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "report/interruption.hpp"
#include "report/output_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

void report_file::open(const std::string& name) {
  close();
  out_.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_) fail(" ERROR: cannot create the report file " + name + "\n", exit_input);
  name_ = name;
  watch(name);
}

void report_file::open_append(const std::string& name) {
  close();
  out_.open(name, std::ios::out | std::ios::app | std::ios::binary);
  if (!out_) fail(" ERROR: cannot open the report file " + name + "\n", exit_input);
  name_ = name;
  watch(name);
}

void report_file::watch(const std::string& name) {
  marker_fd_ = ::open(name.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  marker_slot_ = register_report(marker_fd_);
}

void report_file::write(std::string_view text) {
  if (!out_.is_open()) return;
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Complete lines go to the file at once: a report read during the run, or left by a run that
  // was stopped, holds everything up to its last line.
  if (out_ && !text.empty() && text.back() == '\n') out_.flush();
  if (!out_) {
    const int error = errno;
    const std::string name = name_;
    close();
    fail_writing(" ERROR: cannot write the report file " + name + "\n", exit_input, error);
  }
}

void report_file::close() {
  // A failure told by a writer that has no access to the report (append_to_reports) ends it,
  // after everything it holds.
  const std::string ending = take_report_text(marker_slot_);
  if (!ending.empty() && out_.is_open() && out_.flush()) {
    const off_t end = ::lseek(marker_fd_, 0, SEEK_END);
    char last = '\n';
    if (end > 0 && ::pread(marker_fd_, &last, 1, end - 1) == 1 && last != '\n') out_.put('\n');
    out_.write(ending.data(), static_cast<std::streamsize>(ending.size()));
  }
  release_report(marker_slot_);
  marker_slot_ = -1;
  if (marker_fd_ >= 0) ::close(marker_fd_);
  marker_fd_ = -1;
  if (out_.is_open()) out_.close();
}

void append_print_results(std::string_view line) {
  std::ofstream out("print_results", std::ios::out | std::ios::app | std::ios::binary);
  if (!out) fail(" ERROR: cannot write the file print_results\n", exit_input);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  if (line.empty() || line.back() != '\n') out.put('\n');
  out.flush();
  if (!out) fail_writing(" ERROR: cannot write the file print_results\n", exit_input, errno);
}

std::string rule_line(int n) { return free_line(std::string(static_cast<std::size_t>(std::max(0, n)), '=')); }

std::string free_line(std::string_view text) {
  std::string r;
  r.reserve(text.size() + 2);
  r += ' ';
  r += text;
  r += '\n';
  return r;
}

std::string_view no_advance(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

}  // namespace quorvin
