#pragma once
// Node loops of the numerical and cube-input population drivers: which nodes a loop visits, the
// node's place relative to its attractor, the node densities, and per-basin sums over the grid
// lines in a fixed order (block_sums.hpp), independent of the thread count.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "extras/progress.hpp"
#include "fields/point_context.hpp"
#include "grid/grid_model.hpp"
#include "populations/block_sums.hpp"
#include "populations/stage_common.hpp"
#include "populations/subvoxel.hpp"
#include "report/basin_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

// Which basins the loops visit: codes 0..nbas whose `keep` is set.
struct basin_filter {
  int nbas = 0;
  std::vector<char> kept;
  basin_filter(const qct_record& qct, int n) : nbas(n), kept(static_cast<std::size_t>(n) + 1) {
    for (int b = 0; b <= n; ++b) kept[static_cast<std::size_t>(b)] = qct.bas[static_cast<std::size_t>(b)].keep;
  }
  // The node's basin when it is visited, -1 otherwise.
  int operator()(const mgrid_record& m, std::int64_t n) const {
    const int c = m.gr[static_cast<std::size_t>(n)].code;
    return c >= 0 && c <= nbas && kept[static_cast<std::size_t>(c)] ? c : -1;
  }
};

// Gauss-Legendre orders of the cells: one fixed order, or by the squared distance d2 from the node
// to its attractor (4 points below 0.25 bohr^2, 3 below 1 bohr^2, the base rule beyond).
struct cell_rules {
  gl_rule base, near, nearest;
  bool automatic = false;
  const gl_rule& operator()(double d2) const {
    if (!automatic) return base;
    if (d2 < 0.25) return nearest;
    return d2 < 1.0 ? near : base;
  }
};

// Largest point count per axis of the rules.
inline int max_order(const cell_rules& r) { return std::max({r.base.n, r.automatic ? r.near.n : 0, r.automatic ? r.nearest.n : 0, 1}); }

// The rules of the numerical populations: the order of `quadrature:` (wfn.proots) when given,
// else automatic orders with 2 points as base rule.
inline cell_rules population_rules(int proots) {
  cell_rules r;
  if (proots >= 1) {
    r.base = gauss_legendre(proots);
    return r;
  }
  r.base = gauss_legendre(2);
  r.near = gauss_legendre(3);
  r.nearest = gauss_legendre(4);
  r.automatic = true;
  return r;
}

// Node position (the single-precision coordinates widened) and its squared distance to the
// attractor of basin b.
struct node_place {
  double x, y, z, d2;
};
inline node_place place(const general_record& g, const mgrid_record& m, const qct_record& qct, std::int64_t n, int b) {
  node_place p{static_cast<double>(grx(g, m, n)), static_cast<double>(gry(g, m, n)), static_cast<double>(grz(g, m, n)), 0.0};
  const basin& a = qct.bas[static_cast<std::size_t>(b)];
  p.d2 = (p.x - a.xbas) * (p.x - a.xbas) + (p.y - a.ybas) * (p.y - a.ybas) + (p.z - a.zbas) * (p.z - a.zbas);
  return p;
}

// The node densities of the loops: the density grid when `density_grid` asks for it and it
// covers the grid, else the field grid (the density itself in a density run).
inline const std::vector<float>& node_densities(const mgrid_record& m, bool density_grid) {
  const bool covers = static_cast<std::int64_t>(m.grho.size()) == m.npxyz;
  const std::vector<float>& v = density_grid && covers ? m.grho : m.grf;
  if (static_cast<std::int64_t>(v.size()) != m.npxyz) fail(" ERROR: the density grid of the populations is missing.\n");
  return v;
}

// Sums over the grid lines of the nodes of visited basins: node(scratch, n, basin, acc) adds node
// n, with the calling thread's scratch (make_scratch() builds one per thread). A boundary node
// whose cell the basin phase split (mgrid.shares) is added once for each basin that holds part of
// its cell, scaled by that part (its own basin keeps what the others do not take).
template <class MakeScratch, class Node>
std::vector<double> basin_line_sums(const mgrid_record& m, const basin_filter& visit, std::size_t width, int nthreads,
                                    progress_meter* progress, MakeScratch&& make_scratch, Node&& node) {
  const int npz = m.npz;
  const std::vector<node_share>& shares = m.shares;
  using scratch_type = decltype(make_scratch());
  struct line_scratch {
    scratch_type s;
    std::vector<double> part;  // the sums of one node, before they are split between basins
  };
  return ordered_block_sums(
      static_cast<std::int64_t>(m.npx) * m.npy, width, nthreads,
      [&] { return line_scratch{make_scratch(), std::vector<double>(width, 0.0)}; },
      [&](line_scratch& s, std::int64_t l, double* acc) {
        auto share = std::lower_bound(shares.begin(), shares.end(), l * npz,
                                      [](const node_share& x, std::int64_t n) { return x.node < n; });
        auto part_of = [&](std::int64_t n, int b, double weight) {
          std::fill(s.part.begin(), s.part.end(), 0.0);
          node(s.s, n, b, s.part.data());
          for (std::size_t c = 0; c < width; ++c) acc[c] += weight * s.part[c];
        };
        for (int k = 0; k < npz; ++k) {
          const std::int64_t n = l * npz + k;
          const int b = visit(m, n);
          if (share == shares.end() || share->node != n) {
            if (b >= 0) node(s.s, n, b, acc);
            continue;
          }
          double own = 1.0;
          for (; share != shares.end() && share->node == n; ++share) {
            const double f = static_cast<double>(share->weight);
            own -= f;
            const int to = share->basin;
            if (to >= 0 && to <= visit.nbas && visit.kept[static_cast<std::size_t>(to)]) part_of(n, to, f);
          }
          if (b >= 0) part_of(n, b, own);
        }
        if (progress) progress->advance(1);
      });
}

// basin_line_sums with the point evaluator's workspace: node(ws, n, basin, acc).
template <class Node>
std::vector<double> line_sums(const field_context& ctx, const basin_filter& visit, std::size_t width, int nthreads,
                              progress_meter* progress, Node&& node) {
  return basin_line_sums(ctx.mgrid, visit, width, nthreads, progress, [&] { return point_workspace(ctx); },
                         [&](point_workspace& ws, std::int64_t n, int b, double* acc) { node(ws, n, b, acc); });
}

// basin_line_sums with the cell rules of `cells` (rules of up to `max_order` points):
// node(sample, n, basin, acc).
template <class Node>
std::vector<double> cell_line_sums(const cell_sampler& cells, int max_order, const basin_filter& visit,
                                   std::size_t width, int nthreads, progress_meter* progress, Node&& node) {
  return basin_line_sums(cells.ctx.mgrid, visit, width, nthreads, progress,
                         [&] { return cell_sample(cells, max_order); }, std::forward<Node>(node));
}

// Basin table of an earlier run when the basin stage did not run in this one.
inline int basins_of_run(general_record& g, mgrid_record& m, qct_record& qct, console& screen, report_file& report) {
  if (!g.okbas && qct.bas.empty()) readsbf_ebas(g, m, qct, report, screen, m.filebas);
  if (qct.bas.empty()) qct.bas.resize(1);
  return covered_basins(m.nbas, qct);
}

}  // namespace quorvin
