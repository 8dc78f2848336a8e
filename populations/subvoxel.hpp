#pragma once
// Sub-voxel Gauss-Legendre rules: the integral of a density over the grid cell of one node.
//
// The cell of a node is the axis-aligned box of edges dx, dy, dz (the step lengths of the grid)
// centred on the node; on the grids of wavefunction runs (axes along x, y, z) these cells tile
// the grid box. The product rule of order m samples m^3 points x + q_i dx/2, y + q_j dy/2,
// z + q_k dz/2 with weights w_i w_j w_k (i the outermost index); the weights of one axis add up
// to 2, so the weighted sum over 8 is the mean over the cell.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "fieldgrid/cell_kernels.hpp"
#include "fields/point_context.hpp"

namespace quorvin {

// Gauss-Legendre rule on [-1, 1] from the built-in tables (initial_gausslegendre): n points
// (n = the order asked for, 20 above 20, 0 for an order below 1), weights w and abscissae q.
struct gl_rule {
  int n = 0;
  std::array<double, 20> w{}, q{};
};
gl_rule gauss_legendre(int order);

// Visits the m^3 points of the product rule r on the box of edges hx, hy, hz centred on
// (xc, yc, zc): visit(x, y, z, w_i w_j w_k), i (x) outermost and k (z) innermost.
template <class Visit>
void cell_points(const gl_rule& r, double xc, double yc, double zc, double hx, double hy, double hz, Visit&& visit) {
  for (int i = 0; i < r.n; ++i) {
    const double x = xc + 0.5 * hx * r.q[static_cast<std::size_t>(i)];
    for (int j = 0; j < r.n; ++j) {
      const double y = yc + 0.5 * hy * r.q[static_cast<std::size_t>(j)];
      const double wij = r.w[static_cast<std::size_t>(i)] * r.w[static_cast<std::size_t>(j)];
      for (int k = 0; k < r.n; ++k) {
        visit(x, y, zc + 0.5 * hz * r.q[static_cast<std::size_t>(k)], wij * r.w[static_cast<std::size_t>(k)]);
      }
    }
  }
}

// Mean of f(x, y, z) over that box: (1/8) sum of the weighted values, summed in double precision
// from 0 in the order of cell_points; 0 for an empty rule.
template <class F>
double cell_mean(const gl_rule& r, double xc, double yc, double zc, double hx, double hy, double hz, F&& f) {
  double s = 0.0;
  cell_points(r, xc, yc, zc, hx, hy, hz, [&](double x, double y, double z, double w) { s += w * f(x, y, z); });
  return 0.125 * s;
}

// The cell rules of a wavefunction phase: the orbitals at the points of a node's cell, evaluated
// over the node's list widened by half the cell's diagonal with per-axis tables at the rule's
// coordinates (fieldgrid/cell_kernels.hpp), as a node of the grid costs. Built once per phase
// from the phase's node kernels (populations/stage_common.hpp, population_kernels); read-only
// afterwards, shared by the threads. The records of `ctx` and `k` must outlive it.
struct cell_sampler {
  cell_sampler(const field_context& ctx, const grid_kernels& k);
  const field_context& ctx;
  cell_kernels cells;
  // Orbital weights padded with zeros to the orbital columns: those of rho_wfn (w with okelfexc
  // or okelfx, occ otherwise), of the spin density (alfa - beta) and the occupations.
  std::vector<double> rho_weight, spin_weight, occ_weight;
};

// One thread's storage for the rules of up to `max_order` points per axis.
struct cell_sample {
  cell_sample(const cell_sampler& c, int max_order);
  point_workspace ws;  // the point evaluator's, for the core terms
  cell_scratch cells;
  std::array<double, 20> x{}, y{}, z{};
};

// The orbital values at the m^3 points of rule r in the cell of the node at (xc, yc, zc) (the
// box of cell_points with the grid's steps): visit(row, w_i w_j w_k, x, y, z) for every point
// (x, y, z) in the order of cell_points, `row` the orbital values in the layout of cell_orbitals
// (k.ncol doubles: real parts at q, imaginary parts at k.ncolh + q for a complex wavefunction).
template <class Visit>
void cell_values(const cell_sampler& c, cell_sample& s, const gl_rule& r, double xc, double yc, double zc, Visit&& visit) {
  const mgrid_record& m = c.ctx.mgrid;
  const auto n = static_cast<std::size_t>(r.n);
  for (std::size_t i = 0; i < n; ++i) {
    s.x[i] = xc + 0.5 * m.dx * r.q[i];
    s.y[i] = yc + 0.5 * m.dy * r.q[i];
    s.z[i] = zc + 0.5 * m.dz * r.q[i];
  }
  cell_orbitals(c.cells, s.cells, xc, yc, zc, std::span<const double>(s.x.data(), n),
                std::span<const double>(s.y.data(), n), std::span<const double>(s.z.data(), n));
  const double* row = s.cells.psi.data();
  const auto ncol = static_cast<std::size_t>(c.cells.k.ncol);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double wij = r.w[i] * r.w[j];
      for (std::size_t k = 0; k < n; ++k, row += ncol) visit(row, wij * r.w[k], s.x[i], s.y[j], s.z[k]);
    }
}

// Cell integral of the electron density (electrons) at the node at (xc, yc, zc) whose grid
// density is rh: dv times the rule's mean of the wavefunction density over the cell (rhov: no
// core term, values <= 0 taken as 0) when rh > step_int (strictly), rh dv otherwise. Steps, dv and
// step_int come from the context's records.
double general_quadrature_pop(const cell_sampler& c, cell_sample& s, const gl_rule& r, double xc, double yc, double zc,
                              double rh);

// Cell integral of the spin density (alpha - beta, not clamped): the same guard on the density
// rh; below or at the floor the result is rh2 dv, rh2 the node's spin density.
double general_quadrature_spin(const cell_sampler& c, cell_sample& s, const gl_rule& r, double xc, double yc, double zc,
                               double rh, double rh2);

}  // namespace quorvin
