#pragma once
// Helpers of the grid-stage tests: laying small grids and running the field-grid driver with its
// screen text captured. The independent reference at a point is support/reference_fields.hpp,
// the general helpers support/test_support.hpp.

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fieldgrid/axis_tables.hpp"
#include "fieldgrid/field_grid.hpp"
#include "grid/grid_build.hpp"
#include "state/run_state.hpp"
#include "support/reference_fields.hpp"

namespace quorvin::fieldgrid_test {

// Lays an orthogonal grid: origin o, step h on every axis, n nodes per axis; allocates the
// per-node arrays.
inline void set_grid(run_state& s, std::array<double, 3> o, double h, std::array<int, 3> n) {
  general_record& g = s.general;
  mgrid_record& m = s.mgrid;
  g.xorigin = g.xmin = o[0];
  g.yorigin = g.ymin = o[1];
  g.zorigin = g.zmin = o[2];
  m.npx = n[0];
  m.npy = n[1];
  m.npz = n[2];
  m.sx = {h, 0.0, 0.0};
  m.sy = {0.0, h, 0.0};
  m.sz = {0.0, 0.0, h};
  m.dx = m.dy = m.dz = h;
  m.dv = h * h * h;
  m.npxyz = static_cast<std::int64_t>(n[0]) * n[1] * n[2];
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  initial_grid(g, m, screen, memory);
}

// The grid of a size preset around the molecule (box margin of `sizebox`).
inline void preset_grid(run_state& s, const std::string& sizegrid, const std::string& sizebox = "medium") {
  s.wfn.sizegrid = sizegrid;
  s.wfn.sizebox = sizebox;
  std::ostringstream sink;
  console screen(sink, true);
  memory_log memory;
  make_grid(s.general, s.wfn, s.mgrid, screen, memory);
}

// Tables and field grid with the screen output captured; returns the screen text.
inline std::string fill(run_state& s, const field_grid_services& services = {}) {
  std::ostringstream out;
  console screen(out, !s.general.noquiet);
  memory_log memory;
  report_file report;  // not open: its lines are skipped
  rho_derivative(s.general, s.wfn, s.mgrid, memory);
  make_function(s.general, s.wfn, s.mgrid, s.qct, report, screen, memory, services);
  return out.str();
}

// Density grid with the screen output captured.
inline std::string fill_density(run_state& s) {
  std::ostringstream out;
  console screen(out, !s.general.noquiet);
  memory_log memory;
  make_wfn_grid_rho(s.general, s.wfn, s.mgrid, screen, memory);
  return out.str();
}

// Integral of a per-node grid: sum * dv.
template <class T>
double integral(const mgrid_record& m, const std::vector<T>& v) {
  double sum = 0.0;
  for (T x : v) sum += static_cast<double>(x);
  return sum * m.dv;
}

// Position of node (i, j, k) of an orthogonal grid (bohr).
inline std::array<double, 3> node_xyz(const run_state& s, int i, int j, int k) {
  return {s.general.xorigin + i * s.mgrid.sx[0], s.general.yorigin + j * s.mgrid.sy[1],
          s.general.zorigin + k * s.mgrid.sz[2]};
}

// The independent reference at a point (orbitals_at, density_at, elf_at, elft_at).
using namespace quorvin::reference;

}  // namespace quorvin::fieldgrid_test
