#pragma once
// The grid as the basin walks see it: node numbers, positions, nearest nodes of points, the
// interior test and the periodic wrap, with the step matrix inverted once.
//
// Index base: node indices (i, j, k) and node numbers are 0-based (grid/grid_model.hpp).
// Interior nodes: 0 < i < npx-1 (likewise j, k) on an ordinary grid; in a periodic cell every
// node is interior and indices wrap around the cell (the cell holds npx steps along sx).
// Nearest nodes use the full step vectors, so skewed cells map points to the right node.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "grid/grid_model.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

struct node_index {
  int i = 0, j = 0, k = 0;
};

class basin_grid {
 public:
  basin_grid(const general_record& g, const mgrid_record& m)
      : npx(m.npx), npy(m.npy), npz(m.npz), npxyz(static_cast<std::int64_t>(m.npx) * m.npy * m.npz),
        periodic(g.periodicity == "y"), origin{g.xorigin, g.yorigin, g.zorigin}, sx(m.sx), sy(m.sy), sz(m.sz),
        inv(step_matrix_inverse(m)) {}

  int npx, npy, npz;
  std::int64_t npxyz;
  bool periodic;
  std::array<double, 3> origin, sx, sy, sz;
  std::array<std::array<double, 3>, 3> inv;  // inverse of the matrix of columns sx, sy, sz

  std::int64_t node(int i, int j, int k) const {
    return (static_cast<std::int64_t>(i) * npy + j) * npz + k;
  }
  node_index indices(std::int64_t n) const {
    const std::int64_t plane = static_cast<std::int64_t>(npy) * npz;
    const auto i = static_cast<int>(n / plane);
    const std::int64_t r = n - static_cast<std::int64_t>(i) * plane;
    const auto j = static_cast<int>(r / npz);
    return {i, j, static_cast<int>(r - static_cast<std::int64_t>(j) * npz)};
  }
  bool inside(int i, int j, int k) const { return i >= 0 && i < npx && j >= 0 && j < npy && k >= 0 && k < npz; }
  // Interior node: every neighbour exists and the node may start or carry a walk.
  bool interior(int i, int j, int k) const {
    if (periodic) return inside(i, j, k);
    return i > 0 && i < npx - 1 && j > 0 && j < npy - 1 && k > 0 && k < npz - 1;
  }
  // Index along one axis of `count` nodes: wrapped in a periodic cell, -1 outside otherwise.
  int axis(int u, int count) const {
    if (periodic) {
      u %= count;
      return u < 0 ? u + count : u;
    }
    return u >= 0 && u < count ? u : -1;
  }
  // The node (i, j, k) displaced by (di, dj, dk): wrapped when periodic; false outside the grid.
  bool shifted(int i, int j, int k, int di, int dj, int dk, node_index& out) const {
    out = {axis(i + di, npx), axis(j + dj, npy), axis(k + dk, npz)};
    return out.i >= 0 && out.j >= 0 && out.k >= 0;
  }
  // Cartesian position of node (i, j, k), double precision, full step vectors (bohr).
  std::array<double, 3> position(double i, double j, double k) const {
    return {origin[0] + i * sx[0] + j * sy[0] + k * sz[0], origin[1] + i * sx[1] + j * sy[1] + k * sz[1],
            origin[2] + i * sx[2] + j * sy[2] + k * sz[2]};
  }
  // Cartesian length of the displacement of (di, dj, dk) node steps.
  double offset_length(double di, double dj, double dk) const {
    const double x = di * sx[0] + dj * sy[0] + dk * sz[0];
    const double y = di * sx[1] + dj * sy[1] + dk * sz[1];
    const double z = di * sx[2] + dj * sy[2] + dk * sz[2];
    return std::sqrt(x * x + y * y + z * z);
  }
  // Fractional node indices of a Cartesian point.
  std::array<double, 3> fractional(const std::array<double, 3>& p) const {
    const double d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    std::array<double, 3> f{};
    for (int a = 0; a < 3; ++a) f[a] = inv[a][0] * d[0] + inv[a][1] * d[1] + inv[a][2] * d[2];
    return f;
  }
  // The eight corner nodes of the grid cell that holds point p, corner c = 4 di + 2 dj + dk from
  // the cell's lowest node: wrapped into a periodic cell; false when the cell is not whole inside
  // an ordinary grid.
  bool cell_corners(const std::array<double, 3>& p, std::int64_t (&index)[8]) const {
    const auto f = fractional(p);
    if (!(std::fabs(f[0]) < 1e9 && std::fabs(f[1]) < 1e9 && std::fabs(f[2]) < 1e9)) return false;
    const int i = static_cast<int>(std::floor(f[0])), j = static_cast<int>(std::floor(f[1])),
              k = static_cast<int>(std::floor(f[2]));
    if (i >= 0 && i + 1 < npx && j >= 0 && j + 1 < npy && k >= 0 && k + 1 < npz) {
      const std::int64_t n = node(i, j, k), row = npz, plane = static_cast<std::int64_t>(npy) * npz;
      for (int c = 0; c < 8; ++c) index[c] = n + (c >> 2) * plane + ((c >> 1) & 1) * row + (c & 1);
      return true;
    }
    node_index b;
    for (int c = 0; c < 8; ++c) {
      if (!shifted(i, j, k, c >> 2, (c >> 1) & 1, c & 1, b)) return false;
      index[c] = node(b.i, b.j, b.k);
    }
    return true;
  }
  // Nearest node of a point (rounded half away from zero): wrapped into a periodic cell;
  // false when it lies outside an ordinary grid.
  bool nearest(const std::array<double, 3>& p, node_index& out) const {
    const auto f = fractional(p);
    const double lim = 1e9;  // far outside any grid; keeps the conversion to int defined
    if (!(std::fabs(f[0]) < lim && std::fabs(f[1]) < lim && std::fabs(f[2]) < lim)) return false;
    out = {axis(static_cast<int>(std::lround(f[0])), npx), axis(static_cast<int>(std::lround(f[1])), npy),
           axis(static_cast<int>(std::lround(f[2])), npz)};
    return out.i >= 0 && out.j >= 0 && out.k >= 0;
  }
  // In a periodic cell: p moved by whole cell vectors (npx*sx, npy*sy, npz*sz) so that its nearest
  // node lies in the cell; unchanged otherwise.
  void wrap(std::array<double, 3>& p) const {
    if (!periodic) return;
    const auto f = fractional(p);
    const int count[3] = {npx, npy, npz};
    const std::array<double, 3>* axes[3] = {&sx, &sy, &sz};
    for (int a = 0; a < 3; ++a) {
      if (!(std::fabs(f[a]) < 1e9)) continue;
      const double shift = std::floor((f[a] + 0.5) / count[a]);
      if (shift == 0.0) continue;
      for (int c = 0; c < 3; ++c) p[c] -= shift * count[a] * (*axes[a])[c];
    }
  }
  // Nearest node of a point clamped into the grid at both ends of every axis.
  node_index nearest_clamped(const std::array<double, 3>& p) const {
    const auto f = fractional(p);
    auto clamp = [](double v, int count) {
      if (!(v > 0.0)) return 0;  // also NaN
      if (v >= count - 1) return count - 1;
      return static_cast<int>(std::lround(v));
    };
    return {clamp(f[0], npx), clamp(f[1], npy), clamp(f[2], npz)};
  }
  // Node of an attractor: the nearest node, wrapped into a periodic cell or clamped into an
  // ordinary grid at both ends of every axis.
  node_index attractor_node(const std::array<double, 3>& p) const {
    node_index n = nearest_clamped(p);
    if (periodic) nearest(p, n);
    return n;
  }
};

