// Quadrature rules: Lebedev rules against exact spherical moments, the
// dispatcher's choices and capacity checks, Gauss-Legendre tables against an
// independent Golub-Welsch solve, and the radial grid against exact integrals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "numerics/eigen_solver.hpp"
#include "numerics/quadrature.hpp"

namespace quorvin {
namespace {

constexpr double pi = std::numbers::pi;

struct direction {
  double x, y, z, w;
};

// In these tables theta is the azimuth and phi the angle from +z, the reverse of a common
// convention. Swapping them would break the moment tests below.
std::vector<direction> directions(const lebedev_table& t) {
  std::vector<direction> d(t.points);
  for (int k = 0; k < t.points; ++k) {
    const double st = std::sin(t.phi[k]);
    d[k] = {st * std::cos(t.theta[k]), st * std::sin(t.theta[k]), std::cos(t.phi[k]), t.w[k]};
  }
  return d;
}

// (1/4pi) integral of x^2a y^2b z^2c over the unit sphere
// = (2a-1)!! (2b-1)!! (2c-1)!! / (2a+2b+2c+1)!!.
double sphere_moment(int a, int b, int c) {
  auto odd_factorial = [](int top) {  // top!! for odd top, 1 for top <= 0
    double f = 1.0;
    for (int k = 3; k <= top; k += 2) f *= k;
    return f;
  };
  // An exponent of zero asks for (-1)!!, which must be 1. For x^2 y^2 this gives 1 * 1 * 1 / 5!! =
  // 1 / 15, and for x^2 it gives 1 / 3.
  return odd_factorial(2 * a - 1) * odd_factorial(2 * b - 1) * odd_factorial(2 * c - 1) /
         odd_factorial(2 * (a + b + c) + 1);
}

const int all_points[] = {50, 86, 110, 194, 230, 302, 770, 1730, 5810};

TEST(Lebedev, WeightsPointOrderAndRanges) {
  for (int n : all_points) {
    SCOPED_TRACE(n);
    const auto rule = lebedev_rule(n);
    // An unknown size gives an empty result, so this must stop the test before the rule is
    // dereferenced.
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->points, n);
    double sum = 0;
    for (int k = 0; k < n; ++k) {
      sum += rule->w[k];
      // The azimuth range excludes -pi and includes pi, so the -x direction has one spelling,
      // theta = pi.
      ASSERT_GT(rule->theta[k], -pi);
      ASSERT_LE(rule->theta[k], pi);
      ASSERT_GE(rule->phi[k], 0.0);
      ASSERT_LE(rule->phi[k], pi);
    }
    // Weights are normalised to 1, so a rule yields the mean over the sphere; an integral needs a
    // further factor of 4 pi.
    EXPECT_NEAR(sum, 1.0, 3e-13);
    // +x, -x, +y, -y, +z, -z first.
    const double expect[6][2] = {{0, pi / 2}, {pi, pi / 2}, {pi / 2, pi / 2},
                                 {-pi / 2, pi / 2}, {pi / 2, 0}, {pi / 2, pi}};
    // At the poles the azimuth is arbitrary, yet the tables hold pi / 2 there and the test fixes
    // that choice. The six axis points must carry exactly equal weights.
    for (int k = 0; k < 6; ++k) {
      EXPECT_DOUBLE_EQ(rule->theta[k], expect[k][0]) << "point " << k;
      EXPECT_DOUBLE_EQ(rule->phi[k], expect[k][1]) << "point " << k;
      EXPECT_EQ(rule->w[k], rule->w[0]);
    }
  }
  EXPECT_NEAR(lebedev_rule(86)->w[0], 0.011544011544012, 1e-15);
  // This weight is negative, so code using the rules cannot assume positive weights.
  EXPECT_NEAR(lebedev_rule(230)->w[0], -0.055226399197273, 1e-15);
  EXPECT_FALSE(lebedev_rule(100));
}

// Every even monomial up to the rule's degree is integrated exactly (the
// 230-point rule too, negative weights and all).
TEST(Lebedev, EvenMomentsExactUpToTheDegree) {
  for (int n : all_points) {
    SCOPED_TRACE(n);
    const auto rule = *lebedev_rule(n);
    const auto dirs = directions(rule);
    const int h = rule.degree / 2;  // exponents 2a + 2b + 2c <= degree
    // Powers x^2a per point, a = 0 .. h.
    std::vector<double> px(n * (h + 1)), py(n * (h + 1)), pz(n * (h + 1));
    // Entry k + a * n holds x^2a of point k. Each power comes from the one before it, which avoids
    // a pow call per monomial and point.
    for (int k = 0; k < n; ++k) {
      px[k] = py[k] = pz[k] = 1.0;
      for (int a = 1; a <= h; ++a) {
        px[k + a * n] = px[k + (a - 1) * n] * dirs[k].x * dirs[k].x;
        py[k + a * n] = py[k + (a - 1) * n] * dirs[k].y * dirs[k].y;
        pz[k + a * n] = pz[k + (a - 1) * n] * dirs[k].z * dirs[k].z;
      }
    }
    double worst = 0;
    for (int a = 0; a <= h; ++a)
      for (int b = 0; a + b <= h; ++b)
        for (int c = 0; a + b + c <= h; ++c) {
          double s = 0;
          for (int k = 0; k < n; ++k) s += dirs[k].w * px[k + a * n] * py[k + b * n] * pz[k + c * n];
          // The error is absolute, not relative, because the exact moments get very small at high
          // exponents. Just the worst one is kept, so a failure reports one number per rule.
          worst = std::max(worst, std::fabs(s - sphere_moment(a, b, c)));
        }
    // The published weights carry 15 digits: the 5810-point ones sum to 1 + 2.2e-14.
    EXPECT_LT(worst, 3e-14);
  }
}

// Odd moments vanish: checked directly up to degree 31 (all monomials) and,
// for every degree, through the mirror symmetry of each rule (every point's
// images under x -> -x, y -> -y, z -> -z carry the same weight).
TEST(Lebedev, OddMomentsVanish) {
  for (int n : all_points) {
    SCOPED_TRACE(n);
    const auto rule = *lebedev_rule(n);
    const auto dirs = directions(rule);
    // The number of monomials grows with the cube of the degree and each one sums over all points,
    // so the direct check is capped here and the mirror check below covers higher degrees.
    const int top = std::min(rule.degree, 31);
    std::vector<double> px(n * (top + 1)), py(n * (top + 1)), pz(n * (top + 1));
    for (int k = 0; k < n; ++k) {
      px[k] = py[k] = pz[k] = 1.0;
      for (int e = 1; e <= top; ++e) {
        px[k + e * n] = px[k + (e - 1) * n] * dirs[k].x;
        py[k + e * n] = py[k + (e - 1) * n] * dirs[k].y;
        pz[k + e * n] = pz[k + (e - 1) * n] * dirs[k].z;
      }
    }
    double worst = 0;
    for (int a = 0; a <= top; ++a)
      for (int b = 0; a + b <= top; ++b)
        for (int c = 0; a + b + c <= top; ++c) {
          // Monomials with three even exponents do not vanish; the test above covers them.
          if (a % 2 == 0 && b % 2 == 0 && c % 2 == 0) continue;
          double s = 0;
          for (int k = 0; k < n; ++k) s += dirs[k].w * px[k + a * n] * py[k + b * n] * pz[k + c * n];
          worst = std::max(worst, std::fabs(s));
        }
    // This is tighter than the even-moment bound because the exact value is zero and mirrored
    // points with equal weights cancel.
    EXPECT_LT(worst, 1e-15);

    std::vector<std::tuple<double, double, double, double>> pts;
    for (const auto& d : dirs) pts.emplace_back(d.x, d.y, d.z, d.w);
    std::sort(pts.begin(), pts.end());
    // Finds a point by binary search on x and then scans the entries within 1e-14 of it. The -2
    // fillers sort below any coordinate or weight, so the search starts at the first candidate.
    // Coordinates may differ by rounding, but the weight must match exactly.
    auto has = [&](double x, double y, double z, double w) {
      auto it = std::lower_bound(pts.begin(), pts.end(), std::make_tuple(x - 1e-14, -2.0, -2.0, -2.0));
      for (; it != pts.end() && std::get<0>(*it) <= x + 1e-14; ++it)
        if (std::fabs(std::get<1>(*it) - y) < 1e-14 && std::fabs(std::get<2>(*it) - z) < 1e-14 &&
            std::get<3>(*it) == w)
          return true;
      return false;
    };
    // A point on a mirror plane is its own image. With the three reflections present for each
    // point, a monomial odd in x, y or z cancels pairwise whatever its degree.
    for (const auto& d : dirs) {
      ASSERT_TRUE(has(-d.x, d.y, d.z, d.w));
      ASSERT_TRUE(has(d.x, -d.y, d.z, d.w));
      ASSERT_TRUE(has(d.x, d.y, -d.z, d.w));
    }
  }
}

TEST(Lebedev, FixedRoutinesAndDispatcherChoices) {
  using routine = int (*)(std::span<double>, std::span<double>, std::span<double>);
  const std::pair<int, routine> fixed[] = {{50, lebedev_50},   {86, lebedev_86},     {110, lebedev_110},
                                           {194, lebedev_194}, {230, lebedev_230},   {302, lebedev_302},
                                           {770, lebedev_770}, {1730, lebedev_1730}, {5810, lebedev_5810}};
  for (const auto& [n, fill] : fixed) {
    SCOPED_TRACE(n);
    std::vector<double> t(n), p(n), w(n);
    EXPECT_EQ(fill(t, p, w), n);
    // Comparing the last entry shows that the routine filled the arrays to the end from the same
    // table as lebedev_rule.
    EXPECT_EQ(w[n - 1], lebedev_rule(n)->w[n - 1]);
    EXPECT_EQ(p[n - 1], lebedev_rule(n)->phi[n - 1]);
  }

  // Asked order -> rule filled.
  const std::pair<int, int> choices[] = {{50, 50},   {86, 86},   {100, 86},   {110, 110}, {194, 194},
                                         {230, 194}, {302, 302}, {770, 770},  {1730, 1730},
                                         {5810, 5810}, {0, 86},  {-5, 86}};
  // Orders outside the dispatcher's own list fall back to 86 points, as with 100, 0 and -5. 230 is
  // an exception: it gets the 194-point rule, although lebedev_230 can be called directly.
  for (const auto& [asked, filled] : choices) {
    SCOPED_TRACE(asked);
    // The arrays need room for the rule that is filled, not the order asked for: 0 and -5 still
    // need 86 entries. For 50 this leaves entries 50 to 85 to show that the tail is not touched.
    const int cap = std::max(asked, 86);
    std::vector<double> t(cap, 9.0), p(cap, 9.0), w(cap, 9.0);
    EXPECT_EQ(lebedev(asked, t, p, w), filled);
    EXPECT_EQ(w[filled - 1], lebedev_rule(filled)->w[filled - 1]);
    for (int k = filled; k < cap; ++k) ASSERT_EQ(w[k], 9.0) << "entries past the rule untouched";
  }
}

TEST(Lebedev, ShortArraysAreNeverOverrun) {
  // 9.0 cannot be a weight of a rule whose weights sum to 1 in small shares, so the check further
  // down shows that the refused calls wrote nothing to w.
  std::vector<double> t(100, 9.0), p(100, 9.0), w(100, 9.0);
  EXPECT_EQ(lebedev(110, t, p, w), 0);
  EXPECT_EQ(lebedev(230, t, p, w), 0);  // the 194-point rule does not fit either
  std::vector<double> t50(50), p50(50), w50(50);
  EXPECT_EQ(lebedev(7, t50, p50, w50), 0);  // falls back to 86 points: too many
  EXPECT_EQ(lebedev_5810(t, p, w), 0);
  // One short array is enough for a refusal: t and p have 100 entries, but w offers 85 for 86
  // points.
  EXPECT_EQ(lebedev_86(t, p, std::span<double>(w).first(85)), 0);
  EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](double v) { return v == 9.0; }));
  // An exact fit is accepted.
  EXPECT_EQ(lebedev(50, t50, p50, w50), 50);
}

