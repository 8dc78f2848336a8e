// Sorted steepest-ascent assignment: the candidate list in decreasing field order, the batched
// sweep with neighbour agreement and off-grid gradient paths, and the refinement passes.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <atomic>
#include <limits>
#include <thread>

#include "extras/progress.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fields/elf_point.hpp"
#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "topology/sorted_sweep.hpp"

namespace quorvin {

namespace {

// Field used by the off-grid paths: 0 density (also for the Fukui functions), 1 ELF, -1 the
// analysed field's own gradient (always without a wavefunction).
int path_gradient_code(const general_record& fields_general) {
  if (!fields_general.okwfn) return -1;
  int code = -1;
  if (fields_general.okrho || fields_general.okfp || fields_general.okfm) code = 0;
  if (fields_general.okelf) code = 1;
  return code;
}

}  // namespace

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
  out.list.resize(static_cast<std::size_t>(count.back()));
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 16)
  for (std::int64_t l = 0; l < nlines; ++l) {
    const int i = static_cast<int>(l / grid.npy), j = static_cast<int>(l % grid.npy);
    std::size_t at = static_cast<std::size_t>(count[static_cast<std::size_t>(l)]);
    for (int k = 0; k < grid.npz; ++k) {
      const std::int64_t n = l * grid.npz + k;
      if (listed(n, i, j, k)) out.list[at++] = {use_grex ? m.grex[n] : static_cast<double>(m.grf[n]), n};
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

void commit_codes(assignment& a, const std::vector<value_node>& list, const std::vector<std::int64_t>& positions,
                  const std::vector<int>& codes) {
  for (std::size_t t = 0; t < positions.size(); ++t)
    if (codes[t] > 0) a.mgrid.gr[static_cast<std::size_t>(list[static_cast<std::size_t>(positions[t])].node)].code = codes[t];
}

void reassign_listed(assignment& a, const std::vector<value_node>& list) {
  std::vector<std::int64_t> open;
  for (std::size_t m = 0; m < list.size(); ++m)
    if (a.mgrid.gr[static_cast<std::size_t>(list[m].node)].code == 0) open.push_back(static_cast<std::int64_t>(m));
  std::vector<int> codes(open.size(), 0);
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 64)
  for (std::size_t t = 0; t < open.size(); ++t) {
    const node_index at = a.grid.indices(list[static_cast<std::size_t>(open[t])].node);
    codes[t] = reassign(a, at.i, at.j, at.k);
  }
  commit_codes(a, list, open, codes);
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

// Common code of the assigned neighbours of node (i, j, k) as code(n) shows them (the rule of
// code_near_grid): -2 when fewer than `nval` carry a code > 0, -1 when they disagree.
template <class Code>
int neighbour_agreement(const basin_grid& grid, int i, int j, int k, int nval, Code&& code) {
  int count = 0, lo = 0, hi = 0;
  node_index b;
  for (int t = 0; t < neightbour; ++t) {
    if (!grid.shifted(i, j, k, general_record::nearx[t], general_record::neary[t], general_record::nearz[t], b)) continue;
    const int c = code(grid.node(b.i, b.j, b.k));
    if (c <= 0) continue;
    if (count++ == 0) lo = hi = c;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  if (count < nval) return -2;
  return lo == hi ? lo : -1;
}

template <class Code>
int path_from(const assignment& a, point_workspace& ws, int i, int j, int k, Code&& code) {
  const general_record& g = a.general;
  const mgrid_record& m = a.mgrid;
  const std::int64_t n = a.grid.node(i, j, k);
  std::array<double, 3> x = {grx(g, m, n), gry(g, m, n), grz(g, m, n)};
  double g_old = 1e5;
  std::int64_t hint = n;
  const int calc = a.qct.codecalc;
  auto grad_at = [&](const std::array<double, 3>& p) {
    return calc >= 0 ? gradient_descent_wfn(a.fields, ws, p[0], p[1], p[2], calc, hint)
                     : gradient(a.fields, ws, p[0], p[1], p[2]);
  };
  auto unit = [](const vec3& v) {
    const double nn = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + 1e-10);
    return std::array<double, 3>{v[0] / nn, v[1] / nn, v[2] / nn};
  };
  const double h = a.qct.stepc;
  for (int step = 0; step < 3000; ++step) {
    // One step of length stepc along the gradient line, integrated by the classical fourth-order
    // Runge-Kutta rule on the unit gradient (a straight step cuts the curved lines near basin
    // boundaries and hands nodes to the neighbouring basin).
    const vec3 grad = grad_at(x);
    const double norm = std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2] + 1e-10);
    const auto k1 = unit(grad);
    std::array<double, 3> y;
    for (int c = 0; c < 3; ++c) y[c] = x[c] + 0.5 * h * k1[c];
    const auto k2 = unit(grad_at(y));
    for (int c = 0; c < 3; ++c) y[c] = x[c] + 0.5 * h * k2[c];
    const auto k3 = unit(grad_at(y));
    for (int c = 0; c < 3; ++c) y[c] = x[c] + h * k3[c];
    const auto k4 = unit(grad_at(y));
    for (int c = 0; c < 3; ++c) x[c] += h / 6.0 * (k1[c] + 2.0 * k2[c] + 2.0 * k3[c] + k4[c]);
    a.grid.wrap(x);
    node_index at;
    if (!a.grid.nearest(x, at)) return 0;
    hint = a.grid.node(at.i, at.j, at.k);
    const int c = code(hint);
    if (c > 0) {
      if (std::fabs(g_old - norm) < a.qct.gradient_norm_min) return c;
      const int agreed = neighbour_agreement(a.grid, at.i, at.j, at.k, 8, code);
      if (agreed > 0) return agreed;
    }
    g_old = norm;
  }
  return 0;
}

