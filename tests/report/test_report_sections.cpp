// Report sections 1, 2, 4 and 5, the source-function and atomic-contribution tables of
// section 0 and the block-matrix printers, on hand-filled basin states. The expected texts are
// built from the quoted line layouts (numbers by the C library's %f), not from program output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "report/block_matrix.hpp"
#include "report/covariance_section.hpp"
#include "report/moments_section.hpp"
#include "report/orbital_section.hpp"
#include "report/population.hpp"
#include "report/source_contrib_tables.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

// fw.d by the C library (the values below stay clear of the cases where Fortran differs).
std::string F(double v, int w, int d) {
  char buf[64];
  // Width and decimals are taken from the arguments: F(0.5, 14, 5) gives seven blanks and 0.50000.
  // A value wider than w is printed in full, which would shift the columns after it.
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}
std::string I(long long n, int w) { return rj(std::to_string(n), static_cast<std::size_t>(w)); }
// n must not be negative, since the cast would turn it into a huge length. L16 therefore accepts
// labels of at most 16 characters.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string rule(int n) { return " " + std::string(static_cast<std::size_t>(n), '=') + "\n"; }
// A 16-character label field.
std::string L16(const std::string& s) { return s + blanks(16 - static_cast<int>(s.size())); }

// Three basins of a density run; basin 2 is not kept. Three atoms O, H, Cl.
struct state3 {
  general_record general;
  wfn_record wfn;
  mgrid_record mgrid;
  qct_record qct;
  state3() {
    general.okrho = true;
    general.natoms = 3;
    general.atoms.resize(3);
    general.atoms[0].name = "O";
    general.atoms[1].name = "H";
    general.atoms[2].name = "Cl";
    mgrid.nbas = 3;
    qct.bas.resize(4);
    // The third name has 14 characters: it fits the 16-column label fields but is cut to
    // LONGBASINN in the tables with 10-column names, so both cases are covered by one state.
    const char* names[4] = {"", "O1", "H2", "LONGBASINNAME3"};
    for (int i = 1; i <= 3; ++i) {
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      b.name = names[i];
      b.vol = 10.0 * i + 0.25;
      b.pop = 2.0 * i;
    }
    // The excluded basin lies between two kept ones. Basin 3 must therefore keep its own number
    // and data; a row counter in place of the basin number would show up as 2.
    qct.bas[2].keep = false;
  }
};

// ---- sections 1 and 2 -----------------------------------------------------------------------

TEST(MomentSections, FirstAndSecondMomentsWithTheMolecularDipole) {
  state3 s;
  // Entries 1 to 3 are the first moments and 4 to 9 the second moments. Multiples of 0.125 have at
  // most three decimals, so the %10.3f columns show them without rounding: basin 1, entry 1 is
  // 0.125 - 1 = -0.875.
  for (int i = 1; i <= 3; ++i)
    for (int k = 1; k <= 9; ++k) s.qct.bas[static_cast<std::size_t>(i)].m[static_cast<std::size_t>(k)] = 0.125 * i * k - 1.0;
  // The norms are set independently of the components, so the last column has to come from these
  // stored fields and not from a fresh calculation.
  s.qct.bas[1].m1_norm = 0.5;
  s.qct.bas[3].m1_norm = 1.75;
  s.qct.bas[1].m2_norm = 2.5;
  s.qct.bas[3].m2_norm = 3.25;
  s.general.dipolex = s.general.dipoley = s.general.dipolez = 1.0;
  // The stored norm differs from the length of (1, 1, 1), about 1.732, so the molecular line must
  // use this 2.0 times 2.54175.
  s.general.norm_dipole = 2.0;
  auto m = [&](int i, int k) { return s.qct.bas[static_cast<std::size_t>(i)].m[static_cast<std::size_t>(k)]; };
  auto row = [&](int i, int first, int count, double norm) {
    std::string r = I(i, 3) + " " + L16(s.qct.bas[static_cast<std::size_t>(i)].name);
    for (int k = first; k < first + count; ++k) r += F(m(i, k), 10, 3);
    return r + F(norm, 10, 3) + "\n";
  };
  // Sums the kept basins 1 and 3 only. For entry 1 that is -0.875 - 0.625 = -1.500; basin 2 would
  // add -0.75.
  auto sums = [&](int first, int count) {
    std::string r = "\n\n   sum" + blanks(14);
    for (int k = first; k < first + count; ++k) r += F(m(1, k) + m(3, k), 10, 3);
    return r + "\n\n";
  };
  const std::string first =
      "\n" + free_line("========================== Distributed Electrostatic Moments ========================") +
      "  First Moments (au).      \n" + "\n\n   basin" + blanks(11) + rj("X.", 10) + rj("Y.", 10) + rj("Z.", 10) +
      rj(" |M1|", 10) + "\n" + row(1, 1, 3, 0.5) + row(3, 1, 3, 1.75) + sums(1, 3) + " Dipole moment (Debye).\n" +
      "\n\n   Comp." + blanks(13) + "µx." + blanks(6) + "µy." + blanks(7) + "µz.\n" +
      // 1 au is 2.54175 Debye; the double nearest it lies just below, so four decimals end in 7.
      blanks(14) + "    2.5417" + " " + "   2.5417" + " " + "    2.542" + "\n" +
      "\n\nMolecular Dipole Moment" + F(2.0 * 2.54175, 12, 3) + " D\n\n";
  EXPECT_EQ(first_moments_section(s.general, 3, s.qct), first);

  // Entries 4 to 9 appear in the order XX, YY, ZZ, XY, XZ, YZ. One operand is wrapped in
  // std::string because two string literals cannot be joined with +.
  const std::string second = "  Second Moments (au).     \n" + std::string("\n\n   basin") + blanks(11) + rj("XX.", 10) +
                             rj("YY.", 10) + rj("ZZ.", 10) + rj("XY.", 10) + rj("XZ.", 10) + rj("YZ.", 10) +
                             rj(" |M2|", 10) + "\n" + row(1, 4, 6, 2.5) + row(3, 4, 6, 3.25) + sums(4, 6);
  EXPECT_EQ(second_moments_section(3, s.qct), second);

  // Code 1 of the dispatcher writes both; without the dipole lines under select_domain: and
  // for the ELF of a frontier orbital.
  for (bool* flag : {&s.general.okselect_domain, &s.general.okelfx}) {
    *flag = true;
    const std::string text = first_moments_section(s.general, 3, s.qct);
    EXPECT_EQ(text.find("Dipole"), std::string::npos);
    // The text has to end with the sum line, so nothing else may replace the missing dipole lines.
    // The flag is cleared after each pass; otherwise the dispatcher check below would lose those
    // lines too.
    EXPECT_EQ(text.substr(text.size() - sums(1, 3).size()), sums(1, 3));
    *flag = false;
  }
  scratch_dir dir;
  report_file report;
  report.open("run.pop");
  print_pop(s.general, s.wfn, s.mgrid, s.qct, report, 1);
  report.close();
  EXPECT_EQ(read_file("run.pop"), first + second);
}

