// Source function on spheres and population error estimate (see source_function.hpp).
#include "populations/source_function.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "extras/progress.hpp"
#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/parallel.hpp"
#include "numerics/quadrature.hpp"
#include "report/basin_file.hpp"

namespace quorvin {

namespace {

// Samples the Laplacian of the density on atom-centred spheres and integrates it two ways: over
// the distance to a chosen point, giving what an atom's basin contributes to the density there, or
// plainly, giving an error figure for a basin population. sphere_points picks and weights the
// points, then sphere_laplacian must fill lap before either integral is taken. function_source
// computes one sphere per atom and reuses it for its reference points, while population_error goes
// through sourcelebedev, which runs all the steps for a single value.
constexpr double four_pi = 12.566370614359172;
constexpr double sphere_radius = 10.0;  // bohr
constexpr double nucleus_gap = 0.2;     // bohr: points closer to a nucleus are left out

// Node index (0-based) of the nearest node along one axis, -1 outside the grid: the 1-based
// index (p - origin)/step + 1 rounded to the nearest integer, halves away from zero.
int nearest_index(double p, double origin, double step, int n) {
  // With origin 0, step 0.5 and p = 0.8, f is 2.6 and a is 3, so the result is 2, the node at 1.0.
  const double f = (p - origin) / step + 1.0;
  // The negated comparison also rejects a NaN, and it keeps a at 1 or more, so an accepted index
  // is at least 0.
  if (!(f >= 0.5)) return -1;
  const double a = std::floor(f + 0.5);
  // Tested on the double before the cast, because converting a value too large for int is
  // undefined.
  if (a > n) return -1;
  return static_cast<int>(a) - 1;
}

}  // namespace

sphere_preset source_preset(const std::string& accsource) {
  if (accsource == "ufast") return {300, 86};
  if (accsource == "vfast") return {300, 194};
  if (accsource == "medium") return {400, 1730};
  if (accsource == "accurate") return {500, 5810};
  // 300 radii times 770 directions make up to 231000 candidate points per atom, and lprho spends
  // seven density evaluations on each one kept.
  return {300, 770};
}

source_sphere sphere_points(const general_record& g, const mgrid_record& m, const wfn_record& w, int codeatom, double rmax) {
  source_sphere s;
  // Callers read an empty sphere as no contribution. The size test protects the direct indexing of
  // m.gr below against a node array that does not match the grid dimensions.
  if (g.periodicity == "y" || g.natoms <= 1 || codeatom < 1 || codeatom > g.natoms ||
      static_cast<std::size_t>(codeatom) > g.atoms.size() || static_cast<std::int64_t>(m.gr.size()) != m.npxyz)
    return s;
  const sphere_preset preset = source_preset(w.accsource);
  const auto rule = lebedev_rule(preset.angular);
  if (!rule) return s;
  std::vector<double> rgrid(static_cast<std::size_t>(preset.radial)), wg(static_cast<std::size_t>(preset.radial));
  const int nr = radial_gl(preset.radial, rmax, rgrid, wg);
  const atom& c = g.atoms[static_cast<std::size_t>(codeatom - 1)];
  const int nl = rule->points;
  std::vector<double> ux(static_cast<std::size_t>(nl)), uy(ux.size()), uz(ux.size());
  for (int j = 0; j < nl; ++j) {
    // Here theta is the azimuth and phi the polar angle: phi = 0 gives the direction (0, 0, 1)
    // whatever theta is.
    const double st = std::sin(rule->theta[j]), ct = std::cos(rule->theta[j]);
    const double sp = std::sin(rule->phi[j]), cp = std::cos(rule->phi[j]);
    ux[static_cast<std::size_t>(j)] = ct * sp;
    uy[static_cast<std::size_t>(j)] = st * sp;
    uz[static_cast<std::size_t>(j)] = cp;
  }
  for (int i = 0; i < nr; ++i) {
    const double r = rgrid[static_cast<std::size_t>(i)];
    for (int j = 0; j < nl; ++j) {
      const double px = c.xat + r * ux[static_cast<std::size_t>(j)];
      const double py = c.yat + r * uy[static_cast<std::size_t>(j)];
      const double pz = c.zat + r * uz[static_cast<std::size_t>(j)];
      // Only the diagonal entries of the step vectors enter, so this lookup fits grids whose axes
      // run along x, y and z.
      const int a = nearest_index(px, g.xorigin, m.sx[0], m.npx);
      const int b = nearest_index(py, g.yorigin, m.sy[1], m.npy);
      const int k = nearest_index(pz, g.zorigin, m.sz[2], m.npz);
      if (a < 0 || b < 0 || k < 0) continue;
      // z runs fastest, then y, then x: with npy = npz = 100, node (1, 2, 3) is element 10203. The
      // cast comes before the products so that a large grid does not overflow int.
      const grid_point& node = m.gr[static_cast<std::size_t>((static_cast<std::int64_t>(a) * m.npy + b) * m.npz + k)];
      if ((g.okelf ? node.coder : node.code) != codeatom) continue;
      s.x.push_back(px);
      s.y.push_back(py);
      s.z.push_back(pz);
      // The weights are not renormalised for the points left out: the rule still covers the whole
      // ball, with the integrand taken as zero outside the basin.
      s.w.push_back(rule->w[j] * wg[static_cast<std::size_t>(i)]);
    }
  }
  return s;
}

double lprho(const field_context& ctx, point_workspace& ws, double xp, double yp, double zp, double step) {
  constexpr double h = 0.001;
  // The centre value is computed once and shared by the three axes.
  const double r0 = 2.0 * rho(ctx, ws, xp, yp, zp);
  const double sx = rho(ctx, ws, xp + h, yp, zp) + rho(ctx, ws, xp - h, yp, zp) - r0;
  const double sy = rho(ctx, ws, xp, yp + h, zp) + rho(ctx, ws, xp, yp - h, zp) - r0;
  const double sz = rho(ctx, ws, xp, yp, zp + h) + rho(ctx, ws, xp, yp, zp - h) - r0;
  return step * (sx + sy + sz);
}

void sphere_laplacian(const field_context& ctx, source_sphere& s) {
  const std::int64_t n = static_cast<std::int64_t>(s.x.size());
  s.lap.assign(static_cast<std::size_t>(n), 0.0);
  // An exception must not leave an OpenMP region, so each iteration runs through this object and
  // rethrow is called after the threads have joined.
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, ctx.general.nbproc))
  {
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 256)
    for (std::int64_t p = 0; p < n; ++p) {
      failure.run([&] {
        const std::size_t q = static_cast<std::size_t>(p);
        // 1.0e6 is 1 / h^2 for the h = 0.001 fixed in lprho, so the two constants must change
        // together. Each iteration writes only its own element of lap, which needs no lock.
        s.lap[q] = lprho(ctx, ws, s.x[q], s.y[q], s.z[q], 1.0e6);
      });
    }
  }
  failure.rethrow();
}

