// Whole runs on molecules with equivalent atoms: every path that prints per-basin results (the
// analytic and the numerical integration) gives symmetry-equivalent basins equal populations,
// spin populations and localisation indices, and equivalent pairs equal delocalisation indices,
// while the electron count, the spin and the rows of the localisation-delocalisation matrix
// keep their sum rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "populations/basin_groups.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string item; in >> item;) w.push_back(item);
  return w;
}

// The rows of the report's population table: the words of each basin line.
std::vector<std::vector<std::string>> population_rows(const std::string& report) {
  std::vector<std::vector<std::string>> rows;
  bool inside = false;
  for (const std::string& line : test::lines_of(report)) {
    if (line == "  Populations") inside = true;
    if (!inside) continue;
    if (line.rfind("Total", 0) == 0 || line.rfind(" Total", 0) == 0) break;
    const std::vector<std::string> w = words_of(line);
    if (w.size() >= 5 && w[0] != "basin" && parse_real(w[2])) rows.push_back(w);
  }
  return rows;
}

struct ldm_file {
  std::vector<double> pop;             // 1-based
  std::vector<std::vector<double>> f;  // pair matrix with its diagonal, 1-based
};

ldm_file read_ldm(const std::string& name, int n) {
  const std::vector<std::string> lines = test::lines_of(test::read_file(name));
  ldm_file l;
  l.pop.assign(static_cast<std::size_t>(n) + 1, 0.0);
  l.f.assign(static_cast<std::size_t>(n) + 1, std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0));
  if (static_cast<int>(lines.size()) < 2 * n) return l;
  for (int a = 1; a <= n; ++a) {
    l.pop[static_cast<std::size_t>(a)] = parse_real(words_of(lines[static_cast<std::size_t>(a - 1)]).at(1)).value_or(NAN);
    const std::vector<std::string> w = words_of(lines[static_cast<std::size_t>(n + a - 1)]);
    for (int b = 1; b <= n; ++b) l.f[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = parse_real(w.at(static_cast<std::size_t>(b - 1))).value_or(NAN);
  }
  return l;
}