// ---- section 4 --------------------------------------------------------------------------------

struct covariance_state : state3 {
  // Adds the inputs of section 4 to the three basins. The matrices have an unused row and column 0
  // to match the numbering from 1. The LDM is not derived from the covariances, so a table that
  // reads the wrong matrix gives different numbers.
  covariance_state() {
    qct.bas[1].var = 0.5f;
    qct.bas[1].li = 1.25f;
    qct.bas[3].var = 1.5f;
    qct.bas[3].li = 5.0f;
    const double c[4][4] = {{0, 0, 0, 0}, {0, 0.75, -0.25, -0.05}, {0, -0.25, 0.5, -0.4}, {0, -0.05, -0.4, 1.0}};
    qct.cov.assign(4, std::vector<double>(4, 0.0));
    qct.ldm.assign(4, std::vector<double>(4, 0.0));
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) {
        qct.cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = c[i][j];
        qct.ldm[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = i == j ? 1.5 * i : -0.25;
      }
  }
};

// Expected variance table, shared by the tests of this section because it comes first whatever the
// field. Only the kept basins have rows.
std::string variance_part(const covariance_state& s) {
  std::string t = "\n\n  Variance - Localization Index(LI)\n" + rule(33) + "\n\n  basin" + blanks(15) + "vol." +
                  blanks(8) + "var." + blanks(3) + "fluct." + blanks(3) + "LI\n";
  for (int i : {1, 3}) {
    const basin& b = s.qct.bas[static_cast<std::size_t>(i)];
    // The fluct. column is the variance divided by the population: 0.5 / 2 = 0.250 for basin 1 and
    // 1.5 / 6 = 0.250 for basin 3.
    t += I(i, 3) + " " + L16(b.name) + F(b.vol, 8, 3) + "  " + F(b.var, 8, 3) + F(b.var / b.pop, 8, 3) + F(b.li, 8, 3) + "\n";
  }
  return t;
}

// The block-matrix heading of the three basins: "(6x)", then "(i8,1x,a,nx)" per column.
std::string heading3(int gap) {
  // Labels are neither padded nor cut here, so the heading grows with the names. The gap is 5 for
  // the delocalization index and 6 for the LDM.
  return blanks(6) + I(1, 8) + " O1" + blanks(gap) + I(2, 8) + " H2" + blanks(gap) + I(3, 8) + " LONGBASINNAME3" +
         blanks(gap) + "\n";
}
std::string row_head(int i, const std::string& label) { return I(i, 6) + " " + label; }

TEST(CovarianceSection, DensityRunDelocalisationAndLdm) {
  covariance_state s;
  // Each value fills 14 columns in exponent form. The row and column of the excluded basin 2 are
  // printed, with or without select_domain.
  const std::string ldm_part = "\n\n  Localization - Delocalization Matrix (LDM)\n" + rule(42) + heading3(6) +
                               row_head(1, "O1") + "   1.50000E+00  -2.50000E-01  -2.50000E-01\n" +
                               row_head(2, "H2") + "  -2.50000E-01   3.00000E+00  -2.50000E-01\n" +
                               row_head(3, "LONGBASINNAME3") + "  -2.50000E-01  -2.50000E-01   4.50000E+00\n" + " \n";
  // The off-diagonal values follow from the covariances: -2 * -0.25 = 0.5, -2 * -0.05 = 0.1 and -2
  // * -0.4 = 0.8.
  const std::string di_head = "\n\n  Delocalization Index\n" + rule(24) + " \n" + heading3(5);
  // DI = -2 cov off the diagonal; the excluded basin 2 keeps its row in the numeric form.
  const std::string numeric = di_head + row_head(1, "O1") + F(0, 14, 5) + F(0.5, 14, 5) + F(0.1, 14, 5) + "\n" +
                              row_head(2, "H2") + F(0.5, 14, 5) + F(0, 14, 5) + F(0.8, 14, 5) + "\n" +
                              row_head(3, "LONGBASINNAME3") + F(0.1, 14, 5) + F(0.8, 14, 5) + F(0, 14, 5) + "\n";
  section_text t = covariance_section(s.general, 3, s.qct);
  EXPECT_EQ(t.text, variance_part(s) + numeric + ldm_part);
  // Counts the delocalization index and the LDM; the variance table is not a block matrix. The
  // notebook test below sees one appended line for each of the two.
  EXPECT_EQ(t.block_matrices, 2);

  // With select_domain: the text form: blanks on the diagonal and across excluded rows.
  s.general.okselect_domain = true;
  // Just the row of basin 2 is blanked, as three fields of 14 blanks. Its column stays, so rows 1
  // and 3 still show 0.5 and 0.8.
  const std::string text = di_head + row_head(1, "O1") + blanks(14) + F(0.5, 14, 5) + F(0.1, 14, 5) + "\n" +
                           row_head(2, "H2") + blanks(42) + "\n" + row_head(3, "LONGBASINNAME3") + F(0.1, 14, 5) +
                           F(0.8, 14, 5) + blanks(14) + "\n";
  EXPECT_EQ(covariance_section(s.general, 3, s.qct).text, variance_part(s) + text + ldm_part);
}

TEST(CovarianceSection, FieldDecidesTheParts) {
  covariance_state s;
  // Neither ELF nor density: the variance table alone.
  s.general.okrho = false;
  EXPECT_EQ(covariance_section(s.general, 3, s.qct).text, variance_part(s));
  // ELF: every column of the covariance rows of the kept basins.
  s.general.okelf = true;
  // Rows are limited to the kept basins but columns are not: row 1 reads 0.750, -0.250, -0.050,
  // with basin 2 in the middle. The LDM is filled in this state, yet an ELF run does not print it.
  std::string cov = "\n\n  Covariance Matrix\n" + rule(18);
  for (int i : {1, 3}) {
    cov += I(i, 3) + " " + L16(s.qct.bas[static_cast<std::size_t>(i)].name) + "  ";
    for (int j = 1; j <= 3; ++j) cov += F(s.qct.cov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], 8, 3);
    cov += "\n";
  }
  const section_text t = covariance_section(s.general, 3, s.qct);
  EXPECT_EQ(t.text, variance_part(s) + cov);
  EXPECT_EQ(t.block_matrices, 0);
}

// A covariance row holds 30 values, so 31 basins is the smallest case that spills one value onto a
// second line.
TEST(CovarianceSection, RowsOfMoreThanThirtyBasinsWrap) {
  general_record g;
  g.okelf = true;
  qct_record q;
  const int n = 31;
  q.bas.resize(n + 1);
  q.cov.assign(n + 1, std::vector<double>(n + 1, 0.125));
  // The variance table divides by the population, so it has to be nonzero for the fluct. column to
  // stay finite.
  for (int i = 1; i <= n; ++i) q.bas[static_cast<std::size_t>(i)].pop = 1.0;
  const auto lines = lines_of(covariance_section(g, n, q).text);
  // Basin 1 also has a row in the variance table, which starts the same way but is only 54
  // characters long. The length test picks the covariance row, which has 3 + 1 + 16 + 2 + 240 =
  // 262.
  const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("  1 ", 0) == 0 && l.size() > 100; });
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(first->size(), 3u + 1 + 16 + 2 + 30 * 8);
  EXPECT_EQ(*(first + 1), "  " + F(0.125, 8, 3));  // the 31st value, without number or name
  EXPECT_EQ((first + 2)->substr(0, 4), "  2 ");
}

TEST(CovarianceSection, MatricesThatWereNotComputedAreNotRead) {
  covariance_state s;
  s.qct.cov.clear();
  // Two rows cover indices 0 and 1, while three basins need index 3. A matrix that is too short is
  // treated like one that is absent.
  s.qct.ldm.resize(2);  // computed for fewer basins than the run has
  const section_text t = covariance_section(s.general, 3, s.qct);
  // Each heading stays and a message takes the place of the numbers. The delocalization index has
  // no heading of its own here, since it depends on the missing covariances, and no block matrix
  // is counted.
  EXPECT_EQ(t.text, "\n\n  Variance - Localization Index(LI)\n" + rule(33) +
                        " Variances and covariances were not computed in this run.\n" +
                        "\n\n  Localization - Delocalization Matrix (LDM)\n" + rule(42) +
                        " Localization-delocalization matrix was not computed in this run.\n" + " \n");
  EXPECT_EQ(t.block_matrices, 0);
}

// With `mathematica` each printed block matrix appends the LDM line to the notebook.
TEST(CovarianceSection, NotebookLinesOfTheDispatcher) {
  scratch_dir dir;
  covariance_state s;
  s.general.okmathematica = true;
  s.wfn.filewfn = "mol.wfn";
  report_file report;
  report.open("run.pop");
  print_pop(s.general, s.wfn, s.mgrid, s.qct, report, 4);
  report.close();
  // Numbers have six decimals and each row ends with two blanks before its brace. The row and
  // column of the excluded basin 2 are part of the matrix.
  const std::string line = "ldm:={{1.500000,-0.250000,-0.250000  },{-0.250000,3.000000,-0.250000  },"
                           "{-0.250000,-0.250000,4.500000  }};ldm//MatrixForm\n";
  EXPECT_EQ(s.wfn.filenb, "mol.nb");
  // The line appears twice because two block matrices were printed. Both copies hold the LDM,
  // although the first belongs to the delocalization index.
  EXPECT_EQ(read_file("mol.nb"), line + line);
  EXPECT_EQ(read_file("run.pop"), covariance_section(s.general, 3, s.qct).text);

  // No LDM (an IQA run without pop:cov reaching the printers): nothing appended, the name kept.
  std::remove("mol.nb");
  // A name that differs from mol.nb shows whether the call derives the notebook name again:
  // without an LDM it must return before doing so.
  s.wfn.filenb = "old.nb";
  s.qct.ldm.clear();
  append_notebook_ldm(s.general, s.wfn, s.qct, 3, 3);
  EXPECT_EQ(s.wfn.filenb, "old.nb");
  EXPECT_EQ(read_file("mol.nb"), "");
  // Without the option nothing is written either.
  s.general.okmathematica = false;
  // The LDM is present again, so the switched-off option is the one reason left for writing
  // nothing.
  s.qct.ldm.assign(4, std::vector<double>(4, 1.0));
  append_notebook_ldm(s.general, s.wfn, s.qct, 3, 3);
  EXPECT_EQ(read_file("mol.nb"), "");
}

// ---- section 5 --------------------------------------------------------------------------------

TEST(OrbitalSection, BasinsByOrbitalAndOrbitalsByBasin) {
  state3 s;
  struct orbital_case {
    float occ, alfa, beta;
    const char* code;
  };
  // The cases straddle the point where an orbital counts as occupied: with the same alfa of 1, an
  // occupation of 0.4 gives V and 0.6 gives A. Codes are always three characters wide, so headings
  // stay aligned.
  const orbital_case orbitals[] = {{2.0f, 1.0f, 1.0f, " AB"}, {1.0f, 1.0f, 0.0f, " A "}, {1.0f, 0.0f, 1.0f, " B "},
                                   {0.4f, 1.0f, 0.0f, " V "}, {0.6f, 1.0f, 0.0f, " A "}, {0.0f, 0.0f, 0.0f, " V "}};
  s.wfn.nmol = 6;
  for (const orbital_case& o : orbitals) {
    mo m;
    m.occ = o.occ;
    m.alfa = o.alfa;
    m.beta = o.beta;
    s.wfn.mos.push_back(m);
    EXPECT_EQ(orbital_code(m), o.code) << o.occ;
  }
  s.wfn.orbital_contrib.assign(4, std::vector<double>(6, 0.0));
  // Basins are indexed from 1 but orbitals from 0; the lambda hides that shift. It returns a
  // reference, so the same call fills the table and reads it back: oc(1, 1) = 0.125 + 0.25 =
  // 0.375.
  auto oc = [&](int k, int m) -> double& { return s.wfn.orbital_contrib[static_cast<std::size_t>(k)][static_cast<std::size_t>(m - 1)]; };
  for (int k = 1; k <= 3; ++k)
    for (int m = 1; m <= 6; ++m) oc(k, m) = 0.125 * k + 0.25 * m;

  std::string first = "\n\n Basins To Molecular Orbital Contributions (electrons)\n\n" + rule(39) +
                      "  A: Single Occupied Alpha MO ; B  Single Occupied  Beta MO ; AB Double Occupied MO ; V Virtual MO\n" +
                      "\n";
  // Six orbitals give a full block of five and one of a single column. Each block repeats its
  // heading and sums.
  for (int block : {1, 6}) {
    const int last = block == 1 ? 5 : 6;
    first += "\n" + blanks(20);
    // Eight blanks, one digit and the three-character code make 12 columns, the width of the
    // values below.
    for (int m = block; m <= last; ++m) first += blanks(8) + std::to_string(m) + orbitals[m - 1].code;
    first += "\n";
    for (int k : {1, 3}) {
      first += "Basin:" + I(k, 3) + " " + (k == 1 ? std::string("O1        ") : std::string("LONGBASINN"));
      for (int m = block; m <= last; ++m) first += F(oc(k, m), 12, 3);
      first += "\n";
    }
    first += "\nSum.  " + blanks(14);
    // The sum covers the kept basins: orbital 1 gives 0.375 + 0.625 = 1.000.
    for (int m = block; m <= last; ++m) first += F(oc(1, m) + oc(3, m), 12, 3);
    first += "\n";
  }
  first += "\n";
  // The transposed table keeps a column for the excluded basin 2: blank in the orbital rows but
  // 0.000 in the sum row. The sums are 6.000 for basin 1 and 7.500 for basin 3.
  std::string second = "\n\n Molecular Orbital Contributions To Basins (electrons)\n\n" + rule(39) + "\nBasin Number   " +
                       "1" + blanks(11) + "2" + blanks(11) + "3" + blanks(11) + "\n";
  for (int m = 1; m <= 6; ++m)
    second += "MO:" + I(m, 3) + " " + rj(F(oc(1, m), 5, 2), 12) + blanks(12) + rj(F(oc(3, m), 5, 2), 12) + "\n";
  double s1 = 0.0, s3 = 0.0;
  for (int m = 1; m <= 6; ++m) {
    s1 += oc(1, m);
    s3 += oc(3, m);
  }
  second += "\nSum.  " + blanks(1) + F(s1, 12, 3) + F(0.0, 12, 3) + F(s3, 12, 3) + "\n\n";
  EXPECT_EQ(orbital_section(s.wfn, 3, s.qct), first + second);

  // Not computed: the section says so and reads nothing.
  s.wfn.orbital_contrib.clear();
  // The message follows the first heading and ends the section; the second table gets no heading.
  EXPECT_EQ(orbital_section(s.wfn, 3, s.qct), "\n\n Basins To Molecular Orbital Contributions (electrons)\n\n" + rule(39) +
                                                   " Orbital contributions were not computed in this run.\n");
}

