// Boundary cells split between basins (see gradient_paths.hpp, boundary_shares).
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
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

const std::array<double, 3>& axis_vector(const basin_grid& grid, int axis) {
  return axis == 0 ? grid.sx : (axis == 1 ? grid.sy : grid.sz);
}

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
    std::int64_t index[8];
    if (!a.grid.cell_corners(x, index)) return 0;
    const int c = a.mgrid.gr[static_cast<std::size_t>(index[0])].code;
    if (c <= 0) return 0;
    for (int corner = 1; corner < 8; ++corner)
      if (a.mgrid.gr[static_cast<std::size_t>(index[corner])].code != c) return 0;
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

// The intervals where the search below may end, in order along the edge: the same arithmetic
// as the search, so their ends are the search's own test points.
std::vector<std::array<double, 2>> search_leaves(bool coarse) {
  std::vector<std::array<double, 2>> out;
  auto grow = [&](auto&& self, double lo, double hi, bool centred, int level) -> void {
    if (!(hi - lo > search_width && !(coarse && level == 1))) {
      out.push_back({lo, hi});
      return;
    }
    if (centred) {
      const double r = (hi - lo) / 6.0;
      const double p1 = 0.5 - r, p2 = 0.5 + r;
      self(self, lo, p1, false, level + 1);
      self(self, p1, p2, true, level + 1);
      self(self, p2, hi, false, level + 1);
    } else {
      const double mid = 0.5 * (lo + hi);
      self(self, lo, mid, false, level + 1);
      self(self, mid, hi, false, level + 1);
    }
  };
  grow(grow, search_low, search_high, true, 0);
  return out;
}

// The two searches' intervals, made once.
struct search_lattices {
  std::vector<std::array<double, 2>> fine = search_leaves(false), coarse = search_leaves(true);
};

