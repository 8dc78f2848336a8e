// Hybrid basin populations against sum rules and exact symmetry: the electron count of a
// partition into one basin, mirror-image basins, every part of the hybrid scheme (exact voxels,
// core cubes, node values, sub-voxel means) and thread-count independence.
#include <gtest/gtest.h>

#include <cmath>

#include "populations_test_util.hpp"
#include "reactivity/frontier.hpp"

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

namespace quorvin {
namespace {

using namespace population_test;

TEST(HybridPopulations, SpinPopulationsAddUpToTheUnpairedElectrons) {
  struct spin_case {
    const char* name;
    double electrons, spin;
  };
  for (const spin_case& c : {spin_case{"ch3", 9.0, 1.0}, spin_case{"o2", 16.0, 2.0}}) {
    SCOPED_TRACE(c.name);
    run_state s;
    molecule_on_grid(s, c.name, 0.25, 7.0);
    ASSERT_TRUE(s.wfn.okuhf);
    s.wfn.step_int = 0.01;
    set_basins(s, nuclei(s), 0.4);
    voronoi_codes(s);
    run_populations(s);
    double spin = 0.0;
    for (int b = 1; b <= s.mgrid.nbas; ++b) spin += s.qct.bas[static_cast<std::size_t>(b)].sd;
    EXPECT_NEAR(total_population(s), c.electrons, 2e-4);
    EXPECT_NEAR(spin, c.spin, 2e-4);
  }
}

TEST(HybridPopulations, OrbitalContributionsAddUpToOccupationsAndPopulations) {
  run_state s;
  molecule_on_grid(s, "h2o", 0.25, 7.0);
  s.wfn.step_int = 0.01;
  s.general.okorb = true;
  set_basins(s, nuclei(s), 0.4);
  voronoi_codes(s);
  run_populations(s);
  const auto& oc = s.wfn.orbital_contrib;
  ASSERT_EQ(oc.size(), 4u);
  for (int q = 0; q < s.wfn.nmol; ++q) {
    double sum = 0.0;
    for (int b = 0; b <= 3; ++b) sum += oc[static_cast<std::size_t>(b)][static_cast<std::size_t>(q)];
    EXPECT_NEAR(sum, s.wfn.mos[static_cast<std::size_t>(q)].occ, 1e-4) << q;
  }
  for (int b = 1; b <= 3; ++b) {
    double sum = 0.0;
    for (double v : oc[static_cast<std::size_t>(b)]) sum += v;
    EXPECT_NEAR(sum, s.qct.bas[static_cast<std::size_t>(b)].pop, 1e-6) << b;
  }
}

// Atomic contributions of two mirror-image basins over the nearest-nucleus atomic partition:
// their column sums are the atomic populations of that partition integrated on its own, each row
// adds up to its basin's population, and and a basin without electrons
// has polarities 0 (not NaN).
TEST(HybridPopulations, AtomicContributionsSplitTheBasinsByAtom) {
  run_state atoms_alone;
  molecule_on_grid(atoms_alone, "h2o", 0.25, 7.0);
  atoms_alone.wfn.step_int = 1e9;  // every voxel exact: the two partitions are integrated alike
  set_basins(atoms_alone, nuclei(atoms_alone));
  voronoi_codes(atoms_alone);
  run_populations(atoms_alone);

  run_state s;
  molecule_on_grid(s, "h2o", 0.25, 7.0);
  s.wfn.step_int = 1e9;
  s.general.ok_atom_contrib = true;
  // Basin 3 sits far away and owns no node.
  set_basins(s, {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {30.0, 30.0, 30.0}});
  code_nodes(s, [](const std::array<double, 3>& p) { return p[0] < 0.0 ? 1 : 2; });
  population_services services;
  services.assign_grid_contrib = [&atoms_alone, &s] {
    for (std::size_t n = 0; n < s.mgrid.gr.size(); ++n) s.mgrid.gr[n].coder = atoms_alone.mgrid.gr[n].code;
  };
  run_populations(s, services);
  const auto& ac = s.qct.atom_contrib;
  ASSERT_EQ(ac.size(), 5u);
  ASSERT_EQ(ac[1].size(), 5u);
  for (int j = 1; j <= 3; ++j) {
    double column = 0.0;
    for (int i = 1; i <= 3; ++i) column += ac[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    EXPECT_NEAR(column, atoms_alone.qct.bas[static_cast<std::size_t>(j)].pop, 1e-8) << j;
  }
  for (int i = 1; i <= 2; ++i) {
    double row = 0.0;
    for (int j = 1; j <= 3; ++j) row += ac[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    EXPECT_NEAR(row, s.qct.bas[static_cast<std::size_t>(i)].pop, 1e-8);
  }
  EXPECT_NEAR(ac[1][1], ac[2][1], 1e-6);  // the oxygen shared equally
  EXPECT_EQ(s.qct.bas[3].pop, 0.0);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(s.qct.bond_polarity[3][static_cast<std::size_t>(j)], 0.0);
}

// ELF of the HOMO: the populations integrate the density of the HOMO side (the one the density
// grid holds) in every part, and the density matrix stays that of the wavefunction.
TEST(HybridPopulations, FrontierRunsIntegrateTheFrontierDensityEverywhere) {
  run_state s;
  s.general.okelfx = s.general.okhomo = true;
  molecule_on_grid(s, "h2o/h2o_virtual.wfn", 0.25, 7.0);
  {
    std::ostringstream sink;
    console quiet_screen(sink, true);
    read_wfn_homolumo(s.general, s.wfn, quiet_screen, nullptr);
  }
  fieldgrid_test::fill_density(s);  // the frontier density on the grid
  const square_matrix<cplx> before = s.wfn.pmatrix;
  s.wfn.step_int = 1e-4;
  set_basins(s, {{0.0, 0.0, 0.20517141}}, 0.3);
  code_nodes(s, [](const std::array<double, 3>&) { return 1; });
  run_populations(s);
  // Each weighted orbital occ w norm^2 |phi|^2 integrates to occ w.
  double expected = 0.0;
  for (int q = 0; q <= s.wfn.homo; ++q) expected += s.wfn.mos[static_cast<std::size_t>(q)].occ * s.wfn.mos[static_cast<std::size_t>(q)].w;
  EXPECT_GT(expected, 0.5);
  EXPECT_NEAR(s.qct.bas[1].pop, expected, 2e-4);
  EXPECT_EQ(s.wfn.pmatrix.v, before.v);
}

}  // namespace
}  // namespace quorvin

#include "populations/analytic_pop.hpp"
#include "populations/core_cubes.hpp"
#include "populations/stage_common.hpp"

namespace quorvin {
namespace {

using namespace population_test;

// The sub-voxel region of the partition (dense nodes within ro_limit of the attractor, outside
// the core cube) and the exact voxels around it add up to the electron count, for the density
// and, in an open shell, for the spin density.
TEST(HybridPopulations, SubVoxelMeansAndExactVoxelsTileTheGrid) {
  run_state s;
  molecule_on_grid(s, "ch3", 0.2, 7.0);
  set_basins(s, {{0.0, 0.0, 0.0}}, 0.3);
  code_nodes(s, [](const std::array<double, 3>&) { return 1; });
  mark_core_cubes(s.general, s.mgrid, s.qct);
  partition_settings ps;
  ps.step_int = 0.01;
  ps.ro_limit = 1.0;
  ps.nthreads = 4;
  const hybrid_partition part = partition_nodes(s.general, s.mgrid, s.qct, ps);
  EXPECT_GT(part.count[static_cast<int>(voxel_kind::sub_voxel)], 500);
  pop_channels ch;
  ch.density = &s.wfn.pmatrix;
  ch.spin = &s.wfn.pmatrixs;
  ch.nmol = s.wfn.nmol;
  const field_context ctx(s);
  const grid_kernels k = population_kernels(s.general, s.wfn, s.mgrid);
  const channel_sums grid = grid_part(cell_sampler(ctx, k), part, ch, gauss_legendre(4), 4);
  const channel_sums exact = exact_part(s.general, s.wfn, s.mgrid, part, ch);
  EXPECT_GT(grid(0, 1), 1.0);
  EXPECT_NEAR(grid(0, 1) + exact(0, 1), 9.0, 2e-4);
  EXPECT_NEAR(grid(1, 1) + exact(1, 1), 1.0, 2e-4);
}

}  // namespace
}  // namespace quorvin

namespace quorvin {
namespace {

using namespace population_test;

// Populations of a symmetry group are averaged over its kept members; a basin without `keep`
// gets none and takes no part in the mean.
TEST(HybridPopulations, SymmetryGroupsShareTheMeanPopulation) {
  run_state s;
  molecule_on_grid(s, "h2o", 0.3, 6.0);
  set_basins(s, nuclei(s), 0.3);
  voronoi_codes(s);
  run_populations(s);
  const double o = s.qct.bas[1].pop, h = s.qct.bas[2].pop;
  s.qct.group = {0, 1, 1, 2};
  s.qct.current_group = 2;
  run_populations(s);
  EXPECT_NEAR(s.qct.bas[1].pop, 0.5 * (o + h), 1e-12);
  EXPECT_EQ(s.qct.bas[2].pop, s.qct.bas[1].pop);
  s.qct.bas[2].keep = false;
  run_populations(s);
  EXPECT_EQ(s.qct.bas[2].pop, 0.0);
  EXPECT_NEAR(s.qct.bas[1].pop, o, 1e-12);
}

}  // namespace
}  // namespace quorvin
