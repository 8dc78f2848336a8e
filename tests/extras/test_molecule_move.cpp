// Translation of the molecule (`move:`), the p groups it lists, and the rotation routines of
// points and of Cartesian monomials checked against rotations evaluated directly.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "extras/molecule_move.hpp"
#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

constexpr double deg = std::numbers::pi / 180.0;

// Sets the move: items as the argument parser cuts them.
void items(wfn_record& w, const std::vector<std::string>& v) {
  w.param_rotate.assign(80, std::string());
  for (std::size_t k = 0; k < v.size(); ++k) w.param_rotate[k] = v[k];
}

std::string move(run_state& s, bool quiet = false) {
  std::ostringstream out;
  console screen(out, quiet);
  molecule_move(s.general, s.wfn, screen);
  return out.str();
}

TEST(MoleculeMove, ValuesOfTheOption) {
  struct entry {
    std::vector<std::string> items;
    std::array<double, 3> t;
    double tetax;
  };
  const std::vector<entry> cases = {
      {{"1.5", "0", "-2.0"}, {1.5, 0.0, -2.0}, 0.0},
      {{"1"}, {0.001, 0.0, 0.0}, 0.0},                 // three implied decimals
      {{"", "", "250"}, {0.0, 0.0, 0.25}, 0.0},         // blank items keep their value
      {{"123.456789"}, {123.456789, 0.0, 0.0}, 0.0},   // read whole, never cut to 8 characters
      {{"0", "0", "0", "90.0"}, {0.0, 0.0, 0.0}, 90.0 * deg},
  };
  for (const entry& c : cases) {
    SCOPED_TRACE(c.items[0]);
    run_state s;
    test::load_molecule(s, "h2o");
    const std::vector<atom> before = s.general.atoms;
    items(s.wfn, c.items);
    const std::string screen = move(s);
    EXPECT_EQ(s.wfn.tx, c.t[0]);
    EXPECT_EQ(s.wfn.ty, c.t[1]);
    EXPECT_EQ(s.wfn.tz, c.t[2]);
    EXPECT_EQ(s.wfn.tetax, c.tetax);
    EXPECT_EQ(s.wfn.order, "x00");
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(s.general.atoms[i].xat, before[i].xat + c.t[0]);
      EXPECT_EQ(s.general.atoms[i].yat, before[i].yat + c.t[1]);
      EXPECT_EQ(s.general.atoms[i].zat, before[i].zat + c.t[2]);
    }
    // Angles are kept but not applied: the screen says so.
    EXPECT_EQ(screen.find("WARNING: the rotation angles of move: are not applied") != std::string::npos, c.tetax != 0.0);
  }
}

TEST(MoleculeMove, BadItemEndsTheRunBeforeAnyAtomMoves) {
  // Items that are no numbers, translations that no molecule is moved by (beyond 1e4 bohr), and
  // a translation that takes an atom out of that box.
  const struct {
    std::vector<std::string> items;
    std::string message;
  } cases[] = {
      {{"2.0", "abc"}, " Format ERROR : Translatation/Rotation parameters\n"},
      {{"1e300"}, " Format ERROR : Translatation/Rotation parameters\n"},
      {{"0", "-1e20"}, " Format ERROR : Translatation/Rotation parameters\n"},
      {{"0", "0", "0", "1e999"}, " Format ERROR : Translatation/Rotation parameters\n"},
      {{"9999.99"}, " ERROR: move: takes atom 3 beyond  1.00E+04 bohr from the origin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items[0]);
    run_state s;
    test::load_molecule(s, "h2o");
    const double x = s.general.atoms[0].xat;
    items(s.wfn, c.items);
    EXPECT_EQ(test::end_text([&] { move(s); }), c.message);
    EXPECT_EQ(s.general.atoms[0].xat, x);
    EXPECT_EQ(s.wfn.tx, 0.0);
  }
  EXPECT_TRUE(move_values({"1e4", "-1e4", "0", "1e6"}, {}));
  EXPECT_FALSE(move_values({"10000.001"}, {}));
}

TEST(MoleculeMove, ReverseMoveGivesBackTheCoordinatesAndTheCentreOfMass) {
  run_state s;
  test::load_molecule(s, "h2");
  const std::vector<atom> before = s.general.atoms;
  items(s.wfn, {"1.5", "0.25", "-2.0"});
  move(s);
  // Two equal masses: the centre of mass is the midpoint of the moved nuclei.
  EXPECT_NEAR(s.general.xcdm, 0.5 * (before[0].xat + before[1].xat) + 1.5, 1e-9);
  EXPECT_NEAR(s.general.ycdm, 0.5 * (before[0].yat + before[1].yat) + 0.25, 1e-9);
  EXPECT_NEAR(s.general.zcdm, 0.5 * (before[0].zat + before[1].zat) - 2.0, 1e-9);
  items(s.wfn, {"-1.5", "-0.25", "2.0"});
  move(s);
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(s.general.atoms[i].xat, before[i].xat, 1e-15);
    EXPECT_NEAR(s.general.atoms[i].yat, before[i].yat, 1e-15);
    EXPECT_NEAR(s.general.atoms[i].zat, before[i].zat, 1e-15);
  }
  // No atom: centre (0, 0, 0).
  run_state empty;
  items(empty.wfn, {"1"});
  move(empty);
  EXPECT_EQ(empty.general.xcdm, 0.0);
}

