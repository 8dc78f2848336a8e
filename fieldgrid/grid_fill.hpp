#pragma once
// Parallel loops of the grid stage over the lines of the grid (fixed i, j; k = 0 .. npz-1),
// shared by the field-grid driver, the density grid and the grids built on the orbital
// derivatives.
//
// Lines are handed out dynamically one at a time; each thread keeps one scratch for all its
// lines, and each line's values go to its own nodes only. Node values do not depend on the
// thread that computes them, and grid sums are formed per line in node order and then added line
// after line, so values and sums are the same for any thread count.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fieldgrid/node_kernels.hpp"
#include "numerics/parallel.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Runs line(scratch, i, j, n0) for every line (i, j) of the grid, n0 the number of its node
// k = 0, on nthreads threads: lines handed out dynamically one at a time, one Scratch per thread
// (constructed from the kernels) allocated once. Each call must write only the nodes of its own
// line.
template <class Scratch, class Line>
void parallel_lines(const grid_kernels& k, int nthreads, Line&& line) {
  const std::int64_t nlines = static_cast<std::int64_t>(k.npx) * k.npy;
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, nthreads))
  {
    std::vector<Scratch> local;
    failure.run([&] { local.emplace_back(k); });
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t l = 0; l < nlines; ++l) {
      if (local.empty() || failure.failed()) continue;
      const int i = static_cast<int>(l / k.npy), j = static_cast<int>(l % k.npy);
      failure.run([&] { line(local.front(), i, j, l * k.npz); });
    }
  }
  failure.rethrow();
}

// Evaluates `req` on every line and calls store(first node number, i, j, values) with the npz
// values of the line.
template <class Store>
void fill_lines(const grid_kernels& k, int nthreads, const field_request& req, Store&& store) {
  check_request(k, req);
  parallel_lines<kernel_scratch>(k, nthreads, [&](kernel_scratch& s, int i, int j, std::int64_t n0) {
    eval_line(k, s, i, j, req, s.line.data());
    store(n0, i, j, s.line.data());
  });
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
