// Sub-voxel Gauss-Legendre rules (see subvoxel.hpp).
#include "populations/subvoxel.hpp"

#include <algorithm>
#include <span>

#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "numerics/quadrature.hpp"

namespace quorvin {

gl_rule gauss_legendre(int order) {
  gl_rule r;
  r.n = std::max(0, initial_gausslegendre(order, std::span<double>(r.w), std::span<double>(r.q)));
  return r;
}

double general_quadrature_pop(const field_context& ctx, point_workspace& ws, const gl_rule& r, double xc, double yc,
                              double zc, double rh) {
  const mgrid_record& m = ctx.mgrid;
  if (!(rh > ctx.wfn.step_int)) return rh * m.dv;
  return m.dv * cell_mean(r, xc, yc, zc, m.dx, m.dy, m.dz,
                          [&](double x, double y, double z) { return rhov(ctx, ws, x, y, z); });
}

double general_quadrature_spin(const field_context& ctx, point_workspace& ws, const gl_rule& r, double xc, double yc,
                               double zc, double rh, double rh2) {
  const mgrid_record& m = ctx.mgrid;
  if (!(rh > ctx.wfn.step_int)) return rh2 * m.dv;
  return m.dv * cell_mean(r, xc, yc, zc, m.dx, m.dy, m.dz,
                          [&](double x, double y, double z) { return rhod_wfn(ctx, ws, x, y, z, 0); });
}

}  // namespace quorvin
