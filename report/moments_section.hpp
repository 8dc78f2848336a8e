#pragma once
// Report sections 1 and 2: the distributed electrostatic moments of the basins (atomic
// units, about each basin's attractor): section 1 the first moments with their norms, their
// sums and the molecular dipole in Debye, section 2 the second moments with their norms and
// sums. Rows and sums cover the kept basins 1..nbas; nothing of the records is changed.

#include <string>

#include "state/general.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Section 1. The molecular dipole lines (general.dipolex/y/z and norm_dipole, as stored) are
// left out with `select_domain:` and in runs of the ELF of a frontier orbital.
std::string first_moments_section(const general_record& general, int nbas, const qct_record& qct);

// Section 2.
std::string second_moments_section(int nbas, const qct_record& qct);

}  // namespace quorvin
