// Dipole, quadrupole and octupole moments, atomic dipole shares, principal moments of inertia.
#include "integrals/multipoles.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "integrals/one_electron.hpp"
#include "numerics/eigen_solver.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
namespace {

// sum over mu, nu of Re p(mu, nu) m(mu, nu); 0 when p does not match m.
double contract(const square_matrix<cplx>& p, const square_matrix<double>& m) {
  if (p.n != m.n || p.v.size() != m.v.size()) return 0.0;
  double s = 0.0;
  for (std::size_t k = 0; k < m.v.size(); ++k) s += p.v[k].real() * m.v[k];
  return s;
}

// Nuclear part of the moment x^ex y^ey z^ez over atoms first..last-1, weighted by `charge`.
double nuclear_moment(const general_record& g, int ex, int ey, int ez, int first, int last) {
  double s = 0.0;
  for (int i = first; i < last; ++i) {
    const atom& a = g.atoms[static_cast<std::size_t>(i)];
    s += a.charge * std::pow(a.xat, ex) * std::pow(a.yat, ey) * std::pow(a.zat, ez);
  }
  return s;
}

}  // namespace

double electronic_moment(const general_record& general, wfn_record& wfn, int ex, int ey, int ez) {
  if (wfn.ngto <= 0) return 0.0;
  multipole(general, wfn, 0.0, 0.0, 0.0, ex, ey, ez);
  return contract(wfn.pmatrix, wfn.msmunu);
}

void dipole(const general_record& g, wfn_record& w, supermolecule_record& sm, double& mux, double& muy, double& muz,
            double& norm) {
  const int powers[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double mu[3], ea[3] = {0.0, 0.0, 0.0}, eb[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    const auto& e = powers[k];
    mu[k] = electronic_moment(g, w, e[0], e[1], e[2]);
    if (g.okcwv && w.ngto > 0) {
      ea[k] = contract(sm.pmatrixa, w.msmunu);
      eb[k] = contract(sm.pmatrixb, w.msmunu);
    }
    mu[k] = nuclear_moment(g, e[0], e[1], e[2], 0, g.natoms) - mu[k];
  }
  mux = mu[0];
  muy = mu[1];
  muz = mu[2];
  norm = std::sqrt(mux * mux + muy * muy + muz * muz);
  if (!g.okcwv) return;
  const int ma = std::clamp(sm.ma, 0, g.natoms);
  double a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    const auto& e = powers[k];
    a[k] = nuclear_moment(g, e[0], e[1], e[2], 0, ma) - ea[k];
    b[k] = nuclear_moment(g, e[0], e[1], e[2], ma, g.natoms) - eb[k];
  }
  sm.dipoleax = a[0];
  sm.dipoleay = a[1];
  sm.dipoleaz = a[2];
  sm.normdipolea = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  sm.dipolebx = b[0];
  sm.dipoleby = b[1];
  sm.dipolebz = b[2];
  sm.normdipoleb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
}

void atomic_dipole(general_record& g, wfn_record& w) {
  const int n = std::max(w.ngto, 0);
  // Electronic share of each atom per axis: sum over its primitives mu of Re (P X)(mu, mu).
  std::vector<std::array<double, 3>> share(static_cast<std::size_t>(std::max(g.natoms, 0)), {0.0, 0.0, 0.0});
  if (n > 0 && w.pmatrix.n == n) {
    const int powers[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
      multipole(g, w, 0.0, 0.0, 0.0, powers[k][0], powers[k][1], powers[k][2]);
      for (int mu = 0; mu < n; ++mu) {
        const int at = w.gtos[static_cast<std::size_t>(mu)].icent;
        if (at < 0 || at >= g.natoms) continue;
        double d = 0.0;
        for (int nu = 0; nu < n; ++nu) d += w.pmatrix(mu, nu).real() * w.msmunu(nu, mu);
        share[static_cast<std::size_t>(at)][static_cast<std::size_t>(k)] += d;
      }
    }
  }
  for (int i = 0; i < g.natoms; ++i) {
    atom& a = g.atoms[static_cast<std::size_t>(i)];
    const auto& e = share[static_cast<std::size_t>(i)];
    a.mux = a.charge * a.xat - e[0];
    a.muy = a.charge * a.yat - e[1];
    a.muz = a.charge * a.zat - e[2];
    a.mu = std::sqrt(a.mux * a.mux + a.muy * a.muy + a.muz * a.muz);
  }
}

void cartesian_quadrupole(general_record& g, wfn_record& w, double& qxx, double& qyy, double& qzz, double& qxy,
                          double& qxz, double& qyz, double& norm) {
  const int powers[6][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}};
  double q[6];
  for (int k = 0; k < 6; ++k) {
    const auto& e = powers[k];
    q[k] = nuclear_moment(g, e[0], e[1], e[2], 0, g.natoms) - electronic_moment(g, w, e[0], e[1], e[2]);
  }
  qxx = q[0];
  qyy = q[1];
  qzz = q[2];
  qxy = q[3];
  qxz = q[4];
  qyz = q[5];
  norm = 0.0;
  const double t = (qxx + qyy + qzz) * 0.3333333333333333;
  g.traceless_qua = {{{qxx - t, qxy, qxz}, {qxy, qyy - t, qyz}, {qxz, qyz, qzz - t}}};
}

std::array<double, 10> cartesian_octapole(const general_record& g, wfn_record& w, std::ostream* out) {
  const int powers[10][3] = {{3, 0, 0}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 3, 0},
                             {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {0, 0, 3}, {1, 1, 1}};
  std::array<double, 10> octa{};
  for (int k = 0; k < 10; ++k) {
    const auto& e = powers[k];
    octa[static_cast<std::size_t>(k)] =
        nuclear_moment(g, e[0], e[1], e[2], 0, g.natoms) - electronic_moment(g, w, e[0], e[1], e[2]);
  }
  if (out) {
    constexpr double to_debye_angstrom2 = 0.7117620861402716;  // 2.54175 * 0.52917706^2
    std::vector<fmt_value> v;
    for (double x : octa) v.emplace_back(x * to_debye_angstrom2);
    *out << format("(6f15.4)", v);
  }
  return octa;
}

void inertia_axis(general_record& general) {
  double t[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // column by column
  for (int i = 0; i < general.natoms; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    const double x = a.xat - general.center_mass[0];
    const double y = a.yat - general.center_mass[1];
    const double z = a.zat - general.center_mass[2];
    const double m = a.mass;
    t[0] += m * (y * y + z * z);
    t[4] += m * (x * x + z * z);
    t[8] += m * (x * x + y * y);
    t[1] -= m * x * y;
    t[3] -= m * x * y;
    t[2] -= m * x * z;
    t[6] -= m * x * z;
    t[5] -= m * y * z;
    t[7] -= m * y * z;
  }
  double d[9], v[9];
  diasym(t, d, v, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      general.inertie[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = d[i + 3 * j];
}

}  // namespace quorvin
