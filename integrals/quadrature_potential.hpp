#pragma once
// The electronic potential from an atom-centred quadrature of the density, and per-orbital
// kinetic and potential terms.

#include <functional>
#include <vector>

#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Quadrature of the electron density: per nucleus 100 Gauss-Legendre radial nodes on
// [0, 6 bohr] times the 86 Lebedev directions, each point weighted by the Becke partition
// weight of its nucleus (three smoothing passes, no atomic-size adjustment). Point k of
// nucleus A is entry A * 8600 + i * 86 + j (radial node i, direction j); w holds
// Becke weight x radial weight x density x angular weight (the angular weights sum to 1).
struct mesp_quadrature {
  std::vector<float> x, y, z, w;
};

// Builds the quadrature of the density `rho` (a function of the point, bohr) on nbproc
// threads; rho is called from several threads at once.
mesp_quadrature gridmespg(const general_record& general, const std::function<double(double, double, double)>& rho);

// Electronic potential at (xo, yo, zo): -4 pi sum_k w_k / sqrt(|r0 - r_k|^2 + 1e-10), summed in
// double precision. Density farther than 6 bohr from every nucleus is missing from it.
float mespg(const mesp_quadrature& q, float xo, float yo, float zo);

// Per-orbital term energy_mo(i) = -(T_i + V_i): T_i = sum over mu, nu of p_i(mu, nu) ke_smunu(mu, nu)
// and V_i = sum over mu <= nu of f p_i(mu, nu) csmunu(mu, nu) / 2 (f = 1 on the diagonal, 2 off
// it), p_i(mu, nu) = Re c_i(mu) Re c_i(nu) + Im c_i(mu) Im c_i(nu), from ke_smunu (ke_overlap)
// and the Coulomb integrals of the last coulomb_overlap call; a matrix of the wrong size counts
// as zero. energy_mo is resized to nmol and rewritten.
void compute_mo(wfn_record& wfn);

}  // namespace quorvin
