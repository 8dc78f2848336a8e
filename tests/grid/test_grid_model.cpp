// Node numbering, positions, coordinate maps and neighbour codes.
#include <gtest/gtest.h>

#include <cmath>

#include "grid/grid_build.hpp"
#include "grid/grid_model.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// A grid of the given counts and step vectors with its node indices filled.
void make_test_grid(general_record& g, mgrid_record& m, int nx, int ny, int nz, std::array<double, 3> sx,
                    std::array<double, 3> sy, std::array<double, 3> sz, std::array<double, 3> origin) {
  g.noquiet = false;
  g.okrho = true;
  m.npx = nx;
  m.npy = ny;
  m.npz = nz;
  m.sx = sx;
  m.sy = sy;
  m.sz = sz;
  g.xorigin = origin[0];
  g.yorigin = origin[1];
  g.zorigin = origin[2];
  test::call_io io(g);
  // Counts, step vectors and origin are filled in before these two calls. The tests then read
  // npxyz, ix, iy, iz and gr without sizing them themselves.
  cell_specifications(g, m, io.screen());
  initial_grid(g, m, io.screen(), io.memory());
}

TEST(GridModel, NodeNumberingRoundTrip) {
  general_record g;
  mgrid_record m;
  // Three different counts make a swapped axis show up in the numbers: 4 * 5 * 7 = 140 nodes, and
  // the last one, (3, 4, 6), is 3 * 35 + 4 * 7 + 6 = 139.
  make_test_grid(g, m, 4, 5, 7, {0.1, 0, 0}, {0, 0.2, 0}, {0, 0, 0.3}, {0, 0, 0});
  EXPECT_EQ(ijk(m, 0, 0, 0), 0);
  EXPECT_EQ(ijk(m, 3, 4, 6), m.npxyz - 1);
  EXPECT_EQ(m.npxyz, 140);
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    const auto idx = node_indices(m, n);
    ASSERT_EQ(ijk(m, idx[0], idx[1], idx[2]), n);
    ASSERT_EQ(idx[0], m.ix[n]);
    ASSERT_EQ(idx[1], m.iy[n]);
    ASSERT_EQ(idx[2], m.iz[n]);
    // k runs fastest, so the next number is the next node along z. At the last k the following
    // number belongs to another row, hence the guard.
    if (idx[2] + 1 < m.npz) {
      ASSERT_EQ(ijk(m, idx[0], idx[1], idx[2] + 1), n + 1);
    }
  }
}

TEST(GridModel, NodePositionInSinglePrecision) {
  general_record g;
  mgrid_record m;
  make_test_grid(g, m, 5, 5, 5, {0.1, 0, 0}, {0, 0.2, 0}, {0, 0, 0.3}, {-1, -2, -3});
  // Third node along x, second along y, fourth along z.
  const std::int64_t n = ijk(m, 2, 1, 3);
  // Origin plus index times step: -1 + 2 * 0.1 = -0.8, -2 + 1 * 0.2 = -1.8 and -3 + 3 * 0.3 =
  // -2.1.
  EXPECT_FLOAT_EQ(grx(g, m, n), -0.8f);
  EXPECT_FLOAT_EQ(gry(g, m, n), -1.8f);
  EXPECT_FLOAT_EQ(grz(g, m, n), -2.1f);
}

