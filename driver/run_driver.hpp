#pragma once
// The run driver: the fixed sequence of the phases of a quorvin2 run.
//
//   A  parse the words; delete "data.sum" and "print_results"; exclusive modes (cut_atoms,
//      react:, react_dd:) end the run here; name the output files; create the report and
//      an empty ".mem_stat"; consistency rules and per-field defaults
//   B  grid: read the wavefunction, lay out the box and fill the field grid, or read the
//      cube; point evaluation of val:
//   C  names for the VMD scripts, orbital sign cubes, NCI scale
//   D  critical points (cp:y and cp:o)
//   E  basins, symmetry and core radii         } only with cp:y and cp:n
//   F  integrated properties                   }
//   G  release of the per-axis tables
//   H  check of the key results (key_result_fault), timer lines, output list, VMD scripts,
//      summaries and the "OUTPUT:" manifest of "data.sum", release of the grid arrays, and last
//      "Normal Termination." in the report
//
// Wall-clock times come from omp_get_wtime. The driver owns the run's console (on `out`), report
// file and memory log and hands them to the phases; screen lines go through the console (most
// of them not in quiet runs, which show an eight-step progress bar instead); the report gets its
// copies in every run.

#include <ostream>
#include <string>

#include "driver/parser.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Runs one analysis on the stored arguments of rs.general. Returns at the normal end (the
// entry then ends the run with code 500); every error and every exclusive mode ends the run
// from inside (run_stop). `ds` receives the driver settings.
void main_program(run_state& rs, driver_settings& ds, std::ostream& out);
void main_program(run_state& rs, std::ostream& out);

// The key results of a run that is about to end normally (the grid runs, and the
// wavefunction-only modes before their summaries): the total energy and the total population of
// the wavefunction, the condensations of the cube fields, the molecular properties of the
// wavefunction block (dipole, fragment dipoles and populations, quadrupole, inertia, one-electron
// energies, Mulliken charges and spin populations), the populations of the basins and their
// total, and the IQA energies of the basins. The message naming the first of
// them that is not a finite number (" ERROR: <what> is not a finite number ..."), empty when all
// are finite. A run with such a result ends with this message (status 1) instead of "Normal
// Termination.": its numbers mean nothing.
std::string key_result_fault(const run_state& rs);

}  // namespace quorvin
