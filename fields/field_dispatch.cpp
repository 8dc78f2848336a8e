// Field dispatch and finite differences (see field_dispatch.hpp).
#include "fields/field_dispatch.hpp"

#include <algorithm>
#include <cmath>

#include "fields/elf_point.hpp"
#include "fields/field_formulas.hpp"
#include "fields/mep_point.hpp"
#include "fields/wfn_point.hpp"
#include "grid/grid_model.hpp"
#include "grid/spline_grid.hpp"

namespace quorvin {

namespace {

// Shortcut to eval_spline on the grid records of ctx; fct picks the grid read, and the calls here
// pass spline_field or spline_density.
inline double spline(const field_context& ctx, double xp, double yp, double zp, int fct) {
  return eval_spline(ctx.general, ctx.mgrid, ctx.cube, xp, yp, zp, fct);
}

// The field switch that decides the analysed field (the last of the tested order that is set).
enum class field_branch { none, density, elf, elfx, mep, dd, lap, elft, mo, nci, anci };

// The tests overwrite b in turn, so a later switch wins over an earlier one: okrho and okelf both
// set give elf, and okmo added to them gives mo. Reordering the lines changes which field is
// analysed whenever several switches are set.
field_branch branch_of(const general_record& g) {
  field_branch b = field_branch::none;
  if (g.okrho) b = field_branch::density;
  if (g.okelf) b = field_branch::elf;
  if (g.okelfx) b = field_branch::elfx;
  if (g.okmep) b = field_branch::mep;
  if (g.okdd || g.okfp || g.okfm) b = field_branch::dd;
  if (g.oklap) b = field_branch::lap;
  if (g.okelft) b = field_branch::elft;
  if (g.okmo) b = field_branch::mo;
  // With oknci and okanci both set the plain NCI branch is passed over: anci is taken if okelf is
  // clear, otherwise the choice of the lines above stands.
  if (g.oknci && !g.okanci) b = field_branch::nci;
  if (g.okanci && !g.okelf) b = field_branch::anci;
  return b;
}

// Value of the Laplacian field: analytic from the wavefunction, otherwise the field grid itself.
double lap_field(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // lap() is not used for the grid case because it would difference the density numerically; here
  // the loaded grid already holds the field.
  return ctx.general.okwfn ? lap(ctx, ws, xp, yp, zp) : spline(ctx, xp, yp, zp, spline_field);
}

// Value of the non-density branches of eval (shared by eval and evalv).
double branch_value(field_branch b, const field_context& ctx, point_workspace& ws, double xp, double yp,
                    double zp) {
  switch (b) {
    case field_branch::elf: return felf(ctx, ws, xp, yp, zp);
    case field_branch::elfx: return felfx(ctx, ws, xp, yp, zp);
    case field_branch::mep: return fmep(ctx, ws, xp, yp, zp);
    case field_branch::dd: return dd(ctx, ws, xp, yp, zp);
    case field_branch::lap: return lap_field(ctx, ws, xp, yp, zp);
    case field_branch::elft: return felft(ctx, ws, xp, yp, zp);
    case field_branch::mo: return fmo(ctx, ws, xp, yp, zp);
    case field_branch::nci: return fnci(ctx, ws, xp, yp, zp);
    case field_branch::anci: return fanci(ctx, ws, xp, yp, zp);
    // Reached by none and also by density, which eval and evalv must handle before calling because
    // they differ in the density they return.
    default: return 0.0;
  }
}

// Density of `rho` and `rhov` before the core term and the clamp.
double density_source(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const general_record& g = ctx.general;
  // A wavefunction takes precedence over both grids. Without one okrho2 overrides okrho, and with
  // neither switch set the density is 0.
  if (g.okwfn) return rho_wfn(ctx, ws, xp, yp, zp);
  double v = 0.0;
  if (g.okrho) v = spline(ctx, xp, yp, zp, spline_field);
  if (g.okrho2) v = spline(ctx, xp, yp, zp, spline_density);
  return v;
}

// Shifts each component by 1e-10, so an exactly zero gradient comes back as (1e-10, 1e-10, 1e-10).
// The argument is a copy; the caller's vector is unchanged.
inline vec3 add_offset(vec3 v) {
  for (double& c : v) c += 1e-10;
  return v;
}

// Node differences of the field grid at the node below the point (okvfast): central inside the
// grid, one-sided on its faces, 0 along an axis of one node; never outside the grid.
vec3 node_gradient(const field_context& ctx, double xp, double yp, double zp) {
  const mgrid_record& m = ctx.mgrid;
  vec3 gr{0.0, 0.0, 0.0};
  // The value array must match the node counts before it is indexed; an absent or mismatched grid
  // gives a zero gradient. The cast comes first so that the product is formed in size_t and not in
  // int.
  if (m.npx < 1 || m.npy < 1 || m.npz < 1 ||
      m.grf.size() != static_cast<std::size_t>(m.npx) * m.npy * m.npz)
    return gr;
  const std::array<double, 3> u = x_to_index(ctx.general, m, xp, yp, zp);
  const int n[3] = {m.npx, m.npy, m.npz};
  std::int64_t c[3];
  for (int a = 0; a < 3; ++a) {
    // Truncation picks the lower node, e.g. index 3.7 gives node 3; points outside the grid are
    // then moved to the nearest face node. The clamp is done on the double, before the integer
    // conversion, so that huge or NaN values never reach the cast.
    double t = std::trunc(u[a]);
    if (!(t >= 0.0)) t = 0.0;  // also NaN
    if (t > n[a] - 1) t = n[a] - 1;
    c[a] = static_cast<std::int64_t>(t);
  }
  const double step[3] = {m.dx, m.dy, m.dz};
  for (int a = 0; a < 3; ++a) {
    if (n[a] < 2) continue;
    // With 5 nodes, node 2 uses (f3 - f1) / (2 step), node 0 uses (f1 - f0) / step and node 4 uses
    // (f4 - f3) / step. As the axis has at least two nodes, only one of the two face cases below
    // can apply, so span always matches the distance between lo and hi.
    std::int64_t lo = c[a] - 1, hi = c[a] + 1;
    double span = 2.0 * step[a];
    if (lo < 0) {
      lo = c[a];
      span = step[a];
    }
    if (hi > n[a] - 1) {
      hi = c[a];
      span = step[a];
    }
    // Both index triples start at the base node and differ from it only along axis a.
    std::int64_t ih[3] = {c[0], c[1], c[2]}, il[3] = {c[0], c[1], c[2]};
    ih[a] = hi;
    il[a] = lo;
    // The difference is held in single precision; only the division by span is done in double.
    const float d = m.grf[static_cast<std::size_t>(ijk(m, ih[0], ih[1], ih[2]))] -
                    m.grf[static_cast<std::size_t>(ijk(m, il[0], il[1], il[2]))];
    gr[a] = static_cast<double>(d) / span;
  }
  return gr;
}

// Differences of the field spline with the displacements of cube.hf (0.001 bohr when unset).
vec3 spline_gradient(const field_context& ctx, double xp, double yp, double zp) {
  mat3 hf = ctx.cube.hf;
  // Unset means that all three diagonal entries are zero; a single nonzero one keeps the matrix of
  // the cube as it is.
  if (hf[0][0] == 0.0 && hf[1][1] == 0.0 && hf[2][2] == 0.0) hf = {{{0.001, 0, 0}, {0, 0.001, 0}, {0, 0, 0.001}}};
  vec3 gr;
  // Row a of hf is the displacement vector for component a. The factor 500 is 1 / (2 * 0.001), the
  // central-difference divisor for a displacement of 0.001.
  for (int a = 0; a < 3; ++a)
    gr[a] = (spline(ctx, xp + hf[a][0], yp + hf[a][1], zp + hf[a][2], spline_field) -
             spline(ctx, xp - hf[a][0], yp - hf[a][1], zp - hf[a][2], spline_field)) *
            500.0;
  return gr;
}

// Gradient of rho with the core terms (wavefunction): drho_wfn plus the core density gradient.
vec3 density_gradient_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // Returned without the 1e-10 offset, which gradient and eval_hessian add at their end.
  vec3 gr = drho_wfn(ctx, ws, xp, yp, zp, 0);
  if (ctx.general.ncore != 0) {
    const vec3 dc = drho_edf_wfn(ctx, ws, xp, yp, zp);
    for (int a = 0; a < 3; ++a) gr[a] += dc[a];
  }
  return gr;
}

// Gradient of the ELF value felf with a wavefunction (core-region term included).
vec3 elf_gradient_wfn(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // This is the gradient of the raw sum of both ELF terms; the clamp that felf applies to [0, 1]
  // does not enter it.
  vec3 gr = delf_wfn(ctx, ws, xp, yp, zp);
  if (ctx.general.ncore != 0) {
    const vec3 de = delf_edf_wfn(ctx, xp, yp, zp);
    for (int a = 0; a < 3; ++a) gr[a] += de[a];
  }
  return gr;
}

}  // namespace

