// Phases of other subsystems called by the run driver: forwarding bodies and placeholders.
#include "driver/stages.hpp"

#include <iostream>
#include <string>

#include "grid/cube_reader.hpp"
#include "grid/grid_build.hpp"
#include "grid/spline_grid.hpp"
#include "state/errors.hpp"

namespace quorvin {

// ---- report subsystem: the main report (temporary until the report file is on main) ----

void driver_report::open(const std::string& name) {
  out_.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out_) fail(" ERROR: cannot create the report file: " + name + "\n");
}

driver_report& driver_report::operator<<(std::string_view text) {
  if (out_.is_open()) out_ << text;
  return *this;
}

void driver_report::close() {
  if (out_.is_open()) out_.close();
}

// ---- grid subsystem ---------------------------------------------------------------------
// Built from the grid routines on main. Not there yet and left out until they exist: the
// density grid computed from a wavefunction (field-grid subsystem), the atom, grid and cube
// summaries (report subsystem), the centres and the grid dipole of cube runs, the plots and
// the NCI and MEP grids of cube runs (point-evaluation subsystem), and the core densities
// of pseudopotential atoms.
void read_grid(run_state& rs, driver_report& report, const std::string& filerho, const std::string&,
               const std::string&) {
  general_record& g = rs.general;
  mgrid_record& m = rs.mgrid;
  report << " " + std::string(61, '=') + "\n";
  report << " ================ 3-D GRID ANALYSIS ==========================\n";
  if (g.okcube) {
    read_cube_field(g, m, filerho, report.stream());
  } else {
    cell_specifications(g, m);
  }
  if (g.okrho) g.condrho = g.cond;
  if (g.okrho2 && !filerho.empty()) read_rho_grid(g, m, filerho, report.stream());
  if (g.okwfn) g.okspline = false;
  if (g.ok_num_grad) g.okspline = true;
  if (g.okspline) {
    build_spline_f(g, m, rs.cube);
    if (g.noquiet) std::cout << " function splined. done.\n";
  }
}

// ---- field-grid subsystem: placeholders (not built yet) --------------------------------

void rho_derivative(run_state&) {}
void make_function(run_state&, driver_report&) {}
void release_axis_tables(run_state&) {}
void release_node_primitive_lists(run_state&) {}

// ---- point-evaluation subsystem: placeholder (not built yet) ---------------------------

void function_val(run_state&, driver_report&, const std::string&) {}

// ---- report subsystem: placeholders until its writers are on main ----------------------

void writecube_bas_vmd(run_state&, driver_report&, const std::string&, int) {}
void print_pop(run_state&, driver_report&, int) {}
void print_data(run_state&, driver_report&, int, const std::string&) {}
void readsbf_ebas(run_state&, driver_report&, const std::string&) {}

}  // namespace quorvin
