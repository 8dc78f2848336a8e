// Sorts over parallel arrays (quicksort, merge sort, bubble sort).
#include "numerics/sorting.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvin {

namespace {

// Every array must hold the positions first .. last (a range of fewer than two
// positions reads nothing and needs nothing).
template <class... Arrays>
void check_range(const char* who, int first, int last, const Arrays&... arrays) {
  if (last <= first) return;
  const bool ok = first >= 0 && ((static_cast<std::size_t>(last) < arrays.size()) && ...);
  if (!ok) throw std::out_of_range(std::string(who) + ": sort range outside the arrays");
}

template <class... Arrays>
void swap_all(std::size_t i, std::size_t j, Arrays&... arrays) {
  (std::swap(arrays[i], arrays[j]), ...);
}

// Pivot of the range first .. last (0-based; same position as the 1-based rule).
struct middle_pivot {
  int operator()(int first, int last) const { return (first + last) / 2; }
};

// p = first + trunc((last - first) * r), the product formed in single precision.
struct random_pivot {
  pivot_sequence& seq;
  int operator()(int first, int last) const {
    const float r = seq.next();
    const float offset = static_cast<float>(last - first) * r;
    int p = first + static_cast<int>(offset);
    return p > last ? last : p;  // cannot happen for r < 1; keeps the read in range
  }
};

// Hoare-partition quicksort of key[first..last] carrying the other arrays. The
// recursion of "sort the left part, then the right part" runs on an explicit
// stack in the same order (so the pivot draws happen in the same sequence)
// without any limit from the thread's stack on adversarial inputs.
template <bool Decreasing, class PivotRule, class Key, class... Carried>
void hoare_quicksort(PivotRule pivot_of, int first, int last, Key& key, Carried&... carried) {
  struct range {
    int first, last;
  };
  // The top-level call draws its pivot even for a range of fewer than two positions.
  if (last <= first) {
    (void)pivot_of(first, last);
    return;
  }
  std::vector<range> pending;
  pending.push_back({first, last});
  while (!pending.empty()) {
    const range r = pending.back();
    pending.pop_back();
    const int p = pivot_of(r.first, r.last);
    const auto x = key[p];
    int i = r.first;
    int j = r.last;
    for (;;) {
      if constexpr (Decreasing) {
        while (key[i] > x) ++i;
        while (key[j] < x) --j;
      } else {
        while (key[i] < x) ++i;
        while (key[j] > x) --j;
      }
      if (i >= j) break;
      swap_all(i, j, key, carried...);
      ++i;
      --j;
    }
    // Left part first: push the right part underneath it.
    if (j + 1 < r.last) pending.push_back({j + 1, r.last});
    if (r.first < i - 1) pending.push_back({r.first, i - 1});
  }
}

// Merge of the sorted runs [a, middle) and [middle, b); Before(l, r) tells
// when the left key is taken; otherwise (ties included) the right one is.
template <class Before, class... Carried>
void merge_runs(Before before, std::span<double> lst, int a, int middle, int b,
                Carried... carried) {
  const std::size_t n = static_cast<std::size_t>(b - a);
  std::vector<double> keys(n);
  auto work = std::make_tuple(std::vector<typename Carried::value_type>(n)...);
  int left = a, right = middle;
  for (std::size_t out = 0; out < n; ++out) {
    int take;
    if (left >= middle) {
      take = right++;
    } else if (right >= b) {
      take = left++;
    } else if (before(lst[left], lst[right])) {
      take = left++;
    } else {
      take = right++;
    }
    keys[out] = lst[take];
    std::apply([&](auto&... w) { ((w[out] = carried[take]), ...); }, work);
  }
  for (std::size_t k = 0; k < n; ++k) lst[a + k] = keys[k];
  std::apply([&](auto&... w) { ((std::copy(w.begin(), w.end(), carried.begin() + a)), ...); },
             work);
}

template <class Before, class... Carried>
void merge_sort(Before before, std::span<double> lst, int a, int b, Carried... carried) {
  if (b - a < 2) return;
  const int middle = a + (b - a) / 2;
  merge_sort(before, lst, a, middle, carried...);
  merge_sort(before, lst, middle, b, carried...);
  merge_runs(before, lst, a, middle, b, carried...);
}

template <class... Arrays>
void check_half_open(const char* who, int a, int b, const Arrays&... arrays) {
  if (b - a < 2) return;
  const bool ok = a >= 0 && ((static_cast<std::size_t>(b) <= arrays.size()) && ...);
  if (!ok) throw std::out_of_range(std::string(who) + ": sort range outside the arrays");
}

// Bubble sort of positions 0 .. n-1: full passes until one exchanges nothing.
template <class OutOfOrder, class Exchange>
void bubble_sort(int n, OutOfOrder out_of_order, Exchange exchange) {
  if (n < 2) return;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int k = 0; k + 1 < n; ++k) {
      if (out_of_order(k)) {
        exchange(k);
        exchanged = true;
      }
    }
  }
}

