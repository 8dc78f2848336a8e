// Laplacian, Fukui, dual-descriptor and orbital grids.
#include "fieldgrid/lap_dd_grid.hpp"

#include <string>

#include "fieldgrid/grid_fill.hpp"
#include "numerics/text.hpp"
#include "report/console.hpp"
#include "report/cube_writer.hpp"
#include "visual/vmd_scripts.hpp"

namespace quorvin {

// take_node has to come first, because it stores in `s` the runs that node_orbitals sums over. All
// orbitals are requested since density_laplacian reads every column. Only the Laplacian passes
// through float; 1e-10 is added afterwards in double, so a Laplacian of zero gives the same result
// as an empty list.
double lap_node(const grid_kernels& k, derivative_scratch& s, int kk) {
  if (take_node(k, s, kk) == 0) return 1e-10;
  node_orbitals(k, s, kk, derivative_level::laplacian, 0, k.nmol);
  return static_cast<double>(static_cast<float>(density_laplacian(k, s))) + 1e-10;
}

double mo_node(const grid_kernels& k, derivative_scratch& s, int kk, int m) {
  if (take_node(k, s, kk) == 0 || m < 0 || m >= k.nmol) return 1e-10;
  // The range is widened to whole tiles of four columns: m = 5 computes columns 4 to 7. Columns
  // outside that tile keep values from earlier nodes, so only psi[m] is read.
  node_orbitals(k, s, kk, derivative_level::value, m, m + 1);
  return s.base.psi[static_cast<std::size_t>(m)];
}

void lap_block(run_state& rs, const grid_kernels& k, int nthreads) {
  float* grf = rs.mgrid.grf.data();
  for_each_line(k, nthreads, [&](derivative_scratch& s, int i, int j, std::int64_t n0) {
    begin_line(k, s, i, j, derivative_level::laplacian);
    for (int kk = 0; kk < k.npz; ++kk) grf[n0 + kk] = static_cast<float>(lap_node(k, s, kk));
  });
}

void fukui_block(run_state& rs, const grid_kernels& k, int nthreads) {
  float* grf = rs.mgrid.grf.data();
  const int npz = k.npz;
  fill_lines(k, nthreads, {node_field::dd}, [&](std::int64_t n0, int, int, const double* v) {
    for (int kk = 0; kk < npz; ++kk) grf[n0 + kk] = static_cast<float>(v[kk]);
  });
}

void mo_block(run_state& rs, const grid_kernels& k, int nthreads) {
  float* grf = rs.mgrid.grf.data();
  // A mo_number of 0 gives m = -1, which mo_node answers with 1e-10 at each node.
  const int m = rs.general.mo_number - 1;
  for_each_line(k, nthreads, [&](derivative_scratch& s, int i, int j, std::int64_t n0) {
    begin_line(k, s, i, j, derivative_level::value);
    for (int kk = 0; kk < k.npz; ++kk) grf[n0 + kk] = static_cast<float>(mo_node(k, s, kk, m));
  });
}

void dd_side_files(run_state& rs, std::ostream& out) {
  general_record& g = rs.general;
  mgrid_record& m = rs.mgrid;
  const std::string cube(rtrim(g.filecube));
  // Drops the last five characters whatever they are: "run.cube" gives "run", then "run_1.cube"
  // and "run_2.cube". A name shorter than five characters gives an empty stem.
  const std::string stem = cube.substr(0, cube.size() >= 5 ? cube.size() - 5 : 0);
  m.filesyntype[0] = stem;
  m.filesyntype[1] = stem + "_1.cube";
  m.filesyntype[2] = stem + "_2.cube";
  writecube_bas_vmd(g, m, rs.qct, m.filesyntype[1], 1);
  writecube_bas_vmd(g, m, rs.qct, m.filesyntype[2], 2);
  console screen(out, !g.noquiet);
  f5_vmd(m.filesyntype, g.filevmd, screen);
}

}  // namespace quorvin
