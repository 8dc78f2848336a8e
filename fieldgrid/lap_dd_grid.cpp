// Laplacian, Fukui, dual-descriptor and orbital grids.
#include "fieldgrid/lap_dd_grid.hpp"

#include <string>

#include "fieldgrid/grid_fill.hpp"
#include "numerics/text.hpp"
#include "report/cube_writer.hpp"
#include "report/output_names.hpp"

namespace quorvin {

double lap_node(const grid_kernels& k, derivative_scratch& s, int kk) {
  if (take_node(k, s, kk) == 0) return 1e-10;
  node_orbitals(k, s, kk, derivative_level::laplacian, 0, k.nmol);
  return static_cast<double>(static_cast<float>(density_laplacian(k, s))) + 1e-10;
}

double mo_node(const grid_kernels& k, derivative_scratch& s, int kk, int m) {
  if (take_node(k, s, kk) == 0 || m < 0 || m >= k.nmol) return 1e-10;
  node_orbitals(k, s, kk, derivative_level::value, m, m + 1);
  return s.base.psi[static_cast<std::size_t>(m)];
}

void lap_block(mgrid_record& m, const grid_kernels& k, int nthreads) {
  float* grf = m.grf.data();
  for_each_line(k, nthreads, [&](derivative_scratch& s, int i, int j, std::int64_t n0) {
    begin_line(k, s, i, j, derivative_level::laplacian);
    for (int kk = 0; kk < k.npz; ++kk) grf[n0 + kk] = static_cast<float>(lap_node(k, s, kk));
  });
}

void fukui_block(mgrid_record& m, const grid_kernels& k, int nthreads) {
  float* grf = m.grf.data();
  const int npz = k.npz;
  fill_lines(k, nthreads, {node_field::dd}, [&](std::int64_t n0, int, int, const double* v) {
    for (int kk = 0; kk < npz; ++kk) grf[n0 + kk] = static_cast<float>(v[kk]);
  });
}

void mo_block(const general_record& g, mgrid_record& mgrid, const grid_kernels& k, int nthreads) {
  float* grf = mgrid.grf.data();
  const int m = g.mo_number - 1;
  for_each_line(k, nthreads, [&](derivative_scratch& s, int i, int j, std::int64_t n0) {
    begin_line(k, s, i, j, derivative_level::value);
    for (int kk = 0; kk < k.npz; ++kk) grf[n0 + kk] = static_cast<float>(mo_node(k, s, kk, m));
  });
}

void dd_side_files(const general_record& g, mgrid_record& m, const qct_record& qct,
                   const std::function<void(const std::array<std::string, 7>&)>& vmd_lobes) {
  const std::string stem = cut_tail(rtrim(g.filecube), 5);
  m.filesyntype[0] = stem;
  m.filesyntype[1] = lobe_cube_name(stem, 1);
  m.filesyntype[2] = lobe_cube_name(stem, 2);
  writecube_bas_vmd(g, m, qct, m.filesyntype[1], 1);
  writecube_bas_vmd(g, m, qct, m.filesyntype[2], 2);
  if (vmd_lobes) vmd_lobes(m.filesyntype);
}

}  // namespace quorvin
