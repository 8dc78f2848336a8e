// The reaction-path mode on two helium atoms approaching each other: report, data file and
// gnuplot script against an independent evaluation of the interaction energy potential with
// the closed-form integrals of s Gaussians; bad inputs end with a message and leave no file.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

const double pi = 3.141592653589793;

// Two He atoms, each with s primitives of exponents 3.0 and 0.6 and two orbitals (occupied,
// virtual) with the coefficients below; atom 1 at the origin, atom 2 on the z axis.
const double alpha[2] = {3.0, 0.6};
// Rows are orbitals and columns are primitives. The values of alpha, coef and eps are written out
// again as text in he2_file, so a change here must be repeated there, or the program and he2_iep
// would describe different molecules.
const double coef[2][2] = {{0.3, 0.7}, {1.2, -0.9}};
// Ordered as the orbitals of the file: occupied and virtual of atom 1, then occupied and virtual
// of atom 2.
const double eps[4] = {-0.90, 0.30, -0.85, 0.35};
const double distances[3] = {4.0, 3.0, 2.0};
// Kept as text so that the file receives these exact digits; the helium pair test lists the same
// three values again as doubles.
const char* const energies[3] = {"-5.71234567891", "-5.70234567891", "-5.69234567891"};

// The header takes 22 lines and each structure 16: energies, x, y, z and four orbitals, each
// followed by its "--" line. The bad-input cases rely on this layout, both for the line numbers in
// messages (the z line of structure 1 is 22 + 7 = 29) and because they find their spot by
// searching for literal text.
std::string he2_file() {
  std::string t =
      "3 2\n1 1\n2 2\n2 2\n"
      "1 2\n-- atom codes\n"
      "1 1 2 2\n-- orbital codes\n"
      "He He\n-- symbols\n"
      "2.0 2.0\n-- charges\n"
      "1 1 2 2\n-- atoms of the primitives\n"
      "1 1 1 1\n-- types\n"
      "3.0 0.6 3.0 0.6\n-- exponents\n"
      "2.0 0.0 2.0 0.0\n-- occupations\n"
      "-0.90 0.30 -0.85 0.35\n-- energies\n";
  for (int s = 0; s < 3; ++s) {
    // Three numbers per structure: one for each reactant and then the total, which is the one the
    // report and the data file are checked against.
    t += std::string("-2.8, -2.8, ") + energies[s] + "\n-- energies\n";
    t += "0.0 0.0\n-- x\n0.0 0.0\n-- y\n";
    char z[64];
    // Only the z coordinate of the second atom changes between structures, so one decimal is
    // enough for the distances 4.0, 3.0 and 2.0.
    std::snprintf(z, sizeof z, "0.0 %.1f\n-- z\n", distances[s]);
    t += z;
    // The coefficients refer to all four primitives, so the orbitals of atom 1 have zeros in the
    // last two places and those of atom 2 in the first two.
    t += "0.3 0.7 0 0\n-- 1\n1.2 -0.9 0 0\n-- 2\n0 0 0.3 0.7\n-- 3\n0 0 1.2 -0.9\n-- 4\n";
  }
  return t;
}

// ---- independent evaluation --------------------------------------------------------------

double boys0(double t) { return t < 1e-12 ? 1.0 - t / 3.0 : 0.5 * std::sqrt(pi / t) * std::erf(std::sqrt(t)); }

