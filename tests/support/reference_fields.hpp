#pragma once
// The independent reference of the field tests: primitives, orbitals, density, Pauli term, ELF
// and ELFt at a point, straight from the definitions of the formats (x-A)^l (y-B)^m (z-C)^n
// exp(-a r^2) with exact exponentials, complex coefficients creim and the orbital-pair sum of the
// ELF written out pair by pair. Nothing of the code under test is called.

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "state/run_state.hpp"

namespace quorvin::reference {

using point = std::array<double, 3>;
using cplx = std::complex<double>;

// Value of primitive mu at p.
inline double primitive_value(const run_state& s, int mu, const point& p) {
  const cgto& g = s.wfn.gtos[static_cast<std::size_t>(mu)];
  const atom& a = s.general.atoms[static_cast<std::size_t>(g.icent)];
  const auto& l = s.wfn.ptype[static_cast<std::size_t>(g.itype - 1)];
  const double d[3] = {p[0] - a.xat, p[1] - a.yat, p[2] - a.zat};
  return std::pow(d[0], l[0]) * std::pow(d[1], l[1]) * std::pow(d[2], l[2]) *
         std::exp(-g.alfa * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

// Orbital values, gradients and diagonal second derivatives (d2/dx2, d2/dy2, d2/dz2) at p.
struct orbitals {
  std::vector<cplx> psi;
  std::vector<std::array<cplx, 3>> grad;
  std::vector<std::array<cplx, 3>> hess_diag;
};

inline orbitals orbitals_at(const run_state& s, const point& p) {
  const wfn_record& w = s.wfn;
  const auto nmol = static_cast<std::size_t>(w.nmol);
  orbitals o;
  o.psi.assign(nmol, {});
  o.grad.assign(nmol, {});
  o.hess_diag.assign(nmol, {});
  for (int mu = 0; mu < w.ngto; ++mu) {
    const cgto& g = w.gtos[static_cast<std::size_t>(mu)];
    const atom& at = s.general.atoms[static_cast<std::size_t>(g.icent)];
    const double d[3] = {p[0] - at.xat, p[1] - at.yat, p[2] - at.zat};
    const auto& l = w.ptype[static_cast<std::size_t>(g.itype - 1)];
    double f[3], f1[3], f2[3];
    for (int c = 0; c < 3; ++c) {
      const double e = std::exp(-g.alfa * d[c] * d[c]);
      const int n = l[static_cast<std::size_t>(c)];
      const double pw = n == 0 ? 1.0 : std::pow(d[c], n);
      const double pm1 = n >= 1 ? (n == 1 ? 1.0 : std::pow(d[c], n - 1)) : 0.0;
      const double pm2 = n >= 2 ? (n == 2 ? 1.0 : std::pow(d[c], n - 2)) : 0.0;
      f[c] = pw * e;
      f1[c] = (n * pm1 - 2.0 * g.alfa * d[c] * pw) * e;
      f2[c] = (n * (n - 1) * pm2 - 2.0 * g.alfa * (2 * n + 1) * pw + 4.0 * g.alfa * g.alfa * d[c] * d[c] * pw) * e;
    }
    const double val = f[0] * f[1] * f[2];
    const double gr[3] = {f1[0] * f[1] * f[2], f[0] * f1[1] * f[2], f[0] * f[1] * f1[2]};
    const double hd[3] = {f2[0] * f[1] * f[2], f[0] * f2[1] * f[2], f[0] * f[1] * f2[2]};
    for (std::size_t q = 0; q < nmol; ++q) {
      const cplx c = w.mos[q].creim[static_cast<std::size_t>(mu)];
      o.psi[q] += c * val;
      for (int a = 0; a < 3; ++a) {
        o.grad[q][static_cast<std::size_t>(a)] += c * gr[a];
        o.hess_diag[q][static_cast<std::size_t>(a)] += c * hd[a];
      }
    }
  }
  return o;
}

// Density sum_q occ_q |psi_q|^2.
inline double density(const run_state& s, const orbitals& o) {
  double rho = 0.0;
  for (std::size_t q = 0; q < o.psi.size(); ++q) rho += s.wfn.mos[q].occ * std::norm(o.psi[q]);
  return rho;
}
inline double density_at(const run_state& s, const point& p) { return density(s, orbitals_at(s, p)); }

// Pauli term: the plain pair sum over p < q of (alfa_p alfa_q + beta_p beta_q) T_pq,
// T_pq = sum_a |psi_p conj(d_a psi_q) - d_a psi_p conj(psi_q)|^2.
inline double pauli(const run_state& s, const orbitals& o) {
  const auto& mos = s.wfn.mos;
  double t = 0.0;
  for (std::size_t p = 0; p < o.psi.size(); ++p)
    for (std::size_t q = p + 1; q < o.psi.size(); ++q) {
      double T = 0.0;
      for (std::size_t a = 0; a < 3; ++a)
        T += std::norm(o.psi[p] * std::conj(o.grad[q][a]) - o.grad[p][a] * std::conj(o.psi[q]));
      t += (mos[p].alfa * mos[q].alfa + mos[p].beta * mos[q].beta) * T;
    }
  return t;
}

// ELF = 1 / (1 + 1e-10 + chi^2), chi^2 = 0.121300565 ((P/rho)^2 + 2.871e-5^2) / rho^(10/3)
// (0.121300565 = 1/C_F^2, C_F = 2.871234); 0 where the density is not above 1e-6.
inline double elf_at(const run_state& s, const point& p) {
  const orbitals o = orbitals_at(s, p);
  const double rho = density(s, o);
  if (!(rho > 1e-6)) return 0.0;
  const double P = pauli(s, o);
  const double chi2 = 0.121300565 * ((P / rho) * (P / rho) + 2.871e-5 * 2.871e-5) / std::pow(rho, 10.0 / 3.0);
  return 1.0 / (1.0 + 1e-10 + chi2);
}

// ELFt from the density, its gradient and its Laplacian (gradient expansion of the kinetic
// energy with the constants 0.16667, 0.11111 and 1.66667 of the field's definition).
inline double elft_at(const run_state& s, const point& p) {
  const wfn_record& w = s.wfn;
  const orbitals o = orbitals_at(s, p);
  double rho = 0.0, g[3] = {0, 0, 0}, lap = 0.0;
  for (std::size_t q = 0; q < o.psi.size(); ++q) {
    const double n = w.mos[q].occ;
    rho += n * std::norm(o.psi[q]);
    for (std::size_t c = 0; c < 3; ++c) {
      g[c] += n * 2.0 * std::real(std::conj(o.psi[q]) * o.grad[q][c]);
      lap += n * 2.0 * (std::norm(o.grad[q][c]) + std::real(std::conj(o.psi[q]) * o.hess_diag[q][c]));
    }
  }
  const double chi =
      1.0 + (0.16667 * lap - 0.11111 * (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / rho) / (2.871234 * std::pow(rho, 1.66667));
  return 1.0 / (1.0 + chi * chi);
}

}  // namespace quorvin::reference
