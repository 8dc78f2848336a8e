// The grid stage after reading (see grid_stage.hpp).
#include "fields/grid_stage.hpp"

#include <iostream>

#include "fields/cube_fields.hpp"
#include "fields/point_output.hpp"
#include "grid/cube_reader.hpp"
#include "grid/spline_grid.hpp"
#include "numerics/centres.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

pseudo_atoms read_grid(run_state& rs, const std::string& filerho, const std::string& sval,
                       const std::string& plotfile, const grid_stage_services& sv) {
  general_record& g = rs.general;
  mgrid_record& m = rs.mgrid;
  std::ostream* report = sv.report;
  if (report) *report << " " << std::string(61, '=') << "\n ================ 3-D GRID ANALYSIS ==========================\n";

  pseudo_atoms pseudo;
  if (g.okcube) {
    pseudo = read_cube_field(g, m, filerho, report);
  } else {
    cell_specifications(g, m);
  }
  if (g.okrho) g.condrho = g.cond;

  const bool no_rho_file = is_blank(filerho);
  // Without a wavefunction the only density besides the field is a `rho_file:` cube.
  if (g.okrho2 && !g.okwfn && no_rho_file) g.okrho2 = false;
  if (g.okrho2) {
    if (g.okwfn && no_rho_file) {
      if (!sv.make_wfn_grid_rho)
        fail(" ERROR: The electron density grid of a wavefunction is not available in this build.\n");
      sv.make_wfn_grid_rho(rs);
    } else {
      read_rho_grid(g, m, filerho, report);
    }
  }

  if (g.okwfn) g.okspline = false;
  if (g.ok_num_grad) g.okspline = true;
  if (g.okspline) {
    build_spline_f(g, m, rs.cube);
    if (g.noquiet) std::cout << " function splined. done.\n";
  }

  if (sv.print_atoms) sv.print_atoms(rs);
  if (!g.okplot && sv.print_grid) sv.print_grid(rs);

  if (!g.okwfn) {
    cdc(g);
    cdm(g);
    if (g.okrho) {
      const std::array<double, 4> d = numerical_dipole(g, m);
      g.dipolex = d[0];
      g.dipoley = d[1];
      g.dipolez = d[2];
      g.norm_dipole = d[3];
    }
    if (sv.print_cube) sv.print_cube(rs);
  }

  if (g.okplot) function_plot(rs, sval, plotfile, report);
  if (g.oknci && !g.okwfn) nci_create(rs, report, sv.write_nci_gnuplot);
  if (g.okmep && !g.okwfn && !no_rho_file) mep_create(rs, filerho, report);
  return pseudo;
}

}  // namespace quorvin