// Checks that columns stay 12 wide when a number gains a digit: the filler shrinks by one blank,
// from 6 to 5 before an orbital number and from 9 to 8 after a basin number.
TEST(OrbitalSection, FourDigitNumbersInTheHeadings) {
  // Orbital 1000 (one basin), then basin 1000 (one orbital).
  auto section = [](int nmol, int nbas) {
    wfn_record w;
    qct_record q;
    w.nmol = nmol;
    w.mos.resize(static_cast<std::size_t>(nmol));
    // Doubly occupied with both spins, so every orbital carries the code AB in the expected
    // heading.
    for (mo& m : w.mos) m.occ = 2.0f, m.alfa = m.beta = 1.0f;
    q.bas.resize(static_cast<std::size_t>(nbas) + 1);
    w.orbital_contrib.assign(static_cast<std::size_t>(nbas) + 1, std::vector<double>(static_cast<std::size_t>(nmol), 0.0));
    return orbital_section(w, nbas, q);
  };
  EXPECT_NE(section(1000, 1).find("\n" + blanks(20) + blanks(6) + "996 AB" + blanks(6) + "997 AB" + blanks(6) + "998 AB" +
                                  blanks(6) + "999 AB" + blanks(5) + "1000 AB\n"),
            std::string::npos);
  EXPECT_NE(section(1, 1000).find("\nBasin Number   996" + blanks(9) + "997" + blanks(9) + "998" + blanks(9) + "999" +
                                  blanks(9) + "1000" + blanks(8) + "\n"),
            std::string::npos);
}

// ---- section 0: source function and atomic contributions -----------------------------------

struct source_state : state3 {
  source_state() {
    general.oksource = true;
    // Seven points: two blocks, of five and two points.
    const int numbers[7] = {8, 11, 0, 1, 2, 3, 4};
    for (int p = 0; p < 7; ++p) {
      // The stored numbers count from 0 and the headings from 1, so 8 is printed as 9 and 11 as
      // 12. They also index qct.cp directly, which is why that list needs 12 entries.
      wfn.sonum.push_back(numbers[p]);
      // One row per point with a percentage for each atom. They add up to 100 at every point (50 +
      // p + 30 + 20 - p), hence the constant 100.000 in the sum line.
      wfn.ldm_source.push_back({50.0 + p, 30.0, 20.0 - p});
      wfn.source_rho.push_back(0.25 + 0.01 * p);
      // Kept 0.01 below source_rho, so swapping the exact and the rebuilt density lines would be
      // noticed.
      wfn.sourcer.push_back(0.24 + 0.01 * p);
      wfn.name_source.push_back(p == 0 ? "A_VERY_LONG_BASIN_LABEL_X" : "V(C1,H2)");
    }
    qct.cp.resize(12);
    for (int c = 0; c < 12; ++c) {
      qct.cp[static_cast<std::size_t>(c)].rang = 3;
      // Signature -3 at index 8 and -1 at index 11 become "(3,-3)" and "(3,-1)"; the positive ones
      // are printed in two columns as "(3, 1)".
      qct.cp[static_cast<std::size_t>(c)].sign = c == 8 ? -3 : c == 11 ? -1 : 1;
    }
  }
};

