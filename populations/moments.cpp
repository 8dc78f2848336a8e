// Basin multipole moments (see moments.hpp).
#include "populations/moments.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <vector>

#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "grid/grid_model.hpp"
#include "numerics/centres.hpp"
#include "populations/basin_groups.hpp"
#include "populations/block_sums.hpp"
#include "populations/stage_common.hpp"

namespace quorvin {

namespace {

// Moment sums about an attractor: mu_a = -sum w d_a, Q_aa = -sum w (3 d_a^2 - d^2), Q_ab = -sum w 3 d_a d_b.
struct moment_sum {
  std::array<double, 9> m{};
  void add(double w, double dx, double dy, double dz) {
    const double d2 = dx * dx + dy * dy + dz * dz;
    m[0] -= w * dx;
    m[1] -= w * dy;
    m[2] -= w * dz;
    m[3] -= w * (3.0 * dx * dx - d2);
    m[4] -= w * (3.0 * dy * dy - d2);
    m[5] -= w * (3.0 * dz * dz - d2);
    m[6] -= w * 3.0 * dx * dy;
    m[7] -= w * 3.0 * dx * dz;
    m[8] -= w * 3.0 * dy * dz;
  }
};

// The moments of the cell of the node at (x0, y0, z0) (density value v) about (X, Y, Z):
// points(add) calls add(w, x, y, z, rho) for every point of the rule when v > step_int.
template <class Points>
std::array<double, 9> cell_moment(const field_context& ctx, double x0, double y0, double z0, double v, double X,
                                  double Y, double Z, Points&& points) {
  moment_sum s;
  const mgrid_record& g = ctx.mgrid;
  if (v > ctx.wfn.step_int) {
    points([&](double w, double x, double y, double z, double rho) { s.add(w * rho, x - X, y - Y, z - Z); });
    for (double& c : s.m) c *= g.dv / 8.0;
  } else {
    s.add(v * g.dv, x0 - X, y0 - Y, z0 - Z);
  }
  return s.m;
}

}  // namespace

std::array<double, 9> quadrature_moment(const field_context& ctx, point_workspace& ws, const gl_rule& r, double x0,
                                        double y0, double z0, double v, double X, double Y, double Z) {
  const mgrid_record& g = ctx.mgrid;
  return cell_moment(ctx, x0, y0, z0, v, X, Y, Z, [&](auto&& add) {
    cell_points(r, x0, y0, z0, g.dx, g.dy, g.dz,
                [&](double x, double y, double z, double w) { add(w, x, y, z, rho(ctx, ws, x, y, z)); });
  });
}

std::array<double, 9> quadrature_moment(const cell_sampler& cells, cell_sample& cs, const gl_rule& r, double x0,
                                        double y0, double z0, double v, double X, double Y, double Z) {
  const field_context& ctx = cells.ctx;
  // The density of `rho`: the core term with its offset where there is one, never negative.
  const bool core = ctx.general.ncore != 0;
  return cell_moment(ctx, x0, y0, z0, v, X, Y, Z, [&](auto&& add) {
    cell_values(cells, cs, r, x0, y0, z0, [&](const double* row, double w, double x, double y, double z) {
      double d = row_density(cells.cells.k, row, cells.rho_weight.data());
      if (core) d += 1e-10 + rho_edf_wfn(ctx, cs.ws, x, y, z);
      add(w, x, y, z, d < 0.0 ? 0.0 : d);
    });
  });
}

namespace {

struct moment_scratch {
  point_workspace ws;
  std::optional<cell_sample> cs;  // the cell rules of a wavefunction run
  std::vector<double> re;         // real parts of the orbitals at a node (IQA tables)
};

}  // namespace

void moments_quadrature_pop(general_record& g, const wfn_record& w, const mgrid_record& m, const cube_record& cube,
                            qct_record& qct, iqa_qct_record& iqa, console& screen, report_file& report) {
  const std::string banner = g.okiqa ? " ELECTROSTATIC & EXCHANGE MULTIPOLE MOMENTS.\n" : " ELECTROSTATIC MULTIPOLE MOMENTS.\n";
  report << banner;
  screen.say(banner);

  const int nbas = covered_basins(m.nbas, qct);
  for (int b = 0; b <= nbas && static_cast<std::size_t>(b) < qct.bas.size(); ++b) qct.bas[static_cast<std::size_t>(b)].z = 0;
  for (int b = 1; b <= nbas; ++b) {
    basin& bas = qct.bas[static_cast<std::size_t>(b)];
    const int a = search_atom(g, bas.xbas, bas.ybas, bas.zbas);
    if (a > 0) bas.z = static_cast<int>(std::trunc(g.atoms[static_cast<std::size_t>(a - 1)].charge));
  }

  const int nmol = w.nmol;
  const bool pairs = g.okiqa && nmol > 0;
  const std::size_t npair = pairs ? static_cast<std::size_t>(nmol) * static_cast<std::size_t>(nmol) : 0;
  const std::size_t nrow = static_cast<std::size_t>(nbas) + 1;
  // Sums: 9 moments per basin, then the four pair tables per basin (IQA runs only).
  const std::size_t width = 9 * nrow + 4 * nrow * npair;
  const gl_rule rules[3] = {gauss_legendre(6), gauss_legendre(4), gauss_legendre(2)};
  const bool use_grho = static_cast<std::int64_t>(m.grho.size()) == m.npxyz;
  const field_context ctx(g, w, m, cube);
  // With a wavefunction the cells' points are evaluated as the nodes are (cell rules); a cube
  // run samples the density spline.
  std::optional<grid_kernels> kernels;
  std::optional<cell_sampler> cells;
  if (g.okwfn) {
    kernels.emplace(population_kernels(g, w, m));
    cells.emplace(ctx, *kernels);
  }
  const double dv = m.dv;
  const std::vector<double> sums = ordered_block_sums(
      m.npxyz, width, g.nbproc,
      [&] {
        moment_scratch s{point_workspace(ctx), std::nullopt, std::vector<double>(static_cast<std::size_t>(nmol))};
        if (cells) s.cs.emplace(*cells, rules[0].n);
        return s;
      },
      [&](moment_scratch& s, std::int64_t n, double* acc) {
        const std::size_t nn = static_cast<std::size_t>(n);
        const int b = m.gr[nn].code;
        if (b < 0 || b > nbas || !qct.bas[static_cast<std::size_t>(b)].keep) return;
        const basin& bas = qct.bas[static_cast<std::size_t>(b)];
        const double v = use_grho ? static_cast<double>(m.grho[nn]) : static_cast<double>(m.grf[nn]);
        const double x0 = grx(g, m, n), y0 = gry(g, m, n), z0 = grz(g, m, n);
        const double s2 = (x0 - bas.xbas) * (x0 - bas.xbas) + (y0 - bas.ybas) * (y0 - bas.ybas) + (z0 - bas.zbas) * (z0 - bas.zbas);
        if (s2 > 49.0) return;
        const gl_rule& r = s2 < 0.25 ? rules[0] : (s2 < 1.0 ? rules[1] : rules[2]);
        const std::array<double, 9> q = cells ? quadrature_moment(*cells, *s.cs, r, x0, y0, z0, v, bas.xbas, bas.ybas, bas.zbas)
                                              : quadrature_moment(ctx, s.ws, r, x0, y0, z0, v, bas.xbas, bas.ybas, bas.zbas);
        for (int c = 0; c < 9; ++c) acc[static_cast<std::size_t>(c) * nrow + static_cast<std::size_t>(b)] += q[static_cast<std::size_t>(c)];
        if (!pairs || b < 1) return;
        for (int a = 0; a < nmol; ++a) s.re[static_cast<std::size_t>(a)] = phi_wfn(ctx, s.ws, x0, y0, z0, a).real();
        const double d[3] = {x0 - bas.xbas, y0 - bas.ybas, z0 - bas.zbas};
        double* t = acc + 9 * nrow + static_cast<std::size_t>(b) * 4 * npair;
        for (int a = 0; a < nmol; ++a)
          for (int c = a; c < nmol; ++c) {
            const std::size_t k = static_cast<std::size_t>(a) * static_cast<std::size_t>(nmol) + static_cast<std::size_t>(c);
            const double p = dv * s.re[static_cast<std::size_t>(a)] * s.re[static_cast<std::size_t>(c)];
            t[k] -= p;
            t[npair + k] -= d[0] * p;
            t[2 * npair + k] -= d[1] * p;
            t[3 * npair + k] -= d[2] * p;
          }
      });

  if (pairs) {
    std::vector<std::vector<double>>* tables[4] = {&iqa.popie, &iqa.mxie, &iqa.myie, &iqa.mzie};
    for (int t = 0; t < 4; ++t) {
      tables[t]->assign(nrow, std::vector<double>(npair, 0.0));
      for (std::size_t b = 1; b < nrow; ++b)
        for (std::size_t k = 0; k < npair; ++k) (*tables[t])[b][k] = sums[9 * nrow + b * 4 * npair + t * npair + k];
    }
  }

  g.dipolex = g.dipoley = g.dipolez = 0.0;
  for (int b = 1; b <= nbas; ++b) {
    basin& bas = qct.bas[static_cast<std::size_t>(b)];
    if (bas.keep)
      for (int c = 0; c < 9; ++c) bas.m[static_cast<std::size_t>(c) + 1] = sums[static_cast<std::size_t>(c) * nrow + static_cast<std::size_t>(b)];
    const double q = static_cast<double>(bas.z) - bas.pop;
    g.dipolex += bas.m[1] + bas.xbas * q;
    g.dipoley += bas.m[2] + bas.ybas * q;
    g.dipolez += bas.m[3] + bas.zbas * q;
    bas.m1_norm = std::sqrt(bas.m[1] * bas.m[1] + bas.m[2] * bas.m[2] + bas.m[3] * bas.m[3] + 1e-10);
    bas.m2_norm = std::sqrt(2.0 / 3.0 * (bas.m[4] * bas.m[4] + bas.m[5] * bas.m[5] + bas.m[6] * bas.m[6]) + 1e-10);
  }
  g.norm_dipole = nbas == 0 ? 1e-5 : std::sqrt(g.dipolex * g.dipolex + g.dipoley * g.dipoley + g.dipolez * g.dipolez + 1e-10);
  // The dipole magnitude is the same for symmetry-equivalent basins: they share its mean. Their
  // components point along the images of one another, and the norm of the quadrupole's diagonal
  // depends on the orientation of the axes: those stay as integrated.
  basin_group_means(qct, nbas, {&basin::m1_norm});
}

}  // namespace quorvin
