#pragma once
// Basin quadrature of the IQA stage. Every attractor carries a spherical product grid (nradial
// Gauss-Legendre points mapped by r = rmax t^2 onto 0..rmax, times the directions of the
// nangular-point Lebedev rule). A point of the grid of attractor c is given to the basin whose
// code its nearest grid node carries (all three node indices inside the grid), where the density
// rho_a + rho_b exceeds the floor, with the weight
//   w = Lebedev weight x radial weight (r^2 and the mapping included) x Becke weight of c,
// the Becke weights (numerics/partition_weights.hpp) of the attractors adding up to 1 at every
// point. The integral of f over basin b is then 4 pi sum_k w_k f(point k) over b's points, and the
// sum over all basins is a multi-centre integral over the whole molecule that no longer depends
// on where the basin surfaces cut the grids: the basin terms add up to the molecular ones.
//
// Every kept point holds its position, weight, spin densities, contracted spin gradients and
// spin kinetic-energy densities and, when asked, the values of the orbitals that carry electrons
// (exact exchange). Basin codes 1..nbas; positions in bohr.

#include <vector>

#include "fields/point_context.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

struct quadrature_settings {
  int nradial = 0;              // radial points
  int nangular = 0;             // Lebedev directions: 50, 86, 110, 194, 230, 302, 770, 1730 or 5810
  double rmax = 10.0;           // outer radius (bohr)
  double density_floor = 1e-7;  // points at or below this density are dropped
  bool orbitals = false;        // keep the orbital values at the points
  int nthreads = 1;
};

// The orbitals that carry electrons: those with a nonzero alpha or beta weight (0-based).
std::vector<int> electron_orbitals(const wfn_record& wfn);

// Builds iqa.nkbas, iqa.points and iqa.orbitals for basins 1..nbas of the grid partition
// (mgrid.gr codes, mgrid.nbas). A periodic run or a run without basin codes gets no points. The
// points of each basin come in shell order, direction order within a shell, for any thread
// count. Ends the run for a Lebedev count the rules do not have.
void quadrature_two(const general_record& g, const mgrid_record& m, const qct_record& qct, const field_context& ctx,
                    const quadrature_settings& s, iqa_qct_record& iqa);

// Releases the points and orbital values (nkbas stays).
void release_quadrature(iqa_qct_record& iqa);

}  // namespace quorvin
