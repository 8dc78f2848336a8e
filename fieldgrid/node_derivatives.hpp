#pragma once
// Orbital values, gradients and second derivatives at the nodes of one grid line, for the node
// kernels that need the Hessian of the density (reduced density gradient, aNCI), its Laplacian,
// or the value of a single orbital.
//
// Built on the prepared wavefunction of the node kernels (fieldgrid/node_kernels.hpp): the
// primitives in screening order, the per-axis tables in that order, the orbital coefficients
// primitive-major with the orbitals contiguous (real parts, then imaginary parts for a complex
// wavefunction). A node's primitive derivatives are products of three table entries; along a
// line (fixed i, j) the x-y products are formed once for all nodes. The orbital sums run over
// the node's screened list in screening order, so a node's values do not depend on the thread
// or on the other nodes of its line.
//
// Orbital outputs are column arrays: entry q holds the real part of orbital q, entry ncolh + q
// its imaginary part (complex wavefunctions only). Indices are 0-based.

#include <cstdint>
#include <utility>
#include <vector>

#include "fieldgrid/grid_fill.hpp"
#include "fieldgrid/node_kernels.hpp"
#include "fields/point_context.hpp"

namespace quorvin {

// What a node needs: orbital values only, values and gradients, or values, gradients and the
// pure second derivatives (xx, yy, zz), or all second derivatives (mixed ones too).
enum class derivative_level { value = 0, gradient = 1, laplacian = 2, hessian = 3 };

// Work storage of one thread (allocated once, reused for every line).
struct derivative_scratch {
  explicit derivative_scratch(const grid_kernels& k);
  kernel_scratch base;                 // lists, runs, line products, compacted values, orbital sums
  aligned_doubles dxdy;                // X' Y' line products
  aligned_doubles vxy, vxz, vyz;       // compacted mixed second derivatives of one node
  aligned_doubles hxy, hxz, hyz;       // mixed second derivatives of the orbitals
  const std::uint8_t* counts = nullptr;  // prefix lengths of the line's nodes
  std::size_t stride = 0;                // bytes between two nodes' prefix lengths (0: one set)
  int nr = 0;                            // runs of the current node
  int len = 0;                           // primitives of the current node
};

// Sets up line (i, j): the node lists of the line (stored, built on the fly or the single list,
// as the kernels were prepared) and the line products of the tables that `level` needs. Ends
// the run when the kernels were prepared without those derivative tables.
void begin_line(const grid_kernels& k, derivative_scratch& s, int i, int j, derivative_level level);

// Takes node kk of the current line: its runs of screening positions; returns the list length.
int take_node(const grid_kernels& k, derivative_scratch& s, int kk);

// Orbital sums of the current node kk for the orbitals q0 <= q < q1 (rounded out to the padded
// columns): psi into s.base.psi; with `level` >= gradient the gradients into gx, gy, gz; >=
// laplacian the pure second derivatives into hx, hy, hz; hessian adds hxy, hxz, hyz.
void node_orbitals(const grid_kernels& k, derivative_scratch& s, int kk, derivative_level level, int q0, int q1);

// Single nodes and single points over a node's own list (not a line's), for the gradient tables
// of the off-grid paths. Built without fused multiply-adds (fieldgrid/node_gradient.cpp), so
// every processor variant gives the same bits. They need the second-derivative tables (order 2).
//
// Node (i, j, kk): its runs and the orbital values over them into s.base.psi; returns the list's
// length (0: nothing is summed).
int node_values_g(const grid_kernels& k, derivative_scratch& s, int i, int j, int kk);
// After node_values_g of node (i, j, kk): its nine orbital derivatives, the gradients into
// s.base.gx, gy, gz, the pure second derivatives into hx, hy, hz and the mixed ones into hxy, hxz,
// hyz.
void node_derivatives_g(const grid_kernels& k, derivative_scratch& s, int kk);
// The point (x, y, z) over the list of node (i, j, kk): the primitive values and derivatives
// from the point evaluator's per-axis tables at the point (ws; the numbers of
// fields/products.hpp), laid out as a node's, and the orbital values into s.base.psi; returns the
// list's length.
int point_values_g(const grid_kernels& k, const field_context& ctx, point_workspace& ws, derivative_scratch& s,
                   double x, double y, double z, int i, int j, int kk);
// After point_values_g: the nine orbital derivatives at the point, as node_derivatives_g.
void point_derivatives_g(const grid_kernels& k, derivative_scratch& s);

// Density gradient and Hessian from the orbital sums of the node (weights occ):
// d_a rho = sum_q 2 occ_q Re(conj(psi_q) d_a psi_q),
// d_a d_b rho = sum_q 2 occ_q [Re(conj(psi_q) d_a d_b psi_q) + Re(conj(d_a psi_q) d_b psi_q)].
// hess is row-major 3 x 3 (symmetric).
void node_density_derivatives(const grid_kernels& k, const derivative_scratch& s, double grad[3], double hess[9]);

// Sum over the orbitals of 2 occ_q (|d_a psi_q|^2 + Re(conj(psi_q) d_a d_a psi_q)) over a = x, y, z:
// the Laplacian of the density (needs level laplacian).
double density_laplacian(const grid_kernels& k, const derivative_scratch& s);

// Pair sum of the ELF, sum over orbital pairs p < q of (alfa_p alfa_q + beta_p beta_q) D_pq with
// D_pq = sum_a |psi_p conj(d_a psi_q) - d_a psi_p conj(psi_q)|^2 (needs level gradient).
double elf_pair_sum(const grid_kernels& k, const derivative_scratch& s);

// Runs line(s, i, j, n0) for every line (i, j) of the grid, n0 the number of its node k = 0, on
// nthreads threads with one derivative_scratch s per thread (parallel_lines of grid_fill.hpp).
// Each call must write only the nodes of its own line.
template <class Line>
void for_each_line(const grid_kernels& k, int nthreads, Line&& line) {
  parallel_lines<derivative_scratch>(k, nthreads, std::forward<Line>(line));
}

}  // namespace quorvin
