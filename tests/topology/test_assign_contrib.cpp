// QTAIM atoms of a density grid beside another field: capture spheres, walks up the density, the
// nearest coded node, the atomic volumes and the assigned share.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "topology/basin_grid.hpp"
#include "topology/basin_test_grid.hpp"
#include "topology/basins.hpp"

namespace quorvin {
namespace {

using test::gaussian;
using test::gaussian_grid;

// The density grid of the Gaussians beside an analysed field (any field: the walks read grho).
gaussian_grid on_grid(const std::vector<gaussian>& centres) {
  return gaussian_grid(centres, {-2.45, -1.45, -1.45}, {50, 30, 30}, 0.1);
}
void density_beside_field(gaussian_grid& t, int threads = 4) {
  t.rs.general.okrho = false;
  t.rs.general.okelf = true;
  t.rs.general.nbproc = threads;
  t.rs.mgrid.grho = t.rs.mgrid.grf;
  std::fill(t.rs.mgrid.grf.begin(), t.rs.mgrid.grf.end(), 0.5f);
}

std::string run(gaussian_grid& t) {
  t.report.open("contrib.pop");
  assign_grid_contrib(t.rs.general, t.rs.mgrid, t.rs.qct, t.report);
  t.report.close();
  return test::read_file("contrib.pop");
}

TEST(AssignContrib, MirrorAtomsShareTheGrid) {
  test::scratch_dir dir;
  auto t = on_grid({{1.0, -1.0, 0.0, 0.0, 1.5, 7}, {1.0, 1.0, 0.0, 0.0, 1.5, 7}});
  density_beside_field(t);
  t.rs.mgrid.gr[5].code = 3;  // the field's codes are left alone
  EXPECT_EQ(run(t), "sum.     100.00% assigned.\n\n");
  const mgrid_record& m = t.rs.mgrid;
  for (std::int64_t n = 0; n < m.npxyz; ++n)
    ASSERT_EQ(m.gr[static_cast<std::size_t>(n)].coder, t.position(n)[0] < 0.0 ? 1 : 2) << n;
  EXPECT_EQ(m.gr[5].code, 3);
  const auto& at = t.rs.qct.bas_at;
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[1].name, "N");
  EXPECT_DOUBLE_EQ(at[1].xbas, -1.0);
  EXPECT_DOUBLE_EQ(at[1].vol, at[2].vol);
  EXPECT_NEAR(at[1].vol + at[2].vol, static_cast<double>(m.npxyz) * m.dv, 1e-9);
}

TEST(AssignContrib, WalksFollowTheDensity) {
  // Unequal atoms: the node-to-node walks follow the gradient lines up to their known grid bias;
  // the codes are the same on any number of threads.
  const std::vector<gaussian> centres = {{4.0, -1.3, 0.1, 0.0, 2.5}, {1.5, 1.1, 0.4, -0.1, 1.8}, {1.0, 0.6, -1.0, 0.15, 2.2}};
  test::scratch_dir dir;
  auto one = on_grid(centres);
  auto many = on_grid(centres);
  density_beside_field(one, 1);
  density_beside_field(many, 8);
  one.rs.general.thresh_assign = many.rs.general.thresh_assign = 0.05;
  run(one);
  run(many);
  std::int64_t wrong = 0, walked = 0;
  const mgrid_record& m = one.rs.mgrid;
  for (std::int64_t n = 0; n < m.npxyz; ++n) {
    ASSERT_EQ(m.gr[static_cast<std::size_t>(n)].coder, many.rs.mgrid.gr[static_cast<std::size_t>(n)].coder);
    if (m.grho[static_cast<std::size_t>(n)] <= 0.05f) continue;
    ++walked;
    if (m.gr[static_cast<std::size_t>(n)].coder != one.reference_basin(one.position(n))) ++wrong;
  }
  EXPECT_GT(walked, 1000);
  EXPECT_LE(wrong, walked / 20);
}

TEST(AssignContrib, SeedsAndTheirAbsence) {
  test::scratch_dir dir;
  // Capture spheres too small to hold a node: nothing is seeded, nothing assigned.
  auto none = on_grid({{1.0, -1.02, 0.02, 0.02, 1.5}, {1.0, 1.02, 0.02, 0.02, 1.5}});
  density_beside_field(none);
  for (atom& a : none.rs.general.atoms) a.radius = 0.01;
  EXPECT_EQ(run(none), "sum.       0.00% assigned.\n\n");
  for (const grid_point& p : none.rs.mgrid.gr) ASSERT_EQ(p.coder, 0);
  // Overlapping spheres: the nodes of the overlap take the higher atom number.
  auto overlap = on_grid({{1.0, -0.2, 0.05, 0.05, 1.5}, {1.0, 0.2, 0.05, 0.05, 1.5}});
  density_beside_field(overlap);
  for (atom& a : overlap.rs.general.atoms) a.radius = 0.5;
  run(overlap);
  const basin_grid grid(overlap.rs.general, overlap.rs.mgrid);
  node_index c;
  ASSERT_TRUE(grid.nearest({0.05, 0.05, 0.05}, c));
  EXPECT_EQ(overlap.rs.mgrid.gr[static_cast<std::size_t>(grid.node(c.i, c.j, c.k))].coder, 2);
}

}  // namespace
}  // namespace quorvin
