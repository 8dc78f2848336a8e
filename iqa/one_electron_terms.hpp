#pragma once
// One-electron and nuclear IQA terms: the nucleus-nucleus repulsion between basins and the
// attraction between the electrons of each basin and every nucleus.
//
// Basin codes 1..nbas (entry 0 unused), nuclei 0-based; energies in hartree.

#include "iqa/basin_symmetry.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/qct.hpp"

namespace quorvin {

// vnn[i][j] = z_i z_j / (d_ij + 1e-10) for basins whose attractors lie more than 0.01 bohr apart
// (z the basin's attached atomic number), 0 otherwise; bas[i].vnn = half of row i's sum.
// iqa.vnn becomes (nbas + 1) x (nbas + 1).
void qct_vnn(int nbas, qct_record& qct, iqa_qct_record& iqa);

// ven[b][k] = -charge_k 4 pi sum over the points of basin b of w (rho_a + rho_b) /
// sqrt(|P - R_k|^2 + 1e-10), for every basin and nucleus, and bas[b].ven = sum over k. Within a
// symmetry group, the entries of the members' nuclei of one element at one distance (within
// 0.01 bohr) from their attractor are equivalent and take their mean. The point sums run on
// nthreads threads in a fixed order.
void onecoulomb(const general_record& g, const basin_symmetry& sym, int nthreads, qct_record& qct,
                iqa_qct_record& iqa);

}  // namespace quorvin
