// Sorted steepest-ascent assignment: the candidate list in decreasing field order, the sweep
// with neighbour agreement and off-grid gradient paths, and the refinement passes.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "extras/progress.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fields/elf_point.hpp"
#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "topology/gradient_paths.hpp"
#include "topology/sorted_sweep.hpp"

namespace quorvin {


sorted_candidates list_candidates(const assignment& a, bool frontier, bool all_nodes) {
  const general_record& g = a.general;
  const mgrid_record& m = a.mgrid;
  const basin_grid& grid = a.grid;
  const std::int64_t npxyz = grid.npxyz;
  const bool use_grex = frontier && g.okelfx && static_cast<std::int64_t>(m.grex.size()) == npxyz;
  // Density of a node for the indicative total: the field itself for the density and the Fukui
  // functions, the density grid when one exists, none otherwise.
  const float* rho = nullptr;
  if (g.okrho || g.okfp || g.okfm)
    rho = m.grf.data();
  else if (static_cast<std::int64_t>(m.grho.size()) == npxyz)
    rho = m.grho.data();
  const bool core = rho && a.fields.general.okwfn && g.ncore >= 1;
  const wfn_record& w = a.fields.wfn;
  const double thresh = g.thresh_assign;

  const std::int64_t nlines = static_cast<std::int64_t>(grid.npx) * grid.npy;
  std::vector<std::int64_t> count(static_cast<std::size_t>(nlines) + 1, 0);
  std::vector<double> dens(static_cast<std::size_t>(nlines), 0.0);
  auto listed = [&](std::int64_t n, int i, int j, int k) {
    if (!grid.periodic && !grid.interior(i, j, k)) return false;
    const double v = use_grex ? m.grex[n] : static_cast<double>(m.grf[n]);
    return v >= thresh;
  };
  auto node_rho = [&](std::int64_t n, int i, int j, int k) {
    float r = rho[n];
    if (core) r -= static_cast<float>(rho_edf_g(w, i, j, k));
    return static_cast<double>(r);
  };
  parallel_failure failure;
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 16)
  for (std::int64_t l = 0; l < nlines; ++l) {
    failure.run([&] {
      const int i = static_cast<int>(l / grid.npy), j = static_cast<int>(l % grid.npy);
      std::int64_t c = 0;
      double s = 0.0;
      for (int k = 0; k < grid.npz; ++k) {
        const std::int64_t n = l * grid.npz + k;
        const bool in = listed(n, i, j, k);
        c += in ? 1 : 0;
        if (rho && (in || all_nodes)) s += node_rho(n, i, j, k);
      }
      count[static_cast<std::size_t>(l) + 1] = c;
      dens[static_cast<std::size_t>(l)] = s;
    });
  }
  failure.rethrow();
  sorted_candidates out;
  double total = 0.0;
  for (std::int64_t l = 0; l < nlines; ++l) {
    count[static_cast<std::size_t>(l) + 1] += count[static_cast<std::size_t>(l)];
    total += dens[static_cast<std::size_t>(l)];
  }
  out.density_total = rho ? total * m.dv : -1.0;
  if (a.check_plan) a.check_plan(count.back());
  out.list.resize(static_cast<std::size_t>(count.back()));
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 16)
  for (std::int64_t l = 0; l < nlines; ++l) {
    const int i = static_cast<int>(l / grid.npy), j = static_cast<int>(l % grid.npy);
    std::size_t at = static_cast<std::size_t>(count[static_cast<std::size_t>(l)]);
    for (int k = 0; k < grid.npz; ++k) {
      const std::int64_t n = l * grid.npz + k;
      if (listed(n, i, j, k)) out.list[at++] = {static_cast<double>(m.grf[n]), n};
    }
  }
  return out;
}