TEST(SourceTables, BlocksOfFivePointsWithTheirLabels) {
  source_state s;
  auto atom_row = [&](int k, const std::string& symbol, int first, int last) {
    std::string r = " Atom:" + I(k, 3) + " " + rj(symbol, 10);
    for (int p = first; p < last; ++p) r += F(s.wfn.ldm_source[static_cast<std::size_t>(p)][static_cast<std::size_t>(k - 1)], 12, 3);
    return r + "\n";
  };
  auto tail = [&](int first, int last) {
    std::string sum = "Sum.% " + blanks(14), exact = "rho exact" + blanks(11), rebuilt = "rho source" + blanks(10);
    for (int p = first; p < last; ++p) {
      sum += F(100.0, 12, 3);
      exact += F(s.wfn.source_rho[static_cast<std::size_t>(p)], 12, 3);
      rebuilt += F(s.wfn.sourcer[static_cast<std::size_t>(p)], 12, 3);
    }
    return "\n" + sum + "\n" + exact + "\n" + rebuilt + "\n";
  };
  auto body = [&](int first, int last) {
    return atom_row(1, "O ", first, last) + atom_row(2, "H ", first, last) + atom_row(3, "Cl", first, last) + tail(first, last);
  };
  const std::string head = "\n\n Atomic Source Function (%)\n\n" + rule(39) + "\n";
  // Density run: (rank,signature) of the point's critical point; numbers 9 and 12 of the list.
  const std::string density = head + "\n" + blanks(20) + "    9 (3,-3)" + "    12(3,-1)" + "    1 (3, 1)" + "    2 (3, 1)" +
                              "    3 (3, 1)" + "\n" + body(0, 5) + "\n" + blanks(20) + "    4 (3, 1)" + "    5 (3, 1)" + "\n" +
                              body(5, 7) + "\n";
  EXPECT_EQ(source_function_tables(s.general, s.wfn, s.qct), density);

  // ELF run: the basin label cut to 20 characters.
  s.general.okrho = false;
  s.general.okelf = true;
  const auto elf = lines_of(source_function_tables(s.general, s.wfn, s.qct));
  EXPECT_EQ(elf[7], blanks(20) + "    9 A_VERY_LONG_BASIN_LA" + "    12V(C1,H2)" + "    1 V(C1,H2)" + "    2 V(C1,H2)" +
                        "    3 V(C1,H2)");
  // Any other field: the default label, with its own leading blank.
  s.general.okelf = false;
  EXPECT_EQ(lines_of(source_function_tables(s.general, s.wfn, s.qct))[7],
            blanks(20) + "    9  CP" + "    12 CP" + "    1  CP" + "    2  CP" + "    3  CP");
  // Without the option, or without source rows, nothing.
  s.general.oksource = false;
  EXPECT_EQ(source_function_tables(s.general, s.wfn, s.qct), "");
  s.general.oksource = true;
  // The option is on again, so the empty record alone has to produce the empty result.
  s.wfn = wfn_record{};
  EXPECT_EQ(source_function_tables(s.general, s.wfn, s.qct), "");
}

// State for the atomic contributions, indexed by basin and atom from 1 with a spare entry at both
// ends. Each row adds up to the basin's population, for example 1.5 + 0.48 + 0.02 = 2 for basin 1.
struct contrib_state : state3 {
  contrib_state() {
    general.ok_atom_contrib = true;
    qct.atom_contrib.assign(5, std::vector<double>(5, 0.0));
    const double c[4][4] = {{0, 0, 0, 0}, {0, 1.5, 0.48, 0.02}, {0, 0.25, 3.5, 0.25}, {0, 0.5, 5.482, 0.018}};
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) qct.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = c[i][j];
    // Populations 2, 4, 6: basin 1 takes exactly 0.01 of its population from atom 3.
  }
  double ac(int i, int j) const { return qct.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)]; }
};

