// Phases of other subsystems called by the run driver: forwarding bodies and placeholders.
#include "driver/stages.hpp"

#include <iostream>
#include <string>

#include "grid/cube_reader.hpp"
#include "grid/grid_build.hpp"
#include "grid/spline_grid.hpp"
#include "numerics/centres.hpp"
#include "report/grid_summary.hpp"

namespace quorvin {

// ---- grid subsystem ---------------------------------------------------------------------
// Built from the grid and report routines on main. Left out until they exist: the density
// grid computed from a wavefunction and the grid summary of wavefunction runs (both wait
// for the field grids of the field-grid subsystem), the cube summary of cube runs (waits
// for the nucleus-nucleus energy of the integrals subsystem), the plots and the NCI and MEP
// grids of cube runs (point-evaluation subsystem), and the core densities of
// pseudopotential atoms.
void read_grid(run_state& rs, report_file& report, const report_services&, const std::string& filerho,
               const std::string&, const std::string&) {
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
  print_atoms(g, report);
  if (g.okcube && !g.okplot) print_grid(g, m, report);
  if (g.okcube && !g.okwfn) {
    cdc(g);
    cdm(g);
    if (g.okrho) {
      const auto d = numerical_dipole(g, m);
      g.dipolex = d[0];
      g.dipoley = d[1];
      g.dipolez = d[2];
      g.norm_dipole = d[3];
    }
  }
}

// ---- field-grid subsystem: placeholders (not built yet) --------------------------------

void rho_derivative(run_state&) {}
void make_function(run_state&, report_file&) {}
void release_axis_tables(run_state&) {}
void release_node_primitive_lists(run_state&) {}

// ---- point-evaluation subsystem: placeholder (not built yet) ---------------------------

void function_val(run_state&, report_file&, const std::string&) {}

// ---- report writers whose input is not computed yet -------------------------------------
// Placeholders: they forward to writecube_bas_vmd and print_pop of the report subsystem once
// the orbital grid and the basin populations are computed, so that no cube of an empty grid
// and no section of populations that were never integrated is written.

void orbital_sign_cube(run_state&, const std::string&, int) {}
void population_section(run_state&, report_file&, int) {}

}  // namespace quorvin