// Where the boundary crosses edge e, in steps of the edge from its lower node: the middle of the
// search's last interval (clamped into 0..1 it is the crossing, a node on the boundary at 0 or 1); NaN when a path reaches a third basin or none, or the sides do not follow one another.
// `guess` (NaN: none) is where a neighbouring parallel edge of the same two basins was crossed:
// the search first tests the ends of the interval that holds it and moves from there one interval
// at a time, and falls back to the whole search when a path reaches neither basin or after a few
// moves. Where the sides follow one another along the edge, both ways end in the same interval.
double crossing(const assignment& a, gradient_table& gradients, const path_limits& limits, path_scratch& ws,
                const float* density, const search_lattices& lattices, const boundary_edge& e, double guess) {
  const basin_grid& grid = a.grid;
  const node_index lo_node = grid.indices(e.lower);
  const std::array<double, 3> p = grid.position(lo_node.i, lo_node.j, lo_node.k);
  const std::array<double, 3>& s = axis_vector(grid, e.axis);
  auto grad = [&](const std::array<double, 3>& x, std::int64_t hint) { return ws.gradient(gradients, x, hint, true); };
  // Side of the point t of the edge: -1 the lower node's basin, +1 the upper node's, 0 neither;
  // each point's once. `both` finds the sides of two points, their paths taken side by side.
  std::array<std::pair<double, int>, 16> known;
  int nknown = 0;
  auto lookup = [&](double t, int& r) {
    for (int q = 0; q < nknown; ++q)
      if (known[static_cast<std::size_t>(q)].first == t) {
        r = known[static_cast<std::size_t>(q)].second;
        return true;
      }
    return false;
  };
  auto point = [&](double t) { return std::array<double, 3>{p[0] + t * s[0], p[1] + t * s[1], p[2] + t * s[2]}; };
  auto remember = [&](double t, int c) {
    const int r = c == e.a ? -1 : (c == e.b ? 1 : 0);
    if (nknown < static_cast<int>(known.size())) known[static_cast<std::size_t>(nknown++)] = {t, r};
    return r;
  };
  settled_cell arrived{a};
  auto side = [&](double t) {
    int r = 0;
    if (lookup(t, r)) return r;
    return remember(t, ascend(a, limits, point(t), t < 0.5 ? e.lower : e.upper, grad, arrived));
  };
  auto both = [&](double t0, double t1) {
    int r = 0;
    if (lookup(t0, r) || lookup(t1, r)) return;
    const auto c = ascend_pair(a, limits, point(t0), t0 < 0.5 ? e.lower : e.upper, point(t1), t1 < 0.5 ? e.lower : e.upper,
                               grad, arrived);
    remember(t0, c[0]);
    remember(t1, c[1]);
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const bool coarse = density && std::max(density[e.lower], density[e.upper]) < static_cast<float>(fine_density);
  const std::vector<std::array<double, 2>>& leaves = coarse ? lattices.coarse : lattices.fine;
  if (!std::isnan(guess)) {
    const int last = static_cast<int>(leaves.size()) - 1;
    int at = 0;
    while (at < last && !(guess < leaves[static_cast<std::size_t>(at)][1])) ++at;
    for (int moves = 0; moves <= 3; ++moves) {
      const std::array<double, 2>& leaf = leaves[static_cast<std::size_t>(at)];
      if (at > 0 && at < last) both(leaf[0], leaf[1]);
      const int below = at > 0 ? side(leaf[0]) : -1;
      if (below == 0) break;
      if (below > 0) {
        --at;
        continue;
      }
      const int above = at < last ? side(leaf[1]) : 1;
      if (above == 0) break;
      if (above < 0) {
        ++at;
        continue;
      }
      return 0.5 * (leaf[0] + leaf[1]);
    }
  }
  double lo = search_low, hi = search_high;
  bool centred = true;
  for (int level = 0; hi - lo > search_width && !(coarse && level == 1); ++level) {
    if (centred) {
      const double r = (hi - lo) / 6.0;
      const double p1 = 0.5 - r, p2 = 0.5 + r;
      both(p1, p2);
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
        return nan;
      }
    } else {
      const double mid = 0.5 * (lo + hi);
      const int sm = side(mid);
      if (sm == 0) return nan;
      (sm < 0 ? lo : hi) = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// The share that one boundary edge gives: the crossing t moves the part (t - 1/2) w of the upper
// node's cell to the lower node's basin, or (1/2 - t) w of the lower node's cell to the upper
// node's basin. Along the lines of one axis the cells then hold the exact length of each basin;
// the weight w of the axis blends the three axes (an axis parallel to the boundary has no say).
// The cut-off piece lies at one side of its cell, where the density differs from the cell's
// mean: its share of the cell's density follows the parabola through the densities of the
// giving node and its two neighbours along the axis, rho(-1), rho(0), rho(1) (exact at the density
// minimum of a boundary between like atoms; the volume share when there is no density).
node_share share_of(const boundary_edge& e, double t, double w, const std::array<double, 3>& rho) {
  if (!(w > 0.0) || !(t != 0.5)) return {};
  const double c0 = rho[1], c1 = 0.5 * (rho[2] - rho[0]), c2 = 0.5 * (rho[2] - 2.0 * rho[1] + rho[0]);
  const double cell = c0 + c2 / 12.0;
  // Share of the cell [-1/2, 1/2] between u0 and u1.
  auto part = [&](double u0, double u1) {
    if (!(cell > 0.0)) return u1 - u0;
    const double integral =
        c0 * (u1 - u0) + c1 * (u1 * u1 - u0 * u0) / 2.0 + c2 * (u1 * u1 * u1 - u0 * u0 * u0) / 3.0;
    return std::clamp(integral / cell, 0.0, 1.0);
  };
  if (t > 0.5) return {e.upper, e.a, static_cast<float>(w * (t - 0.5)), static_cast<float>(w * part(-0.5, t - 1.0))};
  return {e.lower, e.b, static_cast<float>(w * (0.5 - t)), static_cast<float>(w * part(t, 0.5))};
}

// Unit normal of the plane that fits the points best (least squares): the eigenvector of the
// smallest eigenvalue of their scatter matrix; the plane passes through their centroid `c`. False
// when the points do not fix a plane (fewer than three, or about a line).
bool plane_normal(const std::array<double, 3>* points, int count, std::array<double, 3>& normal, std::array<double, 3>& c) {
  if (count < 3) return false;
  c = {0.0, 0.0, 0.0};
  for (int q = 0; q < count; ++q)
    for (int d = 0; d < 3; ++d) c[d] += points[q][d] / count;
  double m[3][3] = {};
  for (int q = 0; q < count; ++q) {
    const double v[3] = {points[q][0] - c[0], points[q][1] - c[1], points[q][2] - c[2]};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) m[r][k] += v[r] * v[k];
  }
  // Eigenvalues of the symmetric matrix by the trigonometric formula.
  const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
  const double q = (m[0][0] + m[1][1] + m[2][2]) / 3.0;
  const double p2 = (m[0][0] - q) * (m[0][0] - q) + (m[1][1] - q) * (m[1][1] - q) + (m[2][2] - q) * (m[2][2] - q) + 2.0 * off;
  if (!(p2 > 0.0)) return false;
  const double pp = std::sqrt(p2 / 6.0);
  double b[3][3];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) b[r][k] = (m[r][k] - (r == k ? q : 0.0)) / pp;
  const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                     b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
  const double phi = std::acos(std::clamp(0.5 * det, -1.0, 1.0)) / 3.0;
  const double largest = q + 2.0 * pp * std::cos(phi);
  const double smallest = q + 2.0 * pp * std::cos(phi + 2.0943951023931957);  // + 2 pi / 3
  const double middle = 3.0 * q - largest - smallest;
  if (!(middle > 4.0 * std::max(smallest, 0.0)) || !(middle > 1e-6 * largest)) return false;
  // The normal: the largest cross product of two rows of m - smallest I.
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i][k] = m[i][k] - (i == k ? smallest : 0.0);
  double best = 0.0;
  for (int u = 0; u < 3; ++u)
    for (int v = u + 1; v < 3; ++v) {
      const std::array<double, 3> x = {r[u][1] * r[v][2] - r[u][2] * r[v][1], r[u][2] * r[v][0] - r[u][0] * r[v][2],
                                       r[u][0] * r[v][1] - r[u][1] * r[v][0]};
      const double n2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
      if (n2 > best) {
        best = n2;
        normal = x;
      }
    }
  if (!(best > 0.0)) return false;
  const double n = std::sqrt(best);
  for (double& x : normal) x /= n;
  return true;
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
        if (cq > 0 && cq != cn && listed[static_cast<std::size_t>(q)] && !a.merged.joins(cn, cq))
          emit(boundary_edge{n, q, d, cn, cq});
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

  // The density of the cells: the field itself in density and Fukui runs, else the density grid.
  const general_record& g = a.general;
  const float* density = nullptr;
  if (static_cast<std::int64_t>(m.grho.size()) == npxyz)
    density = m.grho.data();
  else if (g.okrho || g.okfp || g.okfm)
    density = m.grf.data();

  // Where the boundary crosses each edge, by gradient paths from points of the edge. One thread
  // takes one plane of grid lines (i fixed) at a time, its edges in node order, so that an edge
  // finds the crossings of the edges of the same two basins made before it nearby (the two lines
  // before and its own line), the same on any number of threads: the plane through them, or
  // else the crossing of the parallel edge beside it, is where its search starts. The even planes
  // go first; an edge of an odd plane also finds the crossings of the two planes beside it (three
  // lines of each), which are all known by then.
  const auto nedges = static_cast<std::int64_t>(edges.size());
  // What crossing() gave for each edge, the middle of its last search interval (NaN: none); clamped
  // into 0..1 it is where the boundary crosses the edge.
  std::vector<double> middle(edges.size());
  const search_lattices lattices;
  parallel_failure failure;
  constexpr int lines_back = 2, reach_k = 2;
  auto same_pair = [](const boundary_edge& e, const boundary_edge& f) {
    return (f.a == e.a && f.b == e.b) || (f.a == e.b && f.b == e.a);
  };
  // The start of edge t's search.
  auto guess_of = [&](int i, int j, std::int64_t t, bool planes_beside) {
    const boundary_edge& e = edges[static_cast<std::size_t>(t)];
    const node_index at = grid.indices(e.lower);
    std::array<std::array<double, 3>, 64> points;
    int count = 0;
    double beside = std::numeric_limits<double>::quiet_NaN(), across_planes = beside;
    // Edge u of line (li, lj).
    auto take = [&](std::int64_t u, int li, int lj) {
      const boundary_edge& f = edges[static_cast<std::size_t>(u)];
      if (!same_pair(e, f)) return;
      const double tf = std::clamp(middle[static_cast<std::size_t>(u)], 0.0, 1.0);
      if (std::isnan(tf)) return;
      const node_index fn = {li, lj, static_cast<int>(f.lower - (static_cast<std::int64_t>(li) * grid.npy + lj) * grid.npz)};
      if (std::abs(fn.k - at.k) > reach_k) return;
      const auto q = grid.position(fn.i, fn.j, fn.k);
      const std::array<double, 3>& sf = axis_vector(grid, f.axis);
      points[static_cast<std::size_t>(count++)] = {q[0] + tf * sf[0], q[1] + tf * sf[1], q[2] + tf * sf[2]};
      if (f.axis != e.axis || f.a != e.a) return;
      if (fn.i == at.i && ((fn.j == at.j && fn.k == at.k - 1) || (fn.j == at.j - 1 && fn.k == at.k)))
        beside = middle[static_cast<std::size_t>(u)];
      else if (fn.i != at.i && fn.j == at.j && fn.k == at.k && std::isnan(across_planes))
        across_planes = middle[static_cast<std::size_t>(u)];
    };
    for (int lj = j - std::min(j, lines_back); lj <= j; ++lj) {
      const std::int64_t lb = static_cast<std::int64_t>(i) * grid.npy + lj;
      for (std::int64_t u = first[static_cast<std::size_t>(lb)]; u < first[static_cast<std::size_t>(lb) + 1] && u < t && count < 64; ++u)
        take(u, i, lj);
    }
    if (planes_beside)
      for (int di = -1; di <= 1; di += 2) {
        if (i + di < 0 || i + di >= grid.npx) continue;
        for (int dj = -1; dj <= 1; ++dj) {
          if (j + dj < 0 || j + dj >= grid.npy) continue;
          const std::int64_t lb = static_cast<std::int64_t>(i + di) * grid.npy + j + dj;
          for (std::int64_t u = first[static_cast<std::size_t>(lb)]; u < first[static_cast<std::size_t>(lb) + 1] && count < 64; ++u)
            take(u, i + di, j + dj);
        }
      }
    double guess = std::isnan(beside) ? across_planes : beside;
    std::array<double, 3> normal, c;
    if (plane_normal(points.data(), count, normal, c)) {
      const auto p0 = grid.position(at.i, at.j, at.k);
      const std::array<double, 3>& se = axis_vector(grid, e.axis);
      const double across = normal[0] * se[0] + normal[1] * se[1] + normal[2] * se[2];
      const double off = normal[0] * (c[0] - p0[0]) + normal[1] * (c[1] - p0[1]) + normal[2] * (c[2] - p0[2]);
      if (std::fabs(across) > 1e-3 * std::sqrt(se[0] * se[0] + se[1] * se[1] + se[2] * se[2])) guess = off / across;
    }
    return guess;
  };
#pragma omp parallel num_threads(a.nthreads)
  {
    std::unique_ptr<path_scratch> ws;
    // The paths of neighbouring edges run side by side over many cells: a cache of 8 x 8 x 8 slots.
    failure.run([&] { ws = std::make_unique<path_scratch>(a.fields, 8); });
    for (int parity = 0; parity < 2; ++parity) {
#pragma omp for schedule(dynamic, 1)
      for (int i = parity; i < grid.npx; i += 2) {
        if (!ws) continue;
        failure.run([&] {
          for (int j = 0; j < grid.npy; ++j) {
            const std::int64_t l = static_cast<std::int64_t>(i) * grid.npy + j;
            for (std::int64_t t = first[static_cast<std::size_t>(l)]; t < first[static_cast<std::size_t>(l) + 1]; ++t) {
              middle[static_cast<std::size_t>(t)] = crossing(a, gradients, limits, *ws, density, lattices,
                                                             edges[static_cast<std::size_t>(t)], guess_of(i, j, t, parity == 1));
            }
          }
        });
      }
    }
  }
  failure.rethrow();

  // The weight of each edge's axis, from the normal of the boundary around the edge: the plane
  // through the crossings of the edges between the same two basins whose midpoints lie within one
  // step of its own along every axis (a neighbourhood that is its own mirror image about the
  // edge's midpoint). Without such a plane, the axis's share of the boundary faces among the
  // 3 x 3 x 3 nodes around each end. The part of a cell each edge cuts off follows.
  std::vector<node_share> found(edges.size());
#pragma omp parallel for num_threads(a.nthreads) schedule(dynamic, 64)
  for (std::int64_t t = 0; t < nedges; ++t) {
    const boundary_edge& e = edges[static_cast<std::size_t>(t)];
    const double te = std::clamp(middle[static_cast<std::size_t>(t)], 0.0, 1.0);
    if (std::isnan(te)) continue;
    const node_index at = grid.indices(e.lower);
    std::array<std::array<double, 3>, 81> points;
    int count = 0;
    node_index line;
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj) {
        if (!grid.shifted(at.i, at.j, at.k, di, dj, 0, line)) continue;
        const std::int64_t l = static_cast<std::int64_t>(line.i) * grid.npy + line.j;
        const boundary_edge* begin = edges.data() + first[static_cast<std::size_t>(l)];
        const boundary_edge* end = edges.data() + first[static_cast<std::size_t>(l) + 1];
        for (const boundary_edge* f = begin; f != end; ++f) {
          if (!((f->a == e.a && f->b == e.b) || (f->a == e.b && f->b == e.a))) continue;
          const double tf = std::clamp(middle[static_cast<std::size_t>(f - edges.data())], 0.0, 1.0);
          if (std::isnan(tf)) continue;
          const node_index fn = {line.i, line.j, static_cast<int>(f->lower - l * grid.npz)};
          // Twice the offset of the midpoints, in steps: at most 2 along every axis.
          const int off[3] = {2 * (fn.i - at.i) + axis_step[f->axis][0] - axis_step[e.axis][0],
                              2 * (fn.j - at.j) + axis_step[f->axis][1] - axis_step[e.axis][1],
                              2 * (fn.k - at.k) + axis_step[f->axis][2] - axis_step[e.axis][2]};
          if (std::abs(off[0]) > 2 || std::abs(off[1]) > 2 || std::abs(off[2]) > 2 || count == 81) continue;
          const auto p = grid.position(fn.i, fn.j, fn.k);
          const std::array<double, 3>& s = axis_vector(grid, f->axis);
          points[static_cast<std::size_t>(count++)] = {p[0] + tf * s[0], p[1] + tf * s[1], p[2] + tf * s[2]};
        }
      }
    std::array<double, 3> normal, centroid;
    double w = 0.0;
    if (plane_normal(points.data(), count, normal, centroid)) {
      double total = 0.0;
      for (int d = 0; d < 3; ++d) {
        const std::array<double, 3>& s = axis_vector(grid, d);
        const double len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        const double c = (normal[0] * s[0] + normal[1] * s[1] + normal[2] * s[2]) / len;
        total += c * c;
        if (d == e.axis) w = c * c;
      }
      w = total > 0.0 ? w / total : 0.0;
    } else {
      w = 0.5 * (axis_weight(grid, at, e.axis, e.a, e.b, code) + axis_weight(grid, grid.indices(e.upper), e.axis, e.a, e.b, code));
    }
    // Densities along the axis around the node that gives (the upper one when t > 1/2).
    std::array<double, 3> rho = {1.0, 1.0, 1.0};
    if (density) {
      const node_index gn = grid.indices(te > 0.5 ? e.upper : e.lower);
      node_index before, after;
      const int* d = axis_step[e.axis];
      if (grid.shifted(gn.i, gn.j, gn.k, -d[0], -d[1], -d[2], before) && grid.shifted(gn.i, gn.j, gn.k, d[0], d[1], d[2], after))
        rho = {static_cast<double>(density[grid.node(before.i, before.j, before.k)]),
               static_cast<double>(density[grid.node(gn.i, gn.j, gn.k)]),
               static_cast<double>(density[grid.node(after.i, after.j, after.k)])};
    }
    found[static_cast<std::size_t>(t)] = share_of(e, te, w, rho);
  }

  // One entry per node and basin, in node order (a stable sort keeps the edge order, so the sums
  // do not depend on the thread count); a cell never gives away more than itself.
  std::erase_if(found, [](const node_share& f) { return !(f.fraction > 0.0f); });
  std::stable_sort(found.begin(), found.end(), share_order{});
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
