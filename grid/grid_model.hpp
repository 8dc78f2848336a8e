#pragma once
// Node numbering, node positions and coordinate maps of the run's grid (state/mgrid.hpp).
//
// Index base: everything here is 0-based.
//   node indices (i, j, k): i in [0, npx), j in [0, npy), k in [0, npz);
//   node number n in [0, npxyz): n = (i*npy + j)*npz + k (`ijk`), k fastest;
//   fractional indices (x_to_index, xc_to_index): the same scale, node (i, j, k) has the
//   fractional indices (i, j, k) exactly; 1-based numbers are for printing only.
// Frames:
//   Cartesian: node (i, j, k) at origin + i*sx + j*sy + k*sz (bohr);
//   orthogonal box frame ("xc"): node (i, j, k) at origin + (i*sx[0], j*sy[1], k*sz[2]).
// The origin is (xorigin, yorigin, zorigin) of the `general` record.
// All helpers only read the records and are safe to call from any number of threads.

#include <array>
#include <cstdint>
#include <vector>

#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Node number of the 0-based node indices (i, j, k): (i*npy + j)*npz + k; no range check.
inline std::int64_t ijk(const mgrid_record& m, std::int64_t i, std::int64_t j, std::int64_t k) {
  return (i * m.npy + j) * m.npz + k;
}

// 0-based node indices of node number n, computed from the counts (no per-node array needed).
inline std::array<std::int64_t, 3> node_indices(const mgrid_record& m, std::int64_t n) {
  const std::int64_t plane = static_cast<std::int64_t>(m.npy) * m.npz;
  const std::int64_t i = n / plane;
  const std::int64_t r = n - i * plane;
  const std::int64_t j = r / m.npz;
  return {i, j, r - j * m.npz};
}

// x, y, z of node n (bohr, single precision) from the per-node indices ix, iy, iz:
// origin + ix*sx + iy*sy + iz*sz, computed in single precision as
// (iz*sz[c] + origin[c]) + (ix*sx[c] + iy*sy[c]) for component c.
inline float grx(const general_record& g, const mgrid_record& m, std::int64_t n) {
  const auto i = static_cast<float>(m.ix[n]), j = static_cast<float>(m.iy[n]), k = static_cast<float>(m.iz[n]);
  return (k * static_cast<float>(m.sz[0]) + static_cast<float>(g.xorigin)) +
         (i * static_cast<float>(m.sx[0]) + j * static_cast<float>(m.sy[0]));
}
inline float gry(const general_record& g, const mgrid_record& m, std::int64_t n) {
  const auto i = static_cast<float>(m.ix[n]), j = static_cast<float>(m.iy[n]), k = static_cast<float>(m.iz[n]);
  return (k * static_cast<float>(m.sz[1]) + static_cast<float>(g.yorigin)) +
         (i * static_cast<float>(m.sx[1]) + j * static_cast<float>(m.sy[1]));
}
inline float grz(const general_record& g, const mgrid_record& m, std::int64_t n) {
  const auto i = static_cast<float>(m.ix[n]), j = static_cast<float>(m.iy[n]), k = static_cast<float>(m.iz[n]);
  return (k * static_cast<float>(m.sz[2]) + static_cast<float>(g.zorigin)) +
         (i * static_cast<float>(m.sx[2]) + j * static_cast<float>(m.sy[2]));
}

// Coordinates of the n nodes of one axis of the box frame (bohr): start, start + step, ... formed
// by repeated addition, the same values wherever the axis is tabulated or fitted; none for n <= 0.
std::vector<double> axis_nodes(double start, double step, int n);

// Inverse of the step matrix (columns sx, sy, sz), formed from the current step vectors at every
// call; all zeros for a singular matrix.
std::array<std::array<double, 3>, 3> step_matrix_inverse(const mgrid_record& m);

// Fractional 0-based node indices of a Cartesian point: (i, j, k) = S^-1 (p - origin), S the
// matrix of columns sx, sy, sz.
std::array<double, 3> x_to_index(const general_record& g, const mgrid_record& m, double xp, double yp,
                                 double zp);

// Cartesian point -> orthogonal box frame: fractional indices from x_to_index, then
// xc = i*sx[0] + xorigin, yc = j*sy[1] + yorigin, zc = k*sz[2] + zorigin.
std::array<double, 3> x_to_xc(const general_record& g, const mgrid_record& m, double xp, double yp,
                              double zp);

// The box-frame maps below divide by sx[0], sy[1], sz[2]: they are defined only for grids whose
// step vectors have non-zero diagonal components.
// Orthogonal box frame -> Cartesian: u = (xc - xorigin)/sx[0], v = (yc - yorigin)/sy[1],
// w = (zc - zorigin)/sz[2]; p = origin + u*sx + v*sy + w*sz.
std::array<double, 3> xc_to_x(const general_record& g, const mgrid_record& m, double xc, double yc,
                              double zc);

// Orthogonal box frame -> fractional 0-based indices: i = (xc - xorigin)/sx[0], likewise j, k.
std::array<double, 3> xc_to_index(const general_record& g, const mgrid_record& m, double xc, double yc,
                                  double zc);

// 0-based node indices -> orthogonal box frame: xc = i*sx[0] + xorigin, likewise y, z.
std::array<double, 3> index_to_xc(const general_record& g, const mgrid_record& m, std::int64_t i,
                                  std::int64_t j, std::int64_t k);

// Common basin code of the assigned neighbours of node (ii, jj, kk) (0-based), walking the 26
// neighbours in the order of general.nearx/neary/nearz. With periodicity "y" each index wraps
// once around its axis; a neighbour outside the grid is skipped (never taken from another row or
// plane). Result: -2 when fewer than nval neighbours carry a code > 0; otherwise their code when
// they all share one; otherwise -1 (also -1 with no assigned neighbour and nval <= 0).
int code_near_grid(const general_record& g, const mgrid_record& m, int ii, int jj, int kk, int nval);

// The same walk without a count: the common code of the assigned neighbours, or 0 when they
// differ or none is assigned.
int code_near_grid_mix(const general_record& g, const mgrid_record& m, int ii, int jj, int kk);

}  // namespace quorvin