void sweep_opening(assignment& a, sorted_candidates& c) {
  if (c.density_total > static_cast<double>(0.01f)) {
    const std::string line = " Indicative Total electron density assigned to basins : " +
                             std::string(trim(fmt_f(c.density_total, 15, 2))) + "\n";
    a.report << line;
    a.screen.say(line);
  }
  a.screen.say(fmt_i(static_cast<long long>(c.list.size()), 10) + " points will be sorted\n");
  a.general.oendassign0 = omp_get_wtime();
  sort_decreasing_by_node(c.list, a.nthreads);
  a.qct.nthresh = static_cast<std::int64_t>(c.list.size());
  a.screen.say(" ========================\n Basin analysis..\n");
  a.qct.dxx = a.mgrid.dx / 2.0;
  a.qct.dyy = a.mgrid.dy / 2.0;
  a.qct.dzz = a.mgrid.dz / 2.0;
}

void sweep_closing(assignment& a) {
  a.screen.say(" " + std::string(80, ' ') + "\n");
  a.general.oendassign = omp_get_wtime();
  a.screen.say(" Basin Analysis OpenMP Walltime elapsed" +
               fmt_f(a.general.oendassign - a.general.oendassign0, 12, 3) + " s\n");
}

void reassign_listed(assignment& a, const std::vector<value_node>& list) {
  // From the codes as they stood before the pass: results first, written once all are known.
  std::vector<std::int32_t> codes(list.size(), 0);
  const auto n = static_cast<std::int64_t>(list.size());
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 256)
  for (std::int64_t t = 0; t < n; ++t) {
    const std::int64_t node = list[static_cast<std::size_t>(t)].node;
    if (a.mgrid.gr[static_cast<std::size_t>(node)].code != 0) continue;
    const node_index at = a.grid.indices(node);
    codes[static_cast<std::size_t>(t)] = reassign(a, at.i, at.j, at.k);
  }
#pragma omp parallel for num_threads(a.nthreads) schedule(static)
  for (std::int64_t t = 0; t < n; ++t)
    if (codes[static_cast<std::size_t>(t)] > 0)
      a.mgrid.gr[static_cast<std::size_t>(list[static_cast<std::size_t>(t)].node)].code = codes[static_cast<std::size_t>(t)];
}

std::vector<std::int64_t> listed_counts(const assignment& a, const std::vector<value_node>& list) {
  const std::size_t ncodes = static_cast<std::size_t>(std::max(a.mgrid.nbas, 0)) + 1;
  std::vector<std::int64_t> count(ncodes, 0);
  const auto n = static_cast<std::int64_t>(list.size());
#pragma omp parallel num_threads(a.nthreads)
  {
    std::vector<std::int64_t> local(ncodes, 0);
#pragma omp for schedule(static)
    for (std::int64_t t = 0; t < n; ++t) {
      const int c = a.mgrid.gr[static_cast<std::size_t>(list[static_cast<std::size_t>(t)].node)].code;
      if (c >= 0 && static_cast<std::size_t>(c) < ncodes) ++local[static_cast<std::size_t>(c)];
    }
#pragma omp critical(listed_counts)
    for (std::size_t c = 0; c < ncodes; ++c) count[c] += local[c];
  }
  return count;
}

int reassign(const assignment& a, int i, int j, int k) {
  return nearest_coded(a.grid, a.near6, i, j, k,
                       [&](std::int64_t n) { return load_code(a.mgrid.gr[static_cast<std::size_t>(n)]); });
}

int reassign_full(const assignment& a, int i, int j, int k) {
  const auto p = a.grid.position(i, j, k);
  int best = 0;
  double smin = 1000.0;
  const int nbas = std::min(a.mgrid.nbas, static_cast<int>(a.qct.bas.size()) - 1);
  for (int u = 1; u <= nbas; ++u) {
    const basin& b = a.qct.bas[static_cast<std::size_t>(u)];
    const double dx = p[0] - b.xbas, dy = p[1] - b.ybas, dz = p[2] - b.zbas;
    const double s = dx * dx + dy * dy + dz * dz;
    if (s < smin) {
      smin = s;
      best = u;
    }
  }
  return best;
}

void nearest_attractor_pass(assignment& a) {
  mgrid_record& m = a.mgrid;
  const std::int64_t n = a.grid.npxyz;
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 1024)
  for (std::int64_t p = 0; p < n; ++p) {
    if (m.gr[static_cast<std::size_t>(p)].code != 0) continue;
    const node_index at = a.grid.indices(p);
    m.gr[static_cast<std::size_t>(p)].code = reassign_full(a, at.i, at.j, at.k);
  }
}

