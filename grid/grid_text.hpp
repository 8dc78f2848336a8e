#pragma once
// Small text helpers of the grid readers.

#include <string_view>

#include "grid/text_scan.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin::grid_text {

// A real item of a header line (E or D exponent); false when it is not a number.
inline bool read_real(std::string_view t, double& v) {
  return parse_real_chars(t.data(), t.data() + t.size(), v);
}

}  // namespace quorvin::grid_text
