#pragma once
// One-dimensional integrals over primitive pairs restricted to a slab, built on the pair
// tables (wavefunction/pair_tables.hpp), and small helpers of the same family.
//
// Axis indices are 0 (x), 1 (y), 2 (z); primitive indices are 0-based. The moments and the
// overlap factors carry the same 1e-10 guard terms as the pair tables. All functions are
// re-entrant; each call works on its caller's moment table. The guard added to every moment
// (`floor`, 1e-10 by default) can be set to 0 where exact integrals are summed over many slabs
// (the basin populations), since it adds up with the number of slabs and with the powers of the
// exponents in derivative integrals.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "state/general.hpp"
#include "state/wfn.hpp"
#include "wavefunction/primitives.hpp"

namespace quorvin {

// Highest slab moment: three powers of at most 7 each (the binomial tables' reach), which
// covers h-type primitives shifted by one (12) with room for a moment factor.
inline constexpr int max_slab_moment = 21;
using slab_moments = std::array<double, max_slab_moment + 1>;

// Moments f(k) = integral from xm to xp of t^k exp(-p t^2) dt (+1e-10 each), k = 0..max(n, 1)
// (n is capped at max_slab_moment). arg = p, darg = sqrt(p); a, b = min(p xm^2, 100) and
// min(p xp^2, 100); aa = xp sqrt(p), bb = xm sqrt(p) (upper and lower limit times sqrt(p)).
// f(k) = (xm^(k-1) e^-a - xp^(k-1) e^-b + (k-1) f(k-2)) / (2p) by integration by parts.
inline void pboys(double* f, int n, double arg, double darg, double a, double b, double aa,
                  double bb, double xm, double xp, double floor = 1e-10) {
  constexpr double sqrt_pi = 1.7724538509055159;
  // erf(aa) - erf(bb), taken through erfc when both limits lie in the same tail so that
  // far slabs keep their relative accuracy.
  double derf;
  if (bb >= 0.0)
    derf = std::erfc(bb) - std::erfc(aa);
  else if (aa <= 0.0)
    derf = std::erfc(-aa) - std::erfc(-bb);
  else
    derf = std::erf(aa) - std::erf(bb);
  f[0] = sqrt_pi / darg * 0.5 * derf + floor;
  const double ea = std::exp(-a);
  const double eb = std::exp(-b);
  const double inv2p = 1.0 / (2.0 * arg);
  f[1] = (ea - eb) * inv2p + floor;
  n = std::min(n, max_slab_moment);
  double xmk = 1.0, xpk = 1.0;  // xm^(k-1), xp^(k-1)
  for (int k = 2; k <= n; ++k) {
    xmk *= xm;
    xpk *= xp;
    f[k] = ((ea * xmk + (k - 1) * f[k - 2]) - eb * xpk) * inv2p + floor;
  }
}

// Moments of the pair (mu, nu) along axis c over the slab [x - dx/2, x + dx/2], taken about
// the product centre P: fills f(0) .. f(max(l, 1)).
inline void int_gauss(const wfn_record& w, double x, double dx, int mu, int nu, int l, int c,
                      double* f, double floor = 1e-10) {
  const double p0 = w.xxp(c, mu, nu);
  const double xm = x - 0.5 * dx - p0;
  const double xp = x + 0.5 * dx - p0;
  const double p = w.ap(mu, nu);
  const double darg = std::sqrt(p);
  const double a = std::min(p * xm * xm, 100.0);
  const double b = std::min(p * xp * xp, 100.0);
  pboys(f, l, p, darg, a, b, xp * darg, xm * darg, xm, xp, floor);
}

// The binomial expansion of (t - A)^lmu (t - B)^lnu (t - xc)^lc about the product centre P of the
// pair (mu, nu) along axis c, integrated with the slab moments f (taken up to lmu + lnu + lc by
// int_gauss), times kau(c). Powers must lie in 0..7.
inline double overlap_from_moments(const wfn_record& w, int c, int mu, int nu, int lmu, int lnu, int lc, double xc,
                                   const double* f) {
  const int lx = lmu + lnu + lc;
  const double pc = w.xxp(c, mu, nu) - xc;
  const double pa = w.pa(c, mu, nu);
  const double pb = w.pb(c, mu, nu);
  const auto& bin = wfn_record::bin[static_cast<std::size_t>(lmu)][static_cast<std::size_t>(lnu)];
  const auto& binom = wfn_record::binom;
  double s = 0.0;
  double pai = 1.0;
  for (int i = 0; i <= lmu; ++i) {
    double pbj = 1.0;
    for (int j = 0; j <= lnu; ++j) {
      const double cij = bin[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] * pai * pbj;
      double pck = 1.0;
      for (int k = 0; k <= lc; ++k) {
        s += cij * binom[static_cast<std::size_t>(k)][static_cast<std::size_t>(lc)] * pck *
             f[static_cast<std::size_t>(lx - i - j - k)];
        pck *= pc;
      }
      pbj *= pb;
    }
    pai *= pa;
  }
  return s * w.kau(c, mu, nu);
}

// Factor along axis c of the overlap of primitives mu and nu times (t - xc)^lc over the slab
// [x - dx/2, x + dx/2]: kau(c) times the binomial expansion of
// (t - A)^lmu (t - B)^lnu (t - xc)^lc about P integrated by the slab moments.
// A negative power gives 0; a power above 7 (beyond the binomial tables) gives NaN.
inline double poverlap(const wfn_record& w, int c, int mu, int nu, int lmu, int lnu, int lc,
                       double x, double xc, double dx, double floor = 1e-10) {
  if (lmu < 0 || lnu < 0 || lc < 0) return 0.0;
  if (lmu > 7 || lnu > 7 || lc > 7) return std::numeric_limits<double>::quiet_NaN();
  slab_moments f;
  int_gauss(w, x, dx, mu, nu, lmu + lnu + lc, c, f.data(), floor);
  return overlap_from_moments(w, c, mu, nu, lmu, lnu, lc, xc, f.data());
}

inline double poverlapx(const wfn_record& w, int mu, int nu, int lmux, int lnux, int lc, double x,
                        double xc, double dx) {
  return poverlap(w, 0, mu, nu, lmux, lnux, lc, x, xc, dx);
}
inline double poverlapy(const wfn_record& w, int mu, int nu, int lmuy, int lnuy, int lc, double y,
                        double yc, double dy) {
  return poverlap(w, 1, mu, nu, lmuy, lnuy, lc, y, yc, dy);
}
inline double poverlapz(const wfn_record& w, int mu, int nu, int lmuz, int lnuz, int lc, double z,
                        double zc, double dz) {
  return poverlap(w, 2, mu, nu, lmuz, lnuz, lc, z, zc, dz);
}

// Product of the axis-c factors of primitives mu and nu at coordinate x, written through the
// Gaussian product theorem: exp(-min(p (x-P)^2, 100)) kau(c) (x-A)^lmu (x-B)^lnu.
double gto_product(const general_record& g, const wfn_record& w, int c, double x, int mu, int nu);
inline double gto_productx(const general_record& g, const wfn_record& w, double x, int mu, int nu) {
  return gto_product(g, w, 0, x, mu, nu);
}
inline double gto_producty(const general_record& g, const wfn_record& w, double y, int mu, int nu) {
  return gto_product(g, w, 1, y, mu, nu);
}
inline double gto_productz(const general_record& g, const wfn_record& w, double z, int mu, int nu) {
  return gto_product(g, w, 2, z, mu, nu);
}

// n! (1 for n <= 0); exact up to n = 20, larger n give 20!.
long long fact(int n);

// Sum of the real parts of the diagonal of a complex square matrix (0 when empty).
double trace(const square_matrix<cplx>& tab);

}  // namespace quorvin
