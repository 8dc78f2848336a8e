#pragma once
// Node kernels of the grid stage: the density, the ELF family and the orbital-resolved
// quantities at the nodes of the wavefunction grid.
//
// A node's primitive values are products of per-axis table entries (fieldgrid/axis_tables.hpp)
// over the node's screened list (fieldgrid/screening.hpp); the orbital values are then one small
// dense product psi_q = sum_mu c_q(mu) phi(mu). To make that product fast the kernels work on a
// prepared copy of the wavefunction (grid_kernels): primitives in screening order, so that a
// node's list is a few contiguous runs; orbital coefficients stored primitive-major with the
// orbitals contiguous (real parts, then imaginary parts only when some coefficient is complex);
// the per-axis tables in the same order. Along a grid line (fixed i, j) the x-y products of the
// tables are formed once for all nodes of the line.
//
// Each node's value depends only on the node: every sum runs in a fixed order (screening order
// of the primitives, ascending orbitals), so a grid filled by any number of threads is the same
// bit for bit, and a node evaluated alone (eval_node) equals the same node of a line.
//
// Conventions: node indices i, j, k and orbital indices are 0-based; an empty list gives the
// floor value 1e-10 (not for g_grid, which has no list). Orbital values are complex in general:
// densities use |psi|^2, mixed terms the conjugate of the first factor.

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "fields/field_formulas.hpp"
#include "numerics/vector_isa.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The quantity a kernel call computes at a node.
enum class node_field {
  rho,                // electron density sum_q occ_q |psi_q|^2 (rho_g)
  elf,                // ELF (elf_g), with the orbital-weight (okelfexc) and natural-orbital (oknat) forms;
                      // spin-polarised for an open shell (elf_open_shell_columns)
  elftd,              // ELF of a time-dependent wavefunction (elftd_g): current terms included
  elft,               // ELFt, the orbital-free approximation (elftsirelson_g)
  frontier_fraction,  // frontier fraction x of ELFx (x_g)
  elfx,               // ELFx, the ELF of a frontier side (elfx_g)
  rhox,               // weighted partial density of orbitals begin..fin (rhox_g)
  dd,                 // Fukui function f+ or f-, or dual descriptor f+ - f- (dd_g)
  rhoii,              // density of orbital imol: occ |psi|^2 (rhoii)
  rhod,               // spin density sum (alfa - beta) |psi|^2 (rhod)
  rhoij,              // Re(conj(psi_imol) psi_jmol) (rhoij)
  g_grid,             // sum_q occ_q |grad psi_q|^2 over every primitive, no list (g_grid)
  orbitals,           // every orbital value, into kernel_scratch::orbitals (the node's value is 0)
};

struct field_request {
  node_field kind = node_field::rho;
  int begin = 0;      // first orbital (rhox, frontier_fraction), 0-based
  int fin = -1;       // last orbital, inclusive
  bool flag = false;  // frontier_fraction: weights of the HOMO side
  int imol = 0;       // rhoii, rhoij
  int jmol = 0;       // rhoij
};

// Where a kernel takes a node's primitive list from.
enum class list_source {
  kept,        // the stored per-node lists (wfn.keep_count)
  on_the_fly,  // built for each node by the membership rule (field loops with the lists off)
  single,      // every primitive (density loops and later readers with the lists off)
};

// Storage aligned for vector loads.
template <class T>
struct aligned_allocator {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};
  aligned_allocator() = default;
  template <class U>
  aligned_allocator(const aligned_allocator<U>&) {}
  template <class U>
  struct rebind {
    using other = aligned_allocator<U>;
  };
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }
  template <class U>
  bool operator==(const aligned_allocator<U>&) const { return true; }
};
using aligned_doubles = std::vector<double, aligned_allocator<double>>;

// The wavefunction prepared for the node kernels (read-only once built; shared by all threads).
// It keeps pointers to the records it was built from, which must outlive it unchanged.
struct grid_kernels {
  const general_record* g = nullptr;
  const wfn_record* w = nullptr;
  const mgrid_record* m = nullptr;
  list_source lists = list_source::single;
  int ngto = 0, nmol = 0, nblock = 0;
  int npx = 0, npy = 0, npz = 0;
  std::vector<int> block_begin;       // first screening position of each block, nblock + 1
  std::vector<std::uint8_t> full;     // block lengths: the single list
  bool real = true;                   // every coefficient has a zero imaginary part
  bool has_wm = false;                // some primitive has a multiplier wm other than 1
  bool same_spin = true;              // alfa == beta for every orbital (else an open shell)
  int ncolh = 0;                      // orbital columns of one part (nmol rounded up to 4)
  int ncol = 0;                       // columns of a coefficient row: ncolh, or 2 ncolh if complex
  aligned_doubles coef;               // coef[r*ncol + q]: Re c_q at screening position r; Im at ncolh + q
  aligned_doubles coef_wm;            // the same times wm (only when has_wm)
  // Per-axis tables in screening order: t[a*ngto + r]; d1/d2 empty when the record lacks them.
  aligned_doubles x, y, z, dx, dy, dz, d2x, d2y, d2z;
  // Orbital data (padded with zeros to ncolh).
  std::vector<double> occ, alfa, beta, wgt, norm2, spin, elf_weight;
  int order = 2;                      // highest derivative tabulated
  int homo = -1, lumo = -1;
  double occ_homo = 0.0;              // occupation of the HOMO (0 when there is none)
  bool okelfexc = false, oknat = false, okhomo = false, oklumo = false;
  // The processor variant of the single-node, single-point and cell kernels built without fused
  // multiply-adds (node_gradient.cpp, cell_kernels.cpp): the widest the processor runs; the tests
  // set each one (every variant gives the same bits).
  vector_isa isa = vector_isa::plain;
};

