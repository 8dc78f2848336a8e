// Near-grid and on-grid assignment: node-to-node walks of steepest rise with optional off-grid
// correction sub-steps, the parallel sweep over every node and the mixed sorted scheme.
#include <algorithm>
#include <cmath>
#include <memory>

#include "extras/progress.hpp"
#include "fields/field_dispatch.hpp"
#include "numerics/text.hpp"
#include "topology/cp_filters.hpp"
#include "topology/grid_walk.hpp"
#include "topology/sorted_sweep.hpp"

namespace quorvin {

namespace {

// One step of a near-grid walk on the field grid: the neighbour of steepest rise, then (unless
// the walk is on-grid) `nhenkelman` correction sub-steps of one grid step each along the unit
// gradient from the position of that neighbour; the gradient is the field's own where the
// neighbour's value exceeds 0.01 and the central difference of the grid at the current node
// elsewhere.
class near_grid_step {
 public:
  explicit near_grid_step(const assignment& a)
      : a_(a), gradient_{a.grid, a.mgrid.grf.data(), a.mgrid.dx, a.mgrid.dy, a.mgrid.dz},
        steepest_(a.grid, a.mgrid.grf.data()) {}

  const grid_gradient& differences() const { return gradient_; }

  // The node after `at`; false when the walk leaves the interior.
  bool operator()(point_workspace& ws, const node_index& at, node_index& next) const {
    next = steepest_(at.i, at.j, at.k);
    if (!a_.grid.interior(next.i, next.j, next.k)) return false;
    if (!a_.qct.henkelman_correction) return true;
    const general_record& g = a_.general;
    const mgrid_record& m = a_.mgrid;
    const std::int64_t nm = a_.grid.node(next.i, next.j, next.k);
    const bool pointwise = m.grf[static_cast<std::size_t>(nm)] > 0.01f;
    std::array<double, 3> x = {grx(g, m, nm), gry(g, m, nm), grz(g, m, nm)};
    for (int r = 0; r < a_.qct.nhenkelman; ++r) {
      const std::array<double, 3> d = pointwise ? quorvin::gradient(a_.fields, ws, x[0], x[1], x[2])
                                                : gradient_.at(next.i, next.j, next.k);
      const double w = 1.0 / (std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-10);
      x[0] += d[0] * m.dx * w;
      x[1] += d[1] * m.dy * w;
      x[2] += d[2] * m.dz * w;
      a_.grid.wrap(x);
      if (!a_.grid.nearest(x, next) || !a_.grid.interior(next.i, next.j, next.k)) return false;
    }
    return true;
  }

 private:
  const assignment& a_;
  grid_gradient gradient_;
  steepest_neighbour steepest_;
};

// The node after every node under a near-grid step (-1: the walk leaves the interior), filled in
// parallel for the nodes the sweep is likely to walk and on demand for the others.
class successor_table {
 public:
  successor_table(const assignment& a, const near_grid_step& step) : a_(a), step_(step), next_(a.grid.npxyz, unknown) {}

  // Fills the entries of the listed nodes not yet coded.
  void fill(const std::vector<value_node>& list) {
    parallel_failure failure;
#pragma omp parallel num_threads(a_.nthreads)
    {
      std::unique_ptr<point_workspace> ws;
      failure.run([&] { ws = std::make_unique<point_workspace>(a_.fields); });
#pragma omp for schedule(dynamic, 64)
      for (std::size_t t = 0; t < list.size(); ++t) {
        const std::int64_t n = list[t].node;
        if (a_.mgrid.gr[static_cast<std::size_t>(n)].code != 0) continue;
        failure.run([&] {
          if (ws) next_[static_cast<std::size_t>(n)] = compute(*ws, n);
        });
      }
    }
    failure.rethrow();
  }
  std::int64_t at(point_workspace& ws, std::int64_t n) {
    std::int64_t& s = next_[static_cast<std::size_t>(n)];
    if (s == unknown) s = compute(ws, n);
    return s;
  }

 private:
  static constexpr std::int64_t unknown = -2;
  std::int64_t compute(point_workspace& ws, std::int64_t n) const {
    node_index next;
    if (!step_(ws, a_.grid.indices(n), next)) return -1;
    return a_.grid.node(next.i, next.j, next.k);
  }
  const assignment& a_;
  const near_grid_step& step_;
  std::vector<std::int64_t> next_;
};

// Walk from node `start` with the codes as they are now; codes the nodes of the walk whose field
// exceeds thresh_assign with the code it reaches. Runs on one thread.
void henkelman_path(assignment& a, const near_grid_step& step, successor_table& next, point_workspace& ws,
                    std::vector<std::int64_t>& path, std::int64_t start) {
  mgrid_record& m = a.mgrid;
  const double thresh = a.general.thresh_assign;
  path.clear();
  double g_old = 1000.0;
  std::int64_t p = start;
  while (path.size() < 3000) {
    const node_index at = a.grid.indices(p);
    if (!a.grid.interior(at.i, at.j, at.k)) return;
    path.push_back(p);
    const int c = m.gr[static_cast<std::size_t>(p)].code;
    if (c > 0) {
      for (std::int64_t q : path)
        if (static_cast<double>(m.grf[static_cast<std::size_t>(q)]) > thresh) m.gr[static_cast<std::size_t>(q)].code = c;
      return;
    }
    const double gnorm = step.differences().norm(at.i, at.j, at.k);
    if (std::fabs(gnorm - g_old) < 1e-5) return;
    p = next.at(ws, p);
    if (p < 0) return;
    g_old = gnorm;
  }
}

}  // namespace

void near_grid_sweep(assignment& a) {
  mgrid_record& m = a.mgrid;
  const near_grid_step step(a);
  const double thresh = a.general.thresh_assign;
  // The tops of rings and plateaus join their attractor's basin; a search goes as far as the
  // merging of degenerate attractors looks.
  const double shortest =
      std::min({a.grid.offset_length(1, 0, 0), a.grid.offset_length(0, 1, 0), a.grid.offset_length(0, 0, 1)});
  const walk_tops tops{m.grf.data(), shortest > 0.0 ? static_cast<int>(std::ceil(degenerate_reach / shortest)) : 0};
  resolve_walks(
      a.grid, step.differences(), 1e-5, a.nthreads,
      [&](int i, int j, int k) { return a.grid.interior(i, j, k); },
      [&](std::int64_t n) { return m.gr[static_cast<std::size_t>(n)].code; },
      [&] { return point_workspace(a.fields); },
      [&](point_workspace& ws, const node_index& at, node_index& next) { return step(ws, at, next); },
      [&](std::int64_t n) { return static_cast<double>(m.grf[static_cast<std::size_t>(n)]) > thresh; },
      [&](std::int64_t n, int c) { m.gr[static_cast<std::size_t>(n)].code = c; }, &tops);
}

void full_refinement(assignment& a) {
  mgrid_record& m = a.mgrid;
  // Every node walks but those of the faces at the box minimum of a wavefunction grid (which keep
  // no basin): the faces at the box maximum are the mirror images of the nodes next to the low
  // faces, and are treated alike.
  const bool low_faces = !a.grid.periodic && a.general.okwfn;
  resolve_rising_walks(a.grid, m.grf.data(), m.gr.data(), low_faces, a.nthreads);
  grow_basins(a);
}

void path_mix_vantor(assignment& a) {
  general_record& g = a.general;
  mgrid_record& m = a.mgrid;
  sorted_candidates cand = list_candidates(a, false, true);
  sweep_opening(a, cand);
  const near_grid_step step(a);
  successor_table next(a, step);
  next.fill(cand.list);
  point_workspace ws(a.fields);
  std::vector<std::int64_t> path;
  path.reserve(3000);
  const std::vector<value_node>& list = cand.list;
  for (std::size_t pos = 0; pos < list.size(); ++pos) {
    const std::int64_t p = list[pos].node;
    const node_index at = a.grid.indices(p);
    if (m.gr[static_cast<std::size_t>(p)].code == 0) {
      const int c = code_near_grid_mix(g, m, at.i, at.j, at.k);
      if (c >= 1)
        m.gr[static_cast<std::size_t>(p)].code = c;
      else
        henkelman_path(a, step, next, ws, path, p);
    }
    if (m.gr[static_cast<std::size_t>(p)].code == 0) m.gr[static_cast<std::size_t>(p)].code = reassign(a, at.i, at.j, at.k);
    if (g.oktimer && (pos + 1) % 4096 == 0)
      showprog(static_cast<int>(100 * (pos + 1) / list.size()), 100, a.screen.stream());
  }
  sweep_closing(a);
  if (g.okreassign == "y") reassign_listed(a, list);
  if (g.okreassign == "f") full_refinement(a);
  a.screen.say(" Done.\n");
}

}  // namespace quorvin
