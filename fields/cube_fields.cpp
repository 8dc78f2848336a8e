// NCI and MEP fields of cube runs (see cube_fields.hpp).
#include "fields/cube_fields.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>

#include "fields/field_dispatch.hpp"
#include "fields/field_formulas.hpp"
#include "grid/cube_reader.hpp"
#include "grid/grid_model.hpp"
#include "grid/memory_log.hpp"
#include "numerics/eigen_solver.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/sorting.hpp"
#include "numerics/text.hpp"
#include "report/cube_writer.hpp"
#include "report/nci_data.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// The grid behind `rho` in the NCI step and whether its spline is evaluated (a fine grid whose
// spline was fitted); otherwise the interpolation falls back to node averages.
struct density_grid {
  const std::vector<float>* values = nullptr;
  bool splined = false;
};

density_grid nci_source(const field_context& ctx) {
  const mgrid_record& m = ctx.mgrid;
  const cube_record& c = ctx.cube;
  const auto npxyz = static_cast<std::size_t>(m.npxyz);
  const bool coarse = !(m.dx + m.dy + m.dz < 0.6000000089406967);
  if (ctx.general.okrho2 && m.grho.size() == npxyz)
    return {&m.grho, !coarse && c.riflag[2] == 0 && c.rfscoef.size() == npxyz};
  return {&m.grf, !coarse && c.iflag[2] == 0 && c.fscoef.size() == npxyz};
}

// Gradient and Hessian of the node values in Cartesian axes from node differences in index space
// (central inside the grid, one-sided on its faces), transformed with the inverse step matrix.
void node_derivatives(const field_context& ctx, const std::vector<float>& f, std::int64_t n, vec3& grad,
                      mat3& hess) {
  const mgrid_record& m = ctx.mgrid;
  const std::array<std::int64_t, 3> c = node_indices(m, n);
  const std::int64_t np[3] = {m.npx, m.npy, m.npz};
  auto value = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
    return static_cast<double>(f[static_cast<std::size_t>(ijk(m, i, j, k))]);
  };
  // First-difference stencil along axis a at index i: offsets and weights (at most two terms).
  struct stencil {
    int count = 0;
    std::int64_t off[3] = {0, 0, 0};
    double w[3] = {0.0, 0.0, 0.0};
  };
  auto first = [&](int a) {
    stencil s;
    const std::int64_t i = c[a];
    if (np[a] < 2) return s;
    if (i > 0 && i < np[a] - 1) {
      s = {2, {-1, 1, 0}, {-0.5, 0.5, 0.0}};
    } else if (i == 0) {
      s = {2, {0, 1, 0}, {-1.0, 1.0, 0.0}};
    } else {
      s = {2, {-1, 0, 0}, {-1.0, 1.0, 0.0}};
    }
    return s;
  };
  auto second = [&](int a) {
    stencil s;
    const std::int64_t i = c[a];
    if (np[a] < 3) return s;
    if (i > 0 && i < np[a] - 1) {
      s = {3, {-1, 0, 1}, {1.0, -2.0, 1.0}};
    } else if (i == 0) {
      s = {3, {0, 1, 2}, {1.0, -2.0, 1.0}};
    } else {
      s = {3, {-2, -1, 0}, {1.0, -2.0, 1.0}};
    }
    return s;
  };
  double gu[3], hu[3][3];
  for (int a = 0; a < 3; ++a) {
    const stencil s = first(a);
    double v = 0.0;
    for (int t = 0; t < s.count; ++t) {
      std::int64_t p[3] = {c[0], c[1], c[2]};
      p[a] += s.off[t];
      v += s.w[t] * value(p[0], p[1], p[2]);
    }
    gu[a] = v;
    const stencil s2 = second(a);
    double h = 0.0;
    for (int t = 0; t < s2.count; ++t) {
      std::int64_t p[3] = {c[0], c[1], c[2]};
      p[a] += s2.off[t];
      h += s2.w[t] * value(p[0], p[1], p[2]);
    }
    hu[a][a] = h;
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      const stencil sa = first(a), sb = first(b);
      double h = 0.0;
      for (int ta = 0; ta < sa.count; ++ta)
        for (int tb = 0; tb < sb.count; ++tb) {
          std::int64_t p[3] = {c[0], c[1], c[2]};
          p[a] += sa.off[ta];
          p[b] += sb.off[tb];
          h += sa.w[ta] * sb.w[tb] * value(p[0], p[1], p[2]);
        }
      hu[a][b] = hu[b][a] = h;
    }
  const auto inv = step_matrix_inverse(m);  // u_a = sum_j inv[a][j] (p_j - o_j)
  for (int j = 0; j < 3; ++j) {
    grad[j] = 0.0;
    for (int a = 0; a < 3; ++a) grad[j] += gu[a] * inv[a][j];
  }
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) {
      double s = 0.0;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) s += inv[a][j] * hu[a][b] * inv[b][k];
      hess[j][k] = s;
    }
}

}  // namespace

