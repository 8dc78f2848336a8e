#pragma once
// Density, orbitals and kinetic terms at one point, from the orbitals of the loaded wavefunction.
//
// Every routine takes the evaluation context (shared, read-only), the calling thread's workspace
// and the point (xp, yp, zp) in bohr; none writes shared state or allocates. Orbital numbers are
// 0-based (0 .. nmol-1), grid node numbers 0-based. Results are raw: the field front ends
// (fields/field_dispatch.hpp) add offsets, core terms and clamps.
//
// Spin code (`spin`): 1 weights each orbital by its alpha weight `alfa`, 2 by `beta`; any other
// value (callers pass 0) by alfa - beta in `rhod_wfn` (spin density) and by the occupation `occ`
// in `drho_wfn`, `g` and `laprho`.
// Single-precision rounding of primitive products before they meet a coefficient, as the system
// has always done: `phi_wfn`, `phi_radius_wfn` (value products), `drho_wfn` (first-derivative
// products), `laprhoc` (the products of its axis). Every other sum is in full double precision.

#include <complex>
#include <cstdint>
#include <span>

#include "fields/point_context.hpp"

namespace quorvin {

// rho = sum_q o_q |psi_q|^2, o_q = w_q when okelfexc or okelfx is set, otherwise occ_q.
double rho_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Alpha (spin 1), beta (2) or spin density (other codes: weights alfa - beta, may be negative).
double rhod_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin);

// |psi_q|^2 of every orbital q into out[q] (no weight), for q < min(nmol, out.size()); the
// orbital values of one evaluation, as rho_wfn forms them.
void orbital_densities(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                       std::span<double> out);

// Values of every orbital at the point, left in the workspace: ws.ps[p_v][q] when the
// wavefunction is real (ctx.real), ws.pc[p_v][q] otherwise (full-precision products).
void orbital_values(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// occ_q |psi_q|^2 of orbital q.
double rho_mo_wfn(const field_context& ctx, point_workspace& ws, int q, double xp, double yp, double zp);

// Re psi_q with full-precision products: the value of the one-orbital field.
double mo_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int q);

// psi_q (value products rounded to single precision).
std::complex<double> phi_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp,
                             double zp, int q);

// psi_q summed over the primitives of grid node n's list only (node_list below; rounded value
// products); with the per-node lists switched off (general.okkeepngto false) over every
// primitive, the single list. An empty list gives 0; a list of one primitive is not empty.
std::complex<double> phi_radius_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp,
                                    double zp, int q, std::int64_t n);

// Density gradient sum_q w_q 2 Re(conj(psi_q) d psi_q) (first-derivative products rounded).
vec3 drho_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin);

// Kinetic term sum_q w_q |grad psi_q|^2 (twice the positive kinetic-energy density for spin 0).
double g(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin);

// Spin-resolved terms at one point from one pass over the orbitals (full double precision):
// alpha (spin weights alfa) and beta (weights beta) densities, their gradients and kinetic-energy
// densities tau = 1/2 sum_q w_q |grad psi_q|^2. When `phi` is not empty it receives Re psi_q of
// every orbital (nmol entries).
struct spin_terms {
  double rho[2] = {0.0, 0.0};
  vec3 grad[2]{};
  double tau[2] = {0.0, 0.0};
};
spin_terms spin_terms_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                          std::span<double> phi = {});

// Potential-energy density of the local virial relation: laprho/4 - g (spin 0).
double v(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Laplacian of the density + 1e-10: sum_q sum_a 2 w_q (|d_a psi_q|^2 + Re(conj(psi_q) d_aa psi_q)).
double laprho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int spin);

// Core density sum_mu c_mu E_mu of the core-density primitives (a .wfx core section or the
// pseudopotential cores), never negative; 0 without them.
double rho_edf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Gradient of the core density ((0, 0, 0) without core primitives).
vec3 drho_edf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Value, gradient, second derivatives (row by row: xx, xy, xz, yx, yy, yz, zx, zy, zz) and third
// derivatives (xxx, yyy, zzz, then xxy, xxz, yyx, yyz, zzx, zzy) of orbital i.
struct orbital_derivatives {
  std::complex<double> phi;
  std::array<std::complex<double>, 3> gphi;
  std::array<std::complex<double>, 9> gphi2;
  std::array<std::complex<double>, 9> gphi3;
};

// Analytic second-derivative matrix of the density, weights occ:
// aa(a, b) = sum_q occ_q 2 (Re(conj(d_a psi) d_b psi) + Re(conj(psi) d_ab psi)); symmetric.
mat3 drho2_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// |drho_wfn(spin 0)|^2 (the square, no root).
double gradient_norm_rho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// One axis's part of the Laplacian + 1e-10 (comp 0 = x, 1 = y, 2 = z; weights occ; products of
// the axis rounded to single precision).
double laprhoc(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, int comp);

// ---- used by the other evaluators of the subsystem ----

// Density with the rho_wfn weights together with its gradient and Hessian (exact derivatives of
// rho_wfn, unrounded); with ncore != 0 the caller adds the core terms itself.
struct density_derivatives {
  double rho = 0.0;
  vec3 grad{};
  mat3 hess{};
};
density_derivatives rho_wfn_d2(const field_context& ctx, point_workspace& ws, double xp, double yp,
                               double zp);

// The primitives of grid node n: with okkeepngto the stored per-node list (the flat lists
// begin_keep_ngto/end_keep_ngto/mu_keep_ngto when they are filled, otherwise the compact lists
// the field grid keeps, wfn.keep_count, copied into the workspace in screening order); when no
// list is stored (lists switched off, or no field grid yet), the list built into the workspace
// by the screening rule of the field grids (primitive mu belongs to node n when its screening
// radius exceeds the distance from its atom to the node). `all` is set when no list can be
// formed (no grid, no radii): then every primitive counts.
struct node_primitives {
  std::span<const std::int32_t> list;
  bool all = false;
};
node_primitives node_list(const field_context& ctx, point_workspace& ws, std::int64_t n);

}  // namespace quorvin
