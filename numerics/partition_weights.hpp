#pragma once
// Atomic partition weights for quadrature on atom-centred grids: at any point every nucleus
// receives a weight between 0 and 1, the weights add up to 1, and a nucleus's weight tends to
// 1 near it. The integrand at a point of the grid of nucleus A is multiplied by A's weight.
//
// Pair coordinate of nuclei A and B at a point: mu_AB = (r_A - r_B) / R_AB, with r_A, r_B the
// distances of the point from the nuclei and R_AB the internuclear distance (-1 on nucleus A).

#include <span>

#include "state/general.hpp"

namespace quorvin {

// Becke's weights (A. D. Becke, J. Chem. Phys. 88, 2547 (1988)) of the nat = w.size() nuclei at
// `ra` (x, y, z per nucleus, bohr) for the point r: cell functions s(mu) = (1 - p(p(p(mu)))) / 2,
// p(m) = 1.5 m - 0.5 m^3, multiplied over the other nuclei (coincident nuclei skipped) and
// normalised. With use_radii, mu is shifted by (1 - mu^2) (R_A - R_B) / (R_A + R_B) (radii in any
// common unit; the larger atom gets the smaller share); otherwise `radii` is not read. A point
// within 1e-10 of a nucleus, or where every product vanishes, gives the whole weight to the
// nearest nucleus (the lowest index among equal distances). `da` (nat entries) is scratch. The
// single-precision form computes in single precision throughout; both forms are one
// implementation, thread-safe and free of allocation.
void becke_weights_point(std::span<const float> ra, const float* r, std::span<const float> radii, bool use_radii,
                         std::span<float> w, std::span<float> da);
void becke_weights_point(std::span<const double> ra, const double* r, std::span<const double> radii,
                         bool use_radii, std::span<double> w, std::span<double> da);

// Cell step functions on [-1, 1] (0 below, 1 above), rising with zero slope at both ends and
// satisfying step(-x) = 1 - step(x):
//   smooth_step(x)    = 0.5 (1 + x + 0.5 x^3 (1 - x^2))
//   ta_smooth_step(x) = 0.5 + 0.75 x - 0.25 x^3
double smooth_step(double x);
double ta_smooth_step(double x);

// Weights of the nuclei of `general` (general.natoms entries of w) at (x, y, z) in bohr: cell
// products over the other nuclei B (pairs closer than 1e-10 bohr skipped) of step(nu), nu the pair
// coordinate seen from B (1 on nucleus A), normalised; all 0 when their sum is not above 1e-12.
// Nothing is written without atoms. compute_ssfm_weights uses smooth_step, compute_ta_weights
// ta_smooth_step.
void compute_ssfm_weights(const general_record& general, double x, double y, double z, std::span<double> w);
void compute_ta_weights(const general_record& general, double x, double y, double z, std::span<double> w);

// Cubic smooth step on [0, 1]: 0 for u <= 0, 1 for u >= 1, u^2 (3 - 2u) between.
double smoothstep01(double u);

}  // namespace quorvin
