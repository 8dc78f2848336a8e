// Populations from cube input: the package's water density cube (the node sums give its
// Riemann sum, 9.9538 electrons; refinement near the attractors), agreement with the exact
// integration of the same wavefunction on the same partition, and the refinement cell spanned by
// the step vectors of a skewed grid.
#include <gtest/gtest.h>

#include <cmath>

#include "grid/cube_reader.hpp"
#include "grid/grid_model.hpp"
#include "numerics/formatted_io.hpp"
#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

std::string run_cube(run_state& s) {
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  low_pop(s.general, s.wfn, s.mgrid, s.cube, s.qct, s.iqa_qct, screen, report);
  return out.str();
}

void read_density_cube(run_state& s, const std::string& path) {
  s.general.filecube = path;
  s.general.okrho = true;
  s.general.noquiet = false;
  test::call_io io(s.general);
  read_cube_field(s.general, s.mgrid, "", nullptr, io.screen(), io.memory());
}

TEST(CubePop, WaterDensityCube) {
  run_state s;
  read_density_cube(s, test::data_path("h2o/h2o_density.cube"));
  ASSERT_EQ(s.general.natoms, 3);
  s.general.nbproc = 4;
  set_basins(s, nuclei(s));
  voronoi_codes(s);
  // Attractors away from every node: no refinement, the node sums are the cube's Riemann sum.
  const std::vector<basin> at_nuclei = s.qct.bas;
  for (int b = 1; b <= 3; ++b) s.qct.bas[static_cast<std::size_t>(b)].xbas += 100.0;
  run_cube(s);
  std::vector<double> plain;
  for (int b = 1; b <= 3; ++b) plain.push_back(s.qct.bas[static_cast<std::size_t>(b)].pop);
  EXPECT_NEAR(plain[0] + plain[1] + plain[2], 9.9538, 1e-4);
  EXPECT_NEAR(plain[1], plain[2], 1e-3);

  // Refined near the nuclei: the cells around the oxygen nucleus move by a few thousandths.
  s.qct.bas = at_nuclei;
  run_cube(s);
  const double change = std::fabs(s.qct.bas[1].pop - plain[0]);
  EXPECT_GT(change, 0.001);
  EXPECT_LT(change, 0.02);

  // The same wavefunction integrated exactly on the same nearest-nucleus cells: the cube's node
  // sums miss 0.046 electrons, most of them in the cusp of the oxygen, and the cells of the
  // two grids meet the Voronoi planes differently.
  run_state w;
  nuclear_cells(w, "h2o", 0.15, 6.0);
  run_populations(w);
  for (int b = 1; b <= 3; ++b)
    EXPECT_NEAR(s.qct.bas[static_cast<std::size_t>(b)].pop, w.qct.bas[static_cast<std::size_t>(b)].pop, b == 1 ? 0.1 : 0.03) << b;
}

// A quadratic density rho = 1 + 0.01 (u . r)^2 on a skewed grid: the spline reproduces it, and
// the mean over the cell spanned by the step vectors s1, s2, s3 exceeds the node value by
// 0.01 sum_i (u . s_i)^2 / 12. One refined node (the attractor's) carries that excess.
TEST(CubePop, RefinedCellFollowsTheStepVectors) {
  test::scratch_dir dir;
  const int n = 16;
  const double s1[3] = {0.15, 0.0, 0.0}, s2[3] = {0.075, 0.15, 0.0}, s3[3] = {0.0375, 0.0375, 0.15};
  const double u[3] = {1.0, 2.0, -1.5};
  const double origin[3] = {-1.2, -1.2, -1.2};
  auto density = [&](int i, int j, int k) {
    double r[3];
    for (int a = 0; a < 3; ++a) r[a] = origin[a] + i * s1[a] + j * s2[a] + k * s3[a];
    const double t = u[0] * r[0] + u[1] * r[1] + u[2] * r[2];
    return 1.0 + 0.01 * t * t;
  };
  std::string text = " skewed\n quadratic\n    1" + fmt_f(origin[0], 12, 6) + fmt_f(origin[1], 12, 6) + fmt_f(origin[2], 12, 6) + "\n";
  for (const double* v : {s1, s2, s3}) text += fmt_i(n, 5) + fmt_f(v[0], 12, 6) + fmt_f(v[1], 12, 6) + fmt_f(v[2], 12, 6) + "\n";
  // One oxygen atom: the 14.6 electrons of the quadratic stay within the 18 of its density.
  text += "    8    8.000000    0.000000    0.000000    0.000000\n";
  double node_sum = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const double v = density(i, j, k);
        node_sum += static_cast<double>(static_cast<float>(v + 1e-10));
        text += fmt_es(v, 16, 8, 2) + (k % 6 == 5 || k == n - 1 ? "\n" : "");
      }
  test::write_file("skew.cube", text);
  run_state s;
  read_density_cube(s, "skew.cube");
  // One basin, its attractor on the central node; every node closer than 0.5 bohr to it is refined.
  const int c = n / 2;
  double at[3];
  for (int a = 0; a < 3; ++a) at[a] = origin[a] + c * (s1[a] + s2[a] + s3[a]);
  set_basins(s, {{at[0], at[1], at[2]}});
  code_nodes(s, [](const std::array<double, 3>&) { return 1; });
  run_cube(s);
  double refined = 0.0;
  for (std::int64_t m = 0; m < s.mgrid.npxyz; ++m) {
    const double x = grx(s.general, s.mgrid, m) - at[0], y = gry(s.general, s.mgrid, m) - at[1], z = grz(s.general, s.mgrid, m) - at[2];
    if (x * x + y * y + z * z < 0.25) refined += 1.0;
  }
  ASSERT_GT(refined, 0.0);
  double excess = 0.0;
  for (const double* v : {s1, s2, s3}) {
    const double t = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    excess += 0.01 * t * t / 12.0;
  }
  EXPECT_NEAR(s.qct.bas[1].pop, (node_sum + refined * excess) * s.mgrid.dv, 1e-7 * refined * s.mgrid.dv);
}

}  // namespace
}  // namespace quorvin