double rho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // The core term is added before the negative test, so a slightly negative spline value can still
  // be lifted by it. Negative sums become 0, while a NaN fails the comparison and passes through.
  double v = density_source(ctx, ws, xp, yp, zp);
  if (ctx.general.ncore != 0) v += 1e-10 + rho_edf_wfn(ctx, ws, xp, yp, zp);
  return v < 0.0 ? 0.0 : v;
}

double rhov(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // Same source as rho but without the core density, even when ncore is nonzero. The NCI window
  // and gradient_rhov rely on this core-free density.
  const double v = density_source(ctx, ws, xp, yp, zp);
  return v <= 0.0 ? 0.0 : v;
}

double lap(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // Without a wavefunction the result comes from second differences of rho, hence from the density
  // grids chosen in density_source and not from a Laplacian grid.
  if (ctx.general.okwfn) return laprho(ctx, ws, xp, yp, zp, 0);
  return laprho_num(ctx, ws, xp, yp, zp);
}

double dd(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const double v = ctx.general.okwfn ? dd_wfn(ctx, ws, xp, yp, zp) : spline(ctx, xp, yp, zp, spline_field);
  // No clamp here, since a dual descriptor can be negative. The constant offset drops out of
  // differences, so gradient can use dd_wfn directly.
  return v + 1e-10;
}

