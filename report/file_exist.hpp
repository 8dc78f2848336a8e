#pragma once
// File-existence test with the system's notice for missing input files.

#include <iostream>
#include <string>
#include <string_view>

namespace quorvin {

// True when no file named `namefile` (trailing blanks removed) exists, after writing
// " ERROR: requested file does not exist:" and the name in a 40-column field (its first
// 40 characters, blank-padded when shorter) as one line on `out`; false, writing
// nothing, when it exists. Never ends the run.
// A name holding a NUL byte names no file.
bool error_file_exist(std::string_view namefile, std::ostream& out = std::cout);

// The notice line itself (with its line end), for callers that end the run with it.
std::string error_file_exist_text(std::string_view namefile);

}  // namespace quorvin