TEST(GridModel, CoordinateMapsRoundTrip) {
  struct grid_case {
    const char* what;
    std::array<double, 3> sx, sy, sz;
    bool box_frame;  // the box frame needs non-zero diagonal step components
  };
  const grid_case cases[] = {
      {"orthogonal", {0.1, 0, 0}, {0, 0.15, 0}, {0, 0, 0.2}, true},
      {"fcc primitive", {0, 0.2, 0.2}, {0.2, 0, 0.2}, {0.2, 0.2, 0}, false},
      {"hexagonal", {0.3, 0, 0}, {-0.15, 0.2598076211353316, 0}, {0, 0, 0.5}, true},
      {"triclinic", {0.2, 0.01, -0.02}, {0.05, 0.18, 0.01}, {-0.03, 0.04, 0.25}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    general_record g;
    mgrid_record m;
    make_test_grid(g, m, 6, 7, 8, c.sx, c.sy, c.sz, {-1.5, 0.5, 2.0});
    // A node's Cartesian position maps to its own indices.
    for (std::int64_t n : {std::int64_t{0}, ijk(m, 3, 2, 5), m.npxyz - 1}) {
      const auto idx = node_indices(m, n);
      // The position is built here from the origin and the step vectors, independently of the maps
      // under test. In the orthogonal case node (3, 2, 5) lies at (-1.2, 0.8, 3.0).
      const double p[3] = {g.xorigin + idx[0] * c.sx[0] + idx[1] * c.sy[0] + idx[2] * c.sz[0],
                           g.yorigin + idx[0] * c.sx[1] + idx[1] * c.sy[1] + idx[2] * c.sz[1],
                           g.zorigin + idx[0] * c.sx[2] + idx[1] * c.sy[2] + idx[2] * c.sz[2]};
      const auto f = x_to_index(g, m, p[0], p[1], p[2]);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(f[a], static_cast<double>(idx[a]), 1e-9);
      // The fcc steps have a zero diagonal (sx[0], sy[1] and sz[2]), so that case checks
      // x_to_index alone.
      if (!c.box_frame) continue;
      const auto xc = x_to_xc(g, m, p[0], p[1], p[2]);
      // The box frame is reached by two routes, from the Cartesian position and from the indices.
      // Both must agree before the way back to the indices is checked.
      const auto xc2 = index_to_xc(g, m, idx[0], idx[1], idx[2]);
      const auto back = xc_to_index(g, m, xc[0], xc[1], xc[2]);
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(xc[a], xc2[a], 1e-7);
        EXPECT_NEAR(back[a], static_cast<double>(idx[a]), 1e-7);
      }
    }
    if (!c.box_frame) continue;
    // Any point: xc_to_x(x_to_xc(p)) = p.
    const double p[3] = {-1.1, 0.93, 2.71};
    const auto xc = x_to_xc(g, m, p[0], p[1], p[2]);
    const auto q = xc_to_x(g, m, xc[0], xc[1], xc[2]);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(q[a], p[a], 1e-8);
    // With steps along the axes the box frame coincides with the Cartesian one, origin included,
    // so the coordinates come out unchanged.
    if (std::string(c.what) == "orthogonal") {
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(xc[a], p[a], 1e-8);
    }
  }
}

// Fixture with a 5 x 5 x 5 grid, small enough to work out node numbers by hand: node (i, j, k) is
// 25 i + 5 j + k. Each test sets nbas to the highest code it writes.
class NeighbourCodes : public ::testing::Test {
 protected:
  void SetUp() override { make_test_grid(g, m, 5, 5, 5, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, {0, 0, 0}); }
  void set(int i, int j, int k, int code) { m.gr[ijk(m, i, j, k)].code = code; }
  void set_neighbours(int i, int j, int k, int code) {
    // The offsets are added without a bounds check, so the centre must be an interior node.
    for (int t = 0; t < 26; ++t) set(i + general_record::nearx[t], j + general_record::neary[t], k + general_record::nearz[t], code);
  }
  general_record g;
  mgrid_record m;
};

