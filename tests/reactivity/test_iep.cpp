// The interaction energy potential from orbital matrices with known eigenvalues, the total
// nuclear attraction of s primitives against the closed form, the element repulsion table of
// "repulsive.txt" and the repulsion term, the fragment centre of mass and the path scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "reactivity/iep.hpp"
#include "reactivity/repulsion.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::scratch_dir;
using test::write_file;

square_matrix<double> matrix(int n, const std::vector<std::vector<double>>& rows = {}) {
  square_matrix<double> m;
  m.resize(n);
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) m(static_cast<int>(i), static_cast<int>(j)) = rows[i][j];
  return m;
}

TEST(Iep, CouplingOfTwoOrbitalsWithOverlap) {
  // h12 = 1/2 w1 w2 ((e1 + e2) s - v); orthogonalised h2_12 = h12 (1 + s^2 / 4); the diagonal
  // stays 0, so the eigenvalues are -/+ |h2_12|.
  const double s = 0.3, v = 0.8, e1 = -0.5, e2 = -0.2, w1 = 0.9, w2 = 0.6;
  const double h12 = 0.5 * w1 * w2 * ((e1 + e2) * s - v);
  const double expected = -std::fabs(h12) * (1.0 + s * s / 4.0);
  const auto o = matrix(2, {{1.0, s}, {s, 1.0}});
  const auto vm = matrix(2, {{5.0, v}, {v, 5.0}});
  EXPECT_NEAR(iep_of_orbital_matrices(o, vm, {e1, e2}, {w1, w2}, {1, 2}, 2.0), expected, 1e-15);
  // One fragment: nothing is coupled.
  EXPECT_EQ(iep_of_orbital_matrices(o, vm, {e1, e2}, {w1, w2}, {1, 1}, 2.0), 0.0);
}

TEST(Iep, NumberOfEigenvaluesSummed) {
  // Three coupled pairs of orthonormal orbitals with couplings 1, 2, 3 (v = -2 x, e = 0, w = 1):
  // eigenvalues -3, -2, -1, 1, 2, 3.
  const auto o = matrix(6, {{1}, {0, 1}, {0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 1}});
  auto v = matrix(6);
  for (int k = 0; k < 3; ++k) v(2 * k, 2 * k + 1) = v(2 * k + 1, 2 * k) = -2.0 * (k + 1);
  const std::vector<double> e(6, 0.0), w(6, 1.0);
  const std::vector<int> code = {1, 2, 1, 2, 1, 2};
  const struct {
    double nbe, iep;
  } cases[] = {{1.9, 0.0}, {2.0, -3.0}, {7.9, -6.0}, {12.0, 0.0}, {40.0, 0.0}};
  for (const auto& c : cases) EXPECT_NEAR(iep_of_orbital_matrices(o, v, e, w, code, c.nbe), c.iep, 1e-13) << c.nbe;
}

// Two s primitives on each of two atoms: the nuclear attraction sum_C Z_C <mu|1/|r-C||nu> against
// 2 pi / p exp(-ab/p |AB|^2) F0(p |PC|^2), the same on one and on four threads.
TEST(Iep, NuclearAttractionOfSPrimitives) {
  general_record g;
  g.natoms = 2;
  g.atoms.resize(2);
  g.atoms[0].charge = 2.0;
  g.atoms[1].charge = 1.0;
  g.atoms[1].xat = 0.7;
  g.atoms[1].zat = 1.9;
  wfn_record w;
  w.ngto = 4;
  w.gtos.resize(4);
  const double a[4] = {3.0, 0.4, 1.1, 0.25};
  for (int k = 0; k < 4; ++k) {
    w.gtos[static_cast<std::size_t>(k)].alfa = a[k];
    w.gtos[static_cast<std::size_t>(k)].itype = 1;
    w.gtos[static_cast<std::size_t>(k)].icent = k / 2;
  }
  const square_matrix<double> v1 = nuclear_attraction_matrix(g, w, 1);
  const square_matrix<double> v4 = nuclear_attraction_matrix(g, w, 4);
  EXPECT_EQ(v1.v, v4.v);
  const double pi = 3.141592653589793;
  const auto f0 = [&](double t) { return t < 1e-14 ? 1.0 : 0.5 * std::sqrt(pi / t) * std::erf(std::sqrt(t)); };
  for (int k = 0; k < 4; ++k)
    for (int l = 0; l < 4; ++l) {
      const atom &A = g.atoms[static_cast<std::size_t>(k / 2)], &B = g.atoms[static_cast<std::size_t>(l / 2)];
      const double p = a[k] + a[l];
      const double px = (a[k] * A.xat + a[l] * B.xat) / p, pz = (a[k] * A.zat + a[l] * B.zat) / p;
      const double ab2 = (A.xat - B.xat) * (A.xat - B.xat) + (A.zat - B.zat) * (A.zat - B.zat);
      double expected = 0.0;
      for (const atom& c : g.atoms)
        expected += c.charge * 2.0 * pi / p * std::exp(-a[k] * a[l] / p * ab2) *
                    f0(p * ((px - c.xat) * (px - c.xat) + (pz - c.zat) * (pz - c.zat)));
      EXPECT_NEAR(v1(k, l), expected, 1e-13 * expected) << k << " " << l;
    }
}

