#pragma once
// Parallel loops of the grid stage over the lines of the grid (fixed i, j; k = 0 .. npz-1),
// shared by the field-grid driver and the density grid.
//
// Lines are handed out dynamically one at a time; each thread keeps one kernel scratch for all
// its lines, and each line's values go to its own nodes only. Node values do not depend on the
// thread that computes them, and grid sums are formed per line in node order and then added line
// after line, so values and sums are the same for any thread count.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fieldgrid/node_kernels.hpp"
#include "numerics/parallel.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Evaluates `req` on every line and calls store(first node number, i, j, values) with the npz
// values of the line.
template <class Store>
void fill_lines(const grid_kernels& k, int nthreads, const field_request& req, Store&& store) {
  check_request(k, req);
  const std::int64_t nlines = static_cast<std::int64_t>(k.npx) * k.npy;
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, nthreads))
  {
    std::vector<kernel_scratch> local;
    failure.run([&] { local.emplace_back(k); });
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t line = 0; line < nlines; ++line) {
      if (local.empty() || failure.failed()) continue;
      kernel_scratch& s = local.front();
      const int i = static_cast<int>(line / k.npy), j = static_cast<int>(line % k.npy);
      failure.run([&] {
        eval_line(k, s, i, j, req, s.line.data());
        store(line * k.npz, i, j, s.line.data());
      });
    }
  }
  failure.rethrow();
}

// Sum over all nodes of value(n) in double precision: per line in node order, then the line
// sums in line order (the same result for any thread count).
template <class Value>
double ordered_sum(const mgrid_record& m, int nthreads, Value&& value) {
  const std::int64_t nlines = static_cast<std::int64_t>(m.npx) * m.npy;
  std::vector<double> partial(static_cast<std::size_t>(std::max<std::int64_t>(nlines, 0)), 0.0);
#pragma omp parallel for num_threads(std::max(1, nthreads)) schedule(dynamic, 16)
  for (std::int64_t line = 0; line < nlines; ++line) {
    double s = 0.0;
    const std::int64_t n0 = line * m.npz;
    for (std::int64_t n = n0; n < n0 + m.npz; ++n) s += value(n);
    partial[static_cast<std::size_t>(line)] = s;
  }
  double total = 0.0;
  for (double s : partial) total += s;
  return total;
}

}  // namespace quorvin
