// Output files written under a temporary name and renamed when complete.
#include "report/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "numerics/file_check.hpp"
#include "report/interruption.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// The temporary name of attempt `k` for the final name `name`: a hidden file in the same folder
// (the rename then stays within one file system), "." + the file name + "." + pid + "." + k +
// ".part", the file name cut so that the whole stays within the folder's limit of a name (a final
// name of that limit still gets a temporary one).
std::string temporary_file_name(const std::string& name, long name_max, int k) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const std::string tail = "." + std::to_string(::getpid()) + "." + std::to_string(k) + ".part";
  const std::size_t room = static_cast<std::size_t>(std::max<long>(name_max, 32)) - 1 - tail.size();
  return folder + "." + base.substr(0, std::min(base.size(), room)) + tail;
}

}  // namespace

long folder_name_max(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string_view::npos ? std::string(".") : std::string(name.substr(0, slash + 1));
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

void fail_writing(std::string text, int status, int error) {
  if (error != EFBIG) fail(std::move(text), status);
  text += file_size_limit_line;
  append_to_reports(text);
  fail(std::move(text), exit_error);
}

output_file::~output_file() { discard(); }

bool output_file::open(const std::string& name) {
  discard();
  error_ = 0;
  // A FIFO, socket or device under the final name is never replaced (a directory is not either:
  // the rename fails).
  if (name.empty() || output_file_kind(name) == output_kind::special) return false;
  name_ = name;
  const long name_max = folder_name_max(name);
  for (int k = 0; k < 100; ++k) {
    const std::string temp = temporary_file_name(name, name_max, k);
    // Entered before it exists, so that an interruption never leaves it behind.
    const int slot = register_temporary(temp);
    // Created new (never through an existing file or link), with the permissions of a plain file.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
      release_temporary(slot);
      if (errno == EEXIST) continue;
      return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_ || interruption_signal() != 0) {
      if (file_) std::fclose(file_);
      else ::close(fd);
      file_ = nullptr;
      ::unlink(temp.c_str());
      release_temporary(slot);
      return false;
    }
    temp_ = temp;
    slot_ = slot;
    return true;
  }
  return false;
}

bool output_file::write(std::string_view text) {
  if (!file_) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) == text.size()) return true;
  error_ = errno;
  return false;
}

bool output_file::commit() {
  if (!file_) return false;
  const bool closed = std::fclose(file_) == 0;
  if (!closed) error_ = errno;
  file_ = nullptr;
  // An earlier file is removed first: renaming over it makes file systems such as ext4 write the
  // whole new file out to disk before the rename returns (tens of milliseconds for a large cube).
  if (closed) ::unlink(name_.c_str());
  if (!closed || std::rename(temp_.c_str(), name_.c_str()) != 0) {
    if (closed) error_ = errno;
    ::unlink(temp_.c_str());
    forget_temporary();
    return false;
  }
  forget_temporary();
  return true;
}

void output_file::forget_temporary() {
  temp_.clear();
  release_temporary(slot_);
  slot_ = -1;
}

void output_file::discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    forget_temporary();
  }
}

output_failure failure_texts(std::string_view what) {
  return {" ERROR: cannot create the " + std::string(what), " ERROR: cannot write the " + std::string(what), exit_input};
}

output_failure export_failure_texts() {
  return {" ERROR: cannot write the file", " ERROR: cannot write the file", exit_error};
}

void output_file::open(const std::string& name, output_failure failure) {
  failure_ = std::move(failure);
  if (output_file_kind(name) == output_kind::special) fail(not_regular_file_text(name), exit_input);
  if (!open(name)) fail(failure_.create + " " + name + "\n", failure_.status);
}

void output_file::write_or_fail(std::string_view text) {
  if (!write(text)) fail_write();
}

void output_file::commit_or_fail() {
  if (!commit()) fail_write();
}

void output_file::fail_write(int error) {
  const std::string name = name_;
  if (error == 0) error = error_;
  discard();
  fail_writing(failure_.write + " " + name + "\n", failure_.status, error);
}

void write_output_file(const std::string& name, std::string_view text, const output_failure& failure) {
  output_file out;
  out.open(name, failure);
  out.write_or_fail(text);
  out.commit_or_fail();
}

void write_output_file(const std::string& name, std::string_view text, std::string_view what) {
  write_output_file(name, text, failure_texts(what));
}

void refuse_not_regular_output(const std::string& name) {
  const output_kind kind = output_file_kind(name);
  if (kind == output_kind::directory || kind == output_kind::special) fail(not_regular_file_text(name), exit_input);
}

void append_output_file(const std::string& name, std::string_view text, const output_failure& failure) {
  const regular_file f = open_appending(name, true);
  switch (f.outcome) {
    case open_outcome::opened: break;
    case open_outcome::not_regular: fail(not_regular_file_text(name), exit_input);
    case open_outcome::failed:
    case open_outcome::no_status: fail(failure.write + " " + name + "\n", failure.status);
  }
  // The error of the failed write, or of the close.
  int error = append_record(f.fd, text) ? 0 : errno;
  if (::close(f.fd) != 0 && error == 0) error = errno;
  if (error != 0) fail_writing(failure.write + " " + name + "\n", failure.status, error);
}

}  // namespace quorvin
