#pragma once
// Report blocks written while the input is loaded: the atom table, the grid block
// (with the field statistics, the ELF sanity check and the atoms xyz file) and the
// block that stands in for the wavefunction summary when the input is a cube file.

#include <string>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "report/services.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// " Atoms Coordinates (Bohr)." and one "(a2,1x,3f20.8)" line per atom (the first two characters
// of its name), then an empty line.
std::string atom_coordinates_text(const general_record& general);

// Atom table (bohr and Angstrom) in the report; on the console in wavefunction-only runs.
void print_atoms(const general_record& general, report_file& report, console& screen);

// The origin, min, max and step lines (bohr) and the grid-points line of the grid block (report,
// console and "data.sum" alike).
std::string grid_box_lines(const general_record& general, const mgrid_record& mgrid);

// The cell angles (degrees) and lengths (bohr) of the grid block, six lines.
std::string lattice_lines(const mgrid_record& mgrid);

// Name of the detected cell system ("cubic", "quadratic", ...), blank when none holds.
std::string cell_system(const mgrid_record& mgrid);

// Grid block on report and console, field statistics (`maxf`, `minf`, `average`,
// `deviation`), `cond` turned into the integral of the field, atoms xyz file named after
// the field cube (its name kept in mgrid.filexyz, and in filesyntype entry 3 for the MEP). An ELF field whose maximum is 1.5 or more (or not a number) ends the
// run with the ELF error message (printed also in quiet runs).
void print_grid(general_record& general, mgrid_record& mgrid, report_file& report, console& screen);

// Centres of charge and mass, nucleus-nucleus repulsion and, for a density cube, the
// integrated population and dipole.
void print_cube(const general_record& general, const mgrid_record& mgrid, report_file& report,
                const report_services& services);

}  // namespace quorvin
