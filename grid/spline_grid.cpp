// Tricubic spline interpolation of the grid fields (see spline_grid.hpp).
#include "grid/spline_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "grid/bspline.hpp"
#include "grid/grid_model.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

constexpr int order = 4;

// Grids whose three step lengths add up to this (the single-precision 0.6)
// or more are coarse: no spline on evaluation.
constexpr double coarse_steps = 0.6000000089406967;

// Smallest value whose logarithm a logarithmic spline fits: lower values (the empty far
// regions of a density, zeros of cubes written with few digits) take this one, so that their
// logarithms do not jump towards minus infinity and ring into the molecule.
constexpr double log_floor = 1e-8;

// Fits one grid (float values in node order, k fastest), or with `logarithm` the logarithm of
// its values (at least log_floor), into coef with knots tx, ty, tz. Returns the status: 0, or
// the code of the first failing axis. The passes run in place in coef along x, then y, then z.
int fit_grid(const general_record& general, const mgrid_record& mgrid,
             const std::vector<float>& values, std::vector<double>& coef, std::vector<double>& tx,
             std::vector<double>& ty, std::vector<double>& tz, bool logarithm) {
  const int n[3] = {mgrid.npx, mgrid.npy, mgrid.npz};
  const std::vector<double> x[3] = {axis_nodes(general.fxmin, mgrid.fdx, n[0]),
                                    axis_nodes(general.fymin, mgrid.fdy, n[1]),
                                    axis_nodes(general.fzmin, mgrid.fdz, n[2])};
  std::vector<double>* t[3] = {&tx, &ty, &tz};
  for (int a = 0; a < 3; ++a) {
    const int st = check(a, n[a], order, x[a], *t[a], 0, 0);
    if (st != 0) return st;
  }
  for (int a = 0; a < 3; ++a) dbknot(x[a], n[a], order, *t[a]);

  const std::size_t total = values.size();
  coef.resize(total);
  const int nt = std::max(1, general.nbproc);
  const auto count = static_cast<std::int64_t>(total);
#pragma omp parallel for num_threads(nt) schedule(static)
  for (std::int64_t m = 0; m < count; ++m)
    coef[m] = logarithm ? std::log(std::max(static_cast<double>(values[m]), log_floor)) : values[m];

  // Node order is (i, j, k) with k fastest: along x the lines are strided by
  // npy*npz with that many lines side by side, along z they are contiguous.
  const std::size_t ny = static_cast<std::size_t>(n[1]), nz = static_cast<std::size_t>(n[2]);
  const std::size_t nx = static_cast<std::size_t>(n[0]);
  const std::size_t inner[3] = {ny * nz, nz, 1};
  const std::size_t outer[3] = {1, nx, nx * ny};
  for (int a = 0; a < 3; ++a) {
    const int st = fit_axis_in_place(x[a], n[a], *t[a], order, coef, inner[a], outer[a], nt);
    if (st != 0) return st;
  }
  return 0;
}

// Ends the run when a fit failed for a reason other than a short axis.
void check_fit(int status, const char* which) {
  const bool short_axis =
      status == 3 || status == 4 || status == 7 || status == 8 || status == 11 || status == 12;
  if (status == 0 || short_axis) return;
  fail(std::string(" ERROR: The spline of the ") + which +
       " grid cannot be fitted: " + get_status_message(status) + "\n");
}

// Maps a Cartesian point into the box frame (xc) and into fractional 0-based
// node indices (u). For a skewed grid also returns the Jacobian d(xc)/d(p).
struct frame_point {
  double xc[3];
  double u[3];
  bool skewed;
  double jac[3][3];
};

