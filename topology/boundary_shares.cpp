// Boundary cells split between basins (see gradient_paths.hpp, boundary_shares).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "numerics/parallel.hpp"
#include "topology/gradient_paths.hpp"

namespace quorvin {

namespace {

// Two neighbouring listed nodes along one axis that carry different basins.
struct boundary_edge {
  std::int64_t lower = 0, upper = 0;  // upper = lower + one step along `axis`
  int axis = 0;
  int a = 0, b = 0;                   // codes of lower and upper
};

const int axis_step[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Share of the faces along `axis` among the faces between basins a and b inside the 3 x 3 x 3
// nodes around node (i, j, k). A cube of nodes treats the three axes alike, so the shares of the
// three axes add up to 1 wherever the boundary crosses the cube.
template <class Code>
double axis_weight(const basin_grid& grid, const node_index& c, int axis, int a, int b, Code&& code) {
  int count[3] = {0, 0, 0};
  node_index u, v;
  for (int di = -1; di <= 1; ++di)
    for (int dj = -1; dj <= 1; ++dj)
      for (int dk = -1; dk <= 1; ++dk) {
        if (!grid.shifted(c.i, c.j, c.k, di, dj, dk, u)) continue;
        const int cu = code(grid.node(u.i, u.j, u.k));
        if (cu != a && cu != b) continue;
        const int at[3] = {di, dj, dk};
        for (int d = 0; d < 3; ++d) {
          if (at[d] == 1 || !grid.shifted(u.i, u.j, u.k, axis_step[d][0], axis_step[d][1], axis_step[d][2], v)) continue;
          const int cv = code(grid.node(v.i, v.j, v.k));
          if (cv != cu && (cv == a || cv == b)) ++count[d];
        }
      }
  const int total = count[0] + count[1] + count[2];
  return total > 0 ? static_cast<double>(count[axis]) / total : 0.0;
}

// A path from a point of an edge has decided its side once the eight nodes of the grid cell it
// has reached all carry one code.
struct settled_cell {
  const assignment& a;
  int operator()(const std::array<double, 3>& x, const node_index&, std::int64_t) const {
    const auto f = a.grid.fractional(x);
    if (!(std::fabs(f[0]) < 1e9 && std::fabs(f[1]) < 1e9 && std::fabs(f[2]) < 1e9)) return 0;
    const int i = static_cast<int>(std::floor(f[0])), j = static_cast<int>(std::floor(f[1])), k = static_cast<int>(std::floor(f[2]));
    int c = 0;
    node_index b;
    for (int corner = 0; corner < 8; ++corner) {
      if (!a.grid.shifted(i, j, k, corner >> 2, (corner >> 1) & 1, corner & 1, b)) return 0;
      const int cb = a.mgrid.gr[static_cast<std::size_t>(a.grid.node(b.i, b.j, b.k))].code;
      if (cb <= 0 || (corner > 0 && cb != c)) return 0;
      c = cb;
    }
    return c;
  }
};

// Where the boundary crosses an edge, in steps of the edge from its lower node: the search
// starts a little beyond both nodes, [-1/3, 4/3], and narrows to at most `search_width`. Its test
// points never fall on a node nor midway between the two (while the interval is centred there it
// is cut in three by a pair of points, otherwise halved, and the outer thirds, [-1/3, 2/9] and
// [7/9, 4/3], have no dyadic point at 0 or 1): a boundary along a layer of nodes or midway between
// two layers (a mirror plane of the molecule on a grid symmetric about it) is found from points
// that lie clearly on one side, and the two halves of a mirror image are searched at
// mirror-image points.
constexpr double search_low = -1.0 / 3.0, search_high = 4.0 / 3.0, search_width = 0.11;
// Where the density is below `fine_density` (e/bohr^3) at both nodes, the cells hold too few
// electrons for the crossing to matter beyond the volumes, and the first pair of points decides
// alone: a crossing in the middle third moves nothing, one beyond it half a cell (a boundary
// through a layer of nodes is thus split exactly).
constexpr double fine_density = 1e-3;

// The share that one boundary edge gives: the crossing t (0 at the lower node, 1 at the upper
// one) moves the part (t - 1/2) w of the upper node's cell to the lower node's basin, or (1/2 -
// t) w of the lower node's cell to the upper node's basin. Along the lines of one axis the cells
// then hold the exact length of each basin; w, the axis's share of the boundary faces around the
// edge, blends the three axes (an axis parallel to the boundary has no such faces and no say).
// No share when a path reaches a third basin or none, or the sides do not follow one another.
node_share edge_share(const assignment& a, gradient_table& gradients, const path_limits& limits, point_workspace& ws,
                      const float* density, const boundary_edge& e) {
  const basin_grid& grid = a.grid;
  const node_index lo_node = grid.indices(e.lower), hi_node = grid.indices(e.upper);
  const std::array<double, 3> p = grid.position(lo_node.i, lo_node.j, lo_node.k);
  const std::array<double, 3>& s = e.axis == 0 ? grid.sx : (e.axis == 1 ? grid.sy : grid.sz);
  auto grad = [&](const std::array<double, 3>& x, std::int64_t hint) { return gradients.at(ws, x, hint); };
  // Side of the point t of the edge: -1 the lower node's basin, +1 the upper node's, 0 neither.
  auto side = [&](double t) {
    const std::array<double, 3> x = {p[0] + t * s[0], p[1] + t * s[1], p[2] + t * s[2]};
    const int c = ascend(a, limits, x, t < 0.5 ? e.lower : e.upper, grad, settled_cell{a});
    return c == e.a ? -1 : (c == e.b ? 1 : 0);
  };
  const bool coarse = density && std::max(density[e.lower], density[e.upper]) < static_cast<float>(fine_density);
  double lo = search_low, hi = search_high;
  bool centred = true;
  for (int level = 0; hi - lo > search_width && !(coarse && level == 1); ++level) {
    if (centred) {
      const double r = (hi - lo) / 6.0;
      const double p1 = 0.5 - r, p2 = 0.5 + r;
      const int s1 = side(p1), s2 = side(p2);
      if (s1 < 0 && s2 < 0) {
        lo = p2;
        centred = false;
      } else if (s1 > 0 && s2 > 0) {
        hi = p1;
        centred = false;
      } else if (s1 < 0 && s2 > 0) {
        lo = p1;
        hi = p2;
      } else {
        return {};
      }
    } else {
      const double mid = 0.5 * (lo + hi);
      const int sm = side(mid);
      if (sm == 0) return {};
      (sm < 0 ? lo : hi) = mid;
    }
  }
  const double t = std::clamp(0.5 * (lo + hi), 0.0, 1.0);
  auto code = [&](std::int64_t n) { return a.mgrid.gr[static_cast<std::size_t>(n)].code; };
  const double w = 0.5 * (axis_weight(grid, lo_node, e.axis, e.a, e.b, code) + axis_weight(grid, hi_node, e.axis, e.a, e.b, code));
  if (!(w > 0.0) || t == 0.5) return {};
  // The cut-off piece lies at the far side of its cell, where the density differs from the cell's
  // mean: its share of the cell's density follows the density along the edge, exponential between
  // the two nodes, kappa = ln(rho(upper) / rho(lower)) per step (the volume share without densities).
  double kappa = 0.0;
  if (density) {
    const double r0 = density[e.lower], r1 = density[e.upper];
    if (r0 > 0.0 && r1 > 0.0) kappa = std::clamp(std::log(r1 / r0), -40.0, 40.0);
  }
  // Integral of exp(kappa u) over [u0, u1] relative to that over the cell [-1/2, 1/2].
  auto part = [kappa](double u0, double u1) {
    if (std::fabs(kappa) < 1e-8) return u1 - u0;
    return (std::exp(kappa * u1) - std::exp(kappa * u0)) / (2.0 * std::sinh(0.5 * kappa));
  };
  if (t > 0.5) return {e.upper, e.a, static_cast<float>(w * (t - 0.5)), static_cast<float>(w * part(-0.5, t - 1.0))};
  return {e.lower, e.b, static_cast<float>(w * (0.5 - t)), static_cast<float>(w * part(t, 0.5))};
}

}  // namespace

void boundary_shares(assignment& a, gradient_table& gradients, const path_limits& limits,
                     const std::vector<value_node>& list) {
  mgrid_record& m = a.mgrid;
  m.shares.clear();
  const basin_grid& grid = a.grid;
  if (list.empty() || !(limits.step > 0.0)) return;
  const std::int64_t npxyz = grid.npxyz;
  auto code = [&](std::int64_t n) { return m.gr[static_cast<std::size_t>(n)].code; };

  std::vector<char> listed(static_cast<std::size_t>(npxyz), 0);
  const auto nlist = static_cast<std::int64_t>(list.size());
#pragma omp parallel for num_threads(a.nthreads) schedule(static)
  for (std::int64_t t = 0; t < nlist; ++t) listed[static_cast<std::size_t>(list[static_cast<std::size_t>(t)].node)] = 1;

  // The boundary edges, in node order: counted per grid line, then filled.
  const std::int64_t nlines = static_cast<std::int64_t>(grid.npx) * grid.npy;
  std::vector<std::int64_t> first(static_cast<std::size_t>(nlines) + 1, 0);
  auto edges_of_line = [&](std::int64_t l, auto&& emit) {
    const int i = static_cast<int>(l / grid.npy), j = static_cast<int>(l % grid.npy);
    node_index up;
    for (int k = 0; k < grid.npz; ++k) {
      const std::int64_t n = l * grid.npz + k;
      if (!listed[static_cast<std::size_t>(n)]) continue;
      const int cn = code(n);
      if (cn <= 0) continue;
      for (int d = 0; d < 3; ++d) {
        if (!grid.shifted(i, j, k, axis_step[d][0], axis_step[d][1], axis_step[d][2], up)) continue;
        const std::int64_t q = grid.node(up.i, up.j, up.k);
        const int cq = code(q);
        if (cq > 0 && cq != cn && listed[static_cast<std::size_t>(q)]) emit(boundary_edge{n, q, d, cn, cq});
      }
    }
  };
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 64)
  for (std::int64_t l = 0; l < nlines; ++l) {
    std::int64_t c = 0;
    edges_of_line(l, [&](const boundary_edge&) { ++c; });
    first[static_cast<std::size_t>(l) + 1] = c;
  }
  for (std::int64_t l = 0; l < nlines; ++l) first[static_cast<std::size_t>(l) + 1] += first[static_cast<std::size_t>(l)];
  std::vector<boundary_edge> edges(static_cast<std::size_t>(first.back()));
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 64)
  for (std::int64_t l = 0; l < nlines; ++l) {
    std::size_t at = static_cast<std::size_t>(first[static_cast<std::size_t>(l)]);
    edges_of_line(l, [&](const boundary_edge& e) { edges[at++] = e; });
  }

