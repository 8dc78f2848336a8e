#pragma once
// Small text helpers of the grid readers and writers (messages and fixed-width fields).

#include <algorithm>
#include <string>
#include <string_view>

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

}  // namespace quorvin::grid_text