// Electronic IEP of the pair at distance r: orbital overlaps O = C S C^T and nuclear
// attractions V = sum_C 2 C V(C) C^T from the s-Gaussian formulas, the coupling h of orbitals of
// different atoms (weights 1), its second-order orthogonalisation (I - O'/2) h (I - O'/2) on the
// elements h keeps, and the two lowest eigenvalues of [[0, B], [B^T, 0]]: -(s1 + s2) with
// (s1 + s2)^2 = |B|^2 + 2 |det B|.
double he2_iep(double r) {
  struct prim {
    double a, z;
  };
  const prim p[4] = {{alpha[0], 0.0}, {alpha[1], 0.0}, {alpha[0], r}, {alpha[1], r}};
  // Both atoms use the same coefficients; the shift by two columns places the orbitals of atom 2
  // on primitives 3 and 4.
  double c[4][4] = {};
  for (int k = 0; k < 2; ++k) {
    c[0][k] = coef[0][k];
    c[1][k] = coef[1][k];
    c[2][k + 2] = coef[0][k];
    c[3][k + 2] = coef[1][k];
  }
  double s[4][4], v[4][4];
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 4; ++l) {
      const double q = p[k].a + p[l].a, d = p[k].z - p[l].z;
      // The product of two s Gaussians is one Gaussian of exponent q centred at pz, damped by e.
      // For equal exponents pz is the midpoint, so two 3.0 primitives at 0 and 4 meet at 2.
      const double e = std::exp(-p[k].a * p[l].a / q * d * d), pz = (p[k].a * p[k].z + p[l].a * p[l].z) / q;
      s[k][l] = std::pow(pi / q, 1.5) * e;
      v[k][l] = 0.0;
      // One factor 2.0 is the nuclear charge of helium, the other belongs to the 2 pi / q of the
      // integral. Both nuclei act on every pair of primitives, including pairs on one atom.
      for (const double cz : {0.0, r}) v[k][l] += 2.0 * 2.0 * pi / q * e * boys0(q * (pz - cz) * (pz - cz));
    }
  double o[4][4] = {}, vn[4][4] = {}, h[4][4] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) {
          // The primitives carry no normalisation factor, so the diagonal of o is not 1: orbital 1
          // overlaps with itself by about 2.45.
          o[i][j] += c[i][k] * s[k][l] * c[j][l];
          vn[i][j] += c[i][k] * v[k][l] * c[j][l];
        }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if ((i < 2) != (j < 2)) h[i][j] = 0.5 * ((eps[i] + eps[j]) * o[i][j] - vn[i][j]);
  double b[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 2; j < 4; ++j) {
      // Expands (I - O'/2) h (I - O'/2) term by term: h, minus half of O'h, minus half of hO',
      // plus a quarter of O'hO'. The tests k != i and l != j leave out the diagonal of o, since O'
      // is the overlap without its diagonal.
      double t = h[i][j];
      for (int k = 0; k < 4; ++k) {
        if (k != i) t -= 0.5 * o[i][k] * h[k][j];
        if (k != j) t -= 0.5 * h[i][k] * o[k][j];
        for (int l = 0; l < 4; ++l)
          if (k != i && l != j) t += 0.25 * o[i][k] * h[k][l] * o[l][j];
      }
      b[i][j - 2] = t;
    }
  // The squared singular values of B add up to the sum of its squared elements, and their product
  // is |det B|. Hence s1 + s2 follows without diagonalising anything. Two eigenvalues are summed
  // because the four electrons fill two levels.
  const double f2 = b[0][0] * b[0][0] + b[0][1] * b[0][1] + b[1][0] * b[1][0] + b[1][1] * b[1][1];
  return -std::sqrt(f2 + 2.0 * std::fabs(b[0][0] * b[1][1] - b[0][1] * b[1][0]));
}

// (x - min) / (max + 1e-10 - min) over the three values.
std::vector<double> scaled(const std::vector<double>& x) {
  const double lo = std::min({x[0], x[1], x[2]}), hi = std::max({x[0], x[1], x[2]});
  std::vector<double> y;
  // The 1e-10 keeps the divisor above zero when all values are equal, and leaves the largest value
  // just under 1. For the three energies the middle one gives 0.01 / 0.0200000001, close to 0.5.
  for (const double v : x) y.push_back((v - lo) / (hi + 1e-10 - lo));
  return y;
}

// The numbers of a line, read with sscanf.
std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  // Reading stops at the first item that is not a number, so a line with text yields a shorter
  // vector; callers that index the result need a purely numeric line.
  for (double x; in >> x;) v.push_back(x);
  return v;
}

struct run_end {
  // Placeholder until the run ends; run_react replaces it both on success and on a run_stop.
  int status = -1;
  std::string screen;
};

