#pragma once
// Helpers of the field tests: test points, an independent reference evaluation of orbitals,
// density and ELF (plain formulas, no code under test), and a cube file of an analytic field.
// The general helpers are in support/test_support.hpp.

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "state/run_state.hpp"

namespace quorvin::fields_test {

struct point {
  double x, y, z;
};

// Points around the molecule: offsets of 0.35 .. 2.1 bohr from every nucleus in eight directions
// and the midpoints of every pair of nuclei (never on a nucleus).
inline std::vector<point> probe_points(const general_record& g) {
  std::vector<point> p;
  const double dirs[8][3] = {{1, 0.3, 0.2},  {-0.4, 1, 0.1}, {0.2, -0.3, 1},  {-1, -0.6, 0.4},
                             {0.5, 0.5, -1}, {-0.3, 1, -1},  {1, -1, -0.2},  {0.7, 0.1, 0.9}};
  const double dist[4] = {0.35, 0.8, 1.4, 2.1};
  for (const atom& a : g.atoms)
    for (int d = 0; d < 8; ++d) {
      const double n = std::sqrt(dirs[d][0] * dirs[d][0] + dirs[d][1] * dirs[d][1] + dirs[d][2] * dirs[d][2]);
      const double r = dist[d % 4];
      p.push_back({a.xat + r * dirs[d][0] / n, a.yat + r * dirs[d][1] / n, a.zat + r * dirs[d][2] / n});
    }
  for (std::size_t i = 0; i < g.atoms.size(); ++i)
    for (std::size_t j = i + 1; j < g.atoms.size(); ++j)
      p.push_back({0.5 * (g.atoms[i].xat + g.atoms[j].xat) + 0.05, 0.5 * (g.atoms[i].yat + g.atoms[j].yat) - 0.03,
                   0.5 * (g.atoms[i].zat + g.atoms[j].zat) + 0.02});
  return p;
}

// Independent reference: orbitals and their gradients from the Gaussian primitives as the
// formats define them (x-A)^l (y-B)^m (z-C)^n exp(-a r^2), complex coefficients creim.
struct reference_orbitals {
  std::vector<std::complex<double>> psi;
  std::vector<std::array<std::complex<double>, 3>> dpsi;
};

inline reference_orbitals reference(const run_state& s, double x, double y, double z) {
  const wfn_record& w = s.wfn;
  reference_orbitals r;
  r.psi.assign(static_cast<std::size_t>(w.nmol), 0.0);
  r.dpsi.assign(static_cast<std::size_t>(w.nmol), {0.0, 0.0, 0.0});
  for (int mu = 0; mu < w.ngto; ++mu) {
    const cgto& p = w.gtos[static_cast<std::size_t>(mu)];
    const atom& a = s.general.atoms[static_cast<std::size_t>(p.icent)];
    const auto& l = w.ptype[static_cast<std::size_t>(p.itype - 1)];
    const double d[3] = {x - a.xat, y - a.yat, z - a.zat};
    const double e = std::exp(-p.alfa * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    double f[3], df[3];
    for (int k = 0; k < 3; ++k) {
      f[k] = std::pow(d[k], l[k]);
      df[k] = (l[k] > 0 ? l[k] * std::pow(d[k], l[k] - 1) : 0.0) - 2.0 * p.alfa * d[k] * f[k];
    }
    const double v = f[0] * f[1] * f[2] * e;
    const double g[3] = {df[0] * f[1] * f[2] * e, f[0] * df[1] * f[2] * e, f[0] * f[1] * df[2] * e};
    for (int q = 0; q < w.nmol; ++q) {
      const std::complex<double> c = w.mos[static_cast<std::size_t>(q)].creim[static_cast<std::size_t>(mu)];
      r.psi[static_cast<std::size_t>(q)] += c * v;
      for (int k = 0; k < 3; ++k) r.dpsi[static_cast<std::size_t>(q)][k] += c * g[k];
    }
  }
  return r;
}

inline double reference_rho(const run_state& s, const reference_orbitals& r) {
  double rho = 0.0;
  for (int q = 0; q < s.wfn.nmol; ++q) rho += s.wfn.mos[static_cast<std::size_t>(q)].occ * std::norm(r.psi[q]);
  return rho;
}

// Pauli term by the plain pair sum over p < q of (alfa alfa + beta beta) T_pq.
inline double reference_pauli(const run_state& s, const reference_orbitals& r) {
  double t = 0.0;
  const auto& mos = s.wfn.mos;
  for (int p = 0; p < s.wfn.nmol; ++p)
    for (int q = p + 1; q < s.wfn.nmol; ++q) {
      double T = 0.0;
      for (int a = 0; a < 3; ++a)
        T += std::norm(r.psi[p] * std::conj(r.dpsi[q][a]) - r.dpsi[p][a] * std::conj(r.psi[q]));
      t += (mos[p].alfa * mos[q].alfa + mos[p].beta * mos[q].beta) * T;
    }
  return t;
}

inline double reference_elf(const run_state& s, double x, double y, double z) {
  const reference_orbitals r = reference(s, x, y, z);
  const double rho = reference_rho(s, r);
  if (rho <= 1e-6) return 0.0;
  const double t = reference_pauli(s, r);
  const double dh = 2.871234 * std::pow(rho, 5.0 / 3.0);
  return 1.0 / (1.0000000001 + std::pow(t / rho / dh, 2) + std::pow(2.871e-5 / dh, 2));
}

// Writes a Gaussian cube file of f(x, y, z) on an orthogonal grid (values with 13 significant
// digits, six per line), with the given atoms (atomic number and position).
inline void write_cube_file(const std::string& name, std::array<int, 3> n, std::array<double, 3> origin,
                            double step, const std::vector<std::array<double, 4>>& atoms,
                            const std::function<double(double, double, double)>& f) {
  std::ofstream out(name);
  out << " test cube\n test field\n";
  char buf[200];
  std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", static_cast<int>(atoms.size()), origin[0], origin[1],
                origin[2]);
  out << buf;
  for (int a = 0; a < 3; ++a) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", n[a], a == 0 ? step : 0.0, a == 1 ? step : 0.0,
                  a == 2 ? step : 0.0);
    out << buf;
  }
  for (const auto& at : atoms) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f%12.6f\n", static_cast<int>(at[0]), at[0], at[1], at[2],
                  at[3]);
    out << buf;
  }
  int count = 0;
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k) {
        std::snprintf(buf, sizeof buf, " %19.12e", f(origin[0] + i * step, origin[1] + j * step, origin[2] + k * step));
        out << buf;
        if (++count % 6 == 0) out << "\n";
      }
  out << "\n";
}

}  // namespace quorvin::fields_test
