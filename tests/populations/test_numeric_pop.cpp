// Numerical population driver against the exact (hybrid) integration on the same partition, its
// spin, orbital and frontier sums against sum rules, the switches it must leave as they were,
// and the condensed atomic Laplacian, whose integral over all space vanishes.
#include <gtest/gtest.h>

#include <cmath>

#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

std::string run_numerical(run_state& s, const population_services& services = {}) {
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  quadrature_pop(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen, report, services);
  return out.str();
}

TEST(NumericPop, PopulationsAgreeWithTheExactIntegration) {
  // Nearest-nucleus cells of water and of the methyl radical (spin populations), the exact
  // voxel integrals of the hybrid driver as reference.
  struct mol_case {
    const char* name;
    int proots;  // 0: automatic orders
  };
  for (const mol_case& c : {mol_case{"h2o", 0}, mol_case{"h2o", 3}, mol_case{"ch3", 0}}) {
    SCOPED_TRACE(std::string(c.name) + " quadrature:" + std::to_string(c.proots));
    run_state s;
    nuclear_cells(s, c.name, 0.15, 6.0);
    s.general.nbproc = 4;
    run_populations(s);
    std::vector<double> pop, sd;
    for (int b = 1; b <= s.mgrid.nbas; ++b) {
      pop.push_back(s.qct.bas[static_cast<std::size_t>(b)].pop);
      sd.push_back(s.qct.bas[static_cast<std::size_t>(b)].sd);
    }
    s.wfn.proots = c.proots;
    run_numerical(s);
    double spin = 0.0;
    for (int b = 1; b <= s.mgrid.nbas; ++b) {
      EXPECT_NEAR(s.qct.bas[static_cast<std::size_t>(b)].pop, pop[static_cast<std::size_t>(b - 1)], 0.01) << b;
      EXPECT_NEAR(s.qct.bas[static_cast<std::size_t>(b)].sd, sd[static_cast<std::size_t>(b - 1)], 0.01) << b;
      spin += s.qct.bas[static_cast<std::size_t>(b)].sd;
    }
    if (s.wfn.okuhf) {
      EXPECT_NEAR(spin, 1.0, 0.01);
    }
  }
}

TEST(NumericPop, OrbitalContributionsAndFrontierClasses) {
  run_state s;
  nuclear_cells(s, "h2o", 0.15, 6.0);
  s.general.okorb = true;
  s.general.oksuper = true;  // neither side asked: every dd 0, every class -1
  run_numerical(s);
  ASSERT_EQ(s.wfn.orbital_contrib.size(), 4u);
  for (int q = 0; q < s.wfn.nmol; ++q) {
    double total = 0.0;
    for (int b = 0; b <= 3; ++b) total += s.wfn.orbital_contrib[static_cast<std::size_t>(b)][static_cast<std::size_t>(q)];
    EXPECT_NEAR(total, s.wfn.mos[static_cast<std::size_t>(q)].occ, 0.01) << "orbital " << q + 1;
  }
  for (int b = 1; b <= 3; ++b) {
    EXPECT_EQ(s.qct.bas[static_cast<std::size_t>(b)].dd, 0.0);
    EXPECT_EQ(s.qct.bas[static_cast<std::size_t>(b)].nuc, -1);
  }
}

// A driver called with atomic contributions in a field that is not the ELF (an MEP run) and in an
// ELF run: the atomic partition is built with okelf off, okelf comes back as it was, and only
// the ELF run corrects its synaptic orders.
TEST(NumericPop, TheElfSwitchComesBackAsItWas) {
  for (bool cube : {false, true})
    for (bool elf : {false, true}) {
      SCOPED_TRACE(std::string(cube ? "cube input" : "numerical") + (elf ? ", ELF" : ", MEP"));
      run_state s;
      nuclear_cells(s, "h2o", 0.15, 4.0);
      s.general.okrho = false;
      s.general.okmep = !elf;
      s.general.okelf = elf;
      s.general.okrho2 = true;
      s.general.okbas = true;
      s.general.ok_atom_contrib = true;
      s.mgrid.grf = s.mgrid.grho;
      if (cube) {
        // A cube run: the density the refinement samples is the spline of the density grid.
        s.general.okwfn = false;
        s.general.fxmin = s.general.xorigin;
        s.general.fymin = s.general.yorigin;
        s.general.fzmin = s.general.zorigin;
        s.mgrid.fdx = s.mgrid.fdy = s.mgrid.fdz = 0.15;
        s.general.fxmax = s.general.fxmin + (s.mgrid.npx - 1) * 0.15;
        s.general.fymax = s.general.fymin + (s.mgrid.npy - 1) * 0.15;
        s.general.fzmax = s.general.fzmin + (s.mgrid.npz - 1) * 0.15;
      }
      bool elf_while_building = true;
      int corrections = 0;
      population_services services;
      services.assign_grid_contrib = [&] {
        elf_while_building = s.general.okelf;
        for (std::int64_t n = 0; n < s.mgrid.npxyz; ++n) s.mgrid.gr[static_cast<std::size_t>(n)].coder = s.mgrid.gr[static_cast<std::size_t>(n)].code;
      };
      services.correction_synaptic_order = [&] { ++corrections; };
      std::ostringstream out;
      console screen(out, true);
      report_file report;
      if (cube)
        low_pop(s.general, s.wfn, s.mgrid, s.cube, s.qct, s.iqa_qct, screen, report, services);
      else
        quadrature_pop(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen, report, services);
      EXPECT_FALSE(elf_while_building);
      EXPECT_EQ(s.general.okelf, elf);
      EXPECT_EQ(corrections, !cube && elf ? 1 : 0);
      // Every basin is its own atom here: its contribution is its population (up to the
      // refinement near the attractors, which the cube-input contributions leave out).
      for (int b = 1; b <= 3; ++b)
        EXPECT_NEAR(s.qct.atom_contrib[static_cast<std::size_t>(b)][static_cast<std::size_t>(b)], s.qct.bas[static_cast<std::size_t>(b)].pop,
                    cube ? 0.05 : 1e-9);
    }
}

TEST(NumericPop, CondensedLaplacianIntegratesToZeroOverAllSpace) {
  run_state s;
  molecule_on_grid(s, "h2", 0.15, 6.0);
  s.wfn.step_int = 0.001;
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  // One basin: the integral of the Laplacian over a box holding the density is 0. The mirror
  // halves of H2 are bounded by a zero-flux plane, so each integral vanishes as well.
  set_basins(s, {{0.0, 0.0, 0.0}});
  code_nodes(s, [](const std::array<double, 3>&) { return 1; });
  std::vector<double> l = quadrature_lap(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen, report);
  EXPECT_NEAR(l[1], 0.0, 0.02);
  double cells = 0.0;
  for (double v : s.mgrid.lrho) cells += v;
  EXPECT_NEAR(cells, l[1], 1e-9);
  set_basins(s, nuclei(s));
  code_nodes(s, [](const std::array<double, 3>& p) { return p[2] > 0.0 ? 1 : 2; });
  l = quadrature_lap(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen, report);
  EXPECT_NEAR(l[1], l[2], 1e-5);
  EXPECT_NEAR(l[1], 0.0, 0.02);
  EXPECT_NE(out.str().find(" Condensed Atomic Laplacian\n ==========================\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvin
