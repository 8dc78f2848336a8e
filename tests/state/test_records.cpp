// Constant tables of the records: primitive powers, binomials, the neighbour order.
#include <gtest/gtest.h>

#include <set>

#include "state/run_state.hpp"

namespace quorvin {
namespace {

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
  // Every entry against Pascal's rule: C(n, k) = C(n-1, k-1) + C(n-1, k), 0 above the diagonal.
  const auto& b = wfn_record::binom;
  for (int n = 0; n < 8; ++n)
    for (int k = 0; k < 8; ++k) {
      double expected = 0.0;
      if (k == 0) expected = 1.0;
      else if (k <= n) expected = b[k - 1][n - 1] + (k <= n - 1 ? b[k][n - 1] : 0.0);
      EXPECT_EQ(b[k][n], expected) << "C(" << n << ", " << k << ")";
    }
  EXPECT_EQ(b[3][7], 35.0);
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
