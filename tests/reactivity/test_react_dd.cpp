// The condensed-site path mode: a hand-made path of three structures against the site sum
// IEP = sum qA qB / (r + 1e-10) evaluated here, its report, data file, minima and gnuplot
// script; the edge cases of the path and bad inputs; the rotation helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "reactivity/two_fragment.hpp"
#include "state/errors.hpp"
#include "state/run_state.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::read_file;
using test::scratch_dir;
using test::write_file;

// Builds small site files as text, runs them through reactdd_path and checks the result against
// the site sum computed separately here. Each test works in a scratch directory: sites_file makes
// the input, run_dd writes it as sites.txt, runs the mode and returns exit status, screen text and
// path, and the test then reads the output files by name. Those names follow the input (sites.pop,
// sites_out.dat, sites_out.gnu) unless an outfile is given, which renames the report only. One
// test instead starts the real executable with the keywords.
struct site {
  double x, y, z, q;
};

// Two A sites (the second with a quoted label holding a blank) and one B site on the z axis at
// the given heights, total energies last.
std::string sites_file(const std::vector<double>& heights, const std::string& energies) {
  // The first number is the structure count and must equal the number of blocks appended below.
  // The closing "2 1" line gives the A and B site counts, which PathEdgeCases rewrites to "2 0".
  std::string t = std::to_string(heights.size()) +
                  " 2\n1 1\n0 0\n0 0\n"
                  "1 2\n-- atom codes\n\n-- orbital codes (none)\n"
                  "C O\n-- symbols\n6.0 8.0\n-- charges\n"
                  "0.0 0.0\n-- x\n0.0 0.0\n-- y\n0.0 2.2\n-- z\n"
                  "2 1\n";
  for (const double h : heights) {
    char b[80];
    // Two decimals are kept, so a height such as 1.505 would be rounded in the file but not in
    // site_iep, and the 1e-15 comparison would fail.
    std::snprintf(b, sizeof b, "B1 0.0 0.0 %.2f 0.25\n", h);
    t += "0 0 0\nA1, 0.0 0.0 0.0 -0.30\n'A two', 1.0 0.0 0.0 0.10\n" + std::string(b);
  }
  return t + energies + "\n";
}

// Must use the same sites and charges as sites_file. For h = 1.5 the terms are -0.075 / 1.5 =
// -0.05 and 0.025 / 1.8028 = 0.01387, so the sum is about -0.03613.
double site_iep(double h) {
  const site a[2] = {{0, 0, 0, -0.30}, {1, 0, 0, 0.10}};
  const site b = {0, 0, h, 0.25};
  double s = 0.0;
  for (const site& p : a) s += p.q * b.q / (std::hypot(p.x - b.x, p.y - b.y, p.z - b.z) + 1e-10);
  return s;
}

struct run_end {
  // Stays -1 only if neither a normal return nor a run_stop sets it, so it differs from a finished
  // run.
  int status = -1;
  std::string screen;
  site_path path;
};

run_end run_dd(const std::string& text, const std::string& outfile = {}) {
  write_file("sites.txt", text);
  auto rs = std::make_unique<run_state>();
  rs->supermolecule.filereact = "sites.txt";
  // Left empty, the report takes its name from the input and becomes sites.pop.
  rs->general.outfile = outfile;
  run_end r;
  std::ostringstream out;
  console screen(out, true);  // every line of the mode shows in quiet runs too
  try {
    r.path = reactdd_path(rs->general, rs->wfn, rs->supermolecule, screen);
    r.status = exit_ok;
    // These hold on success only: the atoms come from the header columns (charge 8, z 2.2), and
    // the run state keeps the IEP of the last structure.
    EXPECT_EQ(rs->general.natoms, 2);
    EXPECT_EQ(rs->general.atoms[1].z, 8);
    EXPECT_EQ(rs->general.atoms[1].zat, 2.2);
    EXPECT_EQ(rs->supermolecule.iep, r.path.iep.back());
  } catch (const run_stop& e) {
    r.status = e.status();
    // The stop text joins the screen text, so a test can search one string for both.
    out << e.text();
  }
  r.screen = out.str();
  return r;
}

