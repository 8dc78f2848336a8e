#pragma once
// Report section 5: the orbital contributions to the basins (electrons), every kept basin by
// orbital in blocks of five orbitals, then every orbital by basin in blocks of five basins.
// Orbitals are headed by their number and a code: " AB" doubly occupied (the default), " A "
// or " B " singly occupied alpha or beta (spin weights rounded to 0 or 1), " V " virtual
// (occupation rounding to 0, which wins). wfn.orbital_contrib[basin code][orbital, 0-based]
// as the population stage fills it; when it was not computed the section says so.

#include <string>

#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

std::string orbital_section(const wfn_record& wfn, int nbas, const qct_record& qct);

// The three-character code of an orbital.
std::string orbital_code(const mo& orbital);

}  // namespace quorvin
