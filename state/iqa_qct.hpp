#pragma once
// The `iqa_qct` record: storage of the interacting-quantum-atoms decomposition.
//
// Index bases: basin codes 1..nbas as in the basin table (entry 0 of every per-basin array is
// unused and stays 0); nuclei 0-based as in general.atoms; orbitals 0-based.

#include <cstddef>
#include <vector>

namespace quorvin {

// One two-dimensional single-precision block whose extent differs from element to element.
struct mat2d {
  int rows = 0, cols = 0;
  std::vector<float> val;  // column by column
};

// The quadrature points of one basin (iqa/basin_grid.hpp): points of the attractor-centred grids
// whose nearest grid node carries the basin's code, grid after grid, shell by shell (inner shells
// first), direction by direction within a shell; every array has one entry per point.
struct basin_points {
  std::vector<double> xbas, ybas, zbas;           // position (bohr)
  std::vector<double> sdbas;                      // quadrature weight (no 4 pi)
  std::vector<double> srbasa, srbasb;             // alpha and beta densities
  std::vector<double> sgrbasa, sgrbasb, sgrbasc;  // |grad rho_a|^2, |grad rho_b|^2, grad rho_a . grad rho_b
  std::vector<double> staubasa, staubasb;         // tau_a, tau_b = 1/2 sum_i w_i |grad psi_i|^2
  // Values of the orbitals that carry electrons (iqa_qct_record::orbitals), orbital by orbital:
  // entry m * size() + k is orbital orbitals[m] at point k. Empty without exact exchange.
  std::vector<double> sphi;
  std::size_t size() const { return sdbas.size(); }
};

struct iqa_qct_record {
  // Kinetic energy (hartree) of the electrons inside the core cube of each basin, index = basin
  // code (entry 0 unused); filled by the population stage in IQA runs.
  std::vector<double> kinetic_energy_core;
  // Orbital-pair monopoles and dipoles over the basins (IQA runs with basin moments):
  // [basin code][a * nmol + b] for orbitals a <= b (0-based); row 0 unused.
  std::vector<std::vector<double>> popie, mxie, myie, mzie;

  // ---- settings of the phase ----
  double nradial = 300.0;   // radial points per basin (a whole number)
  double nangular = 110.0;  // Lebedev directions per radial point
  bool ok_x_hf = false;     // exact (Hartree-Fock-type) exchange is computed
  double a0 = 1.0;          // weight of the exact exchange in the exchange-correlation energy

  // ---- results (hartree), kept until the end of the run unless said otherwise ----
  std::vector<double> kinetic_energy;          // per basin; released at the end of the phase
  std::vector<std::vector<double>> ven;        // ven[b][k]: electrons of basin b, nucleus k (negative)
  std::vector<std::vector<double>> vnn;        // vnn[i][j]: nuclei attached to basins i and j
  std::vector<std::vector<double>> eecl;       // Coulomb: inter-basin off the diagonal, intra on it
  std::vector<std::vector<double>> eexc;       // exchange(-correlation), the same way

  // ---- basin quadrature, released at the end of the phase (nkbas stays) ----
  std::vector<int> nkbas;                      // points of each basin
  std::vector<basin_points> points;            // the points of each basin
  std::vector<int> orbitals;                   // orbitals whose values the points hold
};

}  // namespace quorvin