// react_path on `file` (the text written as he2.txt) in the current directory.
run_end run_react(const std::string& text, const std::function<void(run_state&)>& setup = {}) {
  // Overwrites he2.txt in place, so callers hold a scratch_dir first. A second call in the same
  // directory starts from a fresh run_state but finds the files of the first run.
  write_file("he2.txt", text);
  auto rs = std::make_unique<run_state>();
  rs->supermolecule.filereact = "he2.txt";
  // Runs after the input name is set, so a case can override any setting before the mode starts.
  if (setup) setup(*rs);
  run_end r;
  std::ostringstream out;
  console screen(out);
  try {
    react_path(rs->general, rs->wfn, rs->supermolecule, screen);
    r.status = exit_ok;
  } catch (const run_stop& e) {
    r.status = e.status();
    // The text of the stop is appended to the screen output, so tests look for messages and normal
    // output in one string. Exceptions of other types are not caught and fail the test.
    out << e.text();
  }
  r.screen = out.str();
  return r;
}

TEST(ReactionPath, HeliumPairAgainstTheFormulas) {
  scratch_dir dir;
  write_file("repulsive.txt", "2 0.5\n");
  const run_end r = run_react(he2_file());
  ASSERT_EQ(r.status, exit_ok) << r.screen;

  std::vector<double> iep, rep, total;
  for (const double d : distances) {
    iep.push_back(he2_iep(d));
    // 0.5 is the table value of helium in repulsive.txt, and the 2e-10 keeps the term finite at
    // zero distance. At distance 4 this gives 0.125, at distance 2 it gives 0.25.
    rep.push_back(2.0 * 0.5 * 0.5 / (d + 2e-10));  // both orders of the one pair
    total.push_back(iep.back() + rep.back());
  }
  const std::vector<double> energy = {-5.71234567891, -5.70234567891, -5.69234567891};

  // Report: the counts, the Fukui table, the electron count, one block per structure and the
  // summary of raw values (total energies in double precision).
  const std::string report = read_file("he2.pop");
  const std::vector<std::string> l = lines_of(report);
  // Must stop the test when the report is too short, because fixed line indices are read below.
  ASSERT_GE(l.size(), 17u);
  EXPECT_TRUE(report.starts_with(
            "   3 Structures\n   2 Reactants\n\n   4 molecular orbitals/2c-spinors\n   4 primitive functions\n"
            "   2 atomic centres\n ============ Fukui Parameters ===========\n"))
      << report;
  EXPECT_EQ(l[9], " A        1       2.00              1.000000            -0.9000");
  EXPECT_EQ(l[12], " B        4       0.00              1.000000             0.3500");
  EXPECT_EQ(l[13], " Number of electrons    4.0");
  EXPECT_NE(report.find("\n Structure number :        3\n ====="), std::string::npos);
  const auto head = report.find("           Total Energy          IEP           REP         TOTAL IEP\n");
  ASSERT_NE(head, std::string::npos);
  const std::vector<std::string> summary = lines_of(report.substr(head));
  // The heading plus one line per structure: the summary is also the end of the report, so
  // anything written after it would fail here.
  ASSERT_EQ(summary.size(), 4u);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    const std::string& line = summary[static_cast<std::size_t>(s) + 1];
    ASSERT_EQ(line.size(), 69u);
    const std::vector<double> v = numbers(line);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], s + 1);
    // Wide enough for rounding to eight decimals (5e-9). A single-precision energy of this size
    // can be off by about 2e-7.
    EXPECT_NEAR(v[1], energy[s], 6e-9);
    EXPECT_NEAR(v[2], iep[s], 1e-8);
    EXPECT_NEAR(v[3], rep[s], 1e-8);
    EXPECT_NEAR(v[4], total[s], 1e-8);
  }

  // Data file: structure, normalised energy, normalised total IEP.
  const std::vector<double> ne = scaled(energy), nt = scaled(total);
  const std::vector<std::string> data = lines_of(read_file("he2_out.dat"));
  ASSERT_EQ(data.size(), 3u);
  for (int s = 0; s < 3; ++s) {
    char expected[64];
    // The comparison is on exact text, so column widths count as well as values. Both columns are
    // scaled separately, each with its own minimum and maximum.
    std::snprintf(expected, sizeof expected, "%8d %20.8f%20.8f", s + 1, ne[s], nt[s]);
    EXPECT_EQ(data[static_cast<std::size_t>(s)], expected);
  }

  // Screen.
  EXPECT_TRUE(r.screen.starts_with(
            "   4 molecular orbitals/2c-spinors\n   4 primitive functions\n   2 atomic centres\n"
            " Number of electrons    4.0\n"))
      << r.screen;
  EXPECT_NE(r.screen.find("\n           3\n"), std::string::npos);
  // File names are padded with blanks to 80 characters: 11 + 69 for he2_out.dat and 7 + 73 for
  // he2.pop. A different name length needs a different count.
  EXPECT_NE(r.screen.find(" Normalized values written in file : he2_out.dat" + std::string(69, ' ') + "\n"
                          " Results written in file           : he2.pop" + std::string(73, ' ') + "\n"
                          " Gnuplot script written in file    : he2_out.gnu" + std::string(69, ' ') + "\n"
                          "Grid OpenMP Walltime elapsed"),
            std::string::npos)
      << r.screen;

  // The script, read by gnuplot.
  EXPECT_EQ(lines_of(read_file("he2_out.gnu"))[7],
            "plot \"he2_out.dat\" u 1:2 w lp title \"Total Energy\" ,\"he2_out.dat\" u 1:3 w lp title \"IEP\" ");
  const test::gnuplot_run g = test::run_gnuplot_dumb("he2_out.gnu");
  if (!g.skipped) {
    EXPECT_EQ(g.status, 0) << g.err;
    // The whole error stream must be this one line, so any gnuplot warning about the script or its
    // data fails the test.
    EXPECT_EQ(g.err, "Right Mouse To Terminate..\n");
    EXPECT_NE(g.plot.find("Total Energy"), std::string::npos);
    EXPECT_NE(g.plot.find("IEP"), std::string::npos);
  }
}

