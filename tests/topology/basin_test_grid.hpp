#pragma once
// Grids of a known field for the basin tests: a sum of spherical Gaussians ("nuclei") sampled on
// a small orthogonal grid, with its spline for the gradient paths, and an independent reference
// basin of any point (the gradient line of the analytic field followed with small steps).

#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "grid/grid_build.hpp"
#include "grid/spline_grid.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin::test {

struct gaussian {
  double amplitude, x, y, z, exponent;
  int z_atom = 1;  // atomic number of the nucleus placed at the centre
};

class gaussian_grid {
 public:
  // Nodes lo + i*step (i = 0..n-1) along each axis. The centres become the atoms of the run.
  gaussian_grid(std::vector<gaussian> centres, std::array<double, 3> lo, std::array<int, 3> n, double step)
      : centres_(std::move(centres)) {
    general_record& g = rs.general;
    mgrid_record& m = rs.mgrid;
    g.noquiet = false;
    g.okrho = true;
    g.thresh_assign = 1e-4;
    g.xorigin = lo[0];
    g.yorigin = lo[1];
    g.zorigin = lo[2];
    m.npx = n[0];
    m.npy = n[1];
    m.npz = n[2];
    m.sx = {step, 0.0, 0.0};
    m.sy = {0.0, step, 0.0};
    m.sz = {0.0, 0.0, step};
    cell_specifications(g, m, screen);
    m.npxyz = static_cast<std::int64_t>(n[0]) * n[1] * n[2];
    m.ix.resize(static_cast<std::size_t>(m.npxyz));
    m.iy.resize(static_cast<std::size_t>(m.npxyz));
    m.iz.resize(static_cast<std::size_t>(m.npxyz));
    m.grf.resize(static_cast<std::size_t>(m.npxyz));
    m.gr.assign(static_cast<std::size_t>(m.npxyz), grid_point{});
    std::int64_t p = 0;
    for (int i = 0; i < n[0]; ++i)
      for (int j = 0; j < n[1]; ++j)
        for (int k = 0; k < n[2]; ++k, ++p) {
          m.ix[p] = i;
          m.iy[p] = j;
          m.iz[p] = k;
          m.grf[p] = static_cast<float>(value(position(p)));
        }
    g.natoms = static_cast<int>(centres_.size());
    g.atoms.clear();
    for (const gaussian& c : centres_) {
      atom a;
      a.z = c.z_atom;
      a.name = c.z_atom == 1 ? "H" : (c.z_atom == 6 ? "C" : (c.z_atom == 7 ? "N" : "O"));
      a.xat = c.x;
      a.yat = c.y;
      a.zat = c.z;
      a.charge = c.z_atom;
      a.radius = 0.3;
      a.eradius = (c.z_atom >= 3 && c.z_atom <= 10) ? 0.2 : 0.4;
      g.atoms.push_back(a);
    }
    m.filebas = "gaussians_rbas.sbf";
    m.filesyn = "gaussians_rsyn.cube";
    build_spline_f(g, m, rs.cube);
  }

  std::array<double, 3> position(std::int64_t n) const {
    const mgrid_record& m = rs.mgrid;
    return {rs.general.xorigin + m.ix[n] * m.sx[0], rs.general.yorigin + m.iy[n] * m.sy[1],
            rs.general.zorigin + m.iz[n] * m.sz[2]};
  }
  double value(const std::array<double, 3>& p) const {
    double v = 0.0;
    for (const gaussian& c : centres_) v += c.amplitude * std::exp(-c.exponent * dist2(c, p));
    return v;
  }
  std::array<double, 3> gradient(const std::array<double, 3>& p) const {
    std::array<double, 3> g{};
    for (const gaussian& c : centres_) {
      const double f = -2.0 * c.exponent * c.amplitude * std::exp(-c.exponent * dist2(c, p));
      g[0] += f * (p[0] - c.x);
      g[1] += f * (p[1] - c.y);
      g[2] += f * (p[2] - c.z);
    }
    return g;
  }
  // Basin (1-based centre) reached by the gradient line from p, followed with fourth-order steps
  // of 0.01 bohr until within 0.1 bohr of a centre; 0 when none is reached.
  int reference_basin(std::array<double, 3> p) const {
    auto dir = [&](const std::array<double, 3>& q) {
      const auto g = gradient(q);
      const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) + 1e-300;
      return std::array<double, 3>{g[0] / n, g[1] / n, g[2] / n};
    };
    const double h = 0.01;
    for (int step = 0; step < 2000; ++step) {
      for (std::size_t c = 0; c < centres_.size(); ++c)
        if (dist2(centres_[c], p) < 0.1 * 0.1) return static_cast<int>(c) + 1;
      const auto k1 = dir(p);
      std::array<double, 3> q, k2, k3, k4;
      for (int a = 0; a < 3; ++a) q[a] = p[a] + 0.5 * h * k1[a];
      k2 = dir(q);
      for (int a = 0; a < 3; ++a) q[a] = p[a] + 0.5 * h * k2[a];
      k3 = dir(q);
      for (int a = 0; a < 3; ++a) q[a] = p[a] + h * k3[a];
      k4 = dir(q);
      for (int a = 0; a < 3; ++a) p[a] += h / 6.0 * (k1[a] + 2.0 * k2[a] + 2.0 * k3[a] + k4[a]);
    }
    return 0;
  }
  std::vector<std::int32_t> codes() const {
    std::vector<std::int32_t> c;
    for (const grid_point& p : rs.mgrid.gr) c.push_back(p.code);
    return c;
  }

  run_state rs;
  report_file report;
  std::ostringstream screen_text;
  console screen{screen_text, true};

 private:
  static double dist2(const gaussian& c, const std::array<double, 3>& p) {
    return (p[0] - c.x) * (p[0] - c.x) + (p[1] - c.y) * (p[1] - c.y) + (p[2] - c.z) * (p[2] - c.z);
  }
  std::vector<gaussian> centres_;
};

}  // namespace quorvin::test