// Node index ranges [lo, hi] (inside the grid, possibly empty) that hold every node within
// `radius` of the point p.
struct index_box {
  int lo[3], hi[3];
};
inline index_box box_around(const basin_grid& grid, const std::array<double, 3>& p, double radius) {
  const auto f = grid.fractional(p);
  const int count[3] = {grid.npx, grid.npy, grid.npz};
  index_box b{};
  for (int a = 0; a < 3; ++a) {
    const double reach =
        radius * std::sqrt(grid.inv[a][0] * grid.inv[a][0] + grid.inv[a][1] * grid.inv[a][1] + grid.inv[a][2] * grid.inv[a][2]);
    const double lo = std::floor(f[a] - reach) - 1.0, hi = std::ceil(f[a] + reach) + 1.0;
    b.lo[a] = lo < 0.0 ? 0 : (lo > count[a] ? count[a] : static_cast<int>(lo));
    b.hi[a] = hi > count[a] - 1 ? count[a] - 1 : (hi < -1.0 ? -1 : static_cast<int>(hi));
    if (!(radius >= 0.0) || !std::isfinite(f[a])) b.hi[a] = -1;
  }
  return b;
}

// Offsets (di, dj, dk) of a cube of half-width `half` around a node, di slowest and dk fastest,
// ordered by increasing Cartesian length (a stable sort, so equal lengths keep the scan order).
struct node_offset {
  int di, dj, dk;
  double length;
};
std::vector<node_offset> offsets_by_length(const basin_grid& grid, int half);

// Code of the nearest interior node (wrapped in a periodic cell) of the offsets around (i, j, k)
// whose code(n) is not 0, the first in `offsets` order on equal lengths; 0 when none.
template <class Code>
int nearest_coded(const basin_grid& grid, const std::vector<node_offset>& offsets, int i, int j, int k, Code&& code) {
  node_index b;
  for (const node_offset& o : offsets) {
    if (!grid.shifted(i, j, k, o.di, o.dj, o.dk, b) || !grid.interior(b.i, b.j, b.k)) continue;
    const int c = code(grid.node(b.i, b.j, b.k));
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace quorvin
