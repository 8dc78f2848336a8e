#pragma once
// Energies of a Gaussian output log.

#include <string>

#include "state/general.hpp"

namespace quorvin {

// Scans the Gaussian log `filename` and stores in `g` the last total SCF energy
// (fifth word of the last "SCF Done:" line) in `ett` and the numbers after the last
// "EV=", "EJ=" and "EK=" in `evt`, `ejt` and `ekt` (hartree); a key that never
// occurs, or never with a number (within max_energy of numerics/input_limits.hpp), gives 0.
// Lines are examined up to their 1024th character. A missing, unreadable or non-regular file
// (a FIFO is never waited for) changes nothing. Never ends the run.
void read_energy_values(const std::string& filename, general_record& g);

}  // namespace quorvin
