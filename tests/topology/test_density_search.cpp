// Critical points of the analytic density: the counts and the Poincare-Hopf relation of real
// molecules (independent programs find the same points), the water bond-point density that two
// independent programs give to 10 digits, the true density maxima near the hydrogen nuclei, the
// energy densities of the report, the list file and the independence of the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "topology/critical_points.hpp"
#include "topology/topology_test_util.hpp"

namespace quorvin {
namespace {

using topology_test::density_run;
using topology_test::distance;
using topology_test::signature_counts;

// Runs the density search of s in the current directory, the report to "r.pop"; returns the
// report text.
std::string search(run_state& s) {
  std::ostringstream sink;
  console screen(sink, true);
  report_file report;
  report.open("r.pop");
  search_cp_rho(s.general, s.wfn, s.mgrid, s.cube, s.qct, report, screen, s.mgrid.filecp);
  report.close();
  return test::read_file("r.pop");
}

// The value of the report line that starts with `label` in the block of point `index` (1-based).
double block_value(const std::string& report, int index, const std::string& label) {
  const std::string head = "Critical Point" + fmt_i(index, 6) + " ";
  const std::size_t at = report.find(head);
  const std::size_t end = report.find("Critical Point", at + head.size());
  const std::size_t line = report.find("\n" + label, at);
  if (at == std::string::npos || line == std::string::npos || line > end) return NAN;
  return *parse_real(std::string_view(report).substr(line + 1 + 29, 20));
}

TEST(DensitySearch, CountsAndPoincareHopfOfRealMolecules) {
  struct molecule {
    const char* name;
    std::array<int, 4> counts;  // nuclear, bond, ring, cage
  };
  const molecule cases[] = {{"h2o", {3, 2, 0, 0}}, {"benzene", {12, 12, 1, 0}}, {"octane", {26, 25, 0, 0}}};
  for (const molecule& c : cases)
    for (const bool wfx : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (wfx ? ".wfx" : ".wfn"));
      test::scratch_dir dir;
      run_state s;
      density_run(s, c.name, wfx);
      const std::string report = search(s);
      EXPECT_EQ(signature_counts(s.qct.cp), c.counts);
      EXPECT_NE(report.find("\nPoincare-Hopf Relationship=   1. Satisfied\n"), std::string::npos);
      EXPECT_EQ(s.general.save_ncp, static_cast<int>(s.qct.cp.size()));
      EXPECT_EQ(s.mgrid.nbas, static_cast<int>(s.qct.cp.size()));
      // Every listed point is a critical point: the nuclear maxima included.
      for (const critical_points& p : s.qct.cp) EXPECT_LT(p.norm, 1e-5) << p.name << " " << p.x << " " << p.y;
      // The nuclei come first, in atom order, each at its own maximum.
      for (int i = 0; i < s.general.natoms; ++i) {
        const critical_points& p = s.qct.cp[static_cast<std::size_t>(i)];
        EXPECT_EQ(p.name, s.general.atoms[static_cast<std::size_t>(i)].name);
        EXPECT_LT(distance(p, s.general.atoms[static_cast<std::size_t>(i)]), 0.1);
      }
    }
}

TEST(DensitySearch, WaterBondPointsAndHydrogenMaxima) {
  test::scratch_dir dir;
  run_state s;
  density_run(s, "h2o");
  const std::string report = search(s);
  const general_record& g = s.general;
  const std::vector<critical_points>& cp = s.qct.cp;
  ASSERT_EQ(cp.size(), 5u);

  // Bond points 4 and 5: the O-H bond density of two independent programs (the 1e-10 that the
  // point evaluators add to every primitive factor moves the density by 3e-10), and the
  // Laplacian of an independent analytic evaluation at the bond point located to 1e-12.
  for (const std::size_t b : {3u, 4u}) {
    EXPECT_EQ(cp[b].sign, -1);
    EXPECT_NEAR(cp[b].f, 0.3665353224, 5e-10);
    EXPECT_NEAR(cp[b].rho, 0.3665353224, 5e-10);
    EXPECT_NEAR(cp[b].lap, -2.0777982338, 2e-9);
    EXPECT_NEAR(std::fabs(cp[b].x), 1.141570030887, 1e-9);
    EXPECT_NEAR(cp[b].z, -0.674378742531, 1e-9);
    EXPECT_LT(cp[b].eigen[0], 0.0);
    EXPECT_LT(cp[b].eigen[1], 0.0);
    EXPECT_GT(cp[b].eigen[2], 0.0);
    EXPECT_NEAR(cp[b].lap, cp[b].eigen[0] + cp[b].eigen[1] + cp[b].eigen[2], 1e-8);
  }

  // Hydrogen maxima: 0.035 to 0.070 bohr from the nucleus, towards the oxygen; the density
  // there (0.40732) is above that at the nucleus (0.39669).
  const atom& o = g.atoms[0];
  field_context ctx(s);
  point_workspace ws(ctx);
  for (const std::size_t h : {1u, 2u}) {
    const atom& a = g.atoms[h];
    const double d = distance(cp[h], a);
    EXPECT_GT(d, 0.035);
    EXPECT_LT(d, 0.070);
    const double to_o[3] = {o.xat - a.xat, o.yat - a.yat, o.zat - a.zat};
    const double shift[3] = {cp[h].x - a.xat, cp[h].y - a.yat, cp[h].z - a.zat};
    const double cosine = (to_o[0] * shift[0] + to_o[1] * shift[1] + to_o[2] * shift[2]) /
                          (d * std::sqrt(to_o[0] * to_o[0] + to_o[1] * to_o[1] + to_o[2] * to_o[2]));
    EXPECT_GT(cosine, 0.99);
    EXPECT_NEAR(cp[h].f, 0.40732, 5e-6);
    EXPECT_NEAR(rhov(ctx, ws, a.xat, a.yat, a.zat), 0.39669, 5e-6);
  }

  // Energy densities of the bond point as printed: H = G + V, V = L/4 - 2G, K = G - L/4.
  const double G = block_value(report, 4, "Kinetic energy G"), V = block_value(report, 4, "Virial V"),
               H = block_value(report, 4, "Total energy H = G + V"), K = block_value(report, 4, "Kinetic energy K"),
               L = block_value(report, 4, "Laplacian(rho)");
  EXPECT_NEAR(H, G + V, 2e-8);
  EXPECT_NEAR(V, L / 4.0 - 2.0 * G, 3e-8);
  EXPECT_NEAR(K, G - L / 4.0, 2e-8);
  EXPECT_NEAR(block_value(report, 4, "Electron Density"), 0.36653532, 1e-8);
  // Nuclear maxima: no eigenvalue lines and no energy block; bond points have both.
  EXPECT_TRUE(std::isnan(block_value(report, 1, "First  Rho Hessian EigenValue")));
  EXPECT_TRUE(std::isnan(block_value(report, 2, "Kinetic energy G")));
  EXPECT_FALSE(std::isnan(block_value(report, 4, "Third  Rho Hessian EigenValue")));
  // The bare potential of the bond point: -sum Z/r over the nuclei.
  double mpn = 0.0;
  for (const atom& a : g.atoms) mpn -= a.z / distance(cp[3], a);
  EXPECT_NEAR(cp[3].mpn, mpn, 1e-8);
}

// A nucleus whose maximum is not found (here no refinement can meet a zero tolerance) is listed
// at the nucleus, and the report says so; the points missing make the Poincare-Hopf check fail.
TEST(DensitySearch, NucleusWithoutConvergedMaximumIsListedByConvention) {
  test::scratch_dir dir;
  run_state s;
  density_run(s, "h2o");
  s.general.norm_max = 0.0;
  const std::string report = search(s);
  ASSERT_EQ(s.qct.cp.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const atom& a = s.general.atoms[i];
    EXPECT_EQ(distance(s.qct.cp[i], a), 0.0);
    const std::string note = " Nucleus" + fmt_i(static_cast<long long>(i + 1), 6) + " " + (a.name + " ").substr(0, 2) +
                             ": no density maximum converged within  0.20 bohr; the nuclear position is listed.\n";
    EXPECT_NE(report.find(note), std::string::npos) << note;
  }
  EXPECT_NE(report.find("\nPoincare-Hopf Relationship=   3. Non Satisfied\n"), std::string::npos);
}

TEST(DensitySearch, ListFileInAngstromWithSignatures) {
  test::scratch_dir dir;
  run_state s;
  density_run(s, "h2o");
  s.general.sokcp = "y";
  search(s);
  const auto lines = test::lines_of(test::read_file("h2o_cp.xyz"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "       5");
  EXPECT_EQ(lines[1], "");
  const char* labels[] = {"O ", "H ", "H ", "xx", "xx"};
  for (std::size_t i = 0; i < 5; ++i) {
    const critical_points& c = s.qct.cp[i];
    const std::string& l = lines[i + 2];
    ASSERT_EQ(l.size(), 2u + 1 + 60 + 1 + 3);
    EXPECT_EQ(l.substr(0, 2), labels[i]);
    EXPECT_NEAR(*parse_real(l.substr(3, 20)), c.x * 0.52917706, 1e-8);
    EXPECT_NEAR(*parse_real(l.substr(43, 20)), c.z * 0.52917706, 1e-8);
    EXPECT_EQ(*parse_int(l.substr(64, 3)), c.sign);
  }
  // cp:y also lists the two bond points for the viewer.
  const auto vmd = test::lines_of(test::read_file("h2o_cp_vmd.xyz"));
  ASSERT_EQ(vmd.size(), 4u);
  EXPECT_EQ(vmd[0], "       2");
  EXPECT_EQ(vmd[2].substr(0, 6), "bcp-4 ");
  EXPECT_EQ(vmd[3].substr(0, 6), "bcp-5 ");
}

TEST(DensitySearch, ResultsDoNotDependOnTheThreadCount) {
  test::scratch_dir dir;
  std::vector<std::vector<critical_points>> lists;
  for (const int threads : {1, 3, 8}) {
    run_state s;
    density_run(s, "c2h4", false, threads);
    search(s);
    lists.push_back(s.qct.cp);
  }
  for (std::size_t k = 1; k < lists.size(); ++k) {
    ASSERT_EQ(lists[k].size(), lists[0].size());
    for (std::size_t i = 0; i < lists[0].size(); ++i) {
      EXPECT_EQ(lists[k][i].x, lists[0][i].x);
      EXPECT_EQ(lists[k][i].y, lists[0][i].y);
      EXPECT_EQ(lists[k][i].z, lists[0][i].z);
      EXPECT_EQ(lists[k][i].f, lists[0][i].f);
      EXPECT_EQ(lists[k][i].sign, lists[0][i].sign);
      EXPECT_EQ(lists[k][i].h, lists[0][i].h);
    }
  }
}

// The density of a cube file: the search runs on a spline of the grid (read only inside its grid)
// and finds the bond points of the wavefunction's density to the accuracy of the grid. A spline of
// the density itself rings next to the nuclear cusps: water (0.13 bohr steps) shows a maximum there
// that no grid node holds, the benzene cube (0.15 bohr, the molecule's part of the package's cube)
// saddles and ring points a third of an angstrom from every carbon. None is listed: the molecules
// keep the topology of their wavefunction and the Poincare-Hopf sum of a molecule. Bond densities
// are those of the analytic density at the bond points (water: the package's value; benzene: C-H
// and C-C from the .wfn). Coarser cubes of more molecules: test_coarse_cubes.cpp.
struct cube_topology_case {
  const char* label;
  const char* file;
  int maxima, bonds, rings;
  std::vector<double> bond_densities;  // every bond point's density is one of these
};

void PrintTo(const cube_topology_case& c, std::ostream* os) { *os << c.file; }

class DensityCubeTopology : public ::testing::TestWithParam<cube_topology_case> {};

TEST_P(DensityCubeTopology, SplinePointsOfTheGridOnly) {
  const cube_topology_case& c = GetParam();
  test::scratch_dir dir;
  const std::string name = std::filesystem::path(c.file).filename().string();
  const std::string stem = std::filesystem::path(c.file).stem().string();
  std::filesystem::copy_file(test::data_path(c.file), name);
  const auto r = test::run_program(QUORVIN2_EXE, {"input:" + name, "function:rho", "cp:o", "proc:4"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto list = test::lines_of(test::read_file(stem + "_cprho.xyz"));
  const std::string report = test::read_file(stem + "_rho.pop");
  int bonds = 0;
  for (int i = 1; report.find("Critical Point" + fmt_i(i, 6) + " ") != std::string::npos; ++i) {
    if (report.find("Critical Point" + fmt_i(i, 6) + " Type: (3,-1)") == std::string::npos) continue;
    ++bonds;
    const double rho = block_value(report, i, "Electron Density");
    double nearest = 1.0;
    for (double ref : c.bond_densities) nearest = std::min(nearest, std::fabs(rho - ref));
    EXPECT_LT(nearest, 1e-3) << "bond point " << i << ": " << rho;
  }
  EXPECT_EQ(bonds, c.bonds);
  EXPECT_EQ(list.size(), static_cast<std::size_t>(2 + c.maxima + c.bonds + c.rings));  // count line, blank line, points
  EXPECT_NE(report.find("Number of attractors  =" + fmt_i(c.maxima, 3)), std::string::npos);
  EXPECT_NE(report.find("Number of RCPs  =" + fmt_i(c.rings, 3)), std::string::npos);
  EXPECT_NE(report.find("Poincare-Hopf Relationship=   1. Satisfied"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cubes, DensityCubeTopology,
    ::testing::Values(cube_topology_case{"water", "h2o/h2o_density.cube", 3, 2, 0, {0.36654}},
                      cube_topology_case{"benzene", "benzene/benzene_density_core.cube", 12, 12, 1, {0.27678, 0.31124}}),
    [](const ::testing::TestParamInfo<cube_topology_case>& param_info) { return std::string(param_info.param.label); });

// Descriptors where the density vanishes: 0 for those that divide by it or take its logarithm.
TEST(DensityDescriptors, ZeroDensityGivesZeroNotNan) {
  general_record g;
  g.okrho = true;
  g.okwfn = true;
  g.natoms = 1;
  g.atoms.resize(1);
  g.atoms[0].z = 8;
  g.total_charge = 8.0;
  mgrid_record m;
  point_evaluators ev;
  ev.rhov = [](double, double, double) { return 0.0; };
  ev.gradient_rhov = [](double, double, double) { return vec3{0.0, 0.0, 0.0}; };
  ev.eval_hessian = [](double, double, double, mat3& h, vec3& gr) {
    h = {{{0.1, 0.0, 0.0}, {0.0, 0.2, 0.0}, {0.0, 0.0, 0.3}}};
    gr = {0.0, 0.0, 0.0};
  };
  ev.fg = [](double, double, double) { return 1e-10; };
  ev.felfv = [](double, double, double) { return 0.5; };
  ev.fmep = [](double, double, double) { return 0.25; };
  ev.mesp = [](double, double, double) { return std::array<double, 3>{0.25, 0.5, 0.25}; };
  ev.search_atom = [](double, double, double) { return 0; };
  critical_points c;
  c.x = 0.0;
  c.y = 0.0;
  c.z = 2.0;
  EXPECT_EQ(compute_descriptor_rho(g, m, ev, c), 0);
  for (const double v : {c.tw, c.vwke, c.rdg, c.aelf, c.sed, c.lt, c.alep, c.ke_elf, c.dgex, c.dgey, c.dgez})
    EXPECT_EQ(v, 0.0);
  for (const double v : {c.ke, c.ve, c.h, c.tkep, c.bm, c.lap, c.ellipticity, c.shapef, c.radiald, c.nedp})
    EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(c.mpn, -8.0 / 2.0, 1e-9);  // -Z/r of the oxygen 2 bohr away
  EXPECT_EQ(c.mep, 0.25);
}

}  // namespace
}  // namespace quorvin
