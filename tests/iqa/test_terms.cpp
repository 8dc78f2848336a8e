// Pieces of the IQA stage on hand-made basin tables: nucleus-nucleus terms, symmetry groups,
// classes of equivalent basin pairs, scaling to the total energy and the quadrature levels.
#include <gtest/gtest.h>

#include <sstream>

#include "iqa/basin_symmetry.hpp"
#include "iqa/iqa.hpp"
#include "iqa/one_electron_terms.hpp"
#include "iqa/two_electron.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// Basins at the given attractors with attached atomic numbers (codes 1..n).
qct_record basins(const std::vector<std::array<double, 3>>& at, const std::vector<int>& z) {
  qct_record q;
  q.bas.assign(at.size() + 1, basin{});
  for (std::size_t i = 0; i < at.size(); ++i) {
    q.bas[i + 1].xbas = at[i][0];
    q.bas[i + 1].ybas = at[i][1];
    q.bas[i + 1].zbas = at[i][2];
    q.bas[i + 1].z = z[i];
  }
  return q;
}

TEST(IqaTerms, NucleusNucleusBetweenBasins) {
  // Basins 1-2 are 2 bohr apart, 3 lies 0.005 bohr from 1, basin 4 carries no nucleus.
  qct_record q = basins({{0, 0, 0}, {0, 0, 2}, {0.005, 0, 0}, {0, 3, 0}}, {8, 1, 1, 0});
  iqa_qct_record iqa;
  qct_vnn(4, q, iqa);
  EXPECT_NEAR(iqa.vnn[1][2], 8.0 / 2.0, 1e-9);
  EXPECT_EQ(iqa.vnn[2][1], iqa.vnn[1][2]);
  EXPECT_EQ(iqa.vnn[1][3], 0.0);
  EXPECT_EQ(iqa.vnn[1][1], 0.0);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(iqa.vnn[4][static_cast<std::size_t>(j)], 0.0);
  EXPECT_EQ(q.bas[4].vnn, 0.0);
  EXPECT_NEAR(q.bas[2].vnn, 0.5 * (iqa.vnn[2][1] + iqa.vnn[2][3]), 1e-15);
}

