// NCI and aNCI grids.
#include "fieldgrid/nci_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>

#include "grid/memory_log.hpp"
#include "numerics/eigen_solver.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/cube_writer.hpp"
#include "report/nci_data.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"
#include "visual/nci_gnuplot.hpp"

namespace quorvin {

namespace {

// Strictly inside the NCI density window.
inline bool in_window(const general_record& g, double rho0) {
  return g.minthresh_nci < rho0 && rho0 < g.maxthresh_nci;
}

// Reduced density gradient and signed density from the gradient and Hessian of the density.
double reduced_gradient(const double grad[3], const double hess[9], double rho0, double& lambda) {
  const double s = nci_reduced_gradient(std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]), rho0);
  double d[9], v[9];
  // The eigenvalues are read from the diagonal of the 3 x 3 result, entries 0, 4 and 8.
  diasym(std::span<const double>(hess, 9), d, v, 3);
  const double lambda2 = std::min(d[8], std::max(d[0], d[4]));
  lambda = lambda2 > 0.0 ? rho0 : -rho0;
  return s;
}

// Density of the line (i, j) from the density kernel into grho (single precision).
void line_density(const grid_kernels& k, derivative_scratch& s, int i, int j, std::int64_t n0, float* grho) {
  // Values pass through the thread's own double buffer and are rounded when stored, so the window
  // tests of the callers see the rounded density.
  double* v = s.base.line.data();
  eval_line(k, s.base, i, j, {node_field::rho}, v);
  for (int kk = 0; kk < k.npz; ++kk) grho[n0 + kk] = static_cast<float>(v[kk]);
}

// grho and glambda sized to the grid (logged under their names when created) and cleared.
void nci_arrays(mgrid_record& m, memory_log& memory) {
  allocate_logged(memory, m.grho, m.npxyz, "grho", 4);
  allocate_logged(memory, m.glambda, m.npxyz, "glambda", 8);
  std::fill(m.grho.begin(), m.grho.end(), 0.0f);
  // nci_block writes a signed density only where it lies in the requested range; the zeros set
  // here are what the other nodes keep.
  std::fill(m.glambda.begin(), m.glambda.end(), 0.0);
}


}  // namespace

// The bound is only ever raised. With nci_min = -0.05, nci_max = 0.07 and a bound of 0.05 it
// becomes 0.07; a bound of 0.1 stays. Without this, nodes whose signed density lies in the
// requested range could fall outside the window and never be evaluated.
void raise_nci_bound(general_record& g) {
  const double top = std::max(std::fabs(g.nci_max), std::fabs(g.nci_min));
  if (g.maxthresh_nci < std::fabs(g.nci_max) || g.maxthresh_nci < std::fabs(g.nci_min)) g.maxthresh_nci = top;
}

// `lambda` is cleared before the early returns, so the caller can store it whichever way the node
// ends. The window test precedes node_orbitals because the ten-quantity Hessian sums are the
// costly part and are not needed outside the window.
double nci_node(const grid_kernels& k, derivative_scratch& s, int kk, double rho0, double& lambda) {
  const general_record& g = *k.g;
  lambda = 0.0;
  if (take_node(k, s, kk) == 0) return g.defaultnci;
  if (!in_window(g, rho0)) return g.defaultnci;
  node_orbitals(k, s, kk, derivative_level::hessian, 0, k.nmol);
  double grad[3], hess[9];
  node_density_derivatives(k, s, grad, hess);
  return reduced_gradient(grad, hess, rho0, lambda);
}

// ELF needs only orbital values and gradients, so the Hessian sums are made just for nodes inside
// the window. The line must have been prepared at the level chosen here or a higher one.
double anci_node(const grid_kernels& k, derivative_scratch& s, int kk, double rho0, double& lambda) {
  const general_record& g = *k.g;
  lambda = 0.0;
  if (take_node(k, s, kk) == 0) return 0.0;
  const bool window = in_window(g, rho0);
  node_orbitals(k, s, kk, window ? derivative_level::hessian : derivative_level::gradient, 0, k.nmol);
  const kernel_scratch& b = s.base;
  // The negated comparison also sends a NaN density to 0. Equal spins take the closed form from
  // the pair sum; otherwise the open-shell routine works on the orbital columns directly.
  const double elf = !(rho0 > 1e-6) ? 0.0
                     : k.same_spin  ? elf_closed_form(rho0, elf_pair_sum(k, s))
                                    : elf_open_shell_columns(k, b.psi.data(), b.gx.data(), b.gy.data(), b.gz.data());
  double value = elf;
  if (window) {
    double grad[3], hess[9];
    node_density_derivatives(k, s, grad, hess);
    // Called even when ELF is 0.5 or more and `sr` goes unused, because it also sets `lambda`. For
    // a smaller ELF, s = 0.5 gives 1 / 1.25 = 0.8.
    const double sr = reduced_gradient(grad, hess, rho0, lambda);
    if (elf < 0.5) value = 1.0 / (1.0 + sr * sr);
  }
  return value;
}

