#pragma once
// Basin assignment, symmetry of the domains and core radii.
//
// NOT BUILT YET: the bodies in basins.cpp are placeholders that do nothing and print
// nothing; the basin subsystem fills them in. Until then no grid node is assigned, no
// basin file or basin cube is written and the basin clocks are not set.


#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Assigns every grid node to a basin by the method in general.algo (threshold
// general.thresh_assign, distance general.cp_distance). Attractors: the nuclei for the
// density and the Fukui functions, otherwise the list in mgrid.filecp. Fills the codes of
// mgrid.gr, qct.bas and mgrid.nbas, sets general.oendassign0 and general.oendassign, and
// writes the basin file mgrid.filebas, the basin and synaptic cubes and, for ELF, the
// per-type cubes with their VMD script.
void assign_grid(run_state& rs, report_file& report);

// Groups symmetrically equivalent basins among the `number_symm` basins (mgrid.nbas)
// into qct.group and qct.symm and prints the corrected groups.
void domain_symmetry(run_state& rs, report_file& report, int number_symm);

// Core (beta) radius of each basin, printed.
void find_beta_cube(run_state& rs, report_file& report);

}  // namespace quorvin
