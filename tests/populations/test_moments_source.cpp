// Basin moments against the molecular dipole, the source function against the density it
// reconstructs, the population error of a basin holding everything, and the condensed frontier
// window.
#include <gtest/gtest.h>

#include <cmath>

#include "fields/field_dispatch.hpp"
#include "populations/orbital_contrib.hpp"
#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

// Water partitioned by nearest nucleus (basin i = atom i), populations done.
void water_basins(run_state& s, double h) {
  molecule_on_grid(s, "h2o", h, 6.0);
  s.wfn.step_int = 0.01;
  set_basins(s, nuclei(s), 0.4);
  voronoi_codes(s);
  run_populations(s);
}

TEST(BasinMoments, BasinDipolesAndChargesRebuildTheMolecularDipole) {
  run_state s;
  water_basins(s, 0.2);
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  s.general.okpol = true;
  moments_quadrature_pop(s.general, s.wfn, s.mgrid, s.cube, s.qct, s.iqa_qct, screen, report);
  // The reference package's dipole of this wavefunction: (0, 0, -0.865110) a.u.
  EXPECT_NEAR(s.general.dipolex, 0.0, 1e-6);
  EXPECT_NEAR(s.general.dipoley, 0.0, 1e-6);
  EXPECT_NEAR(s.general.dipolez, -0.865110, 0.02);
  EXPECT_NEAR(s.general.norm_dipole, 0.865110, 0.02);
  EXPECT_EQ(s.qct.bas[1].z, 8);
  EXPECT_EQ(s.qct.bas[2].z, 1);
  // Mirror-image hydrogens: mirrored dipoles, equal quadrupole norms.
  EXPECT_NEAR(s.qct.bas[2].m[1], -s.qct.bas[3].m[1], 1e-6);
  EXPECT_NEAR(s.qct.bas[2].m2_norm, s.qct.bas[3].m2_norm, 1e-6);
  EXPECT_TRUE(s.iqa_qct.popie.empty());  // the orbital-pair tables belong to IQA runs only
}

TEST(SourceFunction, SourcesOfTheAtomsRebuildTheDensityAtAPoint) {
  run_state s;
  water_basins(s, 0.2);
  s.wfn.accsource = "fast";
  s.general.nbproc = 4;
  // Two candidates: one on the oxygen (left out) and one on an O-H bond.
  const atom& o = s.general.atoms[0];
  const atom& h = s.general.atoms[1];
  s.qct.cp.assign(2, critical_points{});
  s.qct.cp[0].x = o.xat + 0.1;
  s.qct.cp[0].y = o.yat;
  s.qct.cp[0].z = o.zat;
  s.qct.cp[1].x = o.xat + 0.7 * (h.xat - o.xat);
  s.qct.cp[1].y = o.yat + 0.7 * (h.yat - o.yat);
  s.qct.cp[1].z = o.zat + 0.7 * (h.zat - o.zat);
  s.general.save_ncp = 2;
  std::ostringstream out;
  console screen(out, true);
  function_source(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen);
  ASSERT_EQ(s.wfn.sonum.size(), 1u);
  EXPECT_EQ(s.wfn.sonum[0], 1);
  EXPECT_EQ(s.general.save_ncp, 2);  // the critical-point count is left alone
  const field_context ctx(s);
  point_workspace ws(ctx);
  const double rho_p = rho(ctx, ws, s.qct.cp[1].x, s.qct.cp[1].y, s.qct.cp[1].z);
  EXPECT_NEAR(s.wfn.source_rho[0], rho_p, 1e-12);
  // -1/(4 pi) int lap rho / |r - P| over all space is rho(P); the far hydrogen's basin is a
  // sink (negative source) at this point, and without it the sum would overshoot by 16 %.
  EXPECT_NEAR(s.wfn.sourcer[0], rho_p, 0.02 * rho_p);
  EXPECT_LT(s.wfn.source_error[0], 2.0);
  EXPECT_LT(s.wfn.ldm_source[0][2], -5.0);
  double percent = 0.0;
  for (double v : s.wfn.ldm_source[0]) percent += v;
  EXPECT_NEAR(percent, 100.0, 1e-9);
  // A later analysis with no retained point leaves tables of its own size.
  s.qct.cp.resize(1);
  s.general.save_ncp = 1;
  function_source(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen);
  EXPECT_TRUE(s.wfn.sonum.empty());
  EXPECT_TRUE(s.wfn.ldm_source.empty());
}

