// Symmetry groups of basins, mean volumes of the groups, and the beta (core) radii.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "topology/basin_test_grid.hpp"
#include "topology/basins.hpp"

namespace quorvin {
namespace {

using test::gaussian_grid;
using test::lines_of;

struct basin_set {
  general_record general;
  qct_record qct;
  report_file report;
  std::ostringstream screen_text;
  console screen{screen_text, false};

  // Basins at the given positions (bohr), with attached atomic numbers and volumes.
  explicit basin_set(const std::vector<std::array<double, 3>>& at, std::vector<int> z = {}, std::vector<double> vol = {}) {
    general.noquiet = true;
    qct.bas.resize(at.size() + 1);
    for (std::size_t b = 0; b < at.size(); ++b) {
      basin& s = qct.bas[b + 1];
      s.xbas = at[b][0];
      s.ybas = at[b][1];
      s.zbas = at[b][2];
      if (b < z.size()) s.z = z[b];
      if (b < vol.size()) s.vol = vol[b];
    }
  }
  int n() const { return static_cast<int>(qct.bas.size()) - 1; }
  std::vector<int> groups() const { return {qct.group.begin() + 1, qct.group.end()}; }
};

TEST(BasinSymmetry, GroupsFromAttractorDistances) {
  const double h = std::sqrt(3.0);
  const struct {
    const char* name;
    std::vector<std::array<double, 3>> at;
    std::vector<int> groups;
  } cases[] = {
      {"equilateral triangle", {{0, 0, 0}, {2, 0, 0}, {1, h, 0}}, {1, 1, 1}},
      {"line -d 0 d", {{-1.5, 0, 0}, {0, 0, 0}, {1.5, 0, 0}}, {1, 2, 1}},
      {"distances 0.02 apart", {{0, 0, 0}, {0.25, 0, 0}, {0.52, 0, 0}}, {1, 2, 3}},
      {"distances 0.019 apart", {{0, 0, 0}, {0.25, 0, 0}, {0.519, 0, 0}}, {1, 2, 1}},
      {"square and centre", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 0}}, {1, 1, 1, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    basin_set s(c.at);
    assign_distance(s.general, s.qct, s.report, s.screen, s.n());
    EXPECT_EQ(s.groups(), c.groups);
    int distinct = 0;
    for (std::size_t b = 0; b < c.groups.size(); ++b) {
      const bool first = std::find(c.groups.begin(), c.groups.begin() + static_cast<long>(b), c.groups[b]) ==
                         c.groups.begin() + static_cast<long>(b);
      EXPECT_EQ(s.qct.symm[b + 1], first);
      distinct += first ? 1 : 0;
    }
    EXPECT_EQ(s.qct.current_group, distinct);
    EXPECT_FLOAT_EQ(s.qct.basin_distance[1][2], static_cast<float>(std::hypot(c.at[0][0] - c.at[1][0], c.at[0][1] - c.at[1][1])));
  }
  // The listing: "  GROUP", the number in three columns, " :", members in four columns and a blank.
  basin_set s({{0, 0, 0}, {2, 0, 0}, {1, h, 0}});
  assign_distance(s.general, s.qct, s.report, s.screen, 3);
  EXPECT_EQ(s.screen_text.str(), "\n ==== SYMMETRICALLY EQUIVALENT BASINS:\n  GROUP  1 :   1    2    3 \n");
}

// A basin of merged attractors is measured from the centre of its attractors: here a pair above
// and below the plane z = 0 whose representative is the upper one, and two basins that are
// mirror images through that plane. From the representative alone the two would see it at
// different distances and form no group.
TEST(BasinSymmetry, MergedBasinsAreMeasuredFromTheirCentre) {
  basin_set s({{0, 0, 0.5}, {1, 0, 1}, {1, 0, -1}, {-1.5, 0, 0}});
  s.qct.bas[1].merged = {{0, 0, -0.5}};
  assign_distance(s.general, s.qct, s.report, s.screen, s.n());
  EXPECT_EQ(s.groups(), (std::vector<int>{1, 2, 2, 3}));
  EXPECT_FLOAT_EQ(s.qct.basin_distance[1][2], static_cast<float>(std::sqrt(2.0)));
  basin_set alone({{0, 0, 0.5}, {1, 0, 1}, {1, 0, -1}, {-1.5, 0, 0}});
  assign_distance(alone.general, alone.qct, alone.report, alone.screen, alone.n());
  EXPECT_EQ(alone.groups(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(BasinSymmetry, FewerThanThreeBasins) {
  const struct {
    const char* name;
    int basins;
    std::vector<int> nuclei;
    std::vector<int> groups;
    int count;
  } cases[] = {
      {"homonuclear pair", 2, {7, 7}, {1, 1}, 1},
      {"heteronuclear pair", 2, {6, 8}, {1, 2}, 2},
      {"one basin of a diatomic", 1, {7, 7}, {1}, 1},
      {"two basins of a triatomic", 2, {1, 8, 1}, {1, 2}, 2},
      {"no basin", 0, {7, 7}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<double, 3>> at;
    for (int b = 0; b < c.basins; ++b) at.push_back({1.0 * b, 0, 0});
    basin_set s(at);
    s.general.natoms = static_cast<int>(c.nuclei.size());
    for (int z : c.nuclei) {
      atom a;
      a.z = z;
      s.general.atoms.push_back(a);
    }
    assign_distance(s.general, s.qct, s.report, s.screen, c.basins);
    EXPECT_EQ(s.groups(), c.groups);
    EXPECT_EQ(s.qct.current_group, c.count);
  }
}

TEST(BasinSymmetry, MeanVolumesAndMixedDensityGroups) {
  // Four basins on a square: one group; the mean volume goes to every member.
  basin_set elf({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {6, 7, 6, 7}, {1.0, 2.0, 3.0, 6.0});
  domain_symmetry(elf.general, elf.qct, elf.report, elf.screen, 4);
  for (int b = 1; b <= 4; ++b) EXPECT_DOUBLE_EQ(elf.qct.bas[b].vol, 3.0);
  EXPECT_EQ(elf.groups(), (std::vector<int>{1, 1, 1, 1}));  // an ELF run keeps the groups

  // A density group joining carbon and nitrogen dissolves every group; the volumes stay averaged.
  basin_set rho({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, {6, 7, 6, 7}, {1.0, 2.0, 3.0, 6.0});
  rho.general.okrho = true;
  rho.general.noquiet = false;
  rho.screen.set_quiet(true);
  domain_symmetry(rho.general, rho.qct, rho.report, rho.screen, 4);
  EXPECT_EQ(rho.groups(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(rho.qct.current_group, 4);
  for (int b = 1; b <= 4; ++b) EXPECT_TRUE(rho.qct.symm[b]);
  EXPECT_DOUBLE_EQ(rho.qct.bas[2].vol, 3.0);
  const std::string text = rho.screen_text.str();  // printed in quiet runs as well
  EXPECT_NE(text.find(" ==== CORRECTED SYMMETRICALLY EQUIVALENT BASINS:\n  GROUP  1 :   1 \n  GROUP  2 :   2 \n"),
            std::string::npos);

  const struct {
    const char* name;
    std::vector<int> z;
    bool dissolved;
  } cases[] = {
      {"one element", {6, 6, 6, 6}, false},
      {"first member without atom", {0, 6, 6, 6}, true},
      {"no member with an atom", {0, 0, 0, 0}, false},
      {"members without atom are not compared", {6, 0, 6, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    basin_set s({{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}, c.z);
    s.general.okrho = true;
    domain_symmetry(s.general, s.qct, s.report, s.screen, 4);
    EXPECT_EQ(s.qct.current_group, c.dissolved ? 4 : 1);
  }
}

// Codes of a grid set by a rule on the node position.
template <class Rule>
void code_grid(gaussian_grid& t, Rule&& rule) {
  for (std::int64_t n = 0; n < t.rs.mgrid.npxyz; ++n) t.rs.mgrid.gr[static_cast<std::size_t>(n)].code = rule(t.position(n));
}

gaussian_grid box(double half, double step) {
  const int n = static_cast<int>(std::lround(2 * half / step)) + 1;
  return gaussian_grid({{1.0, 0.0, 0.0, 0.0, 1.0}}, {-half, -half, -half}, {n, n, n}, step);
}

void one_basin_table(gaussian_grid& t, std::array<double, 3> at, int basins = 1) {
  t.rs.mgrid.nbas = basins;
  t.rs.qct.bas.assign(static_cast<std::size_t>(basins) + 1, basin{});
  t.rs.qct.bas[1].xbas = at[0];
  t.rs.qct.bas[1].ybas = at[1];
  t.rs.qct.bas[1].zbas = at[2];
}

TEST(BasinBetaRadius, FirstSphereThatLeavesTheBasin) {
  const double s3 = std::sqrt(3.0);
  // A boundary 0.6 bohr from the attractor along +x.
  auto t = box(2.0, 0.1);
  code_grid(t, [](const std::array<double, 3>& p) { return p[0] >= 0.55 ? 2 : 1; });
  one_basin_table(t, {0.0, 0.0, 0.0});
  EXPECT_NEAR(radius_beta(t.rs.general, t.rs.mgrid, t.rs.qct, 1), 0.6 / s3, 0.002);
  // The node at or below the attractor belongs to another basin: the first shell ends the search.
  code_grid(t, [](const std::array<double, 3>& p) { return std::fabs(p[0]) < 0.01 && std::fabs(p[1]) < 0.01 && std::fabs(p[2]) < 0.01 ? 2 : 1; });
  one_basin_table(t, {0.03, 0.03, 0.03});
  EXPECT_DOUBLE_EQ(radius_beta(t.rs.general, t.rs.mgrid, t.rs.qct, 1), 0.001 * 0.5773502691896258);
  // The probes reach the edge of the grid at 1 bohr: that ends the search as well.
  auto small = box(1.0, 0.1);
  code_grid(small, [](const std::array<double, 3>&) { return 1; });
  one_basin_table(small, {0.0, 0.0, 0.0});
  EXPECT_NEAR(radius_beta(small.rs.general, small.rs.mgrid, small.rs.qct, 1), 1.0 / s3, 0.002);
  // A basin holding the whole 4-bohr ball gets 0.
  auto big = box(4.5, 0.25);
  code_grid(big, [](const std::array<double, 3>&) { return 1; });
  one_basin_table(big, {0.0, 0.0, 0.0});
  EXPECT_EQ(radius_beta(big.rs.general, big.rs.mgrid, big.rs.qct, 1), 0.0);
}

TEST(BasinBetaRadius, GroupsShareTheirRepresentativesRadius) {
  // Two mirror basins split at x = 0; the representative may come after the other member.
  auto t = box(2.0, 0.1);
  code_grid(t, [](const std::array<double, 3>& p) { return p[0] < 0.0 ? 1 : 2; });
  t.rs.mgrid.nbas = 2;
  t.rs.qct.bas.assign(3, basin{});
  t.rs.qct.bas[1].xbas = -0.74;
  t.rs.qct.bas[2].xbas = 0.35;
  t.rs.qct.bas[2].ybas = 9.0;  // outside the grid: its attractor node is clamped to the face
  t.rs.qct.group = {0, 1, 1};
  t.rs.qct.symm = {true, false, true};
  t.rs.qct.current_group = 1;
  find_beta_cube(t.rs.general, t.rs.mgrid, t.rs.qct, t.report, t.screen);
  EXPECT_GT(t.rs.qct.bas[2].beta_radius, 0.0);
  EXPECT_EQ(t.rs.qct.bas[1].beta_radius, t.rs.qct.bas[2].beta_radius);
  EXPECT_EQ(t.rs.qct.bas[1].i, 13);  // nearest node of x = -0.74 on nodes -2.0 + 0.1 i
  EXPECT_EQ(t.rs.qct.bas[2].j, t.rs.mgrid.npy - 1);
}

TEST(BasinBetaRadius, NeighbourCube) {
  EXPECT_TRUE(get_neighbors_cube(3, 4, 5, -1).empty());
  EXPECT_EQ(get_neighbors_cube(3, 4, 5, 0), (std::vector<std::array<int, 3>>{{3, 4, 5}}));
  const auto c = get_neighbors_cube(3, 4, 5, 1);
  ASSERT_EQ(c.size(), 27u);
  EXPECT_EQ(c[0], (std::array<int, 3>{2, 3, 4}));
  EXPECT_EQ(c[13], (std::array<int, 3>{3, 4, 5}));
  EXPECT_EQ(c[26], (std::array<int, 3>{4, 5, 6}));
  EXPECT_EQ(get_neighbors_cube(0, 0, 0, 2).size(), 125u);
}

}  // namespace
}  // namespace quorvin
