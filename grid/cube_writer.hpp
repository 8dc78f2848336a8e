#pragma once
// Minimal Gaussian cube writer of the grid subsystem (used by the VASP conversion); the report
// subsystem's cube writers follow the same layout.
//
// Layout (lengths in bohr): line 1 one blank and the file name (blank-padded to 80 characters);
// line 2 " Grid"; line 3 "(i5,3f12.6)" atom count and origin; lines 4-6 "(i5,3f12.6)" node count
// and step vector of each axis; one "(i5,4f12.5)" line per atom (atomic number, the atomic number
// again as a real, x, y, z); then the npxyz values in node order (k fastest) as one stream of six
// "(1pe13.5)" values per line.

#include <iosfwd>
#include <span>
#include <string>

#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Writes f[0..npxyz) as the cube file `namefile` with the grid of `m`, the origin and the atoms of
// `g`. The file appears complete or not at all (written under a temporary name, then renamed).
// Afterwards: " Written cube file: " and the name to `report` (may be null) and, unless quiet, to
// the screen; the largest and smallest value to `report`; one line to "print_results".
// Ends the run when the file cannot be written or f does not hold npxyz values.
void write_cube(const std::string& namefile, const general_record& g, const mgrid_record& m,
                std::span<const double> f, std::ostream* report);

}  // namespace quorvin
