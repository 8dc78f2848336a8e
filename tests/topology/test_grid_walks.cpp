// Node-to-node walks on grid fields: the ends of walks followed through their steps (codes,
// tops, cycles of steps), and the tops of maxima that the grid sees as many nodes (a ring, a
// plateau) joined to the code of the attractor whose maximum they lie on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/test_support.hpp"
#include "topology/basin_test_grid.hpp"
#include "topology/grid_walk.hpp"

namespace quorvin {
namespace {

using namespace walk_link;

// A table of walk steps: two chains into codes, a chain into a top, a cycle of three nodes with a
// tail of two, a self-contained cycle of two and a node that leaves the grid.
TEST(GridWalks, WalksEndAtTheirCodeTopOrTheHighestNodeOfTheirCycle) {
  //                        0  1  2             3             4  5  6  7  8  9            10 11
  const std::vector<float> f = {1, 2, 3, 9, 1, 2, 5, 7, 6, 4, 3, 3};
  const std::vector<std::int64_t> steps = {1, 2, ends_with(4), ends_with(7), 5, 6, 7, 8, 6, 10, 9, ends_with(0)};
  const std::vector<std::int64_t> expected = {ends_with(4), ends_with(4), ends_with(4), ends_with(7),
                                              ends_on(7),   ends_on(7),   ends_on(7),   ends_on(7),
                                              ends_on(7),   ends_on(9),   ends_on(9),   ends_with(0)};
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::vector<std::int64_t> link = steps;
    follow_walks(link, f.data(), threads);
    EXPECT_EQ(link, expected);
  }
  // A chain into a top keeps the top; equal values in a cycle go to the lower node number.
  std::vector<std::int64_t> link = {ends_on(3), 0, 3, 2};
  const std::vector<float> flat = {1, 1, 5, 5};
  follow_walks(link, flat.data(), 2);
  EXPECT_EQ(link, (std::vector<std::int64_t>{ends_on(3), ends_on(3), ends_on(2), ends_on(2)}));
}

// A field sampled on a grid of step 0.1 bohr centred on the origin, and on-grid walks over it
// (steepest neighbour, no correction) with the stall test of the near-grid sweep; `coded` holds
// the codes placed before the walks.
struct walked_field {
  walked_field(const std::function<double(const std::array<double, 3>&)>& field, std::array<int, 3> n)
      : t({{1e-12, 0.0, 0.0, 0.0, 1.0}},
          {-0.05 * (n[0] - 1), -0.05 * (n[1] - 1), -0.05 * (n[2] - 1)}, n, 0.1) {
    mgrid_record& m = t.rs.mgrid;
    for (std::int64_t p = 0; p < m.npxyz; ++p) m.grf[static_cast<std::size_t>(p)] = static_cast<float>(field(t.position(p)));
  }
  std::int64_t node_at(const std::array<double, 3>& x) const {
    const basin_grid grid(t.rs.general, t.rs.mgrid);
    node_index at;
    grid.nearest(x, at);
    return grid.node(at.i, at.j, at.k);
  }
  // Codes after the walks, with or without the search from the tops.
  std::vector<int> walk(const std::vector<std::pair<std::int64_t, int>>& coded, bool tops, int threads = 4) const {
    const mgrid_record& m = t.rs.mgrid;
    const basin_grid grid(t.rs.general, m);
    std::vector<int> code(static_cast<std::size_t>(m.npxyz), 0);
    for (const auto& [n, c] : coded) code[static_cast<std::size_t>(n)] = c;
    const grid_gradient gradient{grid, m.grf.data(), 0.1, 0.1, 0.1};
    const steepest_neighbour steepest(grid, m.grf.data());
    const walk_tops search{m.grf.data(), 25};
    struct no_scratch {};
    resolve_walks(
        grid, gradient, 1e-5, threads, [&](int i, int j, int k) { return grid.interior(i, j, k); },
        [&](std::int64_t p) { return code[static_cast<std::size_t>(p)]; }, [] { return no_scratch{}; },
        [&](no_scratch&, const node_index& at, node_index& next) {
          next = steepest(at.i, at.j, at.k);
          return true;
        },
        [&](std::int64_t p) { return m.grf[static_cast<std::size_t>(p)] > threshold; },
        [&](std::int64_t p, int c) { code[static_cast<std::size_t>(p)] = c; }, tops ? &search : nullptr);
    return code;
  }
  // Interior nodes above the threshold whose code differs from expected(position) (0: any code).
  std::int64_t wrong(const std::vector<int>& code, const std::function<int(const std::array<double, 3>&)>& expected) const {
    const mgrid_record& m = t.rs.mgrid;
    const basin_grid grid(t.rs.general, m);
    std::int64_t count = 0;
    for (std::int64_t p = 0; p < m.npxyz; ++p) {
      const node_index at = grid.indices(p);
      if (!grid.interior(at.i, at.j, at.k) || !(m.grf[static_cast<std::size_t>(p)] > threshold)) continue;
      const int c = code[static_cast<std::size_t>(p)], e = expected(t.position(p));
      count += (c == 0 || (e != 0 && c != e)) ? 1 : 0;
    }
    return count;
  }
  static constexpr double threshold = 1e-3;
  test::gaussian_grid t;
};

// A ring of radius 1 bohr about the z axis, the same all round it, and a separate maximum above
// it on the axis. The grid sees the ring as many maxima along it, of which only the node of the
// ring's attractor carries a code: the walks to the others end on tops. Every node above the
// threshold reaches a code: the ring's (the field there falls towards the ring) or the separate
// maximum's, whose nodes never take the ring's code (the field between the two falls far below
// either), on any number of threads.
TEST(GridWalks, TopsAlongARingTakeTheCodeOfItsAttractor) {
  auto ring = [](const std::array<double, 3>& x) {
    const double r = std::hypot(x[0], x[1]) - 1.0, up = x[2] - 2.0;
    return std::exp(-6.0 * (r * r + x[2] * x[2])) + 0.8 * std::exp(-6.0 * (x[0] * x[0] + x[1] * x[1] + up * up));
  };
  const walked_field w(ring, {41, 41, 61});
  const std::vector<std::pair<std::int64_t, int>> coded = {{w.node_at({1.0, 0.0, 0.0}), 1},
                                                           {w.node_at({0.0, 0.0, 2.0}), 2}};
  // Which maximum the field at x climbs to: the separate one above the saddle between the two.
  auto expected = [](const std::array<double, 3>& x) { return x[2] > 1.2 ? 2 : (x[2] < 0.8 ? 1 : 0); };
  EXPECT_GT(w.wrong(w.walk(coded, false), expected), 1000);  // the walks that end on the ring's tops
  const std::vector<int> codes = w.walk(coded, true);
  EXPECT_EQ(w.wrong(codes, expected), 0);
  EXPECT_EQ(w.walk(coded, true, 1), codes);
  EXPECT_EQ(w.walk(coded, true, 16), codes);
}

// A plateau: the field is exactly 1 over a ball of about 1 bohr (in single precision), where no
// node rises above its neighbours and every walk onto it stalls. The ball and its slopes take the
// code of the attractor at its centre; a lower maximum beside it keeps its own.
TEST(GridWalks, APlateauTakesTheCodeOfItsAttractor) {
  auto plateau = [](const std::array<double, 3>& x) {
    const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2], side = (x[0] - 2.4) * (x[0] - 2.4) + x[1] * x[1] + x[2] * x[2];
    return std::min(1.0, 3.0 * std::exp(-r2)) + 0.5 * std::exp(-8.0 * side);
  };
  const walked_field w(plateau, {71, 41, 41});
  const std::vector<std::pair<std::int64_t, int>> coded = {{w.node_at({0.0, 0.0, 0.0}), 1}, {w.node_at({2.4, 0.0, 0.0}), 2}};
  auto expected = [](const std::array<double, 3>& x) {
    const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double side = std::sqrt((x[0] - 2.4) * (x[0] - 2.4) + x[1] * x[1] + x[2] * x[2]);
    return r < 1.3 ? 1 : (side < 0.4 ? 2 : 0);
  };
  EXPECT_GT(w.wrong(w.walk(coded, false), expected), 1000);
  const std::vector<int> codes = w.walk(coded, true);
  EXPECT_EQ(w.wrong(codes, expected), 0);
  EXPECT_EQ(w.walk(coded, true, 1), codes);
}

}  // namespace
}  // namespace quorvin
