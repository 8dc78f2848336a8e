// The assignment routes of the basin phase on fields of known basins: sums of Gaussians, whose
// basins are checked against the gradient lines of the analytic field, node by node.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "topology/basin_test_grid.hpp"
#include "topology/basins.hpp"

namespace quorvin {
namespace {

using test::gaussian;
using test::gaussian_grid;

struct route {
  const char* name;
  const char* algo;
  bool voronoi;
  double step;  // 0.15 bohr makes the grid coarse: the mixed scheme
};

const route routes[] = {
    {"offgrid", "offgrid", false, 0.1}, {"neargrid", "neargrid", false, 0.1}, {"ongrid", "ongrid", false, 0.1},
    {"mixed", "offgrid", false, 0.15},  {"voronoi", "voronoi", true, 0.1},
};

// A grid of about 5 x 3 x 3 bohr centred on the origin, with no node on the planes x = 0, y = 0,
// z = 0.
gaussian_grid centred_grid(const std::vector<gaussian>& centres, double step) {
  const int nx = static_cast<int>(std::lround(5.0 / step)) / 2 * 2, ny = static_cast<int>(std::lround(3.0 / step)) / 2 * 2;
  const double lx = -(nx - 1) * step / 2, ly = -(ny - 1) * step / 2;
  return gaussian_grid(centres, {lx, ly, ly}, {nx, ny, ny}, step);
}

// Three nuclei of different heights and widths: curved zero-flux surfaces.
std::vector<gaussian> three_nuclei() {
  return {{4.0, -1.3, 0.1, 0.0, 2.5}, {1.5, 1.1, 0.4, -0.1, 1.8}, {1.0, 0.6, -1.0, 0.15, 2.2}};
}

void run_assignment(gaussian_grid& t, const route& r, int threads = 4) {
  t.rs.general.algo = r.algo;
  t.rs.general.okvoronoi = r.voronoi;
  t.rs.general.nbproc = threads;
  assign_grid(t.rs.general, t.rs.wfn, t.rs.mgrid, t.rs.qct, t.rs.cube, t.report, t.screen);
}

TEST(AssignRoutes, MirrorPairSplitsAtTheMidPlane) {
  for (const route& r : routes) {
    SCOPED_TRACE(r.name);
    test::scratch_dir dir;
    auto t = centred_grid({{1.0, -1.0, 0.0, 0.0, 1.5}, {1.0, 1.0, 0.0, 0.0, 1.5}}, r.step);
    run_assignment(t, r);
    const mgrid_record& m = t.rs.mgrid;
    std::int64_t coded = 0, wrong = 0;
    for (std::int64_t n = 0; n < m.npxyz; ++n) {
      const int c = m.gr[static_cast<std::size_t>(n)].code;
      if (c == 0) continue;
      ++coded;
      if (c != (t.position(n)[0] < 0.0 ? 1 : 2)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(coded, m.npxyz / 2);
    if (r.voronoi) {
      EXPECT_EQ(coded, m.npxyz);
    }
    ASSERT_EQ(t.rs.qct.bas.size(), 3u);
    EXPECT_DOUBLE_EQ(t.rs.qct.bas[1].vol, t.rs.qct.bas[2].vol);
    EXPECT_GT(t.rs.qct.bas[1].vol, 0.0);
  }
}

TEST(AssignRoutes, UnequalNucleiFollowTheGradientLines) {
  // Allowed share of coded nodes whose basin differs from the analytic gradient line (the on-grid
  // walk has the known bias of node-to-node steps).
  const struct {
    route r;
    double allowed;
  } cases[] = {{routes[0], 0.002}, {routes[1], 0.02}, {routes[2], 0.05}, {routes[3], 0.03}};
  std::map<double, std::vector<int>> reference;  // per grid step: basin of every node
  for (const auto& c : cases) {
    SCOPED_TRACE(c.r.name);
    test::scratch_dir dir;
    auto t = centred_grid(three_nuclei(), c.r.step);
    run_assignment(t, c.r);
    const mgrid_record& m = t.rs.mgrid;
    // Every other node is compared (the reference lines are the costly part).
    std::vector<int>& ref = reference[c.r.step];
    if (ref.empty())
      for (std::int64_t n = 0; n < m.npxyz; ++n)
        ref.push_back(m.gr[static_cast<std::size_t>(n)].code == 0 || n % 2 ? 0 : t.reference_basin(t.position(n)));
    std::int64_t coded = 0, wrong = 0;
    for (std::int64_t n = 0; n < m.npxyz; n += 2) {
      const int code = m.gr[static_cast<std::size_t>(n)].code;
      if (code == 0) continue;
      ++coded;
      if (code != ref[static_cast<std::size_t>(n)]) ++wrong;
    }
    EXPECT_GT(coded, m.npxyz / 4);
    EXPECT_LE(static_cast<double>(wrong), c.allowed * static_cast<double>(coded)) << wrong << " of " << coded;
  }
}

TEST(AssignRoutes, CodesDoNotDependOnTheThreadCount) {
  const std::vector<gaussian> centres = three_nuclei();
  for (const route& r : routes) {
    SCOPED_TRACE(r.name);
    test::scratch_dir dir;
    auto one = centred_grid(centres, r.step);
    auto many = centred_grid(centres, r.step);
    run_assignment(one, r, 1);
    run_assignment(many, r, 8);
    EXPECT_EQ(one.codes(), many.codes());
  }
}

TEST(AssignRoutes, RefinementOptions) {
  test::scratch_dir dir;
  const std::vector<gaussian> pair = {{1.0, -1.0, 0.0, 0.0, 1.5}, {1.0, 1.0, 0.0, 0.0, 1.5}};
  // Without gradient paths the nodes whose assigned neighbours disagree stay unassigned.
  auto plain = centred_grid(pair, 0.1);
  plain.rs.general.okgradient = "n";
  run_assignment(plain, routes[0]);
  auto with_paths = centred_grid(pair, 0.1);
  run_assignment(with_paths, routes[0]);
  auto zeros = [](const gaussian_grid& t) {
    std::int64_t z = 0;
    for (int c : t.codes()) z += c == 0 ? 1 : 0;
    return z;
  };
  EXPECT_GT(zeros(plain), zeros(with_paths));
  // refine:f gives every node, faces and nodes below the threshold included, its nearest nucleus.
  auto full = centred_grid(pair, 0.1);
  full.rs.general.okreassign = "f";
  full.rs.general.thresh_assign = 0.5;
  run_assignment(full, routes[0]);
  for (std::int64_t n = 0; n < full.rs.mgrid.npxyz; ++n)
    ASSERT_EQ(full.rs.mgrid.gr[static_cast<std::size_t>(n)].code, full.position(n)[0] < 0.0 ? 1 : 2);
}

TEST(AssignRoutes, ThresholdAndFacesOfTheSortedSweep) {
  test::scratch_dir dir;
  auto t = centred_grid({{1.0, -1.0, 0.0, 0.0, 1.5}, {1.0, 1.0, 0.0, 0.0, 1.5}}, 0.1);
  // A threshold equal to the value of a node far from the spheres lists that node.
  const mgrid_record& m = t.rs.mgrid;
  const std::int64_t probe = ((m.npx / 2 - 5) * static_cast<std::int64_t>(m.npy) + m.npy / 2) * m.npz + m.npz - 4;
  t.rs.general.thresh_assign = m.grf[static_cast<std::size_t>(probe)];
  run_assignment(t, routes[0]);
  EXPECT_EQ(m.gr[static_cast<std::size_t>(probe)].code, 1);
  // The six faces are never listed, whatever their value.
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    const bool face = m.ix[n] == 0 || m.ix[n] == m.npx - 1 || m.iy[n] == 0 || m.iy[n] == m.npy - 1 || m.iz[n] == 0 ||
                      m.iz[n] == m.npz - 1;
    if (face) {
      ASSERT_EQ(m.gr[static_cast<std::size_t>(n)].code, 0) << n;
    }
  }
}

}  // namespace
}  // namespace quorvin
