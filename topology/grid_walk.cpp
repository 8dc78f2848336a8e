// The ends of the node-to-node walks (see grid_walk.hpp: follow_walks, settle_tops) and the uphill
// walks of the full refinement (resolve_rising_walks).
#include "topology/grid_walk.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "numerics/parallel.hpp"

namespace quorvin {

namespace {

// What a node's entry in the step table says: 0..25 the walk goes on to the neighbour t of the
// shared order, the node lying inside the grid's interior box (its neighbours n + offset[t]);
// border + t the same for a node on a face of the grid (neighbours wrapped or left out); `ends`
// the walk from the node ends with code 0 (it steps onto a node that may not walk, no neighbour
// rises, or it reaches such a node later: set while the walks are resolved); `stays` the node
// does not walk (it carries a code or may not walk).
constexpr std::uint8_t border = 32, ends = 64, stays = 255;

using v4f = float __attribute__((vector_size(16)));
using v4d = double __attribute__((vector_size(32)));
using v4l = std::int64_t __attribute__((vector_size(32)));

// The neighbour of steepest rise of the nodes k0 .. k1 - 1 of one grid line whose node k = 0 is
// f[0] (every one of them with all 26 neighbours at f[k + offset[t]]), into t[k]: the index of the
// neighbour in the shared order, `neightbour` when none rises. The slopes are those of
// steepest_neighbour, (f(b) - f(p)) in single precision over the length, the largest positive one
// and the first on ties; four nodes at a time.
inline __attribute__((always_inline)) void steepest_body(const float* f, int k0, int k1, const std::int64_t* offset,
                                                          const double* length, std::uint8_t* t) {
  int k = k0;
  for (; k + 4 <= k1; k += 4) {
    v4f fp;
    __builtin_memcpy(&fp, f + k, sizeof(fp));
    v4d smax = {0.0, 0.0, 0.0, 0.0};
    v4l best = {neightbour, neightbour, neightbour, neightbour};
    for (int u = 0; u < neightbour; ++u) {
      v4f fb;
      __builtin_memcpy(&fb, f + k + offset[u], sizeof(fb));
      const v4d s = __builtin_convertvector(fb - fp, v4d) / length[u];
      const v4l up = s > smax;
      smax = up ? s : smax;
      best = up ? v4l{u, u, u, u} : best;
    }
    for (int q = 0; q < 4; ++q) t[k + q] = static_cast<std::uint8_t>(best[q]);
  }
  for (; k < k1; ++k) {
    const float fp = f[k];
    double smax = 0.0;
    int best = neightbour;
    for (int u = 0; u < neightbour; ++u) {
      const double s = static_cast<double>(f[k + offset[u]] - fp) / length[u];
      if (s > smax) {
        smax = s;
        best = u;
      }
    }
    t[k] = static_cast<std::uint8_t>(best);
  }
}

// The plain code and its AVX2 variant (the same results).
void plain_steepest(const float* f, int k0, int k1, const std::int64_t* offset, const double* length, std::uint8_t* t) {
  steepest_body(f, k0, k1, offset, length, t);
}
QUORVIN_AVX2 void avx2_steepest(const float* f, int k0, int k1, const std::int64_t* offset, const double* length,
                                std::uint8_t* t) {
  steepest_body(f, k0, k1, offset, length, t);
}

}  // namespace

void steepest_of_line(vector_isa isa, const float* f, int k0, int k1, const std::int64_t* offset, const double* length,
                      std::uint8_t* t) {
  if (isa == vector_isa::plain) return plain_steepest(f, k0, k1, offset, length, t);
  avx2_steepest(f, k0, k1, offset, length, t);
}

void follow_walks(std::vector<std::int64_t>& link, const float* f, int nthreads) {
  using namespace walk_link;
  const auto n = static_cast<std::int64_t>(link.size());
  auto load = [&](std::int64_t p) {
    return std::atomic_ref<std::int64_t>(link[static_cast<std::size_t>(p)]).load(std::memory_order_relaxed);
  };
  // Whether node p ranks above node q as the end of a cycle.
  auto above = [&](std::int64_t p, std::int64_t q) { return f[p] > f[q] || (f[p] == f[q] && p < q); };
  parallel_failure failure;
#pragma omp parallel num_threads(nthreads)
  {
    std::vector<std::int64_t> path;
    failure.run([&] { path.reserve(4096); });
#pragma omp for schedule(dynamic, 4096)
    for (std::int64_t p = 0; p < n; ++p) {
      if (!goes_on(load(p))) continue;
      failure.run([&] {
        // Along the walk to its first entry that does not go on. A cycle shows as a return to the
        // node marked last (marked anew after 1, 2, 4 ... steps, so that the return comes within
        // twice the cycle's length once the walk has reached it). An entry written meanwhile by
        // another walk holds the end this walk would find.
        path.clear();
        std::int64_t q = p, mark = p, end = 0;
        std::size_t since = 0, span = 1;
        for (;;) {
          path.push_back(q);
          const std::int64_t r = load(q);
          if (!goes_on(r)) {
            end = r;
            break;
          }
          if (r == mark) {
            std::int64_t best = r, x = r;
            end = 1;  // not settled yet
            for (;;) {
              const std::int64_t y = load(x);
              if (!goes_on(y)) {
                end = y;
                break;
              }
              if (y == r) break;
              x = y;
              if (above(x, best)) best = x;
            }
            if (goes_on(end)) end = ends_on(best);
            break;
          }
          if (++since == span) {
            mark = r;
            span *= 2;
            since = 0;
          }
          q = r;
        }
        for (const std::int64_t x : path)
          std::atomic_ref<std::int64_t>(link[static_cast<std::size_t>(x)]).store(end, std::memory_order_relaxed);
      });
    }
  }
  failure.rethrow();
}

std::vector<int> settle_tops(const basin_grid& grid, const walk_tops& tops, std::vector<std::int64_t>& link,
                             const std::vector<std::int64_t>& nodes) {
  using namespace walk_link;
  const float* f = tops.f;
  std::vector<int> codes(nodes.size(), 0);
  std::vector<std::size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t u, std::size_t v) {
    const std::int64_t p = nodes[u], q = nodes[v];
    return f[p] > f[q] || (f[p] == f[q] && p < q);
  });
  // The code a search sees at a node of table entry v: the code its walk ends with, or that of the
  // top it ends on once that top is settled.
  auto seen = [&](std::int64_t v) {
    if (!on_top(v)) return code_of(v);
    const auto at = std::lower_bound(nodes.begin(), nodes.end(), top_of(v));
    return at != nodes.end() && *at == top_of(v) ? codes[static_cast<std::size_t>(at - nodes.begin())] : 0;
  };
  // The nodes a search has met carry their entry v as ~v (>= 0; every entry of the resolved table
  // is negative) until the search ends.
  std::vector<std::int64_t> met;
  // The nodes met and not yet taken, the one with the highest pass first (the lowest value on the
  // way to it from the top), then the one met first: the nearest, among equal passes.
  struct waiting {
    float pass;
    int steps;
    std::int64_t order, node;
  };
  auto later = [](const waiting& a, const waiting& b) { return a.pass < b.pass || (a.pass == b.pass && a.order > b.order); };
  std::vector<waiting> heap;
  for (const std::size_t o : order) {
    const std::int64_t t = nodes[o];
    met.clear();
    heap.clear();
    auto meet = [&](std::int64_t q, float pass, int steps) {
      link[static_cast<std::size_t>(q)] = ~link[static_cast<std::size_t>(q)];
      heap.push_back({pass, steps, static_cast<std::int64_t>(met.size()), q});
      std::push_heap(heap.begin(), heap.end(), later);
      met.push_back(q);
    };
    meet(t, f[t], 0);
    int found = 0;
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), later);
      const waiting w = heap.back();
      heap.pop_back();
      found = seen(~link[static_cast<std::size_t>(w.node)]);
      if (found > 0) break;
      if (w.steps >= tops.reach) continue;
      const node_index at = grid.indices(w.node);
      node_index b;
      for (int u = 0; u < neightbour; ++u) {
        if (!grid.shifted(at.i, at.j, at.k, general_record::nearx[u], general_record::neary[u], general_record::nearz[u], b) ||
            !grid.interior(b.i, b.j, b.k))
          continue;
        const std::int64_t r = grid.node(b.i, b.j, b.k);
        if (link[static_cast<std::size_t>(r)] >= 0) continue;
        meet(r, std::min(w.pass, f[r]), w.steps + 1);
      }
    }
    for (const std::int64_t q : met) link[static_cast<std::size_t>(q)] = ~link[static_cast<std::size_t>(q)];
    codes[o] = std::max(found, 0);
  }
  return codes;
}

