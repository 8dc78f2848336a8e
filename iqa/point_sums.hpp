#pragma once
// Parallel sums of the IQA stage whose result does not depend on the thread count: the items
// (quadrature points, grid lines, primitive pairs) are cut into blocks of a fixed size, one thread
// sums a whole block into the block's own row, and the rows are added in block order at the end.
// The same inputs give the same sums, bit for bit, on any number of threads.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "numerics/parallel.hpp"

namespace quorvin {

// Calls block(scratch, first, count, acc) for the blocks [first, first + count) of `block_size`
// items covering 0 .. nitems-1, acc the row of `width` doubles of the block (zero on entry), and
// returns the sum of the rows. make_scratch() builds one scratch per thread. Blocks are handed out
// dynamically; a failure inside a block is rethrown after the loop.
template <class MakeScratch, class Block>
std::vector<double> fixed_block_sums(std::size_t nitems, std::size_t block_size, std::size_t width, int nthreads,
                                     MakeScratch&& make_scratch, Block&& block) {
  std::vector<double> total(width, 0.0);
  if (nitems == 0 || width == 0) return total;
  block_size = std::max<std::size_t>(block_size, 1);
  const std::size_t nblock = (nitems + block_size - 1) / block_size;
  std::vector<double> rows(nblock * width, 0.0);
  parallel_failure failure;
  const auto nb = static_cast<long long>(nblock);
#pragma omp parallel num_threads(std::max(1, nthreads))
  {
    using scratch_type = decltype(make_scratch());
    std::vector<scratch_type> local;
    failure.run([&] { local.push_back(make_scratch()); });
#pragma omp for schedule(dynamic, 1)
    for (long long b = 0; b < nb; ++b) {
      if (local.empty() || failure.failed()) continue;
      const std::size_t first = static_cast<std::size_t>(b) * block_size;
      const std::size_t count = std::min(block_size, nitems - first);
      double* acc = rows.data() + static_cast<std::size_t>(b) * width;
      failure.run([&] { block(local.front(), first, count, acc); });
    }
  }
  failure.rethrow();
  for (std::size_t b = 0; b < nblock; ++b) {
    const double* r = rows.data() + b * width;
    for (std::size_t c = 0; c < width; ++c) total[c] += r[c];
  }
  return total;
}

// A scratch-free form: block(first, count, acc).
template <class Block>
std::vector<double> fixed_block_sums(std::size_t nitems, std::size_t block_size, std::size_t width, int nthreads,
                                     Block&& block) {
  return fixed_block_sums(nitems, block_size, width, nthreads, [] { return 0; },
                          [&](int, std::size_t first, std::size_t count, double* acc) { block(first, count, acc); });
}

}  // namespace quorvin
