#pragma once
// The ELF family, the frontier-orbital descriptors and their analytic gradients at one point,
// from the orbitals of the loaded wavefunction. Raw values: the front ends of
// fields/field_dispatch.hpp add the core terms and offsets and clamp to [0, 1].
//
// Notation: psi_q the orbitals, t the Pauli term built from the orbital pair terms
//   T_pq = sum_a |psi_p conj(d_a psi_q) - d_a psi_p conj(psi_q)|^2,
// t = sum_{p<q} (alfa_p alfa_q + beta_p beta_q) T_pq, or with natural orbitals (oknat)
// t = sum_{p<q} 0.5 c_p c_q T_pq (c = w with okelfexc, occ otherwise); at the time-dependent level
// (oktd) t gains 0.5 sum_p (alfa_p^2 + beta_p^2) T_pp. For real orbitals the pair sums are formed
// exactly as sum_{p<q} a_p a_q T_pq = rho_a tau_a - |sum_p a_p psi_p grad psi_p|^2 (rho_a, tau_a the
// a-weighted density and orbital-gradient sums), which costs nmol instead of nmol^2 terms.
// The ELF closes with elf_closed_form(rho, t) of fields/field_formulas.hpp, rho the density of
// rho_wfn (plus the core density when ncore != 0); ELFx, ELFt and the reduced gradient of aNCI
// with the other formulas there.
// Open shells (some orbital with alfa != beta) take the spin-polarised form elf_spin_closed_form
// instead, from the alpha and beta parts of t and the densities rho_a, rho_b of the same spin
// weights (the core density shared half and half): the ELF and its gradients, the time-dependent
// level and the ELF of aNCI. Not with orbital weights (okelfexc, okelfx) nor with natural orbitals
// outside the time-dependent level, whose density or pair sum has no spin split; ELFx (its
// frontier density has no spin split either) and ELFt (from the total density alone) keep their
// forms.

#include "fields/point_context.hpp"

namespace quorvin {

// ELF of the orbitals: 0 where the density is not above 1e-6.
double elf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Core-region ELF term: sum over the core primitives of 89.79359999999998 exp(-49.99999999999999 r^2),
// r the distance to the primitive's atom; 0 without core primitives.
double elf_edf_wfn(const field_context& ctx, double xp, double yp, double zp);
// Its gradient.
vec3 delf_edf_wfn(const field_context& ctx, double xp, double yp, double zp);

// ELF of the frontier side (okhomo: HOMO side, oklumo: LUMO side, both: LUMO side); 0 where the
// frontier fraction is not above 0.01, and 0 when neither side is selected.
double elfx_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Orbital-weighted dual descriptor (both sides), Fukui f+ (oklumo), f- (okhomo), or 0.
double dd_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// ERD descriptor in [0, 1]; 0 where the density is not above 1e-10.
double erd_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// ELFt, the orbital-free ELF: 1 / (1 + chi^2),
// chi = 1 + (0.16667 (1e-10 + lap) - 0.11111 |grad rho|^2 / (1e-10 + rho)) / (1e-10 + 2.871234 rho^1.66667),
// rho, grad rho and lap from the orbitals with their occupations; 1e-10 where rho <= 1e-6.
double elft_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// aNCI, the coupling of the ELF and the reduced density gradient, as the aNCI grid forms it at
// its nodes: the ELF of the orbitals (occupation-weighted density, spin-weighted pair sum, no
// core terms; 0 where the density is not above 1e-6), replaced inside the NCI density window
// minthresh_nci < rho < max(maxthresh_nci, |nci_min|, |nci_max|), where it is below 0.5, by
// 1 / (1 + s^2), s = 0.16162 |grad rho| rho^(-1.3333). In [0, 1].
double anci_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Analytic gradient of elf_wfn (the same Pauli term, density and core density as the value);
// (0, 0, 0) where the density is not above 1e-6, as the value is constant there.
vec3 delf_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// elf_wfn and its gradient in one pass.
struct value_gradient {
  double f = 0.0;
  vec3 g{};
};
value_gradient elf_wfn_gradient(const field_context& ctx, point_workspace& ws, double xp, double yp,
                                double zp);

// Orbital sums that a caller forms over a primitive list of its own: fill(self, ws, k0, k1) leaves
// the sums of the products k0 .. k1 - 1 (product_index) of every orbital in ws.ps (a real
// wavefunction, ctx.real) or ws.pc.
struct orbital_sums_source {
  void (*fill)(const void* self, point_workspace& ws, int k0, int k1) = nullptr;
  const void* self = nullptr;
};
// The source of a callable f(ws, k0, k1), which must outlive the source.
template <class F>
orbital_sums_source sums_source(const F& f) {
  return {[](const void* p, point_workspace& ws, int k0, int k1) { (*static_cast<const F*>(p))(ws, k0, k1); }, &f};
}

// Steepest-ascent gradient over the primitives of grid node n (0-based) only:
// code 0: density gradient (weights w with okelfexc, occ otherwise; plus the core density
// gradient when ncore != 0); any other code: gradient of the ELF of the listed primitives (the
// Pauli term and density rules of elf_wfn, the core terms when ncore != 0), (0, 0, 0) where that
// density is not above 1e-6. An empty node list (end < begin) gives (0, 0, 0); a list of one
// primitive is evaluated.
vec3 gradient_descent_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                          int code, std::int64_t n);

// The ELF gradient of gradient_descent_wfn (any code but 0) at (xp, yp, zp) from the sums of
// `sums`, formed by the caller over the node's list (the node kernels of the grid): asked for the
// values (0, 1), then, where the density exceeds 1e-6, for the nine derivatives (1, 10). The caller
// handles an empty list ((0, 0, 0)).
vec3 elf_descent_gradient(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                          const orbital_sums_source& sums);

}  // namespace quorvin