// For these sizes cos t[k] = 1 - (2k + 1) / n, the middles of n equal slices of [-1, 1], and p[k]
// = 2 pi (k + 1) / n. Each weight is 4 pi / n, so they sum to 4 pi and not to 1 as in the Lebedev
// tables; the two kinds cannot be exchanged without rescaling.
TEST(Lebedev, SpiralDirections) {
  std::vector<double> t(2), p(2), w(2);
  EXPECT_EQ(fill_lebedev(t, p, w, 2), 2);
  EXPECT_NEAR(t[0], pi / 3, 1e-15);
  EXPECT_NEAR(t[1], 2 * pi / 3, 1e-15);
  EXPECT_NEAR(p[0], pi, 1e-15);
  EXPECT_NEAR(p[1], 2 * pi, 1e-15);
  EXPECT_NEAR(w[0], 2 * pi, 1e-15);
  EXPECT_NEAR(w[1], 2 * pi, 1e-15);
  EXPECT_EQ(fill_lebedev(t, p, w, 1), 1);
  EXPECT_NEAR(t[0], pi / 2, 1e-15);
  EXPECT_NEAR(p[0], 2 * pi, 1e-15);
  EXPECT_NEAR(w[0], 4 * pi, 1e-15);
  // A count of zero and a count larger than the arrays both return 0.
  EXPECT_EQ(fill_lebedev(t, p, w, 0), 0);
  EXPECT_EQ(fill_lebedev(t, p, w, 3), 0);
}