TEST(AtomicContributions, MatrixLayoutAndBondPolarityPreparation) {
  contrib_state s;
  s.qct.bond_polarity.assign(5, std::vector<double>(5, 0.7));
  s.qct.atom_contrib[3][3] = 0.054;  // 0.009 of the population of 6: no bond polarity
  const std::string header = blanks(22) + "  1- O " + blanks(8) + "  2- H " + blanks(8) + "  3- Cl\n";
  // Takes any callable of basin and atom, so the raw, normalized and polarity tables share one row
  // layout. Basin 2 is skipped here but still counts in the QTAIM line.
  auto rows = [&](auto value) {
    std::string r;
    for (int i : {1, 3}) {
      r += I(i, 3) + " " + (i == 1 ? std::string("O1        ") : std::string("LONGBASINN"));
      for (int j = 1; j <= 3; ++j) r += F(value(i, j), 15, 3);
      r += "\n";
    }
    return r;
  };
  const double pop[4] = {0, 2, 4, 6};
  std::string expected = "\n\n atomic contributions (electrons)\n\n" + rule(23) + header +
                         rows([&](int i, int j) { return s.ac(i, j); });
  // Each value is divided by the population of its basin: 1.5 / 2 = 0.750 and 0.02 / 2 = 0.010.
  expected += "\n\n  Normalized atomic contributions (restricted [0-1]) \n" + header +
              rows([&](int i, int j) { return std::fabs(s.ac(i, j) / pop[i]); });
  // QTAIM populations over every basin, the excluded one included.
  expected += "\nQTAIM populations" + F(1.5 + 0.25 + 0.5, 14, 3) + F(0.48 + 3.5 + 5.482, 14, 3) + F(0.02 + 0.25 + 0.054, 14, 3) + "\n";
  expected += "\n\n Bond Polarity Index (electrons)\n\n" + rule(23) + header +
              rows([&](int i, int j) { return i == 3 && j == 3 ? 0.0 : 0.7; }) + "\n";
  // This call also changes s.qct: polarities whose normalized contribution is below the threshold
  // are set to zero, so the checks on bond_polarity must come after it.
  EXPECT_EQ(atomic_contribution_tables(s.general, 3, s.qct), expected);
  // The excluded basin's entries are prepared too; 0.01 exactly stays (the threshold is float 0.01).
  EXPECT_EQ(s.qct.bond_polarity[1][3], 0.7);
  EXPECT_EQ(s.qct.bond_polarity[3][3], 0.0);
  EXPECT_EQ(s.qct.bond_polarity[2][1], 0.7);

  // Absent bond polarities are created (basins 0..nbas+1 by atoms 0..natoms+1, zero).
  s.qct.bond_polarity.clear();
  atomic_contribution_tables(s.general, 3, s.qct);
  // An ASSERT and not an EXPECT, because the next line reads row 4 and must not run if the matrix
  // is shorter.
  ASSERT_EQ(s.qct.bond_polarity.size(), 5u);
  EXPECT_EQ(s.qct.bond_polarity[4].size(), 5u);
  // Not computed, or not asked for: nothing.
  s.qct.atom_contrib.resize(2);
  EXPECT_EQ(atomic_contribution_tables(s.general, 3, s.qct), "");
}

// With 15 atoms the matrix is replaced by a list with one line per main contribution. Leaving out
// small entries makes the choice of lines part of what is tested.
TEST(AtomicContributions, ListLayoutFromFifteenAtoms) {
  general_record g;
  g.ok_atom_contrib = true;
  g.natoms = 15;
  g.atoms.resize(15);
  for (int a = 0; a < 15; ++a) g.atoms[static_cast<std::size_t>(a)].name = a == 14 ? "Cl" : "C";
  qct_record q;
  q.bas.resize(3);
  q.bas[1].name = "V(C1,Cl15)";
  q.bas[1].pop = 2.0;
  q.bas[2].name = "C(C2)";
  q.bas[2].pop = 2.0;
  q.atom_contrib.assign(4, std::vector<double>(17, 0.0));
  q.atom_contrib[1][1] = 1.2;
  q.atom_contrib[1][15] = 0.75;
  q.atom_contrib[1][3] = 0.01;   // at most 0.04: no line
  q.atom_contrib[2][2] = 0.018;
  q.atom_contrib[2][4] = 0.045;  // just above 0.04: listed
  const std::string text = atomic_contribution_tables(g, 2, q);
  auto line = [](int i, const std::string& name10, int j, const std::string& sym3, double v) {
    return I(i, 4) + " " + name10 + "-" + I(j, 3) + " " + sym3 + " " + F(v, 15, 3) + "\n";
  };
  // Each basin's group ends with an empty line. The 0.01 and 0.018 entries get no line.
  std::string expected = "\n\n Main atomic contributions (electrons)\n\n" + line(1, "V(C1,Cl15)", 1, " C ", 1.2) +
                         line(1, "V(C1,Cl15)", 15, " Cl", 0.75) + "\n" + line(2, "C(C2)     ", 4, " C ", 0.045) + "\n";
  expected += "\n" + blanks(17) + "QTAIM pop. \n";
  // The populations are summed over all entries, so atoms 2 and 3 show 0.018 and 0.010 although
  // neither is listed above. The total is 2.023.
  for (int j = 1; j <= 15; ++j) {
    double p = 0.0;
    for (int i = 1; i <= 2; ++i) p += q.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    expected += std::string(j == 15 ? " Cl" : " C ") + "-" + I(j, 3) + " " + F(p, 15, 3) + "\n";
  }
  expected += " total QTAIM population=" + F(1.2 + 0.75 + 0.01 + 0.018 + 0.045, 12, 3) + "\n\n";
  // The lines are still chosen by the raw contribution: 0.045 / 2 = 0.0225 is below 0.04 but stays
  // in the normalized list.
  expected += "\n\n\nMain Normalized atomic contributions (restricted [0-1]) \n" + line(1, "V(C1,Cl15)", 1, " C ", 0.6) +
              line(1, "V(C1,Cl15)", 15, " Cl", 0.375) + "\n" + line(2, "C(C2)     ", 4, " C ", 0.0225) + "\n";
  // No polarities were supplied, so they are created as zeros. The lines are again those of the
  // raw list, and the zeros are printed.
  expected += "\n\n Main Bond Polarity Index (electrons)\n\n" + rule(23) + line(1, "V(C1,Cl15)", 1, " C ", 0.0) +
              line(1, "V(C1,Cl15)", 15, " Cl", 0.0) + "\n" + line(2, "C(C2)     ", 4, " C ", 0.0) + "\n";
  EXPECT_EQ(text, expected);
}

