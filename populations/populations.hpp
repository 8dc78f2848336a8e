#pragma once
// Basin populations and integrated properties of the integration phase.
//
// pop_grid_wfn is the population stage of a wavefunction run without numerical integration:
// every voxel of a basin enters its population once, by its exact primitive-pair slab integrals
// (see analytic_pop.hpp; core cubes are marked for the IQA stage). On the
// same partition, on request: spin populations, orbital contributions, QTAIM atomic
// contributions with bond polarities, basin moments, the source function and the condensed
// Fukui values. Every sum is double precision and independent of the thread count.
//
// With `pop:cov` the hybrid driver also forms the basin overlaps of the orbitals from the exact
// voxel integrals and runs the covariance analysis (covariance.hpp) on the populations of that
// partition.
//
// Every driver gives symmetry-equivalent kept basins (qct.group) the group means of what it
// prints per basin: pop, sd, err, homo and lumo (basin_groups.hpp); the covariance analysis and
// the moments do the same for their results.

#include <functional>
#include <vector>

#include "populations/covariance.hpp"
#include "populations/moments.hpp"
#include "populations/source_function.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/cube.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Phases of other subsystems that the population driver calls when they are available (the run
// driver binds them to its records).
struct population_services {
  // QTAIM atomic basins of the density grid into mgrid.gr[n].coder, when no density basin file
  // (mgrid.filerbas) can be read.
  std::function<void()> assign_grid_contrib;
  // Synaptic orders of the ELF basins corrected from the atomic contributions.
  std::function<void()> correction_synaptic_order;
};

// Analytical basin populations of a wavefunction run: fills pop (and sd for open shells) of the
// kept basins of qct.bas, nbeta and qct.gr_beta,
// iqa_qct.kinetic_energy_core (IQA runs), qct.atom_contrib and qct.bond_polarity
// (general.ok_atom_contrib), wfn.orbital_contrib (okorb), homo and lumo of the basins
// (oksuper), the moments (okpol) and the source tables (oksource in density runs). Clears
// general.okelfexc. The density matrices are only read.
void pop_grid_wfn(general_record& general, wfn_record& wfn, mgrid_record& mgrid, const cube_record& cube, qct_record& qct,
                  iqa_qct_record& iqa, console& screen, report_file& report, const population_services& services = {});

// Numerical basin populations of a wavefunction run: every node of a kept basin stands for its
// cell, integrated by a sub-voxel Gauss-Legendre rule on the wavefunction density when its node
// density is above wfn.step_int (the order of `quadrature:` (wfn.proots), or by the distance to
// the attractor: 4 points within 0.5 bohr, 3 within 1 bohr, 2 beyond), by its node value
// otherwise. On the same partition, on request: spin populations (2-point rule), condensed Fukui
// values with the dual-descriptor classes (oksuper), orbital contributions (okorb), atomic
// contributions with bond polarities (ok_atom_contrib), the synaptic-order correction of ELF
// basins and the source function. general.okelf comes back as it was; general.okelfexc is
// cleared (with the frontier weights rebuilt) as by pop_grid_wfn. Sums independent of the
// thread count; the population loop shows its progress with `oktimer`.
void quadrature_pop(general_record& general, wfn_record& wfn, mgrid_record& mgrid, const cube_record& cube,
                    qct_record& qct, console& screen, report_file& report, const population_services& services = {});

// Basin overlaps of the orbitals by the cell quadrature of quadrature_pop (every cell of a kept
// basin; the unassigned nodes into slot 0 when bas[0].keep; see basin_overlaps.hpp), then the
// covariance analysis cov_wfn; with general.okreadldm only the analysis (the file read back).
void cov_quadrature(general_record& general, const wfn_record& wfn, mgrid_record& mgrid, const cube_record& cube,
                    qct_record& qct, console& screen, report_file& report);

// Basin populations of a cube run from the density grid (mgrid.grho when general.okrho2,
// otherwise the field grid, the density itself), every node by its value except the nodes within
// 0.5 bohr of their attractor, whose cells are integrated by a 4-point Gauss-Legendre product
// rule on the density spline along the cell's step vectors (the spline is built when missing);
// symmetry means; on request atomic contributions (node values, not rescaled), the source
// function and the moments. general.okelf comes back as it was.
void low_pop(general_record& general, wfn_record& wfn, mgrid_record& mgrid, cube_record& cube, qct_record& qct,
             iqa_qct_record& iqa, console& screen, report_file& report, const population_services& services = {});

// Condensed atomic Laplacian: -1/4 of the integral of the Laplacian of the density over every
// kept basin (printed on the screen) and the cell integral of every node in mgrid.lrho; cells
// of node density above step_int by a Gauss-Legendre rule (the order of `quadrature:`, or 5
// points within 0.5 bohr of the attractor and 3 elsewhere). Returns the integrals by basin code
// (the group means of symmetry-equivalent kept basins, as printed).
std::vector<double> quadrature_lap(general_record& general, const wfn_record& wfn, mgrid_record& mgrid,
                                   const cube_record& cube, qct_record& qct, console& screen, report_file& report);

}  // namespace quorvin
