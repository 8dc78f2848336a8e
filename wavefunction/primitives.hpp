#pragma once
// Cartesian Gaussian primitives split into one-axis factors.
//
// A primitive (x-Ax)^l (y-Ay)^m (z-Az)^n exp(-alfa |r-A|^2) is the product of three factors
// f(d) = d^l exp(-alfa d^2), d the coordinate minus the centre's. Every factor and every
// derivative carries an added 1e-10, and the Gaussian part never falls below exp(-100)
// (its exponent is capped at 100): the rest of the system works with exactly these values.
//
// These are the innermost kernels of the field evaluations: inline, no allocation, no state,
// safe to call from any number of threads. Primitive indices are 0-based.

#include <algorithm>
#include <cmath>

#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// d^l for an integer l by repeated squaring; d^0 = 1 (also at d = 0); l < 0 gives 1/d^|l|.
inline double ipow(double d, int l) {
  const bool inverse = l < 0;
  unsigned e = inverse ? static_cast<unsigned>(-l) : static_cast<unsigned>(l);
  double r = 1.0;
  double b = d;
  while (e != 0) {
    if (e & 1u) r *= b;
    b *= b;
    e >>= 1;
  }
  return inverse ? 1.0 / r : r;
}

// One-axis factor d^l exp(-min(alfa d^2, 100)) + 1e-10 (d unguarded).
inline double gto_factor(double d, int l, double alfa) {
  return ipow(d, l) * std::exp(-std::min(alfa * d * d, 100.0)) + 1e-10;
}

// Displacement used by the derivatives: moved by +1e-10 when |d| < 1e-10, so that the
// negative powers of d stay finite.
inline double guarded_displacement(double d) { return std::fabs(d) < 1e-10 ? d + 1e-10 : d; }

// First derivative of the factor: (l - 2u) d^(l-1) E + 1e-10, u = alfa d^2.
inline double dgto_factor1(double d, int l, double alfa) {
  d = guarded_displacement(d);
  const double u = alfa * d * d;
  const double e = std::exp(-std::min(u, 100.0));
  return (l - 2.0 * u) * ipow(d, l - 1) * e + 1e-10;
}

// Second derivative: (l(l-1) - 2(2l+1)u + 4u^2) d^(l-2) E + 1e-10.
inline double dgto_factor2(double d, int l, double alfa) {
  d = guarded_displacement(d);
  const double u = alfa * d * d;
  const double e = std::exp(-std::min(u, 100.0));
  const double ld = l;
  return ((2.0 * u - 1.0) * 2.0 * u + ld * ld - (4.0 * u + 1.0) * ld) * ipow(d, l - 2) * e + 1e-10;
}

// Third derivative: (l(l-1)(l-2) - 6 l^2 u + 12 (l+1) u^2 - 8 u^3) d^(l-3) E + 1e-10.
inline double dgto_factor3(double d, int l, double alfa) {
  d = guarded_displacement(d);
  const double u = alfa * d * d;
  const double e = std::exp(-std::min(u, 100.0));
  const double ld = l;
  const double poly = ld * (ld - 1.0) * (ld - 2.0) - 6.0 * ld * ld * u + 12.0 * (ld + 1.0) * u * u -
                      8.0 * u * u * u;
  return poly * ipow(d, l - 3) * e + 1e-10;
}

// n-th derivative of the factor (n = 1, 2, 3); any other order gives 1e-10.
inline double dgto_factor(double d, int l, double alfa, int n) {
  switch (n) {
    case 1: return dgto_factor1(d, l, alfa);
    case 2: return dgto_factor2(d, l, alfa);
    case 3: return dgto_factor3(d, l, alfa);
    default: return 1e-10;
  }
}

namespace detail {
inline double centre(const general_record& g, const cgto& p, int axis) {
  const atom& a = g.atoms[static_cast<std::size_t>(p.icent)];
  return axis == 0 ? a.xat : (axis == 1 ? a.yat : a.zat);
}
inline int power(const wfn_record& w, const cgto& p, int axis) {
  return w.ptype[static_cast<std::size_t>(p.itype - 1)][static_cast<std::size_t>(axis)];
}
inline double factor(const general_record& g, const wfn_record& w, const cgto& p, int axis,
                     double c) {
  return gto_factor(c - centre(g, p, axis), power(w, p, axis), p.alfa);
}
inline double dfactor(const general_record& g, const wfn_record& w, const cgto& p, int axis,
                      double c, int n) {
  return dgto_factor(c - centre(g, p, axis), power(w, p, axis), p.alfa, n);
}
}  // namespace detail