// Section 0 of the dispatcher ends with the source-function and then the atomic-contribution tables.
TEST(SectionZero, SourceAndContributionTablesFollowThePopulations) {
  scratch_dir dir;
  contrib_state s;
  const source_state src;
  s.general.oksource = true;
  // The source rows and the critical points they index come from the same state; taking one
  // without the other would leave the point numbers without entries in cp.
  s.wfn = src.wfn;
  s.qct.cp = src.qct.cp;
  report_file report;
  report.open("run.pop");
  print_pop(s.general, s.wfn, s.mgrid, s.qct, report, 0);
  report.close();
  const std::string text = read_file("run.pop");
  const std::string tail = source_function_tables(s.general, s.wfn, s.qct) + atomic_contribution_tables(s.general, 3, s.qct);
  // Without this check a report shorter than the tail would make the unsigned subtraction wrap and
  // substr throw.
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.find("\n\n  Populations\n"), 0u);
}

// ---- block-matrix printers ----------------------------------------------------------------------

TEST(BlockMatrix, TwelveColumnsInBlocksOfFiveAndTheLowerTriangle) {
  const int n = 12;
  // The value spells out its position: row 3, column 7 is 3.07. A shifted or transposed entry can
  // be read off the printed number.
  basin_matrix m(n + 1, std::vector<double>(n + 1, 0.0));
  std::vector<std::string> labels(n + 1);
  for (int i = 1; i <= n; ++i) {
    // The trailing blanks must not reach the output: the expected headings and rows contain the
    // trimmed label.
    labels[static_cast<std::size_t>(i)] = "B" + std::to_string(i) + "   ";
    for (int j = 1; j <= n; ++j) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = i + 0.01 * j;
  }
  block_layout l;
  l.form = "1f14.5";
  l.formindex = "i8,1x,a,5x";
  l.usern1 = l.usern2 = n;
  const auto lines = lines_of(showmatgau(m, l, labels));
  ASSERT_EQ(lines.size(), 3u * (1 + n));  // three blocks (5, 5 and 2 columns), every row in each
  EXPECT_EQ(lines[0], blanks(6) + I(1, 8) + " B1" + blanks(5) + I(2, 8) + " B2" + blanks(5) + I(3, 8) + " B3" + blanks(5) +
                          I(4, 8) + " B4" + blanks(5) + I(5, 8) + " B5" + blanks(5));
  EXPECT_EQ(lines[1], I(1, 6) + " B1" + F(1.01, 14, 5) + F(1.02, 14, 5) + F(1.03, 14, 5) + F(1.04, 14, 5) + F(1.05, 14, 5));
  EXPECT_EQ(lines[26], blanks(6) + I(11, 8) + " B11" + blanks(5) + I(12, 8) + " B12" + blanks(5));
  EXPECT_EQ(lines[38], I(12, 6) + " B12" + F(12.11, 14, 5) + F(12.12, 14, 5));

  // Lower triangle: the second block starts at row 6, whose line stops at its diagonal.
  l.insemi = 1;
  const auto tri = lines_of(showmatgau(m, l, labels));
  // A block starts at the row of its first column, since the rows above have nothing in it: rows 1
  // to 12, then 6 to 12, then 11 and 12, each with a heading.
  ASSERT_EQ(tri.size(), (1u + 12) + (1u + 7) + (1u + 2));
  EXPECT_EQ(tri[14], I(6, 6) + " B6" + F(6.06, 14, 5));
  EXPECT_EQ(tri[15], I(7, 6) + " B7" + F(7.06, 14, 5) + F(7.07, 14, 5));
  EXPECT_EQ(tri[1], I(1, 6) + " B1" + F(1.01, 14, 5));

  // A title, and a text matrix whose blank entries print as 14 blanks.
  l.insemi = 0;
  // The size comes from these two fields, not from the container, so a 2 by 2 matrix can be
  // printed with the 12 labels still in place.
  l.usern1 = l.usern2 = 2;
  l.label = "DI";
  l.form = "a14";
  std::vector<std::vector<std::string>> t(3, std::vector<std::string>(3));
  // The entry has trailing blanks but is expected right-justified in 14 columns, so the printer
  // trims and realigns it.
  t[1][2] = "   0.12345    ";
  const auto text = lines_of(string_showmatgau(t, l, labels));
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0], " " + std::string(36, '*') + " DI " + std::string(36, '*'));
  EXPECT_EQ(text[2], I(1, 6) + " B1" + blanks(14) + rj("0.12345", 14));
  EXPECT_EQ(text[3], I(2, 6) + " B2" + blanks(28));
}

}  // namespace
}  // namespace quorvin
