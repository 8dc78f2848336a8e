#pragma once
// Overlaps of the orbitals over the basins, S_ab(A) = integral over basin A of conj(phi_a) phi_b
// (qct.scov, see state/qct.hpp), in the two ways the population drivers integrate:
//
// - exactly, from the integrals of the primitive products over the basin's voxels that the
//   exact part of the hybrid integration forms anyway (analytic_pop.hpp): with M(A) the
//   symmetric ngto x ngto matrix of those integrals and C the ngto x nmol coefficient matrix,
//   S(A) = C^H M(A) C, two matrix products per basin;
// - by the cell quadrature of the numerical populations: S(A) = sum over the quadrature points of
//   the cells of A of w conj(phi) phi^T, a weighted Gram matrix of the orbital values, formed four
//   points at a time. A cell whose node density exceeds step_int is sampled by the same
//   Gauss-Legendre rule as its population (orbital values from the wavefunction), any other
//   cell by its node (weight dv; orbital values from the grid kernels with the node's screened
//   primitive list). Summed over the orbitals with their occupations, the diagonal gives back
//   the populations of the same quadrature, so the rows of the pair matrix add up to them.
//
// Both give the full Hermitian blocks of the kept basins; sums run in a fixed order, so the
// results do not depend on the thread count. Orbitals 0-based, basins by code.

#include <cstdint>
#include <vector>

#include "extras/progress.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "populations/node_loops.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Whether the coefficients of the orbitals 0..nmol-1 on the primitives 0..ngto-1 are all real
// (every imaginary part 0): the overlaps, the grid kernels and the memory plan then take real
// arithmetic.
bool real_coefficients(const wfn_record& w, int nmol, int ngto);

// Integrals of the primitive products over the basins: m(code, mu, nu) = integral over the voxels
// of basin `code` (0..nbas) of phi_mu phi_nu, symmetric in mu and nu (0-based primitives).
struct primitive_blocks {
  int nbas = 0, ngto = 0;
  std::vector<double> v;
  void resize(int basins, int primitives) {
    nbas = basins;
    ngto = primitives;
    v.assign(static_cast<std::size_t>(basins + 1) * static_cast<std::size_t>(primitives) * static_cast<std::size_t>(primitives), 0.0);
  }
  double* block(int code) { return v.data() + static_cast<std::size_t>(code) * ngto * ngto; }
  const double* block(int code) const { return v.data() + static_cast<std::size_t>(code) * ngto * ngto; }
};

// S(A) = C^H M(A) C for the kept basins 1..nbas (blocks of the others and block 0 stay 0).
orbital_overlaps overlaps_from_primitives(const wfn_record& w, const primitive_blocks& m, const qct_record& qct,
                                          int nthreads);

// S(A) by the cell quadrature for every basin code 0..nbas whose `keep` is set (code 0, the
// unassigned nodes, included when bas[0].keep); node densities as the numerical populations take
// them (node_densities with general.okrho2), floor ctx.wfn.step_int. The kernels must have been
// prepared for the grid of `ctx`. `progress` (may be null) advances by one per grid line.
orbital_overlaps overlaps_on_cells(const field_context& ctx, const grid_kernels& k, const qct_record& qct, int nbas,
                                   const cell_rules& rules, int nthreads, progress_meter* progress);

}  // namespace quorvin
