#pragma once
// Orbital values at batches of points near a grid node: the points of a product rule in the
// node's cell (x_a, y_b, z_c), evaluated the way the node kernels evaluate a node.
//
// The primitives summed are those of the node's screened list widened by half the cell's
// diagonal: primitive mu counts when its screening radius exceeds the distance from its nucleus
// to the node less that half-diagonal, so every primitive whose radius reaches one of the points
// (they lie in the cell) is summed, and a point misses only what the grid's own screening misses
// at a node. With the per-node lists switched off (general.okkeepngto false) every primitive
// counts: the single list of the density loops.
//
// Each primitive's factor along an axis is tabulated once per shell at the rule's coordinates of
// that axis (3 m exponentials per shell for m^3 points; a shell keeps the tables of an axis while
// the next cell has the same coordinates on it, as the cells of one grid line do along x and y),
// and its value at a point is the product (X Y) Z of three entries, the same numbers as the
// point evaluator's (fields/products.hpp). The orbital sums run over the list in screening order
// with the orbital columns of the node kernels (fieldgrid/node_kernels.hpp), several points at a
// time in register tiles; every column is the same chain of rounded products and additions on
// every processor variant and thread.
//
// Index bases: points, primitives, orbitals and screening positions 0-based; positions in bohr.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "fieldgrid/node_kernels.hpp"
#include "fields/point_context.hpp"

namespace quorvin {

// The prepared wavefunction of the batches (read-only once built; shared by all threads). It
// keeps references to the node kernels and the field context it was built from.
struct cell_kernels {
  // `reach`: the widening of the node lists, half the diagonal of the cells (bohr).
  cell_kernels(const grid_kernels& k, const field_context& ctx, double reach);
  const grid_kernels& k;
  const field_context& ctx;
  double reach = 0.0;
  bool screened = false;          // node lists by the radii (else every primitive)
  std::vector<int> order;         // primitive at each screening position
  std::vector<double> bound;      // per position: squared distances to the nucleus below which it counts
  std::vector<int> shell;         // per position: its shell in ctx.basis
  std::vector<int> px, py, pz;    // per position: shell table offset plus its power on each axis
  std::vector<std::array<double, 3>> atom_xyz;  // the nuclei of the blocks (by atom)
};

// Work storage of one thread, for rules of up to `max_axis` points per axis.
struct cell_scratch {
  cell_scratch(const cell_kernels& c, int max_axis);
  int max_axis = 0;
  std::vector<node_run> runs;                       // the widened list as runs of positions
  int nruns = 0;                                    // runs of the last batch
  std::array<std::vector<double>, 3> fac;           // fac[axis][t * table + offset + l]
  // Per shell and axis: the first and last coordinates its tables were made at, and their count
  // (0: never).
  std::vector<std::array<std::array<double, 2>, 3>> shell_at;
  std::vector<std::array<int, 3>> shell_points;
  std::vector<std::uint32_t> shell_stamp;           // shells whose tables this batch checked
  std::uint32_t stamp = 0;
  aligned_doubles v;    // primitive values: row p (of `stride` entries) for point p
  aligned_doubles psi;  // orbital values: row p (k.ncol entries) for point p
  std::size_t stride = 0;
};

// Orbital values at the points (xs[a], ys[b], zs[c]) around the node at (xn, yn, zn) into the
// rows (a * ys.size() + b) * zs.size() + c of s.psi: the real part of orbital q at q and, for a
// complex wavefunction, its imaginary part at k.ncolh + q (padded columns 0). Returns the number
// of primitives summed. At most s.max_axis points per axis.
int cell_orbitals(const cell_kernels& c, cell_scratch& s, double xn, double yn, double zn, std::span<const double> xs,
                  std::span<const double> ys, std::span<const double> zs);

// sum_q w_q |psi_q|^2 of one row of orbital values (weights padded with zeros to k.ncolh).
double row_density(const grid_kernels& k, const double* row, const double* w);

}  // namespace quorvin
