// Kinetic energy of the basins: a Gaussian density split by a plane, core cubes of the population
// stage, virtual orbitals, and the scaling to the analytic total.
#include <gtest/gtest.h>

#include <cmath>

#include "integrals/energies.hpp"
#include "iqa/basin_symmetry.hpp"
#include "iqa/kinetic.hpp"
#include "iqa_fixtures.hpp"
#include "populations/core_cubes.hpp"

namespace quorvin {
namespace {

constexpr double alpha = 0.8;

std::vector<double> basin_kinetic(run_state& rs, bool scale, int threads = 3) {
  const field_context ctx(rs);
  kinetic_settings s;
  s.select_domain = !scale;
  s.nthreads = threads;
  const int nbas = rs.mgrid.nbas;
  kinetic(rs.general, rs.wfn, rs.mgrid, ctx, symmetry_of(rs.qct, nbas, false), s, rs.qct, rs.iqa_qct);
  return rs.iqa_qct.kinetic_energy;
}

// Two electrons in one s Gaussian at the origin; two basins meeting in the plane x = 0, which
// falls between the nodes (voxel faces lie on it).
void split_gaussian(run_state& rs) {
  test::load_s_wavefunction(rs, {{"He", {0, 0, 0}, 2.0}}, {{0, alpha}}, {{2.0, {test::s_norm(alpha)}}});
  test::partition_spec p;
  p.attractors = {{-1.0, 0, 0}, {1.0, 0, 0}};
  p.z = {0, 0};
  p.box = true;
  p.h = 0.25;
  p.lo = {-6.125, -6.0, -6.0};
  p.hi = {6.125, 6.0, 6.0};
  test::voronoi_partition(rs, p);
}

TEST(IqaKinetic, GaussianSplitInHalves) {
  test::scratch_dir dir;
  run_state rs;
  split_gaussian(rs);
  // Without scaling: 3 alpha / 2 per electron, half in each basin (the exact voxel integrals
  // cover the dense part; the tail below 1e-6 is left out).
  const std::vector<double> k = basin_kinetic(rs, false);
  EXPECT_NEAR(k[1] + k[2], 3.0 * alpha, 5e-4);
  EXPECT_NEAR(k[1], k[2], 1e-9);
  EXPECT_EQ(rs.qct.bas[1].ked, k[1]);
  // Scaled: the basins add up to the analytic kinetic energy.
  const std::vector<double> t = basin_kinetic(rs, true);
  EXPECT_NEAR(t[1] + t[2], ke(rs.general, rs.wfn), 1e-12);
  EXPECT_NEAR(ke(rs.general, rs.wfn), 3.0 * alpha, 1e-9);
  // A basin that is not kept is not computed and gets no ked.
  rs.qct.bas[2].keep = false;
  rs.qct.bas[2].ked = 0.0;
  const std::vector<double> kept = basin_kinetic(rs, false);
  EXPECT_EQ(kept[2], 0.0);
  EXPECT_EQ(rs.qct.bas[2].ked, 0.0);
  EXPECT_NEAR(kept[1], k[1], 1e-14);
}

TEST(IqaKinetic, CoreCubesOfThePopulationStage) {
  // The population stage integrates the core cubes exactly; with their marks and energies the
  // basin values stay those of the voxel integrals over every node.
  test::scratch_dir dir;
  run_state rs;
  test::load_molecule(rs, "h2o");
  test::atomic_partition(rs, 0.2, 4.0);
  const std::vector<double> plain = basin_kinetic(rs, false);
  for (int b = 1; b <= rs.mgrid.nbas; ++b) rs.qct.bas[static_cast<std::size_t>(b)].beta_radius = 0.5;
  const std::vector<core_cube> cubes = mark_core_cubes(rs.general, rs.mgrid, rs.qct);
  core_cube_kinetic(rs.general, rs.wfn, rs.mgrid, cubes, rs.iqa_qct);
  ASSERT_GT(rs.iqa_qct.kinetic_energy_core[1], 10.0);
  const std::vector<double> cored = basin_kinetic(rs, false);
  for (int b = 1; b <= rs.mgrid.nbas; ++b) EXPECT_NEAR(cored[static_cast<std::size_t>(b)], plain[static_cast<std::size_t>(b)], 1e-9);
}

TEST(IqaKinetic, VirtualOrbitalsAddNothing) {
  // The same water with its 14 virtual orbitals: the grid part weights orbitals by occupation.
  test::scratch_dir dir;
  std::vector<double> k[2];
  const char* files[2] = {"h2o/h2o.wfn", "h2o/h2o_virtual.wfn"};
  for (int f = 0; f < 2; ++f) {
    run_state rs;
    rs.general.noquiet = false;
    test::load_wavefunction(rs, files[f]);
    test::atomic_partition(rs, 0.25, 6.0);
    k[f] = basin_kinetic(rs, false);
  }
  for (std::size_t b = 1; b <= 3; ++b) EXPECT_NEAR(k[0][b], k[1][b], 2e-5);
}

}  // namespace
}  // namespace quorvin