TEST(ReactionPath, WithoutRepulsionTableTheTotalIsTheElectronicPotential) {
  scratch_dir dir;
  ASSERT_EQ(run_react(he2_file()).status, exit_ok);
  const std::string report = read_file("he2.pop");
  const std::vector<std::string> summary =
      lines_of(report.substr(report.find("           Total Energy")));
  for (int s = 0; s < 3; ++s) {
    const std::vector<double> v = numbers(summary[static_cast<std::size_t>(s) + 1]);
    EXPECT_EQ(v[3], 0.0);
    // Exact equality is meant: adding a repulsion of zero must leave the same printed digits in
    // both columns.
    EXPECT_EQ(v[2], v[4]);
    EXPECT_NEAR(v[2], he2_iep(distances[s]), 1e-8);
  }
}

TEST(ReactionPath, WindowsAndTheDisabledFrontier) {
  scratch_dir dir;
  // deltaAH: 100 switches off the occupied side of reactant 1 only; delta: 100 every occupied
  // orbital, so no electron is left and every electronic IEP is 0.
  run_end r = run_react(he2_file(), [](run_state& s) { s.supermolecule.deltaah = 100.0; });
  ASSERT_EQ(r.status, exit_ok) << r.screen;
  EXPECT_NE(r.screen.find(" HOMOA Disabled.\n"), std::string::npos);
  EXPECT_NE(read_file("he2.pop").find(" HOMOA Disabled.\n ============ Fukui"), std::string::npos);
  // Half of the four electrons go, since only the occupied orbital of reactant 1 is dropped.
  EXPECT_NE(r.screen.find(" Number of electrons    2.0\n"), std::string::npos);

  r = run_react(he2_file(), [](run_state& s) { s.general.delta = 100.5; });
  ASSERT_EQ(r.status, exit_ok) << r.screen;
  EXPECT_NE(r.screen.find(" HOMO-LUMO Disabled.\n"), std::string::npos);
  EXPECT_NE(r.screen.find(" Number of electrons    0.0\n"), std::string::npos);
  // Read again because the second run has replaced he2.pop; the report of the first run had to be
  // checked before it.
  const std::string report = read_file("he2.pop");
  // Picks the summary rows by their total energy near -5.7 and passes over the heading; column 2
  // is the electronic potential.
  for (const std::string& line : lines_of(report.substr(report.find("           Total Energy"))))
    if (line.find("     -5.") != std::string::npos) {
      EXPECT_EQ(numbers(line)[2], 0.0) << line;
    }
}

