#pragma once
// Helpers of the population tests: a test molecule on a grid symmetric about the origin with
// its density grid, basin tables laid by hand, node codes from a rule written in the test (a
// Voronoi partition of the basin positions, a mirror plane, one basin), and a quiet run of the
// population driver.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fieldgrid/fieldgrid_test_util.hpp"
#include "populations/populations.hpp"
#include "support/test_support.hpp"

namespace quorvin::population_test {

// Loads tests/data/<name>/<name>.wfn (or tests/data/<name> when the name holds a '/') and lays a grid of step h covering every nucleus with
// `margin` bohr on each side, symmetric about the origin with no node on a coordinate plane
// (node coordinates +-(m + 1/2) h); fills the density grid.
inline void molecule_on_grid(run_state& s, const std::string& name, double h, double margin) {
  s.general.noquiet = false;
  if (name.find('/') != std::string::npos)
    test::load_wavefunction(s, name);
  else
    test::load_molecule(s, name);
  std::array<int, 3> n{};
  for (int a = 0; a < 3; ++a) {
    double reach = 0.0;
    for (const atom& at : s.general.atoms) reach = std::max(reach, std::fabs(a == 0 ? at.xat : a == 1 ? at.yat : at.zat));
    n[static_cast<std::size_t>(a)] = 2 * static_cast<int>(std::ceil((reach + margin) / h));
  }
  const std::array<double, 3> o = {-(n[0] / 2 - 0.5) * h, -(n[1] / 2 - 0.5) * h, -(n[2] / 2 - 0.5) * h};
  fieldgrid_test::set_grid(s, o, h, n);
  s.general.okrho = true;
  fieldgrid_test::fill_density(s);
  s.general.okrho2 = true;
}

// Basins 1..n at the given positions (bohr), each with core radius `beta` and the node nearest
// to its position (clamped into the grid) as attractor node.
inline void set_basins(run_state& s, const std::vector<std::array<double, 3>>& at, double beta = 0.0) {
  s.mgrid.nbas = static_cast<int>(at.size());
  s.qct.bas.assign(at.size() + 1, basin{});
  for (std::size_t b = 0; b < at.size(); ++b) {
    basin& r = s.qct.bas[b + 1];
    r.xbas = at[b][0];
    r.ybas = at[b][1];
    r.zbas = at[b][2];
    r.beta_radius = beta;
    r.name = "B" + std::to_string(b + 1);
    const double o[3] = {s.general.xorigin, s.general.yorigin, s.general.zorigin};
    const double h[3] = {s.mgrid.sx[0], s.mgrid.sy[1], s.mgrid.sz[2]};
    const int n[3] = {s.mgrid.npx, s.mgrid.npy, s.mgrid.npz};
    int* node[3] = {&r.i, &r.j, &r.k};
    for (int a = 0; a < 3; ++a)
      *node[a] = std::clamp(static_cast<int>(std::lround((at[b][static_cast<std::size_t>(a)] - o[a]) / h[a])), 0, n[a] - 1);
  }
}

// The nuclei as basin positions.
inline std::vector<std::array<double, 3>> nuclei(const run_state& s) {
  std::vector<std::array<double, 3>> p;
  for (const atom& a : s.general.atoms) p.push_back({a.xat, a.yat, a.zat});
  return p;
}

// Node position of node n (bohr).
inline std::array<double, 3> node_at(const run_state& s, std::int64_t n) {
  return {s.general.xorigin + s.mgrid.ix[n] * s.mgrid.sx[0], s.general.yorigin + s.mgrid.iy[n] * s.mgrid.sy[1],
          s.general.zorigin + s.mgrid.iz[n] * s.mgrid.sz[2]};
}

// Node codes from a rule on the node position.
inline void code_nodes(run_state& s, const std::function<int(const std::array<double, 3>&)>& rule) {
  for (std::int64_t n = 0; n < s.mgrid.npxyz; ++n) s.mgrid.gr[static_cast<std::size_t>(n)].code = rule(node_at(s, n));
}

// Code of the nearest basin position (the lower code on ties).
inline int nearest_basin(const run_state& s, const std::array<double, 3>& p) {
  int best = 0;
  double d2best = 1e300;
  for (int b = 1; b <= s.mgrid.nbas; ++b) {
    const basin& r = s.qct.bas[static_cast<std::size_t>(b)];
    const double d2 = (p[0] - r.xbas) * (p[0] - r.xbas) + (p[1] - r.ybas) * (p[1] - r.ybas) + (p[2] - r.zbas) * (p[2] - r.zbas);
    if (d2 < d2best) {
      d2best = d2;
      best = b;
    }
  }
  return best;
}

inline void voronoi_codes(run_state& s) {
  code_nodes(s, [&s](const std::array<double, 3>& p) { return nearest_basin(s, p); });
}

// The molecule on the grid (molecule_on_grid), its nuclei as basins, the nearest-nucleus cells as
// partition and a density floor of 0.01.
inline void nuclear_cells(run_state& s, const std::string& name, double h, double margin) {
  molecule_on_grid(s, name, h, margin);
  s.wfn.step_int = 0.01;
  set_basins(s, nuclei(s));
  voronoi_codes(s);
}

// Runs the population driver quietly; returns the screen text.
inline std::string run_populations(run_state& s, const population_services& services = {}) {
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  s.general.noquiet = false;
  pop_grid_wfn(s.general, s.wfn, s.mgrid, s.cube, s.qct, s.iqa_qct, screen, report, services);
  return out.str();
}

inline double total_population(const run_state& s) {
  double t = 0.0;
  for (int b = 1; b <= s.mgrid.nbas; ++b) t += s.qct.bas[static_cast<std::size_t>(b)].pop;
  return t;
}

}  // namespace quorvin::population_test