[[gnu::always_inline]] inline frame_point to_frame(const general_record& general,
                                                   const mgrid_record& mgrid, double xp, double yp,
                                                   double zp) {
  frame_point f;  // filled below (no zero fill: this is on the hot path)
  const double o[3] = {general.xorigin, general.yorigin, general.zorigin};
  const double d[3] = {xp - o[0], yp - o[1], zp - o[2]};
  const auto& sx = mgrid.sx;
  const auto& sy = mgrid.sy;
  const auto& sz = mgrid.sz;
  f.skewed =
      sx[1] != 0.0 || sx[2] != 0.0 || sy[0] != 0.0 || sy[2] != 0.0 || sz[0] != 0.0 || sz[1] != 0.0;
  if (!f.skewed) {
    // Orthogonal grid: the frame is Cartesian space (jac is not used).
    f.xc[0] = xp;
    f.xc[1] = yp;
    f.xc[2] = zp;
    f.u[0] = d[0] / sx[0];
    f.u[1] = d[1] / sy[1];
    f.u[2] = d[2] / sz[2];
    return f;
  }
  // u = S^-1 d with S = [sx sy sz] by columns (inverse by cofactors).
  const double s[3][3] = {{sx[0], sy[0], sz[0]}, {sx[1], sy[1], sz[1]}, {sx[2], sy[2], sz[2]}};
  const double c00 = s[1][1] * s[2][2] - s[1][2] * s[2][1];
  const double c01 = s[1][2] * s[2][0] - s[1][0] * s[2][2];
  const double c02 = s[1][0] * s[2][1] - s[1][1] * s[2][0];
  const double det = s[0][0] * c00 + s[0][1] * c01 + s[0][2] * c02;
  const double inv[3][3] = {{c00 / det, (s[0][2] * s[2][1] - s[0][1] * s[2][2]) / det,
                             (s[0][1] * s[1][2] - s[0][2] * s[1][1]) / det},
                            {c01 / det, (s[0][0] * s[2][2] - s[0][2] * s[2][0]) / det,
                             (s[0][2] * s[1][0] - s[0][0] * s[1][2]) / det},
                            {c02 / det, (s[0][1] * s[2][0] - s[0][0] * s[2][1]) / det,
                             (s[0][0] * s[1][1] - s[0][1] * s[1][0]) / det}};
  const double diag[3] = {sx[0], sy[1], sz[2]};
  for (int a = 0; a < 3; ++a) {
    f.u[a] = inv[a][0] * d[0] + inv[a][1] * d[1] + inv[a][2] * d[2];
    f.xc[a] = f.u[a] * diag[a] + o[a];
    for (int b = 0; b < 3; ++b) f.jac[a][b] = diag[a] * inv[a][b];
  }
  return f;
}

// Clamps the frame coordinates one step inside the box.
[[gnu::always_inline]] inline void clamp_inside(const general_record& general,
                                                const mgrid_record& mgrid, double (&xc)[3]) {
  const double lo[3] = {general.fxmin + mgrid.dx, general.fymin + mgrid.dy,
                        general.fzmin + mgrid.dz};
  const double hi[3] = {general.fxmax - mgrid.dx, general.fymax - mgrid.dy,
                        general.fzmax - mgrid.dz};
  for (int a = 0; a < 3; ++a) {
    if (xc[a] <= lo[a]) xc[a] = lo[a];
    if (xc[a] >= hi[a]) xc[a] = hi[a];
  }
}

// The grid, its spline and whether that spline may be evaluated.
struct selected {
  const std::vector<float>* grid = nullptr;
  const std::vector<double>* coef = nullptr;
  const std::vector<double>* t[3] = {nullptr, nullptr, nullptr};
  bool fitted = false;
  bool logarithm = false;  // the spline fits ln of the grid
};

[[gnu::always_inline]] inline selected select(const mgrid_record& mgrid, const cube_record& cube,
                                              int fct) {
  selected s;
  const auto npxyz = static_cast<std::size_t>(mgrid.npx) * static_cast<std::size_t>(mgrid.npy) *
                     static_cast<std::size_t>(mgrid.npz);
  if (fct == spline_field) {
    s = {&mgrid.grf, &cube.fscoef, {&cube.tx, &cube.ty, &cube.tz}, cube.iflag[2] == 0, cube.field_log};
  } else {
    s = {&mgrid.grho, &cube.rfscoef, {&cube.rtx, &cube.rty, &cube.rtz}, cube.riflag[2] == 0, cube.density_log};
  }
  s.fitted = s.fitted && npxyz > 0 && s.coef->size() == npxyz &&
             s.t[0]->size() == static_cast<std::size_t>(mgrid.npx + order) &&
             s.t[1]->size() == static_cast<std::size_t>(mgrid.npy + order) &&
             s.t[2]->size() == static_cast<std::size_t>(mgrid.npz + order);
  if (!s.fitted && (npxyz == 0 || s.grid->size() != npxyz)) {
    fail(fct == spline_field
             ? " ERROR: The field grid is not available for interpolation.\n"
             : " ERROR: The electron density grid is not available for interpolation.\n");
  }
  return s;
}