namespace {

// The sorted sweep: every listed node, in order of decreasing value, takes the code its assigned
// neighbours agree on, otherwise the end of its gradient path, otherwise the nearest assigned node.
//
// Codes live in one 8-byte cell per node beside the node's place in the list (a neighbour test then
// touches one cache line per grid row). Nodes outside the list and nodes coded before the sweep
// (attractor nodes, trust spheres) have place -1 and keep their code. A node sees
// another listed node only when that one comes earlier in the list, and only once it is settled:
// exactly what one thread sweeping the list in order sees, so the codes do not depend on the thread
// count. Threads take the list a few places at a time. A node that needs an earlier node not yet
// settled settles it itself (the result is the same whoever computes it); it waits only for a node
// another thread is working on, and not longer than a short while. Every such step goes to an
// earlier place, so the recursion ends.
class ordered_sweep {
 public:
  ordered_sweep(const assignment& a, const std::vector<value_node>& list, bool paths, gradient_table& gradients,
                const path_limits& limits)
      : a_(a), list_(list), paths_(paths), ncells_(static_cast<std::int64_t>(a.mgrid.gr.size())),
        cells_(new cell[static_cast<std::size_t>(ncells_)]), gradients_(gradients), limits_(limits) {
    const std::int64_t n = ncells_;
    const mgrid_record& m = a.mgrid;
#pragma omp parallel for num_threads(a.nthreads) schedule(static)
    for (std::int64_t p = 0; p < n; ++p) cells_[static_cast<std::size_t>(p)] = {m.gr[static_cast<std::size_t>(p)].code, -1};
    const auto nlist = static_cast<std::int64_t>(list.size());
#pragma omp parallel for num_threads(a.nthreads) schedule(static)
    for (std::int64_t pos = 0; pos < nlist; ++pos) {
      cell& c = cells_[static_cast<std::size_t>(list[static_cast<std::size_t>(pos)].node)];
      if (c.code == 0) c = {unstarted, static_cast<std::int32_t>(pos)};
    }
    const std::int64_t plane = static_cast<std::int64_t>(a.grid.npy) * a.grid.npz;
    for (int t = 0; t < neightbour; ++t)
      offset_[t] = general_record::nearx[t] * plane + general_record::neary[t] * a.grid.npz + general_record::nearz[t];
  }

  void run() {
    const auto nlist = static_cast<std::int64_t>(list_.size());
    std::atomic<std::int64_t> next{0};
    parallel_failure failure;
#pragma omp parallel num_threads(a_.nthreads)
    {
      std::unique_ptr<path_scratch> ws;
      failure.run([&] { ws = std::make_unique<path_scratch>(a_.fields); });
      for (;;) {
        const std::int64_t first = next.fetch_add(chunk, std::memory_order_relaxed);
        if (first >= nlist) break;
        const std::int64_t last = std::min(nlist, first + chunk);
        for (std::int64_t pos = first; pos < last; ++pos) {
          if (pos + prefetch_ahead < last) prefetch(list_[static_cast<std::size_t>(pos + prefetch_ahead)].node);
          const std::int64_t node = list_[static_cast<std::size_t>(pos)].node;
          cell c = load(node);
          if (c.code != unstarted || !start(node, c)) continue;
          int code = 0;
          failure.run([&] {
            if (ws) code = compute(node, c.place, *ws);
          });
          store(node, {code, c.place});
        }
        if (a_.general.oktimer && omp_get_thread_num() == 0)
          showprog(static_cast<int>(100 * last / nlist), 100, a_.screen.stream());
      }
    }
    failure.rethrow();
  }

  void copy_codes(mgrid_record& m) const {
    const std::int64_t n = ncells_;
#pragma omp parallel for num_threads(a_.nthreads) schedule(static)
    for (std::int64_t p = 0; p < n; ++p) m.gr[static_cast<std::size_t>(p)].code = cells_[static_cast<std::size_t>(p)].code;
  }

