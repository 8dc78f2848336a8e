// Node numbering, node positions and coordinate maps of the grid.
#include "grid/grid_model.hpp"

#include <algorithm>

namespace quorvin {

// Maps between node indices, Cartesian points and the orthogonal box frame, and compares basin
// codes around a node. Cartesian points reach the box frame through fractional indices, which come
// from the inverse step matrix; the way back needs only the diagonal steps and the step vectors.
// The two code queries share one neighbour walk and differ in how they report missing or
// conflicting codes. The grid records are only read, so the step vectors must be set before the
// maps are used, and the codes before the queries.
std::vector<double> axis_nodes(double start, double step, int n) {
  // The clamp matters because a negative n cast to size_t would ask for an enormous vector.
  std::vector<double> c(static_cast<std::size_t>(std::max(n, 0)));
  double x = start;
  for (int a = 0; a < n; ++a) {
    c[a] = x;
    // Computing start + a * step instead could change the last digits and break exact agreement
    // with other tables of the same axis.
    x += step;
  }
  return c;
}

std::array<std::array<double, 3>, 3> step_matrix_inverse(const mgrid_record& m) {
  // Adjugate over determinant of the matrix with columns sx, sy, sz: accurate for any cell,
  // including those whose first step vector has no x component (fcc primitive cells).
  const auto& a = m.sx;
  const auto& b = m.sy;
  const auto& c = m.sz;
  // Rows of the inverse are the cross products of the columns, divided by the determinant.
  const std::array<double, 3> r0 = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
  const std::array<double, 3> r1 = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2], c[0] * a[1] - c[1] * a[0]};
  const std::array<double, 3> r2 = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // The determinant is sx dotted with the cross product of sy and sz, which r0 already holds.
  const double det = a[0] * r0[0] + a[1] * r0[1] + a[2] * r0[2];
  // For a singular matrix the zero factor clears the inverse, so x_to_index returns (0, 0, 0) for
  // any finite point instead of dividing by zero.
  const double inv = det != 0.0 ? 1.0 / det : 0.0;
  std::array<std::array<double, 3>, 3> r{};
  for (int j = 0; j < 3; ++j) {
    r[0][j] = r0[j] * inv;
    r[1][j] = r1[j] * inv;
    r[2][j] = r2[j] * inv;
  }
  return r;
}

std::array<double, 3> x_to_index(const general_record& g, const mgrid_record& m, double xp, double yp,
                                 double zp) {
  const auto inv = step_matrix_inverse(m);
  const double d[3] = {xp - g.xorigin, yp - g.yorigin, zp - g.zorigin};
  std::array<double, 3> r{};
  // With a diagonal step of 0.5 and the origin at 1, a coordinate of 2 gives index 2.
  for (int i = 0; i < 3; ++i) r[i] = inv[i][0] * d[0] + inv[i][1] * d[1] + inv[i][2] * d[2];
  return r;
}

std::array<double, 3> x_to_xc(const general_record& g, const mgrid_record& m, double xp, double yp,
                              double zp) {
  const auto f = x_to_index(g, m, xp, yp, zp);
  // Off-diagonal components are dropped here. With sx = (1,0,0), sy = (0.5,1,0) and sz = (0,0,1),
  // the point origin + sy has indices (0,1,0) and lands at origin + (0,1,0).
  return {f[0] * m.sx[0] + g.xorigin, f[1] * m.sy[1] + g.yorigin, f[2] * m.sz[2] + g.zorigin};
}

std::array<double, 3> xc_to_x(const general_record& g, const mgrid_record& m, double xc, double yc,
                              double zc) {
  const double u = (xc - g.xorigin) / m.sx[0];
  const double v = (yc - g.yorigin) / m.sy[1];
  const double w = (zc - g.zorigin) / m.sz[2];
  // The full step vectors restore the skew: in that same cell, box offset (0,1,0) returns to
  // Cartesian offset (0.5,1,0).
  return {g.xorigin + u * m.sx[0] + v * m.sy[0] + w * m.sz[0],
          g.yorigin + u * m.sx[1] + v * m.sy[1] + w * m.sz[1],
          g.zorigin + u * m.sx[2] + v * m.sy[2] + w * m.sz[2]};
}

std::array<double, 3> xc_to_index(const general_record& g, const mgrid_record& m, double xc, double yc,
                                  double zc) {
  return {(xc - g.xorigin) / m.sx[0], (yc - g.yorigin) / m.sy[1], (zc - g.zorigin) / m.sz[2]};
}

std::array<double, 3> index_to_xc(const general_record& g, const mgrid_record& m, std::int64_t i,
                                  std::int64_t j, std::int64_t k) {
  return {static_cast<double>(i) * m.sx[0] + g.xorigin, static_cast<double>(j) * m.sy[1] + g.yorigin,
          static_cast<double>(k) * m.sz[2] + g.zorigin};
}

namespace {

// Neighbour index along one axis: wrapped once when the grid is periodic; -1 when outside.
inline int neighbour_index(int u, int count, bool periodic) {
  // A single shift suffices for an index less than one axis length outside: with 10 nodes, -1
  // becomes 9 and 10 becomes 0.
  if (periodic) {
    if (u < 0) u += count;
    else if (u >= count) u -= count;
  }
  return (u >= 0 && u < count) ? u : -1;
}

// Calls f(code) for every in-grid neighbour of (ii, jj, kk), in table order.
template <class F>
inline void for_each_neighbour_code(const general_record& g, const mgrid_record& m, int ii, int jj, int kk,
                                    F&& f) {
  const bool periodic = g.periodicity == "y";
  for (int t = 0; t < neightbour; ++t) {
    const int u = neighbour_index(ii + general_record::nearx[t], m.npx, periodic);
    const int v = neighbour_index(jj + general_record::neary[t], m.npy, periodic);
    const int w = neighbour_index(kk + general_record::nearz[t], m.npz, periodic);
    // ijk does no range check, so an index of -1 would silently address another node.
    if (u < 0 || v < 0 || w < 0) continue;
    f(load_code(m.gr[ijk(m, u, v, w)]));
  }
}

}  // namespace

int code_near_grid(const general_record& g, const mgrid_record& m, int ii, int jj, int kk, int nval) {
  // The starting values differ on purpose: with no assigned neighbour they stay unequal and the
  // result cannot pass for a common code. This expects codes between 1 and nbas.
  int codemin = m.nbas + 1, codemax = -1, count = 0;
  for_each_neighbour_code(g, m, ii, jj, kk, [&](int code) {
    if (code > 0) {
      ++count;
      if (code < codemin) codemin = code;
      if (code > codemax) codemax = code;
    }
  });
  // The count is tested before agreement. With nval = 3, codes 4,4 give -2, codes 4,4,7 give -1
  // and codes 4,4,4 give 4.
  if (count < nval) return -2;
  return codemin == codemax ? codemin : -1;
}

int code_near_grid_mix(const general_record& g, const mgrid_record& m, int ii, int jj, int kk) {
  int codemin = m.nbas + 1, codemax = -1;
  for_each_neighbour_code(g, m, ii, jj, kk, [&](int code) {
    if (code > 0) {
      if (code < codemin) codemin = code;
      if (code > codemax) codemax = code;
    }
  });
  // Codes 4,4 give 4 and codes 4,7 give 0; untouched starting values also differ and give 0.
  return codemin == codemax ? codemin : 0;
}

}  // namespace quorvin