TEST(CondensedSites, ThreeStructuresAgainstTheSiteSum) {
  scratch_dir dir;
  const std::vector<double> heights = {3.0, 1.5, 2.5};
  // The energies are split over two lines on purpose: the reader has to go on past a line end
  // until it has three.
  const run_end r = run_dd(sites_file(heights, "-100.1 -100.3\n-100.2"));
  ASSERT_EQ(r.status, exit_ok) << r.screen;

  std::vector<double> iep;
  for (const double h : heights) iep.push_back(site_iep(h));
  const double energy[3] = {-100.1, -100.3, -100.2};
  // The heights give about -0.0171, -0.0361 and -0.0207, so only the middle structure lies below
  // both neighbours.
  ASSERT_LT(iep[1], iep[0]);  // structure 2 is a minimum of the path
  ASSERT_LT(iep[1], iep[2]);

  EXPECT_EQ(read_file("sites.pop"),
            "   3 Structures\n   2 Reactants\n\n   0 molecular orbitals/2c-spinors\n   0 primitive functions\n"
            "   2 atomic centres\n");
  const double ilo = std::min({iep[0], iep[1], iep[2]}), ihi = std::max({iep[0], iep[1], iep[2]});
  std::string data;
  for (int s = 0; s < 3; ++s) {
    char line[64];
    // Both columns are scaled to 0..1 by lowest and highest value, with 1e-10 added to the range.
    // The energies give 1, 0 and 0.5; the third IEP gives about 0.0154 / 0.0190 = 0.81.
    std::snprintf(line, sizeof line, "%8d %20.8f%20.8f\n", s + 1, (energy[s] + 100.3) / (-100.1 + 1e-10 + 100.3),
                  (iep[s] - ilo) / (ihi + 1e-10 - ilo));
    data += line;
    EXPECT_NEAR(r.path.iep[static_cast<std::size_t>(s)], iep[s], 1e-15);
  }
  EXPECT_EQ(read_file("sites_out.dat"), data);

  char minimum[64];
  // The screen numbers structures from 1 and prints the number as a real, hence 2.0, while
  // path.minima below holds the zero-based index 1.
  std::snprintf(minimum, sizeof minimum, "%20.9f%20.9f\n", 2.0, iep[1]);
  EXPECT_TRUE(r.screen.starts_with("   0 molecular orbitals/2c-spinors\n   0 primitive functions\n"
                                   "   2 atomic centres\n" +
                                   std::string(minimum) + " Normalized values written in file : sites_out.dat"))
      << r.screen;
  EXPECT_EQ(r.path.minima, std::vector<int>{1});

  const test::gnuplot_run g = test::run_gnuplot_dumb("sites_out.gnu");
  if (!g.skipped) {
    EXPECT_EQ(g.status, 0) << g.err;
    // The whole error stream must equal this prompt, so a gnuplot warning about the script also
    // fails the test.
    EXPECT_EQ(g.err, "Right Mouse To Terminate..\n");
    EXPECT_NE(g.plot.find("IRC"), std::string::npos) << g.plot;  // the x label
  }
}