// The sorted sweep: every listed node, in order of decreasing value, takes the code its assigned
// neighbours agree on, otherwise the end of its gradient path, otherwise the nearest assigned node.
//
// Codes live in one 8-byte cell per node beside the node's place in the list (a neighbour test then
// touches one cache line per grid row). Nodes outside the list and nodes coded before the sweep
// (attractor nodes, trust spheres, merged rings) have place -1 and their final code. A node sees
// another listed node only when that one comes earlier in the list, and only once it is settled:
// exactly what one thread sweeping the list in order sees, so the codes do not depend on the thread
// count. Threads take the list a few places at a time. A node that needs an earlier node not yet
// settled settles it itself (the result is the same whoever computes it); it waits only for a node
// another thread is working on, and not longer than a short while. Every such step goes to an
// earlier place, so the recursion ends.
class ordered_sweep {
 public:
  ordered_sweep(const assignment& a, const std::vector<value_node>& list, bool paths)
      : a_(a), list_(list), paths_(paths), cells_(a.mgrid.gr.size()) {
    const auto n = static_cast<std::int64_t>(cells_.size());
    const mgrid_record& m = a.mgrid;
#pragma omp parallel for num_threads(a.nthreads) schedule(static)
    for (std::int64_t p = 0; p < n; ++p) cells_[static_cast<std::size_t>(p)] = {m.gr[static_cast<std::size_t>(p)].code, -1};
    const auto nlist = static_cast<std::int64_t>(list.size());
#pragma omp parallel for num_threads(a.nthreads) schedule(static)
    for (std::int64_t pos = 0; pos < nlist; ++pos) {
      cell& c = cells_[static_cast<std::size_t>(list[static_cast<std::size_t>(pos)].node)];
      if (c.code == 0) c = {unstarted, static_cast<std::int32_t>(pos)};
    }
  }

  void run() {
    const auto nlist = static_cast<std::int64_t>(list_.size());
    std::atomic<std::int64_t> next{0};
    parallel_failure failure;
#pragma omp parallel num_threads(a_.nthreads)
    {
      std::unique_ptr<point_workspace> ws;
      failure.run([&] { ws = std::make_unique<point_workspace>(a_.fields); });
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
    const auto n = static_cast<std::int64_t>(cells_.size());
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
  static constexpr std::int64_t prefetch_ahead = 4;
  // Polls of a node another thread works on before settling it here as well.
  static constexpr int patience = 4096;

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
  int seen_by(std::int64_t q, std::int32_t place, point_workspace& ws) {
    cell c = load(q);
    if (c.place >= place || c.code >= 0) return c.place >= place ? 0 : c.code;
    for (int poll = 0;; ++poll) {
      if (c.code >= 0) return c.code;
      if ((c.code == unstarted && start(q, c)) || poll > patience) {
        const int code = compute(q, c.place, ws);
        store(q, {code, c.place});
        return code;
      }
      if (poll > 64) std::this_thread::yield();
      c = load(q);
    }
  }

  // Code of the listed node at `place`: neighbour agreement, else its gradient path, else the
  // nearest assigned node.
  int compute(std::int64_t node, std::int32_t place, point_workspace& ws) {
    const node_index at = a_.grid.indices(node);
    auto seen = [&](std::int64_t q) { return seen_by(q, place, ws); };
    int c = neighbour_agreement(a_.grid, at.i, at.j, at.k, 8, seen);
    if (c > 0 || !paths_) return std::max(c, 0);
    c = path_from(a_, ws, at.i, at.j, at.k, seen);
    if (c <= 0) c = nearest_coded(a_.grid, a_.near6, at.i, at.j, at.k, seen);
    return std::max(c, 0);
  }

  void prefetch(std::int64_t n) const {
    const std::int64_t row = a_.grid.npz, plane = static_cast<std::int64_t>(a_.grid.npy) * a_.grid.npz;
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj) {
        const std::int64_t at = n + di * plane + dj * row - 1;
        if (at >= 0 && at < static_cast<std::int64_t>(cells_.size())) __builtin_prefetch(&cells_[static_cast<std::size_t>(at)]);
      }
  }

  const assignment& a_;
  const std::vector<value_node>& list_;
  bool paths_;
  std::vector<cell> cells_;
};

}  // namespace

int gradient_path(const assignment& a, point_workspace& ws, int i, int j, int k) {
  return path_from(a, ws, i, j, k, [&](std::int64_t n) { return load_code(a.mgrid.gr[static_cast<std::size_t>(n)]); });
}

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
  ordered_sweep sweep(a, list, flag_gradient);
  sweep.run();
  sweep.copy_codes(m);
  sweep_closing(a);

  std::int64_t open = 0;
  for (const value_node& v : list) open += m.gr[static_cast<std::size_t>(v.node)].code == 0 ? 1 : 0;
  const double share = nlist > 0 ? static_cast<double>(open) / static_cast<double>(nlist) : 0.0;
  if (flag_gradient && (g.okreassign == "y" || g.okreassign == "f")) {
    a.screen.say(fmt_f(100.0 * share, 5, 2) + "% of points need to be reassigned...\n");
    reassign_listed(a, list);
  }
  if (g.okreassign == "f") nearest_attractor_pass(a);
  a.screen.say(" Done.\n");

  // Node counts of the listed nodes (those left unassigned count in entry 0).
  for (int l = 1; l < static_cast<int>(q.bas.size()); ++l) q.bas[static_cast<std::size_t>(l)].npt = 0;
  for (const value_node& v : list) {
    const int c = m.gr[static_cast<std::size_t>(v.node)].code;
    if (c >= 0 && c < static_cast<int>(q.bas.size())) ++q.bas[static_cast<std::size_t>(c)].npt;
  }
}

}  // namespace quorvin
