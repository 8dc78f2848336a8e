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
// quadrature_pop, low_pop, cov_wfn and cov_quadrature are NOT BUILT YET: their bodies are
// placeholders that do nothing and print nothing.

#include <functional>

#include "populations/moments.hpp"
#include "populations/source_function.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Phases of other subsystems that the population driver calls when they are available.
struct population_services {
  // QTAIM atomic basins of the density grid into mgrid.gr[n].coder, when no density basin file
  // (mgrid.filerbas) can be read.
  std::function<void(run_state&)> assign_grid_contrib;
  // Synaptic orders of the ELF basins corrected from the atomic contributions.
  std::function<void(run_state&)> correction_synaptic_order;
};

// Analytical basin populations of a wavefunction run: fills pop (and sd for open shells) of the
// kept basins of qct.bas (the symmetry groups qct.group averaged), nbeta and qct.gr_beta,
// iqa_qct.kinetic_energy_core (IQA runs), qct.atom_contrib and qct.bond_polarity
// (general.ok_atom_contrib), wfn.orbital_contrib (okorb), homo and lumo of the basins
// (oksuper), the moments (okpol) and the source tables (oksource in density runs). Clears
// general.okelfexc. The density matrices are only read.
void pop_grid_wfn(run_state& rs, console& screen, report_file& report, const population_services& services = {});

// Numerical basin populations of a wavefunction run on the grid with sub-voxel
// Gauss-Legendre quadrature (wfn.step_int), spin and frontier-orbital populations, atomic
// and orbital contributions when asked.
void quadrature_pop(run_state& rs, report_file& report);

// Basin populations and volumes of a cube run, from the density grid mgrid.grho when
// general.okrho2, otherwise from the field grid (the density itself).
void low_pop(run_state& rs, report_file& report);

// Covariance (delocalisation) analysis: reloads the wavefunction silently (unless
// wfn.okso), then reads the localisation/delocalisation matrices from the base name +
// "_ldm.txt" (general.okreadldm) or computes them and writes that file.
void cov_wfn(run_state& rs, report_file& report);

// Basin overlap (covariance) matrices by quadrature.
void cov_quadrature(run_state& rs, report_file& report);

}  // namespace quorvin
