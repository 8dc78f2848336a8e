#include <gtest/gtest.h>

#include <set>

#include "state/run_state.hpp"

namespace quorvin {
namespace {

TEST(Records, InitialValues) {
  run_state s;
  EXPECT_EQ(s.general.algo, "offgrid");
  EXPECT_EQ(s.general.sstepc, "medium");
  EXPECT_EQ(s.general.levelpop, "pop");
  EXPECT_TRUE(s.general.okbas && s.general.okpop && s.general.okint);
  EXPECT_EQ(s.general.nbproc, 1);
  EXPECT_DOUBLE_EQ(s.general.atom_distance, 0.3);
  EXPECT_EQ(s.general.thresh, 0.0);
  EXPECT_EQ(s.wfn.sizegrid, "medium");
  EXPECT_TRUE(s.wfn.okrhf);
  EXPECT_DOUBLE_EQ(s.mgrid.dv, 0.001);

  atom a;
  EXPECT_EQ(a.z, 1);
  EXPECT_EQ(a.charge, 1.0);
  EXPECT_EQ(a.mass, 1.0);
  EXPECT_EQ(a.m, 1);
  EXPECT_EQ(a.xat, 0.0);
  cgto g;
  EXPECT_EQ(g.wm, 1);
  EXPECT_EQ(g.alfa, 0.0);
  mo o;
  EXPECT_EQ(o.norm, 1.0);
  EXPECT_TRUE(o.creim.empty());
  critical_points cp;
  EXPECT_EQ(cp.x, 100.0);
  EXPECT_TRUE(basin{}.keep);
}

TEST(Records, PrimitiveTypeTable) {
  // Each shell holds every power combination of its degree exactly once.
  const int first[] = {0, 1, 4, 10, 20, 35, 56};
  for (int l = 0; l <= 5; ++l) {
    std::set<std::array<int, 3>> seen;
    for (int t = first[l]; t < first[l + 1]; ++t) {
      const auto& p = default_ptype[t];
      EXPECT_EQ(p[0] + p[1] + p[2], l) << "type " << t + 1;
      seen.insert(p);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>((l + 1) * (l + 2) / 2));
  }
  EXPECT_EQ(default_ptype[53], (std::array<int, 3>{4, 0, 1}));  // type 54 is xxxxz
  EXPECT_EQ(td_ptype_11_35[14 - 11], (std::array<int, 3>{1, 2, 0}));  // td: type 14 is xyy
  EXPECT_EQ(td_ptype_11_35[35 - 11], (std::array<int, 3>{0, 0, 4}));  // td: type 35 is zzzz
}

TEST(Records, BinomialsAndNeighbours) {
  const auto& b = wfn_record::binom;
  EXPECT_EQ(b[0][0], 1.0);
  EXPECT_EQ(b[3][7], 35.0);
  EXPECT_EQ(b[2][4], 6.0);
  EXPECT_EQ(b[5][3], 0.0);
  int idx = 0;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      for (int dk = -1; dk <= 1; ++dk) {
        if (di == 0 && dj == 0 && dk == 0) continue;
        EXPECT_EQ(general_record::nearx[idx], di);
        EXPECT_EQ(general_record::neary[idx], dj);
        EXPECT_EQ(general_record::nearz[idx], dk);
        ++idx;
      }
}

}  // namespace
}  // namespace quorvin