 private:
  struct alignas(8) cell {
    std::int32_t code;
    std::int32_t place;
  };
  static constexpr std::int32_t unstarted = -1;  // listed, not settled, nobody working on it
  static constexpr std::int32_t working = -2;    // listed, being settled
  static constexpr std::int64_t chunk = 32;
  static constexpr std::int64_t prefetch_ahead = 8;
  // Polls of a node another thread works on (then a few turns given to other threads) before
  // settling it here as well: a thread that lost its processor does not hold the others up.
  static constexpr int spins = 256;
  static constexpr int yields = 16;

  cell load(std::int64_t n) const {
    return std::atomic_ref<const cell>(cells_[static_cast<std::size_t>(n)]).load(std::memory_order_acquire);
  }
  void store(std::int64_t n, cell c) {
    std::atomic_ref<cell>(cells_[static_cast<std::size_t>(n)]).store(c, std::memory_order_release);
  }
  bool start(std::int64_t n, cell& expected) {
    return std::atomic_ref<cell>(cells_[static_cast<std::size_t>(n)])
        .compare_exchange_strong(expected, {working, expected.place}, std::memory_order_acq_rel);
  }

  // Code of node q as the node at list place `place` sees it.
  int seen_by(std::int64_t q, std::int32_t place, path_scratch& ws) { return seen(q, load(q), place, ws); }
  int seen(std::int64_t q, cell c, std::int32_t place, path_scratch& ws) {
    if (c.place >= place) return 0;
    return c.code >= 0 ? c.code : settle_earlier(q, c, ws);
  }
  // Settles an earlier node that is not settled yet: here when nobody works on it, otherwise after
  // waiting a little for the thread that does.
  [[gnu::noinline]] int settle_earlier(std::int64_t q, cell c, path_scratch& ws) {
    for (int poll = 0;; ++poll) {
      if (c.code >= 0) return c.code;
      if ((c.code == unstarted && start(q, c)) || poll > spins + yields) {
        const int code = compute(q, c.place, ws);
        store(q, {code, c.place});
        return code;
      }
      if (poll > spins) std::this_thread::yield();
      c = load(q);
    }
  }

  // Code of the grid cell that holds the point x when the node at list place `place` sees its
  // eight corner nodes settled with one code; 0 otherwise. The eight cells are read first, so that
  // their cache misses overlap.
  int settled_cell(const std::array<double, 3>& x, std::int32_t place, path_scratch& ws) {
    std::int64_t index[8];
    if (!a_.grid.cell_corners(x, index)) return 0;
    cell c[8];
    for (int corner = 0; corner < 8; ++corner) c[corner] = load(index[corner]);
    int code = 0;
    for (int corner = 0; corner < 8; ++corner) {
      const int cc = seen(index[corner], c[corner], place, ws);
      if (cc <= 0 || (corner > 0 && cc != code)) return 0;
      code = cc;
    }
    return code;
  }

  // Common code of the assigned neighbours (the rule of code_near_grid with 8 neighbours). The 26
  // cells are read first, so that their cache misses overlap.
  int agreement(const node_index& at, std::int32_t place, path_scratch& ws) {
    std::int64_t index[neightbour];
    cell c[neightbour];
    int count = 0;
    if (!a_.grid.periodic && a_.grid.interior(at.i, at.j, at.k)) {
      const std::int64_t n = a_.grid.node(at.i, at.j, at.k);
      for (int t = 0; t < neightbour; ++t) index[count++] = n + offset_[t];
    } else {
      node_index b;
      for (int t = 0; t < neightbour; ++t)
        if (a_.grid.shifted(at.i, at.j, at.k, general_record::nearx[t], general_record::neary[t], general_record::nearz[t], b))
          index[count++] = a_.grid.node(b.i, b.j, b.k);
    }
    for (int t = 0; t < count; ++t) c[t] = load(index[t]);
    int assigned = 0, lo = 0, hi = 0;
    for (int t = 0; t < count; ++t) {
      const int code = seen(index[t], c[t], place, ws);
      if (code <= 0) continue;
      if (assigned++ == 0) lo = hi = code;
      lo = std::min(lo, code);
      hi = std::max(hi, code);
    }
    if (assigned < 8) return -2;
    return lo == hi ? lo : -1;
  }

