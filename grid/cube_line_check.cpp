// Data-line check of cube files.
#include "grid/cube_line_check.hpp"

#include <algorithm>
#include <string>

#include "numerics/formatted_io.hpp"
#include "state/errors.hpp"

namespace quorvin {

// Scans a fixed window of columns in one pass and judges the totals afterwards; the cube reader
// runs it on the first value lines before it converts any numbers.
int test_cube_format(long line_number, std::string_view line) {
  constexpr std::size_t columns = 120;
  int run = 0, tokens = 0, longest = 0, blanks = 0;
  bool too_long = false;
  for (std::size_t col = 0; col < columns; ++col) {
    // Padding supplies the blank that closes the last token of a short line.
    const char c = col < line.size() ? line[col] : ' ';
    if (c == ' ' || c == '\t') {
      ++blanks;
      if (run > 0) {
        ++tokens;
        // Stays set once raised: 20 characters pass, 21 do not.
        too_long |= run > 20;
        longest = std::max(longest, run);
        run = 0;
      }
    } else {
      ++run;  // a run reaching column 120 without a following blank is not a token
    }
  }
  // Without a blank no token is ever closed, so the test below would let such a line pass.
  if (blanks == 0) {
    fail_input(" ERROR: LINE " + fmt_i(line_number, 11) +
               "  BAD FORMAT FOR THE CUBE FILE: NO BLANK SPACES FOUND.\n");
  }
  if (too_long || tokens > 6) {
    fail_input("ERROR: LINE" + fmt_i(line_number, 3) +
               " BAD FORMAT FOR THE CUBE FILE, DATA HAVE TO BE SEPARATED BY BLANK SPACES. STOP\n");
  }
  return longest;
}

}  // namespace quorvin