TEST(CondensedSites, PathEdgeCases) {
  scratch_dir dir;
  const struct {
    const char* what;
    std::string text;
    std::string data;
    std::vector<int> minima;
  } cases[] = {
      {"one structure", sites_file({2.0}, "-5.0"), "       1           0.00000000          0.00000000\n", {}},
      {"two structures, never a minimum", sites_file({3.0, 1.0}, "-5.0 -6.0"),
       "       1           1.00000000          1.00000000\n       2           0.00000000          0.00000000\n", {}},
      {"plateau", sites_file({2.0, 3.0, 3.0, 2.5}, "1 1 1 1"), "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_end r = run_dd(c.text);
    ASSERT_EQ(r.status, exit_ok) << r.screen;
    // An empty data string means the file is not compared, as for the plateau, where only the
    // absence of minima matters. With a single structure the range is zero, and the added 1e-10
    // turns 0 / 0 into 0.
    if (!c.data.empty()) {
      EXPECT_EQ(read_file("sites_out.dat"), c.data);
    }
    // End structures do not count: in the second case structure 2 has the lower IEP (-0.0573
    // against -0.0171) but has no right-hand neighbour.
    EXPECT_EQ(r.path.minima, c.minima);
  }
  // No B site: every IEP 0; an A and a B site at one position: qa qb 1e10.
  std::string t = sites_file({1.0, 2.0}, "0 0");
  t.replace(t.find("2 1\n"), 4, "2 0\n");
  // Removes each B line together with its newline, so that the blocks agree with the new count of
  // zero B sites.
  for (std::size_t p; (p = t.find("B1 ")) != std::string::npos;) t.erase(p, t.find('\n', p) - p + 1);
  run_end r = run_dd(t);
  ASSERT_EQ(r.status, exit_ok) << r.screen;
  EXPECT_EQ(r.path.iep, (std::vector<double>{0.0, 0.0}));
  r = run_dd(sites_file({0.0}, "0"));
  ASSERT_EQ(r.status, exit_ok);
  // The first A site coincides with B, so its term is -0.075 / 1e-10 = -7.5e8; the second still
  // adds about 0.025. The tolerance is wide because doubles of this size are spaced about 1e-7
  // apart.
  EXPECT_NEAR(r.path.iep[0], -0.30 * 0.25 * 1e10 + 0.10 * 0.25 / (1.0 + 1e-10), 1e-3);
}

TEST(CondensedSites, BadInputsEndWithAMessageAndNoFile) {
  const std::string good = sites_file({3.0, 1.5, 2.5}, "-100.1 -100.3 -100.2");
  // Changes the first match only, so "0 0 0" hits the opening line of structure 1 and the B line
  // with 1.50 belongs to structure 2.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    const char* what;
    std::string text;
    std::string outfile;
    std::string message;
    int status;
  } cases[] = {
      {"energies missing", good.substr(0, good.rfind("-100.1")), "",
       " ERROR: the file sites.txt ends before the total energies of the structures", exit_input},
      {"word for a site value", replaced("B1 0.0 0.0 1.50", "B1 0.0 zero 1.50"), "",
       "the value \"zero\" of site 1 of fragment B in structure 2 is not a number", exit_input},
      {"group 13 not numeric", replaced("0 0 0\n", "a b c\n"), "",
       "\"a\" cannot be read as the three values that open structure 1", exit_input},
      {"too few sites", good.substr(0, good.find("'A two'")), "",
       "ends before the label, x, y, z and value of site 2 of fragment A in structure 1", exit_input},
      {"report over the input", good, "sites.txt", "would replace the input file sites.txt", exit_error},
      {"report over the data file", good, "sites_out.dat",
       " ERROR: the output files sites_out.dat and sites_out.dat have the same name\n", exit_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory per case keeps files of one case from affecting the existence checks of the
    // next.
    scratch_dir dir;
    const run_end r = run_dd(c.text, c.outfile);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.screen.find(c.message), std::string::npos) << r.screen;
    EXPECT_FALSE(fs::exists("sites.pop"));
    EXPECT_FALSE(fs::exists("sites_out.dat"));
    EXPECT_FALSE(fs::exists("sites_out.gnu"));
    // Matters most when the report is named like the input: the clash has to be found before
    // anything is opened for writing.
    EXPECT_EQ(read_file("sites.txt"), c.text);
  }
}

TEST(CondensedSites, ProgramRunsTheMode) {
  scratch_dir dir;
  write_file("sites.txt", sites_file({3.0, 1.5, 2.5}, "-100.1 -100.3 -100.2"));
  // The output keyword moves the report to path.pop, while the data file and the script keep the
  // names derived from sites.txt.
  const test::run_result r = test::run_program(QUORVIN2_EXE, {"react_dd:sites.txt", "output:path.pop"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists("path.pop"));
  EXPECT_TRUE(fs::exists("sites_out.dat"));
  EXPECT_TRUE(fs::exists("sites_out.gnu"));
}

TEST(CondensedSites, RotationHelpers) {
  // Each rotation turns a vector by minus its angle: a quarter turn about z sends x to -y.
  std::vector<double> xf, yf, zf;
  // acos(0) is a quarter turn only to rounding, so its cosine is about 6e-17 and the checks need a
  // tolerance. The second point lies on the rotation axis and must stay put.
  rotate_points(2, {1.0, 0.0}, {0.0, 0.0}, {0.0, 1.0}, xf, yf, zf, 0.0, 0.0, std::acos(0.0));
  EXPECT_NEAR(xf[0], 0.0, 1e-15);
  EXPECT_NEAR(yf[0], -1.0, 1e-15);
  EXPECT_NEAR(zf[1], 1.0, 1e-15);
  // About x, z goes to y; the translation sits in the last row.
  rotate_points(1, {0.0}, {0.0}, {1.0}, xf, yf, zf, std::acos(0.0), 0.0, 0.0);
  EXPECT_NEAR(yf[0], 1.0, 1e-15);
  const auto t = transformation(0.0, 0.0, 0.0, 1.0, 2.0, 3.0);
  EXPECT_EQ(t[3][0], 1.0);
  EXPECT_EQ(t[3][2], 3.0);
  EXPECT_EQ(t[2][2], 1.0);
}

}  // namespace
}  // namespace quorvin