// Factors of primitive mu (0-based, of wfn.gtos) at one coordinate (bohr).
inline double gto_x(const general_record& g, const wfn_record& w, double xp, int mu) {
  return detail::factor(g, w, w.gtos[static_cast<std::size_t>(mu)], 0, xp);
}
inline double gto_y(const general_record& g, const wfn_record& w, double yp, int mu) {
  return detail::factor(g, w, w.gtos[static_cast<std::size_t>(mu)], 1, yp);
}
inline double gto_z(const general_record& g, const wfn_record& w, double zp, int mu) {
  return detail::factor(g, w, w.gtos[static_cast<std::size_t>(mu)], 2, zp);
}

// n-th derivative (n = 1..3) of the factors of primitive mu along their own coordinate.
inline double dgto_x(const general_record& g, const wfn_record& w, double xp, int mu, int n) {
  return detail::dfactor(g, w, w.gtos[static_cast<std::size_t>(mu)], 0, xp, n);
}
inline double dgto_y(const general_record& g, const wfn_record& w, double yp, int mu, int n) {
  return detail::dfactor(g, w, w.gtos[static_cast<std::size_t>(mu)], 1, yp, n);
}
inline double dgto_z(const general_record& g, const wfn_record& w, double zp, int mu, int n) {
  return detail::dfactor(g, w, w.gtos[static_cast<std::size_t>(mu)], 2, zp, n);
}

// The same for core-density primitive mu (0-based, of wfn.gto_edf).
inline double gtoedf_x(const general_record& g, const wfn_record& w, double xp, int mu) {
  return detail::factor(g, w, w.gto_edf[static_cast<std::size_t>(mu)], 0, xp);
}
inline double gtoedf_y(const general_record& g, const wfn_record& w, double yp, int mu) {
  return detail::factor(g, w, w.gto_edf[static_cast<std::size_t>(mu)], 1, yp);
}
inline double gtoedf_z(const general_record& g, const wfn_record& w, double zp, int mu) {
  return detail::factor(g, w, w.gto_edf[static_cast<std::size_t>(mu)], 2, zp);
}
inline double dgtoedf_x(const general_record& g, const wfn_record& w, double xp, int mu, int n) {
  return detail::dfactor(g, w, w.gto_edf[static_cast<std::size_t>(mu)], 0, xp, n);
}
inline double dgtoedf_y(const general_record& g, const wfn_record& w, double yp, int mu, int n) {
  return detail::dfactor(g, w, w.gto_edf[static_cast<std::size_t>(mu)], 1, yp, n);
}
inline double dgtoedf_z(const general_record& g, const wfn_record& w, double zp, int mu, int n) {
  return detail::dfactor(g, w, w.gto_edf[static_cast<std::size_t>(mu)], 2, zp, n);
}

// Squared normalisation constant of a primitive with powers i, j, k (0..7):
// (2 alfa/pi)^(3/2) (4 alfa)^(i+j+k) / ((2i-1)!! (2j-1)!! (2k-1)!!), the double-factorial
// product formed in single precision as the tables hold it.
inline double gto_normalized_factor(int i, int j, int k, double alfa) {
  // k!! for k = -1..14 (index k + 1).
  static constexpr float d2factor[16] = {1.f,    1.f,    1.f,     2.f,      3.f,      8.f,
                                         15.f,   48.f,   105.f,   384.f,    945.f,    3840.f,
                                         10395.f, 46080.f, 135135.f, 645120.f};
  const double b = 0.6366197723675814 * alfa;
  const float denom = d2factor[2 * i] * d2factor[2 * j] * d2factor[2 * k];
  return std::sqrt(b) * b * std::pow(4.0 * alfa, i + j + k) / static_cast<double>(denom);
}

}  // namespace quorvin
