#pragma once
// Intra-basin shares of the electron-electron energy, by one quadrature over the basin's points of
// potentials evaluated analytically from the wavefunction at every point:
//   Coulomb share   c(b)  = 1/2 integral_b rho(r) v_H(r),   v_H the potential of the whole density;
//   exchange share  xc(b) = -1/2 sum_s integral_b sum_i,j n_i^s n_j^s psi_i psi_j(r) V_ij(r),
// V_ij the potential of the orbital product psi_i psi_j. With a_s(mu) = sum_i n_i^s psi_i(r) c_i(mu)
// the exchange integrand is sum_s a_s^T V(r) a_s, V(r) the nuclear-attraction integrals of the
// primitive pairs at r: one pass over the primitive pairs per point, whatever the number of
// orbitals. c(b) is the basin's intra-basin Coulomb energy plus half of its Coulomb interactions
// with the other basins; xc(b) the same for the exchange.

#include <functional>
#include <vector>

#include "iqa/basin_symmetry.hpp"
#include "iqa/exchange.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Fills c_intra[b] and, with exchange channels, xc_intra[b] (index = basin code) for every kept
// basin; the others are left as they are. progress(b, nbas) is called before each basin. Point
// sums in a fixed order on nthreads threads.
void intralebedev_hf(const general_record& g, const wfn_record& w, const basin_symmetry& sym, const qct_record& qct,
                     const iqa_qct_record& iqa, const exchange_channels* x, int nthreads,
                     const std::function<void(int, int)>& progress, std::vector<double>& c_intra,
                     std::vector<double>& xc_intra);

}  // namespace quorvin
