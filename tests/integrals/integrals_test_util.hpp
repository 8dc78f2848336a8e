#pragma once
// Test helpers of the one-electron integrals: small hand-made wavefunctions and independent
// reference values by plain numerical quadrature (Gauss-Legendre nodes computed here, the
// toolkit's Lebedev tables, primitives evaluated from their definition): nothing of the code
// under test. The general helpers are in support/test_support.hpp.

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "numerics/quadrature.hpp"
#include "state/run_state.hpp"
#include "support/reference_fields.hpp"
#include "wavefunction/load.hpp"
#include "wavefunction/pair_tables.hpp"

namespace quorvin::integrals_test {

// A hand-made wavefunction: atoms (position, charge), primitives (atom, type, exponent) and
// real orbitals (occupation, coefficients); density matrices and pair tables built as the
// load builds them.
struct atom_spec {
  double x, y, z, charge;
};
struct primitive_spec {
  int atom, itype;
  double alfa;
};
struct orbital_spec {
  double occ;
  std::vector<double> c;
};
inline void make_wavefunction(run_state& s, const std::vector<atom_spec>& atoms,
                              const std::vector<primitive_spec>& prims, const std::vector<orbital_spec>& orbitals) {
  general_record& g = s.general;
  wfn_record& w = s.wfn;
  g.natoms = static_cast<int>(atoms.size());
  g.atoms.assign(atoms.size(), atom{});
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    g.atoms[i].xat = atoms[i].x;
    g.atoms[i].yat = atoms[i].y;
    g.atoms[i].zat = atoms[i].z;
    g.atoms[i].charge = atoms[i].charge;
    g.atoms[i].z = static_cast<int>(atoms[i].charge);
    g.atoms[i].name = "X";
  }
  w.ngto = static_cast<int>(prims.size());
  w.gtos.assign(prims.size(), cgto{});
  for (std::size_t k = 0; k < prims.size(); ++k) {
    w.gtos[k].icent = prims[k].atom;
    w.gtos[k].itype = prims[k].itype;
    w.gtos[k].alfa = prims[k].alfa;
  }
  w.nmol = static_cast<int>(orbitals.size());
  w.mos.assign(orbitals.size(), mo{});
  for (std::size_t i = 0; i < orbitals.size(); ++i) {
    mo& m = w.mos[i];
    m.occ = static_cast<float>(orbitals[i].occ);
    m.alfa = m.beta = 1.0f;
    m.cre = orbitals[i].c;
    m.cim.assign(m.cre.size(), 0.0);
    m.creim.assign(m.cre.size(), cplx{});
    for (std::size_t k = 0; k < m.cre.size(); ++k) m.creim[k] = cplx(m.cre[k], 0.0);
  }
  build_density_matrices(w);
  gto_product_parameters(g, w);
}

// Value of primitive mu and the density at r (the shared independent reference).
inline double primitive_value(const run_state& s, int mu, const double* r) {
  return reference::primitive_value(s, mu, {r[0], r[1], r[2]});
}
inline double density(const run_state& s, const double* r) { return reference::density_at(s, {r[0], r[1], r[2]}); }

// Gauss-Legendre rule of n points on [-1, 1] (Newton on P_n).
inline void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
  x.assign(static_cast<std::size_t>(n), 0.0);
  w.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(3.141592653589793 * (i + 0.75) / (n + 0.5)), dp = 0.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = z;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1.0);
      const double dz = p1 / dp;
      z -= dz;
      if (std::fabs(dz) < 1e-15) break;
    }
    x[static_cast<std::size_t>(i)] = -z;
    w[static_cast<std::size_t>(i)] = 2.0 / ((1.0 - z * z) * dp * dp);
  }
}

// Unit directions and weights (summing to 4 pi) of the Lebedev rule of `points` points.
struct sphere_rule {
  std::vector<double> x, y, z, w;
};
inline sphere_rule sphere(int points) {
  sphere_rule s;
  const auto t = lebedev_rule(points);
  for (int k = 0; k < t->points; ++k) {
    s.x.push_back(std::sin(t->phi[k]) * std::cos(t->theta[k]));
    s.y.push_back(std::sin(t->phi[k]) * std::sin(t->theta[k]));
    s.z.push_back(std::cos(t->phi[k]));
    s.w.push_back(4.0 * 3.141592653589793 * t->w[k]);
  }
  return s;
}

