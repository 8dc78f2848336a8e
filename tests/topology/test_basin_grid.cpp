// Grid geometry of the basin walks: nearest nodes with the full step vectors of skewed cells,
// attractor nodes clamped into the grid, and the periodic wrap.
#include <gtest/gtest.h>

#include "topology/basin_grid.hpp"

namespace quorvin {
namespace {

struct skewed {
  general_record g;
  mgrid_record m;
  // A monoclinic cell: sy leans along x by half a step.
  explicit skewed(bool periodic) {
    m.npx = 10;
    m.npy = 8;
    m.npz = 6;
    m.sx = {0.2, 0.0, 0.0};
    m.sy = {0.1, 0.2, 0.0};
    m.sz = {0.0, 0.0, 0.25};
    g.xorigin = -1.0;
    g.yorigin = 2.0;
    g.zorigin = 0.5;
    g.periodicity = periodic ? "y" : "n";
  }
};

TEST(BasinGrid, NearestNodeUsesTheFullStepVectors) {
  const skewed s(false);
  const basin_grid grid(s.g, s.m);
  // Node (3, 4, 2) lies at origin + 3 sx + 4 sy + 2 sz = (0.0, 2.8, 1.0); the diagonal steps alone
  // would map this point to i = 5.
  const auto p = grid.position(3, 4, 2);
  EXPECT_NEAR(p[0], 0.0, 1e-12);
  EXPECT_NEAR(p[1], 2.8, 1e-12);
  node_index n;
  ASSERT_TRUE(grid.nearest({p[0] + 0.04, p[1] - 0.06, p[2] + 0.1}, n));
  EXPECT_EQ(n.i, 3);
  EXPECT_EQ(n.j, 4);
  EXPECT_EQ(n.k, 2);
  EXPECT_FALSE(grid.nearest(grid.position(-1, 0, 0), n));
  EXPECT_FALSE(grid.nearest(grid.position(0, 8, 0), n));
  // Attractor nodes are clamped at both ends of every axis.
  const node_index low = grid.attractor_node(grid.position(-3, -2, -9));
  const node_index high = grid.attractor_node(grid.position(14, 11, 6.4));
  EXPECT_EQ(low.i, 0);
  EXPECT_EQ(low.j, 0);
  EXPECT_EQ(low.k, 0);
  EXPECT_EQ(high.i, 9);
  EXPECT_EQ(high.j, 7);
  EXPECT_EQ(high.k, 5);
}

TEST(BasinGrid, PeriodicCellsWrap) {
  const skewed s(true);
  const basin_grid grid(s.g, s.m);
  node_index n;
  ASSERT_TRUE(grid.nearest(grid.position(-1, 9, 7), n));
  EXPECT_EQ(n.i, 9);
  EXPECT_EQ(n.j, 1);
  EXPECT_EQ(n.k, 1);
  // A point moved by whole cell vectors comes back to the same place in the cell.
  auto p = grid.position(12.3, -7.6, 4.2);
  grid.wrap(p);
  const auto f = grid.fractional(p);
  EXPECT_NEAR(f[0], 2.3, 1e-9);
  EXPECT_NEAR(f[1], 0.4, 1e-9);
  EXPECT_NEAR(f[2], 4.2, 1e-9);
  EXPECT_TRUE(grid.interior(0, 0, 0));
  EXPECT_TRUE(grid.shifted(0, 7, 5, -1, 1, 1, n));
  EXPECT_EQ(n.i, 9);
  EXPECT_EQ(n.j, 0);
  EXPECT_EQ(n.k, 0);
}

}  // namespace
}  // namespace quorvin