TEST(MoleculeMove, PGroupsListTheFirstOrbitalCoefficients) {
  run_state s;
  test::load_molecule(s, "h2o");
  items(s.wfn, {"0"});
  const std::string screen = move(s);
  // Independent count of the p shells: (atom, exponent) pairs of p primitives.
  std::vector<std::pair<int, double>> shells;
  for (const cgto& p : s.wfn.gtos) {
    if (p.itype < 2 || p.itype > 4) continue;
    bool seen = false;
    for (const auto& sh : shells) seen = seen || (sh.first == p.icent && sh.second == p.alfa);
    if (!seen) shells.emplace_back(p.icent, p.alfa);
  }
  const std::vector<std::string> lines = test::lines_of(screen);
  ASSERT_EQ(lines.size(), shells.size());
  ASSERT_FALSE(lines.empty());
  const std::vector<std::string> first = list_items(lines[0]);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[0], "1");
  EXPECT_EQ(first[1], "1");
  // The first group: the first p primitive and its two partners of the same shell.
  std::vector<double> expected;
  for (std::size_t mu = 0; mu < s.wfn.gtos.size() && expected.size() < 3; ++mu) {
    const cgto& p = s.wfn.gtos[mu];
    if (p.itype >= 2 && p.itype <= 4 && p.icent == shells[0].first && p.alfa == shells[0].second)
      expected.push_back(s.wfn.mos[0].cre[mu]);
  }
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(*parse_real(first[2 + k]), expected[k], 1e-15 * (1 + std::fabs(expected[k])));
  // Quiet runs show no group line.
  EXPECT_EQ(move(s, true), "");
}

