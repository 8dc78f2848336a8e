#pragma once
// Phases of other subsystems that the run driver calls and that are not (or not wholly)
// on the main line yet. Each is declared here once, with the interface the driver needs;
// its body in stages.cpp says which subsystem provides it. A body that is still a
// placeholder does nothing and prints nothing; once the subsystem's routine exists the
// body forwards to it (or the declaration is replaced by the subsystem's header).

#include <fstream>
#include <iosfwd>
#include <string>
#include <string_view>

#include "state/run_state.hpp"

namespace quorvin {

// ---- report subsystem: the main report ------------------------------------------------
// The ".pop" report of the run, created at the start of the run and kept open until
// "Normal Termination." has been written. Temporary: replaced by the report subsystem's
// report file once it is on the main line.
class driver_report {
 public:
  // Creates `name` (replacing any earlier content) and keeps it open. Ends the run with a
  // message when the file cannot be created.
  void open(const std::string& name);
  bool is_open() const { return out_.is_open(); }
  // The open report as a stream for the phases, null when not open.
  std::ostream* stream() { return out_.is_open() ? &out_ : nullptr; }
  // Appends `text` as it is; nothing while the report is not open.
  driver_report& operator<<(std::string_view text);
  void close();

 private:
  std::ofstream out_;
};

// ---- grid subsystem: the grid stage after reading --------------------------------------
// Reads the field cube (cube runs) or derives the cell data of the grid already laid out
// (wavefunction runs), reads the density cube `filerho` when a density grid is needed and
// one is given, and builds the spline of the field when asked. `sval` and `plotfile` are
// for the plot evaluations.
void read_grid(run_state& rs, driver_report& report, const std::string& filerho, const std::string& sval,
               const std::string& plotfile);

// ---- field-grid subsystem --------------------------------------------------------------
// Per-axis primitive tables of the wavefunction on the grid.
void rho_derivative(run_state& rs);
// The selected field on every grid node (and the density when needed); writes the field
// cube general.filecube and sets general.oendgrid when done.
void make_function(run_state& rs, driver_report& report);
// Releases the per-axis primitive tables, each release logged in the memory log.
void release_axis_tables(run_state& rs);
// Releases the per-node primitive lists (begin_keep_ngto, end_keep_ngto), logged.
void release_node_primitive_lists(run_state& rs);

// ---- point-evaluation subsystem --------------------------------------------------------
// The field and its local descriptors at the point `sval` (three comma-separated
// coordinates, bohr), on the screen and in the report.
void function_val(run_state& rs, driver_report& report, const std::string& sval);

// ---- report subsystem: writers and readers ---------------------------------------------
// Writes the positive (codesyn 1) or negative (codesyn 2) part of the orbital grid as the
// cube `namefile`.
void writecube_bas_vmd(run_state& rs, driver_report& report, const std::string& namefile, int codesyn);
// One population section of the report: 0 populations, 1 moments, 5 orbital
// contributions, 4 covariances and delocalisation.
void print_pop(run_state& rs, driver_report& report, int code);
// Rewrites "data.sum" and the per-field summary (flag 0: critical points only).
void print_data(run_state& rs, driver_report& report, int flag, const std::string& sval);
// Reads the basins of the basin file `namefile` (same grid as the run) into the node codes,
// mgrid.nbas and qct.bas.
void readsbf_ebas(run_state& rs, driver_report& report, const std::string& namefile);

}  // namespace quorvin