double fmep(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  (void)ws;
  if (ctx.general.okwfn) return mep_wfn(ctx, xp, yp, zp).total;
  return spline(ctx, xp, yp, zp, spline_field);
}

double felf(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  double v = ctx.general.okwfn ? elf_wfn(ctx, ws, xp, yp, zp) : spline(ctx, xp, yp, zp, spline_field);
  // The core terms go in before the clamp, so an orbital part of 0.8 with a core part of 0.5 gives
  // 1 and not 1.3.
  if (ctx.general.ncore != 0) v += 1e-10 + elf_edf_wfn(ctx, xp, yp, zp);
  v = std::min(v, 1.0);
  return std::max(v, 0.0);
}

double felfv(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // Unlike rhov, this variant keeps the core term: it is the same value as felf.
  return felf(ctx, ws, xp, yp, zp);
}

double felfx(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // No core term is added for this field, whatever ncore is; only the clamp to [0, 1] follows.
  double v = ctx.general.okwfn ? elfx_wfn(ctx, ws, xp, yp, zp) : spline(ctx, xp, yp, zp, spline_field);
  v = std::min(v, 1.0);
  return std::max(v, 0.0);
}

double ferd(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // There is no field_branch for this descriptor, so eval and gradient do not reach it; it has to
  // be called directly.
  return ctx.general.okwfn ? erd_wfn(ctx, ws, xp, yp, zp) : spline(ctx, xp, yp, zp, spline_field);
}

