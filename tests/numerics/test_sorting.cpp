// Sorts over parallel arrays: pivot sequence, tie orders, agreement with std::sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "numerics/sorting.hpp"

namespace quorvin {
namespace {

// Labels built this way record each entry's original position, so after a sort v[k] tells where
// the key now at k came from. A shifted start gives a second label array that stays a constant
// offset from the first only if both are moved by the same swaps.
std::vector<int> iota_vec(int n, int start = 0) {
  std::vector<int> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(PivotSequence, FirstDrawsOfTheMinimalStandardGenerator) {
  pivot_sequence seq;
  // Draws are compared exactly, since tie orders depend on them. The first state is 16807, and
  // 16807 / (2^31 - 1) is about 7.826e-6, yet the expected draw is exactly 2^-17, about 7.629e-6:
  // the returned float is coarser than the plain quotient, so a rewrite that simply divides fails
  // here.
  const float expected[] = {7.62939453125e-6f, 0.13153767585754395f, 0.7556052207946777f,
                            0.4586501121520996f, 0.5327670574188232f};
  for (float e : expected) EXPECT_EQ(seq.next(), e);
  // The 10000th state of s <- 16807 s mod (2^31 - 1) from s = 1 is 1043618065
  // (the published check value of the minimal standard generator).
  pivot_sequence check;
  for (int k = 0; k < 10000; ++k) check.next();
  EXPECT_EQ(check.state(), 1043618065u);
}

TEST(Quicksort, DecreasingWithCarriedIndices) {
  pivot_sequence seq;
  std::vector<double> a = {1, 3, 2};
  std::vector<int> i = {10, 30, 20}, j = {11, 31, 21}, k = {12, 32, 22};
  // Both bounds are inclusive, so 0, 2 covers all three keys. The three carried arrays hold
  // different numbers, which shows up one that is skipped or swapped with another.
  quicksort(seq, a, i, j, k, 0, 2);
  EXPECT_EQ(a, (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(i, (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(j, (std::vector<int>{31, 21, 11}));
  EXPECT_EQ(k, (std::vector<int>{32, 22, 12}));
}

// Keys 1, 2, 2, 1 from a fresh sequence: the draws 7.6e-6, 0.1315, 0.7556 put
// every pivot at the first position of its range; traced by hand, the labels
// of the equal keys end as 1, 2, 3, 0.
TEST(Quicksort, TieOrderFollowsThePivotDraws) {
  pivot_sequence seq;
  std::vector<double> a = {1, 2, 2, 1};
  std::vector<int> li = iota_vec(4), lj = iota_vec(4), lk = iota_vec(4);
  quicksort(seq, a, li, lj, lk, 0, 3);
  EXPECT_EQ(a, (std::vector<double>{2, 2, 1, 1}));
  // The labels started as 0..3, so they name original positions: the 2s keep their order (1, 2)
  // while the 1s come out reversed (3, 0). The sort is therefore not stable, and a change in pivot
  // choice or swap order can alter this result while the keys still look right.
  EXPECT_EQ(li, (std::vector<int>{1, 2, 3, 0}));
  // The state depends only on the number of steps from the common start, so stepping a second
  // fresh sequence three times counts the draws the sort made.
  pivot_sequence after3;
  for (int n = 0; n < 3; ++n) after3.next();
  EXPECT_EQ(seq.state(), after3.state()) << "one draw per partitioned range";
}

TEST(Quicksort, ShortRangesChangeNothingButStillDraw) {
  pivot_sequence seq;
  std::vector<double> a = {5, 1};
  std::vector<int> li = {0, 1}, lj = li, lk = li;
  // One position (1, 1) and an empty range (1, 0) each use up one draw. Returning before the draw
  // would leave the keys right but shift the pivots, and so the tie orders, of every later sort
  // sharing this sequence.
  quicksort(seq, a, li, lj, lk, 1, 1);
  quicksort(seq, a, li, lj, lk, 1, 0);
  EXPECT_EQ(a, (std::vector<double>{5, 1}));
  pivot_sequence two;
  two.next();
  two.next();
  EXPECT_EQ(seq.state(), two.state());
  // Ranges of fewer than two positions read nothing, even outside the arrays.
  EXPECT_NO_THROW(quicksort(seq, a, li, lj, lk, 7, 7));
  // Both bounds lie beyond the two-element array and still nothing is thrown, whereas a range of
  // two or more positions that leaves the array raises std::out_of_range, as the last test of this
  // file checks.
  EXPECT_NO_THROW(tworeal_quicksort(a, a, 9, 3));
}

// Each caller owns its pivot sequence: sorts running at once on other threads give exactly the
// order (ties included) of the same sort run alone.
TEST(Quicksort, ConcurrentSortsWithTheirOwnSequences) {
  // The seed alone fixes the keys, and the pivot sequence is created inside, so a repeated call
  // has identical input. With 20000 entries over at most 1000 distinct keys ties are plentiful,
  // and the returned labels would reveal any draw taken from shared state.
  auto sort_one = [](unsigned seed, std::vector<int>& order) {
    std::mt19937 gen(seed);
    std::vector<double> a(20000);
    for (auto& v : a) v = static_cast<double>(gen() % 1000);
    std::vector<int> li = iota_vec(20000), lj = li, lk = li;
    pivot_sequence seq;
    quicksort(seq, a, li, lj, lk, 0, 19999);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), std::greater<>()));
    order = li;
  };
  std::vector<int> alone[4], together[4];
  for (unsigned t = 0; t < 4; ++t) sort_one(t, alone[t]);
  std::vector<std::thread> threads;
  // std::ref is needed because std::thread copies its arguments and a copy cannot bind to the
  // non-const reference parameter. Each thread writes its own element of together, which is read
  // only after the joins.
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(sort_one, t, std::ref(together[t]));
  for (auto& th : threads) th.join();
  for (unsigned t = 0; t < 4; ++t) EXPECT_EQ(together[t], alone[t]);
}

TEST(Quicksort, MiddlePivotMembersOnSmallCases) {
  std::vector<double> a = {3, 1, 2}, b = {30, 10, 20};
  // This sort is increasing, while real_quicksort below is decreasing; both take inclusive bounds.
  tworeal_quicksort(a, b, 0, 2);
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(b, (std::vector<double>{10, 20, 30}));

  std::vector<double> key = {0.5, 2.0, 1.0}, x = {1, 2, 3}, y = {4, 5, 6}, z = {7, 8, 9};
  std::vector<int> la = {1, 2, 3}, lb = {-1, -2, -3};
  std::vector<std::string> names = {"cp_a", "cp_b", "cp_c"};
  real_quicksort(key, x, y, z, la, lb, names, 0, 2);
  EXPECT_EQ(key, (std::vector<double>{2.0, 1.0, 0.5}));
  EXPECT_EQ(x, (std::vector<double>{2, 3, 1}));
  EXPECT_EQ(z, (std::vector<double>{8, 9, 7}));
  EXPECT_EQ(lb, (std::vector<int>{-2, -3, -1}));
  EXPECT_EQ(names, (std::vector<std::string>{"cp_b", "cp_c", "cp_a"}));
}

// Every member on random data with many ties: the keys come out as std::sort
// orders them, and every carried entry still belongs to its key.
TEST(Sorts, AgreeWithStdSortAndKeepTheArraysParallel) {
  std::mt19937 gen(7);
  for (int n : {2, 3, 17, 1000, 50000}) {
    SCOPED_TRACE(n);
    // The range grows with n, so a value occurs about three times on average in the larger cases.
    // Multiples of 0.25 up to 4166.75 are exact in float as well, which lets the float sorts below
    // be compared with the double originals without a tolerance.
    std::uniform_int_distribution<int> pick(0, n / 3 + 1);
    std::vector<double> orig(n);
    for (auto& v : orig) v = pick(gen) * 0.25;

    // Expects tag to have started as 0..n-1 and been carried with the keys, so that orig[tag[k]]
    // must equal keys[k].
    auto check = [&](const std::vector<double>& keys, const std::vector<int>& tag, bool decreasing,
                     const char* who) {
      SCOPED_TRACE(who);
      std::vector<double> expect = orig;
      if (decreasing)
        std::sort(expect.begin(), expect.end(), std::greater<>());
      else
        std::sort(expect.begin(), expect.end());
      EXPECT_EQ(keys, expect);
      std::vector<int> seen = tag;
      std::sort(seen.begin(), seen.end());
      // Needed besides the key comparison: for two equal keys the tags {0, 0} would match orig at
      // both places although entry 1 has been lost.
      EXPECT_EQ(seen, iota_vec(n)) << "carried entries form a permutation";
      // A failing ASSERT returns from this lambda only, so the remaining sorts are still run and
      // reported.
      for (int k = 0; k < n; ++k) ASSERT_EQ(keys[k], orig[tag[k]]);
    };

    {
      pivot_sequence seq;
      std::vector<double> a = orig;
      std::vector<int> li = iota_vec(n), lj = iota_vec(n, 1), lk = iota_vec(n, 2);
      quicksort(seq, a, li, lj, lk, 0, n - 1);
      check(a, li, true, "quicksort");
      for (int k = 0; k < n; ++k) ASSERT_EQ(lj[k], li[k] + 1);
      for (int k = 0; k < n; ++k) ASSERT_EQ(lk[k], li[k] + 2);
    }
    {
      std::vector<double> a = orig, x(n), y(n), z(n);
      std::vector<int> la = iota_vec(n), lb(n);
      std::vector<std::string> names(n);
      for (int k = 0; k < n; ++k) names[k] = std::to_string(k);
      real_quicksort(a, x, y, z, la, lb, names, 0, n - 1);
      check(a, la, true, "real_quicksort");
      for (int k = 0; k < n; ++k) ASSERT_EQ(names[k], std::to_string(la[k]));
    }
    {
      // This sort carries a real array, so the positions travel as doubles; they are small whole
      // numbers and convert back to int exactly for the check.
      std::vector<double> a = orig, tag(n);
      std::iota(tag.begin(), tag.end(), 0.0);
      tworeal_quicksort(a, tag, 0, n - 1);
      check(a, std::vector<int>(tag.begin(), tag.end()), false, "tworeal_quicksort");
    }
    {
      std::vector<float> a(orig.begin(), orig.end()), x(n), y(n), z(n);
      std::vector<int> ik = iota_vec(n);
      fourreal_oneinteger_quicksort(a, x, y, z, ik, 0, n - 1);
      check(std::vector<double>(a.begin(), a.end()), ik, false, "fourreal_oneinteger_quicksort");
      std::vector<float> b(orig.begin(), orig.end());
      std::vector<int> li = iota_vec(n);
      realinteger_quicksort(b, li, 0, n - 1);
      check(std::vector<double>(b.begin(), b.end()), li, false, "realinteger_quicksort");
      std::vector<float> c(orig.begin(), orig.end());
      onereal_quicksort(c, 0, n - 1);
      EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    }
    {
      std::vector<double> a = orig;
      std::vector<int> li = iota_vec(n);
      // The merge sorts take a half-open range, hence n here where the quicksorts take n - 1.
      onedmergesort(a, li, 0, n);
      check(a, li, false, "onedmergesort");
      // Equal keys leave in the reverse of their input order.
      for (int k = 0; k + 1 < n; ++k) {
        if (a[k] == a[k + 1]) {
          ASSERT_GT(li[k], li[k + 1]);
        }
      }
      std::vector<double> b = orig;
      twomergesort(b, 0, n);
      std::vector<double> expect = orig;
      std::sort(expect.begin(), expect.end(), std::greater<>());
      EXPECT_EQ(b, expect);
    }
    // Bubble sort needs a number of comparisons that grows with n squared, so the 50000 case is
    // left out. tri_bulle takes a count instead of bounds, and equal keys keep their input order,
    // the opposite of onedmergesort.
    if (n <= 1000) {
      std::vector<double> a = orig;
      std::vector<int> ii = iota_vec(n), jj = iota_vec(n), kk = iota_vec(n);
      tri_bulle(a, ii, jj, kk, n);
      check(a, ii, true, "tri_bulle");
      for (int k = 0; k + 1 < n; ++k) {
        if (a[k] == a[k + 1]) {
          ASSERT_LT(ii[k], ii[k + 1]) << "bubble sort is stable";
        }
      }
    }
  }
}

// Sorted, reversed and constant inputs of a whole grid's size: the middle and
// random pivots stay within the arrays and finish.
TEST(Sorts, LargeOrderedAndConstantInputs) {
  const int n = 1 << 20;
  std::vector<float> up(n), down(n), flat(n, 1.0f);
  // Whole numbers up to 2^20 are exact in float, so up and down hold no accidental ties; flat
  // covers the case where every key equals the pivot.
  for (int k = 0; k < n; ++k) up[k] = static_cast<float>(k), down[k] = static_cast<float>(n - k);
  for (auto* v : {&up, &down, &flat}) {
    onereal_quicksort(*v, 0, n - 1);
    EXPECT_TRUE(std::is_sorted(v->begin(), v->end()));
  }
  std::vector<double> a(n);
  for (int k = 0; k < n; ++k) a[k] = k;
  std::vector<int> li = iota_vec(n), lj = li, lk = li;
  pivot_sequence seq;
  quicksort(seq, a, li, lj, lk, 0, n - 1);
  EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), std::greater<>()));
  // The keys were increasing and the sort is decreasing, so the largest key, from position n - 1,
  // must come first.
  EXPECT_EQ(li[0], n - 1);
}

TEST(MergeSort, TiesTakeTheRightRunFirst) {
  std::vector<double> lst = {2.0, 1.0, 2.0, 1.0};
  std::vector<int> li = {1, 2, 3, 4};
  // The halves sort to keys 1, 2 with tags 2, 1 and keys 1, 2 with tags 4, 3. Merging takes the
  // right entry on each tie: tag 4 before 2, then 3 before 1.
  onedmergesort(lst, li, 0, 4);
  EXPECT_EQ(lst, (std::vector<double>{1.0, 1.0, 2.0, 2.0}));
  EXPECT_EQ(li, (std::vector<int>{4, 2, 3, 1}));

  std::vector<double> one = {3.0, 1.0};
  std::vector<int> tag = {1, 2};
  // Each call covers a single position, so 3 and 1 stay out of order; an inclusive end would swap
  // them in the first call.
  onedmergesort(one, tag, 0, 1);
  onedmergesort(one, tag, 1, 2);
  EXPECT_EQ(one, (std::vector<double>{3.0, 1.0}));

  // A sub-range leaves the rest alone.
  std::vector<double> part = {9, 3, 2, 1, 0};
  std::vector<int> ptag = {0, 1, 2, 3, 4};
  onedmergesort(part, ptag, 1, 4);
  EXPECT_EQ(part, (std::vector<double>{9, 1, 2, 3, 0}));
  EXPECT_EQ(ptag, (std::vector<int>{0, 3, 2, 1, 4}));
}

TEST(BubbleSort, MepColumnsMoveWholeAndEveryCallSorts) {
  std::vector<float> table = {0.1f, 0.2f, 0.3f, 1.0f,  //
                              1.1f, 1.2f, 1.3f, 3.0f,  //
                              2.1f, 2.2f, 2.3f, 2.0f};
  // A record is four consecutive floats with its key last, and records are put in decreasing key
  // order: 3, 2, 1.
  tri_bulle_mep(table, 3);
  EXPECT_EQ(table, (std::vector<float>{1.1f, 1.2f, 1.3f, 3.0f, 2.1f, 2.2f, 2.3f, 2.0f, 0.1f, 0.2f,
                                       0.3f, 1.0f}));
  std::vector<float> second = {0, 0, 0, -1.0f, 5, 5, 5, 4.0f};
  tri_bulle_mep(second, 2);
  EXPECT_EQ(second, (std::vector<float>{5, 5, 5, 4.0f, 0, 0, 0, -1.0f}));
}

TEST(BubbleSort, LewisPlanesFollowTheirKeys) {
  const int nlewis = 3, nbas = 2;
  std::vector<double> table = {3.0, 1.0, 2.0};
  // ldm(k, a, b) = 100 * table-owner + 10 * a + b, column by column.
  std::vector<double> ldm(nlewis * nbas * nbas);
  for (int b = 0; b < nbas; ++b)
    for (int a = 0; a < nbas; ++a)
      for (int k = 0; k < nlewis; ++k) ldm[k + nlewis * (a + nbas * b)] = 100 * table[k] + 10 * a + b;
  // Keys become increasing and plane k must follow its key. The entry for key 3 with a = 1, b = 0
  // is 310; it starts at index 0 + 3 * 1 = 3 and ends at index 5, because k runs fastest and a
  // plane is spread out with stride nlewis.
  tri_bulle2(table, ldm, nlewis, nbas);
  EXPECT_EQ(table, (std::vector<double>{1.0, 2.0, 3.0}));
  for (int b = 0; b < nbas; ++b)
    for (int a = 0; a < nbas; ++a)
      for (int k = 0; k < nlewis; ++k)
        EXPECT_EQ(ldm[k + nlewis * (a + nbas * b)], 100 * table[k] + 10 * a + b);
}

TEST(Sorts, RangesOutsideTheArraysAreRefused) {
  std::vector<double> a = {1, 2, 3};
  std::vector<int> li = {0, 1};  // shorter than the key array
  pivot_sequence seq;
  EXPECT_THROW(quicksort(seq, a, li, li, li, 0, 2), std::out_of_range);
  EXPECT_THROW(tworeal_quicksort(a, a, 0, 3), std::out_of_range);
  // The end 3 is exclusive and fits the keys, but li has only two entries: carried arrays are
  // checked too.
  EXPECT_THROW(onedmergesort(a, li, 0, 3), std::out_of_range);
  std::vector<int> three = {0, 1, 2};
  EXPECT_THROW(tri_bulle(a, three, three, li, 3), std::out_of_range);
  std::vector<float> t(7);
  // Two records need eight floats.
  EXPECT_THROW(tri_bulle_mep(t, 2), std::out_of_range);
  // The keys are increasing, so a decreasing sort that swapped before checking its bounds would
  // show here.
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3})) << "nothing touched";
}

}  // namespace
}  // namespace quorvin
