#pragma once
// The one-axis overlap table of two Cartesian Gaussian factors, the building block of every
// overlap, kinetic and moment integral over primitive pairs (integrals/one_electron.hpp,
// integrals/pair_sums.hpp). Inline, on caller storage.

#include <cmath>

namespace quorvin {

// Largest power that one side of a one-axis integral may carry (type power plus the extra
// powers of `overlap`, the moment power or the kinetic shift of 2).
inline constexpr int axis_power_limit = 20;
inline constexpr int axis_dim = axis_power_limit + 1;

// One-axis overlaps S(i, j) = integral of (x-A)^i (x-B)^j exp(-a (x-A)^2 - b (x-B)^2), i <= imax,
// j <= jmax, at s[i * axis_dim + j], by the Obara-Saika recurrence
//   S(i+1, j) = PA S(i, j) + (i S(i-1, j) + j S(i, j-1)) / (2p),
//   S(i, j+1) = PB S(i, j) + (i S(i-1, j) + j S(i, j-1)) / (2p),
// from S(0, 0) = sqrt(pi/p) exp(-ab/p (A-B)^2). The powers are within axis_power_limit. Each entry
// is computed by the same operations whatever imax and jmax are, so tables of different reach
// agree on the entries they share.
inline void axis_overlaps(int imax, int jmax, double a, double b, double A, double B, double* s) {
  constexpr double axis_pi = 3.141592653589793;
  const double p = a + b;
  const double P = (a * A + b * B) / p;
  const double pa = P - A, pb = P - B;
  const double h = 0.5 / p;
  const double d = A - B;
  s[0] = std::sqrt(axis_pi / p) * std::exp(-a * b / p * d * d);
  for (int i = 0; i < imax; ++i)
    s[(i + 1) * axis_dim] = pa * s[i * axis_dim] + (i > 0 ? i * h * s[(i - 1) * axis_dim] : 0.0);
  for (int i = 0; i <= imax; ++i)
    for (int j = 0; j < jmax; ++j) {
      double r = pb * s[i * axis_dim + j];
      if (i > 0) r += i * h * s[(i - 1) * axis_dim + j];
      if (j > 0) r += j * h * s[i * axis_dim + j - 1];
      s[i * axis_dim + j + 1] = r;
    }
}

}  // namespace quorvin