TEST(Repulsion, FileRecords) {
  const struct {
    const char* what;
    std::string text;
    double carbon;
  } cases[] = {
      {"comma", "6, 0.25\n", 0.25},
      {"words after the value", "6 0.25 carbon value\n", 0.25},
      {"value on the next line", "6\n0.25\n", 0.25},
      {"blank line and D exponent", "1 0.5\n\n6 2.5D-01\n", 0.25},
      {"later record wins", "6 0.1\n8 0.3\n6 0.25\n", 0.25},
      {"not listed", "8 0.3\n", 0.0},
      {"empty file", "", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file("repulsive.txt", c.text);
    const repulsion_table t = read_repulsion_table();
    EXPECT_EQ(t.lje(6), c.carbon);
  }
  scratch_dir dir;
  EXPECT_TRUE(read_repulsion_table().value.empty());  // no file
  write_file("repulsive.txt", "6 0.25\n8 -0.5\n");
  const repulsion_table t = read_repulsion_table();
  EXPECT_EQ(lj(t, 2.0, 6, 8), 0.25 * -0.5 / (2.0 + 1e-10));
  EXPECT_EQ(lj(t, 0.0, 6, 6), 0.0625 / 1e-10);
}

TEST(Repulsion, MalformedFilesEndTheRun) {
  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"element symbol", "6 0.25\nC 0.25\n",
       " ERROR: repulsive.txt, line 2: an atomic number and a value were expected, not \"C\"\n"},
      {"comment line", "# values\n6 0.25\n", "not \"#\""},
      {"atomic number with a point", "6.0 0.25\n", "not \"6.0\""},
      {"value not a number", "6 x\n", "not \"x\""},
      {"value missing at the end", "6 0.25\n8\n", " ERROR: repulsive.txt, line 2: the atomic number 8 has no value\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file("repulsive.txt", c.text);
    try {
      read_repulsion_table();
      ADD_FAILURE() << "accepted";
    } catch (const run_stop& e) {
      EXPECT_EQ(e.status(), exit_input);
      EXPECT_NE(std::string(e.text()).find(c.message), std::string::npos) << e.text();
    }
  }
}

TEST(Repulsion, TermCentreAndScaling) {
  general_record g;
  g.natoms = 3;
  g.atoms.resize(3);
  for (atom& a : g.atoms) a.z = 6;
  g.atoms[1].xat = 3.0;
  g.atoms[2].mass = 3.0;
  g.atoms[2].yat = 2.0;
  repulsion_table t;
  t.value[6] = 0.5;
  // Atoms 0 and 2 (fragment 1) at distance 2, atom 1 (fragment 2) at 3 and sqrt(13) from them:
  // each pair of different fragments counts twice.
  const std::vector<int> code = {1, 2, 1};
  EXPECT_NEAR(coulomb(g, code, t), 2 * 0.25 * (1 / (3.0 + 2e-10) + 1 / (std::sqrt(13.0) + 2e-10)), 1e-15);
  // Two atoms of different fragments at one place.
  g.atoms[1].xat = 0.0;
  EXPECT_NEAR(coulomb(g, {1, 2, 1}, t) / (2 * 0.25 / 2e-10), 1.0, 1e-6);
  EXPECT_EQ(coulomb(g, {1, 1, 1}, t), 0.0);

  const auto c = cdmr(g, code, 1);
  EXPECT_NEAR(c[1], 3.0 * 2.0 / 4.0, 1e-9);
  EXPECT_EQ(cdmr(g, code, 7), (std::array<double, 3>{0.0, 0.0, 0.0}));

  EXPECT_EQ(normalised_path({-3.0}), std::vector<double>{0.0});
  EXPECT_EQ(normalised_path({2.0, 2.0}), (std::vector<double>{0.0, 0.0}));
  const std::vector<double> n = normalised_path({1.0, 3.0, 2.0});
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(n[1], 2.0 / (3.0 + 1e-10 - 1.0));
  EXPECT_EQ(n[2], 1.0 / (3.0 + 1e-10 - 1.0));
  EXPECT_TRUE(normalised_path({}).empty());
}

}  // namespace
}  // namespace quorvin
