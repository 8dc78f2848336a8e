// Analytic primitive overlaps by the binomial expansion about the product centre.
#include "wavefunction/primitive_overlap.hpp"

#include <cmath>
#include <limits>

#include "wavefunction/primitives.hpp"

namespace quorvin {

double overlap_1d(int la, int lb, double a, double b, double ax, double bx) {
  // (x-A)^la (x-B)^lb = sum_ij C(la,i) C(lb,j) (P-A)^(la-i) (P-B)^(lb-j) (x-P)^(i+j) and
  // integral of (x-P)^(2m) exp(-p (x-P)^2) = (2m-1)!! / (2p)^m sqrt(pi/p); odd moments vanish.
  const double p = a + b;
  const double px = (a * ax + b * bx) / p;
  const double pa = px - ax, pb = px - bx;
  const double d = ax - bx;
  const double pre = std::exp(-a * b / p * d * d) * std::sqrt(3.141592653589793 / p);
  if (la < 0 || lb < 0) return 0.0;
  if (la + lb > 30) return std::numeric_limits<double>::quiet_NaN();
  double moment[32];  // (k-1)!!/(2p)^(k/2) for even k
  moment[0] = 1.0;
  for (int k = 2; k <= la + lb; k += 2) moment[k] = moment[k - 2] * (k - 1) / (2.0 * p);
  double s = 0.0;
  double ci = 1.0;  // C(la, i)
  for (int i = 0; i <= la; ++i) {
    double cj = 1.0;  // C(lb, j)
    for (int j = 0; j <= lb; ++j) {
      if (((i + j) & 1) == 0) s += ci * cj * ipow(pa, la - i) * ipow(pb, lb - j) * moment[i + j];
      cj = cj * (lb - j) / (j + 1);
    }
    ci = ci * (la - i) / (i + 1);
  }
  return pre * s;
}

double primitive_overlap(const general_record& general, const wfn_record& wfn, int mu, int nu) {
  const cgto& gm = wfn.gtos[static_cast<std::size_t>(mu)];
  const cgto& gn = wfn.gtos[static_cast<std::size_t>(nu)];
  const atom& am = general.atoms[static_cast<std::size_t>(gm.icent)];
  const atom& an = general.atoms[static_cast<std::size_t>(gn.icent)];
  const auto& tm = wfn.ptype[static_cast<std::size_t>(gm.itype - 1)];
  const auto& tn = wfn.ptype[static_cast<std::size_t>(gn.itype - 1)];
  return overlap_1d(tm[0], tn[0], gm.alfa, gn.alfa, am.xat, an.xat) *
         overlap_1d(tm[1], tn[1], gm.alfa, gn.alfa, am.yat, an.yat) *
         overlap_1d(tm[2], tn[2], gm.alfa, gn.alfa, am.zat, an.zat);
}

void primitive_overlap_matrix(const general_record& general, wfn_record& wfn) {
  const int n = wfn.ngto;
  if (wfn.smunu.n != n) wfn.smunu.resize(n);
  for (int nu = 0; nu < n; ++nu)
    for (int mu = 0; mu <= nu; ++mu) {
      const double s = primitive_overlap(general, wfn, mu, nu);
      wfn.smunu(mu, nu) = s;
      wfn.smunu(nu, mu) = s;
    }
}

}  // namespace quorvin