double nci_cube(const field_context& ctx, point_workspace& ws, std::int64_t n, double& lambda, double d2,
                double d1) {
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  const double rho0 = static_cast<double>(m.grf[static_cast<std::size_t>(n)]);
  lambda = rho0;
  if (rho0 >= g.maxthresh_nci || rho0 <= g.minthresh_nci) return g.defaultnci;

  vec3 grad{};
  mat3 hess{};
  const density_grid src = nci_source(ctx);
  const std::array<std::int64_t, 3> c = node_indices(m, n);
  const std::int64_t np[3] = {m.npx, m.npy, m.npz};
  bool near_face = !src.splined;
  for (int a = 0; a < 3; ++a) near_face = near_face || c[a] <= 1 || c[a] >= np[a] - 2;
  if (near_face) {
    // The interpolation clamps points within one step of a face onto the same plane, so central
    // differences of the spline there would see a flat (or broken) field: use the node values.
    node_derivatives(ctx, *src.values, n, grad, hess);
  } else {
    const double x = static_cast<double>(grx(g, m, n));
    const double y = static_cast<double>(gry(g, m, n));
    const double z = static_cast<double>(grz(g, m, n));
    constexpr double h = 0.001;
    const double p[3] = {x, y, z};
    auto at = [&](int a, double da, int b, double db) {
      double q[3] = {p[0], p[1], p[2]};
      q[a] += da;
      q[b] += db;
      return rho(ctx, ws, q[0], q[1], q[2]);
    };
    for (int a = 0; a < 3; ++a) {
      const double fp = at(a, h, a, 0.0), fm = at(a, -h, a, 0.0);
      hess[a][a] = (fp + fm - 2.0 * rho0) * d2;
      grad[a] = (fp - fm) * d1;
    }
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b)
        hess[a][b] = hess[b][a] = (at(a, h, b, h) + at(a, -h, b, -h) - at(a, h, b, -h) - at(a, -h, b, h)) * d2 * 0.25;
  }
  for (double& v : grad) v += 1e-10;
  const double s = nci_reduced_gradient(std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]), rho0);
  double a[9], d[9], vec[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i + 3 * j] = hess[i][j];
  diasym(a, d, vec, 3);
  const double lambda2 = d[1 + 3 * 1];
  lambda = lambda2 > 0.0 ? rho0 : -rho0;
  return s;
}

void nci_create(general_record& g, const wfn_record& w, mgrid_record& m, const cube_record& cube, report_file& report,
                console& screen, memory_log& memory,
                const std::function<void(const std::string&, const std::string&)>& write_nci_gnuplot) {
  screen.always(" REDUCED DENSITY GRADIENT GRID. PLEASE WAIT..\n");
  const auto npxyz = static_cast<std::size_t>(m.npxyz);
  if (m.grf.size() != npxyz || npxyz == 0) fail(" ERROR: The electron density grid of the NCI step is missing.\n");
  m.glambda.assign(npxyz, 0.0);
  g.okrho = true;

  // Reduced gradients go to a separate array: every difference reads the grid as it was read.
  std::vector<double> s(npxyz);
  {
    const field_context ctx(g, w, m, cube);
    point_workspace ws(ctx);
    for (std::size_t n = 0; n < npxyz; ++n) {
      double lambda = 0.0;
      s[n] = static_cast<double>(static_cast<float>(nci_cube(ctx, ws, static_cast<std::int64_t>(n), lambda, 1000000.0, 500.0)));
      m.glambda[n] = lambda;
    }
  }
  for (std::size_t n = 0; n < npxyz; ++n) m.grf[n] = static_cast<float>(s[n]);

  m.filesyntype[0] = nci_script_base(g);
  m.filesyntype[1] = nci_cube_of_input_name(g);
  writecube(g, m, report, screen, m.filesyntype[1], std::span<const double>(s));
  m.filesyntype[2] = lambda_cube_name(g);
  writecube(g, m, report, screen, m.filesyntype[2], std::span<const double>(m.glambda));

  // Scatter data, ascending in the signed density; each pair stays that of one node.
  std::vector<double> key(m.glambda), value(s);
  if (npxyz > 0) tworeal_quicksort(key, value, 0, static_cast<int>(npxyz) - 1);
  g.gnufile1d = nci_script_name(g);
  g.plotfile1d = nci_data_name(g);
  write_nci_data(g.plotfile1d, static_cast<std::int64_t>(npxyz), [&](std::int64_t n, double& x, double& y) {
    x = key[static_cast<std::size_t>(n)];
    y = std::min(value[static_cast<std::size_t>(n)], 2.0);
    return true;
  });
  screen.always(" 1D Plot written in file: " + pad_field(g.plotfile1d) + "\n");
  if (write_nci_gnuplot) write_nci_gnuplot(g.gnufile1d, g.plotfile1d);
  // The end of the run releases the grid arrays again; a released array is simply empty then.
  release_logged(memory, m.grf, "grf", 4);
  release_logged(memory, m.grho, "grho", 4);
  free_storage(m.glambda);
}

void mep_create(general_record& g, mgrid_record& m, report_file& report, console& screen, memory_log& memory,
                const std::string& filerho) {
  read_rho_grid(g, m, filerho, report.stream(), screen, memory);
  const std::string pot(rtrim(g.filecube)), dens(rtrim(filerho));
  m.filesyntype[0] = pot;
  m.filesyntype[1] = dens;
  m.filesyntype[2] = pot;
}

}  // namespace quorvin
