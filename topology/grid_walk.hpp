#pragma once
// Node-to-node steepest-ascent walks on a grid field (near-grid and on-grid basins, QTAIM atoms
// inside other runs).
//
// A walk from node C repeats: stop with the code of C when C carries one; stop unassigned when
// the norm G of the central-difference gradient at C differs from that at the previous node by
// less than `stall`; move to the neighbour of steepest rise (staying when none rises), followed
// by the caller's correction; stop unassigned when the new node is not interior. The walk is
// memoryless apart from the previous node, so the code a walk reaches from node p is that of its
// successor's own walk unless the step p -> succ(p) stalls. `resolve_walks` uses this: it takes
// one step from every node in parallel and follows the steps by pointer doubling, so every node
// gets the code its own walk reaches among the codes present at the start (as one thread walking
// the nodes in turn and coding the nodes of each walk would give), for any thread count.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "numerics/parallel.hpp"
#include "numerics/vector_isa.hpp"
#include "state/general.hpp"
#include "topology/basin_grid.hpp"

namespace quorvin {

// Central-difference gradient of a grid field at node (i, j, k): (f(+1) - f(-1)) / (2 step) +
// 1e-10 per axis, the difference in single precision.
struct grid_gradient {
  const basin_grid& grid;
  const float* f;
  double dx, dy, dz;

  std::array<double, 3> at(int i, int j, int k) const {
    node_index lo, hi;
    std::array<double, 3> g{};
    const double step[3] = {dx, dy, dz};
    const int d[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
      float fp = 0.0f, fm = 0.0f;
      if (grid.shifted(i, j, k, d[a][0], d[a][1], d[a][2], hi)) fp = f[grid.node(hi.i, hi.j, hi.k)];
      if (grid.shifted(i, j, k, -d[a][0], -d[a][1], -d[a][2], lo)) fm = f[grid.node(lo.i, lo.j, lo.k)];
      g[a] = static_cast<double>(fp - fm) / (2.0 * step[a]) + 1e-10;
    }
    return g;
  }
  double norm(int i, int j, int k) const {
    const auto g = at(i, j, k);
    return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  }
};

// The neighbour of steepest rise of node (i, j, k): slope (f(b) - f(p)) / (|b - p| + 1e-10) over
// the 26 neighbours in the shared order, the largest positive slope, the first on ties; the node
// itself when no neighbour rises.
class steepest_neighbour {
 public:
  steepest_neighbour(const basin_grid& grid, const float* f) : grid_(grid), f_(f) {
    for (int t = 0; t < neightbour; ++t)
      length_[t] = grid.offset_length(general_record::nearx[t], general_record::neary[t], general_record::nearz[t]) +
                   1e-10;
  }
  // The index in the shared order of the neighbour of steepest rise, that neighbour into `next`;
  // `neightbour` when none rises (`next` then the node itself).
  int choose(int i, int j, int k, node_index& next) const {
    const float fp = f_[grid_.node(i, j, k)];
    node_index found{i, j, k}, b;  // written to `next` once, after the loop (keeps it in registers)
    int best = neightbour;
    double smax = 0.0;
    for (int t = 0; t < neightbour; ++t) {
      if (!grid_.shifted(i, j, k, general_record::nearx[t], general_record::neary[t], general_record::nearz[t], b))
        continue;
      const double s = static_cast<double>(f_[grid_.node(b.i, b.j, b.k)] - fp) / length_[t];
      if (s > smax) {
        smax = s;
        best = t;
        found = b;
      }
    }
    next = found;
    return best;
  }
  node_index operator()(int i, int j, int k) const {
    node_index next;
    choose(i, j, k, next);
    return next;
  }
  // The slopes' lengths |b - p| + 1e-10 of the neighbours, in the shared order.
  const double* lengths() const { return length_; }

