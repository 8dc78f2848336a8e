// QTAIM charges of whole density analyses run phase by phase (the grid of a size preset, the
// density grid, the basin phase, core radii and the hybrid populations), read before any symmetry
// mean: every atom's own value, against the converged values of two independent programs
// (bisection on the analytic density; refined grids).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/rules.hpp"
#include "fieldgrid/fieldgrid_test_util.hpp"
#include "populations/populations_test_util.hpp"
#include "support/test_support.hpp"
#include "topology/basins.hpp"

namespace quorvin {
namespace {

// Charges Z - N of every atom of tests/data/<name> in a density run of the given grid and path
// step presets (the defaults of a wavefunction run otherwise: refine:f, 16 threads).
std::vector<double> raw_charges(const std::string& name, const std::string& sizegrid, const std::string& steep_grad) {
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, name);
  general_record& g = s.general;
  g.okrho = true;
  g.okpop = true;
  g.nbproc = 16;
  g.okreassign = "f";
  g.sstepc = steep_grad;
  const field_defaults& d = default_thresholds(field_rho);
  g.thresh = d.thresh;
  g.thresh_assign = d.thresh_assign;
  g.cp_distance = d.cp_distance;
  fieldgrid_test::preset_grid(s, sizegrid);
  fieldgrid_test::fill(s);
  std::ostringstream sink;
  console screen(sink, false);
  cell_specifications(g, s.mgrid, screen);
  s.mgrid.filebas = name + "_rbas.sbf";
  s.mgrid.filesyn = name + "_rsyn.cube";
  report_file report;
  assign_grid(g, s.wfn, s.mgrid, s.qct, s.cube, report, screen);
  find_beta_cube(g, s.mgrid, s.qct, report, screen);
  population_test::run_populations(s);
  std::vector<double> q;
  for (int a = 0; a < g.natoms; ++a)
    q.push_back(g.atoms[static_cast<std::size_t>(a)].charge - s.qct.bas[static_cast<std::size_t>(a) + 1].pop);
  return q;
}

TEST(BasinCharges, WaterAtEveryPathStep) {
  // The two programs: q(O) -1.1811 and -1.1845, q(H) +0.5905 and +0.5923. A finer path step must
  // not move the charges (a stop rule or a step that does not scale with it would).
  for (const char* step : {"medium", "vhigh"}) {
    SCOPED_TRACE(step);
    const auto q = raw_charges("h2o", "medium", step);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_NEAR(q[0], -1.1828, 0.0017 + 0.0003);
    EXPECT_NEAR(q[1], 0.5914, 0.0009 + 0.0003);
    EXPECT_NEAR(q[1], q[2], 1e-6);
  }
}

TEST(BasinCharges, BenzeneCarbonsAgreeBeforeAnyMean) {
  // Bisection on the analytic density gives the six carbons within 0.0007 e of each other; q(C)
  // -0.0362 and q(H) +0.0362. On this grid the C-C boundary of carbons 2 and 3 runs just beside
  // a layer of nodes: whole cells would put the carbons 0.07 e apart.
  const auto q = raw_charges("benzene", "medium", "medium");
  ASSERT_EQ(q.size(), 12u);
  const auto [cmin, cmax] = std::minmax_element(q.begin(), q.begin() + 6);
  const auto [hmin, hmax] = std::minmax_element(q.begin() + 6, q.end());
  EXPECT_LT(*cmax - *cmin, 0.003);
  EXPECT_LT(*hmax - *hmin, 0.003);
  for (int a = 0; a < 6; ++a) {
    EXPECT_NEAR(q[static_cast<std::size_t>(a)], -0.0362, 0.006) << a;
    EXPECT_NEAR(q[static_cast<std::size_t>(a) + 6], 0.0362, 0.003) << a;
  }
}

}  // namespace
}  // namespace quorvin
