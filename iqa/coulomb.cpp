// Inter-basin double quadrature (see coulomb.hpp).
#include "iqa/coulomb.hpp"

#include <algorithm>

#include "iqa/pair_tiles.hpp"
#include "numerics/parallel.hpp"

namespace quorvin {

namespace {

// Computes Coulomb and optional exchange energies between pairs of basins by summing over all
// pairs of their points. The points are first copied into padded arrays, then each pair is cut
// into blocks of points of its first basin, and threads run the kernel on these against the whole
// second basin. Blocks share only read-only data and write to their own slots. A serial pass adds
// the slots per pair and applies the common prefactor last. The basin points must have been built
// by quadrature_two beforehand.
constexpr double sixteen_pi2 = 157.91367041742973;
// Being a multiple of 4, it also bounds the padded count of a task, so scratch arrays of this
// length suffice.
constexpr std::size_t task_points = 64;   // points of A per task (a multiple of 4)
constexpr std::size_t tile_points = 512;  // points of B per cache tile (a multiple of 8)

// Smallest multiple of m that is not below n: for n = 70 and m = 8, 77 / 8 * 8 = 72. m must not be
// zero.
std::size_t round_up(std::size_t n, std::size_t m) { return (n + m - 1) / m * m; }

// The points of basin b in the kernel's layout (orbital values only with `orbitals`).
pair_basin lay_out(const basin_points& p, std::size_t norb, bool orbitals) {
  pair_basin b;
  b.n = p.size();
  b.np = round_up(b.n, 8);
  b.x.assign(b.np, 0.0);
  b.y.assign(b.np, 0.0);
  b.z.assign(b.np, 0.0);
  b.wr.assign(b.np, 0.0);
  b.w.assign(b.np, 0.0);
  for (std::size_t k = 0; k < b.np; ++k) {
    // Padding entries repeat the last point's position but keep zero weights, so the kernel sees
    // ordinary coordinates that add nothing. An empty basin has np = 0 and never reaches n - 1.
    const std::size_t s = std::min(k, b.n - 1);
    b.x[k] = p.xbas[s];
    b.y[k] = p.ybas[s];
    b.z[k] = p.zbas[s];
    if (k < b.n) {
      b.wr[k] = p.sdbas[k] * (p.srbasa[k] + p.srbasb[k]);
      b.w[k] = p.sdbas[k];
    }
  }
  if (orbitals) {
    b.phi.assign(norb * b.np, 0.0);
    // Source runs are n apart and target runs np apart, so each orbital is copied on its own and
    // its padding stays zero.
    for (std::size_t m = 0; m < norb; ++m)
      std::copy_n(p.sphi.begin() + static_cast<std::ptrdiff_t>(m * b.n), b.n,
                  b.phi.begin() + static_cast<std::ptrdiff_t>(m * b.np));
  }
  return b;
}

// Per-thread scratch: the channel-weighted orbital values of a task's points and its sums.
struct task_scratch {
  std::vector<double> aw[2], cs, xs[2];
  task_scratch(std::size_t norb) {
    for (int c = 0; c < 2; ++c) {
      aw[c].assign(norb * task_points, 0.0);
      xs[c].assign(task_points, 0.0);
    }
    cs.assign(task_points, 0.0);
  }
};

}  // namespace

std::vector<pair_terms> inter_basin_terms(const iqa_qct_record& iqa, const std::vector<basin_pair>& pairs,
                                          const exchange_channels* x, int nthreads) {
  std::vector<pair_terms> out(pairs.size());
  const std::size_t norb = iqa.orbitals.size();
  auto usable = [&](int b) {
    return b >= 1 && static_cast<std::size_t>(b) < iqa.points.size() && iqa.points[static_cast<std::size_t>(b)].size() > 0;
  };
  // Exchange only when every basin of the pairs holds its orbital values.
  bool exchange = x && x->count > 0 && norb > 0;
  std::vector<std::uint8_t> used(iqa.points.size(), 0);
  for (const basin_pair& p : pairs)
    if (usable(p.a) && usable(p.b)) used[static_cast<std::size_t>(p.a)] = used[static_cast<std::size_t>(p.b)] = 1;
  // One used basin with too few orbital values switches exchange off for all pairs, so the list
  // never mixes pairs with and without it.
  for (std::size_t b = 0; b < used.size(); ++b)
    if (used[b] && iqa.points[b].sphi.size() < norb * iqa.points[b].size()) exchange = false;
  const int nch = exchange ? x->count : 0;

  std::vector<pair_basin> laid(iqa.points.size());
  for (std::size_t b = 0; b < used.size(); ++b)
    if (used[b]) laid[b] = lay_out(iqa.points[b], norb, exchange);

  // Tasks: (pair, first point of A), pair after pair.
  struct task_item {
    std::size_t pair, first, count;
  };
  std::vector<task_item> tasks;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // A pair with an invalid code or an empty basin gets no task but keeps its place in the
    // result, with zero terms.
    if (!usable(pairs[i].a) || !usable(pairs[i].b)) continue;
    const std::size_t nA = laid[static_cast<std::size_t>(pairs[i].a)].n;
    // The last block takes what is left: 150 points give blocks of 64, 64 and 22.
    for (std::size_t f = 0; f < nA; f += task_points) tasks.push_back({i, f, std::min(task_points, nA - f)});
  }
  std::vector<pair_terms> partial(tasks.size());
  parallel_failure failure;
  const auto ntask = static_cast<long long>(tasks.size());
#pragma omp parallel num_threads(std::max(1, nthreads))
  {
    std::vector<task_scratch> local;
    // Allocation may throw, so it runs under failure. A thread left without scratch skips its
    // tasks below.
    failure.run([&] { local.emplace_back(norb); });
#pragma omp for schedule(dynamic, 1)
    for (long long t = 0; t < ntask; ++t) {
      if (local.empty() || failure.failed()) continue;
      failure.run([&] {
        task_scratch& sc = local.front();
        const task_item& it = tasks[static_cast<std::size_t>(t)];
        const pair_basin& A = laid[static_cast<std::size_t>(pairs[it.pair].a)];
        const pair_basin& B = laid[static_cast<std::size_t>(pairs[it.pair].b)];
        // The padded block stays inside A's arrays, since these are padded to a multiple of 8: for
        // 70 points the second block starts at 64, holds 6, is padded to 8 and ends at 72.
        const std::size_t na = round_up(it.count, 4);  // padded points of A carry zero weights
        // The kernel is called once per tile with the same sums, so they are cleared once per task
        // and not between tiles.
        std::fill_n(sc.cs.begin(), na, 0.0);
        for (int c = 0; c < nch; ++c) {
          std::fill_n(sc.xs[c].begin(), na, 0.0);
          for (std::size_t m = 0; m < norb; ++m)
            for (std::size_t p = 0; p < na; ++p)
              sc.aw[c][m * na + p] = x->weight[c][m] * A.phi[m * A.np + it.first + p];
        }
        const double* aw[2] = {sc.aw[0].data(), sc.aw[1].data()};
        double* xs[2] = {sc.xs[0].data(), sc.xs[1].data()};
        for (std::size_t b0 = 0; b0 < B.np; b0 += tile_points)
          pair_kernel(A, it.first, na, B, b0, std::min(B.np, b0 + tile_points), static_cast<int>(norb), nch, aw,
                      sc.cs.data(), xs);
        pair_terms r;
        for (std::size_t p = 0; p < na; ++p) {
          // The weights of A are applied only here, after the sums over B are complete.
          r.coulomb += A.wr[it.first + p] * sc.cs[p];
          for (int c = 0; c < nch; ++c) r.exchange -= x->factor[c] * A.w[it.first + p] * sc.xs[c][p];
        }
        partial[static_cast<std::size_t>(t)] = r;
      });
    }
  }
  failure.rethrow();
  // Floating-point sums depend on their order, so the partial results are added serially in task
  // order.
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    out[tasks[t].pair].coulomb += partial[t].coulomb;
    out[tasks[t].pair].exchange += partial[t].exchange;
  }
  for (pair_terms& p : out) {
    // This is (4 pi)^2, one 4 pi for each basin, because the stored point weights leave that
    // factor out.
    p.coulomb *= sixteen_pi2;
    p.exchange *= sixteen_pi2;
  }
  return out;
}

double interlebedev_coulomb(const iqa_qct_record& iqa, int a, int b, int nthreads) {
  // The null channel pointer turns exchange off, so no orbital values are needed.
  return inter_basin_terms(iqa, {{a, b}}, nullptr, nthreads)[0].coulomb;
}

}  // namespace quorvin
