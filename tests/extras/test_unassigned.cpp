// Unassigned interior nodes: the refill by enclosing basins and the ".non_assign.txt" list, on
// small hand-made grids of codes and field values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "extras/ml_export.hpp"
#include "extras/unassigned_nodes.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace test;

// A grid of n^3 nodes (0-based indices as the grid model numbers them), field 1 everywhere,
// every code `code`, threshold 0.5.
struct code_grid {
  general_record g;
  mgrid_record m;
  explicit code_grid(int n, int code = 3, int nz = -1) {
    m.npx = m.npy = n;
    m.npz = nz < 0 ? n : nz;
    m.npxyz = static_cast<std::int64_t>(m.npx) * m.npy * m.npz;
    m.gr.assign(static_cast<std::size_t>(m.npxyz), grid_point{});
    for (auto& p : m.gr) p.code = code;
    m.grf.assign(static_cast<std::size_t>(m.npxyz), 1.0f);
    g.thresh_assign = 0.5;
  }
  std::size_t node(int i, int j, int k) const { return static_cast<std::size_t>((i * m.npy + j) * m.npz + k); }
  std::int32_t& code(int i, int j, int k) { return m.gr[node(i, j, k)].code; }
};

TEST(Unassigned, RefillOfNodesEnclosedByOneBasin) {
  struct refill_case {
    const char* what;
    std::function<void(code_grid&)> setup;
    int want;  // code of the centre node (3, 3, 3) afterwards
  };
  const refill_case cases[] = {
      {"all 26 neighbours in basin 3", [](code_grid&) {}, 3},
      {"one neighbour of another basin", [](code_grid& t) { t.code(4, 3, 2) = 2; }, 0},
      {"one neighbour unassigned", [](code_grid& t) { t.code(2, 2, 2) = 0; }, 0},
      {"field below the threshold", [](code_grid& t) { t.m.grf[t.node(3, 3, 3)] = 0.25f; }, 0},
      {"field not a number", [](code_grid& t) { t.m.grf[t.node(3, 3, 3)] = std::numeric_limits<float>::quiet_NaN(); }, 0},
      {"negative code among unassigned neighbours",
       [](code_grid& t) {
         for (auto& p : t.m.gr) p.code = 0;
         t.code(3, 3, 3) = -1;
       },
       0},
  };
  for (const refill_case& c : cases) {
    SCOPED_TRACE(c.what);
    code_grid t(7);
    t.code(3, 3, 3) = 0;
    c.setup(t);
    reassigned_neighbour(t.g, t.m);
    EXPECT_EQ(t.code(3, 3, 3), c.want);
  }
}

TEST(Unassigned, BorderLayersAdjacentHolesAndShortAxes) {
  // A node of the second layer is never interior, whatever its neighbours.
  code_grid border(7);
  border.code(1, 3, 3) = 0;
  reassigned_neighbour(border.g, border.m);
  EXPECT_EQ(border.code(1, 3, 3), 0);
  // Two face-adjacent holes inside one basin see each other: both stay.
  code_grid pair(7);
  pair.code(3, 3, 3) = pair.code(3, 3, 4) = 0;
  reassigned_neighbour(pair.g, pair.m);
  EXPECT_EQ(pair.code(3, 3, 3), 0);
  EXPECT_EQ(pair.code(3, 3, 4), 0);
  // Four nodes along one axis: no interior node at all; nothing changes, nothing is listed.
  code_grid flat(7, 3, 4);
  flat.code(3, 3, 2) = 0;
  reassigned_neighbour(flat.g, flat.m);
  EXPECT_EQ(flat.code(3, 3, 2), 0);
  EXPECT_TRUE(unassigned_candidates(flat.g, flat.m).empty());
  EXPECT_EQ(non_assign_text(flat.m, {}), " " + std::string(10, ' ') + "0\n");
}

TEST(Unassigned, ListFileLayoutAndTheReaderOfTheExport) {
  scratch_dir dir;
  code_grid t(8);
  // Neighbour t of the hole (3,3,3) gets code 10 + t, so its line shows the neighbour order.
  int t_index = 0;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      for (int dk = -1; dk <= 1; ++dk) {
        if (di == 0 && dj == 0 && dk == 0) continue;
        t.code(3 + di, 3 + dj, 3 + dk) = 10 + t_index++;
      }
  t.code(3, 3, 3) = 0;
  t.code(5, 5, 2) = -1;             // a second hole, later in node order
  t.code(5, 5, 5) = 0;              // a hole whose field is below the threshold: not listed
  t.m.grf[t.node(5, 5, 5)] = 0.1f;
  const std::vector<std::int64_t> nodes = unassigned_candidates(t.g, t.m);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0], static_cast<std::int64_t>(t.node(3, 3, 3)));
  EXPECT_EQ(nodes[1], static_cast<std::int64_t>(t.node(5, 5, 2)));

  // Quiet runs print the count too.
  const std::string screen = console_of([&](console& c) { non_assigned(t.g, t.m, c); }, true);
  EXPECT_EQ(screen, " non-assigned points , " + std::string(10, ' ') + "2\n");
  const auto lines = lines_of(read_file(".non_assign.txt"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], " " + std::string(10, ' ') + "2");
  std::string centre = std::string(7, ' ') + std::to_string(t.node(3, 3, 3) + 1);
  for (int k = 0; k < 26; ++k) centre += " " + std::to_string(10 + k);
  EXPECT_EQ(lines[1], centre);
  EXPECT_EQ(lines[1].size(), 88u);
  EXPECT_EQ(lines[2].size(), 88u);

  // The machine-learning export reads it back, node numbers 0-based again.
  const unassigned_list list = read_non_assign(".non_assign.txt", t.m.npxyz);
  ASSERT_EQ(list.nodes, nodes);
  EXPECT_EQ(list.codes[0][0], 10);
  EXPECT_EQ(list.codes[0][25], 35);

  // A code beyond three columns widens every code field of the file; the reader follows.
  t.code(4, 4, 4) = 1234;
  t.code(2, 2, 2) = -56;
  const std::string wide = non_assign_text(t.m, nodes);
  EXPECT_EQ(lines_of(wide)[1].size(), 10u + 26u * 4u);
  write_file(".non_assign.txt", wide);
  const unassigned_list back = read_non_assign(".non_assign.txt", t.m.npxyz);
  EXPECT_EQ(back.codes[0][0], -56);
  EXPECT_EQ(back.codes[0][25], 1234);
  EXPECT_EQ(back.codes[0][12], 22);
}

}  // namespace
}  // namespace quorvin
