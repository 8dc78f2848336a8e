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
// one step from every node in parallel and then follows the steps, so every node gets the code its
// own walk reaches among the codes present at the start (as one thread walking the nodes in turn
// and coding the nodes of each walk would give), for any thread count.
//
// A walk that stalls, or whose steps come round in a cycle, ends on a top of the grid field
// without meeting a code: a node where the field stops rising for the walk. On a maximum that the
// attractor list holds as one point but that the grid sees as many nodes (a ring, a flat top, a
// plateau of equal values: the maxima of the grid lie all along the ridge), every such top but
// the attractor's own node is one, and the walks that end there belong to the attractor of that
// maximum. With `walk_tops` given, each top takes the code across its highest pass: a search from
// the top takes the nodes in order of the lowest value on the way to them (the highest first, the
// nearest first among equal ones) and stops at the first node that carries a code or whose walk
// reaches one; the tops are settled from the highest down, so that a top settled already counts.
// Along a ring or a plateau the pass is the ridge itself, down to the grid's sampling of it, so
// the tops join the attractors of their own maximum whether the merging of degenerate attractors
// joins those or not (the basin of a merged group stays the union of the basins of its
// attractors); a maximum the list leaves out joins the basin beyond its lowest barrier; a walk
// that the stall test stops on a slope takes the code its last node's own walk reaches. A search
// goes at most `reach` steps from its top; a top whose search meets no code leaves its walks at 0.

#include <omp.h>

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

// What a walk's entry in the table of steps of resolve_walks holds: the node it goes on to, the
// code it ends with, or the top it ends on without a code.
namespace walk_link {
constexpr std::int64_t top_base = -(std::int64_t{1} << 40);
constexpr std::int64_t ends_with(int code) { return -static_cast<std::int64_t>(code) - 1; }
constexpr std::int64_t ends_on(std::int64_t top) { return top_base - top; }
constexpr bool goes_on(std::int64_t v) { return v >= 0; }
constexpr bool on_top(std::int64_t v) { return v <= top_base; }
constexpr std::int64_t top_of(std::int64_t v) { return top_base - v; }
constexpr int code_of(std::int64_t v) { return static_cast<int>(-v - 1); }
}  // namespace walk_link

// Follows every entry of `link` that goes on (>= 0) to the end of its walk, and writes that end
// into the entries of the walk. Steps that come round in a cycle end on the cycle's highest node
// in `f` (the lowest node number among equal values), whichever node the walk met the cycle at.
// Deterministic for any thread count.
void follow_walks(std::vector<std::int64_t>& link, const float* f, int nthreads);

// The tops of the grid field that walks end on and the search that gives them codes (see the
// file comment).
struct walk_tops {
  const float* f;  // the walked field
  int reach;       // the longest way of a search, in node steps
};
// Codes of the tops (ascending node numbers) from the resolved table `link` (no entry goes on):
// the search from each top, the highest first (then the lowest node number). The table is
// unchanged on return.
std::vector<int> settle_tops(const basin_grid& grid, const walk_tops& tops, std::vector<std::int64_t>& link,
                             const std::vector<std::int64_t>& nodes);

// Resolves walks from every walkable node whose code is 0.
//   walkable(i, j, k) whether a walk may start at or pass node (i, j, k) (the interior nodes for
//                  the near-grid walks)
//   code(n)        current code of node n (> 0: the walk stops there)
//   step(ws, p, s) the node after p (steepest neighbour and correction); false when the walk
//                  leaves the walkable nodes; ws is the calling thread's scratch
//   keep(n)        whether the result is stored at node n (the threshold test)
//   store(n, c)    writes the result (called only for nodes whose code was 0)
// make_scratch() builds one scratch per thread. Nodes that are not walkable or already coded
// keep their codes. A walk that ends on a top takes the top's code when `tops` is given (only the
// tops that walks of kept nodes end on are searched), and 0 otherwise; `f` orders the nodes of a
// cycle of steps.
template <class Walkable, class Code, class MakeScratch, class Step, class Keep, class Store>
void resolve_walks(const basin_grid& grid, const grid_gradient& gradient, double stall, int nthreads, Walkable&& walkable,
                   Code&& code, MakeScratch&& make_scratch, Step&& step, Keep&& keep, Store&& store,
                   const walk_tops* tops = nullptr) {
  using namespace walk_link;
  const std::int64_t n = grid.npxyz;
  std::vector<std::int64_t> link(static_cast<std::size_t>(n));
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
          link[p] = ends_with(std::max(c, 0));
          return;
        }
        node_index s;
        if (!step(scratch, at, s) || !walkable(s.i, s.j, s.k)) {
          link[p] = ends_with(0);
          return;
        }
        const std::int64_t q = grid.node(s.i, s.j, s.k);
        const int cq = code(q);
        if (cq > 0) {
          link[p] = ends_with(cq);
        } else if (std::fabs(gradient.norm(s.i, s.j, s.k) - gradient.norm(at.i, at.j, at.k)) < stall) {
          link[p] = ends_on(q);
        } else {
          link[p] = q;
        }
      });
    }
  }
  failure.rethrow();
  follow_walks(link, gradient.f, nthreads);

  // The tops that walks of kept nodes end on, and their codes.
  std::vector<std::int64_t> top_nodes;
  std::vector<int> top_codes;
  if (tops) {
    std::vector<std::vector<std::int64_t>> found(static_cast<std::size_t>(nthreads));
#pragma omp parallel num_threads(nthreads)
    {
      std::vector<std::int64_t>& mine = found[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
      for (std::int64_t p = 0; p < n; ++p) {
        if (!on_top(link[p]) || !keep(p)) continue;
        const std::int64_t t = top_of(link[p]);
        if (mine.empty() || mine.back() != t) failure.run([&] { mine.push_back(t); });
      }
    }
    failure.rethrow();
    for (const auto& part : found) top_nodes.insert(top_nodes.end(), part.begin(), part.end());
    std::sort(top_nodes.begin(), top_nodes.end());
    top_nodes.erase(std::unique(top_nodes.begin(), top_nodes.end()), top_nodes.end());
    top_codes = settle_tops(grid, *tops, link, top_nodes);
  }
  auto top_code = [&](std::int64_t t) {
    const auto at = std::lower_bound(top_nodes.begin(), top_nodes.end(), t);
    return at != top_nodes.end() && *at == t ? top_codes[static_cast<std::size_t>(at - top_nodes.begin())] : 0;
  };

#pragma omp parallel for num_threads(nthreads) schedule(static)
  for (std::int64_t p = 0; p < n; ++p) {
    if (code(p) > 0) continue;
    const std::int64_t v = link[p];
    const int c = on_top(v) ? top_code(top_of(v)) : code_of(v);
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
