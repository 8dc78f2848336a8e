#pragma once
// What stands behind the name of an input file. Every reader opens regular files only: a FIFO
// would block a read for ever, a device such as /dev/zero never ends, and a directory is no
// input; none of them is reported as a missing file.

#include <string>
#include <string_view>

namespace quorvin {

enum class input_kind {
  missing,      // nothing under that name (or a name holding a NUL byte)
  regular,      // a regular file, or a link to one
  not_regular,  // a directory, FIFO, socket or device
};

// The kind of the file named `name` (trailing blanks removed).
input_kind input_file_kind(std::string_view name);

// The readers' message for a name that exists but is not a regular file:
// " ERROR: <name> is not a regular file\n".
std::string not_regular_file_text(std::string_view name);

// True when the names `a` and `b` name one file: equal once made normal (or absolute and normal),
// or one file on disk when both exist. The name-conflict checks of the runs use it.
bool same_file(const std::string& a, const std::string& b);

}  // namespace quorvin