double fg(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // The record is read through ctx.general and not through a local reference named g as elsewhere,
  // because that name would hide the function g called below.
  if (!ctx.general.okwfn) return 1e-10;
  return g(ctx, ws, xp, yp, zp, 0) / 2.0 + 1e-10;
}

double felft(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // No clamp is needed on the wavefunction side: 1 / (1 + chi^2) already lies between 0 and 1.
  // Grid values are passed on as interpolated.
  return ctx.general.okwfn ? elft_wfn(ctx, ws, xp, yp, zp) : spline(ctx, xp, yp, zp, spline_field);
}

double fmo(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  if (!ctx.general.okwfn) return spline(ctx, xp, yp, zp, spline_field);
  // mo_number counts from 1 and mo_wfn from 0: orbital 1 is passed as index 0. A mo_number below 1
  // would give a negative index, so it must be set before this call.
  return mo_wfn(ctx, ws, xp, yp, zp, ctx.general.mo_number - 1);
}

double fnci(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const general_record& g = ctx.general;
  const double r = rhov(ctx, ws, xp, yp, zp);
  // The upper bound is the largest of the three: maxthresh_nci 0.1, nci_min -0.2 and nci_max 0.05
  // give 0.2, so a density of 0.15 is still inside.
  const double upper = std::max({g.maxthresh_nci, std::fabs(g.nci_min), std::fabs(g.nci_max)});
  // Both bounds are exclusive, and the negated form also sends a NaN density to defaultnci.
  // Leaving here saves the gradient evaluation outside the window.
  if (!(r > g.minthresh_nci && r < upper)) return g.defaultnci;
  // Must be the gradient of the same core-free density as r, or the reduced gradient would mix two
  // densities.
  const vec3 gr = gradient_rhov(ctx, ws, xp, yp, zp);
  return nci_reduced_gradient(std::sqrt(gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2]), r);
}

double fanci(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  return ctx.general.okwfn ? anci_wfn(ctx, ws, xp, yp, zp) : spline(ctx, xp, yp, zp, spline_field);
}

double eval(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const field_branch b = branch_of(ctx.general);
  // The density is taken with its core term here; evalv takes it without. For all other fields the
  // two functions return the same value.
  if (b == field_branch::density) return rho(ctx, ws, xp, yp, zp);
  return branch_value(b, ctx, ws, xp, yp, zp);
}

double evalv(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const field_branch b = branch_of(ctx.general);
  if (b == field_branch::density) return rhov(ctx, ws, xp, yp, zp);
  return branch_value(b, ctx, ws, xp, yp, zp);
}

