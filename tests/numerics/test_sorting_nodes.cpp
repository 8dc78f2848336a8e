// The total-order sort of (value, node) pairs used by the basin sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "numerics/sorting.hpp"

namespace quorvin {
namespace {

TEST(SortDecreasingByNode, TotalOrderForAnyThreadCount) {
  // Many equal values (a few distinct levels). Scrambled nodes; nodes in increasing order (the
  // basin sweep's list, sorted by the bits of its float values) with values of both signs, both
  // zeros and values a float does not hold.
  const struct {
    const char* what;
    bool scrambled;
    double offset;  // added to every value
  } cases[] = {{"scrambled nodes", true, 0.0},
               {"increasing nodes", false, -1.0},
               {"increasing nodes, values beyond a float", false, 1e-12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<value_node> items;
    for (std::int64_t n = 0; n < 50000; ++n) {
      const double level = static_cast<double>((n * 7919) % 13) * 0.25 + c.offset;
      items.push_back({n % 97 == 0 ? -0.0 : (n % 89 == 0 ? 0.0 : level), c.scrambled ? (n * 104729) % 50000 : n});
    }
    for (int threads : {1, 3, 8, 16}) {
      SCOPED_TRACE(threads);
      auto sorted = items;
      sort_decreasing_by_node(sorted, threads);
      ASSERT_EQ(sorted.size(), items.size());
      for (std::size_t k = 1; k < sorted.size(); ++k) {
        const bool ordered = sorted[k - 1].value > sorted[k].value ||
                             (sorted[k - 1].value == sorted[k].value && sorted[k - 1].node < sorted[k].node);
        ASSERT_TRUE(ordered) << k;
      }
      // A permutation of the input.
      auto a = items, b = sorted;
      auto by_node = [](const value_node& x, const value_node& y) {
        return x.node < y.node || (x.node == y.node && x.value < y.value);
      };
      std::sort(a.begin(), a.end(), by_node);
      std::sort(b.begin(), b.end(), by_node);
      for (std::size_t k = 0; k < a.size(); ++k) ASSERT_TRUE(a[k].node == b[k].node && a[k].value == b[k].value);
    }
  }
  std::vector<value_node> none;
  sort_decreasing_by_node(none, 8);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace quorvin
