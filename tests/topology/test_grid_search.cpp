// Critical points of grid fields: the ELF attractor lists of real molecules, the maxima and
// minima of the electrostatic potential, the attractor list the basin stage reads back, the
// capacity error of a flat field, maxcp:, fields without seeds and the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "report/console.hpp"
#include "topology/critical_points.hpp"
#include "topology/topology_test_util.hpp"

namespace quorvin {
namespace {

constexpr double bohr_per_angstrom = 1.0 / 0.52917706;

// One entry of an attractor list file.
struct entry {
  std::string label;
  double x, y, z;  // bohr
  int sym;
  double f;
};

// Reads an attractor list: count "(i8)", an empty line, "(a2,1x,3f20.8,1x,i3,1x,f20.8)" lines.
std::vector<entry> read_list(const std::string& name) {
  const auto lines = test::lines_of(test::read_file(name));
  std::vector<entry> out;
  if (lines.size() < 2) return out;
  EXPECT_EQ(lines[0].size(), 8u);
  EXPECT_EQ(lines[1], "");
  const long long n = *parse_int(lines[0]);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(n) + 2);
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.size(), 88u) << l;
    if (l.size() != 88) continue;
    out.push_back({l.substr(0, 2), *parse_real(l.substr(3, 20)) * bohr_per_angstrom,
                   *parse_real(l.substr(23, 20)) * bohr_per_angstrom, *parse_real(l.substr(43, 20)) * bohr_per_angstrom,
                   static_cast<int>(*parse_int(l.substr(64, 3))), *parse_real(l.substr(68, 20))});
  }
  return out;
}

class GridSearch : public ::testing::Test {
 protected:
  test::run_result run(const std::string& mol, std::vector<std::string> args) {
    if (!std::filesystem::exists(mol + ".wfn")) std::filesystem::copy_file(test::data_path(mol + "/" + mol + ".wfn"), mol + ".wfn");
    args.insert(args.begin(), "wfn:" + mol + ".wfn");
    return test::run_program(QUORVIN2_EXE, args);
  }
  test::scratch_dir dir_;
};

// ELF attractors: cores and protonated basins at the nuclei, then the valence maxima.
TEST_F(GridSearch, ElfAttractorListsOfRealMolecules) {
  struct molecule {
    const char* name;
    int attractors;
  };
  for (const molecule& m : {molecule{"h2o", 5}, molecule{"benzene", 18}, molecule{"octane", 33}}) {
    SCOPED_TRACE(m.name);
    const auto r = run(m.name, {"function:elf", "cp:o", "sizegrid:vlow", "proc:4"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(fmt_list_line({m.attractors, " attractors found."})), std::string::npos);
    const auto list = read_list(std::string(m.name) + "_elf_cpelf.xyz");
    ASSERT_EQ(list.size(), static_cast<std::size_t>(m.attractors));
    run_state s;
    test::load_molecule(s, m.name);
    for (std::size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GE(list[i].f, 0.75);  // the ELF threshold
      EXPECT_LE(list[i].f, 1.0);
      if (i < s.general.atoms.size()) {
        const atom& a = s.general.atoms[i];
        EXPECT_EQ(list[i].label, a.name.size() == 1 ? a.name + " " : a.name);
        EXPECT_NEAR(list[i].x, a.xat, 1e-6);
        EXPECT_EQ(list[i].sym, 0);  // a nucleus: an attractor without Hessian
      } else {
        EXPECT_EQ(list[i].label, "xx");
        EXPECT_EQ(list[i].sym, 3);
      }
    }
  }
  // Water: the two lone pairs, mirror images through the molecular plane, ELF about 0.93.
  const auto w = read_list("h2o_elf_cpelf.xyz");
  EXPECT_NEAR(w[3].y, -w[4].y, 1e-5);
  EXPECT_GT(std::fabs(w[3].y), 0.5);
  EXPECT_NEAR(w[3].z, w[4].z, 1e-5);
}

TEST_F(GridSearch, ElfListDoesNotDependOnTheThreadCount) {
  std::string first;
  for (const char* proc : {"proc:1", "proc:4"}) {
    ASSERT_EQ(run("h2o", {"function:elf", "cp:o", "sizegrid:vlow", proc}).status, 0);
    const std::string list = test::read_file("h2o_elf_cpelf.xyz");
    if (first.empty()) first = list;
    EXPECT_EQ(list, first) << proc;
  }
}

TEST_F(GridSearch, MaxcpKeepsTheFirstEntriesOfTheOrderedList) {
  ASSERT_EQ(run("h2o", {"function:elf", "cp:o", "sizegrid:vlow", "maxcp:3"}).status, 0);
  const auto list = read_list("h2o_elf_cpelf.xyz");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].label, "O ");
}

