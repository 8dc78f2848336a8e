#pragma once
// Sorts over parallel arrays: one key array is ordered and every carried array
// is permuted with it, so position k of every array still describes the same
// object afterwards.
//
// Index base: 0. The quicksorts and bubble sorts work on the positions
// first .. last (both included); the merge sorts on the half-open range
// [a, b) (a caller that sorts a whole list of n entries passes a = 0, b = n).
// Every array must hold every position of the range; a range that does not fit
// one of the arrays throws std::out_of_range before anything is touched.
//
// The quicksorts are not stable (Hoare partition, fixed pivot rules, so the
// order of equal keys is reproducible); the merge sorts put equal keys in the
// reverse of their input order; the bubble sorts are stable.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvin {

// The pivot sequence of `quicksort`: the minimal-standard Lehmer generator
// s <- 16807 s mod (2^31 - 1), s = 1 at the start. A draw advances s once and
// gives r = ((s - 1) with its 9 lowest bits cleared) * 2^-31 as a float, 0 <= r < 1.
class pivot_sequence {
 public:
  float next() noexcept {
    state_ = static_cast<std::uint32_t>((std::uint64_t{16807} * state_) % 2147483647u);
    return static_cast<float>(static_cast<double>((state_ - 1u) & ~std::uint32_t{511}) * 0x1p-31);
  }
  std::uint32_t state() const noexcept { return state_; }

 private:
  std::uint32_t state_ = 1;
};

// ---- quicksorts -------------------------------------------------------------

// Decreasing a(first..last), carrying the node indices li, lj, lk. The pivot of
// every partition (recursive ones included) is drawn from `pivots`, which the
// caller owns (one sequence per sort that must be reproducible: no state is
// shared between callers, so concurrent sorts need no lock).
void quicksort(pivot_sequence& pivots, std::span<double> a, std::span<int> li, std::span<int> lj,
               std::span<int> lk, int first, int last);

// Decreasing a, carrying coordinates li, lj, lk, two integer attributes and the
// names of the points; middle pivot.
void real_quicksort(std::span<double> a, std::span<double> li, std::span<double> lj,
                    std::span<double> lk, std::span<int> lista, std::span<int> listb,
                    std::span<std::string> lname, int first, int last);
// Increasing a, carrying li; middle pivot.
void tworeal_quicksort(std::span<double> a, std::span<double> li, int first, int last);
// Increasing a (single precision), carrying x, y, z and node numbers; middle pivot.
void fourreal_oneinteger_quicksort(std::span<float> a, std::span<float> li, std::span<float> lj,
                                   std::span<float> lk, std::span<int> ik, int first, int last);
// Increasing a, carrying li; middle pivot.
void realinteger_quicksort(std::span<float> a, std::span<int> li, int first, int last);
// Increasing a; middle pivot.
void onereal_quicksort(std::span<float> a, int first, int last);

// A value and the number of the item (grid node) it belongs to.
struct value_node {
  double value;
  std::int64_t node;
};
// Decreasing values, equal values in increasing item order. The order is total, so the
// result does not depend on the algorithm or on the thread count: blocks sorted on
// `nthreads` threads, then merged pairwise.
void sort_decreasing_by_node(std::vector<value_node>& items, int nthreads);

// ---- merge sorts ------------------------------------------------------------

// Increasing lst[a, b), carrying li; equal keys end in the reverse of their input order.
void onedmergesort(std::span<double> lst, std::span<int> li, int a, int b);
// Decreasing lst[a, b).
void twomergesort(std::span<double> lst, int a, int b);

// ---- bubble sorts -----------------------------------------------------------

// Decreasing table[0, n), carrying ii, jj, kk.
void tri_bulle(std::span<double> table, std::span<int> ii, std::span<int> jj, std::span<int> kk,
               int n);
// Increasing table[0, nlewis), carrying the planes ldm_lewis(k, :, :) of an
// nlewis x nbas x nbas array stored column by column (first index fastest).
void tri_bulle2(std::span<double> table, std::span<double> ldm_lewis, int nlewis, int nbas);
// Columns of a 4 x n single-precision table (column by column) in decreasing
// order of their fourth row; each column moves whole.
void tri_bulle_mep(std::span<float> table, int n);

}  // namespace quorvin
