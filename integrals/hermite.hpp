#pragma once
// McMurchie-Davidson machinery of the potential integrals.
//
// The product of two Cartesian Gaussians (x-A)^i (x-B)^j exp(-a (x-A)^2 - b (x-B)^2) is, axis
// by axis, a short sum of Hermite Gaussians centred on P = (a A + b B) / p, p = a + b:
//   sum_t E(i, j, t) Lambda_t,   Lambda_t = (d/dP_x)^t exp(-p (x - P_x)^2),
// with E(0, 0, 0) = exp(-a b / p (A_x - B_x)^2) and (Helgaker, Jorgensen, Olsen 9.5.6-7)
//   E(i+1, j, t) = E(i, j, t-1) / (2p) + (P - A) E(i, j, t) + (t+1) E(i, j, t+1),
//   E(i, j+1, t) = E(i, j, t-1) / (2p) + (P - B) E(i, j, t) + (t+1) E(i, j, t+1).
// The Coulomb potential at C of Lambda_tuv is (2 pi / p) R(t, u, v), the Hermite integral
//   R(t, u, v) = d^t/dX^t d^u/dY^u d^v/dZ^v F_0(p |X|^2),  X = P - C,
// obtained from R^n(0,0,0) = (-2p)^n F_n(p |P - C|^2) by (9.9.18-20)
//   R^n(t+1, u, v) = t R^(n+1)(t-1, u, v) + X_x R^(n+1)(t, u, v), and likewise for u, v.
// Every order n up to the pair's total power L enters: the integrals are exact for every
// pair of primitives up to h (L = 10).
//
// Inline kernels on caller storage: no allocation, no state, thread-safe.

#include <array>
#include <cmath>

#include "integrals/boys.hpp"

