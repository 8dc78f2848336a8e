// Phases of other subsystems called by the run driver: forwarding bodies and placeholders.
#include "driver/stages.hpp"

#include "report/population.hpp"

#include <iostream>
#include <string>

#include <utility>

#include "extras/pseudo_cores.hpp"
#include "fields/grid_stage.hpp"
#include "fields/point_output.hpp"
#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "fieldgrid/screening.hpp"
#include "report/console.hpp"
#include "report/cube_writer.hpp"
#include "visual/nci_gnuplot.hpp"

namespace quorvin {

// ---- grid subsystem: the grid stage of the point-evaluation subsystem ---------------------
// The density grid of wavefunction runs comes from the field-grid subsystem, the NCI script of
// cube runs from the visualisation subsystem.
void read_grid(run_state& rs, report_file& report, const report_services& services, const std::string& filerho,
               const std::string& sval, const std::string& plotfile) {
  grid_stage_hooks hooks;
  hooks.make_wfn_grid_rho = [&report](run_state& state) { make_wfn_grid_rho(state, report); };
  hooks.write_nci_gnuplot = [&rs](const std::string& script, const std::string& data) {
    write_nci_gnuplot(rs.general, script, data);
  };
  hooks.pseudo_cores = [&report](run_state& state, pseudo_atoms& list) {
    console screen(std::cout, !state.general.noquiet);
    pseudo_parameters(state.general, state.wfn, list, screen, report);
  };
  read_grid(rs, report, services, hooks, filerho, sval, plotfile);
}

// ---- field-grid subsystem --------------------------------------------------------------------

void rho_derivative(run_state& rs) { rho_derivative(rs.general, rs.wfn, rs.mgrid); }
void make_function(run_state& rs, report_file& report) { make_function(rs, report, field_grid_services{}); }
void release_axis_tables(run_state& rs) { release_axis_tables(rs.general, rs.wfn); }
void release_node_primitive_lists(run_state& rs) { release_node_lists(rs.general, rs.wfn); }

// ---- point-evaluation subsystem ----------------------------------------------------------

void function_val(run_state& rs, report_file& report, const std::string& sval) {
  function_val(std::as_const(rs), report, sval);
}

// ---- report writers ------------------------------------------------------------------------
// The two lobes of the orbital grid as cubes.
void orbital_sign_cube(run_state& rs, const std::string& namefile, int codesyn) {
  writecube_bas_vmd(rs.general, rs.mgrid, rs.qct, namefile, codesyn);
}
// One population section of the report; the printers say so where a quantity was not computed.
void population_section(run_state& rs, report_file& report, int code) {
  print_pop(rs.general, rs.wfn, rs.mgrid, rs.qct, report, code);
}

}  // namespace quorvin
