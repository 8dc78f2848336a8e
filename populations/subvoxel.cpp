// Sub-voxel Gauss-Legendre rules (see subvoxel.hpp).
#include "populations/subvoxel.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "numerics/quadrature.hpp"

namespace quorvin {

// Integrates the electron or spin density over one grid cell by Gauss-Legendre sampling. A
// cell_sampler is built first and holds the orbital weights, then each thread makes its own
// cell_sample from it. Both quadrature functions go through cell_density and differ in the weights
// and in the clamping of negative values. Where the node's density is not above step_int they fall
// back on node value times cell volume.
gl_rule gauss_legendre(int order) {
  gl_rule r;
  r.n = std::max(0, initial_gausslegendre(order, std::span<double>(r.w), std::span<double>(r.q)));
  return r;
}

namespace {

// Orbital weights of the context padded with zeros to the columns of the kernels.
std::vector<double> padded(const grid_kernels& k, const std::vector<double>& w) {
  std::vector<double> v(static_cast<std::size_t>(std::max(k.ncolh, 0)), 0.0);
  // Columns from nmol on keep weight 0, even when w is longer.
  for (std::size_t q = 0; q < w.size() && q < v.size() && static_cast<int>(q) < k.nmol; ++q) v[q] = w[q];
  return v;
}

// Mean over the cell of the density of the weights `w` (rows of orbital values); values <= 0
// taken as 0 when `clamp`.
double cell_density(const cell_sampler& c, cell_sample& s, const gl_rule& r, double xc, double yc, double zc,
                    const std::vector<double>& w, bool clamp) {
  double sum = 0.0;
  cell_values(c, s, r, xc, yc, zc, [&](const double* row, double wt, double, double, double) {
    const double v = row_density(c.cells.k, row, w.data());
    sum += wt * (clamp && v <= 0.0 ? 0.0 : v);
  });
  return 0.125 * sum;
}

}  // namespace

cell_sampler::cell_sampler(const field_context& context, const grid_kernels& k)
    : ctx(context),
      cells(k, context, 0.5 * std::sqrt(context.mgrid.dx * context.mgrid.dx + context.mgrid.dy * context.mgrid.dy +
                                        context.mgrid.dz * context.mgrid.dz)) {
  const general_record& g = ctx.general;
  rho_weight = padded(k, (g.okelfexc || g.okelfx) ? ctx.w : ctx.occ);
  spin_weight = padded(k, ctx.spin_diff);
  occ_weight = padded(k, ctx.occ);
}

// The upper limit of 20 matches the fixed x, y and z arrays of the sample.
cell_sample::cell_sample(const cell_sampler& c, int max_order) : ws(c.ctx), cells(c.cells, std::clamp(max_order, 1, 20)) {}

double general_quadrature_pop(const cell_sampler& c, cell_sample& s, const gl_rule& r, double xc, double yc, double zc,
                              double rh) {
  const mgrid_record& m = c.ctx.mgrid;
  // The negated comparison sends a NaN density to the plain product as well.
  if (!(rh > c.ctx.wfn.step_int)) return rh * m.dv;
  return m.dv * cell_density(c, s, r, xc, yc, zc, c.rho_weight, true);
}

double general_quadrature_spin(const cell_sampler& c, cell_sample& s, const gl_rule& r, double xc, double yc, double zc,
                               double rh, double rh2) {
  const mgrid_record& m = c.ctx.mgrid;
  // The guard uses the electron density, because the spin density can be small or negative where
  // there are many electrons.
  if (!(rh > c.ctx.wfn.step_int)) return rh2 * m.dv;
  return m.dv * cell_density(c, s, r, xc, yc, zc, c.spin_weight, false);
}

}  // namespace quorvin
