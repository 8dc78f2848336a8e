#pragma once
// Basin populations and integrated properties.
//
// NOT BUILT YET: the bodies in populations.cpp are placeholders that do nothing and print
// nothing; the population subsystem fills them in. Until then no population, moment,
// covariance or contribution is computed.


#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Analytical basin populations of a wavefunction run (moments, covariances, contributions
// and condensed Fukui values as asked): fills qct.bas, qct.atom_contrib, qct.bond_polarity
// and the orbital contributions.
void pop_grid_wfn(run_state& rs, report_file& report);

// Numerical basin populations of a wavefunction run on the grid with sub-voxel
// Gauss-Legendre quadrature (wfn.step_int), spin and frontier-orbital populations, atomic
// and orbital contributions when asked.
void quadrature_pop(run_state& rs, report_file& report);

// Basin populations and volumes of a cube run, from the density grid mgrid.grho when
// general.okrho2, otherwise from the field grid (the density itself).
void low_pop(run_state& rs, report_file& report);

// Basin multipole moments by quadrature (and the orbital-pair moment tables for IQA).
void moments_quadrature_pop(run_state& rs, report_file& report);

// With the basin assignment off and no basins in memory, reads them back from
// mgrid.filebas; with general.okpoperror and a density field, the population error of each
// selected basin.
void population_error(run_state& rs, report_file& report);

// Covariance (delocalisation) analysis: reloads the wavefunction silently (unless
// wfn.okso), then reads the localisation/delocalisation matrices from the base name +
// "_ldm.txt" (general.okreadldm) or computes them and writes that file.
void cov_wfn(run_state& rs, report_file& report);

// Basin overlap (covariance) matrices by quadrature.
void cov_quadrature(run_state& rs, report_file& report);

}  // namespace quorvin