// Reference Gauss-Legendre rule by Golub-Welsch: the nodes are the eigenvalues
// of the Jacobi matrix with off-diagonal k / sqrt(4k^2 - 1), the weights twice
// the squared first components of its eigenvectors.
void golub_welsch(int n, std::vector<double>& nodes, std::vector<double>& weights) {
  std::vector<double> j(n * n, 0.0), d(n * n), v(n * n);
  // Both halves of the symmetric matrix are set. For n = 2 the off-diagonal is 1 / sqrt(3), so the
  // nodes are -0.577 and 0.577 and both weights are 2 * 0.5 = 1.
  for (int k = 1; k < n; ++k) j[(k - 1) + k * n] = j[k + (k - 1) * n] = k / std::sqrt(4.0 * k * k - 1.0);
  diasym(j, d, v, n);
  nodes.resize(n);
  weights.resize(n);
  for (int k = 0; k < n; ++k) {
    // diasym leaves the eigenvalues on the diagonal of d and the matching eigenvectors in the
    // columns of v. The comparison below goes index by index against sorted nodes, so it relies on
    // ascending eigenvalues and unit-length vectors. Squaring removes the arbitrary sign of a
    // vector.
    nodes[k] = d[k + k * n];
    weights[k] = 2.0 * v[0 + k * n] * v[0 + k * n];
  }
}

