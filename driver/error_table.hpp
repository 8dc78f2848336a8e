#pragma once
// Numbered messages of the command line and of the consistency rules, and the
// acceptance test of a keyword value.

#include <ostream>
#include <string>
#include <string_view>

namespace quorvin {

// Code of the normal end of a run.
inline constexpr int normal_end = 500;

// Exact screen text of code `code`: every line with its leading blank and '\n'.
// Code 500 is one empty line; a code without a message of its own gives " ERROR".
std::string error_message(int code);

// Ends the run with the message of `code`: code 500 is the normal end (exit status
// 0), every other code an error (exit status 1).
[[noreturn]] void error_code(int code);

// Acceptance test of a keyword value: true when `arg` is not blank and, for code 1,
// names an existing file. With code 1 the existence test runs even for a blank
// value and writes its missing-file notice on `out` (error_file_exist, with `role`).
bool error_arg(std::string_view arg, int code, std::ostream& out, std::string_view role = "input file");

}  // namespace quorvin
