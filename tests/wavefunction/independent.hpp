#pragma once
// Test helpers of the wavefunction tests: independent reference integrals (numerical
// quadrature, no code under test). The general helpers are in support/test_support.hpp.

#include <cmath>
#include <map>
#include <tuple>
#include <string>

#include "state/run_state.hpp"

namespace quorvin::testing_support {

// Integral over the line of (x-A)^la (x-B)^lb exp(-a (x-A)^2 - b (x-B)^2) by the trapezoid
// rule, which converges faster than any power for such analytic, rapidly decaying integrands
// (step 0.12/sqrt(a+b): the error is far below double precision).
inline double trapezoid_overlap_1d(int la, int lb, double a, double b, double A, double B) {
  const double p = a + b;
  const double P = (a * A + b * B) / p;
  const double half = 12.0 / std::sqrt(p);
  const int n = 200;
  const double h = 2.0 * half / n;
  const double pre = std::exp(-a * b / p * (A - B) * (A - B));
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double x = P - half + i * h;
    double v = std::exp(-p * (x - P) * (x - P));
    for (int k = 0; k < la; ++k) v *= x - A;
    for (int k = 0; k < lb; ++k) v *= x - B;
    s += (i == 0 || i == n) ? 0.5 * v : v;
  }
  return pre * s * h;
}

// Overlap matrix of the primitives by the trapezoid rule on each axis.
inline square_matrix<double> numerical_overlap(const general_record& g, const wfn_record& w) {
  square_matrix<double> s;
  s.resize(w.ngto);
  // Many primitives share their exponent and centre: keep each axis integral once.
  std::map<std::tuple<int, int, double, double, double, double>, double> cache;
  auto axis = [&cache](int la, int lb, double a, double b, double A, double B) {
    const auto key = std::make_tuple(la, lb, a, b, A, B);
    const auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const double v = trapezoid_overlap_1d(la, lb, a, b, A, B);
    cache.emplace(key, v);
    return v;
  };
  for (int mu = 0; mu < w.ngto; ++mu)
    for (int nu = mu; nu < w.ngto; ++nu) {
      const cgto& pm = w.gtos[static_cast<std::size_t>(mu)];
      const cgto& pn = w.gtos[static_cast<std::size_t>(nu)];
      const atom& am = g.atoms[static_cast<std::size_t>(pm.icent)];
      const atom& an = g.atoms[static_cast<std::size_t>(pn.icent)];
      const auto& tm = w.ptype[static_cast<std::size_t>(pm.itype - 1)];
      const auto& tn = w.ptype[static_cast<std::size_t>(pn.itype - 1)];
      const double v = axis(tm[0], tn[0], pm.alfa, pn.alfa, am.xat, an.xat) *
                       axis(tm[1], tn[1], pm.alfa, pn.alfa, am.yat, an.yat) *
                       axis(tm[2], tn[2], pm.alfa, pn.alfa, am.zat, an.zat);
      s(mu, nu) = v;
      s(nu, mu) = v;
    }
  return s;
}

// Sum over mu, nu of Re P(mu, nu) S(mu, nu): the number of electrons of a density matrix.
inline double contract(const square_matrix<cplx>& p, const square_matrix<double>& s) {
  double sum = 0.0;
  for (int nu = 0; nu < s.n; ++nu)
    for (int mu = 0; mu < s.n; ++mu) sum += p(mu, nu).real() * s(mu, nu);
  return sum;
}

}  // namespace quorvin::testing_support