TEST(GaussLegendre, SinglePrecisionTablesAreTheRoundedRules) {
  for (int n = 7; n <= 20; ++n) {
    SCOPED_TRACE(n);
    std::vector<double> q(n), w(n), rq, rw;
    // Weights come before nodes in the argument list. Both are vectors of doubles, so swapping
    // them would compile.
    ASSERT_EQ(initial_gausslegendre(n, w, q), n);
    golub_welsch(n, rq, rw);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(q[k], static_cast<double>(static_cast<float>(q[k]))) << "held in single precision";
      EXPECT_EQ(w[k], static_cast<double>(static_cast<float>(w[k])));
      // Nearest float: within half a float spacing of the reference (plus its rounding).
      const double ulp_q = std::nextafter(std::fabs(static_cast<float>(rq[k])), 2.0f) -
                           std::fabs(static_cast<float>(rq[k]));
      const double ulp_w = std::nextafter(static_cast<float>(rw[k]), 3.0f) - static_cast<float>(rw[k]);
      // For odd orders the solver returns rounding noise instead of 0 for the middle node. The
      // float spacing around such a tiny number says nothing useful, so the table must hold
      // exactly 0 there.
      if (std::fabs(rq[k]) > 1e-12) {
        EXPECT_LE(std::fabs(q[k] - rq[k]), 0.5 * ulp_q + 1e-15) << "node " << k;
      } else {
        EXPECT_EQ(q[k], 0.0) << "middle node of an odd order";
      }
      EXPECT_LE(std::fabs(w[k] - rw[k]), 0.5 * ulp_w + 1e-15) << "weight " << k;
    }
    EXPECT_TRUE(std::is_sorted(q.begin(), q.end()));
  }
}

