// The main report file and the small text helpers shared by the output writers.
#include "report/report_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "numerics/formatted_io.hpp"
#include "report/interruption.hpp"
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
    const std::string name = name_;
    close();
    fail(" ERROR: cannot write the report file " + name + "\n", exit_input);
  }
}

std::string report_file::overflowed_line() {
  if (!out_.is_open()) return {};
  out_.flush();
  std::ifstream in(name_, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::optional<std::string_view> line = overflowed_field_line(text);
  return line ? std::string(*line) : std::string();
}

void report_file::close() {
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
  if (!out) fail(" ERROR: cannot write the file print_results\n", exit_input);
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

std::string overflow_message(std::string_view what, std::string_view line) {
  const std::size_t b = line.find_first_not_of(' ');
  line = b == std::string_view::npos ? std::string_view() : line.substr(b, line.find_last_not_of(' ') + 1 - b);
  std::string shown(line.substr(0, 100));
  if (line.size() > 100) shown += "...";
  return " ERROR: a number is too wide for its field in " + std::string(what) + ": \"" + shown +
         "\": the run has no results.\n";
}

std::string_view no_advance(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

}  // namespace quorvin
