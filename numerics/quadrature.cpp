// Lebedev, spiral and Gauss-Legendre quadrature rules.
#include "numerics/quadrature.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace quorvin {

namespace {

// Capacity test that runs before the first write, so a failed call leaves the caller's arrays as
// they were. Longer arrays pass, and their tails stay untouched.
bool fits(std::size_t n, std::span<double> a, std::span<double> b, std::span<double> c) {
  return a.size() >= n && b.size() >= n && c.size() >= n;
}

int copy_rule(const lebedev_table& t, std::span<double> theta, std::span<double> phi,
              std::span<double> w) {
  const std::size_t n = static_cast<std::size_t>(t.points);
  if (!fits(n, theta, phi, w)) return 0;
  for (std::size_t k = 0; k < n; ++k) {
    theta[k] = t.theta[k];
    phi[k] = t.phi[k];
    w[k] = t.w[k];
  }
  return t.points;
}

// Looks the rule up by size and dereferences the result unchecked, so `points` must be one of the
// tabulated counts. Callers here pass literals or, in lebedev, a value its switch has already
// mapped to one.
int copy_rule(int points, std::span<double> theta, std::span<double> phi, std::span<double> w) {
  return copy_rule(*lebedev_rule(points), theta, phi, w);
}

// Orders 1 to 6, held as the tables give them (order 5 mixes single- and
// double-precision weights, so its weights sum to 2.00000088).
struct low_order_rule {
  int n;
  double q[6];
  double w[6];
};

constexpr double s3 = 0.57735026918962573;  // 1/sqrt(3)
constexpr double s35 = 0.7745966692414834;  // sqrt(3/5)
// Kept as floats: widening them to double in the table preserves single-precision rounding, so
// dropping the suffix would change the order-5 results.
constexpr float w5a = 0.236927f;
constexpr float w5b = 0.478629f;

// Indexed by order minus one. Rows shorter than six are zero-filled, and only the first n entries
// are read.
constexpr low_order_rule low_orders[6] = {
    {1, {0.0}, {2.0}},
    {2, {-s3, s3}, {1.0, 1.0}},
    {3, {-s35, 0.0, s35}, {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0}},
    {4,
     {-0.861136, -0.339981, 0.339981, 0.861136},
     {0.34785484513745385, 0.6521451548625462, 0.6521451548625462, 0.34785484513745385}},
    {5,
     {-0.90618, -0.538469, 0.0, 0.538469, 0.90618},
     {w5a, w5b, 128.0 / 225.0, w5b, w5a}},
    {6,
     {-0.93247, -0.661209, -0.238619, 0.238619, 0.661209, 0.93247},
     {0.171324, 0.360762, 0.467914, 0.467914, 0.360762, 0.171324}},
};

}  // namespace

// Linear search; the returned struct is a copy whose pointers still refer to the constant tables.
std::optional<lebedev_table> lebedev_rule(int points) {
  for (const auto& t : lebedev_tables)
    if (t.points == points) return t;
  return std::nullopt;
}

int lebedev_50(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(50, t, p, w);
}
int lebedev_86(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(86, t, p, w);
}
int lebedev_110(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(110, t, p, w);
}
int lebedev_194(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(194, t, p, w);
}
int lebedev_230(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(230, t, p, w);
}
int lebedev_302(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(302, t, p, w);
}
int lebedev_770(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(770, t, p, w);
}
int lebedev_1730(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(1730, t, p, w);
}
int lebedev_5810(std::span<double> t, std::span<double> p, std::span<double> w) {
  return copy_rule(5810, t, p, w);
}

int lebedev(int n, std::span<double> thetal, std::span<double> phil, std::span<double> wl) {
  int rule = 86;
  switch (n) {
    case 50:
    case 110:
    case 194:
    case 302:
    case 770:
    case 1730:
    case 5810:
      rule = n;
      break;
    case 230:
      rule = 194;
      break;
    default:
      break;
  }
  // Capacity is tested against the mapped rule, not n: n = 230 succeeds with 194 entries, while n
  // = 7 needs 86.
  return copy_rule(rule, thetal, phil, wl);
}