double sphere_error(const source_sphere& s) {
  double sum = 0.0;
  for (std::size_t p = 0; p < s.lap.size(); ++p) sum += s.w[p] * s.lap[p];
  return four_pi * sum;
}

double sphere_source(const source_sphere& s, double xo, double yo, double zo) {
  double sum = 0.0;
  for (std::size_t p = 0; p < s.lap.size(); ++p) {
    const double dx = s.x[p] - xo, dy = s.y[p] - yo, dz = s.z[p] - zo;
    // The 1e-10 caps the inverse distance at 1e5 when a sample point falls on the reference point.
    sum += s.w[p] / std::sqrt(dx * dx + dy * dy + dz * dz + 1e-10) * s.lap[p];
  }
  // The 1 / (4 pi) of the source function's kernel cancels the 4 pi of the solid angle, so neither
  // appears here, unlike in sphere_error.
  return -sum;
}

// The reference point is ignored in error mode, which is why population_error passes zeros.
double sourcelebedev(const field_context& ctx, int codeatom, double xo, double yo, double zo, double rmax,
                     bool error_mode) {
  source_sphere s = sphere_points(ctx.general, ctx.mgrid, ctx.wfn, codeatom, rmax);
  if (s.x.empty()) return 0.0;
  sphere_laplacian(ctx, s);
  return error_mode ? sphere_error(s) : sphere_source(s, xo, yo, zo);
}

double binome(int n, int k) {
  if (k < 0 || n < k) return 0.0;
  if (k == 0) return 1.0;
  double b = n;
  // Multiplying before dividing keeps b a whole number after each step: for n = 5, k = 3 it goes
  // 5, 5 * 4 / 2 = 10, 10 * 3 / 3 = 10.
  for (int m = 2; m <= k; ++m) b = b * (n - m + 1) / m;
  return b;
}

