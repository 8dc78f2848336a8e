// Extremes and seven-point mean of the field grid.
#include "numerics/grid_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quorvin {

namespace {

// Scans the single-precision field for its extremes and averages it around one node. The two
// extreme searches share a node count capped at the stored size, while the mean checks the extents
// itself and clamps each index before reading. Results are widened to double only on return.
std::int64_t node_count(const mgrid_record& mgrid, std::int64_t dime) {
  return std::min<std::int64_t>(dime, static_cast<std::int64_t>(mgrid.grf.size()));
}

}  // namespace

double minv(const mgrid_record& mgrid, std::int64_t dime) {
  if (mgrid.grf.empty()) return 0.0;
  // The lower bound of 1 makes a zero or negative dime yield grf[0]; the empty grid has already
  // returned.
  const std::int64_t n = std::max<std::int64_t>(node_count(mgrid, dime), 1);
  float m = mgrid.grf[0];
  for (std::int64_t k = 1; k < n; ++k) m = std::min(m, mgrid.grf[static_cast<std::size_t>(k)]);
  return m;
}

double maxv(const mgrid_record& mgrid, std::int64_t dime) {
  if (mgrid.grf.empty()) return 0.0;
  const std::int64_t n = std::max<std::int64_t>(node_count(mgrid, dime), 1);
  float m = mgrid.grf[0];
  for (std::int64_t k = 1; k < n; ++k) m = std::max(m, mgrid.grf[static_cast<std::size_t>(k)]);
  return m;
}

double fsc(const mgrid_record& mgrid, double i, double j, double k) {
  const std::int64_t total = static_cast<std::int64_t>(mgrid.npx) * mgrid.npy * mgrid.npz;
  // Each extent is tested by itself because two negative ones would still multiply to a positive
  // total.
  if (mgrid.npx <= 0 || mgrid.npy <= 0 || mgrid.npz <= 0 ||
      static_cast<std::int64_t>(mgrid.grf.size()) < total)
    return 0.0;
  auto clamp_index = [](double x, int n) {
    // Truncation toward zero, then into 0 .. n-1 (NaN goes to 0).
    if (!(x > 0.0)) return 0;
    // Comparing as double before the cast keeps huge values out of the int conversion.
    if (x >= n - 1) return n - 1;
    return static_cast<int>(x);
  };
  const int ci = clamp_index(i, mgrid.npx), cj = clamp_index(j, mgrid.npy), ck = clamp_index(k, mgrid.npz);
  // At ck = 0 the neighbour ck - 1 clamps back to 0, so that node counts twice and the divisor
  // stays 7.
  auto value = [&](int a, int b, int c) {
    a = std::clamp(a, 0, mgrid.npx - 1);
    b = std::clamp(b, 0, mgrid.npy - 1);
    c = std::clamp(c, 0, mgrid.npz - 1);
    const std::int64_t n = (static_cast<std::int64_t>(a) * mgrid.npy + b) * mgrid.npz + c;
    return mgrid.grf[static_cast<std::size_t>(n)];
  };
  // The grouping fixes the float rounding; reordering the terms can change the last digits.
  const float s = ((value(ci, cj, ck - 1) + value(ci, cj, ck + 1)) +
                   (value(ci, cj, ck) + value(ci - 1, cj, ck))) +
                  ((value(ci + 1, cj, ck) + value(ci, cj - 1, ck)) + value(ci, cj + 1, ck));
  return static_cast<double>(s) * 0.14285714285714285;
}

}  // namespace quorvin