// Prepares the kernels from the records: the per-axis tables (rho_derivative) and the screening
// order (init_needed_gto) must exist. `lists` says where node lists come from; kept needs the
// stored lists (falls back to single when they are absent). `order` is the highest derivative
// the requests will need (0 for the densities, 1 for the ELF, ELFx and g_grid, 2 for ELFt).
grid_kernels prepare_kernels(const general_record& g, const wfn_record& w, const mgrid_record& m,
                             list_source lists, int order = 2);

// A run of consecutive screening positions in a node's list.
struct node_run {
  int r0 = 0;   // first position
  int len = 0;  // number of positions
};

// Work storage of one thread, allocated once and reused for every node.
struct kernel_scratch {
  explicit kernel_scratch(const grid_kernels& k);
  std::vector<std::uint8_t> counts;   // prefix lengths of a line's nodes (npz * nblock)
  std::vector<int> reach;             // union of a line's prefixes per block
  std::vector<node_run> ranges;       // runs of one node's list
  aligned_doubles xy, dxy, xdy, d2xy, xd2y;          // line products by screening position
  aligned_doubles v, vx, vy, vz, vxx, vyy, vzz;       // one node's primitive values, compacted
  aligned_doubles psi, psie, gx, gy, gz, hx, hy, hz;  // orbital values and derivatives
  std::vector<double> w1, w2;         // orbital weights of the current request
  std::vector<double> line;           // values of one line
  // Orbital values of the nodes of the last `orbitals` request: the row of line node kk (the
  // node itself for eval_node: row 0) holds k.ncol doubles, Re psi_q at q and, for a complex
  // wavefunction, Im psi_q at k.ncolh + q; padded columns and nodes with an empty list are 0.
  aligned_doubles orbitals;
};

// Ends the run when `req` needs derivative tables that `k` was prepared without.
void check_request(const grid_kernels& k, const field_request& req);

// Values of `req` at the nodes (i, j, 0 .. npz-1) of one grid line into out[0 .. npz).
// eval_line and eval_node call check_request (inside a parallel loop, catch its exception
// through parallel_failure, or call check_request before the loop).
void eval_line(const grid_kernels& k, kernel_scratch& s, int i, int j, const field_request& req, double* out);

// Value of `req` at node (i, j, kk).
double eval_node(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, const field_request& req);

// Kernels under their own names (node (i, j, k), 0-based; orbitals 0-based).
double rho_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk);
double rhox_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, int begin, int fin);
double dd_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk);
double rhoii(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, int imol);
double rhod(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk);
double rhoij(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, int imol, int jmol);
double g_grid(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk);

// Gradient of the density at node (i, j, kk) over the node's list, as the density grid screens
// it: grad[a] = sum_q 2 a_q Re(conj(psi_q) d_a psi_q) with a = k.elf_weight (the orbital weights
// w with okelfexc, the occupations otherwise: the density paths' field, gradient_descent_wfn
// code 0, without the core density). Returns the list's length; an empty list gives (0, 0, 0).
// Needs the first-derivative tables (order >= 1). Built without fused multiply-adds
// (fieldgrid/node_gradient.cpp): every processor variant gives the same bits.
int rho_gradient_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, double grad[3]);

// Orbital pair sum of the ELF over column arrays (entry q the real part of orbital q, entry
// k.ncolh + q its imaginary part for a complex wavefunction; weights a padded with zeros to
// k.ncolh): sum over p < q of a_p a_q D_pq, D_pq = sum_c |psi_p conj(d_c psi_q) - d_c psi_p
// conj(psi_q)|^2; with `current` the self terms p = q are added with half weight (the
// time-dependent form).
double elf_pair_sum_columns(const grid_kernels& k, const double* a, const double* psi, const double* gx,
                            const double* gy, const double* gz, bool current);

// ELF of an open shell (elf_spin_closed_form) from the same column arrays: each spin's density
// (weights alfa, beta) and pair sum. The ELF of the grid (node_field::elf without natural orbitals
// or orbital weights, and node_field::elftd with its current terms) takes this form whenever
// some orbital's alfa and beta differ (!same_spin).
double elf_open_shell_columns(const grid_kernels& k, const double* psi, const double* gx, const double* gy,
                              const double* gz);

// Core density at node (i, j, k): sum_mu Re c_edf(mu) X Y Z over every core-density primitive,
// from the core tables without their 1e-10 offsets, never negative; 0 without core primitives.
double rho_edf_g(const wfn_record& w, int i, int j, int k);

// Value of orbital imol at node (i, j, k) over every primitive in ascending order, in single
// precision as the basin overlaps take it (each product and partial sum rounded to float).
std::complex<float> phi_ijk(const wfn_record& w, int i, int j, int k, int imol);

}  // namespace quorvin