TEST(IqaTerms, SymmetryGroupsShareTheirMean) {
  qct_record q = basins({{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}, {8, 1, 1, 1});
  const std::vector<double> computed = {0.0, 5.0, 1.0, 2.0, 4.5};
  const std::vector<std::uint8_t> all = {0, 1, 1, 1, 1};
  // Without groups every basin keeps its own value; a basin that is not counted gets 0.
  std::vector<double> v = computed;
  group_mean(symmetry_of(q, 4, false), {0, 1, 1, 0, 1}, v);
  EXPECT_EQ(v, (std::vector<double>{0.0, 5.0, 1.0, 0.0, 4.5}));
  // Groups {1} and {2, 3, 4}, given in any order: the members take their group's mean, so the
  // sum over the basins is kept.
  q.group = {0, 2, 1, 1, 1};
  q.current_group = 2;
  const basin_symmetry s = symmetry_of(q, 4, false);
  EXPECT_TRUE(s.groups);
  EXPECT_EQ(s.rep, (std::vector<int>{0, 1, 2, 2, 2}));
  v = computed;
  group_mean(s, all, v);
  EXPECT_EQ(v, (std::vector<double>{0.0, 5.0, 2.5, 2.5, 2.5}));
  // Members that are not counted take the mean of the counted ones.
  v = computed;
  group_mean(s, {0, 1, 1, 0, 0}, v);
  EXPECT_EQ(v, (std::vector<double>{0.0, 5.0, 1.0, 1.0, 1.0}));
  // Selected domains: no groups.
  EXPECT_FALSE(symmetry_of(q, 4, true).groups);
}

TEST(IqaTerms, ClassesOfEquivalentPairs) {
  // A water-like triangle (O, H, H'): the two O-H pairs share their groups and their distance.
  // Basins 4 and 5, of the hydrogens' group, lie at squared distances from basin 1 that differ
  // from the O-H one by 0.005 bohr^2 (averaged with it) and 0.02 bohr^2 (not averaged); basin 6,
  // a group of its own, 0.05 bohr from basin 1 (never averaged).
  const double d2 = 3.0;  // squared O-H distance
  qct_record q = basins({{0, 0, 0},
                         {std::sqrt(d2), 0, 0},
                         {0, std::sqrt(d2), 0},
                         {0, 0, std::sqrt(d2 + 0.005)},
                         {0, 0, -std::sqrt(d2 + 0.02)},
                         {0.05, 0, 0}},
                        {8, 1, 1, 1, 1, 0});
  q.group = {0, 1, 2, 2, 2, 2, 3};
  q.current_group = 3;
  const basin_symmetry s = symmetry_of(q, 6, false);
  const std::vector<std::vector<int>> c = pair_classes(q, s);
  EXPECT_NE(c[1][2], 0);
  EXPECT_EQ(c[1][2], c[1][3]);
  EXPECT_EQ(c[1][2], c[2][1]);
  EXPECT_EQ(c[1][2], c[3][1]);
  EXPECT_EQ(c[1][4], c[1][2]);
  EXPECT_NE(c[1][5], c[1][2]);
  EXPECT_EQ(c[1][6], 0);
  EXPECT_EQ(c[2][2], 0);
  // Averaging touches only the classes.
  std::vector<std::vector<double>> m(7, std::vector<double>(7, 0.0));
  for (std::size_t i = 1; i <= 6; ++i)
    for (std::size_t j = 1; j <= 6; ++j) m[i][j] = 10.0 * static_cast<double>(i) + static_cast<double>(j);
  const auto before = m;
  average_pairs(c, m);
  const double mean =
      (before[1][2] + before[1][3] + before[1][4] + before[2][1] + before[3][1] + before[4][1]) / 6.0;
  EXPECT_DOUBLE_EQ(m[1][2], mean);
  EXPECT_DOUBLE_EQ(m[3][1], mean);
  EXPECT_EQ(m[1][6], before[1][6]);
  EXPECT_EQ(m[4][4], before[4][4]);
  // Without groups nothing is averaged.
  q.current_group = 0;
  const std::vector<std::vector<int>> none = pair_classes(q, symmetry_of(q, 6, false));
  for (const auto& row : none)
    for (const int v : row) EXPECT_EQ(v, 0);
}

TEST(IqaTerms, ScalingSpreadsTheMissingEnergy) {
  // Four basins whose terms add up to 0.02 hartree less than the total energy.
  general_record g;
  g.total_energy = -10.0;
  qct_record q = basins({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {1, 1, 1, 1});
  iqa_qct_record iqa;
  iqa.eecl.assign(5, std::vector<double>(5, 0.0));
  iqa.eexc = iqa.eecl;
  for (std::size_t i = 1; i <= 4; ++i) {
    q.bas[i].vnn = 0.5;
    q.bas[i].h = -3.0;
    q.bas[i].veeco = 0.3 * static_cast<double>(i);
    q.bas[i].veexc = -0.1;
    q.bas[i].vee = q.bas[i].veeco + q.bas[i].veexc;
    for (std::size_t j = 1; j <= 4; ++j)
      if (i != j) {
        iqa.eecl[i][j] = 0.01 * static_cast<double>(i + j);
        iqa.eexc[i][j] = -0.001 * static_cast<double>(i + j);
      }
  }
  double sum = 0.0;
  for (std::size_t i = 1; i <= 4; ++i) sum += q.bas[i].vnn + q.bas[i].h + q.bas[i].vee;
  q.bas[1].h += (g.total_energy - 0.02) - sum;  // the basins now miss 0.02 hartree
  const auto pairs = iqa.eecl;
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  scaled(g, 4, q, iqa, screen, report);
  EXPECT_EQ(out.str(), " BASIN ADDITIONAL TWO-ELECTRON ENERGY:   0.250000E-02\n");  // quiet runs too
  for (std::size_t i = 1; i <= 4; ++i) {
    EXPECT_NEAR(q.bas[i].veeco, 0.3 * static_cast<double>(i) + 0.0025, 1e-14);
    EXPECT_NEAR(q.bas[i].veexc, -0.1 + 0.0025, 1e-14);
    double off = 0.0;
    for (std::size_t j = 1; j <= 4; ++j)
      if (j != i) off += pairs[i][j];
    EXPECT_NEAR(iqa.eecl[i][i], q.bas[i].veeco - 0.5 * off, 1e-14);
    for (std::size_t j = 1; j <= 4; ++j)
      if (j != i) {
        EXPECT_EQ(iqa.eecl[i][j], pairs[i][j]);
      }
  }
}

TEST(IqaTerms, RunsRefused) {
  general_record g;
  wfn_record w;
  g.okiqa = true;
  w.okso = true;
  EXPECT_EQ(test::end_text([&] { refuse_iqa(g, &w); }),
            " ERROR: IQA analysis is not available for spin-orbit (two-component) wavefunctions\n");
  EXPECT_EQ(test::end_text([&] { refuse_iqa(g, nullptr); }), "<no end>");
  g.periodicity = "y";
  EXPECT_EQ(test::end_text([&] { refuse_iqa(g, nullptr); }),
            " ERROR: IQA analysis is not available for a periodic cell (periodic:y)\n");
}

TEST(IqaTerms, QuadratureLevels) {
  struct row {
    const char* given;
    bool rho, elf;
    const char* level;
    int nr, na;
  };
  const row rows[] = {{"low", true, false, "low", 99, 110},         {"medium", false, false, "medium", 180, 194},
                      {"enhanced", true, false, "enhanced", 230, 230}, {"high", true, false, "high", 300, 302},
                      {"vhigh", true, false, "vhigh", 400, 770},       {"", true, false, "medium", 180, 194},
                      {"", false, true, "enhanced", 230, 230},        {"", false, false, "", 230, 230}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.given);
    const iqa_level l = quadrature_level(r.given, r.rho, r.elf);
    EXPECT_EQ(l.acciqa, r.level);
    EXPECT_EQ(l.nradial, r.nr);
    EXPECT_EQ(l.nangular, r.na);
  }
}

}  // namespace
}  // namespace quorvin