bool is_coarse(const mgrid_record& mgrid) {
  return !(mgrid.dx + mgrid.dy + mgrid.dz < coarse_steps);
}

// Mean of the grid at the node below the point (fractional 0-based indices
// u) and its six face neighbours, summed in single precision. The node is
// kept one node inside the grid so every neighbour exists; along an axis of
// fewer than three nodes the neighbours are clamped to the axis.
double node_average(const mgrid_record& mgrid, const std::vector<float>& g, const double (&u)[3]) {
  const int n[3] = {mgrid.npx, mgrid.npy, mgrid.npz};
  int c[3];
  for (int a = 0; a < 3; ++a) {
    const double lo = n[a] >= 3 ? 1.0 : 0.0;
    const double hi = n[a] >= 3 ? n[a] - 2.0 : n[a] - 1.0;
    double v = std::floor(u[a]);
    if (!(v >= lo)) v = lo;  // also catches NaN
    if (v > hi) v = hi;
    c[a] = static_cast<int>(v);
  }
  const auto at = [&](int i, int j, int k) {
    i = std::clamp(i, 0, n[0] - 1);
    j = std::clamp(j, 0, n[1] - 1);
    k = std::clamp(k, 0, n[2] - 1);
    return g[(static_cast<std::size_t>(i) * n[1] + j) * n[2] + k];
  };
  const int i = c[0], j = c[1], k = c[2];
  // One single-precision running sum in this order: k-1, k+1, the node, i-1, i+1, j-1, j+1.
  float sum = at(i, j, k - 1);
  sum += at(i, j, k + 1);
  sum += at(i, j, k);
  sum += at(i - 1, j, k);
  sum += at(i + 1, j, k);
  sum += at(i, j - 1, k);
  sum += at(i, j + 1, k);
  return static_cast<double>(sum) * 0.14285714285714285;
}

// Knot interval and offset of the 4 x 4 x 4 coefficient block of a point.
struct block {
  int l[3];
  std::size_t base;
};

// The 16 rows of four coefficients lie far apart in memory; their loads are
// started here so that they overlap the basis computation.
// The interval search starts from the node index of the unclamped point
// (interval = node + 2 for the default cubic knots; the walk corrects it).
[[gnu::always_inline]] inline block locate(const mgrid_record& mgrid, const selected& s,
                                           const frame_point& f) {
  const int n[3] = {mgrid.npx, mgrid.npy, mgrid.npz};
  block b{};
  for (int a = 0; a < 3; ++a) {
    double g = std::floor(f.u[a]) + 2.0;
    if (!(g >= 0.0)) g = 0.0;  // also NaN
    if (g > n[a]) g = n[a];
    b.l[a] = bspline_interval(*s.t[a], n[a], order, f.xc[a], static_cast<int>(g));
  }
  const std::size_t sy = static_cast<std::size_t>(n[2]);
  const std::size_t sx = static_cast<std::size_t>(n[1]) * sy;
  b.base = static_cast<std::size_t>(b.l[0] - 3) * sx + static_cast<std::size_t>(b.l[1] - 3) * sy +
           static_cast<std::size_t>(b.l[2] - 3);
  const double* c = s.coef->data() + b.base;
  for (int a = 0; a < 4; ++a)
    for (int q = 0; q < 4; ++q) {
      const double* row = c + a * sx + q * sy;
      __builtin_prefetch(row);
      __builtin_prefetch(row + 3);
    }
  return b;
}

}  // namespace

