// Hybrid basin populations against sum rules and exact symmetry: the electron count of a
// partition into one basin, mirror-image basins, every part of the hybrid scheme (exact voxels,
// core cubes, node values, sub-voxel means) and thread-count independence.
#include <gtest/gtest.h>

#include <cmath>

#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

struct one_basin_case {
  const char* what;
  double step_int;
  std::array<double, 3> attractor;
  double beta;
  double tolerance;
};

TEST(HybridPopulations, OneBasinHoldsEveryElectron) {
  for (const one_basin_case& c : {
           // Every voxel exact: the box integrals alone.
           one_basin_case{"exact voxels", 0.0, {40.0, 40.0, 40.0}, 0.0, 1e-6},
           // Exact voxels, core cube, sub-voxel means around the oxygen and node values.
           one_basin_case{"hybrid", 0.01, {0.0, 0.0, 0.20517141}, 0.5, 2e-4},
       }) {
    SCOPED_TRACE(c.what);
    run_state s;
    molecule_on_grid(s, "h2o", 0.25, 8.0);
    s.wfn.step_int = c.step_int;
    set_basins(s, {c.attractor}, c.beta);
    code_nodes(s, [](const std::array<double, 3>&) { return 1; });
    run_populations(s);
    EXPECT_NEAR(s.qct.bas[1].pop, 10.0, c.tolerance);
  }
}

TEST(HybridPopulations, MirrorImageBasinsHoldHalfTheElectronsEach) {
  run_state s;
  molecule_on_grid(s, "h2o", 0.2, 7.0);
  s.wfn.step_int = 0.01;
  // The two hydrogens as attractors (core cubes and sub-voxel regions mirror each other), the
  // plane x = 0 as boundary; no node lies on it.
  set_basins(s, {{-1.42497868, 0.0, -0.87841271}, {1.42497868, 0.0, -0.87841271}}, 0.3);
  code_nodes(s, [](const std::array<double, 3>& p) { return p[0] < 0.0 ? 1 : 2; });
  for (int threads : {1, 4}) {
    s.general.nbproc = threads;
    run_populations(s);
    EXPECT_NEAR(s.qct.bas[1].pop, s.qct.bas[2].pop, 1e-6);
    EXPECT_NEAR(total_population(s), 10.0, 2e-4);
    EXPECT_GT(s.qct.bas[1].nbeta, 1);
  }
}

TEST(HybridPopulations, ResultsDoNotDependOnTheThreadCount) {
  run_state s;
  molecule_on_grid(s, "h2o", 0.3, 6.0);
  s.wfn.step_int = 0.01;
  set_basins(s, nuclei(s), 0.4);
  voronoi_codes(s);
  std::vector<double> first;
  for (int threads : {1, 3, 8}) {
    s.general.nbproc = threads;
    run_populations(s);
    std::vector<double> pops;
    for (int b = 1; b <= 3; ++b) pops.push_back(s.qct.bas[static_cast<std::size_t>(b)].pop);
    if (first.empty()) first = pops;
    for (int b = 0; b < 3; ++b) EXPECT_EQ(pops[static_cast<std::size_t>(b)], first[static_cast<std::size_t>(b)]) << threads;
  }
  EXPECT_NEAR(first[0] + first[1] + first[2], 10.0, 5e-4);
  EXPECT_NEAR(first[1], first[2], 1e-6);
}

}  // namespace
}  // namespace quorvin
