// The main report file and the small text helpers shared by the output writers.
#include "report/report_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "numerics/file_check.hpp"
#include "report/interruption.hpp"
#include "report/output_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Size of the report's buffer: complete lines are written out at once anyway.
constexpr std::size_t report_buffer_size = std::size_t{1} << 14;

}  // namespace

void descriptor_buffer::attach(int fd) {
  close();
  fd_ = fd;
  buffer_.resize(report_buffer_size);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool descriptor_buffer::write_out() {
  const std::string_view text(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  if (fd_ < 0 || !write_to_descriptor(fd_, text)) return false;
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

descriptor_buffer::int_type descriptor_buffer::overflow(int_type c) {
  if (!write_out()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int descriptor_buffer::sync() { return write_out() ? 0 : -1; }

void descriptor_buffer::close() {
  if (fd_ < 0) return;
  write_out();
  ::close(fd_);
  fd_ = -1;
  setp(nullptr, nullptr);
}

void report_file::open(const std::string& name) { create(name, " ERROR: cannot create the report file "); }

void report_file::open_append(const std::string& name) {
  close();
  // The file created before, when the name (not followed when a link) still holds it.
  const regular_file f = created_ && output_file_kind(name) == output_kind::regular
                             ? open_regular(name, O_RDWR | O_APPEND, false)
                             : regular_file{};
  if (f.outcome == open_outcome::opened && f.device == device_ && f.inode == inode_) {
    attach(f.fd, name);
    return;
  }
  if (f.fd >= 0) ::close(f.fd);
  create(name, " ERROR: cannot open the report file ");
}

void report_file::create(const std::string& name, std::string_view failure) {
  close();
  // A FIFO, socket or device is refused with the readers' message (a directory gets `failure`).
  if (output_file_kind(name) == output_kind::special) fail(not_regular_file_text(name), exit_input);
  const int fd = create_new_file(name, O_RDWR | O_APPEND);
  if (fd < 0) fail(std::string(failure) + name + "\n", exit_input);
  struct stat st {};
  created_ = ::fstat(fd, &st) == 0;
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  attach(fd, name);
}

void report_file::attach(int fd, const std::string& name) {
  buffer_.attach(fd);
  out_.clear();
  name_ = name;
  // A descriptor of its own for the interruption line (the file is open for reading and appending).
  marker_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  marker_slot_ = register_report(marker_fd_);
}

void report_file::write(std::string_view text) {
  if (!is_open()) return;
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
  if (!ending.empty() && is_open() && out_.flush()) {
    const off_t end = ::lseek(marker_fd_, 0, SEEK_END);
    char last = '\n';
    if (end > 0 && ::pread(marker_fd_, &last, 1, end - 1) == 1 && last != '\n') out_.put('\n');
    out_.write(ending.data(), static_cast<std::streamsize>(ending.size()));
  }
  release_report(marker_slot_);
  marker_slot_ = -1;
  if (marker_fd_ >= 0) ::close(marker_fd_);
  marker_fd_ = -1;
  if (is_open()) {
    out_.flush();
    buffer_.close();
  }
  out_.clear();
}

void fail_with_report(report_file& report, const std::string& fault) {
  if (fault.empty()) return;
  report.write(fault);
  report.close();
  fail(fault);
}

void append_print_results(std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  const std::string failure = " ERROR: cannot write the file";
  append_output_file("print_results", text, {failure, failure, exit_input});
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
