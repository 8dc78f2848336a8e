#pragma once
// Fixtures of the IQA tests: wavefunctions of s-type Gaussians written in the .wfn layout, and
// grid partitions in which every node belongs to the nearest attractor (Voronoi cells), so the
// IQA stage can run on exactly known basins without the basin stage.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fields/point_context.hpp"
#include "fields/wfn_point.hpp"
#include "iqa/iqa.hpp"
#include "support/test_support.hpp"

namespace quorvin::test {

constexpr double pi = 3.141592653589793;

struct nucleus_spec {
  std::string symbol;
  std::array<double, 3> r;
  double charge;
};
struct orbital_spec {
  double occ;
  std::vector<double> coef;  // one coefficient per primitive
};
struct s_primitive {
  int centre;   // 0-based nucleus
  double alfa;  // exponent
};

// Coefficient of the normalised s Gaussian (2 a / pi)^(3/4) exp(-a r^2).
inline double s_norm(double a) { return std::pow(2.0 * a / pi, 0.75); }

// A .wfn file of s primitives in the Gaussian layout. Orbitals are numbered 1, 2, ... unless
// `beta_from` > 0: orbitals from that (0-based) index on restart at 1 (the beta block of an
// unrestricted file).
inline std::string s_wfn_text(const std::vector<nucleus_spec>& nuclei, const std::vector<s_primitive>& prims,
                              const std::vector<orbital_spec>& orbitals, double energy, int beta_from = 0) {
  char buf[256];
  std::string t = "IQA test wavefunction\n";
  std::snprintf(buf, sizeof buf, "GAUSSIAN %14d MOL ORBITALS %6d PRIMITIVES %8d NUCLEI\n",
                static_cast<int>(orbitals.size()), static_cast<int>(prims.size()), static_cast<int>(nuclei.size()));
  t += buf;
  for (std::size_t a = 0; a < nuclei.size(); ++a) {
    const nucleus_spec& n = nuclei[a];
    std::snprintf(buf, sizeof buf, "%3s%5d    (CENTRE%3d) %12.8f%12.8f%12.8f  CHARGE =%5.1f\n", n.symbol.c_str(),
                  static_cast<int>(a + 1), static_cast<int>(a + 1), n.r[0], n.r[1], n.r[2], n.charge);
    t += buf;
  }
  auto block = [&](const char* head, int per_line, auto&& item) {
    for (std::size_t k = 0; k < prims.size(); k += static_cast<std::size_t>(per_line)) {
      t += head;
      for (std::size_t j = k; j < std::min(prims.size(), k + static_cast<std::size_t>(per_line)); ++j) t += item(j);
      t += "\n";
    }
  };
  block("CENTRE ASSIGNMENTS  ", 20, [&](std::size_t j) {
    std::snprintf(buf, sizeof buf, "%3d", prims[j].centre + 1);
    return std::string(buf);
  });
  block("TYPE ASSIGNMENTS    ", 20, [](std::size_t) { return std::string("  1"); });
  block("EXPONENTS ", 5, [&](std::size_t j) {
    std::snprintf(buf, sizeof buf, "%14.7E", prims[j].alfa);
    return std::string(buf);
  });
  int number = 0;
  for (std::size_t i = 0; i < orbitals.size(); ++i) {
    number = (beta_from > 0 && static_cast<int>(i) == beta_from) ? 1 : number + 1;
    std::snprintf(buf, sizeof buf, "MO%5d     MO 0.0        OCC NO = %13.8f  ORB. ENERGY = %12.6f\n", number,
                  orbitals[i].occ, -0.5);
    t += buf;
    for (std::size_t k = 0; k < prims.size(); k += 5) {
      for (std::size_t j = k; j < std::min(prims.size(), k + 5); ++j) {
        std::snprintf(buf, sizeof buf, "%16.8E", orbitals[i].coef[j]);
        t += buf;
      }
      t += "\n";
    }
  }
  t += "END DATA\n";
  std::snprintf(buf, sizeof buf, " TOTAL ENERGY = %20.12f THE VIRIAL(-V/T)=   2.00000000\n", energy);
  t += buf;
  return t;
}

// Writes the file into the current directory and loads it (quiet).
inline void load_s_wavefunction(run_state& rs, const std::vector<nucleus_spec>& nuclei,
                                const std::vector<s_primitive>& prims, const std::vector<orbital_spec>& orbitals,
                                double energy = -1.0, int beta_from = 0) {
  static int serial = 0;
  const std::string name = "iqa_fixture_" + std::to_string(++serial) + ".wfn";
  write_file(name, s_wfn_text(nuclei, prims, orbitals, energy, beta_from));
  rs.general.noquiet = false;
  load_wavefunction_file(rs, name);
}

// A grid of step h over the box of the attractors widened by `margin` on every side (or the box
// [lo, hi] when given), every node coded with its nearest attractor (the lowest code on ties),
// the density in grf, and the basin table: attractor, attached atomic number, label.
struct partition_spec {
  std::vector<std::array<double, 3>> attractors;
  std::vector<int> z;
  double h = 0.25;
  double margin = 5.0;
  bool box = false;  // use lo, hi instead of the margin
  std::array<double, 3> lo{}, hi{};
};

inline void voronoi_partition(run_state& rs, const partition_spec& p, int nthreads = 4) {
  general_record& g = rs.general;
  mgrid_record& m = rs.mgrid;
  std::array<double, 3> lo = p.lo, hi = p.hi;
  if (!p.box) {
    lo = {1e30, 1e30, 1e30};
    hi = {-1e30, -1e30, -1e30};
    for (const auto& a : p.attractors)
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], a[c] - p.margin);
        hi[c] = std::max(hi[c], a[c] + p.margin);
      }
  }
  int n[3];
  for (int c = 0; c < 3; ++c) n[c] = static_cast<int>(std::floor((hi[c] - lo[c]) / p.h + 1e-9)) + 1;
  g.xorigin = lo[0];
  g.yorigin = lo[1];
  g.zorigin = lo[2];
  m.npx = n[0];
  m.npy = n[1];
  m.npz = n[2];
  m.npxyz = static_cast<std::int64_t>(n[0]) * n[1] * n[2];
  m.sx = {p.h, 0.0, 0.0};
  m.sy = {0.0, p.h, 0.0};
  m.sz = {0.0, 0.0, p.h};
  m.dx = m.dy = m.dz = p.h;
  m.dv = p.h * p.h * p.h;
  m.gr.assign(static_cast<std::size_t>(m.npxyz), grid_point{});
  m.grf.assign(static_cast<std::size_t>(m.npxyz), 0.0f);
  const int nbas = static_cast<int>(p.attractors.size());
  m.nbas = nbas;
  rs.qct.bas.assign(static_cast<std::size_t>(nbas) + 1, basin{});
  for (int b = 1; b <= nbas; ++b) {
    basin& s = rs.qct.bas[static_cast<std::size_t>(b)];
    const auto& a = p.attractors[static_cast<std::size_t>(b - 1)];
    s.xbas = a[0];
    s.ybas = a[1];
    s.zbas = a[2];
    s.z = p.z[static_cast<std::size_t>(b - 1)];
    s.name = "B" + std::to_string(b);
    int* node[3] = {&s.i, &s.j, &s.k};
    for (int c = 0; c < 3; ++c) *node[c] = std::clamp(static_cast<int>(std::lround((a[c] - lo[c]) / p.h)), 0, n[c] - 1);
  }
  const field_context ctx(rs);