int fill_lebedev(std::span<double> theta, std::span<double> phi, std::span<double> ww, int l) {
  if (l <= 0 || !fits(static_cast<std::size_t>(l), theta, phi, ww)) return 0;
  const double pi = std::numbers::pi;
  for (int i = 0; i < l; ++i) {
    // The half-step offset centres each point in one of l equal slices of the cosine, keeping the
    // poles out. For l = 4 the cosines are 0.75, 0.25, -0.25, -0.75.
    theta[i] = std::acos(1.0 - (i + 0.5) * 2.0 / l);
    phi[i] = 2.0 * pi * (i + 1) / l;
    ww[i] = 4.0 * pi / l;
  }
  return l;
}

int initial_gausslegendre(int argp, std::span<double> ww, std::span<double> q) {
  if (argp <= 0) return argp;
  const int n = argp > 20 ? 20 : argp;
  // Tested after the clamp, so argp = 50 needs room for only 20 entries.
  if (ww.size() < static_cast<std::size_t>(n) || q.size() < static_cast<std::size_t>(n)) return 0;
  if (n <= 6) {
    const auto& r = low_orders[n - 1];
    for (int k = 0; k < n; ++k) {
      q[k] = r.q[k];
      ww[k] = r.w[k];
    }
    return n;
  }
  // The orders before n take 7 + ... + (n-1) = n(n-1)/2 - 21 entries: 0 for n = 7, 7 for n = 8,
  // 169 for n = 20.
  const int offset = n * (n - 1) / 2 - 21;  // orders 7 .. n-1 come first
  for (int k = 0; k < n; ++k) {
    q[k] = gauss_legendre_single_nodes[offset + k];
    ww[k] = gauss_legendre_single_weights[offset + k];
  }
  return n;
}

int radial_gl(int nr, double rmax, std::span<double> rgrid, std::span<double> wg,
              std::optional<double> p) {
  if (nr <= 0 || rgrid.size() < static_cast<std::size_t>(nr) ||
      wg.size() < static_cast<std::size_t>(nr))
    return 0;
  const double ppow = (p && *p > 1.0) ? *p : 1.0;

  // Gauss-Legendre rule on [0, 1]: nodes t into rgrid, weights into wg.
  for (int i = 1; i <= (nr + 1) / 2; ++i) {
    // Starting guess for the i-th largest root; for nr = 2, i = 1 it gives 0.588 against the root
    // 0.577.
    double z = std::cos(std::numbers::pi * (i - 0.25) / (nr + 0.5));
    double ppd = 1.0;
    // Newton on P_nr; converges in a handful of steps, the cap only guards
    // against a never-ending loop.
    for (int step = 0; step < 100; ++step) {
      // Three-term Legendre recurrence: after the loop p1 holds P_nr(z) and p2 holds P_(nr-1)(z),
      // which the derivative below needs.
      double p1 = 1.0, p2 = 0.0;
      for (int j = 1; j <= nr; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = ((2.0 * j - 1.0) * z * p2 - (j - 1.0) * p3) / j;
      }
      ppd = nr * (z * p1 - p2) / (z * z - 1.0);
      const double dz = p1 / ppd;
      z -= dz;
      if (std::fabs(dz) < 1e-14) break;
    }
    // Roots come in pairs ±z, so half of them fill both ends. Since z falls as i grows, the nodes
    // ascend. For odd nr the last pass writes the middle entry twice.
    rgrid[i - 1] = (1.0 - z) / 2.0;
    rgrid[nr - i] = (1.0 + z) / 2.0;
    // Half the usual [-1, 1] weight 2/((1 - z²) P'²), because the interval has length 1.
    wg[i - 1] = wg[nr - i] = 1.0 / ((1.0 - z * z) * ppd * ppd);
  }

  for (int i = 0; i < nr; ++i) {
    // Saved because rgrid[i] is overwritten with the radius, which the weight then uses for r².
    const double t = rgrid[i];
    if (std::fabs(ppow - 1.0) < 1e-5) {
      rgrid[i] = rmax * t;
      wg[i] = rmax * wg[i] * rgrid[i] * rgrid[i];
    } else {
      rgrid[i] = rmax * std::pow(t, ppow);
      // With rmax = 2, p = 2, t = 0.5 and weight 1: r = 0.5, dr/dt = 2, giving 2 · 0.25 = 0.5.
      wg[i] = wg[i] * (ppow * rmax * std::pow(t, ppow - 1.0)) * rgrid[i] * rgrid[i];
    }
  }
  return nr;
}

}  // namespace quorvin
