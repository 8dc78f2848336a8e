// The grid stage after reading (see grid_stage.hpp).
#include "fields/grid_stage.hpp"


#include "fields/cube_fields.hpp"
#include "fields/point_output.hpp"
#include "grid/cube_reader.hpp"
#include "grid/spline_grid.hpp"
#include "numerics/centres.hpp"
#include "numerics/text.hpp"
#include "report/grid_summary.hpp"
#include "state/errors.hpp"

namespace quorvin {

// The steps run in a fixed order: the grid or cell data come first, then the density grid, the
// spline, the printed summaries, and last the cube-only analyses and plots. The returned list
// stays empty unless a cube is read.
pseudo_atoms read_grid(general_record& g, const wfn_record& w, mgrid_record& m, cube_record& cube,
                       report_file& report, console& screen, memory_log& memory, const report_services& services,
                       const grid_stage_hooks& hooks, const std::string& filerho, const std::string& sval,
                       const std::string& plotfile) {
  report << " " + std::string(61, '=') + "\n";
  report << " ================ 3-D GRID ANALYSIS ==========================\n";

  pseudo_atoms pseudo;
  if (g.okcube) {
    pseudo = read_cube_field(g, m, filerho, report.stream(), screen, memory, hooks.check_plan);
    if (g.if_pseudo && hooks.pseudo_cores) hooks.pseudo_cores(pseudo);
  } else {
    cell_specifications(g, m, screen);
  }
  if (g.okrho) g.condrho = g.cond;

  // A blank name must not reach read_rho_grid, so without a wavefunction the density-grid switch
  // is dropped here, before it is tested.
  const bool no_rho_file = is_blank(filerho);
  // Without a wavefunction the only density besides the field is a `rho_file:` cube.
  if (g.okrho2 && !g.okwfn && no_rho_file) g.okrho2 = false;
  if (g.okrho2) {
    // A given `rho_file:` wins even with a wavefunction loaded; the hook is called only when the
    // name is blank.
    if (g.okwfn && no_rho_file) {
      if (!hooks.make_wfn_grid_rho)
        fail(" ERROR: The electron density grid of a wavefunction is not available in this build.\n");
      hooks.make_wfn_grid_rho();
    } else {
      read_rho_grid(g, m, filerho, report.stream(), screen, memory);
    }
  }

  // The order of these two lines decides the result: a wavefunction turns the spline off, then
  // ok_num_grad turns it on again, so a run with both builds it. A cube run without ok_num_grad
  // keeps the incoming setting.
  if (g.okwfn) g.okspline = false;
  if (g.ok_num_grad) g.okspline = true;
  if (g.okspline) {
    build_spline_f(g, m, cube);
    screen.say(" function splined. done.\n");
  }

  print_atoms(g, report, screen);
  if (!g.okplot) print_grid(g, m, report, screen);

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
    // The cube summary needs the nucleus-nucleus energy of the integrals subsystem.
    if (services.nn) print_cube(g, m, report, services);
  }

  if (g.okplot) function_plot(g, w, m, cube, report, screen, sval, plotfile);
  if (g.oknci && !g.okwfn) nci_create(g, w, m, cube, report, screen, memory, hooks.write_nci_gnuplot);
  // This step takes its density from `rho_file:`, so it is skipped when that name is blank.
  if (g.okmep && !g.okwfn && !no_rho_file) mep_create(g, m, report, screen, memory, filerho);
  return pseudo;
}

}  // namespace quorvin
