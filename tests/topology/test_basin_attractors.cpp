// The attractor list of the basin phase: the critical-point list read back, the value filter,
// labels and synaptic codes from the nuclei, the ".syn" override and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"
#include "topology/assignment.hpp"
#include "topology/basin_test_grid.hpp"

namespace quorvin {
namespace {

using test::gaussian;
using test::gaussian_grid;
using test::write_file;

constexpr double bohr_per_angstrom = 1.8897266635103194;

struct entry {
  std::string label;
  double x, y, z;  // bohr
  int sym;
  double f;
};

// The list in the layout the critical-point search writes: count, empty line, one entry per line
// (first two characters of the label, x, y, z in Angstrom, sym, value).
std::string cp_list(const std::vector<entry>& entries) {
  std::string text = format("(i8)", {static_cast<long long>(entries.size())}) + "\n";
  for (const entry& e : entries)
    text += format("(a2,1x,3f20.8,1x,i3,1x,f20.8)", {std::string_view(e.label), e.x / bohr_per_angstrom,
                                                      e.y / bohr_per_angstrom, e.z / bohr_per_angstrom,
                                                      static_cast<long long>(e.sym), e.f});
  return text;
}

// A carbon at the origin and a hydrogen 2.06 bohr along x, on a grid of +-3 bohr.
gaussian_grid ch_grid() {
  return gaussian_grid({{1.0, 0.0, 0.0, 0.0, 1.0, 6}, {1.0, 2.06, 0.0, 0.0, 1.0, 1}}, {-3.0, -3.0, -3.0}, {31, 31, 31},
                       0.2);
}

std::string read_list(gaussian_grid& t, bool oktd = false) {
  t.rs.mgrid.filecp = "mol_cp.xyz";
  return test::end_text([&] { read_attractor(t.rs.general, oktd, t.rs.mgrid, t.rs.qct, t.report, t.screen); });
}

TEST(BasinAttractors, ValueFilterLabelsAndUnits) {
  test::scratch_dir dir;
  auto t = ch_grid();
  t.rs.qct.th_spurious = 0.5;
  write_file("mol_cp.xyz", cp_list({
                               {"V(", 1.0, 0.0, 0.3, 0, 0.8},     // nearest C, near the C-H weighted point
                               {"V(", 1.9, 0.2, 0.0, 0, 0.5},     // |f| equal to the threshold: dropped
                               {"V(", 1.9, 0.2, 0.0, 1, 0.5001},  // nearest H
                               {"GH", 0.0, 1.0, 0.0, 0, 0.9},     // ghost label: dropped
                               {"C(", 0.1, 0.1, 0.0, 0, 0.99},    // 0.14 bohr from C: core
                               {"V(", -1.2, 0.0, 0.0, 0, -0.7},   // far beyond C: one-atom valence
                               {"V(", 2.0, 0.1, 0.0, 0, 0.9},     // 0.12 bohr from H: never a core
                           }));
  ASSERT_EQ(read_list(t), "<no end>");
  const mgrid_record& m = t.rs.mgrid;
  const auto& a = t.rs.qct.attractor;
  ASSERT_EQ(m.nbas, 5);
  const struct {
    const char* name;
    int synaptic;
    int sym;
  } want[] = {{"V(C1,H2)", 3, 0}, {"V(H2,C1)", 2, 1}, {"C(C1)", 5, 0}, {"V(C1)", 1, 0}, {"V(H2,C1)", 2, 0}};
  for (int b = 1; b <= 5; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(a[b].name, want[b - 1].name);
    EXPECT_EQ(a[b].synaptic, want[b - 1].synaptic);
    EXPECT_EQ(a[b].sym, want[b - 1].sym);
  }
  EXPECT_EQ(a[0].synaptic, 0);
  EXPECT_NEAR(a[1].x, 1.0, 1e-7);
  EXPECT_NEAR(a[4].f, -0.7, 1e-12);

  // 1.0 Angstrom reads 1.8897266635103194 bohr.
  write_file("mol_cp.xyz", "1\n\nV( 1.0 0.0 0.0 0 0.9\n");
  ASSERT_EQ(read_list(t), "<no end>");
  EXPECT_DOUBLE_EQ(t.rs.qct.attractor[1].x, bohr_per_angstrom);
}

TEST(BasinAttractors, NothingDroppedByValueForTimeDependentOrPseudopotentialRuns) {
  test::scratch_dir dir;
  auto t = ch_grid();
  t.rs.qct.th_spurious = 0.5;
  write_file("mol_cp.xyz", cp_list({{"V(", 0.9, 0.0, 0.3, 0, 0.1}, {"V(", 1.9, 0.2, 0.0, 0, 0.0}}));
  read_list(t, true);
  EXPECT_EQ(t.rs.mgrid.nbas, 2);
  t.rs.general.if_pseudo = true;
  read_list(t);
  EXPECT_EQ(t.rs.mgrid.nbas, 2);
  t.rs.general.if_pseudo = false;
  read_list(t);
  EXPECT_EQ(t.rs.mgrid.nbas, 0);
}

TEST(BasinAttractors, LabelsFromTheNuclei) {
  gaussian_grid t({{1.0, 0.0, 0.0, 0.0, 1.0, 6}, {1.0, 0.0, 0.0, 2.6, 1.0, 1}, {1.0, 0.0, 2.3, 0.0, 1.0, 8},
                   {1.0, 0.0, -2.5, 0.0, 1.0, 7}},
                  {-4.0, -4.0, -4.0}, {21, 21, 21}, 0.4);
  const struct {
    std::array<double, 3> p;
    const char* name;
    int synaptic;
  } cases[] = {
      {{0.0, 2.1, 0.1}, "C(O3)", 5},      // 0.22 bohr from the oxygen numbered 3
      {{0.0, -3.6, 0.0}, "V(N4)", 1},     // beyond the nitrogen, far from its weighted point
      {{0.0, 0.0, 2.4}, "V(H2,C1)", 2},   // 0.2 bohr from a hydrogen: never a core
      {{0.0, -1.2, 0.0}, "V(C1,N4)", 3},  // between carbon and nitrogen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const attractor_label l = label_attractor(t.rs.general, c.p);
    EXPECT_EQ(l.name, c.name);
    EXPECT_EQ(l.synaptic, c.synaptic);
  }
  // A bond point halfway between two like nuclei names the lower-numbered one first on either
  // side of the midpoint (a ring attractor of N2 lies there within rounding).
  gaussian_grid pair({{1.0, 0.0, 0.0, 1.0, 1.0, 7}, {1.0, 0.0, 0.0, -1.0, 1.0, 7}}, {-3.0, -3.0, -3.0}, {16, 16, 16},
                     0.4);
  for (const double z : {1e-8, -1e-8, 0.0}) {
    SCOPED_TRACE(z);
    EXPECT_EQ(label_attractor(pair.rs.general, {0.6, 0.0, z}).name, "V(N1,N2)");
  }
  EXPECT_EQ(label_attractor(pair.rs.general, {0.6, 0.0, -0.01}).name, "V(N2,N1)");
  // One nucleus: no second nucleus is read.
  gaussian_grid one({{1.0, 0.0, 0.0, 0.0, 1.0, 8}}, {-2.0, -2.0, -2.0}, {11, 11, 11}, 0.4);
  EXPECT_EQ(label_attractor(one.rs.general, {0.0, 1.3, 0.0}).name, "V(O1)");
  EXPECT_EQ(label_attractor(one.rs.general, {0.0, 0.1, 0.0}).name, "C(O1)");
}

TEST(BasinAttractors, SynapticFile) {
  test::scratch_dir dir;
  auto t = ch_grid();
  t.rs.qct.th_spurious = 0.0;
  write_file("mol_cp.xyz",
             cp_list({{"V(", 0.9, 0.0, 0.3, 0, 0.8}, {"V(", 1.9, 0.2, 0.0, 0, 0.6}, {"V(", -1.2, 0.0, 0.0, 0, 0.7}}));
  write_file(".syn", "2 trailing text\n 5,\n 1\n");
  ASSERT_EQ(read_list(t), "<no end>");
  EXPECT_EQ(t.rs.mgrid.nbas, 2);
  EXPECT_EQ(t.rs.qct.attractor[1].synaptic, 5);
  EXPECT_EQ(t.rs.qct.attractor[2].synaptic, 1);
  EXPECT_EQ(t.rs.qct.attractor[1].name, "V(C1,H2)");

  const struct {
    const char* syn;
    const char* message;
  } bad[] = {
      {"x\n", " .syn file does not correctly formatted.\n"},
      {"2\n5 q\n", " .syn file does not correctly formatted.\n"},
      {"-1\n", " .syn file does not correctly formatted.\n"},
      {"3\n1 2\n", " ERROR: the file .syn ends before its 3 synaptic codes.\n"},
      {"4\n1 2 3 4\n",
       " ERROR: the file .syn gives synaptic codes for 4 basins, but only 3 attractors were kept from mol_cp.xyz\n"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.syn);
    write_file(".syn", b.syn);
    EXPECT_EQ(read_list(t), b.message);
  }
}

TEST(BasinAttractors, RefusedLists) {
  test::scratch_dir dir;
  auto t = ch_grid();
  const std::string bad = " ERROR BAD FORMAT IN FILE:" + std::string("mol_cp.xyz") + std::string(70, ' ') + "\n";
  EXPECT_EQ(read_list(t), " ERROR. CRITICAL POINTS FILE: mol_cp.xyz NOT FOUND.\n");
  EXPECT_FALSE(std::filesystem::exists("mol_cp.xyz"));  // never created
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", nullptr},
      {"two\n\n", nullptr},
      {"-3\n\n", nullptr},
      {"3\n\nV( 0.1 0.0 0.0 0 0.9\nV( 0.2 0.0 0.0 0 0.9\n", nullptr},  // fewer entries than counted
      {"1\n\nV( 0.1 abc 0.0 0 0.9\n", nullptr},
      {"1\n\nV( 0.1 0.0 0.0 1.5 0.9\n", nullptr},
      {"1\n\nV( 9.0 0.0 0.0 0 0.9\n", " ERROR: attractor 1 of mol_cp.xyz lies outside the grid box.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file("mol_cp.xyz", c.text);
    EXPECT_EQ(read_list(t), c.message ? std::string(c.message) : bad);
  }
  // An empty list is no error.
  write_file("mol_cp.xyz", "0\n");
  EXPECT_EQ(read_list(t), "<no end>");
  EXPECT_EQ(t.rs.mgrid.nbas, 0);
}

}  // namespace
}  // namespace quorvin
