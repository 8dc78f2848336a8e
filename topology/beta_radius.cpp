// Topological beta radius of the basins: the first sphere around the attractor that reaches a
// node of another basin, probed along 1000 directions in radius steps of 0.001 bohr.
#include <algorithm>
#include <cmath>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "topology/basin_grid.hpp"
#include "topology/basins.hpp"

namespace quorvin {

namespace {

constexpr int directions = 1000;
constexpr double inv_sqrt3 = 0.5773502691896258;

// Unit vectors of 1000 directions spread evenly over the sphere: the polar angles of the spiral
// set, acos(1 - (i + 1/2) 2/n), with azimuths advancing by the golden angle, so that the directions
// cover the sphere (a spiral of one turn would leave most directions unprobed).
std::vector<std::array<double, 3>> probe_directions() {
  const double golden = pi * (3.0 - std::sqrt(5.0));
  std::vector<std::array<double, 3>> u(directions);
  for (int d = 0; d < directions; ++d) {
    const double cos_theta = 1.0 - (d + 0.5) * 2.0 / directions;
    const double sin_theta = std::sqrt(std::max(0.0, 1.0 - cos_theta * cos_theta));
    const double phi = golden * d;
    u[static_cast<std::size_t>(d)] = {sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta};
  }
  return u;
}

// Radius (bohr) at which the first probe leaves basin `code`: a node of another basin, or, on an
// ordinary grid, a point beyond the grid; 0 when every shell up to 4 bohr stays inside. The node
// of a probe is the one at or below it along each axis.
double exit_radius(const basin_grid& grid, const mgrid_record& m, const basin& b, int code,
                   const std::vector<std::array<double, 3>>& u) {
  double prev = 0.0;
  for (double r = 0.001; prev <= 3.999; prev = r, r += 0.001) {
    for (const auto& d : u) {
      const auto f = grid.fractional({b.xbas + r * d[0], b.ybas + r * d[1], b.zbas + r * d[2]});
      const int i = grid.axis(static_cast<int>(std::floor(f[0])), grid.npx);
      const int j = grid.axis(static_cast<int>(std::floor(f[1])), grid.npy);
      const int k = grid.axis(static_cast<int>(std::floor(f[2])), grid.npz);
      if (i < 0 || j < 0 || k < 0) return r;
      if (m.gr[static_cast<std::size_t>(grid.node(i, j, k))].code != code) return r;
    }
  }
  return 0.0;
}

}  // namespace

double radius_beta(const general_record& g, const mgrid_record& m, const qct_record& q, int code) {
  const basin_grid grid(g, m);
  const auto u = probe_directions();
  return exit_radius(grid, m, q.bas[static_cast<std::size_t>(code)], code, u) * inv_sqrt3;
}

void find_beta_cube(const general_record& g, const mgrid_record& m, qct_record& q, report_file& report, console& screen) {
  const int nbas = std::min(m.nbas, static_cast<int>(q.bas.size()) - 1);
  if (nbas < 1) return;
  const basin_grid grid(g, m);
  if (static_cast<std::int64_t>(m.gr.size()) < grid.npxyz) return;
  if (q.symm.size() < static_cast<std::size_t>(nbas) + 1) q.symm.assign(static_cast<std::size_t>(nbas) + 1, true);
  const bool grouped = q.current_group >= 1 && q.group.size() >= static_cast<std::size_t>(nbas) + 1;
  const auto u = probe_directions();
  // Representatives first, then every other member takes its group's radius.
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic, 1)
  for (int b = 1; b <= nbas; ++b) {
    if (!q.symm[static_cast<std::size_t>(b)] && grouped) continue;
    basin& s = q.bas[static_cast<std::size_t>(b)];
    s.beta_radius = exit_radius(grid, m, s, b, u) * inv_sqrt3;
  }
  if (grouped) {
    std::vector<double> radius(static_cast<std::size_t>(q.current_group) + 1, 0.0);
    for (int b = 1; b <= nbas; ++b) {
      const int grp = q.group[static_cast<std::size_t>(b)];
      if (q.symm[static_cast<std::size_t>(b)] && grp >= 1 && grp <= q.current_group)
        radius[static_cast<std::size_t>(grp)] = q.bas[static_cast<std::size_t>(b)].beta_radius;
    }
    for (int b = 1; b <= nbas; ++b) {
      const int grp = q.group[static_cast<std::size_t>(b)];
      if (!q.symm[static_cast<std::size_t>(b)] && grp >= 1 && grp <= q.current_group)
        q.bas[static_cast<std::size_t>(b)].beta_radius = radius[static_cast<std::size_t>(grp)];
    }
  }
  for (int b = 1; b <= nbas; ++b) {
    basin& s = q.bas[static_cast<std::size_t>(b)];
    const node_index at = grid.attractor_node({s.xbas, s.ybas, s.zbas});
    s.i = at.i;
    s.j = at.j;
    s.k = at.k;
  }
  if (g.okprint) {
    std::string text = "\n Topological Beta Radius.\n =======================\n";
    for (int b = 1; b <= nbas; ++b)
      text += "basin" + fmt_i(b, 4) + "-" + std::string(trim(q.bas[static_cast<std::size_t>(b)].name)) + " beta-radius =" +
              fmt_f(q.bas[static_cast<std::size_t>(b)].beta_radius, 8, 3) + "\n";
    screen.always(text);
    report << text;
  }
}

std::vector<std::array<int, 3>> get_neighbors_cube(int io, int jo, int ko, int k) {
  std::vector<std::array<int, 3>> list;
  if (k < 0) return list;
  for (int di = -k; di <= k; ++di)
    for (int dj = -k; dj <= k; ++dj)
      for (int dk = -k; dk <= k; ++dk) list.push_back({io + di, jo + dj, ko + dk});
  return list;
}

}  // namespace quorvin