  // Where the boundary crosses each edge, by bisection with gradient paths from points of the
  // edge, and the part of a cell it cuts off.
  // The density of the cells: the field itself in density and Fukui runs, else the density grid.
  const general_record& g = a.general;
  const float* density = nullptr;
  if (static_cast<std::int64_t>(m.grho.size()) == npxyz)
    density = m.grho.data();
  else if (g.okrho || g.okfp || g.okfm)
    density = m.grf.data();
  std::vector<node_share> found(edges.size());
  const auto nedges = static_cast<std::int64_t>(edges.size());
  parallel_failure failure;
#pragma omp parallel num_threads(a.nthreads)
  {
    std::unique_ptr<point_workspace> ws;
    failure.run([&] { ws = std::make_unique<point_workspace>(a.fields); });
#pragma omp for schedule(dynamic, 16)
    for (std::int64_t t = 0; t < nedges; ++t) {
      if (!ws) continue;
      failure.run([&] { found[static_cast<std::size_t>(t)] = edge_share(a, gradients, limits, *ws, density, edges[static_cast<std::size_t>(t)]); });
    }
  }
  failure.rethrow();

  // One entry per node and basin, in node order (a stable sort keeps the edge order, so the sums
  // do not depend on the thread count); a cell never gives away more than itself.
  std::erase_if(found, [](const node_share& f) { return !(f.fraction > 0.0f); });
  std::stable_sort(found.begin(), found.end(), [](const node_share& x, const node_share& y) {
    return x.node != y.node ? x.node < y.node : x.basin < y.basin;
  });
  std::vector<node_share>& out = m.shares;
  out.reserve(found.size());
  for (std::size_t at = 0; at < found.size();) {
    std::size_t end = at;
    double total = 0.0, total_weight = 0.0;
    const std::size_t begin = out.size();
    while (end < found.size() && found[end].node == found[at].node) {
      double sum = 0.0, weight = 0.0;
      const std::size_t start = end;
      while (end < found.size() && found[end].node == found[start].node && found[end].basin == found[start].basin) {
        sum += found[end].fraction;
        weight += found[end++].weight;
      }
      out.push_back({found[start].node, found[start].basin, static_cast<float>(sum), static_cast<float>(weight)});
      total += sum;
      total_weight += weight;
    }
    for (std::size_t k = begin; k < out.size(); ++k) {
      if (total > 1.0) out[k].fraction = static_cast<float>(out[k].fraction / total);
      if (total_weight > 1.0) out[k].weight = static_cast<float>(out[k].weight / total_weight);
    }
    at = end;
  }
}

}  // namespace quorvin
