// Kinds of input files and their opening.
#include "numerics/file_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "numerics/text.hpp"

namespace quorvin {

input_kind input_file_kind(std::string_view name) {
  const std::string_view n = rtrim(name);
  if (n.empty() || n.find('\0') != std::string_view::npos) return input_kind::missing;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(std::filesystem::path(std::string(n)), ec);
  if (ec || !std::filesystem::exists(st)) return input_kind::missing;
  return std::filesystem::is_regular_file(st) ? input_kind::regular : input_kind::not_regular;
}

std::string not_regular_file_text(std::string_view name) {
  return " ERROR: " + std::string(rtrim(name)) + " is not a regular file\n";
}

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal()) return true;
  std::error_code ea, eb;
  if (fs::exists(a, ea) && fs::exists(b, eb)) return fs::equivalent(a, b, ea) && !ea;
  const fs::path pa = fs::weakly_canonical(a, ea), pb = fs::weakly_canonical(b, eb);
  return !ea && !eb && pa == pb;
}

input_file::~input_file() { close(); }

void input_file::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

input_kind input_file::open(std::string_view name) {
  close();
  kind_ = input_file_kind(name);
  if (kind_ == input_kind::missing) return kind_;
  const std::string n(rtrim(name));
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
  const int fd = ::open(n.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A name that vanished in between is missing; a file without read permission stays regular.
    if (errno == ENOENT) kind_ = input_kind::missing;
    return kind_;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    kind_ = input_kind::not_regular;
    return kind_;
  }
  // Plain blocking reads from here on.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  kind_ = input_kind::regular;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return kind_;
}

bool input_file::read_all(std::string& out, std::uint64_t max_bytes) {
  out.clear();
  if (fd_ < 0 || size_ > max_bytes) return false;
  try {
    out.reserve(static_cast<std::size_t>(size_));
    char buf[1 << 16];
    for (;;) {
      const ssize_t r = ::read(fd_, buf, sizeof buf);
      if (r < 0) {
        if (errno == EINTR) continue;
        out.clear();
        return false;
      }
      if (r == 0) break;
      // A file that grows while it is read is held to its limit too.
      if (out.size() + static_cast<std::size_t>(r) > max_bytes) {
        out.clear();
        return false;
      }
      out.append(buf, static_cast<std::size_t>(r));
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
    return false;
  } catch (const std::length_error&) {
    out.clear();
    return false;
  }
  return true;
}

std::FILE* input_file::release_stream() {
  if (fd_ < 0) return nullptr;
  std::FILE* f = ::fdopen(fd_, "rb");
  if (!f) {
    close();
    return nullptr;
  }
  fd_ = -1;
  size_ = 0;
  return f;
}

read_status read_input_file(std::string_view name, std::string& out, std::uint64_t max_bytes) {
  out.clear();
  input_file f(name);
  switch (f.kind()) {
    case input_kind::missing: return read_status::missing;
    case input_kind::not_regular: return read_status::not_regular;
    case input_kind::regular: break;
  }
  if (!f.is_open()) return read_status::unreadable;
  if (f.size() > max_bytes) return read_status::too_large;
  return f.read_all(out, max_bytes) ? read_status::ok : read_status::unreadable;
}

bool read_line_capped(std::FILE* f, std::string& line, std::size_t keep, bool* cut) {
  char buf[4096];
  line.clear();
  bool any = false, dropped = false;
  while (std::fgets(buf, sizeof buf, f)) {
    any = true;
    std::size_t n = std::strlen(buf);
    const bool complete = n > 0 && buf[n - 1] == '\n';
    if (complete) --n;
    const std::size_t take = std::min(n, keep - std::min(keep, line.size()));
    line.append(buf, take);
    dropped = dropped || take < n;
    if (complete) break;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (cut) *cut = dropped;
  return any;
}

std::size_t count_lines(std::string_view text) {
  std::size_t n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

}  // namespace quorvin