TEST(GaussLegendre, LowOrdersAndOrderFallbacks) {
  // The filler 7.0 shows how far a call writes: order 1 must leave q[1] alone.
  std::vector<double> q(20, 7.0), w(20, 7.0);
  EXPECT_EQ(initial_gausslegendre(1, w, q), 1);
  EXPECT_EQ(q[0], 0.0);
  EXPECT_EQ(w[0], 2.0);
  EXPECT_EQ(q[1], 7.0);
  EXPECT_EQ(initial_gausslegendre(2, w, q), 2);
  EXPECT_DOUBLE_EQ(q[0], -1 / std::sqrt(3.0));
  EXPECT_EQ(w[1], 1.0);
  EXPECT_EQ(initial_gausslegendre(3, w, q), 3);
  EXPECT_DOUBLE_EQ(q[2], std::sqrt(0.6));
  EXPECT_DOUBLE_EQ(w[1], 8.0 / 9.0);
  EXPECT_EQ(initial_gausslegendre(4, w, q), 4);
  // Orders 4 to 6 are compared with the literal table values, so replacing a table entry by a more
  // precise one changes results and fails here.
  EXPECT_EQ(q[0], -0.861136);
  EXPECT_EQ(w[0], 0.34785484513745385);
  EXPECT_EQ(initial_gausslegendre(5, w, q), 5);
  EXPECT_EQ(w[0], 0.23692700266838074);
  EXPECT_EQ(w[1], 0.4786289930343628);
  // The sum is pinned as tabulated: a constant 1 over [-1, 1] integrates to 2.00000088 with this
  // order, not to 2.
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3] + w[4], 2.00000088, 1e-9);
  EXPECT_EQ(initial_gausslegendre(6, w, q), 6);
  EXPECT_EQ(q[5], 0.93247);
  EXPECT_EQ(w[2], 0.467914);

  std::vector<double> q20(20), w20(20);
  initial_gausslegendre(20, w20, q20);
  // Orders above 20 use the 20-point table, so 20 entries are enough here. Callers must loop to
  // the returned count, not to the order they asked for.
  EXPECT_EQ(initial_gausslegendre(25, w, q), 20);
  EXPECT_EQ(q, q20);
  EXPECT_EQ(w, w20);

  // One vector can serve as both outputs because none of these calls may write. Orders below 1
  // come back unchanged, so -2 is returned as -2, while arrays that are too short give 0.
  std::vector<double> untouched(3, 7.0);
  EXPECT_EQ(initial_gausslegendre(0, untouched, untouched), 0);
  EXPECT_EQ(initial_gausslegendre(-2, untouched, untouched), -2);
  EXPECT_EQ(initial_gausslegendre(5, untouched, untouched), 0) << "arrays too short";
  EXPECT_EQ(untouched, std::vector<double>(3, 7.0));
}