TEST(MoleculeMove, TwoPShellsWithOneExponentMakeTwoGroups) {
  wfn_record w;
  const int types[7] = {2, 3, 4, 2, 3, 4, 3};  // two full shells, then a lone y on another atom
  for (int k = 0; k < 7; ++k) {
    cgto p;
    p.alfa = 0.8;
    p.icent = k < 6 ? 0 : 1;
    p.itype = types[k];
    w.gtos.push_back(p);
  }
  w.ngto = 7;
  w.nmol = 1;
  w.mos.resize(1);
  w.mos[0].cre = {1, 2, 3, 4, 5, 6, 7};
  std::ostringstream out;
  console screen(out);
  EXPECT_EQ(findgroup(w, screen), (std::vector<int>{1, 1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(out.str(), fmt_list_line({1, 1, 1.0, 2.0, 3.0}) + fmt_list_line({1, 2, 4.0, 5.0, 6.0}) +
                           fmt_list_line({1, 3, 7.0, 0.0, 0.0}));
}

TEST(MoleculeMove, RotatePoint) {
  const auto a = rotate_point(30 * deg, 0, 0, "x  ", {0, 1, 0});
  EXPECT_NEAR(a[0], 0.0, 1e-15);
  EXPECT_NEAR(a[1], 0.8660254, 1e-7);
  EXPECT_NEAR(a[2], -0.5, 1e-15);
  const auto b = rotate_point(30 * deg, 40 * deg, 0, "xy ", {1, 0, 0});
  EXPECT_NEAR(b[0], 0.7660444, 1e-7);
  EXPECT_NEAR(b[1], 0.3213938, 1e-7);
  EXPECT_NEAR(b[2], 0.5566704, 1e-7);
  const auto c = rotate_point(1.0, 2.0, 3.0, "000", {0.3, -0.2, 0.7});
  EXPECT_EQ(c, (std::array<double, 3>{0.3, -0.2, 0.7}));
  // About the centre of mass with the record's angles and order.
  general_record g;
  g.xcdm = 1.0;
  wfn_record w;
  w.tetaz = 90 * deg;
  w.order = "z";
  EXPECT_NEAR(xmove(g, w, 2.0, 0.0, 0.0), 1.0, 1e-15);
  EXPECT_NEAR(ymove(g, w, 2.0, 0.0, 0.0), -1.0, 1e-15);
  EXPECT_NEAR(zmove(g, w, 2.0, 0.0, 5.0), 5.0, 1e-15);
}

// Monomials of degree n of (x, y, z) in descending power of x, then of y.
std::vector<double> monomials(int n, const std::array<double, 3>& p) {
  std::vector<double> m;
  for (int a = n; a >= 0; --a)
    for (int b = n - a; b >= 0; --b) m.push_back(std::pow(p[0], a) * std::pow(p[1], b) * std::pow(p[2], n - a - b));
  return m;
}

TEST(MoleculeMove, MonomialRotationMatrices) {
  const double c = std::cos(30 * deg), s = std::sin(30 * deg);
  const std::vector<double> t1 = fill_t(1, 30 * deg, 'z');
  const std::vector<double> r1 = {c, -s, 0, s, c, 0, 0, 0, 1};
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(t1[k], r1[k], 1e-15);
  // Degree 2 about x: rows of yy, yz and xy.
  const std::vector<double> t2 = fill_t(2, 30 * deg, 'X');
  const std::vector<std::vector<double>> rows = {
      {0, 0, 0, c * c, -2 * c * s, s * s}, {0, 0, 0, c * s, c * c - s * s, -c * s}, {0, c, -s, 0, 0, 0}};
  const int at[3] = {3, 4, 1};
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(t2[static_cast<std::size_t>(6 * at[r] + j)], rows[r][j], 1e-15);
  // Every degree and axis: row i applied to the monomials of p gives monomial i of R p, R the
  // right-handed rotation evaluated directly.
  const std::array<double, 3> p = {0.7, -1.3, 0.4};
  for (char axis : {'x', 'y', 'z', 'Y'}) {
    const double th = 0.37;
    const double ct = std::cos(th), st = std::sin(th);
    std::array<double, 3> q = p;
    if (axis == 'x') q = {p[0], ct * p[1] - st * p[2], st * p[1] + ct * p[2]};
    if (axis == 'y' || axis == 'Y') q = {ct * p[0] + st * p[2], p[1], -st * p[0] + ct * p[2]};
    if (axis == 'z') q = {ct * p[0] - st * p[1], st * p[0] + ct * p[1], p[2]};
    for (int n = 1; n <= 4; ++n) {
      SCOPED_TRACE(std::string(1, axis) + std::to_string(n));
      const std::vector<double> t = fill_t(n, th, axis);
      const std::vector<double> m = monomials(n, p), mq = monomials(n, q);
      ASSERT_EQ(t.size(), m.size() * m.size());
      for (std::size_t i = 0; i < m.size(); ++i) {
        double v = 0.0;
        for (std::size_t j = 0; j < m.size(); ++j) v += t[i * m.size() + j] * m[j];
        EXPECT_NEAR(v, mq[i], 1e-13);
      }
    }
  }
  const std::vector<double> id = fill_t(4, 1.0, 'q');
  for (std::size_t i = 0; i < 15; ++i)
    for (std::size_t j = 0; j < 15; ++j) EXPECT_EQ(id[i * 15 + j], i == j ? 1.0 : 0.0);
  EXPECT_TRUE(fill_t(5, 1.0, 'x').empty());
}

TEST(MoleculeMove, ProgramTranslatesThenTheReverseMoveRestores) {
  // cut_atoms after move: writes the translated geometry; the same on the reduced file with the
  // reverse move gives back the original coordinates.
  test::scratch_dir dir;
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  test::write_file("atoms.dat", "3\n");
  const test::run_result a = test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "move:1.5,0,-2.0", "cut_atoms"});
  ASSERT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(a.out.find("not available yet"), std::string::npos);
  test::write_file("atoms.dat", "2\n");
  const test::run_result b = test::run_program(QUORVIN2_EXE, {"wfn:h2o_reduce.wfn", "move:-1.5,0,2.0", "cut_atoms"});
  ASSERT_EQ(b.status, 0) << b.out;
  run_state original, moved, back;
  test::load_molecule(original, "h2o");
  test::load_wavefunction_file(moved, "h2o_reduce.wfn");
  test::load_wavefunction_file(back, "h2o_reduce_reduce.wfn");
  ASSERT_EQ(moved.general.natoms, 2);
  ASSERT_EQ(back.general.natoms, 1);
  const atom& o = original.general.atoms[0];
  EXPECT_NEAR(moved.general.atoms[0].xat, o.xat + 1.5, 1e-8);
  EXPECT_NEAR(moved.general.atoms[0].zat, o.zat - 2.0, 1e-8);
  EXPECT_NEAR(moved.general.atoms[1].xat, original.general.atoms[1].xat + 1.5, 1e-8);
  EXPECT_NEAR(back.general.atoms[0].xat, o.xat, 1e-8);
  EXPECT_NEAR(back.general.atoms[0].yat, o.yat, 1e-8);
  EXPECT_NEAR(back.general.atoms[0].zat, o.zat, 1e-8);
}

}  // namespace
}  // namespace quorvin
