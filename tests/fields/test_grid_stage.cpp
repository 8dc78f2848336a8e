// The grid stage after reading: cube and wavefunction input, the density grid, the spline switch,
// the cube-only analyses, and the NCI and MEP steps of cube runs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "driver/parser.hpp"
#include "fields/grid_stage.hpp"
#include "fields_test_util.hpp"
#include "support/test_support.hpp"
#include "grid/memory_log.hpp"

namespace quorvin {
namespace {

using test::end_text;
using test::lines_of;
using test::read_file;
using test::scratch_dir;
using test::screen_of;

// A spherical Gaussian density 0.04 exp(-0.8 r^2) and its reduced gradient.
double gauss(double x, double y, double z) { return 0.04 * std::exp(-0.8 * (x * x + y * y + z * z)); }
double gauss_s(double x, double y, double z) {
  const double r = std::sqrt(x * x + y * y + z * z), rho = gauss(x, y, z);
  return 0.16162 * 1.6 * r * rho * std::pow(rho, -1.3333);
}

// The values of a cube file written by the system (header of 6 + natoms lines).
std::vector<double> cube_values(const std::string& name, int natoms) {
  std::istringstream in(read_file(name));
  std::string line;
  for (int i = 0; i < 6 + natoms; ++i) std::getline(in, line);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

// Runs the parser on the words and then the grid stage (report "run.pop").
void run(run_state& rs, driver_settings& ds, std::initializer_list<std::string_view> words,
         const grid_stage_hooks& hooks = {}, const report_services& services = {}) {
  report_file report;
  report.open("run.pop");
  screen_of([&] {
    test::parse_words(rs, ds, words);
    test::call_io io(rs.general);
    read_grid(rs.general, rs.wfn, rs.mgrid, rs.cube, report, io.screen(), io.memory(), services, hooks, ds.filerho,
              ds.sval, ds.plotfile);
  });
}

TEST(GridStage, NciOfADensityCube) {
  scratch_dir dir;
  const int n = 21;
  fields_test::write_cube_file("mol.cube", {n, n, n}, {-2.0, -2.0, -2.0}, 0.2, {{1, 0.0, 0.0, 0.0}}, gauss);
  std::ofstream(".mem_stat");
  run_state rs;
  driver_settings ds;
  std::string script, data;
  grid_stage_hooks sv;
  sv.write_nci_gnuplot = [&](const std::string& s, const std::string& d) {
    script = s;
    data = d;
  };
  run(rs, ds, {"input:mol.cube", "function:nci"}, sv);
  const general_record& g = rs.general;
  const mgrid_record& m = rs.mgrid;
  EXPECT_TRUE(g.okrho);
  EXPECT_EQ(m.filesyntype[0], "mol_nci");
  EXPECT_EQ(m.filesyntype[1], "mol_nci.cube");
  EXPECT_EQ(m.filesyntype[2], "mol_lambda.cube");
  EXPECT_EQ(g.plotfile1d, "mol_nci.gplot");
  EXPECT_EQ(g.gnufile1d, "mol_nci.gnu");
  EXPECT_EQ(script, "mol_nci.gnu");
  EXPECT_EQ(data, "mol_nci.gplot");
  // The three grids are released; releasing them again changes nothing.
  EXPECT_TRUE(m.grf.empty() && m.grho.empty() && m.glambda.empty());
  memory_log memory;
  release_logged(memory, rs.mgrid.grf, "grf", 4);
  release_logged(memory, rs.mgrid.grho, "grho", 4);
  EXPECT_EQ(memory.mem_size(), 0.0);

  const std::vector<double> s = cube_values("mol_nci.cube", 1);
  const std::vector<double> lam = cube_values("mol_lambda.cube", 1);
  ASSERT_EQ(s.size(), static_cast<std::size_t>(n * n * n));
  ASSERT_EQ(lam.size(), s.size());
  auto at = [&](int i, int j, int k) { return static_cast<std::size_t>((i * n + j) * n + k); };
  auto pos = [](int i) { return -2.0 + 0.2 * i; };
  // Interior nodes: the differences of the spline give the analytic value.
  for (const auto& c : {std::array<int, 3>{10, 12, 7}, {5, 5, 5}, {14, 10, 16}}) {
    const double x = pos(c[0]), y = pos(c[1]), z = pos(c[2]);
    EXPECT_NEAR(s[at(c[0], c[1], c[2])], gauss_s(x, y, z), 0.01 * gauss_s(x, y, z));
    EXPECT_NEAR(lam[at(c[0], c[1], c[2])], -gauss(x, y, z), 2e-5 * gauss(x, y, z));
  }
  // Face and next-to-face nodes: node differences, not the flat gradient of clamped points.
  for (const auto& c : {std::array<int, 3>{0, 10, 10}, {10, 20, 10}, {1, 10, 10}, {10, 10, 19}}) {
    const double x = pos(c[0]), y = pos(c[1]), z = pos(c[2]);
    SCOPED_TRACE(::testing::Message() << c[0] << " " << c[1] << " " << c[2]);
    EXPECT_GT(s[at(c[0], c[1], c[2])], 0.6 * gauss_s(x, y, z));
    EXPECT_LT(s[at(c[0], c[1], c[2])], 1.4 * gauss_s(x, y, z));
    EXPECT_LT(lam[at(c[0], c[1], c[2])], 0.0);
  }
  // A corner lies outside the density window: the default value and the unsigned density.
  EXPECT_EQ(s[at(0, 0, 0)], 100.0);
  EXPECT_NEAR(lam[at(0, 0, 0)], gauss(-2, -2, -2), 5e-5 * gauss(-2, -2, -2));
  // Scatter data: one line per node, ascending signed density, reduced gradient capped at 2.
  const std::vector<std::string> l = lines_of(read_file("mol_nci.gplot"));
  ASSERT_EQ(l.size(), s.size());
  double previous = -1e300;
  for (const std::string& line : l) {
    ASSERT_EQ(line.size(), 30u);
    const double a = std::stod(line.substr(0, 15)), b = std::stod(line.substr(15));
    EXPECT_GE(a, previous);
    EXPECT_LE(b, 2.0);
    previous = a;
  }
}

TEST(GridStage, CubeInputCentresDipoleAndSpline) {
  scratch_dir dir;
  fields_test::write_cube_file("rho.cube", {21, 21, 21}, {-2.0, -2.0, -2.0}, 0.2, {{1, 0.0, 0.0, 0.5}},
                               [](double x, double y, double z) { return gauss(x, y, z - 0.5); });
  run_state rs;
  driver_settings ds;
  report_services services;
  services.nn = [] { return 0.0; };
  run(rs, ds, {"input:rho.cube", "function:rho"}, {}, services);
  const std::string pop = read_file("run.pop");
  EXPECT_EQ(pop.substr(0, 126), " " + std::string(61, '=') + "\n ================ 3-D GRID ANALYSIS ==========================\n");
  // Atom table, grid block and cube summary.
  EXPECT_NE(pop.find("Number of atoms:"), std::string::npos);
  EXPECT_NE(pop.find("Nuclear Center of Mass"), std::string::npos);
  EXPECT_NE(pop.find("Total population from integrated density:"), std::string::npos);
  EXPECT_NEAR(rs.general.condrho * rs.mgrid.dv, rs.general.cond, 1e-12);  // the grid block integrates cond
  EXPECT_NEAR(rs.general.center_mass[2], 0.5, 1e-9);
  EXPECT_NEAR(rs.general.center_charge[2], 0.5, 1e-9);
  // Dipole of the grid: the nucleus at z = 0.5 minus the first moment of the grid values.
  double moment = 0.0;
  for (int i = 0; i < 21; ++i)
    for (int j = 0; j < 21; ++j)
      for (int k = 0; k < 21; ++k) {
        const double x = -2.0 + 0.2 * i, y = -2.0 + 0.2 * j, z = -2.0 + 0.2 * k;
        moment += gauss(x, y, z - 0.5) * z;
      }
  EXPECT_NEAR(rs.general.dipolez, 0.5 - 0.008 * moment, 1e-6);
  EXPECT_NEAR(rs.general.dipolex, 0.0, 1e-6);
  EXPECT_EQ(rs.cube.iflag[2], 0);
  EXPECT_EQ(rs.cube.fscoef.size(), static_cast<std::size_t>(21 * 21 * 21));
}

TEST(GridStage, MepCubeReadsItsDensityCube) {
  scratch_dir dir;
  fields_test::write_cube_file("pot.cube", {11, 11, 11}, {-1.0, -1.0, -1.0}, 0.2, {{1, 0.0, 0.0, 0.0}},
                               [](double x, double y, double z) { return 1.0 / (1.0 + x * x + y * y + z * z); });
  fields_test::write_cube_file("dens.cube", {11, 11, 11}, {-1.0, -1.0, -1.0}, 0.2, {{1, 0.0, 0.0, 0.0}}, gauss);
  run_state rs;
  driver_settings ds;
  run(rs, ds, {"input:pot.cube", "function:mep", "rho_file:dens.cube"});
  EXPECT_EQ(rs.mgrid.filesyntype[0], "pot.cube");
  EXPECT_EQ(rs.mgrid.filesyntype[1], "dens.cube");
  EXPECT_EQ(rs.mgrid.filesyntype[2], "pot.cube");
  ASSERT_EQ(rs.mgrid.grho.size(), static_cast<std::size_t>(11 * 11 * 11));
  EXPECT_NEAR(rs.mgrid.grho[(5 * 11 + 5) * 11 + 5], 0.04, 1e-6);
  // Without rho_file: no density grid and no MEP step.
  run_state r2;
  driver_settings d2;
  run(r2, d2, {"input:pot.cube", "function:mep"});
  EXPECT_TRUE(r2.mgrid.grho.empty() || r2.mgrid.grho[0] == 0.0f);
  EXPECT_EQ(r2.mgrid.filesyntype[0], "");
}

TEST(GridStage, WavefunctionInputDensityGridAndSplineSwitch) {
  scratch_dir dir;
  auto prepare = [](run_state& rs, driver_settings& ds, bool num_grad) {
    screen_of([&] {
      test::parse_words(rs, ds, {"wfn:h2o.wfn", "function:elf"});
      rs.wfn.filewfn = test::data_path("h2o/h2o.wfn");
      test::call_io io(rs.general);
      read_wfn(rs.general, rs.wfn, rs.supermolecule, io.screen(), false);
      rs.general.okedge = true;
      rs.general.param_edge = "-1.0,-1.0,-1.0,1.0,1.0,1.0";
      rs.general.ok_num_grad = num_grad;
      make_grid(rs.general, rs.wfn, rs.mgrid, io.screen(), io.memory());
    });
  };
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  {
    run_state rs;
    driver_settings ds;
    prepare(rs, ds, false);
    // The density grid from the wavefunction belongs to the field-grid subsystem.
    report_file report;
    test::call_io io(rs.general);
    EXPECT_EQ(end_text([&] {
                read_grid(rs.general, rs.wfn, rs.mgrid, rs.cube, report, io.screen(), io.memory(), report_services{},
                          grid_stage_hooks{}, "", "", "");
              }),
              " ERROR: The electron density grid of a wavefunction is not available in this build.\n");
  }
  for (bool num_grad : {false, true}) {
    run_state rs;
    driver_settings ds;
    prepare(rs, ds, num_grad);
    int density = 0;
    grid_stage_hooks sv;
    sv.make_wfn_grid_rho = [&] {
      ++density;
      std::fill(rs.mgrid.grho.begin(), rs.mgrid.grho.end(), 0.5f);
    };
    report_file report;
    const std::string screen = screen_of([&] {
      test::call_io io(rs.general);
      read_grid(rs.general, rs.wfn, rs.mgrid, rs.cube, report, io.screen(), io.memory(), report_services{}, sv, "", "",
                "");
    });
    EXPECT_EQ(density, 1);
    EXPECT_EQ(rs.general.okspline, num_grad);
    EXPECT_EQ(screen.find("function splined. done.") != std::string::npos, num_grad);
    EXPECT_EQ(rs.cube.fscoef.empty(), !num_grad);
  }
}

}  // namespace
}  // namespace quorvin
