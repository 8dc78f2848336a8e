#pragma once
// What every point evaluator of the fields subsystem reads: the run's records (by reference) and a
// compact, read-only copy of the wavefunction laid out for fast evaluation, plus the per-thread
// scratch that one evaluation writes.
//
// Use:
//   const field_context ctx(rs);            // once per phase, after the wavefunction, its
//                                           // orbital weights and norms are final
//   #pragma omp parallel
//   { point_workspace ws(ctx);              // one per thread, allocated once
//     #pragma omp for
//     for (...) { double f = eval(ctx, ws, x, y, z); ... } }
//
// The context copies the primitives (grouped into shells: one exponent on one centre, whose
// Gaussian exponentials every primitive built on it shares), the orbital weights and, when every
// coefficient is real (the usual case), the real coefficients transposed so that the orbital sums
// run as vectorisable updates over the orbitals. Rebuild it when the wavefunction changes. The
// switches of `general` are read at every call. A context is read-only: any number of threads may
// share it. A workspace belongs to one thread; no evaluator allocates memory.
//
// Index bases: primitives, orbitals and atoms 0-based; positions in bohr.

#include <array>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "integrals/potential.hpp"
#include "state/run_state.hpp"

namespace quorvin {

using vec3 = std::array<double, 3>;
using mat3 = std::array<vec3, 3>;

// One exponent on one centre.
struct point_shell {
  double x = 0.0, y = 0.0, z = 0.0;  // centre (bohr)
  double alfa = 0.0;                 // exponent (bohr^-2)
  int lmax = 0;                      // largest power on any axis among its primitives
  int offset = 0;                    // first entry of its per-axis factor tables in a workspace
};

// One Cartesian primitive: its shell and powers.
struct point_primitive {
  int shell = 0;
  int lx = 0, ly = 0, lz = 0;
  double wm = 1.0;  // coefficient multiplier of the frontier-weighted sums
};

// A set of primitives (the orbital primitives or the core-density primitives).
struct point_basis {
  std::vector<point_shell> shells;
  std::vector<point_primitive> prims;
  int table_size = 0;  // sum over the shells of lmax + 1
};

// Index of the primitive products and orbital derivatives kept by a workspace.
enum product_index : int {
  p_v = 0,                      // value
  p_x = 1, p_y = 2, p_z = 3,    // first derivatives
  p_xx = 4, p_yy = 5, p_zz = 6, // second derivatives along one axis
  p_xy = 7, p_xz = 8, p_yz = 9, // mixed second derivatives
  n_products = 10
};

class field_context {
 public:
  field_context(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                const cube_record& cube);
  explicit field_context(const run_state& rs)
      : field_context(rs.general, rs.wfn, rs.mgrid, rs.cube) {}
  field_context(const field_context&) = delete;
  field_context& operator=(const field_context&) = delete;

  const general_record& general;
  const wfn_record& wfn;
  const mgrid_record& mgrid;
  const cube_record& cube;

  int ngto = 0;  // primitives (min of the count and the stored records)
  int nmol = 0;  // orbitals
  point_basis basis;  // orbital primitives
  point_basis core;   // core-density primitives (ngto_edf of them)
  std::vector<double> core_coef;  // real parts of the core-density coefficients

  // True when every coefficient of every orbital has a zero imaginary part.
  bool real = true;
  // Real coefficients (filled only when `real`), orbital by orbital: cr[q * ngto + mu], and
  // transposed: ct[mu * nmol + q] (for sums over a node's primitive list).
  std::vector<double> cr, ct;

  // Orbital weights widened to double precision (0-based orbitals).
  std::vector<double> occ, alfa, beta, w, norm2;
  // Spin weights in single precision (products of two are formed in single precision).
  std::vector<float> alfa_f, beta_f;
  // alfa - beta formed in single precision and widened.
  std::vector<double> spin_diff;
  // True when alfa == beta for every orbital (a closed shell).
  bool same_spin = true;

  // The table of the electrostatic potential (integrals subsystem), built on first use by
  // whichever thread asks first; read-only afterwards.
  const mep_table& mep() const;

 private:
  mutable std::once_flag mep_once_;
  mutable std::unique_ptr<mep_table> mep_;
};

// Scratch of one thread: per-shell factor tables, primitive products and orbital values.
struct point_workspace {
  explicit point_workspace(const field_context& ctx);

  // Per-axis factor tables f[order][axis][offset + l], order 0..2 (value, first, second).
  std::array<std::array<std::vector<double>, 3>, 3> fac;
  // The same for the core primitives.
  std::array<std::array<std::vector<double>, 3>, 3> core_fac;
  // Primitive products chi[k][mu] (k = product_index) and the wm-weighted value products.
  std::array<std::vector<double>, n_products> chi;
  std::vector<double> chie;
  // Orbital values and derivatives: real path ps[k][q], complex path pc[k][q].
  std::array<std::vector<double>, n_products> ps;
  std::array<std::vector<std::complex<double>>, n_products> pc;
  std::vector<double> pse;                    // wm-weighted values (real path)
  std::vector<std::complex<double>> pce;      // wm-weighted values (complex path)
  // Node primitive list built on demand (per-node lists switched off).
  std::vector<std::int32_t> node_list;
  // Shells whose tables the current list walk has filled (marked with the call's stamp).
  std::vector<std::uint32_t> shell_stamp;
  // The point coordinate along each axis at which each orbital shell's tables in `fac` were
  // last made, and up to which order (NaN, -1: never): a point on the same grid line as the one
  // before keeps two axes' tables.
  std::vector<std::array<double, 3>> shell_at;
  std::vector<std::array<int, 3>> shell_order;
  std::uint32_t stamp = 0;
};

}  // namespace quorvin