vec3 gradient(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  const general_record& g = ctx.general;
  vec3 gr{0.0, 0.0, 0.0};
  // Without a wavefunction the branch is not consulted: the loaded field grid is differentiated
  // whichever switch is set. okvfast matters only on this path.
  if (!g.okwfn) {
    gr = g.okvfast ? node_gradient(ctx, xp, yp, zp) : spline_gradient(ctx, xp, yp, zp);
    return add_offset(gr);
  }
  auto fd = [&](auto&& f) { return fd_gradient(f, xp, yp, zp); };
  switch (branch_of(g)) {
    case field_branch::density: gr = density_gradient_wfn(ctx, ws, xp, yp, zp); break;
    case field_branch::elf: gr = elf_gradient_wfn(ctx, ws, xp, yp, zp); break;
    case field_branch::elfx:
      // The raw value is differenced and not felfx, so the clamp cannot flatten the differences
      // near 0 and 1.
      gr = fd([&](double x, double y, double z) { return elfx_wfn(ctx, ws, x, y, z); });
      break;
    case field_branch::mep:
      gr = fd([&](double x, double y, double z) { return mep_wfn(ctx, x, y, z).total; });
      break;
    case field_branch::dd:
      gr = fd([&](double x, double y, double z) { return dd_wfn(ctx, ws, x, y, z); });
      break;
    case field_branch::lap:
      gr = fd([&](double x, double y, double z) { return laprho(ctx, ws, x, y, z, 0); });
      break;
    case field_branch::elft:
      gr = fd([&](double x, double y, double z) { return elft_wfn(ctx, ws, x, y, z); });
      break;
    case field_branch::mo:
      gr = fd([&](double x, double y, double z) { return fmo(ctx, ws, x, y, z); });
      break;
    case field_branch::nci:
      gr = fd([&](double x, double y, double z) { return fnci(ctx, ws, x, y, z); });
      break;
    case field_branch::anci:
      gr = fd([&](double x, double y, double z) { return anci_wfn(ctx, ws, x, y, z); });
      break;
    // With no field selected gr stays zero and the caller receives just the offset.
    case field_branch::none: break;
  }
  return add_offset(gr);
}

namespace {
// Differences of rho / rhov without a wavefunction: (0, 0, 0) within one step of a box face.
template <class F>
vec3 box_guarded_gradient(const field_context& ctx, F&& f, double xp, double yp, double zp) {
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  const std::array<double, 3> c = x_to_xc(g, m, xp, yp, zp);
  // The test is made in the coordinates returned by x_to_xc and includes equality: with fxmin 0
  // and fdx 0.1, a point at 0.1 gives zero and one at 0.11 is differenced. The zero vector is
  // returned without the offset.
  if (c[0] <= g.fxmin + m.fdx || c[1] <= g.fymin + m.fdy || c[2] <= g.fzmin + m.fdz || c[0] >= g.fxmax - m.fdx ||
      c[1] >= g.fymax - m.fdy || c[2] >= g.fzmax - m.fdz)
    return {0.0, 0.0, 0.0};
  return add_offset(fd_gradient(f, xp, yp, zp));
}
}  // namespace

vec3 gradient_rhov(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  // The analytic gradient is returned as it is; the offset and the box test belong to the grid
  // path only.
  if (ctx.general.okwfn) return drho_wfn(ctx, ws, xp, yp, zp, 0);
  return box_guarded_gradient(
      ctx, [&](double x, double y, double z) { return rhov(ctx, ws, x, y, z); }, xp, yp, zp);
}

void eval_hessian_rho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp,
                      mat3& hessian, vec3& gr) {
  // With a core density the Hessian is taken from differences of rho, which carries the core term,
  // so the analytic form is kept for ncore == 0.
  const bool analytic = ctx.general.okwfn && ctx.general.ncore == 0;
  if (analytic) {
    hessian = rho_wfn_d2(ctx, ws, xp, yp, zp).hess;
  } else {
    hessian = fd_hessian([&](double x, double y, double z) { return rho(ctx, ws, x, y, z); }, xp, yp, zp);
  }
  if (ctx.general.okwfn) {
    gr = drho_wfn(ctx, ws, xp, yp, zp, 0);
  } else {
    gr = add_offset(fd_gradient([&](double x, double y, double z) { return rho(ctx, ws, x, y, z); }, xp, yp, zp));
  }
}

