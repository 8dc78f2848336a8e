#pragma once
// Small text helpers of the grid readers and writers (messages and fixed-width fields).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "grid/text_scan.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
// Of numerics/text.hpp (declared here alone so that the readers' own `trim` stays unambiguous).
std::string_view trim_space(std::string_view txt);
std::string field_head(std::string_view s, std::size_t width);
}  // namespace quorvin

namespace quorvin::grid_text {

// Text without leading and trailing white space (trim_space of numerics/text.hpp), as a string.
inline std::string trim(std::string_view s) { return std::string(trim_space(s)); }

// Text cut or blank-padded to exactly w characters (field_head of numerics/text.hpp).
inline std::string fixed_width(std::string_view s, std::size_t w) { return field_head(s, w); }

// Integer in its own width (I0), for messages.
inline std::string int_text(long long n) {
  int w = n < 0 ? 2 : 1;
  for (long long v = n < 0 ? -(n / 10) : n / 10; v != 0; v /= 10) ++w;
  return fmt_i(n, w);
}

// The blank-separated items of a line (blanks, tabs and carriage returns separate).
inline std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> items;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') ++i;
    if (i > start) items.push_back(s.substr(start, i - start));
  }
  return items;
}

// A real item of a header line (E or D exponent); false when it is not a number.
inline bool read_real(std::string_view t, double& v) {
  return parse_real_chars(t.data(), t.data() + t.size(), v);
}

}  // namespace quorvin::grid_text
