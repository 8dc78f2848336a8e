// The basin phase of whole quorvin2 runs on water: files, report lines, symmetry groups, basin
// populations of the density against reference values, Voronoi cells, `noh`, `select_domain:`
// and codes that do not depend on the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "support/test_support.hpp"
#include "topology/topology_test_util.hpp"

namespace quorvin {
namespace {

using test::data_path;
using test::lines_of;
using test::read_file;
using test::run_program;
using test::write_file;
using topology_test::basin_file;
using topology_test::cube_file;
using topology_test::read_cube;
using topology_test::read_basin_file;

// Sum of value * dv over the nodes of every basin (index = code).
std::vector<double> basin_integrals(const basin_file& b, const cube_file& c) {
  std::vector<double> sum(b.names.size() + 1, 0.0);
  for (std::size_t p = 0; p < b.codes.size() && p < c.values.size(); ++p)
    sum[static_cast<std::size_t>(b.codes[p])] += c.values[p] * c.dv();
  return sum;
}

// Water's ELF attractors (bohr): the oxygen core, the two O-H bonds beyond the protons and the two
// lone pairs, in the layout of the critical-point list.
void write_water_elf_list(const std::string& name) {
  const double ao = 0.52917706;
  const struct {
    const char* label;
    double x, y, z, f;
  } points[] = {{"C(", 0.0, 0.0, 0.2052, 1.0},        {"V(", -1.5598, 0.0, -1.0219, 0.9994},
                {"V(", 1.5598, 0.0, -1.0219, 0.9994}, {"V(", 0.0, -0.9474, 0.8472, 0.9278},
                {"V(", 0.0, 0.9474, 0.8472, 0.9278}};
  std::string text = format("(i8)", {5LL}) + "\n";
  for (const auto& p : points)
    text += format("(a2,1x,3f20.8,1x,i3,1x,f20.8)",
                   {std::string_view(p.label), p.x * ao, p.y * ao, p.z * ao, 0LL, p.f});
  write_file(name, text);
}

test::run_result quorvin(std::vector<std::string> args) {
  return run_program(QUORVIN2_EXE, args);
}

bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text))
    if (l == line) return true;
  return false;
}

