#pragma once
// Small text helpers of the grid readers and writers (messages and fixed-width fields).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "grid/text_scan.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin::grid_text {

// Text without leading and trailing blanks, tabs and carriage returns.
inline std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// Text cut or blank-padded to exactly w characters.
inline std::string fixed_width(std::string_view s, std::size_t w) {
  std::string r(s.substr(0, std::min(s.size(), w)));
  r.resize(w, ' ');
  return r;
}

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