// Sorts items[first, last) by decreasing value, equal values keeping their order, when every value
// is a finite number that a float holds exactly: a radix sort on the float's bits (four passes of
// eight bits, each stable), ordered so that larger values come first and the two zeros are one key.
// False (nothing done) when a value does not qualify.
bool radix_sort_decreasing(std::vector<value_node>& items, std::size_t first, std::size_t last) {
  const std::size_t n = last - first;
  std::vector<std::uint32_t> key(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double v = items[first + k].value;
    const auto f = static_cast<float>(v);
    if (!(std::isfinite(v) && static_cast<double>(f) == v)) return false;
    std::uint32_t bits = 0;
    if (f != 0.0f) std::memcpy(&bits, &f, sizeof(bits));
    // Increasing unsigned order of increasing values, then reversed.
    const std::uint32_t up = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    key[k] = ~up;
  }
  std::vector<value_node> other(n);
  std::vector<std::uint32_t> other_key(n);
  value_node* src = items.data() + first;
  value_node* dst = other.data();
  std::uint32_t* ksrc = key.data();
  std::uint32_t* kdst = other_key.data();
  for (int shift = 0; shift < 32; shift += 8) {
    std::size_t count[257] = {};
    for (std::size_t k = 0; k < n; ++k) ++count[((ksrc[k] >> shift) & 0xffu) + 1];
    if (count[((ksrc[0] >> shift) & 0xffu) + 1] == n) continue;  // one digit for all: nothing moves
    for (int d = 0; d < 256; ++d) count[d + 1] += count[d];
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = count[(ksrc[k] >> shift) & 0xffu]++;
      dst[at] = src[k];
      kdst[at] = ksrc[k];
    }
    std::swap(src, dst);
    std::swap(ksrc, kdst);
  }
  if (src != items.data() + first) std::copy(src, src + n, items.data() + first);
  return true;
}

}  // namespace

void quicksort(pivot_sequence& pivots, std::span<double> a, std::span<int> li, std::span<int> lj,
               std::span<int> lk, int first, int last) {
  check_range("quicksort", first, last, a, li, lj, lk);
  hoare_quicksort<true>(random_pivot{pivots}, first, last, a, li, lj, lk);
}

void sort_decreasing_by_node(std::vector<value_node>& items, int nthreads) {
  auto before = [](const value_node& a, const value_node& b) {
    return a.value > b.value || (a.value == b.value && a.node < b.node);
  };
  const std::size_t n = items.size();
  const std::size_t threads = static_cast<std::size_t>(std::max(nthreads, 1));
  const std::size_t nblocks = std::clamp<std::size_t>(threads, 1, n / 4096 + 1);
  std::vector<std::size_t> edge(nblocks + 1);
  for (std::size_t b = 0; b <= nblocks; ++b) edge[b] = n * b / nblocks;
  // A block whose items come in increasing node order (the basin sweep's list) and whose values
  // are floats is sorted by their bits (stable, so equal values keep the node order): the same
  // order as the comparison sort, several times faster.
#pragma omp parallel for num_threads(static_cast<int>(nblocks)) schedule(static, 1)
  for (std::size_t b = 0; b < nblocks; ++b) {
    bool increasing = edge[b + 1] > edge[b];
    for (std::size_t k = edge[b] + 1; k < edge[b + 1] && increasing; ++k) increasing = items[k - 1].node < items[k].node;
    if (!increasing || !radix_sort_decreasing(items, edge[b], edge[b + 1]))
      std::sort(items.begin() + edge[b], items.begin() + edge[b + 1], before);
  }
  if (nblocks == 1) return;
  // Pairwise merges; each merge is cut into pieces of equal output length (the split point of a
  // piece found by bisection along its diagonal), so that every round keeps the threads busy.
  std::vector<value_node> merged(n);
  for (std::size_t width = 1; width < nblocks; width *= 2) {
    const std::size_t pairs = (nblocks + 2 * width - 1) / (2 * width);
    const std::size_t pieces = std::max<std::size_t>(1, threads / pairs);
#pragma omp parallel for num_threads(static_cast<int>(threads)) schedule(dynamic, 1)
    for (std::size_t job = 0; job < pairs * pieces; ++job) {
      const std::size_t p = job / pieces, piece = job % pieces;
      const std::size_t lo = edge[std::min(nblocks, 2 * width * p)];
      const std::size_t mid = edge[std::min(nblocks, 2 * width * p + width)];
      const std::size_t hi = edge[std::min(nblocks, 2 * width * (p + 1))];
      const value_node* a = items.data() + lo;
      const value_node* b = items.data() + mid;
      const std::size_t na = mid - lo, nb = hi - mid, total = na + nb;
      // Elements of a taken among the first d outputs.
      auto split = [&](std::size_t d) {
        std::size_t first = d > nb ? d - nb : 0, last = std::min(d, na);
        while (first < last) {
          const std::size_t ia = (first + last) / 2;
          if (before(b[d - ia - 1], a[ia])) last = ia;
          else first = ia + 1;
        }
        return first;
      };
      const std::size_t d0 = total * piece / pieces, d1 = total * (piece + 1) / pieces;
      const std::size_t a0 = split(d0), a1 = split(d1);
      std::merge(a + a0, a + a1, b + (d0 - a0), b + (d1 - a1), merged.begin() + static_cast<std::ptrdiff_t>(lo + d0), before);
    }
    items.swap(merged);
  }
}

