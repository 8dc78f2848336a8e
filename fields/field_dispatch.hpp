#pragma once
// The field at a point: the one entry through which every phase asks for the value, gradient and
// Hessian of the analysed field, the density and the other local fields.
//
// Each front end takes its value from the wavefunction when one is loaded (general.okwfn) and
// otherwise from the grid interpolation (eval_spline: selector 0 the field grid, 1 the density
// grid); derivatives are analytic where an analytic form of the same function exists, otherwise
// central differences with h = 0.001 bohr:
//   first      (f(p + h e_a) - f(p - h e_a)) * 500
//   second     (f(p + h e_a) + f(p - h e_a) - 2 f(p)) * 1e6
//   mixed      (f(p + h e_a + h e_b) + f(p - h e_a - h e_b) - f(p + h e_a - h e_b) - f(p - h e_a + h e_b)) * 250000
// (a full difference Hessian costs 19 values and is exactly symmetric).
//
// All take the shared context, the calling thread's workspace and the point in bohr; none writes
// shared state. Without a wavefunction the spline of the grid must have been built (grid stage).

#include "fields/point_context.hpp"

namespace quorvin {

// ---- values ----
// Electron density, core term (ncore != 0: + 1e-10 + core density) included, never negative.
// Without a wavefunction: the field grid when the field is the density (okrho), the density grid
// when one exists (okrho2, this one wins), 0 otherwise.
double rho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// The same without core term and offset; 0 where not positive.
double rhov(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// Laplacian of the density (analytic; without a wavefunction second differences of `rho`).
double lap(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// Dual descriptor or Fukui function + 1e-10.
double dd(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// Electrostatic potential.
double fmep(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// ELF in [0, 1] (with core functions: + 1e-10 + the core-region term before the clamp);
// felfv computes the same value.
double felf(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
double felfv(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// ELF of a frontier orbital in [0, 1] (from the wavefunction whenever one is loaded).
double felfx(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// ERD descriptor.
double ferd(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// Positive kinetic-energy density G = 1/2 sum occ |grad psi|^2 + 1e-10 (1e-10 without orbitals).
double fg(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// ELFt, the orbital-free ELF.
double felft(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// Real part of orbital general.mo_number (1-based) of the one-orbital field.
double fmo(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// Reduced density gradient s = 0.16162 |grad rho| rho^(-1.3333) of the NCI field inside the
// density window minthresh_nci < rho < max(maxthresh_nci, |nci_min|, |nci_max|), defaultnci
// (100) outside it.
double fnci(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// aNCI field (anci_wfn with a wavefunction, the field grid otherwise).
double fanci(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Value of the analysed field: the switches are tested in the order okrho, okelf, okelfx, okmep,
// okdd/okfp/okfm, oklap, okelft, okmo, oknci, okanci and the last one set decides; 0 when none is
// set. aNCI takes its own branch only until its grid has set okelf (the later phases treat that
// grid as an ELF-type field). Without a wavefunction the Laplacian and orbital fields are their
// own field grid.
double eval(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// The same with rhov in the density branch (the critical-point searches).
double evalv(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// ---- derivatives ----
// Gradient of the analysed field + 1e-10 per component. With a wavefunction: density and ELF
// analytic (the gradient of the very function eval returns, core terms included), the other
// fields by differences of their value. Without one: differences of the field spline, or with
// okvfast node differences of the field grid (one-sided on the faces of the grid).
vec3 gradient(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
vec3 gradient_rhov(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);
// Hessian and gradient of the density (analytic with a wavefunction without core functions).
void eval_hessian_rho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                      mat3& hessian, vec3& g);
// Hessian and gradient of the analysed field (last switch set decides, as in eval); 1e-10 added to
// each gradient component at the end.
void eval_hessian(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                  mat3& hessian, vec3& g);

// Value, gradient and Hessian of the analysed field at one point, for searches that locate its
// critical points. The density of a wavefunction without core functions comes from one analytic
// evaluation of the orbitals (rho, its gradient and Hessian; the gradient neither rounded nor
// offset, so more accurate than that of `gradient`, whose primitive products are rounded to
// single precision and which adds 1e-10 per component); any other field gives eval and
// eval_hessian.
struct field_derivatives {
  double f = 0.0;
  vec3 grad{};
  mat3 hess{};
};
field_derivatives eval_d2(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// Laplacian of `rho` by second differences.
double laprho_num(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp);

// ---- difference stencils (h = 0.001 bohr) of any function f(x, y, z) ----
template <class F>
vec3 fd_gradient(F&& f, double xp, double yp, double zp) {
  constexpr double h = 0.001;
  return {(f(xp + h, yp, zp) - f(xp - h, yp, zp)) * 500.0, (f(xp, yp + h, zp) - f(xp, yp - h, zp)) * 500.0,
          (f(xp, yp, zp + h) - f(xp, yp, zp - h)) * 500.0};
}
template <class F>
mat3 fd_hessian(F&& f, double xp, double yp, double zp) {
  constexpr double h = 0.001;
  const double p[3] = {xp, yp, zp};
  auto at = [&](int a, double da, int b, double db) {
    double q[3] = {p[0], p[1], p[2]};
    q[a] += da;
    q[b] += db;
    return f(q[0], q[1], q[2]);
  };
  const double f0 = f(xp, yp, zp);
  mat3 hs{};
  for (int a = 0; a < 3; ++a) hs[a][a] = (at(a, h, a, 0.0) + at(a, -h, a, 0.0) - 2.0 * f0) * 1000000.0;
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      const double v = (at(a, h, b, h) + at(a, -h, b, -h) - at(a, h, b, -h) - at(a, -h, b, h)) * 250000.0;
      hs[a][b] = v;
      hs[b][a] = v;
    }
  return hs;
}

}  // namespace quorvin
