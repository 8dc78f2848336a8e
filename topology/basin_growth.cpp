// Growth of the basins through the nodes that no ascent brought to a basin, and the cells that
// the growth splits.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "numerics/parallel.hpp"
#include "topology/assignment.hpp"

namespace quorvin {

namespace {

// Node states of the growth.

enum : std::uint8_t {
  open_node = 0,  // no code yet and not queued, or a node with a code that feeds the growth
  queued = 1,     // in the next round's front
  split = 2,      // reached from several basins at once: coded and shared, feeds no growth
};

// What the coded neighbours of a node say: per basin, how many of them are face, edge and corner
// neighbours. A basin ranks above another by more face neighbours, then more edge neighbours,
// then more corner neighbours; the node joins the basin that ranks first. Equal ranks are equal
// counts, so a node on a mirror plane of the grid sees its two mirror-image basins tie exactly.
struct neighbour_vote {
  int count = 0;
  int code[neightbour];
  int faces[neightbour][3];

  void add(int c, int kind) {
    int at = 0;
    while (at < count && code[at] != c) ++at;
    if (at == count) {
      code[count] = c;
      faces[count][0] = faces[count][1] = faces[count][2] = 0;
      ++count;
    }
    ++faces[at][kind];
  }
  static bool above(const int* x, const int* y) {
    if (x[0] != y[0]) return x[0] > y[0];
    if (x[1] != y[1]) return x[1] > y[1];
    return x[2] > y[2];
  }
  static bool same(const int* x, const int* y) { return x[0] == y[0] && x[1] == y[1] && x[2] == y[2]; }
  // The winning basins, lowest code first; their number.
  int winners(int* out) const {
    int best = -1;
    for (int t = 0; t < count; ++t)
      if (best < 0 || above(faces[t], faces[best])) best = t;
    int n = 0;
    for (int t = 0; t < count; ++t)
      if (same(faces[t], faces[best])) out[n++] = code[t];
    std::sort(out, out + n);
    return n;
  }
};

}  // namespace

void grow_basins(assignment& a) {
  mgrid_record& m = a.mgrid;
  const basin_grid& grid = a.grid;
  const std::int64_t npxyz = grid.npxyz;
  a.tie_shares.clear();
  if (npxyz <= 0 || static_cast<std::int64_t>(m.gr.size()) < npxyz) return;
  const bool low_faces = !grid.periodic && a.general.okwfn;
  auto walkable = [&](const node_index& at) { return !(low_faces && (at.i == 0 || at.j == 0 || at.k == 0)); };
  int kind[neightbour];
  for (int t = 0; t < neightbour; ++t)
    kind[t] = std::abs(general_record::nearx[t]) + std::abs(general_record::neary[t]) + std::abs(general_record::nearz[t]) - 1;
  std::vector<std::uint8_t> state(static_cast<std::size_t>(npxyz), open_node);
  auto code = [&](std::int64_t n) { return load_code(m.gr[static_cast<std::size_t>(n)]); };
  auto state_of = [&](std::int64_t n) {
    return std::atomic_ref<std::uint8_t>(state[static_cast<std::size_t>(n)]).load(std::memory_order_relaxed);
  };
  // Whether node n is an uncoded node the growth may reach, queued now for the next round (once).
  auto enqueue = [&](std::int64_t n) {
    if (code(n) != 0) return false;
    if (!walkable(grid.indices(n))) return false;
    std::uint8_t expected = open_node;
    return std::atomic_ref<std::uint8_t>(state[static_cast<std::size_t>(n)])
        .compare_exchange_strong(expected, queued, std::memory_order_relaxed);
  };
  // Whether node n feeds the growth.
  auto feeds = [&](std::int64_t n) { return code(n) > 0 && state_of(n) != split; };

  const int nthreads = a.nthreads;
  std::vector<std::vector<std::int64_t>> next(static_cast<std::size_t>(nthreads));
  std::vector<std::vector<node_share>> ties(static_cast<std::size_t>(nthreads));
  auto gather = [&](std::vector<std::int64_t>& front) {
    front.clear();
    for (auto& part : next) {
      front.insert(front.end(), part.begin(), part.end());
      part.clear();
    }
  };
  // The whole growth is one parallel region (the rounds are short: waking the team for each would
  // cost more than the round); the steps of a round are worksharing loops with their barriers.
  std::vector<std::int64_t> front;
  std::vector<std::int32_t> decided;
  bool any_split = false;
  parallel_failure failure;
#pragma omp parallel num_threads(nthreads)
  {
    std::vector<std::int64_t>& mine = next[static_cast<std::size_t>(omp_get_thread_num())];
    std::vector<node_share>& my_ties = ties[static_cast<std::size_t>(omp_get_thread_num())];
    // The front: every uncoded node next to a node that feeds the growth.
    auto scan_front = [&] {
#pragma omp for schedule(static)
      for (std::int64_t p = 0; p < npxyz; ++p) {
        if (code(p) != 0) continue;
        const node_index at = grid.indices(p);
        node_index b;
        for (int t = 0; t < neightbour; ++t) {
          if (!grid.shifted(at.i, at.j, at.k, general_record::nearx[t], general_record::neary[t], general_record::nearz[t], b))
            continue;
          if (feeds(grid.node(b.i, b.j, b.k))) {
            if (enqueue(p)) failure.run([&] { mine.push_back(p); });
            break;
          }
        }
      }
#pragma omp single
      gather(front);
    };
    scan_front();
    for (;;) {
      if (front.empty()) {
        // Nodes walled in by split nodes alone: the split nodes feed the growth from now on.
#pragma omp single
        any_split = false;
#pragma omp for schedule(static) reduction(|| : any_split)
        for (std::int64_t p = 0; p < npxyz; ++p)
          if (state[static_cast<std::size_t>(p)] == split) {
            state[static_cast<std::size_t>(p)] = open_node;
            any_split = true;
          }
        if (!any_split) break;
        scan_front();
        continue;
      }
      // Every node of the front decides from the codes as they stood when the round began.
      const auto nfront = static_cast<std::int64_t>(front.size());
#pragma omp single
      decided.assign(front.size(), 0);
#pragma omp for schedule(dynamic, 256)
      for (std::int64_t f = 0; f < nfront; ++f) {
        const std::int64_t p = front[static_cast<std::size_t>(f)];
        const node_index at = grid.indices(p);
        neighbour_vote vote;
        node_index b;
        for (int t = 0; t < neightbour; ++t) {
          if (!grid.shifted(at.i, at.j, at.k, general_record::nearx[t], general_record::neary[t], general_record::nearz[t], b))
            continue;
          const std::int64_t q = grid.node(b.i, b.j, b.k);
          if (feeds(q)) vote.add(code(q), kind[t]);
        }
        if (vote.count == 0) continue;
        int won[neightbour];
        const int n = vote.winners(won);
        decided[static_cast<std::size_t>(f)] = n > 1 ? -won[0] : won[0];
        for (int w = 1; w < n; ++w) {
          const float part = 1.0f / static_cast<float>(n);
          failure.run([&] { my_ties.push_back({p, won[w], part, part}); });
        }
      }
      // Then the codes are written, and the uncoded neighbours of the nodes that now feed the
      // growth make the next front; a node that had nobody to join waits for a later round.
#pragma omp for schedule(static)
      for (std::int64_t f = 0; f < nfront; ++f) {
        const std::int64_t p = front[static_cast<std::size_t>(f)];
        const int d = decided[static_cast<std::size_t>(f)];
        std::atomic_ref<std::uint8_t> s(state[static_cast<std::size_t>(p)]);
        s.store(d < 0 ? split : open_node, std::memory_order_relaxed);
        if (d != 0) store_code(m.gr[static_cast<std::size_t>(p)], std::abs(d));
      }
#pragma omp for schedule(dynamic, 256)
      for (std::int64_t f = 0; f < nfront; ++f) {
        if (decided[static_cast<std::size_t>(f)] <= 0) continue;
        const node_index at = grid.indices(front[static_cast<std::size_t>(f)]);
        node_index b;
        for (int t = 0; t < neightbour; ++t) {
          if (!grid.shifted(at.i, at.j, at.k, general_record::nearx[t], general_record::neary[t], general_record::nearz[t], b))
            continue;
          const std::int64_t q = grid.node(b.i, b.j, b.k);
          if (enqueue(q)) failure.run([&] { mine.push_back(q); });
        }
      }
#pragma omp single
      gather(front);
    }
  }
  failure.rethrow();

  // The split cells in node order (the result does not depend on the threads).
  for (auto& part : ties) {
    a.tie_shares.insert(a.tie_shares.end(), part.begin(), part.end());
    part.clear();
  }
  std::sort(a.tie_shares.begin(), a.tie_shares.end(), share_order{});
}

void add_tie_shares(assignment& a) {
  if (a.tie_shares.empty()) return;
  std::vector<node_share>& shares = a.mgrid.shares;
  std::vector<node_share> all;
  all.reserve(shares.size() + a.tie_shares.size());
  std::merge(shares.begin(), shares.end(), a.tie_shares.begin(), a.tie_shares.end(), std::back_inserter(all),
             share_order{});
  // A cell never gives away more than itself.
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = at;
    double fraction = 0.0, weight = 0.0;
    for (; end < all.size() && all[end].node == all[at].node; ++end) {
      fraction += all[end].fraction;
      weight += all[end].weight;
    }
    for (std::size_t k = at; k < end; ++k) {
      if (fraction > 1.0) all[k].fraction = static_cast<float>(all[k].fraction / fraction);
      if (weight > 1.0) all[k].weight = static_cast<float>(all[k].weight / weight);
    }
    at = end;
  }
  shares = std::move(all);
  a.tie_shares.clear();
}

}  // namespace quorvin
