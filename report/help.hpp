#pragma once
// The help panel of quorvin2 (`quorvin2 help` or `quorvin2 h`).

#include <iostream>

namespace quorvin {

// Prints the usage and option summary. Fixed text: nothing in it depends on the
// run settings.
void help(std::ostream& out = std::cout);

}  // namespace quorvin