namespace {

void build_splines(const general_record& general, const mgrid_record& mgrid, cube_record& cube, bool logarithm) {
  const std::size_t npxyz = static_cast<std::size_t>(std::max(mgrid.npx, 0)) *
                            static_cast<std::size_t>(std::max(mgrid.npy, 0)) *
                            static_cast<std::size_t>(std::max(mgrid.npz, 0));
  if (npxyz == 0 || mgrid.grf.size() != npxyz)
    fail(" ERROR: The field grid is not available for the spline.\n");
  if (general.okrho2 && mgrid.grho.size() != npxyz)
    fail(" ERROR: The electron density grid is not available for the spline.\n");
  for (auto& h : cube.hf) h = {0.0, 0.0, 0.0};
  cube.hf[0][0] = cube.hf[1][1] = cube.hf[2][2] = 0.001;
  cube.field_log = logarithm;
  cube.density_log = logarithm && general.okrho2;
  try {
    // Knot vectors of both splines are allocated by every build.
    cube.tx.resize(mgrid.npx + order);
    cube.ty.resize(mgrid.npy + order);
    cube.tz.resize(mgrid.npz + order);
    cube.rtx.resize(mgrid.npx + order);
    cube.rty.resize(mgrid.npy + order);
    cube.rtz.resize(mgrid.npz + order);
    cube.iflag[2] = fit_grid(general, mgrid, mgrid.grf, cube.fscoef, cube.tx, cube.ty, cube.tz, logarithm);
    if (general.okrho2)
      cube.riflag[2] =
          fit_grid(general, mgrid, mgrid.grho, cube.rfscoef, cube.rtx, cube.rty, cube.rtz, logarithm);
  } catch (const std::bad_alloc&) {
    fail(" ERROR: Not enough memory for the spline coefficients of the grid.\n");
  }
  check_fit(cube.iflag[2], "field");
  if (general.okrho2) check_fit(cube.riflag[2], "electron density");
}

}  // namespace

void build_spline_f(const general_record& general, const mgrid_record& mgrid, cube_record& cube) {
  build_splines(general, mgrid, cube, false);
}

void build_log_spline(const general_record& general, const mgrid_record& mgrid, cube_record& cube) {
  build_splines(general, mgrid, cube, true);
}

double eval_spline(const general_record& general, const mgrid_record& mgrid,
                   const cube_record& cube, double xp, double yp, double zp, int fct) {
  if (fct != spline_field && fct != spline_density) return 0.0;
  const selected s = select(mgrid, cube, fct);
  frame_point f = to_frame(general, mgrid, xp, yp, zp);
  if (is_coarse(mgrid) || !s.fitted) return node_average(mgrid, *s.grid, f.u);
  clamp_inside(general, mgrid, f.xc);
  const block b = locate(mgrid, s, f);
  double bx[4], by[4], bz[4];
  cubic_basis(s.t[0]->data(), b.l[0], f.xc[0], bx);
  cubic_basis(s.t[1]->data(), b.l[1], f.xc[1], by);
  cubic_basis(s.t[2]->data(), b.l[2], f.xc[2], bz);
  const std::size_t sy = static_cast<std::size_t>(mgrid.npz);
  const std::size_t sx = static_cast<std::size_t>(mgrid.npy) * sy;
  const double* c = s.coef->data() + b.base;
  double v = 0.0;
  for (int a = 0; a < 4; ++a) {
    double va = 0.0;
    for (int q = 0; q < 4; ++q) {
      const double* line = c + a * sx + q * sy;
      va += by[q] * (line[0] * bz[0] + line[1] * bz[1] + line[2] * bz[2] + line[3] * bz[3]);
    }
    v += bx[a] * va;
  }
  return (s.logarithm ? std::exp(v) : v) + 1e-10;
}