void real_quicksort(std::span<double> a, std::span<double> li, std::span<double> lj,
                    std::span<double> lk, std::span<int> lista, std::span<int> listb,
                    std::span<std::string> lname, int first, int last) {
  check_range("real_quicksort", first, last, a, li, lj, lk, lista, listb, lname);
  hoare_quicksort<true>(middle_pivot{}, first, last, a, li, lj, lk, lista, listb, lname);
}

void tworeal_quicksort(std::span<double> a, std::span<double> li, int first, int last) {
  check_range("tworeal_quicksort", first, last, a, li);
  hoare_quicksort<false>(middle_pivot{}, first, last, a, li);
}

void fourreal_oneinteger_quicksort(std::span<float> a, std::span<float> li, std::span<float> lj,
                                   std::span<float> lk, std::span<int> ik, int first, int last) {
  check_range("fourreal_oneinteger_quicksort", first, last, a, li, lj, lk, ik);
  hoare_quicksort<false>(middle_pivot{}, first, last, a, li, lj, lk, ik);
}

void realinteger_quicksort(std::span<float> a, std::span<int> li, int first, int last) {
  check_range("realinteger_quicksort", first, last, a, li);
  hoare_quicksort<false>(middle_pivot{}, first, last, a, li);
}

void onereal_quicksort(std::span<float> a, int first, int last) {
  check_range("onereal_quicksort", first, last, a);
  hoare_quicksort<false>(middle_pivot{}, first, last, a);
}

void onedmergesort(std::span<double> lst, std::span<int> li, int a, int b) {
  check_half_open("onedmergesort", a, b, lst, li);
  merge_sort([](double l, double r) { return l < r; }, lst, a, b, li);
}

void twomergesort(std::span<double> lst, int a, int b) {
  check_half_open("twomergesort", a, b, lst);
  merge_sort([](double l, double r) { return l > r; }, lst, a, b);
}

void tri_bulle(std::span<double> table, std::span<int> ii, std::span<int> jj, std::span<int> kk,
               int n) {
  check_range("tri_bulle", 0, n - 1, table, ii, jj, kk);
  bubble_sort(
      n, [&](int k) { return table[k] < table[k + 1]; },
      [&](int k) { swap_all(k, k + 1, table, ii, jj, kk); });
}

void tri_bulle2(std::span<double> table, std::span<double> ldm_lewis, int nlewis, int nbas) {
  check_range("tri_bulle2", 0, nlewis - 1, table);
  const std::size_t plane = nbas > 0 ? static_cast<std::size_t>(nbas) * nbas : 0;
  if (nlewis >= 2 && ldm_lewis.size() < static_cast<std::size_t>(nlewis) * plane)
    throw std::out_of_range("tri_bulle2: sort range outside the arrays");
  const std::size_t stride = static_cast<std::size_t>(nlewis > 0 ? nlewis : 0);
  bubble_sort(
      nlewis, [&](int k) { return table[k] > table[k + 1]; },
      [&](int k) {
        std::swap(table[k], table[k + 1]);
        for (std::size_t e = 0; e < plane; ++e)
          std::swap(ldm_lewis[k + e * stride], ldm_lewis[k + 1 + e * stride]);
      });
}

void tri_bulle_mep(std::span<float> table, int n) {
  if (n >= 2 && table.size() < 4 * static_cast<std::size_t>(n))
    throw std::out_of_range("tri_bulle_mep: sort range outside the table");
  bubble_sort(
      n, [&](int k) { return table[4 * k + 3] < table[4 * k + 7]; },
      [&](int k) {
        for (int r = 0; r < 4; ++r) std::swap(table[4 * k + r], table[4 * k + 4 + r]);
      });
}

}  // namespace quorvin