TEST_F(NeighbourCodes, InteriorNode) {
  m.nbas = 4;
  set_neighbours(2, 2, 2, 3);
  EXPECT_EQ(code_near_grid(g, m, 2, 2, 2, 26), 3);
  EXPECT_EQ(code_near_grid(g, m, 2, 2, 2, 8), 3);
  EXPECT_EQ(code_near_grid_mix(g, m, 2, 2, 2), 3);
  set(3, 3, 3, 4);
  // One corner with another code is enough to spoil agreement: code_near_grid answers -1 and the
  // mix variant 0.
  EXPECT_EQ(code_near_grid(g, m, 2, 2, 2, 8), -1);
  EXPECT_EQ(code_near_grid_mix(g, m, 2, 2, 2), 0);
  // Seven assigned neighbours and a minimum of eight.
  set_neighbours(2, 2, 2, 0);
  for (int t = 0; t < 7; ++t) set(2 + general_record::nearx[t], 2 + general_record::neary[t], 2 + general_record::nearz[t], 2);
  // The last argument is an inclusive minimum of assigned neighbours: seven fall short of 8 and
  // give -2, but satisfy 7 and give the code.
  EXPECT_EQ(code_near_grid(g, m, 2, 2, 2, 8), -2);
  EXPECT_EQ(code_near_grid(g, m, 2, 2, 2, 7), 2);
  // Nothing assigned.
  set_neighbours(2, 2, 2, 0);
  // With a minimum of 0 the count cannot fall short, so the answer is -1 for no common code rather
  // than -2.
  EXPECT_EQ(code_near_grid(g, m, 2, 2, 2, 0), -1);
  EXPECT_EQ(code_near_grid_mix(g, m, 2, 2, 2), 0);
}

TEST_F(NeighbourCodes, NeighbourOutsideTheGridIsSkipped) {
  // Only the plane k = 0 is assigned; node (2, 2, npz-1) has no neighbour there, but the node
  // numbers of its k+1 neighbours are those of the next row's k = 0 nodes.
  m.nbas = 5;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) set(i, j, 0, 5);
  // Node (2, 2, 4) has number 64, and 65 is (2, 3, 0), which carries code 5. Stepping by number
  // without checking k would count it and return 5.
  EXPECT_EQ(code_near_grid(g, m, 2, 2, 4, 1), -2);
  EXPECT_EQ(code_near_grid_mix(g, m, 2, 2, 4), 0);
  // Node (0, 0, 0): the neighbours before it in the numbering are outside, not repeats of a code.
  set(0, 0, 0, 0);
  EXPECT_EQ(code_near_grid(g, m, 0, 0, 0, 8), -2);  // 3 assigned in-grid neighbours
  EXPECT_EQ(code_near_grid(g, m, 0, 0, 0, 3), 5);
}

TEST_F(NeighbourCodes, PeriodicWrap) {
  m.nbas = 7;
  set(4, 4, 4, 7);
  g.periodicity = "y";
  // From (0, 0, 0) the offset (-1, -1, -1) wraps to (4, 4, 4), the one assigned neighbour. The 25
  // unassigned ones do not count as a conflicting code.
  EXPECT_EQ(code_near_grid(g, m, 0, 0, 0, 1), 7);
  EXPECT_EQ(code_near_grid_mix(g, m, 0, 0, 0), 7);
  g.periodicity = "n";
  EXPECT_EQ(code_near_grid(g, m, 0, 0, 0, 1), -2);
  EXPECT_EQ(code_near_grid_mix(g, m, 0, 0, 0), 0);
}

TEST(GridModel, SinglePlaneWrapsOntoItself) {
  general_record g;
  mgrid_record m;
  make_test_grid(g, m, 3, 3, 1, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1}, {0, 0, 0});
  g.periodicity = "y";
  m.nbas = 2;
  for (auto& p : m.gr) p.code = 2;
  m.gr[ijk(m, 1, 1, 0)].code = 0;
  EXPECT_EQ(code_near_grid(g, m, 1, 1, 0, 26), -2);  // the node itself is among its wrapped neighbours
  // Each of the other 8 nodes is met once for each k offset, 8 * 3 = 24 visits, and repeats count.
  // The remaining two visits, at k - 1 and k + 1, land on the node itself, which is unassigned
  // here.
  EXPECT_EQ(code_near_grid(g, m, 1, 1, 0, 24), 2);
  m.gr[ijk(m, 1, 1, 0)].code = 2;
  EXPECT_EQ(code_near_grid(g, m, 1, 1, 0, 26), 2);
}

}  // namespace
}  // namespace quorvin
