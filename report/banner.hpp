#pragma once
// The banner, the first screen line of every program: one blank, the program's name and its
// version.

#include <string>
#include <string_view>

namespace quorvin {

// " <program> <version_text>" with its line end.
std::string banner_line(std::string_view program, std::string_view version_text);

// The banner of quorvin2: " Quorvin2 v. 5.00 2025." with its line end.
std::string banner_line();

// The banner of celvox: " celvox v. 2021" with its line end.
std::string celvox_banner();

}  // namespace quorvin
