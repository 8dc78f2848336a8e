#pragma once
// The `qct` record: critical points, attractors and basins of the analysed field, and
// the basin results that the population, report and IQA phases add.

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvin {

// One critical point of a field.
struct critical_points {
  double x = 100.0, y = 100.0, z = 100.0;          // position (bohr)
  std::array<std::array<double, 3>, 3> hess{};    // Hessian
  std::array<double, 3> eigen{};                   // its eigenvalues, ascending
  double f = 0.0;                                  // field value
  double norm = 0.0;                               // gradient norm
  int rang = 0, sign = 0;                          // rank and signature
  int sym = 0;                                     // flat-direction count
  int synaptic = 0;                                // synaptic code
  std::string name;                                // label (16 characters in files)
  int i = 0, j = 0, k = 0;                         // nearest grid node (0-based), basin attractors
  double radius = 0.0;                             // trust radius of a basin attractor (bohr)

  // Local descriptors of the density at the point (density search only; atomic units).
  double rho = 0.0;                      // density without core term
  std::array<double, 3> grad{};          // its gradient
  double normgrad = 0.0, gra = 0.0;      // |grad| and |grad|^2
  double tw = 0.0;                       // |grad|^2/rho
  double ellipticity = 0.0;              // lambda1/lambda2 - 1
  double lap = 0.0;                      // Laplacian
  double ke = 0.0, ve = 0.0, h = 0.0;    // kinetic (G), virial (V) and total (H = G + V) energy densities
  double lt = 0.0;                       // local temperature 2G/(3 rho)
  double vwke = 0.0, tkep = 0.0;         // von Weizsaecker and Pauli kinetic energy densities
  double rdg = 0.0, aelf = 0.0, lf = 0.0, bm = 0.0, sed = 0.0;
  std::array<double, 3> edp{};           // -rho r
  double nedp = 0.0, radiald = 0.0, shapef = 0.0;
  double mpn = 0.0;                      // bare nuclear potential
  double mep = 0.0, alep = 0.0;          // electrostatic potential and mep/rho
  double elf = 0.0, ke_elf = 0.0;        // ELF and the kinetic energy density it implies
  double fuk = 0.0;                      // Fukui function or dual descriptor
  double dgex = 0.0, dgey = 0.0, dgez = 0.0;  // gradient of the Pauli kinetic energy density
};

// One basin: its attractor and the integrated results.
struct basin {
  double xbas = 0.0, ybas = 0.0, zbas = 0.0;  // attractor position (bohr)
  std::string name;                           // label
  int z = 0;                                  // attached atomic number
  int synaptic = 0;                           // synaptic order
  bool keep = true;                           // included in the results
  long long npt = 0;                          // node count
  double vol = 0.0;                           // volume (bohr^3)
  double pop = 0.0;                           // population (electrons)
  double sd = 0.0;                            // spin population
  double homo = 0.0, lumo = 0.0, dd = 0.0;    // condensed Fukui values
  int nuc = 0;
  double err = 0.0;
  float var = 0.0f, li = 0.0f;                // variance, localisation index
  double radius = 0.0;                        // trust radius (bohr)
  double beta_radius = 0.0;                   // core radius (bohr)
  int i = 0, j = 0, k = 0;                    // attractor node (0-based, inside the grid)
  std::vector<std::array<double, 3>> merged;  // the other attractors of a merged group (bohr)
  int nbeta = 0;
  std::array<double, 10> m{};                 // multipoles, indices 0..9
  double m1_norm = 0.0, m2_norm = 0.0, edipole = 0.0, ndipole = 0.0;
  double ked = 0.0, vnn = 0.0, ven = 0.0, h = 0.0, veeco = 0.0, veexc = 0.0, veex = 0.0,
         veec = 0.0, vee = 0.0;               // IQA energies
};

// Overlaps of the orbitals over the basins, S_ab(A) = integral over basin A of conj(phi_a) phi_b
// dV, for the basin codes A = 0..nbas (0: the unassigned nodes) and the orbitals a, b =
// 0..nmol-1 of wfn.mos (0-based, every orbital whatever its occupation). Basin A's block is the
// nmol x nmol Hermitian matrix at v[A * nmol * nmol + a * nmol + b]; the blocks of basins
// without `keep` (and block 0 unless a driver says otherwise) are 0.
struct orbital_overlaps {
  int nbas = 0, nmol = 0;
  std::vector<std::complex<double>> v;
  bool empty() const { return v.empty(); }
  void resize(int basins, int orbitals) {
    nbas = basins;
    nmol = orbitals;
    v.assign(static_cast<std::size_t>(basins + 1) * static_cast<std::size_t>(orbitals) * static_cast<std::size_t>(orbitals), {});
  }
  std::complex<double>* block(int a) { return v.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(nmol) * static_cast<std::size_t>(nmol); }
  const std::complex<double>* block(int a) const {
    return v.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(nmol) * static_cast<std::size_t>(nmol);
  }
  std::complex<double>& operator()(int basin, int a, int b) { return block(basin)[static_cast<std::size_t>(a) * nmol + b]; }
  const std::complex<double>& operator()(int basin, int a, int b) const {
    return block(basin)[static_cast<std::size_t>(a) * nmol + b];
  }
};

struct qct_record {
  std::vector<critical_points> cp;        // critical points (0-based)
  std::vector<critical_points> attractor; // attractors (index = basin code, 0 unused)
  std::vector<basin> bas;                 // basins, index = basin code 0..nbas
  std::vector<basin> bas_at;              // atomic basins used inside ELF runs
  double th_spurious = 0.0;               // threshold of the spurious critical-point filter
  int natt = 0;                           // attractors (maxima) of the last grid-field search
  int nmin = 0;                           // minima of the last grid-field search (MEP)
  std::vector<std::vector<double>> atom_contrib;
  std::vector<std::vector<double>> bond_polarity;
  std::vector<std::vector<float>> basin_distance;
  std::vector<int> group;                 // symmetry group of each basin (index = code, 1..current_group)
  std::vector<bool> symm;                 // the basin represents its group (index = code)
  int current_group = 0;                  // number of symmetry groups

  // ---- step control of the basin assignment, set by the basin phase ----
  double stepc = 0.0;                     // step of the off-grid gradient paths (bohr)
  double gradient_norm_min = 0.0;         // of the steep_grad: preset; no path ends on it (a fixed
                                          // norm change does not scale with the step)
  bool henkelman_correction = true;       // near-grid walks take correction sub-steps
  int nhenkelman = 3;                     // number of those sub-steps
  int nsym = 2;                           // number of per-type basin cubes written
  double dxx = 0.0, dyy = 0.0, dzz = 0.0; // half grid steps (bohr)
  int codecalc = -1;                      // gradient of the paths: 0 density, 1 ELF, -1 the field
  std::int64_t nthresh = 0;               // nodes listed by the sorted sweep

  // ---- results read by the reports ----
  // Localisation-delocalisation matrix of the covariance analysis, indexed by basin code
  // (rows and columns 1..nbas; row and column 0 unused).
  std::vector<std::vector<double>> ldm;
  // Covariance of the basin populations (same indexing as ldm), filled by the covariance
  // analysis or read back with the localisation-delocalisation file.
  std::vector<std::vector<double>> cov;
  // Basin overlaps of the orbitals: from the integration of a `pop:cov` run until the
  // covariance analysis has used them (it releases them).
  orbital_overlaps scov;

  // ---- marks of the population stage ----
  std::vector<std::uint8_t> gr_beta;      // per node: 1 inside a core cube of the populations
};

// Basins 1..n that both a run's basin count `nbas` and the basin table of `qct` cover.
inline int covered_basins(int nbas, const qct_record& qct) {
  return std::clamp(nbas, 0, std::max(0, static_cast<int>(qct.bas.size()) - 1));
}

}  // namespace quorvin
