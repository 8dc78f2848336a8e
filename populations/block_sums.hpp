#pragma once
// Sums over many independent items (grid lines, nodes, primitive pairs) whose result must not
// depend on the thread count. The items are cut into blocks of consecutive items whose number
// depends only on the item count and the width of the sum; one thread sums a block item by item
// into the block's own row, and the rows are added in block order at the end. The same inputs
// thus give the same sums, bit for bit, on any number of threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "numerics/parallel.hpp"

namespace quorvin {

// Number of blocks for `nitems` items and sums of `width` entries: at most 1024, fewer when the
// rows would take more than about 32 MB, never more than the items.
inline std::int64_t block_count(std::int64_t nitems, std::size_t width) {
  const std::int64_t by_memory = std::max<std::int64_t>(16, static_cast<std::int64_t>((std::size_t{1} << 22) / std::max<std::size_t>(width, 1)));
  return std::max<std::int64_t>(1, std::min({nitems, std::int64_t{1024}, by_memory}));
}

// Calls item(scratch, n, acc) for n = 0 .. nitems-1, acc the row of `width` doubles of the
// item's block, and returns the sum of the rows. make_scratch() builds the per-thread scratch
// once per thread. A failure inside an item is rethrown after the loop.
template <class MakeScratch, class Item>
std::vector<double> ordered_block_sums(std::int64_t nitems, std::size_t width, int nthreads, MakeScratch&& make_scratch,
                                       Item&& item) {
  std::vector<double> total(width, 0.0);
  if (nitems <= 0 || width == 0) return total;
  const std::int64_t nblock = block_count(nitems, width);
  std::vector<double> rows(static_cast<std::size_t>(nblock) * width, 0.0);
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, nthreads))
  {
    using scratch_type = decltype(make_scratch());
    std::vector<scratch_type> local;
    failure.run([&] { local.push_back(make_scratch()); });
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t b = 0; b < nblock; ++b) {
      if (local.empty() || failure.failed()) continue;
      const std::int64_t first = nitems * b / nblock, last = nitems * (b + 1) / nblock;
      double* acc = rows.data() + static_cast<std::size_t>(b) * width;
      failure.run([&] {
        for (std::int64_t n = first; n < last; ++n) item(local.front(), n, acc);
      });
    }
  }
  failure.rethrow();
  for (std::int64_t b = 0; b < nblock; ++b) {
    const double* r = rows.data() + static_cast<std::size_t>(b) * width;
    for (std::size_t c = 0; c < width; ++c) total[c] += r[c];
  }
  return total;
}

}  // namespace quorvin
