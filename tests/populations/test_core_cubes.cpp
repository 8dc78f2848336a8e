// Core cubes: their size from the core radius, their clipping to the grid and to the basin's own
// nodes, their marks, and the kinetic energy they hold.
#include <gtest/gtest.h>

#include <cmath>

#include "grid/grid_model.hpp"
#include "populations/core_cubes.hpp"
#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

// A bare 11 x 11 x 11 grid of step 0.2 bohr centred on the origin, every node in basin 1.
void bare_grid(run_state& s) {
  fieldgrid_test::set_grid(s, {-1.0, -1.0, -1.0}, 0.2, {11, 11, 11});
  set_basins(s, {{0.0, 0.0, 0.0}});
  code_nodes(s, [](const std::array<double, 3>&) { return 1; });
}

TEST(CoreCubes, HalfWidthFromTheCoreRadius) {
  run_state s;
  bare_grid(s);
  const double corner = std::sqrt(3.0) * 0.2;  // distance of the corner of the half-width-1 cube
  struct width_case {
    double radius;
    int half;
  };
  for (const width_case& c : {width_case{0.0, 0}, width_case{-1.0, 0}, width_case{1e-6, 1}, width_case{corner, 1},
                              width_case{corner * 1.0001, 2}, width_case{2.0 * corner, 2}, width_case{3.5 * corner, 4}}) {
    SCOPED_TRACE(c.radius);
    EXPECT_EQ(core_half_width(s.mgrid, c.radius), c.half);
  }
}

TEST(CoreCubes, CubesStayInsideTheGridAndTheirBasin) {
  run_state s;
  bare_grid(s);
  const std::array<int, 3> centre{5, 5, 5}, edge{1, 5, 5};
  EXPECT_EQ(clipped_half_width(s.mgrid, centre, 1, 3), 3);
  EXPECT_EQ(clipped_half_width(s.mgrid, centre, 1, 9), 5);  // the grid ends 5 nodes away
  EXPECT_EQ(clipped_half_width(s.mgrid, edge, 1, 3), 1);
  EXPECT_EQ(clipped_half_width(s.mgrid, centre, 2, 3), -1);  // the attractor node is not its own
  // A node of another basin at Chebyshev distance 2 (a corner of the cube of half-width 2).
  s.mgrid.gr[static_cast<std::size_t>(ijk(s.mgrid, 7, 3, 7))].code = 2;
  EXPECT_EQ(clipped_half_width(s.mgrid, centre, 1, 4), 1);
}

TEST(CoreCubes, MarksAndNodeCounts) {
  run_state s;
  bare_grid(s);
  set_basins(s, {{0.0, 0.0, 0.0}, {0.8, 0.8, 0.8}});
  s.qct.bas[1].beta_radius = 2.0 * std::sqrt(3.0) * 0.2;  // half-width 2
  s.qct.bas[2].beta_radius = 0.0;                        // the attractor node alone
  code_nodes(s, [](const std::array<double, 3>& p) { return p[0] > 0.7 && p[1] > 0.7 && p[2] > 0.7 ? 2 : 1; });
  const std::vector<core_cube> cubes = mark_core_cubes(s.general, s.mgrid, s.qct);
  EXPECT_EQ(s.qct.bas[1].nbeta, 125);
  EXPECT_EQ(s.qct.bas[2].nbeta, 1);
  EXPECT_EQ(cubes[2].centre, (std::array<int, 3>{9, 9, 9}));
  long marked = 0;
  for (auto v : s.qct.gr_beta) marked += v;
  EXPECT_EQ(marked, 126);
  EXPECT_EQ(s.qct.gr_beta[static_cast<std::size_t>(ijk(s.mgrid, 9, 9, 9))], 1);
  EXPECT_EQ(s.qct.gr_beta[static_cast<std::size_t>(ijk(s.mgrid, 8, 8, 8))], 0);
}

// One cube over the whole box around water holds the whole kinetic energy of the molecule.
TEST(CoreCubes, AWholeBoxCubeHoldsTheKineticEnergy) {
  run_state s;
  test::load_molecule(s, "h2o");
  fieldgrid_test::set_grid(s, {-8.0, -8.0, -8.0}, 0.5, {33, 33, 33});
  set_basins(s, {{0.0, 0.0, 0.0}}, 100.0);
  code_nodes(s, [](const std::array<double, 3>&) { return 1; });
  const std::vector<core_cube> cubes = mark_core_cubes(s.general, s.mgrid, s.qct);
  ASSERT_EQ(cubes[1].half, 16);
  for (int threads : {1, 4}) {
    s.general.nbproc = threads;
    core_cube_kinetic(s.general, s.wfn, s.mgrid, cubes, s.iqa_qct);
    EXPECT_NEAR(s.iqa_qct.kinetic_energy_core[1], 75.85964332, 2e-6);  // the reference's kinetic energy
  }
}

}  // namespace
}  // namespace quorvin