void function_source(const general_record& g, wfn_record& w, const mgrid_record& m, const cube_record& cube,
                     const qct_record& qct, console& screen) {
  const bool elf = g.okelf;
  // Returns before the tables are resized, so wfn keeps whatever an earlier analysis left.
  if (qct.cp.empty()) return;
  struct candidate {
    int index;  // 0-based in its list
    double x, y, z;
  };
  std::vector<candidate> all;
  if (elf) {
    const int nbas = covered_basins(m.nbas, qct);
    for (int b = 1; b <= nbas; ++b) {
      // qct.bas is read from entry 1 while index counts from 0, hence b - 1 below and index + 1
      // where the name is looked up.
      const basin& bas = qct.bas[static_cast<std::size_t>(b)];
      all.push_back({b - 1, bas.xbas, bas.ybas, bas.zbas});
    }
  } else {
    const int ncp = std::clamp(g.save_ncp, 0, static_cast<int>(qct.cp.size()));
    for (int i = 0; i < ncp; ++i) {
      const critical_points& c = qct.cp[static_cast<std::size_t>(i)];
      all.push_back({i, c.x, c.y, c.z});
    }
  }
  screen.say(" ATOMIC SOURCE FUNCTION ANALYSIS. \n");
  std::vector<candidate> kept;
  for (const candidate& c : all) {
    bool near = false;
    for (int a = 0; a < g.natoms && static_cast<std::size_t>(a) < g.atoms.size(); ++a) {
      const atom& at = g.atoms[static_cast<std::size_t>(a)];
      const double d2 = (c.x - at.xat) * (c.x - at.xat) + (c.y - at.yat) * (c.y - at.yat) + (c.z - at.zat) * (c.z - at.zat);
      near = near || d2 < nucleus_gap * nucleus_gap;
    }
    if (!near) kept.push_back(c);
  }
  const std::size_t K = kept.size();
  const int natoms = std::max(0, g.natoms);
  // The tables of an earlier analysis are replaced by tables of this one's size.
  w.ldm_source.assign(K, std::vector<double>(static_cast<std::size_t>(natoms), 0.0));
  w.sonum.assign(K, 0);
  w.source_rho.assign(K, 0.0);
  w.sourcer.assign(K, 0.0);
  w.source_error.assign(K, 0.0);
  w.name_source.assign(K, std::string());

  const field_context ctx(g, w, m, cube);
  point_workspace ws(ctx);
  for (std::size_t k = 0; k < K; ++k) {
    const candidate& c = kept[k];
    // Keeps the position in the unfiltered list, so that a table row can be traced back to its
    // point.
    w.sonum[k] = c.index;
    w.source_rho[k] = rho(ctx, ws, c.x, c.y, c.z);
    if (g.okrho) {
      const critical_points& cp = qct.cp[static_cast<std::size_t>(c.index)];
      screen.say(" Critical Point " + fmt_i(c.index + 1, 5) + " Type: (" + fmt_i(cp.rang, 1) + "," + fmt_i(cp.sign, 2) + ") f=" +
                 fmt_e(w.source_rho[k], 10, 5) + "\n");
    }
    if (elf) {
      const basin& b = qct.bas[static_cast<std::size_t>(c.index) + 1];
      screen.say(" Attractor " + fmt_i(c.index + 1, 4) + " " + fmt_a(b.name, 16) + fmt_e(w.source_rho[k], 10, 5) + "\n");
      w.name_source[k] = b.name;
    }
  }
  // One sphere per atom serves every retained point.
  if ((g.okrho || elf) && K > 0) {
    for (int j = 1; j <= natoms; ++j) {
      if (g.oktimer && screen.verbose()) showprog(j, natoms, screen.stream());
      source_sphere s = sphere_points(g, m, w, j, sphere_radius);
      // The column of such an atom stays at the 0 assigned above.
      if (s.x.empty()) continue;
      sphere_laplacian(ctx, s);
      for (std::size_t k = 0; k < K; ++k)
        w.ldm_source[k][static_cast<std::size_t>(j - 1)] = sphere_source(s, kept[k].x, kept[k].y, kept[k].z);
    }
  }
  for (std::size_t k = 0; k < K; ++k) {
    double total = 0.0;
    for (double v : w.ldm_source[k]) total += v;
    // Summed before the row is rescaled, so sourcer holds the absolute value that is compared with
    // the density: 0.27 against 0.30 is an error of 10 per cent.
    w.sourcer[k] = total;
    w.source_error[k] = 100.0 * std::fabs(total - w.source_rho[k]) / (w.source_rho[k] + 1e-10);
    // Rows with a positive total become percentages, others keep absolute sources. Sources 0.2,
    // 0.1 and -0.05 add up to 0.25 and become 80, 40 and -20.
    if (total > 0.0)
      for (double& v : w.ldm_source[k]) v = 100.0 * v / total;
  }
}

void population_error(general_record& g, const wfn_record& w, mgrid_record& m, const cube_record& cube, qct_record& qct,
                      console& screen, report_file& report) {
  if (!g.okbas && qct.bas.empty()) readsbf_ebas(g, m, qct, report, screen, m.filebas);
  if (!g.okpoperror || !g.okrho) return;
  const int nbas = covered_basins(m.nbas, qct);
  const field_context ctx(g, w, m, cube);
  // Basin i of a density run is the basin of nucleus i; basins beyond the nuclei have no sphere.
  for (int i = 1; i <= std::min(nbas, g.natoms); ++i) {
    basin& b = qct.bas[static_cast<std::size_t>(i)];
    if (!b.keep) continue;
    // Over an ideal basin, bounded by a zero-flux surface, the Laplacian integrates to zero, so
    // what remains measures the error of the partition and the quadrature.
    b.err = sourcelebedev(ctx, i, 0.0, 0.0, 0.0, sphere_radius, true);
  }
}

}  // namespace quorvin
