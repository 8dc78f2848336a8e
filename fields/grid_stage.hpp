#pragma once
// The grid stage after reading: the last step of the grid phase of every run. It reads a cube
// input (or derives the cell data of the grid built around a wavefunction), provides the density
// grid the later phases need, builds the spline of the grid values when asked, prints the grid
// summaries, and finishes the cube-only analyses (centres, dipole, NCI and MEP fields) and the
// plots of `plot:`.

#include <functional>
#include <string>

#include "grid/grid_build.hpp"
#include "grid/memory_log.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "report/services.hpp"
#include "state/cube.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Operations of other subsystems that the stage calls; the run driver fills them.
struct grid_stage_hooks {
  // The density grid grho beside the field of a wavefunction run (field-grid subsystem,
  // make_wfn_grid_rho, which also refreshes the per-axis tables and screening of the wavefunction
  // record). When it is not given, a wavefunction run that needs a density grid beside its field
  // ends with an internal-error message.
  std::function<void()> make_wfn_grid_rho;
  // NCI scatter-plot script of a cube run (visualisation subsystem, write_nci_gnuplot):
  // (script name, data file name); skipped when not given.
  std::function<void(const std::string&, const std::string&)> write_nci_gnuplot;
  // Core densities of the pseudopotential atoms of a cube (extras subsystem, pseudo_parameters),
  // called with them right after the cube has been read when `pseudo:` is given; skipped when not
  // given.
  std::function<void(pseudo_atoms&)> pseudo_cores;
  // The check of the run's memory plan once the grid of a cube is known, before the grid arrays
  // (the run driver's plan of every phase; called with the name of the grid); the plan of the
  // grid arrays alone when not given.
  std::function<void(const std::string&)> check_plan;
};

// Runs the grid stage: filerho is the `rho_file:` name (blank when none), sval the `plot:` text,
// plotfile the plot name of the run. Writes the report blocks to `report` (the cube summary,
// which needs the nucleus-nucleus energy services.nn, only when that service is given) and its
// screen lines to `screen`. The wavefunction is only read here (point evaluations of plot: and
// of the NCI step of cube input). Returns the pseudopotential atoms met while reading a cube
// (empty for wavefunction input). Ends the run on the failures of the reading steps.
pseudo_atoms read_grid(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, cube_record& cube,
                       report_file& report, console& screen, memory_log& memory, const report_services& services,
                       const grid_stage_hooks& hooks, const std::string& filerho, const std::string& sval,
                       const std::string& plotfile);

}  // namespace quorvin
