// Basin populations of cube-input runs (see populations.hpp).
#include <algorithm>
#include <cmath>

#include "fields/field_dispatch.hpp"
#include "grid/spline_grid.hpp"
#include "populations/basin_groups.hpp"
#include "populations/moments.hpp"
#include "populations/node_loops.hpp"
#include "populations/populations.hpp"
#include "populations/source_function.hpp"

namespace quorvin {

namespace {

// Refinement radius around the attractors: nodes strictly closer are integrated by the rule.
constexpr double refine_d2 = 0.25;  // bohr^2

// Mean of the density over the cell of the node at (x, y, z), the cell spanned by the step
// vectors sx, sy, sz around it (a parallelepiped for a skewed grid), by the product rule r.
double cell_density_mean(const field_context& ctx, point_workspace& ws, const gl_rule& r, double x, double y, double z) {
  const mgrid_record& m = ctx.mgrid;
  double s = 0.0;
  for (int p = 0; p < r.n; ++p) {
    const double a = 0.5 * r.q[static_cast<std::size_t>(p)];
    for (int q = 0; q < r.n; ++q) {
      const double b = 0.5 * r.q[static_cast<std::size_t>(q)];
      const double wpq = r.w[static_cast<std::size_t>(p)] * r.w[static_cast<std::size_t>(q)];
      for (int t = 0; t < r.n; ++t) {
        const double c = 0.5 * r.q[static_cast<std::size_t>(t)];
        s += wpq * r.w[static_cast<std::size_t>(t)] *
             rho(ctx, ws, x + a * m.sx[0] + b * m.sy[0] + c * m.sz[0], y + a * m.sx[1] + b * m.sy[1] + c * m.sz[1],
                 z + a * m.sx[2] + b * m.sy[2] + c * m.sz[2]);
      }
    }
  }
  return 0.125 * s;
}

}  // namespace

void low_pop(general_record& g, wfn_record& w, mgrid_record& m, cube_record& cube, qct_record& qct, iqa_qct_record& iqa,
             console& screen, report_file& report, const population_services& services) {
  const int nbas = basins_of_run(g, m, qct, screen, report);
  const int natoms = std::max(0, g.natoms);
  qct.atom_contrib = basin_atom_table(nbas, natoms);

  // The density the refinement samples is the spline of the density grid (of the field grid when
  // the field is the density); it is fitted here when the grid stage did not.
  const bool density_grid = g.okrho2 && static_cast<std::int64_t>(m.grho.size()) == m.npxyz;
  if (!g.okwfn && (density_grid ? cube.rfscoef.empty() : cube.fscoef.empty())) build_spline_f(g, m, cube);

  // Node values: the field grid when the field is the density, else the density grid.
  const std::vector<float>& values = node_densities(m, !g.okrho);
  const basin_filter visit(qct, nbas);
  const field_context ctx(g, w, m, cube);
  const gl_rule r4 = gauss_legendre(4);
  const std::vector<double> popu =
      line_sums(ctx, visit, static_cast<std::size_t>(nbas) + 1, std::max(1, g.nbproc), nullptr,
                [&](point_workspace& ws, std::int64_t n, int b, double* acc) {
                  const node_place p = place(g, m, qct, n, b);
                  acc[b] += p.d2 < refine_d2 ? cell_density_mean(ctx, ws, r4, p.x, p.y, p.z)
                                             : static_cast<double>(values[static_cast<std::size_t>(n)]);
                });
  for (int i = 0; i <= nbas; ++i)
    if (qct.bas[static_cast<std::size_t>(i)].keep) qct.bas[static_cast<std::size_t>(i)].pop = popu[static_cast<std::size_t>(i)] * m.dv;
  basin_group_means(qct, nbas, {&basin::pop, &basin::err});

  if (g.oksource && g.okrho) function_source(g, w, m, cube, qct, screen);

  // Atomic contributions: the density-grid node values of every (basin, atom) share.
  if (g.ok_atom_contrib && atomic_partition(g, m, qct, screen, report, services, true)) {
    const std::vector<float>& rho_nodes = node_densities(m, true);
    const int columns = natoms + 1;
    const std::vector<double> share =
        line_sums(ctx, visit, (static_cast<std::size_t>(nbas) + 1) * columns, std::max(1, g.nbproc), nullptr,
                  [&](point_workspace&, std::int64_t n, int b, double* acc) {
                    const int coder = m.gr[static_cast<std::size_t>(n)].coder;
                    acc[static_cast<std::size_t>(b) * columns + (coder >= 0 && coder <= natoms ? coder : 0)] +=
                        rho_nodes[static_cast<std::size_t>(n)];
                  });
    for (int i = 1; i <= nbas; ++i) {
      if (!qct.bas[static_cast<std::size_t>(i)].keep) continue;
      for (int j = 1; j <= natoms; ++j)
        qct.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = share[static_cast<std::size_t>(i) * columns + j] * m.dv;
    }
    if (g.oksource) function_source(g, w, m, cube, qct, screen);
  }

  if (g.okpol) moments_quadrature_pop(g, w, m, cube, qct, iqa, screen, report);
}

}  // namespace quorvin
