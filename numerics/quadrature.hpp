#pragma once
// Angular and radial quadrature rules.
//
// Lebedev-Laikov rules on the unit sphere: point k (0-based) lies in the
// direction (sin phi cos theta, sin phi sin theta, cos phi), theta the azimuth
// in (-pi, pi], phi the polar angle from +z in [0, pi]; the weights sum to 1,
// so the integral of f over the sphere is 4 pi sum_k w_k f_k. The rules are
// compile-time constant tables; the routines copy them into the caller's arrays.
//
// Every routine that fills caller arrays checks their capacity first: when an
// array is too short for the rule asked for, nothing is written and 0 is
// returned. Otherwise the return value is the number of entries filled.

#include <optional>
#include <span>

#include "numerics/quadrature_tables.hpp"

namespace quorvin {

// The compile-time table of the rule of `points` points (50, 86, 110, 194,
// 230, 302, 770, 1730 or 5810), nullopt for any other count.
std::optional<lebedev_table> lebedev_rule(int points);

// The nine fixed rules: copy the rule into theta, phi, w (entries 0 .. points-1).
int lebedev_50(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_86(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_110(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_194(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_230(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_302(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_770(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_1730(std::span<double> theta, std::span<double> phi, std::span<double> w);
int lebedev_5810(std::span<double> theta, std::span<double> phi, std::span<double> w);

// Rule chosen by point count n: 50, 110, 194, 302, 770, 1730 and 5810 give
// that rule; 230 gives the 194-point rule (entries 194 .. 229 untouched); every
// other n, 86 included, gives the 86-point rule. Returns the points filled
// (the caller integrates over exactly that many), 0 when the arrays are too
// short for the chosen rule.
int lebedev(int n, std::span<double> thetal, std::span<double> phil, std::span<double> wl);

// l directions on a one-turn spiral with equal weights (not a Lebedev rule):
// theta(i) = acos(1 - (i + 1/2) 2/l) is here the POLAR angle, phi(i) = 2 pi (i+1)/l
// the azimuth, ww(i) = 4 pi / l (weights sum to 4 pi). i = 0 .. l-1. Returns l
// (0 for l <= 0 or arrays shorter than l).
int fill_lebedev(std::span<double> theta, std::span<double> phi, std::span<double> ww, int l);

// Gauss-Legendre nodes q (ascending, on [-1, 1]) and weights ww of order argp
// from the built-in tables: orders 1-3 exact, 4-6 as held to six decimals (the
// order-5 weights sum to 2.00000088), 7-20 in single precision. Returns the
// order filled: argp for 1 .. 20, 20 (the 20-point rule) for argp > 20, argp
// itself for argp <= 0 (nothing filled), 0 when the arrays are too short.
// Entries beyond the order filled are not touched.
int initial_gausslegendre(int argp, std::span<double> ww, std::span<double> q);

// Gauss-Legendre radial grid on [0, rmax]: radii rgrid ascending in (0, rmax)
// and weights wg with sum_i wg_i f(r_i) ~ integral_0^rmax f(r) r^2 dr. The
// nodes t of the nr-point rule on [0, 1] are computed by Newton's iteration on
// P_nr; with a mapping power p > 1 (|p - 1| >= 1e-5), r = rmax t^p and the
// weights carry dr/dt = p rmax t^(p-1); p <= 1 or no p means r = rmax t.
// Returns nr (0 for nr <= 0 or arrays shorter than nr).
int radial_gl(int nr, double rmax, std::span<double> rgrid, std::span<double> wg,
              std::optional<double> p = std::nullopt);

}  // namespace quorvin