#pragma omp parallel num_threads(nthreads)
  {
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < n[0]; ++i)
      for (int j = 0; j < n[1]; ++j)
        for (int k = 0; k < n[2]; ++k) {
          const double x = lo[0] + i * p.h, y = lo[1] + j * p.h, z = lo[2] + k * p.h;
          const std::size_t node = (static_cast<std::size_t>(i) * n[1] + static_cast<std::size_t>(j)) * n[2] + static_cast<std::size_t>(k);
          double best = 1e300;
          for (int b = 0; b < nbas; ++b) {
            const auto& a = p.attractors[static_cast<std::size_t>(b)];
            const double d = (x - a[0]) * (x - a[0]) + (y - a[1]) * (y - a[1]) + (z - a[2]) * (z - a[2]);
            if (d < best) {
              best = d;
              m.gr[node].code = b + 1;
            }
          }
          m.grf[node] = static_cast<float>(rho_wfn(ctx, ws, x, y, z));
        }
  }
}

// One basin per nucleus of the loaded wavefunction.
inline void atomic_partition(run_state& rs, double h, double margin) {
  partition_spec p;
  for (const atom& a : rs.general.atoms) {
    p.attractors.push_back({a.xat, a.yat, a.zat});
    p.z.push_back(static_cast<int>(a.charge));
  }
  p.h = h;
  p.margin = margin;
  voronoi_partition(rs, p);
}

// Runs the whole IQA stage on the run state; returns its screen text.
inline std::string run_iqa(run_state& rs, const std::string& level = "low", bool quiet = true) {
  rs.general.okiqa = true;
  rs.general.okwfn = true;
  rs.wfn.acciqa = level;
  report_file report;
  std::ostringstream out;
  console screen(out, quiet);
  iqa(rs.general, rs.wfn, rs.mgrid, rs.cube, rs.qct, rs.iqa_qct, report, screen);
  return out.str();
}

// Sum over the basins of vnn + h + vee: the IQA estimate of the total energy.
inline double iqa_total(const run_state& rs) {
  double e = 0.0;
  for (int b = 1; b <= rs.mgrid.nbas; ++b) {
    const basin& s = rs.qct.bas[static_cast<std::size_t>(b)];
    e += s.vnn + s.h + s.vee;
  }
  return e;
}

}  // namespace quorvin::test
