// Merging of ring attractors: one basin per ring, the union of the basins of its attractors, and
// the listing of the final attractors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "topology/assignment.hpp"
#include "topology/basin_test_grid.hpp"

namespace quorvin {
namespace {

using test::gaussian_grid;

struct flat_point {
  double x, y, z;
  int sym;
  const char* name;
};

// Two nuclei on the x axis of a grid symmetric in y and z, so that points of a ring around a
// nucleus in the yz plane have the same Hessian trace.
gaussian_grid two_nuclei() {
  return gaussian_grid({{1.0, -1.5, 0.0, 0.0, 1.5, 8}, {1.0, 1.5, 0.0, 0.0, 1.5, 8}}, {-3.0, -2.0, -2.0}, {31, 21, 21},
                       0.2);
}

void set_list(gaussian_grid& t, const std::vector<flat_point>& points) {
  t.rs.qct.attractor.assign(points.size() + 1, critical_points{});
  for (std::size_t b = 0; b < points.size(); ++b) {
    critical_points& c = t.rs.qct.attractor[b + 1];
    c.x = points[b].x;
    c.y = points[b].y;
    c.z = points[b].z;
    c.sym = points[b].sym;
    c.name = points[b].name;
    c.synaptic = static_cast<int>(b) + 1;
  }
  t.rs.mgrid.nbas = static_cast<int>(points.size());
}

// Merges the list, assigns every node to its nearest attractor of the list the assignment runs
// with (a stand-in for the ascent) and joins the merged basins; returns the attractor list of the
// assignment with the code each node had before the join.
struct merged_run {
  std::vector<critical_points> list;
  std::vector<std::int32_t> codes;
};
merged_run merge(gaussian_grid& t) {
  const field_context fields(t.rs);
  assignment a(t.rs.general, t.rs.mgrid, t.rs.qct, fields, t.report, t.screen, 2);
  merge_circular(a);
  merged_run r;
  qct_record& q = t.rs.qct;
  r.list.assign(q.attractor.begin(), q.attractor.begin() + t.rs.mgrid.nbas + 1);
  q.bas.assign(static_cast<std::size_t>(t.rs.mgrid.nbas) + 1, basin{});
  for (int b = 1; b <= t.rs.mgrid.nbas; ++b) {
    q.bas[b].xbas = q.attractor[b].x;
    q.bas[b].ybas = q.attractor[b].y;
    q.bas[b].zbas = q.attractor[b].z;
    q.bas[b].name = q.attractor[b].name;
  }
  nearest_attractor_pass(a);
  r.codes = t.codes();
  join_merged_basins(a);
  return r;
}

std::vector<std::string> names(const gaussian_grid& t) {
  std::vector<std::string> n;
  for (int b = 1; b <= t.rs.mgrid.nbas; ++b) n.push_back(t.rs.qct.attractor[b].name);
  return n;
}

TEST(BasinMerge, RingAroundOneNucleusBecomesOneBasin) {
  auto t = two_nuclei();
  t.rs.general.okprint = true;
  t.screen.set_quiet(false);
  set_list(t, {{-1.5, 0.6, 0.0, 1, "r1"}, {1.5, 0.0, 0.0, 0, "core"}, {-1.5, 0.0, 0.6, 1, "r2"},
               {-1.5, -0.6, 0.0, 1, "r3"}, {-1.5, 0.0, -0.6, 1, "r4"}});
  const merged_run r = merge(t);
  EXPECT_EQ(names(t), (std::vector<std::string>{"core", "r1"}));
  EXPECT_EQ(t.rs.qct.attractor[2].sym, 1);
  EXPECT_EQ(t.rs.qct.attractor[2].synaptic, 1);
  // The ring's basin is the union of the basins of its four attractors, node by node; the other
  // attractors of the ring are kept with it.
  ASSERT_EQ(r.list.size(), 6u);
  const std::vector<std::int32_t> after = t.codes();
  for (std::size_t n = 0; n < after.size(); ++n)
    ASSERT_EQ(after[n], r.list[static_cast<std::size_t>(r.codes[n])].name == "core" ? 1 : 2) << n;
  EXPECT_EQ(t.rs.qct.bas[2].merged.size(), 3u);
  EXPECT_TRUE(t.rs.qct.bas[1].merged.empty());
  const std::string screen = t.screen_text.str();
  EXPECT_NE(screen.find("  4  circular attractors are detected.\n     circular attractors are merged.\n"), std::string::npos);
  EXPECT_NE(screen.find(" Basins.\n 1 core            \n 2 r1              \n"), std::string::npos);
}

TEST(BasinMerge, WhatStaysApart) {
  const struct {
    const char* name;
    std::vector<flat_point> list;
    int natoms;
    std::vector<std::string> kept;
  } cases[] = {
      {"rings around different nuclei", {{-1.5, 0.6, 0.0, 1, "a"}, {1.5, 0.0, 0.0, 0, "b"}, {1.5, 0.6, 0.0, 1, "c"}}, 2,
       {"b", "a", "c"}},
      {"a single ring attractor", {{-1.5, 0.6, 0.0, 1, "a"}, {1.5, 0.0, 0.0, 0, "b"}}, 2, {"a", "b"}},
      {"fewer ring attractors than nuclei", {{-1.5, 0.6, 0.0, 1, "a"}, {-1.5, -0.6, 0.0, 1, "b"}, {1.5, 0.0, 0.0, 0, "c"}},
       3, {"a", "b", "c"}},
      {"flat entries far from every nucleus", {{-1.5, 0.6, 0.0, 1, "a"}, {1.5, 0.0, 0.0, 0, "b"}, {-1.5, -0.6, 0.0, 1, "c"}},
       0, {"b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = two_nuclei();
    t.rs.general.natoms = c.natoms;
    if (c.natoms == 3) t.rs.general.atoms.push_back(t.rs.general.atoms[0]);
    if (c.natoms == 0) t.rs.general.atoms.clear();
    set_list(t, c.list);
    const merged_run r = merge(t);
    EXPECT_EQ(names(t), c.kept);
    // Every basin is the basin of one attractor (a dropped entry is no attractor of the run).
    ASSERT_EQ(r.list.size(), c.kept.size() + 1);
    const std::vector<std::int32_t> after = t.codes();
    for (std::size_t n = 0; n < after.size(); ++n)
      ASSERT_EQ(t.rs.qct.attractor[static_cast<std::size_t>(after[n])].name, r.list[static_cast<std::size_t>(r.codes[n])].name);
  }
}

TEST(BasinMerge, LongListsAreNotPrinted) {
  auto t = two_nuclei();
  t.screen.set_quiet(false);
  std::vector<flat_point> list;
  for (int b = 0; b < 21; ++b) list.push_back({-2.0 + 0.2 * b, 1.0, 0.0, 0, "v"});
  set_list(t, list);
  merge(t);
  EXPECT_EQ(t.screen_text.str().find("Basins."), std::string::npos);
  EXPECT_EQ(t.rs.mgrid.nbas, 21);
}

}  // namespace
}  // namespace quorvin