 private:
  const basin_grid& grid_;
  const float* f_;
  double length_[neightbour];
};

// Resolves walks from every walkable node whose code is 0.
//   walkable(i, j, k) whether a walk may start at or pass node (i, j, k) (the interior nodes for
//                  the near-grid walks)
//   code(n)        current code of node n (> 0: the walk stops there)
//   step(ws, p, s) the node after p (steepest neighbour and correction); false when the walk
//                  leaves the walkable nodes; ws is the calling thread's scratch
//   keep(n)        whether the result is stored at node n (the threshold test)
//   store(n, c)    writes the result (called only for nodes whose code was 0)
// make_scratch() builds one scratch per thread. Nodes that are not walkable or already coded
// keep their codes; walks caught in a loop give 0.
template <class Walkable, class Code, class MakeScratch, class Step, class Keep, class Store>
void resolve_walks(const basin_grid& grid, const grid_gradient& gradient, double stall, int nthreads, Walkable&& walkable,
                   Code&& code, MakeScratch&& make_scratch, Step&& step, Keep&& keep, Store&& store) {
  const std::int64_t n = grid.npxyz;
  // link[p] >= 0: the walk from p continues as that of node link[p]; link[p] < 0: the walk from p
  // ends with code -link[p] - 1.
  std::vector<std::int64_t> link(static_cast<std::size_t>(n));
  auto result = [](int c) { return -static_cast<std::int64_t>(c) - 1; };
  parallel_failure failure;
#pragma omp parallel num_threads(nthreads)
  {
    auto scratch = make_scratch();
#pragma omp for schedule(dynamic, 256)
    for (std::int64_t p = 0; p < n; ++p) {
      failure.run([&] {
        const int c = code(p);
        const node_index at = grid.indices(p);
        if (c > 0 || !walkable(at.i, at.j, at.k)) {
          link[p] = result(std::max(c, 0));
          return;
        }
        node_index s;
        if (!step(scratch, at, s) || !walkable(s.i, s.j, s.k)) {
          link[p] = result(0);
          return;
        }
        const std::int64_t q = grid.node(s.i, s.j, s.k);
        const int cq = code(q);
        if (cq > 0) {
          link[p] = result(cq);
        } else if (std::fabs(gradient.norm(s.i, s.j, s.k) - gradient.norm(at.i, at.j, at.k)) < stall) {
          link[p] = result(0);
        } else {
          link[p] = q;
        }
      });
    }
  }
  failure.rethrow();

  // Pointer doubling. Updates in place only shorten chains, so every chain that ends in a result
  // resolves; a round that resolves nothing leaves only walks caught in loops.
  std::int64_t open = 0;
  for (std::int64_t p = 0; p < n; ++p) open += link[p] >= 0 ? 1 : 0;
  while (open > 0) {
    std::int64_t still = 0;
#pragma omp parallel for num_threads(nthreads) schedule(static) reduction(+ : still)
    for (std::int64_t p = 0; p < n; ++p) {
      std::atomic_ref<std::int64_t> lp(link[p]);
      const std::int64_t q = lp.load(std::memory_order_relaxed);
      if (q < 0) continue;
      const std::int64_t next = std::atomic_ref<std::int64_t>(link[q]).load(std::memory_order_relaxed);
      lp.store(next, std::memory_order_relaxed);
      if (next >= 0) ++still;
    }
    if (still == open) break;
    open = still;
  }

#pragma omp parallel for num_threads(nthreads) schedule(static)
  for (std::int64_t p = 0; p < n; ++p) {
    if (code(p) > 0) continue;
    const int c = link[p] < 0 ? static_cast<int>(-link[p] - 1) : 0;
    if (c > 0 && keep(p)) store(p, c);
  }
}

// The walks of the full refinement: every node whose code is 0 and that may walk (all but the
// nodes of the three faces at the box minimum with `low_faces`) walks uphill from node to node
// (steepest_neighbour), to the first node that carries a code, and takes it; a walk that steps
// onto a node that may not walk, or reaches a node without a rising neighbour, leaves its nodes at
// 0. Without a stall test this is resolve_walks: every node gets the code its own walk reaches
// among the codes present at the start, for any thread count. The field strictly rises along a
// walk, so no walk loops, and one that meets a node already resolved takes its result: each node
// is stepped from once. The steps of the nodes inside the grid's interior box are found a grid
// line at a time, four nodes at once; the table of steps takes a byte per node.
void resolve_rising_walks(const basin_grid& grid, const float* f, grid_point* codes, bool low_faces, int nthreads);

// The step table's kernel: for the nodes k0 .. k1 - 1 of one grid line whose node k = 0 is f[0]
// (each with all 26 neighbours at f[k + offset[t]]), the index t[k] of the neighbour of steepest
// rise in the shared order (slopes (f(b) - f(p)) in single precision over length[t], the largest
// positive one, the first on ties), `neightbour` when none rises; four nodes at a time, as the
// plain code or its AVX2 variant (numerics/vector_isa.hpp: the same results).
void steepest_of_line(vector_isa isa, const float* f, int k0, int k1, const std::int64_t* offset, const double* length,
                      std::uint8_t* t);

}  // namespace quorvin
