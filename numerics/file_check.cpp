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

regular_file open_regular(const std::string& name, int flags, bool follow) {
  regular_file r;
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
  const int fd = ::open(name.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW), 0666);
  if (fd < 0) {
    r.error = errno;
    return r;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    r.outcome = known ? open_outcome::not_regular : open_outcome::no_status;
    ::close(fd);
    return r;
  }
  // Plain blocking reads and writes from here on.
  const int now = ::fcntl(fd, F_GETFL);
  if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  r.outcome = open_outcome::opened;
  r.fd = fd;
  r.size = static_cast<std::uint64_t>(st.st_size);
  r.device = static_cast<std::uint64_t>(st.st_dev);
  r.inode = static_cast<std::uint64_t>(st.st_ino);
  r.links = static_cast<std::uint64_t>(st.st_nlink);
  return r;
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
  const regular_file f = open_regular(std::string(rtrim(name)), O_RDONLY, true);
  switch (f.outcome) {
    case open_outcome::failed:
      // A name that vanished in between is missing; a file without read permission stays regular.
      if (f.error == ENOENT) kind_ = input_kind::missing;
      return kind_;
    case open_outcome::not_regular:
    case open_outcome::no_status: kind_ = input_kind::not_regular; return kind_;
    case open_outcome::opened: break;
  }
  fd_ = f.fd;
  kind_ = input_kind::regular;
  size_ = f.size;
  return kind_;
}

namespace {

// Reads everything from the current position of `fd` into `out` (at most `max_bytes`); false on a
// read error, a text over the limit or a failed allocation (`out` empty then).
bool read_descriptor(int fd, std::string& out, std::uint64_t size, std::uint64_t max_bytes) {
  out.clear();
  try {
    out.reserve(static_cast<std::size_t>(size));
    char buf[1 << 16];
    for (;;) {
      const ssize_t r = ::read(fd, buf, sizeof buf);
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

}  // namespace

bool input_file::read_all(std::string& out, std::uint64_t max_bytes) {
  out.clear();
  if (fd_ < 0 || size_ > max_bytes) return false;
  return read_descriptor(fd_, out, size_, max_bytes);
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

std::string cannot_open_file_text(std::string_view name) {
  return " ERROR: " + std::string(rtrim(name)) + " cannot be opened\n";
}

output_kind output_file_kind(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::lstat(name.c_str(), &st) != 0) return output_kind::absent;
  if (S_ISLNK(st.st_mode)) return output_kind::link;
  if (S_ISDIR(st.st_mode)) return output_kind::directory;
  return S_ISREG(st.st_mode) ? output_kind::regular : output_kind::special;
}

bool can_replace(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
  struct stat entry {}, dir {};
  if (::lstat(name.c_str(), &entry) != 0 || ::stat(folder.c_str(), &dir) != 0) return true;
  if ((dir.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = ::geteuid();
  return me == 0 || entry.st_uid == me || dir.st_uid == me;
}

int create_new_file(const std::string& name, int flags) {
  // A few rounds: something may be put under the name between the removal and the creation.
  for (int round = 0; round < 8; ++round) {
    switch (output_file_kind(name)) {
      case output_kind::directory:
      case output_kind::special: errno = EEXIST; return -1;
      case output_kind::regular:
      case output_kind::link:
        // unlink removes a link itself, never the file it points at.
        if (::unlink(name.c_str()) != 0 && errno != ENOENT) return -1;
        break;
      case output_kind::absent: break;
    }
    const int fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_to_descriptor(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

regular_file open_appending(const std::string& name, bool create) {
  const int flags = O_WRONLY | O_APPEND | (create ? O_CREAT : 0);
  regular_file f;
  // A few rounds: another run may put a link under the name again in between.
  for (int round = 0; round < 8; ++round) {
    f = open_regular(name, flags, false);
    if (f.outcome == open_outcome::failed && f.error == ENXIO) f.outcome = open_outcome::not_regular;
    const bool shared = f.outcome == open_outcome::opened && f.links > 1;
    if (shared) {
      ::close(f.fd);
      f = regular_file{};
    } else if (f.outcome != open_outcome::failed || f.error != ELOOP || output_file_kind(name) != output_kind::link) {
      return f;
    }
    // A link, or a file with other names, stands for no file: replaced when the file is to be
    // created, left alone otherwise.
    if (!create) {
      f.error = ENOENT;
      return f;
    }
    // unlink removes the link itself, never the file it points at.
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      f.error = errno;
      return f;
    }
  }
  return f;
}

bool append_record(int fd, std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int error = n < 0 ? errno : EIO;
    // The part written ends the file unless another writer has added to it since.
    struct stat st {};
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (written > 0 && end >= static_cast<off_t>(written) && ::fstat(fd, &st) == 0 && st.st_size == end)
      static_cast<void>(::ftruncate(fd, end - static_cast<off_t>(written)));
    errno = error;
    return false;
  }
  return true;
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

void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: `fd` itself, the ones below it being open.
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null < 0) return;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

std::size_t count_lines(std::string_view text) {
  std::size_t n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

}  // namespace quorvin
