// Buffered text file and hand-written number parser for large grids of values.
#include "grid/text_scan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {

namespace {

// Upper limit of the buffer that open allocates, 4 * 1048576 = 4194304 bytes; fill enlarges the
// buffer if a request exceeds it.
constexpr std::size_t buffer_size = std::size_t{4} << 20;
// Longest token accepted as a number (a cube value has about 12 characters).
constexpr std::size_t max_token = 64;

}  // namespace

text_file::~text_file() {
  if (file_) std::fclose(file_);
}

bool text_file::open(const std::filesystem::path& path) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  // Regular files only, decided on the opened file: a FIFO would block, a device never ends.
  input_file in(path.native());
  if (!in.is_open()) return false;
  size_ = in.size();
  file_ = in.release_stream();
  if (!file_) return false;
  // A small file gets a buffer of its own size (plus room for the end-of-token look-ahead).
  buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, size_ + max_token + 2)));
  pos_ = len_ = 0;
  base_ = 0;
  eof_ = false;
  line_ = 1;
  return true;
}

// Unread bytes are discarded and base_ takes the new offset, so offset() returns it at once.
// Clearing eof_ lets fill read again after the end was reached. The line number is taken on trust
// from the caller.
void text_file::seek(std::uint64_t offset, long line) {
  std::fseek(file_, static_cast<long>(offset), SEEK_SET);
  pos_ = len_ = 0;
  base_ = offset;
  eof_ = false;
  line_ = line;
}

// True means at least one unread byte, not `want` of them, so callers that need more must check
// len_ - pos_. Unread bytes move to the front and the buffer may be reallocated, which invalidates
// pointers into buf_.
bool text_file::fill(std::size_t want) {
  if (len_ - pos_ >= want) return true;
  if (!eof_ && file_) {
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
      // Keeps offset() unchanged by the move: with base_ 0, pos_ 90 and len_ 100, ten bytes move
      // down, base_ becomes 90 and pos_ 0.
      base_ += pos_;
      len_ -= pos_;
      pos_ = 0;
    }
    if (buf_.size() < want) buf_.resize(want);
    while (len_ < buf_.size() && !eof_) {
      const std::size_t r = std::fread(buf_.data() + len_, 1, buf_.size() - len_, file_);
      len_ += r;
      if (r == 0) eof_ = true;
    }
  }
  return len_ > pos_;
}

bool text_file::read_line(std::string& line) {
  line.clear();
  bool any = false;
  while (true) {
    // A last line without a line end still counts as a line, since `any` is then true.
    if (pos_ == len_ && !fill(1)) return any;
    any = true;
    const char* s = buf_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(s, '\n', len_ - pos_));
    if (nl) {
      line.append(s, nl);
      pos_ += static_cast<std::size_t>(nl - s) + 1;
      ++line_;
      // Tested on the assembled line, so a "\r\n" split across two buffer loads is handled too.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(s, len_ - pos_);
    pos_ = len_;
  }
}

template <class T>
text_file::scan_result text_file::scan(T* out, std::int64_t n, double max_abs) {
  scan_result r;
  while (r.count < n) {
    // Separators.
    while (true) {
      if (pos_ == len_ && !fill(1)) return r;
      const char* p = buf_.data() + pos_;
      const char* e = buf_.data() + len_;
      while (p != e && is_separator(*p)) {
        if (*p == '\n') ++line_;
        ++p;
      }
      pos_ = static_cast<std::size_t>(p - buf_.data());
      if (p != e) break;
    }
    // The token, whole in the buffer.
    if (len_ - pos_ <= max_token) fill(max_token + 1);
    // Pointers are taken only after fill, which may move the data.
    const char* s = buf_.data() + pos_;
    const char* e = buf_.data() + len_;
    const char* t = s;
    // One character beyond the longest token is enough to reject it: a run of 70 stops at 65,
    // which exceeds 64.
    const char* limit = s + std::min<std::size_t>(len_ - pos_, max_token + 1);
    while (t != limit && !is_separator(*t)) ++t;
    double v = 0.0;
    // A NaN fails the magnitude comparison and is therefore bad.
    bool ok = static_cast<std::size_t>(t - s) <= max_token && parse_real_chars(s, t, v) && std::fabs(v) <= max_abs;
    if constexpr (std::is_same_v<T, float>) {
      ok = ok && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
    }
    if (!ok) {
      const char* te = s;
      while (te != e && !is_separator(*te) && te - s < 40) ++te;
      // pos_ stays at the bad token, so a later read meets it again.
      r.bad = true;
      r.token.assign(s, te);
      r.line = line_;
      return r;
    }
    out[r.count++] = static_cast<T>(v);
    pos_ = static_cast<std::size_t>(t - buf_.data());
  }
  return r;
}

text_file::scan_result text_file::scan_values(float* out, std::int64_t n, double max_abs) {
  return scan(out, n, max_abs);
}
text_file::scan_result text_file::scan_values(double* out, std::int64_t n, double max_abs) {
  return scan(out, n, max_abs);
}

// The character found stays unread, so a following scan starts with it.
bool text_file::more_tokens() {
  while (true) {
    if (pos_ == len_ && !fill(1)) return false;
    const char c = buf_[pos_];
    if (!is_separator(c)) return true;
    if (c == '\n') ++line_;
    ++pos_;
  }
}

}  // namespace quorvin
