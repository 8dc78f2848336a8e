#pragma once
// Gaussian cube input: the field cube of `input:` (grid, molecule and field values) and the
// density cube of `rho_file:` on the same grid.
//
// Accepted layout (lengths in bohr): two title lines; atom count and origin (an optional fifth
// item, the number of values per node, must be 1); three lines of node count and step vector;
// one line per atom (atomic number 0..103, charge, x, y, z); then npx*npy*npz values in node
// order (k fastest), any number per line (a break after every z-column, as Gaussian writes, or one
// continuous stream, as this system writes). Also accepted:
//   - negative node counts (all three): origin, steps and atoms are in Angstrom and are converted;
//   - a negative atom count (orbital cube): the line after the atoms gives the orbital count and
//     numbers; one orbital per file is read, several are refused.
// Every other deviation ends the run with a message: unreadable header or atom line, a value that
// is not a number, too few or too many values, a density cube whose grid differs from the field's.
// Numbers are held to the limits of numerics/input_limits.hpp: an origin, step or atom position
// beyond max_nuclear_coordinate is a bad header, a value beyond max_grid_value a bad value.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

#include "grid/grid_build.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Reads the field cube general.filecube: header, grid (counts, steps, origin), consistency check
// with the density cube `filerho` (blank: none), cell data, the memory plan of the run
// (`check_plan`, the run driver's plan of every phase, called with the name of the grid, "the grid
// of <npxyz> nodes of <file>"; when empty, check_memory_plan of grid_memory_plan: a run too large
// for the memory is refused before anything is allocated), per-node arrays, the atoms inside the
// grid (an atom more than one step outside is dropped with a message), the data-line check of the
// first 100 value lines and the values into grf; grf = value + 1e-10, a negative result becoming 0
// unless the field is the MEP; cond = sum of the stored values. A density field (okrho) whose
// cond * dv exceeds twice the sum of the atomic numbers of the cube's atom lines, plus 2, ends the
// run there, before any analysis (a cube without atoms is not compared) (" ERROR: the density cube <name> integrates to <n> electrons,
// more than the <m> its atoms can hold ...", status 1, also written to `report`). `report` (may be
// null) receives the reading line of the report. Returns the pseudopotential atoms for the
// core-density builder.
pseudo_atoms read_cube_field(general_record& g, mgrid_record& m, const std::string& filerho,
                             std::ostream* report, console& screen, memory_log& memory,
                             const std::function<void(const std::string&)>& check_plan = {});

// Consistency of the density cube `filerho` with the field cube being read: returns for a blank
// name, for a matching cube, or after a warning when both names denote the same file; ends the
// run when the file is missing, unreadable, or its atom count, node counts, origin or steps differ.
void error_grid(const general_record& g, const mgrid_record& m, const std::string& filerho, console& screen);

// Reads the density cube `fcube` into grho (negative values become 0), sets condrho to the sum of
// the values and prints "Condensation of the electron density:" with condrho*dv (screen and
// report; on the screen in quiet runs too). Ends the run when the cube's grid differs from the
// current grid, its values are unreadable or not npxyz in number, or condrho * dv exceeds what
// its atoms can hold (twice the larger of the atomic-number sums of its atom lines and of the
// run's atoms, plus 2), the last with the message of read_cube_field, before the condensation
// line.
void read_rho_grid(general_record& g, mgrid_record& m, const std::string& fcube, std::ostream* report,
                   console& screen, memory_log& memory);

}  // namespace quorvin
