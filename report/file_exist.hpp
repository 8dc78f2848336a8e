#pragma once
// File-existence test with the system's notice for missing input files.

#include <ostream>
#include <string>
#include <string_view>

namespace quorvin {

// True when `namefile` (trailing blanks removed) names no regular file, after writing its notice
// as one line on `out`: for a missing file " ERROR: requested file does not exist:" and the name
// in a 40-column field (its first 40 characters, blank-padded when shorter), or, when the name
// (or a folder in it) is longer than the system allows, the refusal of input_name_length_fault
// (report/output_names.hpp) with `role`; for a directory, FIFO or device " ERROR: <name> is not a
// regular file". False, writing nothing, for a regular file. Never ends the run. A name holding a
// NUL byte names no file.
bool error_file_exist(std::string_view namefile, std::ostream& out, std::string_view role = "input file");

// The missing-file notice itself (with its line end), for callers that end the run with it.
std::string error_file_exist_text(std::string_view namefile);

}  // namespace quorvin