// The potential of water: maxima at the nuclei, the two lone-pair minima (the deepest last).
TEST_F(GridSearch, ElectrostaticPotentialMaximaAndMinima) {
  const auto r = run("h2o", {"function:mep", "cp:o", "sizegrid:vlow", "proc:4"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(fmt_list_line({3, " Maxima found."}) + fmt_list_line({2, " Minima found."})), std::string::npos);
  const auto list = read_list("h2o_mep_cpmep.xyz");
  ASSERT_EQ(list.size(), 5u);
  run_state s;
  test::load_molecule(s, "h2o");
  const field_context ctx(s);
  point_workspace ws(ctx);
  for (std::size_t i = 3; i < 5; ++i) {
    SCOPED_TRACE(i);
    const entry& m = list[i];
    EXPECT_LT(m.f, -0.05);
    // A minimum of the potential: lower than every point 0.05 bohr away along the axes.
    const double v = fmep(ctx, ws, m.x, m.y, m.z);
    for (int a = 0; a < 3; ++a)
      for (const double d : {-0.05, 0.05}) {
        double p[3] = {m.x, m.y, m.z};
        p[a] += d;
        EXPECT_GT(fmep(ctx, ws, p[0], p[1], p[2]), v);
      }
  }
  EXPECT_NEAR(list[3].y, -list[4].y, 1e-5);
  EXPECT_NE(r.out.find("Nucleophilic Site :   4 xp="), std::string::npos);
}

// A constant field: every interior node is a maximum; the run stops with the capacity message,
// quiet or not, with an error status and without "Normal Termination.".
TEST_F(GridSearch, ConstantCubeExceedsTheCapacity) {
  std::string cube = "const\nGrid\n" + fmt_i(1, 5) + fmt_f(-3, 12, 6) + fmt_f(-3, 12, 6) + fmt_f(-3, 12, 6) + "\n";
  for (int a = 0; a < 3; ++a)
    cube += fmt_i(12, 5) + fmt_f(a == 0 ? 0.5 : 0, 12, 6) + fmt_f(a == 1 ? 0.5 : 0, 12, 6) + fmt_f(a == 2 ? 0.5 : 0, 12, 6) + "\n";
  cube += fmt_i(1, 5) + fmt_f(1, 12, 6) + fmt_f(0, 12, 6) + fmt_f(0, 12, 6) + fmt_f(0, 12, 6) + "\n";
  for (int n = 0; n < 12 * 12 * 12; ++n) cube += fmt_e(0.5, 13, 5, 1) + (n % 6 == 5 ? "\n" : "");
  test::write_file("flat.cube", cube);
  const std::string message =
      " ERROR: too many number of possible critical points on-grid. Please check the input cube file.\n";
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    std::vector<std::string> args = {"input:flat.cube", "function:elf", "cp:o"};
    if (quiet) args.push_back("quiet");
    const auto r = test::run_program(QUORVIN2_EXE, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(message)) << r.out;
    EXPECT_EQ(test::read_file("flat_elf.pop").find("Normal Termination."), std::string::npos);
  }
}

// A field without seeds of its own (one orbital) keeps the nuclei and writes no list.
TEST_F(GridSearch, OrbitalFieldKeepsTheNucleiOnly) {
  const auto r = run("h2o", {"MO:5", "cp:o", "sizegrid:vlow"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" Number of initial points:           3\n"), std::string::npos);
  const auto report = test::lines_of(test::read_file("h2o.pop"));
  const auto heading = std::find(report.begin(), report.end(), "Locations and properties of critical points.");
  ASSERT_NE(heading, report.end());
  EXPECT_EQ(*(heading + 1), std::string(44, '*'));
  for (const auto& f : std::filesystem::directory_iterator("."))
    EXPECT_EQ(f.path().filename().string().find("cp"), std::string::npos) << f.path();
}

// The attractor list of ordered critical points: ELF-type runs list only attractors (degenerate
// circular ones with okcircular), MEP runs maxima and minima; saddles never become attractors,
// and the written count is the listed count.
TEST(AttractorList, AttractorsOnlyWhateverTheirOrder) {
  test::scratch_dir dir;
  auto point = [](double x, double f, int sign) {
    critical_points c;
    c.x = x;
    c.y = c.z = 0.0;
    c.f = f;
    c.sign = sign;
    c.rang = 3;
    c.sym = 3;
    c.name = "xx";
    return c;
  };
  struct list_case {
    const char* what;
    bool mep, circular;
    std::vector<critical_points> cp;
    std::vector<double> listed;  // f of the listed attractors, in order
    int natt, nmin;
  };
  const std::vector<list_case> cases = {
      {"elf", false, false, {point(0, 0.99, -3), point(1, 0.95, -1), point(2, 0.90, -3), point(3, 0.85, 1)},
       {0.99, 0.90}, 2, 0},
      {"elf circular", false, true, {point(0, 0.99, -3), point(1, 0.95, -1), point(2, 0.90, -3)},
       {0.99, 0.95, 0.90}, 3, 0},
      {"mep", true, false,
       {point(0, 9.0, -3), point(1, 2.0, -1), point(2, 1.0, 1), point(3, -0.05, 3), point(4, -0.2, 3)},
       {9.0, -0.05, -0.2}, 1, 2},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_state s;
    general_record& g = s.general;
    g.noquiet = false;
    g.okelf = !c.mep;
    g.okmep = c.mep;
    g.okcircular = c.circular;
    s.qct.th_spurious = 1e-5;
    s.qct.cp = c.cp;
    g.save_ncp = static_cast<int>(c.cp.size());
    const field_context ctx(s);
    std::ostringstream sink;
    console screen(sink, true);
    report_file report;
    cp_attractor_list(ctx, g, s.mgrid, s.qct, report, screen, "list.xyz");
    EXPECT_EQ(s.qct.natt, c.natt);
    EXPECT_EQ(s.qct.nmin, c.nmin);
    EXPECT_EQ(s.mgrid.nbas, static_cast<int>(c.listed.size()));
    const auto list = read_list("list.xyz");
    ASSERT_EQ(list.size(), c.listed.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_NEAR(list[i].f, c.listed[i], 1e-12);
      EXPECT_EQ(s.qct.attractor[i + 1].f, c.listed[i]);
    }
  }
}

}  // namespace
}  // namespace quorvin