TEST(BasinPhase, WaterElfBasins) {
  test::scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o.wfn"), "h2o.wfn");
  write_water_elf_list("h2o_elf_cpelf.xyz");
  // A box of +-4 bohr around the molecule (user edges) on the default grid step: the off-grid route.
  const std::string box = "writewfn:-4.0,-4.0,-4.0,4.0,4.0,4.5";
  const auto r = quorvin({"wfn:h2o.wfn", "function:elf", "cp:n", box, "write_rho", "proc:16"});
  ASSERT_NE(r.out.find("Normal Termination."), std::string::npos) << r.out;
  for (const char* f : {"h2o_elf_ebas.sbf", "h2o_elf_ebas.cube", "h2o_elf_esyn.cube", "h2o_elf_ebas_1.cube",
                        "h2o_elf_ebas_2.cube", "h2o_elf_ebas_3.cube", "h2o_elf_ebas_4.cube", "h2o_elf_ebas_5.cube"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  const std::string report = read_file("h2o_elf_elf.pop");
  bool share = false;
  for (const std::string& l : lines_of(report))
    share = share || (l.rfind("sum. ", 0) == 0 && l.size() == 26 && l.ends_with("% assigned."));
  EXPECT_TRUE(share);
  EXPECT_TRUE(has_line(report, "  GROUP  1 :   1 "));
  EXPECT_TRUE(has_line(report, "  GROUP  2 :   2    3 "));
  EXPECT_TRUE(has_line(report, "  GROUP  3 :   4    5 "));

  const basin_file b = read_basin_file("h2o_elf_ebas.sbf");
  EXPECT_EQ(b.names, (std::vector<std::string>{"C(O1)", "V(H2,O1)", "V(H3,O1)", "V(O1)", "V(O1)"}));
  // Density in the basins (grid sums) against the populations of two independent programs:
  // C(O) 2.13, V(O,H) 1.61, V(O) 2.32 (the grid sum misses about 0.02 e at the oxygen cusp).
  const auto pop = basin_integrals(b, read_cube("h2o_rho.cube"));
  EXPECT_NEAR(pop[1], 2.13, 0.03);
  EXPECT_NEAR(pop[2], 1.61, 0.03);
  EXPECT_NEAR(pop[4], 2.32, 0.03);
  EXPECT_NEAR(pop[2], pop[3], 0.005);
  EXPECT_NEAR(pop[4], pop[5], 0.005);

  // The same codes on one thread.
  const std::string codes16 = read_file("h2o_elf_ebas.sbf");
  const auto one = quorvin({"wfn:h2o.wfn", "function:elf", "cp:n", box, "proc:1"});
  ASSERT_NE(one.out.find("Normal Termination."), std::string::npos);
  EXPECT_TRUE(read_file("h2o_elf_ebas.sbf") == codes16);
}

TEST(BasinPhase, WaterDensityBasins) {
  test::scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o.wfn"), "h2o.wfn");
  // The default full reassignment: every node but those of the three faces at the box minimum
  // (the one layer without a mirror image about the box centre) takes a basin, and the two
  // hydrogens, mirror images, get the same volume.
  const auto r = quorvin({"wfn:h2o.wfn", "function:rho", "sizebox:low", "print", "proc:4"});
  ASSERT_NE(r.out.find("Normal Termination."), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists("h2o_rho_rbas.sbf"));
  EXPECT_FALSE(std::filesystem::exists("h2o_rho_rbas.cube"));
  EXPECT_FALSE(std::filesystem::exists("h2o_rho_rsyn.cube"));
  const basin_file b = read_basin_file("h2o_rho_rbas.sbf");
  ASSERT_EQ(b.names, (std::vector<std::string>{"O", "H", "H"}));
  EXPECT_NEAR(b.volumes[1], b.volumes[2], 1e-9 * b.volumes[1]);
  const cube_file grid = read_cube("h2o_rho.cube");
  ASSERT_EQ(b.codes.size(), grid.values.size());
  std::size_t wrong = 0;
  for (std::size_t p = 0; p < b.codes.size(); ++p) {
    const std::size_t plane = static_cast<std::size_t>(grid.n[1]) * grid.n[2];
    const bool low_face = p / plane == 0 || (p % plane) / grid.n[2] == 0 || p % grid.n[2] == 0;
    wrong += (b.codes[p] == 0) == low_face ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0u);
  // The two hydrogens have the same beta radius.
  std::vector<std::string> beta;
  for (const std::string& l : lines_of(read_file("h2o_rho_rho.pop")))
    if (l.find(" beta-radius =") != std::string::npos) beta.push_back(l.substr(l.find('=')));
  ASSERT_EQ(beta.size(), 3u);
  EXPECT_EQ(beta[1], beta[2]);
  // QTAIM charge of the hydrogens from the density grid: the analytic integrals give
  // +0.5905 ... +0.5923.
  const auto pop = basin_integrals(b, read_cube("h2o_rho.cube"));
  EXPECT_NEAR(1.0 - pop[2], 0.5914, 0.0059);
  EXPECT_NEAR(pop[2], pop[3], 1e-6);
}

TEST(BasinPhase, ElfOfTheLumoGivesMirrorImageBasins) {
  // The ELF of the LUMO of water in a box symmetric about x = 0: the two outer valence basins are
  // mirror images, on any number of threads (the field is nearly flat far out, where a path must
  // not follow the offset of the point gradients, and the sweep must take the nodes in the order
  // of the field it climbs, not of the frontier fraction).
  test::scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o_virtual.wfn"), "h2o_virtual.wfn");
  const std::vector<std::string> args = {"wfn:h2o_virtual.wfn", "function:elu", "writewfn:-5.0,-5.0,-5.0,5.0,5.0,5.0"};
  auto with = [&](const char* proc) {
    auto a = args;
    a.push_back(proc);
    return a;
  };
  const auto r = quorvin(with("proc:16"));
  ASSERT_NE(r.out.find("Normal Termination."), std::string::npos) << r.out;
  const std::string codes16 = read_file("h2o_virtual_elumo_elumo_bas.sbf");
  const basin_file b = read_basin_file("h2o_virtual_elumo_elumo_bas.sbf");
  // The outer valence pair (basins 1 and 2) and the basin of the oxygen; the protons, where the
  // field does not peak, are no attractors.
  ASSERT_EQ(b.volumes.size(), 3u);
  EXPECT_GT(b.volumes[0], 100.0);
  EXPECT_NEAR(b.volumes[0], b.volumes[1], 1e-3 * b.volumes[0]);
  const auto one = quorvin(with("proc:1"));
  ASSERT_NE(one.out.find("Normal Termination."), std::string::npos);
  EXPECT_TRUE(read_file("h2o_virtual_elumo_elumo_bas.sbf") == codes16);
}

TEST(BasinPhase, VoronoiCells) {
  test::scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o.wfn"), "h2o.wfn");
  const auto r = quorvin({"wfn:h2o.wfn", "function:rho", "algo:voronoi", "sizegrid:vlow", "sizebox:low", "proc:4"});
  ASSERT_NE(r.out.find("Normal Termination."), std::string::npos) << r.out;
  EXPECT_TRUE(has_line(read_file("h2o_rho_rho.pop"), "sum.     100.00% assigned."));
  const basin_file b = read_basin_file("h2o_rho_rbas.sbf");
  const cube_file c = read_cube("h2o_rho.cube");
  ASSERT_EQ(b.codes.size(), c.values.size());
  std::size_t wrong = 0;
  for (std::size_t p = 0; p < b.codes.size(); ++p) {
    const auto x = c.position(p);
    int nearest = 0;
    double dmin = 1e30;
    for (std::size_t a = 0; a < c.atoms.size(); ++a) {
      const double d = std::hypot(x[0] - c.atoms[a][0], x[1] - c.atoms[a][1], x[2] - c.atoms[a][2]);
      if (d < dmin - 1e-9) {
        dmin = d;
        nearest = static_cast<int>(a) + 1;
      }
    }
    wrong += b.codes[p] == nearest ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(BasinPhase, DensityCubeNearGrid) {
  // Water's density cube of the reference package (step 0.13 bohr): Sum rho dV is 9.9538 over
  // the grid, and the analytic QTAIM populations of the hydrogens are 0.4077 ... 0.4095; grid
  // methods on this cube scatter by a few hundredths.
  test::scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o_density.cube"), "h2o_density.cube");
  const auto r = quorvin({"input:h2o_density.cube", "function:rho", "algo:neargrid", "refine:f", "proc:4"});
  ASSERT_NE(r.out.find("Normal Termination."), std::string::npos) << r.out;
  const basin_file b = read_basin_file("h2o_density_rbas.sbf");
  const auto pop = basin_integrals(b, read_cube("h2o_density.cube"));
  EXPECT_NEAR(pop[0], 0.0, 1e-12);  // every node assigned
  EXPECT_NEAR(pop[1] + pop[2] + pop[3], 9.9538, 5e-4);
  EXPECT_NEAR(pop[2], 0.4086, 0.03);
  EXPECT_NEAR(pop[2], pop[3], 0.005);
}

TEST(BasinPhase, ProtonatedBasinsAndSelectedDomains) {
  test::scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o.wfn"), "h2o.wfn");
  write_water_elf_list("h2o_elf_cpelf.xyz");
  const auto r = quorvin({"wfn:h2o.wfn", "function:elf", "cp:n", "sizegrid:vlow", "sizebox:low", "noh",
                          "select_domain:2,4,11", "proc:4"});
  ASSERT_NE(r.out.find("Normal Termination."), std::string::npos) << r.out;
  for (const char* f : {"h2o_elf_withoutH.cube", "h2o_elf_ebas_withoutH.cube", "h2o_elf_esyn_withoutH.cube"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  EXPECT_EQ(lines_of(read_file("h2o_elf_withoutH.cube")).at(0), " ELF FILE");
  // The basins next to the protons are empty for the rest of the run.
  for (double code : read_cube("h2o_elf_ebas_withoutH.cube").values) ASSERT_TRUE(code != 2.0 && code != 3.0);
  const basin_file b = read_basin_file("h2o_elf_ebas.sbf");
  EXPECT_GT(b.volumes[1], 0.0);  // written before the protonated basins were emptied
  const std::string report = read_file("h2o_elf_elf.pop");
  const auto lines = lines_of(report);
  const auto at = std::find(lines.begin(), lines.end(), " SELECTED DOMAINS");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), " BASIN:     2 V(H2,O1)");
  EXPECT_EQ(*(at + 2), " BASIN:     4 V(O1)");
  EXPECT_TRUE(at + 3 == lines.end() || at[3].rfind(" BASIN:", 0) != 0);

  const auto bad = quorvin({"wfn:h2o.wfn", "function:elf", "cp:n", "sizegrid:vlow", "sizebox:low", "select_domain:x"});
  EXPECT_NE(bad.out.find(" ERROR: select_domain format.\n"), std::string::npos);
  EXPECT_NE(bad.status, 0);
}

TEST(BasinPhase, OtherElfFieldsReachTheEnd) {
  test::scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o/h2o.wfn"), "h2o.wfn");
  std::filesystem::copy_file(data_path("h2o/h2o_virtual.wfn"), "h2o_virtual.wfn");
  write_water_elf_list("h2o_erd_cperd.xyz");
  write_water_elf_list("h2o_virtual_ehomo_cpehomo.xyz");
  const struct {
    std::vector<std::string> args;
    const char* basin_file;
  } runs[] = {
      {{"wfn:h2o.wfn", "function:elft", "vmd"}, "h2o_erd_erdbas.sbf"},
      {{"wfn:h2o_virtual.wfn", "function:elh"}, "h2o_virtual_ehomo_ehomo_bas.sbf"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.args[1]);
    auto args = run.args;
    for (const char* a : {"cp:n", "sizegrid:vlow", "writewfn:-3.5,-3.5,-3.5,3.5,3.5,4.0", "proc:4"}) args.push_back(a);
    const auto r = quorvin(args);
    EXPECT_NE(r.out.find("Normal Termination."), std::string::npos) << r.out;
    EXPECT_EQ(read_basin_file(run.basin_file).names.size(), 5u);
  }
  EXPECT_TRUE(std::filesystem::exists("h2o_erd_erdbas_5.cube"));  // ELFt with vmd: the type cubes
}

}  // namespace
}  // namespace quorvin
