// Boundary cells split between basins by the sorted sweep, on fields of known basins: two equal
// Gaussians, whose boundary is their mirror plane, on grids that put that plane midway between
// two layers of nodes, through a layer of nodes, or at a slant just beside a layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "populations/node_loops.hpp"
#include "support/test_support.hpp"
#include "topology/basin_test_grid.hpp"
#include "topology/basins.hpp"

namespace quorvin {
namespace {

using test::gaussian;
using test::gaussian_grid;

// Every interior node listed (its path decides its basin), the faces left unassigned.
void assign(gaussian_grid& t, int threads = 4) {
  t.rs.general.algo = "offgrid";
  t.rs.general.nbproc = threads;
  t.rs.general.thresh_assign = 1e-12;
  t.rs.general.okreassign = "y";
  assign_grid(t.rs.general, t.rs.wfn, t.rs.mgrid, t.rs.qct, t.rs.cube, t.report, t.screen);
}

// Basin volumes from whole cells only (the node counts).
std::vector<double> whole_cell_volumes(const mgrid_record& m) {
  std::vector<double> v(static_cast<std::size_t>(m.nbas) + 1, 0.0);
  for (const grid_point& p : m.gr) v[static_cast<std::size_t>(p.code)] += m.dv;
  return v;
}

// Integral of the field over each basin by the node loop of the population drivers (node value
// times the cell volume, split cells shared).
std::vector<double> field_integrals(gaussian_grid& t) {
  const field_context ctx(t.rs.general, t.rs.wfn, t.rs.mgrid, t.rs.cube);
  const basin_filter visit(t.rs.qct, t.rs.mgrid.nbas);
  const mgrid_record& m = t.rs.mgrid;
  return line_sums(ctx, visit, static_cast<std::size_t>(m.nbas) + 1, 4, nullptr,
                   [&](point_workspace&, std::int64_t n, int b, double* acc) {
                     acc[b] += static_cast<double>(m.grf[static_cast<std::size_t>(n)]) * m.dv;
                   });
}

TEST(BoundaryShares, MirrorPlaneBetweenOrThroughNodeLayers) {
  const std::vector<gaussian> pair = {{1.0, -1.0, 0.0, 0.0, 1.5}, {1.0, 1.0, 0.0, 0.0, 1.5}};
  const double h = 0.1;
  const struct {
    const char* what;
    int nx;  // even: nodes at +-(m + 1/2) h; odd: a layer of nodes on the plane x = 0
  } cases[] = {{"between two layers", 50}, {"through a layer", 51}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::scratch_dir dir;
    gaussian_grid t(pair, {-(c.nx - 1) * h / 2, -1.45, -1.45}, {c.nx, 30, 30}, h);
    assign(t);
    const auto& b = t.rs.qct.bas;
    // Each basin is one half of the interior cells (the plane splits them in two).
    const double half = 0.5 * static_cast<double>(c.nx - 2) * 28 * 28 * t.rs.mgrid.dv;
    EXPECT_NEAR(b[1].vol, half, 1e-9 * half);
    EXPECT_NEAR(b[2].vol, half, 1e-9 * half);
    const auto pop = field_integrals(t);
    EXPECT_NEAR(pop[1], pop[2], 1e-9 * pop[1]);
    if (c.nx % 2 == 1) {
      // Whole cells would give the layer on the plane to one side.
      const auto whole = whole_cell_volumes(t.rs.mgrid);
      EXPECT_GT(std::fabs(whole[1] - whole[2]), 0.02 * 28 * 28 * t.rs.mgrid.dv);
    }
  }
}

TEST(BoundaryShares, SlantedPlaneBesideALayerOfNodes) {
  // Mirror images about the plane x = y; nodes (i, j) lie at x - y = (i - j) h + 0.03, so the
  // layer i = j runs 0.021 bohr from the plane, on the side of the basin at x > y.
  const double h = 0.1;
  const std::vector<gaussian> pair = {{1.0, 0.8, -0.8, 0.0, 1.2}, {1.0, -0.8, 0.8, 0.0, 1.2}};
  test::scratch_dir dir;
  gaussian_grid t(pair, {-1.97, -2.0, -1.0}, {40, 40, 21}, h);
  assign(t);
  const mgrid_record& m = t.rs.mgrid;
  // The part x > y of the interior cells (exact: they tile a rectangle in x and y).
  const double x0 = -1.97 + h / 2, x1 = x0 + 38 * h, y0 = -2.0 + h / 2, y1 = y0 + 38 * h;
  double area = 0.0;  // of {x > y} in [x0, x1] x [y0, y1], by strips in x
  const int strips = 400000;
  for (int s = 0; s < strips; ++s) {
    const double x = x0 + (s + 0.5) * (x1 - x0) / strips;
    area += std::clamp(x - y0, 0.0, y1 - y0) * (x1 - x0) / strips;
  }
  const double exact = area * 19 * h;
  const double layer = 38 * 19 * h * h * h;  // one layer of cells along the plane (38 sqrt(2) h by 19 h by h / sqrt(2))
  const auto whole = whole_cell_volumes(m);
  // Whole cells hand the layer beside the plane to the basin at x > y: about a quarter of a layer.
  EXPECT_GT(whole[1] - exact, 0.15 * layer);
  // Split cells follow the plane.
  EXPECT_NEAR(t.rs.qct.bas[1].vol, exact, 0.02 * layer);
  EXPECT_NEAR(t.rs.qct.bas[1].vol + t.rs.qct.bas[2].vol, whole[1] + whole[2], 1e-9);
}

TEST(BoundaryShares, SameOnAnyNumberOfThreads) {
  const std::vector<gaussian> three = {{4.0, -1.3, 0.1, 0.0, 2.5}, {1.5, 1.1, 0.4, -0.1, 1.8}, {1.0, 0.6, -1.0, 0.15, 2.2}};
  test::scratch_dir dir;
  gaussian_grid one(three, {-2.45, -1.45, -1.45}, {50, 30, 30}, 0.1);
  gaussian_grid many(three, {-2.45, -1.45, -1.45}, {50, 30, 30}, 0.1);
  assign(one, 1);
  assign(many, 8);
  const auto& a = one.rs.mgrid.shares;
  const auto& b = many.rs.mgrid.shares;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_GT(a.size(), 100u);
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k].node, b[k].node);
    ASSERT_EQ(a[k].basin, b[k].basin);
    ASSERT_EQ(a[k].fraction, b[k].fraction);
    ASSERT_EQ(a[k].weight, b[k].weight);
  }
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(one.rs.qct.bas[static_cast<std::size_t>(c)].vol, many.rs.qct.bas[static_cast<std::size_t>(c)].vol);
}

}  // namespace
}  // namespace quorvin