TEST(ReactionPath, BadInputsEndWithAMessageAndNoFile) {
  // Builds a change that replaces the first occurrence of a text. Where a line occurs more than
  // once, the pattern includes the label after it: "1 1 2 2" is both the orbital codes and the
  // atoms of the primitives. A pattern that is not found is reported, and replace then throws.
  const auto edit = [](std::string from, std::string to) {
    return [from, to](std::string t) {
      const auto p = t.find(from);
      EXPECT_NE(p, std::string::npos) << from;
      return t.replace(p, from.size(), to);
    };
  };
  const std::string file = he2_file();
  const struct {
    const char* what;
    // Some changes leave the text alone and create repulsive.txt in the current directory instead.
    std::function<std::string(std::string)> change;
    std::function<void(run_state&)> setup;
    // Part of the expected output, not all of it.
    std::string message;
    int status;
  } cases[] = {
      {"structure missing", [&](std::string t) { return t.substr(0, t.rfind("0.0 0.0\n-- x")); }, {},
       " ERROR: the file he2.txt ends before the x coordinates of structure 3", exit_input},
      {"more primitives than given", edit("2 2\n2 2\n1 2", "2 2\n2 3\n1 2"), {},
       "\"--\" cannot be read as the atom of each primitive", exit_input},
      {"integer with a decimal point", edit("3 2\n", "3.0 2\n"), {},
       "line 1: \"3.0\" cannot be read as the numbers of structures and reactants", exit_input},
      {"primitive on a missing atom", edit("1 1 2 2\n-- atoms", "1 1 2 3\n-- atoms"), {},
       " ERROR: he2.txt: primitive 4 sits on atom 3; the atoms are 1 to 2\n", exit_input},
      {"unknown primitive type", edit("1 1 1 1\n-- types", "1 1 1 57\n-- types"), {},
       "primitive 4 has the type 57; types are 1 to 56", exit_input},
      {"orbital of a missing reactant", edit("1 1 2 2\n-- orbital", "1 1 2 3\n-- orbital"), {},
       "orbital 4 belongs to reactant 3; reactants are 1 to 2", exit_input},
      {"occupation above 2", edit("2.0 0.0 2.0 0.0", "2.0 0.0 2.5 0.0"), {},
       "orbital 3 has the occupation 2.5000; occupations lie between 0 and 2", exit_input},
      {"reactant without occupied orbital", edit("2.0 0.0 2.0 0.0", "2.0 0.0 0.0 0.0"), {},
       "reactant 2 has no occupied orbital (occupation above 0.9)", exit_input},
      {"HOMO is the last orbital", edit("2.0 0.0 2.0 0.0", "2.0 0.0 0.0 2.0"), {},
       "the highest occupied orbital of reactant 2 (orbital 4) is the last orbital of the file", exit_input},
      {"charge of no element", edit("2.0 2.0\n-- charges", "2.0 150.0\n-- charges"), {},
       "atom 2 has the nuclear charge 150.0000, which is no element (0 to 103)", exit_input},
      {"report over the input", [](std::string t) { return t; }, [](run_state& s) { s.general.outfile = "he2.txt"; },
       " ERROR: the output file he2.txt would replace the input file he2.txt\n", exit_error},
      {"malformed repulsive.txt", [](std::string t) { write_file("repulsive.txt", "2 0.5\nHe 0.5\n"); return t; }, {},
       " ERROR: repulsive.txt, line 2: an atomic number and a value were expected, not \"He\"\n", exit_input},
      {"atomic number written as a real", [](std::string t) { write_file("repulsive.txt", "2.0 0.5\n"); return t; }, {},
       "not \"2.0\"", exit_input},
      // Values beyond the limits of a molecule, which would run through to NaN or infinity.
      {"element value 1e300", [](std::string t) { write_file("repulsive.txt", "2 1e300\n"); return t; }, {},
       " ERROR: repulsive.txt, line 1: the value 1e300 of atomic number 2 lies beyond  1.00E+06\n", exit_input},
      {"repulsive.txt a FIFO", [](std::string t) { EXPECT_EQ(::mkfifo("repulsive.txt", 0600), 0); return t; }, {},
       " ERROR: repulsive.txt is not a regular file\n", exit_input},
      {"exponent beyond 1e12", edit("3.0 0.6 3.0 0.6\n-- exponents", "3.0 0.6 3.0 2e12\n-- exponents"), {},
       " ERROR: he2.txt, line 17: the value  2.0000E+12 of the primitive exponents lies beyond  1.00E+12\n", exit_input},
      {"coordinate 1e300", edit("0.0 4.0\n-- z", "0.0 1e300\n-- z"), {},
       "line 29: the value  1.0000+300 of the z coordinates of structure 1 lies beyond  1.00E+04\n", exit_input},
      {"coefficient 1e300", edit("0.3 0.7 0 0\n-- 1", "0.3 1e300 0 0\n-- 1"), {},
       "of the coefficients of orbital 1 of structure 1 lies beyond  1.00E+15\n", exit_input},
      {"energy 1e300", edit("-0.90 0.30 -0.85 0.35", "-0.90 0.30 -0.85 1e300"), {},
       "of the orbital energies lies beyond  1.00E+10\n", exit_input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    // Has to come after the scratch_dir, because a change may write files that belong to this case
    // only.
    const std::string text = c.change(file);
    const run_end r = run_react(text, c.setup);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.screen.find(c.message), std::string::npos) << r.screen;
    // Some errors appear late: the "structure missing" case fails only at the third structure.
    // These checks therefore require that no output file exists until the whole input has been
    // accepted.
    EXPECT_FALSE(fs::exists("he2.pop"));
    EXPECT_FALSE(fs::exists("he2_out.dat"));
    EXPECT_FALSE(fs::exists("he2_out.gnu"));
    // Matters most where the report is given the name of the input: the run must refuse before it
    // opens that file for writing.
    EXPECT_EQ(read_file("he2.txt"), text);
  }
}

