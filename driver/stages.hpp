#pragma once
// Phases of other subsystems that the run driver calls and that are not (or not wholly)
// on the main line yet. Each is declared here once, with the interface the driver needs;
// its body in stages.cpp says which subsystem provides it. A body that is still a
// placeholder does nothing and prints nothing; once the subsystem's routine exists the
// body forwards to it (or the declaration is replaced by the subsystem's header).

#include <string>

#include "report/report_file.hpp"
#include "report/services.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// ---- grid subsystem: the grid stage after reading --------------------------------------
// Reads the field cube (cube runs) or derives the cell data of the grid already laid out
// (wavefunction runs), reads the density cube `filerho` when a density grid is needed and
// one is given, builds the spline of the field when asked and prints the atom and grid
// summaries. `sval` and `plotfile` are for the plot evaluations.
void read_grid(run_state& rs, report_file& report, const report_services& services, const std::string& filerho,
               const std::string& sval, const std::string& plotfile);

// ---- field-grid subsystem --------------------------------------------------------------
// Per-axis primitive tables of the wavefunction on the grid.
void rho_derivative(run_state& rs);
// The selected field on every grid node (and the density when needed); writes the field
// cube general.filecube and sets general.oendgrid when done.
void make_function(run_state& rs, report_file& report);
// Releases the per-axis primitive tables, each release logged in the memory log.
void release_axis_tables(run_state& rs);
// Releases the per-node primitive lists (begin_keep_ngto, end_keep_ngto), logged.
void release_node_primitive_lists(run_state& rs);

// ---- point-evaluation subsystem --------------------------------------------------------
// The field and its local descriptors at the point `sval` (three comma-separated
// coordinates, bohr), on the screen and in the report.
void function_val(run_state& rs, report_file& report, const std::string& sval);

// ---- report subsystem, for results of phases not built yet -----------------------------
// Writes the positive (codesyn 1) or negative (codesyn 2) part of the orbital grid as the
// cube `namefile`; waits for the orbital grid of the field-grid subsystem.
void orbital_sign_cube(run_state& rs, const std::string& namefile, int codesyn);
// One population section of the report (0 populations, 1 moments, 5 orbital
// contributions, 4 covariances and delocalisation); waits for the population subsystem.
void population_section(run_state& rs, report_file& report, int code);

}  // namespace quorvin
