#pragma once
// The `mgrid` record: the one regular 3D grid of a run, its per-node arrays and the
// names of the grid-derived files.
//
// Geometry (all lengths in bohr, angles in radians):
//   node indices (i, j, k) are 0-based: i in [0, npx), j in [0, npy), k in [0, npz);
//   node number n (0-based) = (i*npy + j)*npz + k, k fastest, then j, then i; every
//   per-node array, the values of a cube file and the codes of a basin file are in this order;
//   node (i, j, k) lies at origin + i*sx + j*sy + k*sz, the origin being
//   (xorigin, yorigin, zorigin) of the `general` record; sx, sy, sz need not be orthogonal.
//   The orthogonal box frame ("xc" coordinates) puts node (i, j, k) at
//   origin + (i*sx[0], j*sy[1], k*sz[2]); it equals Cartesian space for orthogonal grids.
// The node and coordinate helpers (`ijk`, `grx`, `gry`, `grz`, `x_to_index`, `x_to_xc`,
// `xc_to_x`, `xc_to_index`, `index_to_xc`, `code_near_grid`, `code_near_grid_mix`) are in
// grid/grid_model.hpp; the grid is laid out by grid/grid_build.hpp, grid/cube_reader.hpp and
// grid/vasp.hpp.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvin {

// The two basin codes of one grid node: 0 = not assigned, otherwise 1..nbas.
// The basin sweep writes codes while neighbour tests read those of other nodes: use
// load_code/store_code there (whole 32-bit values, relaxed order).
struct grid_point {
  std::int32_t code = 0;   // basin of the analysed field
  std::int32_t coder = 0;  // density (atomic) basin of the same node
};

// Atomic (relaxed) read and write of a node's field basin code.
inline std::int32_t load_code(const grid_point& p) {
  return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(p.code)).load(std::memory_order_relaxed);
}
inline void store_code(grid_point& p, std::int32_t code) {
  std::atomic_ref<std::int32_t>(p.code).store(code, std::memory_order_relaxed);
}

// The part of one boundary node's cell that lies in a basin other than the node's own: the basin
// phase measures where the basin boundary crosses the cell, and the integrations split the cell
// accordingly (the rest stays with the node's code).
struct node_share {
  std::int64_t node = 0;   // node number
  std::int32_t basin = 0;  // the other basin, 1..nbas
  float fraction = 0.0f;   // share of the node's cell volume, in (0, 1]
  float weight = 0.0f;     // share of the cell's integrals (of its density), in (0, 1]
};

// The order of split cells (mgrid.shares): by node, then by basin.
struct share_order {
  bool operator()(const node_share& x, const node_share& y) const {
    return x.node != y.node ? x.node < y.node : x.basin < y.basin;
  }
};

struct mgrid_record {
  // ---- geometry ----
  int npx = 0, npy = 0, npz = 0;          // node counts along sx, sy, sz
  std::int64_t npxyz = 0;                 // npx*npy*npz
  std::int64_t save_npxyz = 0;            // node count of the grid built from the wavefunction (0: none)
  std::array<double, 3> sx{}, sy{}, sz{}; // step vectors (bohr)
  std::array<std::array<double, 3>, 3> sc{};        // step matrix, sc[row][col]: column 0 = sx, 1 = sy, 2 = sz
  std::array<std::array<double, 3>, 3> sc_cubic{};  // diag(sx[0], sy[1], sz[2]); no phase reads it
  double dx = 0.1, dy = 0.1, dz = 0.1;    // step lengths (bohr); |s| + 1e-10 after the cell routine
  double dv = 0.001;                      // volume of one node's cell (bohr^3), the integration weight
  double fdx = 0.0, fdy = 0.0, fdz = 0.0; // steps of the orthogonal box frame (fractional after CAR:)
  double a = 0.0, b = 0.0, c = 0.0;       // cell edges (bohr)
  double alfa = 0.0, beta = 0.0, gama = 0.0;  // cell angles (radians): sy^sz, sx^sz, sx^sy
  double volume = 0.0;                    // dimensionless cell factor sqrt(1 - cos^2... + 2 cos cos cos)
  double vcell = 0.0;                     // cell volume a*b*c*volume (bohr^3)
  std::string systeme;                    // lattice system of a converted periodic cell; empty otherwise
  double acell = 0.0;                     // scale factor of a VASP file
  // Lattice matrices of the VASP conversion: frac[row][col], column j = image of fractional axis j
  // in the standard orientation (a along x, b in the xy plane); inv_frac its inverse.
  std::array<std::array<double, 3>, 3> frac{}, inv_frac{};

  // ---- per-node arrays (npxyz entries each once allocated) ----
  std::vector<std::int32_t> ix, iy, iz;   // 0-based indices i, j, k of each node
  std::vector<grid_point> gr;             // basin codes
  std::vector<node_share> shares;         // split boundary cells, sorted by node then basin
  std::vector<float> grf;                 // analysed field
  std::vector<float> grho;                // density when the field is not the density
  std::vector<double> grex;               // ELF of a frontier orbital: per-node ratio
  std::vector<double> glambda;            // sign(lambda2) * rho (NCI colouring)
  std::vector<double> lrho;               // work array of the numerical Laplacian integration
  std::vector<float> list_near;           // list of the basin stage
  std::vector<float> msb, mxb, myb, mzb;  // work arrays of the quadrature potential grids

  // ---- basins and grid statistics ----
  int nbas = 0;                           // number of basins (codes 1..nbas)
  double st = 0.0;                        // mean step (dx + dy + dz)/3
  double average = 0.0, deviation = 0.0;  // mean and standard deviation of the field
  double maxf = 0.0, minf = 0.0;          // largest and smallest field value
  double localisation_index = 0.0;

  // ---- names of the grid-derived files ----
  std::string filebas, filecp, filecpvmd, filerbas, filesyn;
  std::string filexyz;                     // atoms xyz file, once the grid report has written it
  std::array<std::string, 7> filesyntype;  // names handed to the VMD writers (0 = script base)
};

}  // namespace quorvin