  // Code of the listed node at `place`: neighbour agreement, else its gradient path, else the
  // nearest assigned node.
  int compute(std::int64_t node, std::int32_t place, path_scratch& ws) {
    const node_index at = a_.grid.indices(node);
    int c = agreement(at, place, ws);
    if (c > 0 || !paths_) return std::max(c, 0);
    // Its gradient path ends in the first grid cell whose eight corner nodes it sees settled with
    // one code (the rule of the boundary crossings' paths).
    auto code = [&](std::int64_t q) { return seen_by(q, place, ws); };
    c = ascend(a_, limits_, a_.grid.position(at.i, at.j, at.k), node,
               [&](const std::array<double, 3>& p, std::int64_t hint) { return ws.gradient(gradients_, p, hint); },
               [&](const std::array<double, 3>& x, const node_index&, std::int64_t) { return settled_cell(x, place, ws); });
    if (c <= 0) c = nearest_coded(a_.grid, a_.near6, at.i, at.j, at.k, code);
    return std::max(c, 0);
  }

  void prefetch(std::int64_t n) const {
    const std::int64_t row = a_.grid.npz, plane = static_cast<std::int64_t>(a_.grid.npy) * a_.grid.npz;
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj) {
        const std::int64_t at = n + di * plane + dj * row - 1;
        if (at >= 0 && at < ncells_) __builtin_prefetch(&cells_[static_cast<std::size_t>(at)]);
      }
  }

  const assignment& a_;
  const std::vector<value_node>& list_;
  bool paths_;
  std::int64_t ncells_;
  std::unique_ptr<cell[]> cells_;  // filled in parallel by the constructor
  gradient_table& gradients_;
  const path_limits& limits_;
  std::int64_t offset_[neightbour];  // node-number steps to the 26 neighbours of an interior node
};

}  // namespace

void path_vantor(assignment& a) {
  general_record& g = a.general;
  mgrid_record& m = a.mgrid;
  qct_record& q = a.qct;
  sorted_candidates cand = list_candidates(a, true, false);
  sweep_opening(a, cand);
  const bool flag_gradient = g.okgradient == "y";
  q.codecalc = path_gradient_code(a.fields.general);

  const std::vector<value_node>& list = cand.list;
  const auto nlist = static_cast<std::int64_t>(list.size());
  if (nlist >= std::numeric_limits<std::int32_t>::max()) fail(" ERROR: too many grid nodes to sort for the basin assignment.\n");
  gradient_table gradients(a, flag_gradient);
  const path_limits limits = make_path_limits(a);
  ordered_sweep sweep(a, list, flag_gradient, gradients, limits);
  sweep.run();
  sweep.copy_codes(m);
  sweep_closing(a);

  const std::int64_t open = listed_counts(a, list)[0];
  const double share = nlist > 0 ? static_cast<double>(open) / static_cast<double>(nlist) : 0.0;
  if (flag_gradient && (g.okreassign == "y" || g.okreassign == "f")) {
    a.screen.say(fmt_f(100.0 * share, 5, 2) + "% of points need to be reassigned...\n");
    reassign_listed(a, list);
  }
  if (g.okreassign == "f") full_refinement(a);
  // The boundary cells are split between the basins of the attractors, merged or not, and then
  // joined: a merged basin is the union of its attractors' basins, split cells included.
  if (flag_gradient) boundary_shares(a, gradients, limits, list);
  join_merged_basins(a);
  add_tie_shares(a);
  a.screen.say(" Done.\n");
  g.oendassign = omp_get_wtime();

  // Node counts of the listed nodes (those left unassigned count in entry 0).
  const std::vector<std::int64_t> count = listed_counts(a, list);
  for (std::size_t c = 0; c < count.size() && c < q.bas.size(); ++c)
    q.bas[c].npt = (c == 0 ? q.bas[0].npt : 0) + count[c];
}

}  // namespace quorvin