TEST(RadialGrid, EdgeCasesOfTheRule) {
  std::vector<double> r(4), w(4);
  // The single node is the middle of [0, 3], r = 1.5. The weight already contains r^2: 3 * 1.5^2 =
  // 6.75 = 27 / 4, so callers must not multiply by r^2 again.
  EXPECT_EQ(radial_gl(1, 3.0, r, w), 1);
  EXPECT_NEAR(r[0], 1.5, 1e-15);
  EXPECT_NEAR(w[0], 27.0 / 4, 1e-14);

  EXPECT_EQ(radial_gl(2, 1.0, r, w), 2);
  EXPECT_NEAR(r[0], (1 - 1 / std::sqrt(3.0)) / 2, 1e-15);
  EXPECT_NEAR(r[1], (1 + 1 / std::sqrt(3.0)) / 2, 1e-15);
  // Dividing r^2 out leaves the plain Gauss-Legendre weight on [0, 1]. Two points are exact to
  // degree 3, so the weights sum to the integral of r^2, which is 1 / 3.
  EXPECT_NEAR(w[0] / (r[0] * r[0]), 0.5, 1e-15);
  EXPECT_NEAR(w[0] + w[1], 1.0 / 3.0, 1e-15);

  EXPECT_EQ(radial_gl(0, 1.0, r, w), 0);
  EXPECT_EQ(radial_gl(5, 1.0, r, w), 0) << "arrays too short";
}

// With nr points the rule on [0, 1] is exact to degree 2 nr - 1, so
// sum w f(r) = integral_0^R f(r) r^2 dr exactly for f = r^k, k <= 2 nr - 3
// (mapping power 1), and for f = 1 with r = R t^2 (integrand 2 R^3 t^5) once nr >= 3.
TEST(RadialGrid, ExactIntegralsAndMappings) {
  const int nr = 12;
  const double rmax = 7.5;
  std::vector<double> r(nr), w(nr);
  // No power and power 1 give the linear mapping. 0.5 must give it as well: a real square-root
  // mapping would turn f = 1 into an integrand with t^0.5, which the rule cannot integrate to
  // 1e-13.
  for (auto p : {std::optional<double>{}, std::optional<double>{1.0}, std::optional<double>{0.5},
                 std::optional<double>{1.000001}}) {
    ASSERT_EQ(radial_gl(nr, rmax, r, w, p), nr);
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
    // Both ends are excluded, so an integrand that is singular at r = 0 is not evaluated there.
    EXPECT_GT(r.front(), 0.0);
    EXPECT_LT(r.back(), rmax);
    // With 12 points the highest power is 21, where r^2 brings the integrand to degree 23 = 2 * 12
    // - 1.
    for (int k = 0; k <= 2 * nr - 3; ++k) {
      double s = 0;
      for (int i = 0; i < nr; ++i) s += w[i] * std::pow(r[i], k);
      const double exact = std::pow(rmax, k + 3) / (k + 3);
      // The ratio is tested because the exact values span many magnitudes, from 140.625 at k = 0
      // to about 4e19 at k = 21.
      EXPECT_NEAR(s / exact, 1.0, 1e-13) << "power " << k;
    }
  }
  std::vector<double> t(nr), wt(nr);
  // With radius 1 and the default mapping the radii are the nodes t on [0, 1] themselves, the
  // reference for r = R t^2 below.
  radial_gl(nr, 1.0, t, wt);
  ASSERT_EQ(radial_gl(nr, rmax, r, w, 2.0), nr);
  double s = 0;
  for (int i = 0; i < nr; ++i) {
    EXPECT_NEAR(r[i], rmax * t[i] * t[i], 1e-14);
    s += w[i];
  }
  // The weights must include the derivative of the mapping, 2 R t, as well as r^2; without it
  // their sum would miss R^3 / 3 = 140.625.
  EXPECT_NEAR(s / (std::pow(rmax, 3) / 3), 1.0, 1e-13);
}

}  // namespace
}  // namespace quorvin
