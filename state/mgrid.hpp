#pragma once
// The `mgrid` record: the one regular 3D grid of a run, its per-node arrays and the
// names of the grid-derived files. Node n (0-based) = (i*npy + j)*npz + k with 0-based
// i, j, k, k fastest; node (i, j, k) lies at origin + i*sx + j*sy + k*sz.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvin {

// The two basin codes of one grid node: 0 = not assigned, otherwise 1..nbas.
struct grid_point {
  std::int32_t code = 0;   // basin of the analysed field
  std::int32_t coder = 0;  // density (atomic) basin of the same node
};

struct mgrid_record {
  // ---- geometry ----
  int npx = 0, npy = 0, npz = 0;
  std::int64_t npxyz = 0;
  std::int64_t save_npxyz = 0;            // node count of the grid built from the wavefunction
  std::array<double, 3> sx{}, sy{}, sz{}; // step vectors (bohr)
  std::array<std::array<double, 3>, 3> sc{};        // columns sx, sy, sz
  std::array<std::array<double, 3>, 3> sc_cubic{};
  double dx = 0.1, dy = 0.1, dz = 0.1;    // step lengths (bohr)
  double dv = 0.001;                      // volume of one cell (bohr^3)
  double fdx = 0.0, fdy = 0.0, fdz = 0.0; // steps of the orthogonal box frame
  double a = 0.0, b = 0.0, c = 0.0;       // cell edges (bohr)
  double alfa = 0.0, beta = 0.0, gama = 0.0;  // cell angles (radians)
  double volume = 0.0;                    // dimensionless cell factor
  double vcell = 0.0;                     // cell volume (bohr^3)
  std::string systeme;                    // crystal system of a converted periodic cell
  double acell = 0.0;
  std::array<std::array<double, 3>, 3> frac{}, inv_frac{};

  // ---- per-node arrays ----
  std::vector<std::int32_t> ix, iy, iz;   // 0-based indices of each node
  std::vector<grid_point> gr;             // basin codes
  std::vector<float> grf;                 // analysed field
  std::vector<float> grho;                // density when the field is not the density
  std::vector<double> grex;               // ELF of a frontier orbital: per-node ratio
  std::vector<double> glambda;            // sign(lambda2) * rho (NCI colouring)
  std::vector<double> lrho;               // work array of the numerical Laplacian integration
  std::vector<float> list_near;

  // ---- basins and grid statistics ----
  int nbas = 0;                           // number of basins (codes 1..nbas)
  double st = 0.0;                        // mean step
  double average = 0.0, deviation = 0.0;
  double maxf = 0.0, minf = 0.0;
  double localisation_index = 0.0;

  // ---- names of the grid-derived files ----
  std::string filebas, filecp, filecpvmd, filerbas, filesyn, filexyz;
  std::array<std::string, 7> filesyntype;  // names handed to the VMD writers (0 = script base)
};

}  // namespace quorvin