// Integral of f(r) / |r - C| over space by a spherical grid centred on C (the 1/|r - C| is
// taken by the r^2 of the volume element): `panels` Gauss-Legendre panels of 16 points on
// [0, rmax] times the Lebedev rule of `points` directions.
inline double coulomb_by_sphere(const std::function<double(const double*)>& f, const double* c, double rmax,
                                int panels, int points) {
  std::vector<double> gx, gw;
  gauss_legendre(16, gx, gw);
  const sphere_rule sp = sphere(points);
  const double h = rmax / panels;
  double sum = 0.0;
  for (int pnl = 0; pnl < panels; ++pnl)
    for (std::size_t i = 0; i < gx.size(); ++i) {
      const double r = h * (pnl + 0.5 * (gx[i] + 1.0));
      double shell = 0.0;
      for (std::size_t k = 0; k < sp.w.size(); ++k) {
        const double p[3] = {c[0] + r * sp.x[k], c[1] + r * sp.y[k], c[2] + r * sp.z[k]};
        shell += sp.w[k] * f(p);
      }
      sum += 0.5 * h * gw[i] * r * shell;
    }
  return sum;
}

// Integral of f(r) / |r - C| by Becke's partition over the centres `centres` (3 per centre,
// C included as one of them so that its cell takes the singularity): per centre `radial`
// nodes r = R (1+x)/(1-x) (Gauss-Legendre in x, R = 1 bohr) times `points` Lebedev
// directions, Becke cell functions with three smoothing passes.
inline double coulomb_by_becke(const std::function<double(const double*)>& f, const std::vector<double>& centres,
                               const double* c, int radial, int points) {
  const int n = static_cast<int>(centres.size() / 3);
  std::vector<double> gx, gw;
  gauss_legendre(radial, gx, gw);
  const sphere_rule sp = sphere(points);
  auto dist = [](const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  auto weight = [&](int owner, const double* r) {
    double total = 0.0, mine = 0.0;
    for (int a = 0; a < n; ++a) {
      double cell = 1.0;
      for (int b = 0; b < n; ++b) {
        if (b == a) continue;
        double m = (dist(r, &centres[3 * a]) - dist(r, &centres[3 * b])) / dist(&centres[3 * a], &centres[3 * b]);
        for (int k = 0; k < 3; ++k) m = 1.5 * m - 0.5 * m * m * m;
        cell *= 0.5 * (1.0 - m);
      }
      total += cell;
      if (a == owner) mine = cell;
    }
    return mine / total;
  };
  double sum = 0.0;
  for (int a = 0; a < n; ++a)
    for (std::size_t i = 0; i < gx.size(); ++i) {
      const double x = gx[i];
      const double r = (1.0 + x) / (1.0 - x);
      const double jac = 2.0 / ((1.0 - x) * (1.0 - x));
      for (std::size_t k = 0; k < sp.w.size(); ++k) {
        const double p[3] = {centres[3 * a] + r * sp.x[k], centres[3 * a + 1] + r * sp.y[k],
                             centres[3 * a + 2] + r * sp.z[k]};
        const double d = dist(p, c);
        if (d < 1e-12) continue;
        sum += gw[i] * jac * r * r * sp.w[k] * weight(a, p) * f(p) / d;
      }
    }
  return sum;
}

// One-axis integral over the line of (x-A)^la (x-B)^lb exp(-a (x-A)^2 - b (x-B)^2) g(x) by the
// trapezoid rule (spectrally accurate for such rapidly decaying analytic integrands); with
// `kinetic` it is instead 1/2 the integral of the two factors' first derivatives, the
// one-axis kinetic integral after integration by parts.
inline double axis_quadrature(int la, int lb, double a, double b, double A, double B,
                              const std::function<double(double)>& g, bool kinetic = false) {
  const double p = a + b;
  const double P = (a * A + b * B) / p;
  const double half = 14.0 / std::sqrt(std::min(a, b));
  const int n = 1200;
  const double h = 2.0 * half / n;
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double x = P - half + i * h;
    const double u = x - A, v = x - B;
    const double fa = std::pow(u, la) * std::exp(-a * u * u), fb = std::pow(v, lb) * std::exp(-b * v * v);
    double val;
    if (kinetic) {
      const double da = ((la > 0 ? la * std::pow(u, la - 1) : 0.0) - 2.0 * a * std::pow(u, la + 1)) * std::exp(-a * u * u);
      const double db = ((lb > 0 ? lb * std::pow(v, lb - 1) : 0.0) - 2.0 * b * std::pow(v, lb + 1)) * std::exp(-b * v * v);
      val = 0.5 * da * db;
    } else {
      val = fa * fb * g(x);
    }
    s += (i == 0 || i == n) ? 0.5 * val : val;
  }
  return s * h;
}

}  // namespace quorvin::integrals_test
