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

// True when some orbital's alpha and beta weights differ (an open shell).
inline bool open_shell(const run_state& s) {
  for (const mo& m : s.wfn.mos)
    if (m.alfa != m.beta) return true;
  return false;
}

// The unrestricted form of a closed shell: every orbital replaced by an alpha copy and a beta copy
// of half its occupation (the alpha copies first, as in an unrestricted file). Every density,
// spin channel and ELF is that of the closed shell.
inline void as_open_shell(run_state& s) {
  wfn_record& w = s.wfn;
  std::vector<mo> alpha, beta;
  for (const mo& m : w.mos) {
    mo a = m, b = m;
    a.occ = b.occ = 0.5f * m.occ;
    a.spin = 1;
    a.alfa = 1.0f;
    a.beta = 0.0f;
    b.spin = -1;
    b.alfa = 0.0f;
    b.beta = 1.0f;
    alpha.push_back(a);
    beta.push_back(b);
  }
  w.nmola = w.nmolb = w.nmol;
  alpha.insert(alpha.end(), beta.begin(), beta.end());
  w.mos = alpha;
  w.nmol = static_cast<int>(w.mos.size());
  w.okrhf = false;
  w.okuhf = true;
}

// Spin channel of the orbitals with the weights alfa (beta = false) or beta: density rho_s, its
// gradient and the kinetic term tau_s = 1/2 sum w |grad psi|^2.
struct spin_channel {
  double rho = 0.0, tau = 0.0;
  std::array<double, 3> grad{};
};
inline spin_channel spin_channel_of(const run_state& s, const orbitals& o, bool beta) {
  spin_channel c;
  for (std::size_t q = 0; q < o.psi.size(); ++q) {
    const double w = beta ? s.wfn.mos[q].beta : s.wfn.mos[q].alfa;
    c.rho += w * std::norm(o.psi[q]);
    for (std::size_t a = 0; a < 3; ++a) {
      c.grad[a] += w * 2.0 * std::real(std::conj(o.psi[q]) * o.grad[q][a]);
      c.tau += 0.5 * w * std::norm(o.grad[q][a]);
    }
  }
  return c;
}

// ELF = 1 / (1 + 1e-10 + chi^2); 0 where the density is not above 1e-6.
// Closed shell: chi^2 = 0.121300565 ((P/rho)^2 + 2.871e-5^2) / rho^(10/3) (0.121300565 = 1/C_F^2,
// C_F = 2.871234). Open shell, the spin-polarised form: chi^2 = (D^2 + 2.871e-5^2) / D_h^2 with
// D = sum_s (tau_s - |grad rho_s|^2 / (8 rho_s)) and D_h = 2^(2/3) C_F sum_s rho_s^(5/3).
inline double elf_at(const run_state& s, const point& p) {
  const orbitals o = orbitals_at(s, p);
  const double rho = density(s, o);
  if (!(rho > 1e-6)) return 0.0;
  if (open_shell(s)) {
    double D = 0.0, H = 0.0;
    for (bool beta : {false, true}) {
      const spin_channel c = spin_channel_of(s, o, beta);
      if (!(c.rho > 0.0)) continue;
      D += c.tau - (c.grad[0] * c.grad[0] + c.grad[1] * c.grad[1] + c.grad[2] * c.grad[2]) / (8.0 * c.rho);
      H += std::pow(c.rho, 5.0 / 3.0);
    }
    const double chi2 = 0.121300565 * (D * D + 2.871e-5 * 2.871e-5) / (std::pow(2.0, 4.0 / 3.0) * H * H);
    return 1.0 / (1.0 + 1e-10 + chi2);
  }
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