void eval_hessian(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, mat3& hessian,
                  vec3& gr) {
  const general_record& g = ctx.general;
  // The outputs are reset first, so with no field selected the caller gets a zero Hessian and not
  // its old contents.
  hessian = mat3{};
  gr = {0.0, 0.0, 0.0};
  // own_gradient true differences the same callable as the Hessian; false takes the gradient from
  // gradient(), which selects the same branch and is analytic for the ELF of a wavefunction.
  auto numeric = [&](auto&& f, bool own_gradient) {
    hessian = fd_hessian(f, xp, yp, zp);
    gr = own_gradient ? fd_gradient(f, xp, yp, zp) : gradient(ctx, ws, xp, yp, zp);
  };
  switch (branch_of(g)) {
    case field_branch::density:
      if (g.okwfn && g.ncore == 0) {
        hessian = rho_wfn_d2(ctx, ws, xp, yp, zp).hess;
      } else {
        hessian = fd_hessian([&](double x, double y, double z) { return rho(ctx, ws, x, y, z); }, xp, yp, zp);
      }
      gr = g.okwfn ? density_gradient_wfn(ctx, ws, xp, yp, zp)
                   : fd_gradient([&](double x, double y, double z) { return rho(ctx, ws, x, y, z); }, xp, yp, zp);
      break;
    case field_branch::elf:
      numeric([&](double x, double y, double z) { return felf(ctx, ws, x, y, z); }, false);
      break;
    case field_branch::elfx:
      numeric([&](double x, double y, double z) { return felfx(ctx, ws, x, y, z); }, false);
      break;
    case field_branch::mep:
      numeric([&](double x, double y, double z) { return fmep(ctx, ws, x, y, z); }, true);
      break;
    case field_branch::dd:
      numeric([&](double x, double y, double z) { return dd(ctx, ws, x, y, z); }, true);
      break;
    case field_branch::lap:
      // lap_field and not lap: without a wavefunction this differences the Laplacian grid itself
      // instead of stacking differences on the numerical Laplacian of the density.
      numeric([&](double x, double y, double z) { return lap_field(ctx, ws, x, y, z); }, true);
      break;
    case field_branch::elft:
      numeric([&](double x, double y, double z) { return felft(ctx, ws, x, y, z); }, false);
      break;
    case field_branch::mo:
      numeric([&](double x, double y, double z) { return fmo(ctx, ws, x, y, z); }, true);
      break;
    case field_branch::nci:
      numeric([&](double x, double y, double z) { return fnci(ctx, ws, x, y, z); }, true);
      break;
    case field_branch::anci:
      numeric([&](double x, double y, double z) { return fanci(ctx, ws, x, y, z); }, true);
      break;
    case field_branch::none: break;
  }
  gr = add_offset(gr);
}

field_derivatives eval_d2(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  field_derivatives d;
  // One call of rho_wfn_d2 yields value, gradient and Hessian together. This holds only without a
  // core density, where rho is just the orbital density; the max below reproduces the clamp of
  // rho.
  if (branch_of(ctx.general) == field_branch::density && ctx.general.okwfn && ctx.general.ncore == 0) {
    const density_derivatives r = rho_wfn_d2(ctx, ws, xp, yp, zp);
    d.f = std::max(r.rho, 0.0);
    d.grad = r.grad;
    d.hess = r.hess;
    return d;
  }
  // eval and eval_hessian both choose the field through branch_of, so value and derivatives belong
  // to the same field.
  d.f = eval(ctx, ws, xp, yp, zp);
  eval_hessian(ctx, ws, xp, yp, zp, d.hess, d.grad);
  return d;
}

double laprho_num(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp) {
  constexpr double h = 0.001;
  auto f = [&](double x, double y, double z) { return rho(ctx, ws, x, y, z); };
  // The centre value is shared by the three axes, so the Laplacian costs seven densities instead
  // of nine.
  const double f0 = f(xp, yp, zp);
  // The factor 1000000 is 1 / h^2 and must change together with h. For a density x^2 the x bracket
  // is 2 h^2 = 0.000002 and the others are 0, which gives 2.
  return ((f(xp + h, yp, zp) + f(xp - h, yp, zp) - 2.0 * f0) + (f(xp, yp + h, zp) + f(xp, yp - h, zp) - 2.0 * f0) +
          (f(xp, yp, zp + h) + f(xp, yp, zp - h) - 2.0 * f0)) *
         1000000.0;
}

}  // namespace quorvin