TEST(SourceFunction, SphereIntegralsOfTheLaplacian) {
  run_state s;
  molecule_on_grid(s, "h2o", 0.3, 7.0);
  set_basins(s, nuclei(s));
  code_nodes(s, [](const std::array<double, 3>&) { return 1; });
  s.wfn.accsource = "fast";
  const field_context ctx(s);
  // The Laplacian integrates to 0 over a sphere holding the whole density.
  const double whole = sourcelebedev(ctx, 1, 0.0, 0.0, 0.0, 10.0, true);
  EXPECT_NEAR(whole, 0.0, 2e-2);
  // Atoms whose code no node carries, periodic cells and atoms out of range give 0.
  EXPECT_EQ(sourcelebedev(ctx, 2, 0.0, 0.0, 0.0, 10.0, true), 0.0);
  EXPECT_EQ(sourcelebedev(ctx, 9, 0.0, 0.0, 0.0, 10.0, true), 0.0);
  s.general.periodicity = "y";
  EXPECT_EQ(sourcelebedev(ctx, 1, 0.0, 0.0, 0.0, 10.0, true), 0.0);
  s.general.periodicity = "n";
  // The population error of the one basin, and nothing for a basin beyond the nuclei.
  set_basins(s, {{0.0, 0.0, 0.2}, {0.0, 0.0, 30.0}, {0.0, 0.0, 31.0}, {0.0, 0.0, 32.0}});
  s.qct.bas[4].err = 7.0;
  s.general.okpoperror = true;
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  population_error(s.general, s.wfn, s.mgrid, s.cube, s.qct, screen, report);
  EXPECT_NEAR(s.qct.bas[1].err, whole, 1e-12);
  EXPECT_EQ(s.qct.bas[4].err, 7.0);
}

TEST(SourceFunction, PresetsAndBinomials) {
  struct preset_case {
    const char* word;
    int radial, angular;
  };
  for (const preset_case& c : {preset_case{"ufast", 300, 86}, preset_case{"vfast", 300, 194}, preset_case{"fast", 300, 770},
                               preset_case{"medium", 400, 1730}, preset_case{"accurate", 500, 5810},
                               preset_case{"other", 300, 770}}) {
    EXPECT_EQ(source_preset(c.word).radial, c.radial) << c.word;
    EXPECT_EQ(source_preset(c.word).angular, c.angular) << c.word;
  }
  EXPECT_EQ(binome(5, 2), 10.0);
  EXPECT_EQ(binome(5, 0), 1.0);
  EXPECT_EQ(binome(2, 3), 0.0);
  EXPECT_EQ(binome(4, -1), 0.0);
  EXPECT_EQ(binome(-1, 0), 0.0);
}

TEST(CondensedFrontier, TotalsBetweenEightTenthsAndOneAreRescaled) {
  qct_record qct;
  qct.bas.assign(4, basin{});
  qct.bas[3].keep = false;
  struct window_case {
    double a, b;     // sums of basins 1 and 2 (dv = 1)
    double scale;    // expected factor
  };
  for (const window_case& c : {window_case{0.5, 0.45, 1.0 / (0.95 + 1e-10 + 1e-7)}, window_case{0.5, 0.3, 1.0},
                               window_case{0.5, 0.5, 1.0}, window_case{1.0, 1.0, 1.0}}) {
    SCOPED_TRACE(c.a + c.b);
    const std::vector<double> v = condensed_frontier_values({9.0, c.a, c.b, 5.0}, qct, 3, 1.0);
    EXPECT_NEAR(v[1], c.a * c.scale, 1e-12);
    EXPECT_NEAR(v[2], c.b * c.scale, 1e-12);
    EXPECT_EQ(v[3], 0.0);  // not kept
    EXPECT_EQ(v[0], 0.0);
  }
}

}  // namespace
}  // namespace quorvin