namespace quorvin::hermite {

// Largest power of one primitive (h functions) and of a pair.
inline constexpr int lmax_primitive = 5;
inline constexpr int lmax_pair = 2 * lmax_primitive;

// Number of (t, u, v) with t + u + v <= l.
constexpr int count(int l) { return (l + 1) * (l + 2) * (l + 3) / 6; }
inline constexpr int max_terms = count(lmax_pair);  // 286

// The (t, u, v) of the Hermite integrals in order of increasing t + u + v (so that the first
// count(l) entries are those with t + u + v <= l), with the recursion step of each entry:
// it is built from the entry one lower (`down1`) and two lower (`down2`, -1 when none) along
// the axis `axis`, with the factor `factor` = (power on that axis) - 1.
struct index_table {
  std::array<std::array<std::array<short, lmax_pair + 1>, lmax_pair + 1>, lmax_pair + 1> at{};
  std::array<unsigned char, max_terms> t{}, u{}, v{}, axis{};
  std::array<short, max_terms> down1{}, down2{};
  std::array<double, max_terms> factor{};
};

constexpr index_table make_index_table() {
  index_table x{};
  int k = 0;
  for (int n = 0; n <= lmax_pair; ++n)
    for (int t = n; t >= 0; --t)
      for (int u = n - t; u >= 0; --u) {
        const int v = n - t - u;
        x.at[t][u][v] = static_cast<short>(k);
        x.t[k] = static_cast<unsigned char>(t);
        x.u[k] = static_cast<unsigned char>(u);
        x.v[k] = static_cast<unsigned char>(v);
        ++k;
      }
  for (int i = 1; i < max_terms; ++i) {
    const int p[3] = {x.t[i], x.u[i], x.v[i]};
    const int a = p[0] > 0 ? 0 : (p[1] > 0 ? 1 : 2);
    int q1[3] = {p[0], p[1], p[2]};
    q1[a] -= 1;
    x.axis[i] = static_cast<unsigned char>(a);
    x.down1[i] = x.at[q1[0]][q1[1]][q1[2]];
    if (p[a] >= 2) {
      int q2[3] = {q1[0], q1[1], q1[2]};
      q2[a] -= 1;
      x.down2[i] = x.at[q2[0]][q2[1]][q2[2]];
    } else {
      x.down2[i] = -1;
    }
    x.factor[i] = p[a] - 1;
  }
  return x;
}

inline constexpr index_table index = make_index_table();

// F_0(T) .. F_l(T) into f. Above T = 36 erf(sqrt T) is 1 in double precision and the upward
// recursion F_(k+1) = ((2k+1) F_k - e^-T) / (2T) is stable for l <= 10 < 2T; from
// T = 40 + 4l on, e^-T changes no F_k (k <= l) by more than 1e-16 relative and is left out.
// Below T = 36, the tabulated Boys function.
inline void boys_orders(int l, double t, double* f) {
  if (t >= 36.0) {
    const double inv = 1.0 / t;
    f[0] = 0.88622692545275801365 * std::sqrt(inv);
    if (l == 0) return;
    const double e = t < 40.0 + 4.0 * l ? std::exp(-t) : 0.0;
    const double h = 0.5 * inv;
    for (int k = 0; k < l; ++k) f[k + 1] = ((2 * k + 1) * f[k] - e) * h;
    return;
  }
  boys_all(l, t, f);
}

// Hermite integrals R(t, u, v), t + u + v <= L, of exponent p at X = P - C, into
// r[0 .. count(L)-1] in the order of `index`; the Boys values f[0 .. L] of T = p |X|^2 are
// given. L is a compile-time constant so that the recursion unrolls.
template <int L>
inline void integrals_from_boys(double p, double x, double y, double z, const double* f, double* r) {
  const double xyz[3] = {x, y, z};
  // Level n holds R^n for t + u + v <= L - n and is built in place from level n + 1: entry i
  // reads only entries of lower t + u + v, i.e. of lower index, and the entries are rewritten
  // from the highest index down, so every entry read still holds level n + 1.
  double a[L + 1];
  double m = 1.0;
  for (int n = 0; n <= L; ++n) {
    a[n] = m * f[n];
    m *= -2.0 * p;
  }
  r[0] = a[L];
  for (int n = L - 1; n >= 0; --n) {
    for (int i = count(L - n) - 1; i >= 1; --i) {
      double s = xyz[index.axis[i]] * r[index.down1[i]];
      if (index.down2[i] >= 0) s += index.factor[i] * r[index.down2[i]];
      r[i] = s;
    }
    r[0] = a[n];
  }
}

namespace detail {
template <int L>
inline void integrals_fixed(double p, double x, double y, double z, double* r) {
  double f[L + 1];
  boys_orders(L, p * (x * x + y * y + z * z), f);
  integrals_from_boys<L>(p, x, y, z, f, r);
}
}  // namespace detail

// Hermite integrals R(t, u, v), t + u + v <= l (l <= lmax_pair), of exponent p at
// X = P - C, into r[0 .. count(l)-1].
inline void integrals(int l, double p, double x, double y, double z, double* r) {
  switch (l) {
    case 0: detail::integrals_fixed<0>(p, x, y, z, r); break;
    case 1: detail::integrals_fixed<1>(p, x, y, z, r); break;
    case 2: detail::integrals_fixed<2>(p, x, y, z, r); break;
    case 3: detail::integrals_fixed<3>(p, x, y, z, r); break;
    case 4: detail::integrals_fixed<4>(p, x, y, z, r); break;
    case 5: detail::integrals_fixed<5>(p, x, y, z, r); break;
    case 6: detail::integrals_fixed<6>(p, x, y, z, r); break;
    case 7: detail::integrals_fixed<7>(p, x, y, z, r); break;
    case 8: detail::integrals_fixed<8>(p, x, y, z, r); break;
    case 9: detail::integrals_fixed<9>(p, x, y, z, r); break;
    default: detail::integrals_fixed<10>(p, x, y, z, r); break;
  }
}

// One-axis expansion coefficients E(i, j, t), i <= imax, j <= jmax, t <= i + j, stored at
// e[(i * (jmax + 1) + j) * (imax + jmax + 1) + t]; e holds
// (imax + 1) (jmax + 1) (imax + jmax + 1) values. pa = P - A, pb = P - B, k = E(0, 0, 0).
inline void expansion(int imax, int jmax, double p, double pa, double pb, double k, double* e) {
  const int nt = imax + jmax + 1;
  const int stride_i = (jmax + 1) * nt;
  const double h = 0.5 / p;
  for (int n = 0; n < (imax + 1) * stride_i; ++n) e[n] = 0.0;
  e[0] = k;
  // Column j = 0 by raising i, then every row by raising j.
  for (int i = 0; i < imax; ++i) {
    const double* s = e + i * stride_i;
    double* d = e + (i + 1) * stride_i;
    for (int t = 0; t <= i + 1; ++t) {
      double v = (t > 0 ? h * s[t - 1] : 0.0) + (t <= i ? pa * s[t] : 0.0);
      if (t + 1 <= i) v += (t + 1) * s[t + 1];
      d[t] = v;
    }
  }
  for (int i = 0; i <= imax; ++i)
    for (int j = 0; j < jmax; ++j) {
      const double* s = e + i * stride_i + j * nt;
      double* d = e + i * stride_i + (j + 1) * nt;
      const int top = i + j;
      for (int t = 0; t <= top + 1; ++t) {
        double v = (t > 0 ? h * s[t - 1] : 0.0) + (t <= top ? pb * s[t] : 0.0);
        if (t + 1 <= top) v += (t + 1) * s[t + 1];
        d[t] = v;
      }
    }
}

}  // namespace quorvin::hermite
