#pragma once
// The data-line check of cube files: the first data lines of a cube must hold blank-separated
// values, so that numbers that run together are caught before the values are read.

#include <string_view>

namespace quorvin {

// Checks columns 1..120 of one data line (a shorter line counts as blank-filled; tabs count as
// blanks). A token is a run of non-blank characters followed by a blank within those columns.
// Returns the length of the longest token (0 for a blank line). Ends the run (input_error) with
//   " ERROR: LINE " + line number (11 columns) + "  BAD FORMAT FOR THE CUBE FILE: NO BLANK SPACES FOUND."
// when the 120 columns hold no blank, and with
//   "ERROR: LINE" + line number (3 columns) + " BAD FORMAT FOR THE CUBE FILE, DATA HAVE TO BE SEPARATED BY BLANK SPACES. STOP"
// when a token is longer than 20 characters or the line holds more than six tokens.
// line_number is the 1-based position of the line in the file.
int test_cube_format(long line_number, std::string_view line);

}  // namespace quorvin
