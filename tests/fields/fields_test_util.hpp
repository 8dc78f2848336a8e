#pragma once
// Helpers of the field tests: test points and a cube file of an analytic field. The independent
// reference of orbitals, density and ELF is support/reference_fields.hpp, the general helpers
// support/test_support.hpp.

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "state/run_state.hpp"

namespace quorvin::fields_test {

struct point {
  double x, y, z;
};

// Points around the molecule: offsets of 0.35 .. 2.1 bohr from every nucleus in eight directions
// and the midpoints of every pair of nuclei (never on a nucleus).
inline std::vector<point> probe_points(const general_record& g) {
  std::vector<point> p;
  const double dirs[8][3] = {{1, 0.3, 0.2},  {-0.4, 1, 0.1}, {0.2, -0.3, 1},  {-1, -0.6, 0.4},
                             {0.5, 0.5, -1}, {-0.3, 1, -1},  {1, -1, -0.2},  {0.7, 0.1, 0.9}};
  const double dist[4] = {0.35, 0.8, 1.4, 2.1};
  for (const atom& a : g.atoms)
    for (int d = 0; d < 8; ++d) {
      const double n = std::sqrt(dirs[d][0] * dirs[d][0] + dirs[d][1] * dirs[d][1] + dirs[d][2] * dirs[d][2]);
      const double r = dist[d % 4];
      p.push_back({a.xat + r * dirs[d][0] / n, a.yat + r * dirs[d][1] / n, a.zat + r * dirs[d][2] / n});
    }
  for (std::size_t i = 0; i < g.atoms.size(); ++i)
    for (std::size_t j = i + 1; j < g.atoms.size(); ++j)
      p.push_back({0.5 * (g.atoms[i].xat + g.atoms[j].xat) + 0.05, 0.5 * (g.atoms[i].yat + g.atoms[j].yat) - 0.03,
                   0.5 * (g.atoms[i].zat + g.atoms[j].zat) + 0.02});
  return p;
}

// Writes a Gaussian cube file of f(x, y, z) on an orthogonal grid (values with 13 significant
// digits, six per line), with the given atoms (atomic number and position).
inline void write_cube_file(const std::string& name, std::array<int, 3> n, std::array<double, 3> origin,
                            double step, const std::vector<std::array<double, 4>>& atoms,
                            const std::function<double(double, double, double)>& f) {
  std::ofstream out(name);
  out << " test cube\n test field\n";
  char buf[200];
  std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", static_cast<int>(atoms.size()), origin[0], origin[1],
                origin[2]);
  out << buf;
  for (int a = 0; a < 3; ++a) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", n[a], a == 0 ? step : 0.0, a == 1 ? step : 0.0,
                  a == 2 ? step : 0.0);
    out << buf;
  }
  for (const auto& at : atoms) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f%12.6f\n", static_cast<int>(at[0]), at[0], at[1], at[2],
                  at[3]);
    out << buf;
  }
  int count = 0;
  for (int i = 0; i < n[0]; ++i)
    for (int j = 0; j < n[1]; ++j)
      for (int k = 0; k < n[2]; ++k) {
        std::snprintf(buf, sizeof buf, " %19.12e", f(origin[0] + i * step, origin[1] + j * step, origin[2] + k * step));
        out << buf;
        if (++count % 6 == 0) out << "\n";
      }
  out << "\n";
}

}  // namespace quorvin::fields_test
