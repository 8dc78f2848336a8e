// Buffered text file and hand-written number parser for large grids of values.
#include "grid/text_scan.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace quorvin {

namespace {

constexpr double pow10_table[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::size_t buffer_size = std::size_t{4} << 20;
// Longest token accepted as a number (a cube value has about 12 characters).
constexpr std::size_t max_token = 64;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parse_real_token(const char* p, const char* last, double& value) {
  if (p == last) return false;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t mant = 0;
  int nd = 0;          // significant digits held in mant
  long exp10 = 0;      // decimal exponent of mant
  bool digits = false;
  bool truncated = false;
  for (; p != last && is_digit(*p); ++p) {
    digits = true;
    const int d = *p - '0';
    if (nd < 19) {
      if (mant != 0 || d != 0) {
        mant = mant * 10 + d;
        ++nd;
      }
    } else {
      ++exp10;
      truncated |= d != 0;
    }
  }
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && is_digit(*p); ++p) {
      digits = true;
      const int d = *p - '0';
      if (nd < 19) {
        if (mant != 0 || d != 0) {
          mant = mant * 10 + d;
          ++nd;
        }
        --exp10;
      } else {
        truncated |= d != 0;
      }
    }
  }
  if (!digits) return false;
  if (p != last) {
    // Exponent: E, e, D or d with an optional sign, or a bare sign (Fortran, three digits).
    const char c = *p;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++p;
    } else if (c != '+' && c != '-') {
      return false;
    }
    bool eneg = false;
    if (p != last && (*p == '+' || *p == '-')) {
      eneg = *p == '-';
      ++p;
    }
    if (p == last || !is_digit(*p)) return false;
    long e = 0;
    for (; p != last && is_digit(*p); ++p) {
      if (e < 100000) e = e * 10 + (*p - '0');
    }
    if (p != last) return false;
    exp10 += eneg ? -e : e;
  }
  if (mant == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  double v;
  if (!truncated && mant <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
    // Exact operands: one correctly rounded operation.
    v = static_cast<double>(mant);
    v = exp10 >= 0 ? v * pow10_table[exp10] : v / pow10_table[-exp10];
  } else {
    if (exp10 + nd > 400) return false;  // overflow
    if (exp10 + nd < -400) {
      value = negative ? -0.0 : 0.0;
      return true;
    }
    char text[48];
    auto r = std::to_chars(text, text + 24, mant);
    *r.ptr++ = 'e';
    r = std::to_chars(r.ptr, text + sizeof text, exp10);
    const auto res = std::from_chars(text, r.ptr, v);
    if (res.ec == std::errc::result_out_of_range) {
      if (exp10 + nd > 0) return false;
      v = 0.0;
    } else if (res.ec != std::errc()) {
      return false;
    }
    if (!std::isfinite(v)) return false;
  }
  value = negative ? -v : v;
  return true;
}

text_file::~text_file() {
  if (file_) std::fclose(file_);
}

bool text_file::open(const std::filesystem::path& path) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  // Regular files only: a FIFO would block the open, a device never ends.
  std::error_code rc;
  if (!std::filesystem::is_regular_file(path, rc)) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return false;
  std::error_code ec;
  size_ = std::filesystem::file_size(path, ec);
  if (ec) size_ = 0;
  // A small file gets a buffer of its own size (plus room for the end-of-token look-ahead).
  buf_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, size_ + max_token + 2)));
  pos_ = len_ = 0;
  base_ = 0;
  eof_ = false;
  line_ = 1;
  return true;
}

void text_file::seek(std::uint64_t offset, long line) {
  std::fseek(file_, static_cast<long>(offset), SEEK_SET);
  pos_ = len_ = 0;
  base_ = offset;
  eof_ = false;
  line_ = line;
}

bool text_file::fill(std::size_t want) {
  if (len_ - pos_ >= want) return true;
  if (!eof_ && file_) {
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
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
    if (pos_ == len_ && !fill(1)) return any;
    any = true;
    const char* s = buf_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(s, '\n', len_ - pos_));
    if (nl) {
      line.append(s, nl);
      pos_ += static_cast<std::size_t>(nl - s) + 1;
      ++line_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    line.append(s, len_ - pos_);
    pos_ = len_;
  }
}

template <class T>
text_file::scan_result text_file::scan(T* out, std::int64_t n) {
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
    const char* s = buf_.data() + pos_;
    const char* e = buf_.data() + len_;
    const char* t = s;
    const char* limit = s + std::min<std::size_t>(len_ - pos_, max_token + 1);
    while (t != limit && !is_separator(*t)) ++t;
    double v = 0.0;
    bool ok = static_cast<std::size_t>(t - s) <= max_token && parse_real_token(s, t, v);
    if constexpr (std::is_same_v<T, float>) {
      ok = ok && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max());
    }
    if (!ok) {
      const char* te = s;
      while (te != e && !is_separator(*te) && te - s < 40) ++te;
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

text_file::scan_result text_file::scan_values(float* out, std::int64_t n) { return scan(out, n); }
text_file::scan_result text_file::scan_values(double* out, std::int64_t n) { return scan(out, n); }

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
