// Cartesian primitive factors and their derivatives.
#include <gtest/gtest.h>

#include <cmath>

#include "state/general.hpp"
#include "state/wfn.hpp"
#include "wavefunction/primitives.hpp"

namespace quorvin {
namespace {

// One atom off the origin carrying one primitive of every type 1..56.
struct fixture {
  general_record g;
  wfn_record w;
  fixture() {
    g.natoms = 1;
    g.atoms.resize(1);
    g.atoms[0].xat = 0.3;
    g.atoms[0].yat = -0.2;
    g.atoms[0].zat = 0.7;
    w.ngto = 56;
    w.gtos.resize(56);
    for (int t = 0; t < 56; ++t) {
      w.gtos[static_cast<std::size_t>(t)].itype = t + 1;
      w.gtos[static_cast<std::size_t>(t)].alfa = 0.35 + 0.05 * (t % 7);
    }
  }
};

using axis_factor = double (*)(const general_record&, const wfn_record&, double, int);
using axis_derivative = double (*)(const general_record&, const wfn_record&, double, int, int);

// Central difference of order n with step h, extrapolated to O(h^4) (Richardson).
double central(axis_factor f, const fixture& fx, double c, int mu, int n) {
  auto d = [&](double h) {
    auto v = [&](double x) { return f(fx.g, fx.w, x, mu); };
    switch (n) {
      case 1: return (v(c + h) - v(c - h)) / (2 * h);
      case 2: return (v(c + h) - 2 * v(c) + v(c - h)) / (h * h);
      default: return (v(c + 2 * h) - 2 * v(c + h) + 2 * v(c - h) - v(c - 2 * h)) / (2 * h * h * h);
    }
  };
  const double h = n == 3 ? 6e-3 : 2e-3;
  return (4 * d(h / 2) - d(h)) / 3;
}

TEST(Primitives, DerivativesAgreeWithCentralDifferences) {
  const fixture fx;
  const axis_factor f[3] = {gto_x, gto_y, gto_z};
  const axis_derivative df[3] = {dgto_x, dgto_y, dgto_z};
  const double centre[3] = {0.3, -0.2, 0.7};
  for (int mu = 0; mu < 56; ++mu)
    for (int axis = 0; axis < 3; ++axis)
      for (double d : {-2.1, -0.9, -0.35, 0.27, 0.8, 1.7})
        for (int n = 1; n <= 3; ++n) {
          SCOPED_TRACE("type " + std::to_string(mu + 1) + " axis " + std::to_string(axis) + " d " +
                       std::to_string(d) + " order " + std::to_string(n));
          const double c = centre[axis] + d;
          const double exact = df[axis](fx.g, fx.w, c, mu, n) - 1e-10;
          const double fd = central(f[axis], fx, c, mu, n);
          EXPECT_NEAR(exact, fd, 1e-7 * (1.0 + std::fabs(exact)));
        }
}

TEST(Primitives, CoreDensityTwinsReadTheirOwnTable) {
  fixture fx;
  fx.w.gto_edf = {cgto{}};
  fx.w.gto_edf[0].itype = 2;  // x
  fx.w.gto_edf[0].alfa = 1.5;
  const double d = 0.4;
  EXPECT_DOUBLE_EQ(gtoedf_x(fx.g, fx.w, 0.3 + d, 0), d * std::exp(-1.5 * d * d) + 1e-10);
  EXPECT_DOUBLE_EQ(gtoedf_y(fx.g, fx.w, -0.2 + d, 0), std::exp(-1.5 * d * d) + 1e-10);
  EXPECT_DOUBLE_EQ(dgtoedf_x(fx.g, fx.w, 0.3 + d, 0, 1), dgto_factor1(d, 1, 1.5));
  EXPECT_DOUBLE_EQ(dgtoedf_z(fx.g, fx.w, 0.7 + d, 0, 2), dgto_factor2(d, 0, 1.5));
}

TEST(Primitives, GuardsAndCaps) {
  // At the centre: s gives 1 + 1e-10, p exactly 1e-10.
  EXPECT_EQ(gto_factor(0.0, 0, 2.0), 1.0 + 1e-10);
  EXPECT_EQ(gto_factor(0.0, 1, 2.0), 1e-10);
  // The Gaussian part stops at exp(-100).
  const double d = std::sqrt(150.0 / 3.0);
  EXPECT_DOUBLE_EQ(gto_factor(d, 2, 3.0), d * d * 3.720075976020836e-44 + 1e-10);
  // Odd powers keep their sign.
  EXPECT_LT(gto_factor(-0.5, 1, 0.1), 0.0);
  // First derivatives at the centre are taken at d = 1e-10.
  EXPECT_DOUBLE_EQ(dgto_factor1(0.0, 0, 2.0), -2 * 2.0 * 1e-10 * std::exp(-2.0 * 1e-20) + 1e-10);
  EXPECT_NEAR(dgto_factor1(0.0, 1, 2.0), 1.0 + 1e-10, 1e-15);
  // A displacement of -0.5e-10 is moved to +0.5e-10; -1e-10 stays.
  EXPECT_DOUBLE_EQ(dgto_factor1(-0.5e-10, 0, 1.0), -2.0 * 0.5e-10 * std::exp(-0.25e-20) + 1e-10);
  EXPECT_DOUBLE_EQ(dgto_factor1(-1e-10, 0, 1.0), -2.0 * -1e-10 * std::exp(-1e-20) + 1e-10);
  // Beyond the cap the s derivative grows with d.
  EXPECT_DOUBLE_EQ(dgto_factor1(20.0, 0, 1.0), -2.0 * 20.0 * std::exp(-100.0) + 1e-10);
  // Orders other than 1..3.
  EXPECT_EQ(dgto_factor(0.3, 2, 1.0, 0), 1e-10);
  EXPECT_EQ(dgto_factor(0.3, 2, 1.0, 4), 1e-10);
  // Integer powers.
  EXPECT_EQ(ipow(0.0, 0), 1.0);
  EXPECT_EQ(ipow(-2.0, 5), -32.0);
  EXPECT_EQ(ipow(2.0, -3), 0.125);
}

TEST(Primitives, NormalisationFactor) {
  const double a = 0.7;
  const double base = std::pow(2 * a / 3.141592653589793, 1.5);
  EXPECT_NEAR(gto_normalized_factor(0, 0, 0, a), base, 1e-15);
  EXPECT_NEAR(gto_normalized_factor(1, 0, 0, a), 4 * a * base, 1e-14);
  EXPECT_NEAR(gto_normalized_factor(2, 0, 0, a), 16 * a * a / 3 * base, 1e-14);
  // Squared normalisation: N^2 times the self-overlap integral is 1 (d_xy: l = 1, 1, 0).
  const double pi = 3.141592653589793;
  const double self = std::sqrt(pi / (2 * a)) * (1.0 / (4 * a)) * std::sqrt(pi / (2 * a)) * (1.0 / (4 * a)) *
                      std::sqrt(pi / (2 * a));
  EXPECT_NEAR(gto_normalized_factor(1, 1, 0, a) * self, 1.0, 1e-14);
}

}  // namespace
}  // namespace quorvin