void resolve_rising_walks(const basin_grid& grid, const float* f, grid_point* codes, bool low_faces, int nthreads) {
  const std::int64_t n = grid.npxyz;
  if (n <= 0) return;
  const int npx = grid.npx, npy = grid.npy, npz = grid.npz;
  auto walkable = [&](int i, int j, int k) { return !(low_faces && (i == 0 || j == 0 || k == 0)); };
  auto code = [&](std::int64_t p) { return load_code(codes[p]); };
  const steepest_neighbour steepest(grid, f);
  std::int64_t offset[neightbour];
  const std::int64_t plane = static_cast<std::int64_t>(npy) * npz;
  for (int t = 0; t < neightbour; ++t) {
    const int di = general_record::nearx[t], dj = general_record::neary[t], dk = general_record::nearz[t];
    offset[t] = di * plane + dj * npz + dk;
  }
  // The node after p (on the step table entry s < ends).
  auto successor = [&](std::int64_t p, std::uint8_t s) {
    if (s < border) return p + offset[s];
    const node_index at = grid.indices(p);
    node_index b;
    const int t = s - border;
    grid.shifted(at.i, at.j, at.k, general_record::nearx[t], general_record::neary[t], general_record::nearz[t], b);
    return grid.node(b.i, b.j, b.k);
  };

  // The border nodes' step, one by one.
  auto border_step = [&](int i, int j, int k) -> std::uint8_t {
    node_index next;
    const int best = steepest.choose(i, j, k, next);
    if (best == neightbour || !walkable(next.i, next.j, next.k)) return ends;
    return static_cast<std::uint8_t>(border + best);
  };

  std::vector<std::uint8_t> step(static_cast<std::size_t>(n));
  const std::int64_t nlines = static_cast<std::int64_t>(npx) * npy;
  parallel_failure failure;
#pragma omp parallel num_threads(nthreads)
  {
    std::vector<std::uint8_t> rise;
    failure.run([&] { rise.resize(static_cast<std::size_t>(npz)); });
    // One step from every node that walks: the interior nodes of a line four at a time, the
    // nodes on the grid's faces one by one.
#pragma omp for schedule(dynamic, 16)
    for (std::int64_t l = 0; l < nlines; ++l) {
      if (rise.empty()) continue;
      const int i = static_cast<int>(l / npy), j = static_cast<int>(l % npy);
      const std::int64_t n0 = l * npz;
      std::uint8_t* t = step.data() + n0;
      int k0 = npz, k1 = 0;  // the first and one past the last node that walks
      for (int k = 0; k < npz; ++k) {
        const bool walks = code(n0 + k) == 0 && walkable(i, j, k);
        t[k] = walks ? 0 : stays;
        if (walks) {
          k0 = std::min(k0, k);
          k1 = k + 1;
        }
      }
      const bool inner_line = i >= 1 && i <= npx - 2 && j >= 1 && j <= npy - 2;
      const int v0 = inner_line ? std::max(k0, 1) : npz, v1 = inner_line ? std::min(k1, npz - 1) : 0;
      if (v0 < v1) steepest_of_line(widest_isa(), f + n0, v0, v1, offset, steepest.lengths(), rise.data());
      for (int k = k0; k < k1; ++k) {
        if (t[k] == stays) continue;
        if (k < v0 || k >= v1) {
          t[k] = border_step(i, j, k);
          continue;
        }
        const int u = rise[static_cast<std::size_t>(k)];
        t[k] = u == neightbour || !walkable(i + general_record::nearx[u], j + general_record::neary[u], k + general_record::nearz[u])
                   ? ends
                   : static_cast<std::uint8_t>(u);
      }
    }
    // Then the walks: each follows the steps to the first node that carries a code, now or
    // written meanwhile by another walk (it is the code that walk reached from there, so the
    // result is the same), or to a node whose walk ends; every node on the way takes the result.
    std::vector<std::int64_t> path;
    failure.run([&] { path.reserve(4096); });
#pragma omp for schedule(dynamic, 16)
    for (std::int64_t l = 0; l < nlines; ++l) {
      failure.run([&] {
        const std::int64_t n0 = l * npz;
        for (std::int64_t p = n0; p < n0 + npz; ++p) {
          std::uint8_t s = std::atomic_ref<std::uint8_t>(step[static_cast<std::size_t>(p)]).load(std::memory_order_relaxed);
          if (s >= ends || code(p) != 0) continue;
          path.clear();
          std::int64_t q = p;
          int c = 0;
          for (;;) {
            path.push_back(q);
            const std::int64_t r = successor(q, s);
            c = code(r);
            if (c > 0) break;
            s = std::atomic_ref<std::uint8_t>(step[static_cast<std::size_t>(r)]).load(std::memory_order_relaxed);
            if (s >= ends) {
              c = 0;
              break;
            }
            q = r;
          }
          for (const std::int64_t x : path) {
            if (c > 0)
              store_code(codes[x], c);
            else
              std::atomic_ref<std::uint8_t>(step[static_cast<std::size_t>(x)]).store(ends, std::memory_order_relaxed);
          }
        }
      });
    }
  }
  failure.rethrow();
}

}  // namespace quorvin
