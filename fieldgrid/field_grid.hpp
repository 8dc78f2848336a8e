#pragma once
// The grid-field driver: fills the grid of a wavefunction run with the analysed field
// (make_function) and, beside it, the density grid (make_wfn_grid_rho).
//
// Call order in a wavefunction run: rho_derivative (fieldgrid/axis_tables.hpp) once the grid is
// laid, then make_function; the grid reader calls make_wfn_grid_rho when the run needs a density
// grid. The tables, the screening radii and the per-node lists stay in the wfn record for the
// later phases (fieldgrid/screening.hpp, fieldgrid/node_kernels.hpp).

#include <array>
#include <functional>
#include <string>

#include "grid/memory_log.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Services of other subsystems the driver hands its results to; an empty entry is skipped.
struct field_grid_services {
  // Two-isosurface script of the lobe cubes of the dual descriptor (the names given).
  std::function<void(const std::array<std::string, 7>&)> vmd_lobes;
};

// Fills mgrid.grf with the field the switches of `general` select, on general.nbproc threads:
// banners; screening radii and per-node lists; the field blocks in their fixed order (MEP with
// its density grid, fieldgrid/mep_grid.hpp; density, with the core density and, with both
// frontier switches, the dual descriptor in glambda; NCI and aNCI, fieldgrid/nci_grid.hpp; ELF or
// its time-dependent form; ELFt; ELFx with the frontier fraction in grex; Fukui functions or dual
// descriptor, Laplacian, orbital, fieldgrid/lap_dd_grid.hpp); oendgrid; cond, the field sum in a
// thread-independent order (valence part for a density with core functions); the field cube
// general.filecube (not written when the name is empty) with its report lines; the side files of
// the density with the dual descriptor, and of the dual descriptor, aNCI and NCI (these three
// only with a field cube name). With an input cube (okcube) only the banners and the screening
// run. The per-axis tables (rho_derivative) must be built. `qct` gives the lobe cubes their
// synaptic table.
void make_function(general_record& general, wfn_record& wfn, mgrid_record& mgrid, const qct_record& qct,
                   report_file& report, console& screen, memory_log& memory, const field_grid_services& services);

// Fills mgrid.grho with the density (the orbital-weighted partial density of the frontier side
// for ELFx) over the per-node lists, or every primitive when the lists are off; core density
// added; condrho = the sum of the stored values (thread-independent order); with
// ok_do_density_cube the cube density_cube_name (report/output_names.hpp) and the screen line
// " Written cube file: " with the name, in quiet runs too (the report and "print_results" get no
// line of it). Rebuilds the per-axis tables first.
void make_wfn_grid_rho(general_record& general, wfn_record& wfn, mgrid_record& mgrid, console& screen,
                       memory_log& memory);

}  // namespace quorvin
