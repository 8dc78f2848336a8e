// What the basin phase does after the assignment algorithm: the refill of unassigned interior
// nodes enclosed by one basin, and the reading of `select_domain:`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extras/unassigned_nodes.hpp"
#include "grid/grid_model.hpp"
#include "support/test_support.hpp"
#include "topology/basin_output.hpp"

namespace quorvin {
namespace {

// A 7 x 7 x 7 grid, every node in basin 4 and with field 1, except the holes given.
struct hole_grid {
  general_record g;
  mgrid_record m;
  explicit hole_grid(const std::vector<std::array<int, 3>>& holes) {
    m.npx = m.npy = m.npz = 7;
    m.npxyz = 343;
    m.gr.assign(343, grid_point{4, 0});
    m.grf.assign(343, 1.0f);
    g.thresh_assign = 0.5;
    for (const auto& h : holes) m.gr[static_cast<std::size_t>(ijk(m, h[0], h[1], h[2]))].code = 0;
  }
  int code(int i, int j, int k) const { return m.gr[static_cast<std::size_t>(ijk(m, i, j, k))].code; }
};

TEST(BasinRefill, EnclosedNodesTakeTheSurroundingBasin) {
  hole_grid one({{3, 3, 3}});
  reassigned_neighbour(one.g, one.m);
  EXPECT_EQ(one.code(3, 3, 3), 4);

  // Two adjacent holes keep each other empty: each sees the other unassigned.
  hole_grid two({{3, 3, 3}, {3, 3, 4}});
  reassigned_neighbour(two.g, two.m);
  EXPECT_EQ(two.code(3, 3, 3), 0);
  EXPECT_EQ(two.code(3, 3, 4), 0);

  // Below the threshold, or within two layers of a face: never refilled.
  hole_grid low({{3, 3, 3}});
  low.m.grf[static_cast<std::size_t>(ijk(low.m, 3, 3, 3))] = 0.25f;
  reassigned_neighbour(low.g, low.m);
  EXPECT_EQ(low.code(3, 3, 3), 0);
  hole_grid edge({{1, 3, 3}});
  reassigned_neighbour(edge.g, edge.m);
  EXPECT_EQ(edge.code(1, 3, 3), 0);

  // A neighbour of another basin keeps the node empty.
  hole_grid mixed({{3, 3, 3}});
  mixed.m.gr[static_cast<std::size_t>(ijk(mixed.m, 2, 3, 3))].code = 5;
  reassigned_neighbour(mixed.g, mixed.m);
  EXPECT_EQ(mixed.code(3, 3, 3), 0);
}

TEST(BasinRefill, SelectedDomainItems) {
  general_record g;
  g.okselect_domain = true;
  const struct {
    std::vector<std::string> items;
    std::vector<long long> basins;
  } cases[] = {
      {{"2", "4", "11"}, {2, 4, 11}},
      {{"123"}, {123}},  // whole numbers, not their first two digits
      {{" 7=x", ""}, {7}},
  };
  for (const auto& c : cases) {
    std::fill(g.param_atoms.begin(), g.param_atoms.end(), std::string());
    std::copy(c.items.begin(), c.items.end(), g.param_atoms.begin());
    const domain_selection s = read_domain_selection(g);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.basins, c.basins);
  }
  for (const char* bad : {"x", "1.5", "2a"}) {
    SCOPED_TRACE(bad);
    std::fill(g.param_atoms.begin(), g.param_atoms.end(), std::string());
    g.param_atoms[0] = bad;
    EXPECT_EQ(test::end_text([&] { read_domain_selection(g); }), " ERROR: select_domain format.\n");
  }
  g.okselect_domain = false;
  EXPECT_FALSE(read_domain_selection(g).active);
}

}  // namespace
}  // namespace quorvin