TEST(ReactionPath, ZeroAndOneStructure) {
  scratch_dir dir;
  // No structure: header, table, electron count and the summary heading; empty data file.
  std::string t = he2_file();
  // Only the count in the first line changes; the three structure blocks stay in the file, so data
  // beyond the declared count must not be an error.
  t.replace(0, 3, "0 2");
  ASSERT_EQ(run_react(t).status, exit_ok);
  EXPECT_EQ(read_file("he2_out.dat"), "");
  EXPECT_TRUE(read_file("he2.pop").ends_with(
      " Number of electrons    4.0\n\n           Total Energy          IEP           REP         TOTAL IEP\n"));
  EXPECT_TRUE(fs::exists("he2_out.gnu"));
  // One structure: both normalised values 0.
  t.replace(0, 3, "1 2");
  ASSERT_EQ(run_react(t).status, exit_ok);
  // With a single value the minimum equals the maximum, so the scaling is 0 / 1e-10 = 0 rather
  // than a division by zero.
  EXPECT_EQ(read_file("he2_out.dat"), "       1           0.00000000          0.00000000\n");
}

// The program: react: runs the mode and ends normally; the placeholder message is gone.
TEST(ReactionPath, ProgramRunsTheMode) {
  scratch_dir dir;
  write_file("he2.txt", he2_file());
  const test::run_result r = test::run_program(QUORVIN2_EXE, {"react:he2.txt", "quiet"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("not available"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Results written in file           : he2.pop"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists("he2_out.dat"));
  EXPECT_FALSE(fs::exists("data.sum"));

  std::string t = he2_file();
  // Cuts the file in the middle to check that the stop also reaches the exit status and output of
  // the real program. The results of the first run are still in the directory, so their presence
  // says nothing about this one.
  write_file("he2.txt", t.substr(0, t.size() / 2));
  const test::run_result bad = test::run_program(QUORVIN2_EXE, {"react:he2.txt", "quiet"});
  EXPECT_EQ(bad.status, exit_input) << bad.out;
  EXPECT_NE(bad.out.find(" ERROR: the file he2.txt ends before"), std::string::npos) << bad.out;
}

}  // namespace
}  // namespace quorvin
