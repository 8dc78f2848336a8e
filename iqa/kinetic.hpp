#pragma once
// Kinetic energy of the basins for the IQA decomposition, in the gradient form
// T = 1/2 sum_mu,nu Re P(mu, nu) integral of grad phi_mu . grad phi_nu, over the voxels of the grid
// partition. For each basin b that is kept:
//   - voxel part: the nodes of b with density above the switch density (density_floor), outside
//     the core cubes, integrated exactly over their voxels: for one primitive pair a voxel
//     integral is a product of three slab integrals, so each pair costs slab factors along the
//     three axes and one pass over the runs of equal code along the grid lines;
//   - grid part: the nodes of b with grid_floor < density < density_floor, outside the core
//     cubes, by their node value sum_q occ_q |grad psi_q|^2 times the voxel volume;
//   - core part: the kinetic energy of b's core cube from the population stage
//     (iqa.kinetic_energy_core), when the core-cube marks qct.gr_beta cover the grid.
// K(b) = 1/2 (voxel + grid) + core. The members of a symmetry group then take the mean over its
// kept members (0 when there is none). Unless domains are selected, all values are then scaled by
// one factor so that they add up to the analytic kinetic energy of the wavefunction.
//
// Node densities: mgrid.grho when it covers the grid, otherwise mgrid.grf. Basin codes 1..nbas.

#include "fields/point_context.hpp"
#include "iqa/basin_symmetry.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

struct kinetic_settings {
  double density_floor = 1e-5;  // switch density between the grid and voxel parts
  double grid_floor = 1e-6;     // nodes at or below it are left out
  bool select_domain = false;   // no scaling to the analytic total
  int nthreads = 1;
};

// Overlap factors S(i) and factors of the product of the primitives' derivatives D(i) of the pair
// (mu, nu) along axis c over the slabs of width h centred on start + i h, i = i0 .. i1 (written
// at S[i], D[i]).
void slab_factors(const wfn_record& w, int mu, int nu, int c, double start, double h, int i0, int i1, double* S,
                  double* D);

// Fills iqa.kinetic_energy (entries 1..nbas) and bas[b].ked of the kept basins. The sums run on
// s.nthreads threads in a fixed order; the analytic total comes from ke().
void kinetic(const general_record& g, wfn_record& w, const mgrid_record& m, const field_context& ctx,
             const basin_symmetry& sym, const kinetic_settings& s, qct_record& qct, iqa_qct_record& iqa);

}  // namespace quorvin
