// Pair products at a point, factorials and traces.
#include "wavefunction/box_overlap.hpp"

namespace quorvin {

double gto_product(const general_record& g, const wfn_record& w, int c, double x, int mu, int nu) {
  const cgto& pm = w.gtos[static_cast<std::size_t>(mu)];
  const cgto& pn = w.gtos[static_cast<std::size_t>(nu)];
  const double a = detail::centre(g, pm, c);
  const double b = detail::centre(g, pn, c);
  const int lmu = detail::power(w, pm, c);
  const int lnu = detail::power(w, pn, c);
  // x - P = (x - A) + (A - B) b / (a + b), with b / (a + b) = au / a.
  const double r = (x - a) + w.ab(c, mu, nu) * w.au(mu, nu) / pm.alfa;
  const double t = std::min(w.ap(mu, nu) * r * r, 100.0);
  return std::exp(-t) * w.kau(c, mu, nu) * ipow(x - a, lmu) * ipow(x - b, lnu);
}

long long fact(int n) {
  long long r = 1;
  for (int k = 2; k <= std::min(n, 20); ++k) r *= k;
  return r;
}

double trace(const square_matrix<cplx>& tab) {
  double s = 0.0;
  for (int i = 0; i < tab.n; ++i) s += tab(i, i).real();
  return s;
}

}  // namespace quorvin