// The bound is raised before the threads start, since each of them reads it through in_window. grf
// is not sized here and must already hold npxyz values. Each line first gets its density, then a
// scan for nodes inside the window, then the field.
void nci_block(general_record& g, mgrid_record& m, memory_log& memory, const grid_kernels& k, int nthreads) {
  raise_nci_bound(g);
  nci_arrays(m, memory);
  float* grho = m.grho.data();
  float* grf = m.grf.data();
  double* gl = m.glambda.data();
  const double lo = g.nci_min, hi = g.nci_max;
  for_each_line(k, nthreads, [&](derivative_scratch& s, int i, int j, std::int64_t n0) {
    line_density(k, s, i, j, n0, grho);
    bool any = false;
    for (int kk = 0; kk < k.npz && !any; ++kk) any = in_window(g, grho[n0 + kk]);
    // Lines without a node in the window skip the preparation. nci_node must then not be called,
    // as take_node would read the counts of an earlier line; `any` guards that call below.
    if (any) begin_line(k, s, i, j, derivative_level::hessian);
    for (int kk = 0; kk < k.npz; ++kk) {
      double lambda = 0.0;
      const double rho0 = grho[n0 + kk];
      const double value = any ? nci_node(k, s, kk, rho0, lambda) : g.defaultnci;
      grf[n0 + kk] = static_cast<float>(value);
      if (lo <= lambda && lambda <= hi) gl[n0 + kk] = lambda;
    }
  });
}

void anci_block(const general_record& g, mgrid_record& m, const grid_kernels& k, int nthreads) {
  if (static_cast<std::int64_t>(m.grho.size()) != m.npxyz) m.grho.assign(static_cast<std::size_t>(m.npxyz), 0.0f);
  if (static_cast<std::int64_t>(m.glambda.size()) != m.npxyz) m.glambda.assign(static_cast<std::size_t>(m.npxyz), 0.0);
  std::fill(m.grho.begin(), m.grho.end(), 0.0f);
  std::fill(m.glambda.begin(), m.glambda.end(), 0.0);
  float* grho = m.grho.data();
  float* grf = m.grf.data();
  double* gl = m.glambda.data();
  for_each_line(k, nthreads, [&](derivative_scratch& s, int i, int j, std::int64_t n0) {
    line_density(k, s, i, j, n0, grho);
    bool any = false;
    for (int kk = 0; kk < k.npz && !any; ++kk) any = in_window(g, grho[n0 + kk]);
    // One node in the window is enough to prepare the whole line for Hessians; its other nodes use
    // just the gradient part of the same products.
    begin_line(k, s, i, j, any ? derivative_level::hessian : derivative_level::gradient);
    for (int kk = 0; kk < k.npz; ++kk) {
      double lambda = 0.0;
      grf[n0 + kk] = static_cast<float>(anci_node(k, s, kk, grho[n0 + kk], lambda));
      // Stored without the range test of nci_block; nodes outside the window get the 0 set by
      // anci_node.
      gl[n0 + kk] = lambda;
    }
  });
}

void nci_side_files(general_record& g, mgrid_record& m, report_file& report, console& screen) {
  m.filesyntype[0] = nci_script_base(g);
  m.filesyntype[1] = g.filecube;
  m.filesyntype[2] = lambda_cube_name(g);
  writecube(g, m, report, screen, m.filesyntype[2], std::span<const double>(m.glambda));

  g.gnufile1d = nci_script_name(g);
  g.plotfile1d = nci_data_name(g);
  // Every other node, where s is below 2.
  write_nci_data(g.plotfile1d, (m.npxyz + 1) / 2, [&m](std::int64_t k, double& x, double& y) {
    // With npxyz = 5 there are three candidates, k = 0, 1, 2, giving nodes 0, 2 and 4, so the
    // rounded-up count never leads past the grid.
    const auto n = static_cast<std::size_t>(2 * k);
    // Written as a negation so that a NaN is left out too.
    if (!(m.grf[n] < 2.0f)) return false;
    x = m.glambda[n];
    y = static_cast<double>(m.grf[n]);
    return true;
  });
  screen.always(" 1D Plot written in file: " + pad_field(g.plotfile1d) + "\n");
  write_nci_gnuplot(g, g.gnufile1d, g.plotfile1d, screen);
}

void anci_side_files(general_record& g, mgrid_record& m, report_file& report, console& screen) {
  m.filesyntype[2] = lambda_cube_name(g);
  writecube(g, m, report, screen, m.filesyntype[2], std::span<const double>(m.glambda));
  g.okelf = true;
}

}  // namespace quorvin
