#pragma once
// Fast reading of large text files of numbers (cube bodies, VASP grids): a buffered file that
// hands out lines for the headers and then scans blank-separated real numbers in large blocks
// straight into the caller's array (each token through parse_real_chars of the formatted-I/O
// module).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quorvin {

// Separators of a number stream: blank, tab, line ends, form feed, vertical tab.
inline bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A text file read through a large buffer. Line numbers are 1-based.
class text_file {
 public:
  text_file() = default;
  ~text_file();
  text_file(const text_file&) = delete;
  text_file& operator=(const text_file&) = delete;

  // Opens the file; false when it cannot be opened or is not a regular file.
  bool open(const std::filesystem::path& path);
  bool is_open() const { return file_ != nullptr; }
  // Size of the file in bytes.
  std::uint64_t size() const { return size_; }
  // Byte offset of the next unread character, and the line it lies on.
  std::uint64_t offset() const { return base_ + pos_; }
  long line_number() const { return line_; }
  // Moves to a byte offset remembered with offset(), counting lines from `line` again.
  void seek(std::uint64_t offset, long line);

  // Next line without its line end (a final '\r' is dropped too); false at the end of the file.
  bool read_line(std::string& line);

  // Result of a value scan.
  struct scan_result {
    std::int64_t count = 0;  // values stored
    bool bad = false;        // stopped at a token that is not a number (or out of range)
    std::string token;       // that token (first 40 characters)
    long line = 0;           // its line
  };
  // Reads up to n numbers into out[0..n) (float: single precision, a value beyond the float range
  // counts as bad, and so does a value whose magnitude exceeds `max_abs`); stops early at the end
  // of the file or at a bad token.
  scan_result scan_values(float* out, std::int64_t n, double max_abs = HUGE_VAL);
  scan_result scan_values(double* out, std::int64_t n, double max_abs = HUGE_VAL);
  // True when a non-separator character remains before the end of the file (consumes separators).
  bool more_tokens();

 private:
  template <class T>
  scan_result scan(T* out, std::int64_t n, double max_abs);
  // Makes at least `want` unread bytes available unless the file ends first; false when none is left.
  bool fill(std::size_t want);

  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::vector<char> buf_;
  std::size_t pos_ = 0, len_ = 0;  // unread bytes are buf_[pos_, len_)
  std::uint64_t base_ = 0;         // file offset of buf_[0]
  bool eof_ = false;
  long line_ = 1;
};

}  // namespace quorvin