spline_point eval_spline_d2(const general_record& general, const mgrid_record& mgrid,
                            const cube_record& cube, double xp, double yp, double zp, int fct) {
  spline_point r;
  if (fct != spline_field && fct != spline_density) return r;
  const selected s = select(mgrid, cube, fct);
  frame_point f = to_frame(general, mgrid, xp, yp, zp);
  if (is_coarse(mgrid) || !s.fitted) {
    r.f = node_average(mgrid, *s.grid, f.u);
    return r;
  }
  clamp_inside(general, mgrid, f.xc);
  const block b = locate(mgrid, s, f);
  double bx[3][4], by[3][4], bz[3][4];
  cubic_basis_d2(s.t[0]->data(), b.l[0], f.xc[0], bx);
  cubic_basis_d2(s.t[1]->data(), b.l[1], f.xc[1], by);
  cubic_basis_d2(s.t[2]->data(), b.l[2], f.xc[2], bz);
  const std::size_t sy = static_cast<std::size_t>(mgrid.npz);
  const std::size_t sx = static_cast<std::size_t>(mgrid.npy) * sy;
  const double* c = s.coef->data() + b.base;
  // Contract z, then y, then x; the pairs (y order, z order) needed for
  // derivatives up to second order in total.
  constexpr int yz[6][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
  double ax[4][6];
  for (int a = 0; a < 4; ++a) {
    double z[4][3];
    for (int q = 0; q < 4; ++q) {
      const double* line = c + a * sx + q * sy;
      for (int d = 0; d < 3; ++d)
        z[q][d] = line[0] * bz[d][0] + line[1] * bz[d][1] + line[2] * bz[d][2] + line[3] * bz[d][3];
    }
    for (int p = 0; p < 6; ++p) {
      const int dy = yz[p][0], dz = yz[p][1];
      ax[a][p] =
          by[dy][0] * z[0][dz] + by[dy][1] * z[1][dz] + by[dy][2] * z[2][dz] + by[dy][3] * z[3][dz];
    }
  }
  const auto sum_x = [&](int dx, int p) {
    return bx[dx][0] * ax[0][p] + bx[dx][1] * ax[1][p] + bx[dx][2] * ax[2][p] +
           bx[dx][3] * ax[3][p];
  };
  const double v = sum_x(0, 0);
  double g[3] = {sum_x(1, 0), sum_x(0, 1), sum_x(0, 2)};
  double h[3][3];
  h[0][0] = sum_x(2, 0);
  h[1][1] = sum_x(0, 3);
  h[2][2] = sum_x(0, 5);
  h[0][1] = h[1][0] = sum_x(1, 1);
  h[0][2] = h[2][0] = sum_x(1, 2);
  h[1][2] = h[2][1] = sum_x(0, 4);
  r.f = v + 1e-10;
  if (s.logarithm) {
    // f = exp(v): grad f = f grad v, Hess f = f (Hess v + grad v grad v^T).
    const double e = std::exp(v);
    for (int a = 0; a < 3; ++a)
      for (int q = 0; q < 3; ++q) h[a][q] = e * (h[a][q] + g[a] * g[q]);
    for (double& component : g) component *= e;
    r.f = e + 1e-10;
  }
  r.smooth = true;
  if (!f.skewed) {
    for (int a = 0; a < 3; ++a) {
      r.grad[a] = g[a];
      for (int q = 0; q < 3; ++q) r.hess[a][q] = h[a][q];
    }
    return r;
  }
  // Chain rule with the constant Jacobian J = d(xc)/d(p): grad = J^T g,
  // Hessian = J^T H J.
  double hj[3][3];
  for (int a = 0; a < 3; ++a)
    for (int q = 0; q < 3; ++q)
      hj[a][q] = h[a][0] * f.jac[0][q] + h[a][1] * f.jac[1][q] + h[a][2] * f.jac[2][q];
  for (int a = 0; a < 3; ++a) {
    r.grad[a] = f.jac[0][a] * g[0] + f.jac[1][a] * g[1] + f.jac[2][a] * g[2];
    for (int q = 0; q < 3; ++q)
      r.hess[a][q] = f.jac[0][a] * hj[0][q] + f.jac[1][a] * hj[1][q] + f.jac[2][a] * hj[2][q];
  }
  return r;
}

}  // namespace quorvin