TEST(SymmetryMeans, KeptMembersShareTheMeanAndSumsStay) {
  // Four basins: an atom and three equivalent ones on a circle around it, the last left out of
  // the results (a domain selection); a fifth basin whose group number is no group.
  qct_record q;
  q.bas.resize(6);
  const double c = std::cos(2.0 * M_PI / 3.0), s = std::sin(2.0 * M_PI / 3.0);
  const double pos[6][2] = {{0, 0}, {0, 0}, {2, 0}, {2 * c, 2 * s}, {2 * c, -2 * s}, {5, 5}};
  const double pop[6] = {0.0, 6.0, 0.9, 1.1, 0.0, 0.5};
  for (int b = 0; b < 6; ++b) {
    q.bas[static_cast<std::size_t>(b)].xbas = pos[b][0];
    q.bas[static_cast<std::size_t>(b)].ybas = pos[b][1];
    q.bas[static_cast<std::size_t>(b)].pop = pop[b];
    q.bas[static_cast<std::size_t>(b)].sd = 0.1 * b;
  }
  q.bas[4].keep = false;
  q.group = {0, 1, 2, 2, 2, 7};
  q.current_group = 2;
  basin_group_means(q, 5, {&basin::pop, &basin::sd});
  EXPECT_EQ(q.bas[1].pop, 6.0);
  EXPECT_DOUBLE_EQ(q.bas[2].pop, 1.0);
  EXPECT_DOUBLE_EQ(q.bas[3].pop, 1.0);
  EXPECT_EQ(q.bas[4].pop, 0.0);  // left out: untouched, and no part of the mean
  EXPECT_EQ(q.bas[5].pop, 0.5);  // no group
  EXPECT_DOUBLE_EQ(q.bas[2].sd, 0.25);
  EXPECT_DOUBLE_EQ(q.bas[4].sd, 0.4);
  // Pairs: the atom with each kept equivalent basin is one class, the two kept equivalent
  // basins a class of their own; pairs with the basin left out stay; the diagonal takes the
  // group means of the kept members. The kept entries keep their sum.
  std::vector<std::vector<double>> m(6, std::vector<double>(6, 0.0));
  for (int a = 1; a <= 5; ++a)
    for (int b = 1; b <= 5; ++b) m[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = 0.1 * (a * a + b * b) + 0.01 * (a == b);
  const std::vector<std::vector<double>> raw = m;
  pair_group_means(q, 5, m);
  EXPECT_DOUBLE_EQ(m[1][2], 0.5 * (raw[1][2] + raw[1][3]));
  EXPECT_DOUBLE_EQ(m[1][3], m[1][2]);
  EXPECT_DOUBLE_EQ(m[3][1], m[1][2]);
  EXPECT_EQ(m[1][4], raw[1][4]);
  EXPECT_EQ(m[2][4], raw[2][4]);
  EXPECT_EQ(m[2][3], raw[2][3]);
  EXPECT_DOUBLE_EQ(m[2][2], 0.5 * (raw[2][2] + raw[3][3]));
  EXPECT_EQ(m[4][4], raw[4][4]);
  EXPECT_EQ(m[5][5], raw[5][5]);
  double before = 0.0, after = 0.0;
  for (int a = 1; a <= 5; ++a)
    for (int b = 1; b <= 5; ++b) {
      before += raw[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
      after += m[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
    }
  EXPECT_NEAR(after, before, 1e-12);
  // Without groups nothing changes.
  q.current_group = 0;
  std::vector<std::vector<double>> same = raw;
  pair_group_means(q, 5, same);
  EXPECT_EQ(same, raw);
}

TEST(SymmetryMeans, EquivalentAtomsPrintEqualResultsInEveryIntegration) {
  struct row {
    const char* molecule;
    std::vector<std::string> words;
    double electrons, spin;
    double tolerance;  // of the electron count
  };
  // Methyl radical (three equivalent hydrogens; their raw populations differ by 0.02 e on this
  // grid) and methane (four), numerically and analytically.
  const row rows[] = {
      {"ch3", {"level:uhf", "int:numerical"}, 9.0, 1.0, 5e-3},
      {"ch3", {"level:uhf"}, 9.0, 1.0, 2e-3},
      {"ch4", {"int:numerical"}, 10.0, 0.0, 5e-3},
  };
  for (const row& r : rows) {
    std::string what = r.molecule;
    for (const std::string& w : r.words) what += " " + w;
    SCOPED_TRACE(what);
    test::scratch_dir dir;
    const std::string wfn = std::string(r.molecule) + ".wfn";
    std::filesystem::copy_file(test::data_path(std::string(r.molecule) + "/" + wfn), wfn);
    std::vector<std::string> args = {"wfn:" + wfn, "function:rho", "pop:cov", "sizegrid:low", "proc:4", "quiet"};
    args.insert(args.end(), r.words.begin(), r.words.end());
    const test::run_result run = test::run_program(QUORVIN2_EXE, args);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string report = test::read_file(std::string(r.molecule) + "_rho_rho.pop");
    const std::vector<std::vector<std::string>> pops = population_rows(report);
    const int n = static_cast<int>(pops.size());
    ASSERT_GE(n, 4);
    const bool open_shell = r.spin != 0.0;
    double total = 0.0, spin = 0.0;
    for (int b = 0; b < n; ++b) {
      total += parse_real(pops[static_cast<std::size_t>(b)][3]).value_or(NAN);
      if (open_shell) spin += parse_real(pops[static_cast<std::size_t>(b)].at(5)).value_or(NAN);
      // Every hydrogen prints the row of the first (volume, population, charge, spin).
      if (b > 1) {
        const std::vector<std::string>& h = pops[static_cast<std::size_t>(b)];
        const std::vector<std::string>& h1 = pops[1];
        EXPECT_EQ(std::vector<std::string>(h.begin() + 1, h.end()), std::vector<std::string>(h1.begin() + 1, h1.end()));
      }
    }
    EXPECT_NEAR(total, r.electrons, r.tolerance);
    EXPECT_NEAR(spin, r.spin, 2e-3);

    // The localisation-delocalisation file: populations and pair matrix of the means, rows of
    // the pair matrix adding up to the populations, the whole matrix to the electron count.
    const ldm_file l = read_ldm(std::string(r.molecule) + "_ldm.txt", n);
    double sum = 0.0;
    for (int a = 1; a <= n; ++a) {
      double rowsum = 0.0;
      for (int b = 1; b <= n; ++b) rowsum += l.f[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)];
      // (The overlaps of the numerical path come from other cell rules than its populations.)
      EXPECT_NEAR(rowsum, l.pop[static_cast<std::size_t>(a)], 2e-3) << a;
      sum += rowsum;
    }
    EXPECT_NEAR(sum, r.electrons, r.tolerance);
    for (int a = 3; a <= n; ++a) {
      const auto u = static_cast<std::size_t>(a);
      EXPECT_EQ(l.pop[u], l.pop[2]);
      EXPECT_EQ(l.f[u][u], l.f[2][2]);     // self terms
      EXPECT_EQ(l.f[1][u], l.f[1][2]);     // C-H
      EXPECT_EQ(l.f[u][1], l.f[1][2]);
      EXPECT_EQ(l.f[u][2], l.f[2][3]);     // H-H (all at one distance)
    }
    // The report's variance table: equal variances and localisation indices of the hydrogens.
    std::vector<std::vector<std::string>> li;
    bool inside = false;
    for (const std::string& line : test::lines_of(report)) {
      if (line.find("Variance - Localization Index(LI)") != std::string::npos) inside = true;
      if (!inside) continue;
      const std::vector<std::string> w = words_of(line);
      if (w.size() == 6 && w[1] == "H") li.push_back(w);
      if (line.find("Delocalization Index") != std::string::npos) break;
    }
    ASSERT_EQ(static_cast<int>(li.size()), n - 1);
    for (const auto& w : li) EXPECT_EQ(std::vector<std::string>(w.begin() + 1, w.end()), std::vector<std::string>(li[0].begin() + 1, li[0].end()));
  }
}

}  // namespace
}  // namespace quorvin
