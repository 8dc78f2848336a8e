#pragma once
// Helpers of the grid-stage tests: laying small grids, running the field-grid driver with its
// screen text captured, and an independent reference for the density and the ELF at a point,
// computed straight from the primitive definitions (exact exponentials, no tables, no
// screening, the orbital-pair sum of the ELF written out pair by pair). The general helpers
// are in support/test_support.hpp.

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "grid/grid_build.hpp"
#include "state/run_state.hpp"

namespace quorvin::fieldgrid_test {

// Lays an orthogonal grid: origin o, step h on every axis, n nodes per axis; allocates the
// per-node arrays.
inline void set_grid(run_state& s, std::array<double, 3> o, double h, std::array<int, 3> n) {
  general_record& g = s.general;
  mgrid_record& m = s.mgrid;
  g.xorigin = g.xmin = o[0];
  g.yorigin = g.ymin = o[1];
  g.zorigin = g.zmin = o[2];
  m.npx = n[0];
  m.npy = n[1];
  m.npz = n[2];
  m.sx = {h, 0.0, 0.0};
  m.sy = {0.0, h, 0.0};
  m.sz = {0.0, 0.0, h};
  m.dx = m.dy = m.dz = h;
  m.dv = h * h * h;
  m.npxyz = static_cast<std::int64_t>(n[0]) * n[1] * n[2];
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  initial_grid(g, m, screen, memory);
}

// The grid of a size preset around the molecule (box margin of `sizebox`).
inline void preset_grid(run_state& s, const std::string& sizegrid, const std::string& sizebox = "medium") {
  s.wfn.sizegrid = sizegrid;
  s.wfn.sizebox = sizebox;
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  make_grid(s.general, s.wfn, s.mgrid, screen, memory);
}

// Tables and field grid with the screen output captured; returns the screen text.
inline std::string fill(run_state& s, const field_grid_services& services = {}) {
  std::ostringstream out;
  console screen(out, !s.general.noquiet);
  memory_log memory;
  report_file report;  // not open: its lines are skipped
  rho_derivative(s.general, s.wfn, s.mgrid, memory);
  make_function(s.general, s.wfn, s.mgrid, s.qct, report, screen, memory, services);
  return out.str();
}

// Density grid with the screen output captured.
inline std::string fill_density(run_state& s) {
  std::ostringstream out;
  console screen(out, !s.general.noquiet);
  memory_log memory;
  make_wfn_grid_rho(s.general, s.wfn, s.mgrid, screen, memory);
  return out.str();
}

// Integral of a per-node grid: sum * dv.
template <class T>
double integral(const mgrid_record& m, const std::vector<T>& v) {
  double sum = 0.0;
  for (T x : v) sum += static_cast<double>(x);
  return sum * m.dv;
}

// Position of node (i, j, k) of an orthogonal grid (bohr).
inline std::array<double, 3> node_xyz(const run_state& s, int i, int j, int k) {
  return {s.general.xorigin + i * s.mgrid.sx[0], s.general.yorigin + j * s.mgrid.sy[1],
          s.general.zorigin + k * s.mgrid.sz[2]};
}

// ---- independent reference at a point ----

struct orbital_point {
  std::vector<std::complex<double>> psi;
  std::vector<std::array<std::complex<double>, 3>> grad;
  std::vector<std::array<std::complex<double>, 3>> hess_diag;  // d2/dx2, d2/dy2, d2/dz2
};

// Orbital values, gradients and diagonal second derivatives at p from the primitive
// definitions (x-A)^l (y-B)^m (z-C)^n exp(-a r^2), exact exponentials.
inline orbital_point orbitals_at(const run_state& s, std::array<double, 3> p) {
  const wfn_record& w = s.wfn;
  orbital_point o;
  o.psi.assign(w.nmol, {});
  o.grad.assign(w.nmol, {});
  o.hess_diag.assign(w.nmol, {});
  for (int mu = 0; mu < w.ngto; ++mu) {
    const cgto& g = w.gtos[mu];
    const atom& at = s.general.atoms[g.icent];
    const double d[3] = {p[0] - at.xat, p[1] - at.yat, p[2] - at.zat};
    const auto& l = w.ptype[g.itype - 1];
    double f[3], f1[3], f2[3];
    for (int c = 0; c < 3; ++c) {
      const double e = std::exp(-g.alfa * d[c] * d[c]);
      const int n = l[c];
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
    for (int q = 0; q < w.nmol; ++q) {
      const std::complex<double> c = w.mos[q].creim[mu];
      o.psi[q] += c * val;
      for (int a = 0; a < 3; ++a) {
        o.grad[q][a] += c * gr[a];
        o.hess_diag[q][a] += c * hd[a];
      }
    }
  }
  return o;
}

inline double density_at(const run_state& s, std::array<double, 3> p) {
  const orbital_point o = orbitals_at(s, p);
  double rho = 0.0;
  for (int q = 0; q < s.wfn.nmol; ++q) rho += s.wfn.mos[q].occ * std::norm(o.psi[q]);
  return rho;
}

// ELF with the pair sum written out over every pair p < q (spin weights alfa, beta):
// 1/(1 + 1e-10 + chi^2), chi^2 = 0.121300565 ((P/rho)^2 + 2.871e-5^2) / rho^(10/3).
inline double elf_at(const run_state& s, std::array<double, 3> p) {
  const wfn_record& w = s.wfn;
  const orbital_point o = orbitals_at(s, p);
  double rho = 0.0;
  for (int q = 0; q < w.nmol; ++q) rho += w.mos[q].occ * std::norm(o.psi[q]);
  double P = 0.0;
  for (int a = 0; a < w.nmol; ++a) {
    for (int b = a + 1; b < w.nmol; ++b) {
      double D = 0.0;
      for (int c = 0; c < 3; ++c) {
        const auto z = o.psi[a] * std::conj(o.grad[b][c]) - o.grad[a][c] * std::conj(o.psi[b]);
        D += std::norm(z);
      }
      P += (w.mos[a].alfa * w.mos[b].alfa + w.mos[a].beta * w.mos[b].beta) * D;
    }
  }
  const double chi2 = 0.121300565 * ((P / rho) * (P / rho) + 2.871e-5 * 2.871e-5) / std::pow(rho, 10.0 / 3.0);
  return 1.0 / (1.0 + 1e-10 + chi2);
}

// ELFt from the density, its gradient and its Laplacian (gradient expansion of the kinetic
// energy with the constants 0.16667, 0.11111 and 1.66667 of the field's definition).
inline double elft_at(const run_state& s, std::array<double, 3> p) {
  const wfn_record& w = s.wfn;
  const orbital_point o = orbitals_at(s, p);
  double rho = 0.0, g[3] = {0, 0, 0}, lap = 0.0;
  for (int q = 0; q < w.nmol; ++q) {
    const double n = w.mos[q].occ;
    rho += n * std::norm(o.psi[q]);
    for (int c = 0; c < 3; ++c) {
      g[c] += n * 2.0 * std::real(std::conj(o.psi[q]) * o.grad[q][c]);
      lap += n * 2.0 * (std::norm(o.grad[q][c]) + std::real(std::conj(o.psi[q]) * o.hess_diag[q][c]));
    }
  }
  const double chi =
      1.0 + (0.16667 * lap - 0.11111 * (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / rho) / (2.871234 * std::pow(rho, 1.66667));
  return 1.0 / (1.0 + chi * chi);
}

}  // namespace quorvin::fieldgrid_test
