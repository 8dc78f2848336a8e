// The density grid against the package's own density cubes and the electron counts (NWChem 7.0.2
// files of tests/data; reference sums from the data set's README).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid/screening.hpp"
#include "fieldgrid_test_util.hpp"
#include "support/test_support.hpp"
#include "report/report_file.hpp"
#include "grid/cube_reader.hpp"

namespace quorvin {
namespace {

using namespace fieldgrid_test;
using namespace test;

// The water density cube of the package (100 x 78 x 87 nodes, step 0.13 bohr).
struct package_cube {
  run_state c;
  package_cube() {
    c.general.filecube = data_path("h2o/h2o_density.cube");
    c.general.noquiet = false;
    console screen(std::cout, true);
    memory_log memory;
    screen_of([&] { read_cube_field(c.general, c.mgrid, "", nullptr, screen, memory); });
  }
  // The value as printed (the reader adds 1e-10).
  double value(std::int64_t n) const { return static_cast<double>(c.mgrid.grf[n]) - 1e-10; }
};

// Water on the cube's own grid.
void water_on_cube_grid(run_state& s, const package_cube& p) {
  load_molecule(s, "h2o");
  set_grid(s, {p.c.general.xorigin, p.c.general.yorigin, p.c.general.zorigin}, p.c.mgrid.sx[0],
           {p.c.mgrid.npx, p.c.mgrid.npy, p.c.mgrid.npz});
  s.general.nbproc = 4;
}

TEST(DensityGrid, WaterEqualsThePackageCubeNodeByNode) {
  const package_cube p;
  for (bool screened : {false, true}) {
    SCOPED_TRACE(screened ? "per-node lists" : "every primitive");
    run_state s;
    water_on_cube_grid(s, p);
    s.general.okkeepngto = screened;
    s.general.okelf = true;  // the density grid beside a field
    fill(s);
    fill_density(s);
    ASSERT_EQ(static_cast<std::int64_t>(s.mgrid.grho.size()), p.c.mgrid.npxyz);
    std::int64_t bad = 0, compared = 0;
    for (std::int64_t n = 0; n < s.mgrid.npxyz; ++n) {
      const double ref = p.value(n);
      // Every node agrees to the cube's 5 digits (plus the 1e-10 guards of the primitive factors);
      // with the per-node lists, wherever the density exceeds 1e-6.
      if (screened && ref < 1e-6) continue;
      ++compared;
      if (std::fabs(s.mgrid.grho[n] - ref) > 5.1e-5 * std::fabs(ref) + 2e-9) ++bad;
    }
    EXPECT_GT(compared, 10000);
    EXPECT_EQ(bad, 0);
    // The package's Riemann sum of this cube is 9.9538 (the cusps of O make it 0.46 % low).
    EXPECT_NEAR(integral(s.mgrid, s.mgrid.grho), 9.9538, 1e-3);
    EXPECT_NEAR(s.general.condrho * s.mgrid.dv, integral(s.mgrid, s.mgrid.grho), 1e-12);
  }
}

TEST(DensityGrid, BenzeneSumOnThePackageGrid) {
  // The package's benzene cube: 113 x 113 x 55 nodes from (-8.4, -8.4, -4.05), step 0.15;
  // its sum times the cell volume is 41.9718 (42 electrons less the cusp error).
  run_state s;
  load_molecule(s, "benzene");
  set_grid(s, {-8.4, -8.4, -4.05}, 0.15, {113, 113, 55});
  s.general.nbproc = 4;
  s.general.okrho = true;
  fill(s);
  EXPECT_NEAR(s.general.cond * s.mgrid.dv, 41.9718, 2e-3);
  EXPECT_NEAR(integral(s.mgrid, s.mgrid.grf), 41.9718, 2e-3);
}

TEST(DensityGrid, ElectronCountsWithinTheCuspError) {
  struct molecule {
    const char* name;
    double electrons;
  };
  for (const molecule& mol : {molecule{"h2o", 10.0}, molecule{"octane", 66.0}}) {
    SCOPED_TRACE(mol.name);
    run_state s;
    load_molecule(s, mol.name);
    preset_grid(s, "low", "low");
    s.general.nbproc = 4;
    s.general.okrho = true;
    fill(s);
    const double n = s.general.cond * s.mgrid.dv;
    // A Riemann sum on a 0.125-bohr grid misses a little of every nuclear cusp: below the count,
    // by less than 0.6 %.
    EXPECT_LT(n, mol.electrons);
    EXPECT_GT(n, mol.electrons * 0.994);
  }
}

TEST(DensityGrid, UnrestrictedSpinDensitiesIntegrateToTheSpinCounts) {
  struct molecule {
    const char* name;
    double alpha, beta;
  };
  for (const molecule& mol : {molecule{"ch3", 5.0, 4.0}, molecule{"o2", 9.0, 7.0}}) {
    SCOPED_TRACE(mol.name);
    run_state s;
    load_molecule(s, mol.name);
    preset_grid(s, "medium", "low");
    s.general.nbproc = 4;
    s.general.okelf = true;
    fill(s);
    fill_density(s);
    // Spin density on the same nodes through the spin kernel.
    const grid_kernels k = prepare_kernels(s.general, s.wfn, s.mgrid, list_source::kept);
    kernel_scratch scratch(k);
    std::vector<double> line(s.mgrid.npz);
    double total = 0.0, spin = 0.0;
    for (int i = 0; i < s.mgrid.npx; ++i) {
      for (int j = 0; j < s.mgrid.npy; ++j) {
        eval_line(k, scratch, i, j, {node_field::rhod}, line.data());
        for (int kk = 0; kk < s.mgrid.npz; ++kk) spin += line[kk];
      }
    }
    total = integral(s.mgrid, s.mgrid.grho);
    spin *= s.mgrid.dv;
    const double na = 0.5 * (total + spin), nb = 0.5 * (total - spin);
    EXPECT_NEAR(na, mol.alpha, 0.005 * mol.alpha);
    EXPECT_NEAR(nb, mol.beta, 0.005 * mol.beta);
    // The excess is carried by valence orbitals, away from the cusps: much tighter.
    EXPECT_NEAR(spin, mol.alpha - mol.beta, 2e-3);
  }
}

TEST(DensityGrid, CubeFileAndRepeatedCalls) {
  scratch_dir dir;
  run_state s;
  load_molecule(s, "h2");
  preset_grid(s, "vlow", "low");
  s.general.okelf = true;
  s.general.in_name_file = "h2";
  s.general.nbproc = 2;
  fill(s);
  s.general.ok_do_density_cube = true;
  const std::string screen = fill_density(s);
  const std::vector<float> first = s.mgrid.grho;
  const double condrho = s.general.condrho;
  double stored = 0.0;
  for (float v : first) stored += static_cast<double>(v);
  EXPECT_NEAR(condrho, stored, 1e-12 * stored);  // the plain sum of the stored values, no volume factor
  ASSERT_TRUE(std::filesystem::exists("h2_rho.cube"));
  const std::string text = read_file("h2_rho.cube");
  EXPECT_EQ(text.substr(0, 4), " h2_");
  EXPECT_NE(text.find("\n Grid\n"), std::string::npos);
  EXPECT_NE(screen.find(" Written cube file: h2_rho.cube"), std::string::npos);
  // A second call recomputes the same grid and sum.
  fill_density(s);
  EXPECT_EQ(s.mgrid.grho, first);
  EXPECT_EQ(s.general.condrho, condrho);
  // The frontier sides of ELFx name their cubes apart.
  s.general.okelfx = true;
  s.general.okhomo = true;
  fill_density(s);
  EXPECT_TRUE(std::filesystem::exists("h2_rho_elh.cube"));
}

TEST(DensityGrid, CubeLinesGoToTheScreenOnly) {
  // The density cube is announced on the screen, in quiet runs too; the report and
  // "print_results" get nothing of it. Its atom lines carry the atomic number twice.
  scratch_dir dir;
  run_state s;
  load_molecule(s, "h2");
  preset_grid(s, "vlow", "low");
  s.general.okelf = true;
  s.general.in_name_file = "h2";
  fill(s);
  s.general.ok_do_density_cube = true;
  for (const bool noquiet : {false, true}) {
    SCOPED_TRACE(noquiet ? "noquiet" : "quiet");
    s.general.noquiet = noquiet;
    std::filesystem::remove("print_results");
    std::ostringstream screen;
    {
      report_file report;
      report.open("h2.pop");
      console out(screen, !noquiet);
      memory_log memory;
      make_wfn_grid_rho(s.general, s.wfn, s.mgrid, out, memory);
    }
    EXPECT_EQ(read_file("h2.pop"), "");
    EXPECT_FALSE(std::filesystem::exists("print_results"));
    const std::string line = " Written cube file: h2_rho.cube" + std::string(80 - 11, ' ') + "\n";
    const std::string text = screen.str();
    ASSERT_NE(text.find(line), std::string::npos);
    EXPECT_EQ(text.find(line), text.rfind(line));  // once
  }
  const std::string cube = read_file("h2_rho.cube");
  std::istringstream in(cube);
  std::string l;
  for (int i = 0; i < 7; ++i) std::getline(in, l);
  EXPECT_EQ(l.substr(0, 17), "    1     1.00000");  // first hydrogen: Z, then Z again
}

}  // namespace
}  // namespace quorvin
