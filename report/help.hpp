#pragma once
// The help panel of quorvin2 (`quorvin2 help` or `quorvin2 h`).

#include <ostream>

namespace quorvin {

// Prints the usage and option summary. Fixed text: nothing in it depends on the
// run settings.
void help(std::ostream& out);

}  // namespace quorvin
