// Critical points of the electron density: seeds, parallel refinement, acceptance, nuclear
// maxima, classification, local descriptors, report blocks, Poincare-Hopf check and the list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "grid/grid_model.hpp"
#include "grid/spline_grid.hpp"

#include "fields/field_dispatch.hpp"
#include "fields/point_output.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "numerics/parallel.hpp"
#include "report/point_descriptors.hpp"
#include "report/xyz_writer.hpp"
#include "topology/cp_filters.hpp"
#include "topology/critical_points.hpp"
#include "topology/grid_walk.hpp"

namespace quorvin {

namespace {

double length(const vec3& a, const vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

double distance(const vec3& p, const atom& a) {
  return std::sqrt((p[0] - a.xat) * (p[0] - a.xat) + (p[1] - a.yat) * (p[1] - a.yat) + (p[2] - a.zat) * (p[2] - a.zat));
}

// Bare nuclear potential -sum_A Z_A / sqrt(|r - R_A|^2 + 1e-10).
double nuclear_potential(const general_record& g, double x, double y, double z) {
  double s = 0.0;
  const std::size_t nat = nuclei_count(g);
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = g.atoms[i];
    const double r2 = (x - a.xat) * (x - a.xat) + (y - a.yat) * (y - a.yat) + (z - a.zat) * (z - a.zat);
    s -= a.z / std::sqrt(r2 + 1e-10);
  }
  return s;
}

}  // namespace

int compute_descriptor_rho(const general_record& g, const mgrid_record& m, const point_evaluators& ev,
                           critical_points& cp) {
  const point_samples s = sample_point(g, m, ev, cp.x, cp.y, cp.z);
  point_descriptors d = local_compute_descriptors(g, cp.x, cp.y, cp.z, s);
  d.mpn = nuclear_potential(g, cp.x, cp.y, cp.z);
  if (!(d.rh > 0.0)) {
    d.tw = d.vwke = d.rdg = d.aelf = d.sed = d.lt = d.alep = d.ke_elf = 0.0;
    d.dgex = d.dgey = d.dgez = 0.0;
    d.tkep = d.ke;
  }
  cp.rho = d.rh;
  cp.grad = d.grad;
  cp.normgrad = d.normgrad;
  cp.gra = d.gra;
  cp.tw = d.tw;
  cp.eigen = d.eigen;
  cp.ellipticity = d.ellipticity;
  cp.lap = d.lap;
  cp.ke = d.ke;
  cp.ve = d.ve;
  cp.h = d.h;
  cp.lt = d.lt;
  cp.vwke = d.vwke;
  cp.tkep = d.tkep;
  cp.rdg = d.rdg;
  cp.aelf = d.aelf;
  cp.lf = d.lf;
  cp.bm = d.bm;
  cp.sed = d.sed;
  cp.edp = d.edp;
  cp.nedp = d.nedp;
  cp.radiald = d.radiald;
  cp.shapef = d.shapef;
  cp.mpn = d.mpn;
  cp.mep = d.mep;
  cp.alep = d.alep;
  cp.elf = d.elf;
  cp.ke_elf = d.ke_elf;
  cp.fuk = d.fuk;
  cp.dgex = d.dgex;
  cp.dgey = d.dgey;
  cp.dgez = d.dgez;
  return s.near_atom;
}

namespace {

// Second-derivative descriptors of a point that the grid does not resolve.
struct unresolved {
  std::array<bool, 3> eigen{false, false, false};  // the Hessian eigenvalues, ascending
  bool laplacian = false;                          // the Laplacian and everything built on it
};

// The text that stands in the value column of a descriptor the grid does not resolve.
constexpr std::string_view unresolved_mark = "not resolved";

// The report block of point i (1-based) of the density list; the descriptors of `u` show
// unresolved_mark, right-aligned in their 20 columns, in place of a value.
std::string descriptor_block(const general_record& g, int i, const critical_points& c, bool near_atom,
                             const unresolved& u) {
  auto line = [](std::string_view label, double v, bool flagged = false) {
    if (flagged) return fmt_a(label) + fmt_a(unresolved_mark, 20) + "\n";
    return format(std::string("('") + std::string(label) + "',f20.8)", {v});
  };
  const std::string rule = format("('=====================================================================')", {});
  std::string out = format("(\"Critical Point\",1x,i5,1x,\"Type: (\",i1,\",\",i2,\")\",1x,\"f=\",e10.5)",
                           {static_cast<long long>(i), static_cast<long long>(c.rang), static_cast<long long>(c.sign), c.f});
  out += rule;
  out += format("('xp,yp,zp                     ',3f20.8)", {c.x, c.y, c.z});
  auto lines = [&](std::initializer_list<std::pair<std::string_view, double>> rows, bool flagged = false) {
    for (const auto& [label, v] : rows) out += line(label, v, flagged);
  };
  lines({{"Electron Density             ", c.rho},
         {"Shape Function (rho/N)       ", c.shapef},
         {"Radial distrib (4 PI r*r*rho)", c.radiald},
         {"GrRhox                       ", c.grad[0]},
         {"GrRhoy                       ", c.grad[1]},
         {"GrRhoz                       ", c.grad[2]},
         {"|GrRho|                      ", c.normgrad},
         {"Reduced Dens. gradient       ", c.rdg}});
  if (c.sign > -3) {
    out += line("First  Rho Hessian EigenValue", c.eigen[0], u.eigen[0]);
    out += line("Second Rho Hessian EigenValue", c.eigen[1], u.eigen[1]);
    out += line("Third  Rho Hessian EigenValue", c.eigen[2], u.eigen[2]);
  }
  if (g.okfukui) {
    if (g.okdd && g.okhomo && g.oklumo) out += line("Dual Descriptor:             ", c.fuk);
    if (g.okhomo && !g.oklumo) out += line("Fukui f-:                    ", c.fuk);
    if (g.oklumo && !g.okhomo) out += line("Fukui f+:                    ", c.fuk);
  }
  // Without a wavefunction G is the gradient expansion, built on the Laplacian, and so is the
  // approximate ELF.
  const bool from_laplacian = u.laplacian && !g.okwfn;
  lines({{"Approximate ELF              ", c.aelf}}, from_laplacian);
  lines({{"Laplacian(rho)               ", c.lap},
         {"L function                   ", c.lf},
         {"Bond metallicity             ", c.bm}},
        u.laplacian);
  lines({{"Shannon Entropy Density      ", c.sed},
         {"X component  dipole moment   ", c.edp[0]},
         {"Y component dipole moment    ", c.edp[1]},
         {"Z component dipole moment    ", c.edp[2]},
         {"Norm of dipole moment        ", c.nedp},
         {"Bare   Potential             ", c.mpn}});
  if (!near_atom) {
    out += "\n" + format("('Energy densities --------------------------------')", {});
    if (g.okwfn) {
      out += line("Kinetic energy G             ", c.ke);
      out += line("Pauli Kinetic energy         ", c.tkep);
      out += format("('Magnitude of Pauli force     ',2f20.8)",
                    {std::sqrt(c.dgex * c.dgex + c.dgey * c.dgey + c.dgez * c.dgez)});
    } else {
      out += line("Kinetic ener G Kirzhnits     ", c.ke, from_laplacian);
    }
    lines({{"Local Temp. ((2/3)*G/rho)    ", c.lt}}, from_laplacian);
    lines({{"Kinetic energy K             ", c.ke - 0.25 * c.lap},
           {"Virial V                     ", c.ve},
           {"Total energy H = G + V       ", c.h},
           {"Total energy per elec.       ", c.rho > 0.0 ? c.h / c.rho : 0.0},
           {"     |V|/G                   ", std::fabs(c.ve) / c.ke},
           {"     |V|/(2G)                ", std::fabs(c.ve) / (2.0 * c.ke)}},
          u.laplacian);
  }
  out += rule + "\n";
  return out;
}

}  // namespace

std::int64_t cp_capacity(const general_record& g, const mgrid_record& m) {
  const std::int64_t n = g.natoms;
  return static_cast<std::int64_t>(m.npx) * m.npy + n * (12 * n + 20);
}

void initial_point(const general_record& g, std::vector<vec3>& seeds) {
  const std::size_t nat = nuclei_count(g);
  const vec3 cm = g.center_mass;
  seeds.push_back(cm);
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = g.atoms[i];
    const vec3 r{a.xat, a.yat, a.zat};
    for (int corner = 0; corner < 8; ++corner) {
      const vec3 c{(corner & 1) ? g.xmax : g.xmin, (corner & 2) ? g.ymax : g.ymin, (corner & 4) ? g.zmax : g.zmin};
      seeds.push_back({(r[0] + c[0]) / 2.0, (r[1] + c[1]) / 2.0, (r[2] + c[2]) / 2.0});
    }
    for (int k = 2; k <= 10; ++k) seeds.push_back({(r[0] + cm[0]) / k, (r[1] + cm[1]) / k, (r[2] + cm[2]) / k});
    for (std::size_t j = i + 1; j < nat; ++j) {
      const atom& b = g.atoms[j];
      const vec3 d{b.xat - r[0], b.yat - r[1], b.zat - r[2]};
      seeds.push_back({(r[0] + b.xat) / 2.0, (r[1] + b.yat) / 2.0, (r[2] + b.zat) / 2.0});
      double t = 0.0;
      for (int k = 0; k <= 10; ++k) {
        seeds.push_back({r[0] + t * d[0], r[1] + t * d[1], r[2] + t * d[2]});
        t += 0.1;
      }
    }
  }
}

namespace {

// The grid of a density cube, against which the search judges what its spline shows: whether the
// grid supports a critical point of the spline, and the grid's own second derivatives.
//
// An interpolating spline rings next to the nuclear cusps, and the search can find maxima, saddles,
// ring and cage points in the wiggles. A point is supported by the grid when:
//  - the grid is nearly flat there too: the central differences of the eight nodes around the
//    point, interpolated trilinearly, change the density by at most flat_share of its value per
//    node step (genuine points of the cubes at hand stay below 0.02, ringing ones lie above 0.35);
//  - a maximum is one of the grid: the highest of its eight nodes is at least as high as every
//    node of the 4 x 4 x 4 block around them; a cage point (minimum) likewise the lowest.
// The grid's Hessian at a point: the central second differences (mixed ones included) over one or
// two node steps at the eight nodes around the point, interpolated trilinearly.
constexpr double flat_share = 0.15;

class cube_grid {
 public:
  cube_grid(const general_record& g, const mgrid_record& m)
      : g_(g), m_(m), grid_(g, m), per_step_{grid_, m.grf.data(), 1.0, 1.0, 1.0},
        usable_(static_cast<std::int64_t>(m.grf.size()) >= m.npxyz && m.npx >= 4 && m.npy >= 4 && m.npz >= 4) {}

  bool usable() const { return usable_; }

  // Length of the longest node step (bohr).
  double longest_step() const {
    return std::max({grid_.offset_length(1, 0, 0), grid_.offset_length(0, 1, 0), grid_.offset_length(0, 0, 1)});
  }

  bool supports(const critical_points& c) const {
    const cell at = locate({c.x, c.y, c.z});
    if (!at.inside) return true;
    double grad[3] = {0.0, 0.0, 0.0}, rho = 0.0;
    at.corners([&](int i, int j, int k, double w) {
      rho += w * value(i, j, k);
      const std::array<double, 3> d = per_step_.at(i, j, k);
      for (int a = 0; a < 3; ++a) grad[a] += w * d[a];
    });
    const double change = std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]);
    if (rho > 0.0 && change > flat_share * rho) return false;
    if (c.rang != 3 || (c.sign != -3 && c.sign != 3)) return true;
    // An extremum of the grid: a maximum compares the highest nodes, a minimum the lowest
    // (negated values).
    const double sense = c.sign == -3 ? 1.0 : -1.0;
    double inner = -std::numeric_limits<double>::infinity(), outer = inner;
    for (int i = at.lo[0] - 1; i <= at.lo[0] + 2; ++i)
      for (int j = at.lo[1] - 1; j <= at.lo[1] + 2; ++j)
        for (int k = at.lo[2] - 1; k <= at.lo[2] + 2; ++k) {
          const double v = sense * value(i, j, k);
          const bool centre = i >= at.lo[0] && i <= at.lo[0] + 1 && j >= at.lo[1] && j <= at.lo[1] + 1 &&
                              k >= at.lo[2] && k <= at.lo[2] + 1;
          (centre ? inner : outer) = std::max(centre ? inner : outer, v);
        }
    return inner >= outer;
  }

  // The grid's Hessian at p (Cartesian, per bohr^2) from differences over `span` node steps (1 or
  // 2); false outside the grid's interior.
  bool hessian(const vec3& p, mat3& h, int span = 1) const {
    const cell at = locate(p, span);
    if (!at.inside) return false;
    double d[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};  // per node step^2
    at.corners([&](int i, int j, int k, double w) {
      const int n[3] = {i, j, k};
      auto f = [&](int a, int da, int b, int db) {
        int q[3] = {n[0], n[1], n[2]};
        q[a] += span * da;
        q[b] += span * db;
        return value(q[0], q[1], q[2]);
      };
      const double f0 = value(i, j, k);
      for (int a = 0; a < 3; ++a) {
        d[a][a] += w * (f(a, 1, a, 0) + f(a, -1, a, 0) - 2.0 * f0);
        for (int b = a + 1; b < 3; ++b) {
          const double mixed = 0.25 * (f(a, 1, b, 1) - f(a, 1, b, -1) - f(a, -1, b, 1) + f(a, -1, b, -1));
          d[a][b] += w * mixed;
          d[b][a] += w * mixed;
        }
      }
    });
    for (auto& row : d)
      for (double& x : row) x /= static_cast<double>(span * span);
    // Node indices u = inv (r - origin): H = inv^T d inv.
    const auto& inv = grid_.inv;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        double s = 0.0;
        for (int c = 0; c < 3; ++c)
          for (int e = 0; e < 3; ++e) s += inv[c][a] * d[c][e] * inv[e][b];
        h[a][b] = s;
      }
    return true;
  }

 private:
  // The node cell of a point: its lower corner, kept one node inside the grid so that the 4 x 4 x 4
  // block around the cell exists, and the point's fractions in it.
  struct cell {
    bool inside = false;
    int lo[3] = {0, 0, 0};
    double fr[3] = {0.0, 0.0, 0.0};
    template <class F>
    void corners(F&& f) const {
      for (int di = 0; di < 2; ++di)
        for (int dj = 0; dj < 2; ++dj)
          for (int dk = 0; dk < 2; ++dk)
            f(lo[0] + di, lo[1] + dj, lo[2] + dk,
              (di ? fr[0] : 1.0 - fr[0]) * (dj ? fr[1] : 1.0 - fr[1]) * (dk ? fr[2] : 1.0 - fr[2]));
    }
  };

  cell locate(const vec3& p, int margin = 1) const {
    cell c;
    if (!usable_) return c;
    const std::array<double, 3> t = x_to_index(g_, m_, p[0], p[1], p[2]);
    const int n[3] = {m_.npx, m_.npy, m_.npz};
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(t[a]) || n[a] < 2 * margin + 2) return c;
      const double below = std::clamp(std::floor(t[a]), static_cast<double>(margin), static_cast<double>(n[a] - 2 - margin));
      c.lo[a] = static_cast<int>(below);
      c.fr[a] = std::clamp(t[a] - below, 0.0, 1.0);
    }
    c.inside = true;
    return c;
  }

  double value(int i, int j, int k) const { return static_cast<double>(m_.grf[static_cast<std::size_t>(ijk(m_, i, j, k))]); }

  const general_record& g_;
  const mgrid_record& m_;
  basin_grid grid_;
  grid_gradient per_step_;
  bool usable_;
};

// Drops the points after the nuclei that the grid does not support; ncp and save_ncp follow.
void drop_unsupported(general_record& g, const cube_grid& grid, std::size_t nat, std::vector<critical_points>& list,
                      std::size_t& ncp) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ncp; ++i) {
    if (i >= nat && !grid.supports(list[i])) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
  ncp = kept;
  g.save_ncp = static_cast<int>(ncp);
}

// A second derivative at a point of density rho is resolved by the grid when
//  - the curvature is small against the density over a node step h: |value| h^2 <= curvature_share
//    rho, the largest eigenvalue's for the Laplacian (the density falls by a factor of several
//    within one step of a heavy nucleus, whose tight core the grid does not sample; a hydrogen
//    maximum, |lambda| h^2 / rho = 0.34 at 0.15 bohr, is resolved);
//  - the grid's own estimate, the second differences over one node step, differs from the
//    spline's by no more than the spline's value;
//  - the second differences over one and over two node steps differ by no more than the first
//    (otherwise the curvature changes within a step: the slight rise along the triple bond of N2,
//    0.12 at its bond point, comes out 0.2 to 0.5 at 0.15-0.2 bohr steps).
// A test whose differences would leave the grid is not made.
constexpr double curvature_share = 0.5;

bool resolved(double spline, double scale, double step2, double rho, const double* one_step, const double* two_steps) {
  if (scale * step2 > curvature_share * rho) return false;
  if (one_step && std::fabs(spline - *one_step) > std::fabs(spline)) return false;
  if (one_step && two_steps && std::fabs(*one_step - *two_steps) > std::fabs(*one_step)) return false;
  return true;
}

unresolved judge_descriptors(const cube_grid& grid, const critical_points& c) {
  unresolved u;
  const vec3 p{c.x, c.y, c.z};
  mat3 h1{}, h2{};
  const bool one = grid.hessian(p, h1, 1), two = one && grid.hessian(p, h2, 2);
  const vec3 e1 = hessian_eigenvalues(h1), e2 = hessian_eigenvalues(h2);
  const double step2 = grid.longest_step() * grid.longest_step();
  double largest = 0.0;  // the largest curvature, the scale of the Laplacian's first test
  for (std::size_t k = 0; k < 3; ++k) {
    largest = std::max(largest, std::fabs(c.eigen[k]));
    u.eigen[k] = !resolved(c.eigen[k], std::fabs(c.eigen[k]), step2, c.rho, one ? &e1[k] : nullptr,
                           two ? &e2[k] : nullptr);
  }
  const double l1 = h1[0][0] + h1[1][1] + h1[2][2], l2 = h2[0][0] + h2[1][1] + h2[2][2];
  u.laplacian = !resolved(c.lap, largest, step2, c.rho, one ? &l1 : nullptr, two ? &l2 : nullptr);
  return u;
}

// The refined seeds of a cube run that take no place in the list, so that they cannot keep out a
// genuine point nearby (the highest seed wins within cp_distance): the candidates (`candidate`:
// those that pass the value, box, gradient and nuclear-distance tests) at points the grid does not
// support, and the partners of such points. The spline's wiggles come as fold pairs, a maximum
// with a saddle, a saddle with a ring point, ..., close together: the nearest point whose index
// differs by one (signatures two apart) within one node step of an unsupported point goes with it.
// Beside the flat bond point of a triple bond, a ringing maximum and its saddle lie 0.02 bohr apart
// and 0.26 bohr from the genuine bond point, which alone stays.
std::vector<char> cube_seed_exclusions(const field_context& ctx, const cube_grid& grid,
                                       const std::vector<refined_seed>& sorted, const std::vector<char>& candidate) {
  const general_record& g = ctx.general;
  const std::size_t n = sorted.size();
  std::vector<int> sign(n, 0);
  std::vector<char> supported(n, 1);
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, g.nbproc))
  {
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 16)
    for (std::size_t k = 0; k < n; ++k)
      failure.run([&] {
        if (!candidate[k]) return;
        critical_points c;
        c.x = sorted[k].p[0];
        c.y = sorted[k].p[1];
        c.z = sorted[k].p[2];
        cp_type(ctx, ws, c);
        sign[k] = c.sign;
        supported[k] = grid.supports(c) ? 1 : 0;
      });
  }
  failure.rethrow();

  // The distinct points (seeds converged to one point agree in signature and lie within
  // same_point), in seed order.
  constexpr double same_point = 0.005;
  struct point {
    vec3 p;
    int sign;
    bool supported, matched = false, cancelled = false;
  };
  std::vector<point> points;
  std::vector<std::size_t> of_seed(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (!candidate[k]) continue;
    std::size_t d = 0;
    while (d < points.size() && !(points[d].sign == sign[k] && length(points[d].p, sorted[k].p) < same_point)) ++d;
    if (d == points.size()) points.push_back({sorted[k].p, sign[k], supported[k] != 0});
    of_seed[k] = d;
  }
  const double pair_radius = grid.longest_step();
  for (point& u : points) {
    if (u.supported || u.matched) continue;
    point* partner = nullptr;
    double best = pair_radius;
    for (point& v : points) {
      if (&v == &u || v.matched || std::abs(v.sign - u.sign) != 2) continue;
      const double d = length(u.p, v.p);
      if (d < best) {
        best = d;
        partner = &v;
      }
    }
    u.matched = true;
    if (partner) {
      partner->matched = true;
      partner->cancelled = partner->supported;
    }
  }
  std::vector<char> excluded(n, 0);
  for (std::size_t k = 0; k < n; ++k)
    if (candidate[k]) excluded[k] = !points[of_seed[k]].supported || points[of_seed[k]].cancelled;
  return excluded;
}

}  // namespace

void search_cp_rho(general_record& g, const wfn_record& wfn, mgrid_record& m, const cube_record& cube, qct_record& qct,
                   report_file& report, console& screen, const std::string& namefile) {
  // A density cube is searched on the spline of its logarithm (see build_log_spline): the spline
  // of the density itself rings over the bonds of heavy atoms on coarse grids.
  cube_record log_cube;
  const bool cube_input = !g.okwfn;
  if (cube_input) build_log_spline(g, m, log_cube);
  const field_context ctx(g, wfn, m, cube_input ? log_cube : cube);
  const cube_grid grid(g, m);
  const bool judge = cube_input && grid.usable();
  const std::size_t nat = nuclei_count(g);
  g.c80tmp = " |" + std::string(78, ' ');
  m.nbas = g.natoms;

  // Seeds, then the nuclei and the seeds refined together (the nuclei first).
  std::vector<vec3> seeds;
  initial_point(g, seeds);
  const std::size_t nseed = seeds.size();
  screen.say(format("(\" Number of initial points: \",1x,i10)", {static_cast<long long>(nseed)}));
  std::vector<vec3> starts;
  starts.reserve(nat + nseed);
  for (std::size_t i = 0; i < nat; ++i) starts.push_back({g.atoms[i].xat, g.atoms[i].yat, g.atoms[i].zat});
  starts.insert(starts.end(), seeds.begin(), seeds.end());
  std::vector<refined_seed> refined = refine_seeds(ctx, starts, screen);
  std::vector<refined_seed> sorted(refined.begin() + static_cast<std::ptrdiff_t>(nat), refined.end());
  sort_by_value(sorted);

  // The nuclei: the density maximum that the refinement from each nucleus reached when it
  // converged within nucleus_capture of it; otherwise the nucleus itself, said in the report.
  std::vector<critical_points> list;
  list.reserve(nat + nseed);
  std::vector<char> refined_point;  // 1: a refined point (0: a nucleus kept by convention)
  std::string convention;
  {
    point_workspace ws(ctx);
    for (std::size_t i = 0; i < nat; ++i) {
      const atom& a = g.atoms[i];
      const refined_seed& r = refined[i];
      critical_points c;
      c.name = a.name;
      c.sign = -3;
      if (r.norm < g.norm_max && distance(r.p, a) < nucleus_capture) {
        c.x = r.p[0];
        c.y = r.p[1];
        c.z = r.p[2];
        c.f = r.f;
        c.norm = r.norm;
        refined_point.push_back(1);
      } else {
        refined_point.push_back(0);
        c.x = a.xat;
        c.y = a.yat;
        c.z = a.zat;
        c.f = evalv(ctx, ws, a.xat, a.yat, a.zat);
        const vec3 gn = gradient(ctx, ws, a.xat, a.yat, a.zat);
        c.norm = std::sqrt(gn[0] * gn[0] + gn[1] * gn[1] + gn[2] * gn[2]);
        convention += format("(' Nucleus',1x,i5,1x,a2,': no density maximum converged within',f6.2,"
                             "' bohr; the nuclear position is listed.')",
                             {static_cast<long long>(i + 1), std::string_view(field_head(a.name, 2)), nucleus_capture});
      }
      list.push_back(c);
    }
  }

  // Acceptance, highest density first; every test is made for every seed.
  const bool preset_radii = g.sokcp == "y" || g.sokcp == "o";
  for (atom& a : g.atoms)
    if (preset_radii) a.radius = a.z >= 55 ? 4.0 * g.atom_distance : g.atom_distance;
  // Cube input: the seeds at points the grid does not support, and their fold partners, take no
  // place (cube_seed_exclusions).
  std::vector<char> excluded(sorted.size(), 0);
  if (judge) {
    const double norm_limit = g.okdisablecp ? 100000.0 : g.norm_max;
    std::vector<char> candidate(sorted.size(), 0);
    for (std::size_t k = 0; k < sorted.size(); ++k) {
      const refined_seed& s = sorted[k];
      bool pass = std::fabs(s.f) >= g.thresh && inside_box(g, s.p) && s.norm < norm_limit;
      for (std::size_t i = 0; i < nat; ++i)
        if (distance(s.p, g.atoms[i]) < g.atoms[i].radius) pass = false;
      candidate[k] = pass ? 1 : 0;
    }
    excluded = cube_seed_exclusions(ctx, grid, sorted, candidate);
  }
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const refined_seed& s = sorted[k];
    bool pass = std::fabs(s.f) >= g.thresh && !excluded[k];
    if (!okcp(list, s.p, g.cp_distance)) pass = false;
    for (std::size_t i = 0; i < nat; ++i)
      if (distance(s.p, g.atoms[i]) < g.atoms[i].radius) pass = false;
    if (g.okdisablecp) g.norm_max = 100000.0;
    if (pass && inside_box(g, s.p) && s.norm < g.norm_max) {
      critical_points c;
      c.name = "xx";
      c.x = s.p[0];
      c.y = s.p[1];
      c.z = s.p[2];
      c.f = s.f;
      c.norm = s.norm;
      list.push_back(c);
      refined_point.push_back(1);
    }
  }
  std::size_t ncp = list.size();
  g.save_ncp = static_cast<int>(ncp);
  report << format("(\"Locations and properties of critical points.\")", {});
  report << format("(\"********************************************\")", {});
  if (!sorted.empty()) {
    const vec3& last = sorted.back().p;
    report << format("('  xp,yp,zp : ',3f15.6)", {last[0], last[1], last[2]});
  }
  report << convention;

  // Polish, classification, order, descriptors (each point on its own; any thread count gives
  // the same).
  std::vector<int> near(ncp, 0);
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, g.nbproc))
  {
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic, 1)
    for (std::size_t i = 0; i < ncp; ++i)
      failure.run([&] {
        critical_points& c = list[i];
        if (refined_point[i]) {
          const newton_result r = polish(ctx, ws, {c.x, c.y, c.z});
          c.x = r.p[0];
          c.y = r.p[1];
          c.z = r.p[2];
          c.norm = r.norm;
          c.f = r.f;
        }
        cp_type(ctx, ws, c);
      });
  }
  failure.rethrow();
  if (judge) drop_unsupported(g, grid, nat, list, ncp);
  cp_quicksort(list, ncp, g);
  screen.say(fmt_list_line({static_cast<long long>(ncp), " critical points found."}));
#pragma omp parallel num_threads(std::max(1, g.nbproc))
  {
    point_workspace ws(ctx);
    const point_evaluators ev = make_point_evaluators(ctx, ws);
#pragma omp for schedule(dynamic, 1)
    for (std::size_t i = 0; i < ncp; ++i) failure.run([&] { near[i] = compute_descriptor_rho(g, m, ev, list[i]); });
  }
  failure.rethrow();
  // Cube input: the second derivatives that the grid does not resolve are marked in the blocks.
  std::vector<unresolved> flags(ncp);
  if (judge)
    for (std::size_t i = 0; i < ncp; ++i) flags[i] = judge_descriptors(grid, list[i]);

  // Report blocks and the counts by signature.
  int counts[4] = {0, 0, 0, 0};  // (3,-3), (3,-1), (3,+1), (3,+3)
  for (std::size_t i = 0; i < ncp; ++i) {
    const critical_points& c = list[i];
    const std::string block = descriptor_block(g, static_cast<int>(i + 1), c, near[i] != 0, flags[i]);
    report << block;
    screen.say(block.substr(0, block.find('\n') + 1));
    if (c.sign == -3 || c.sign == -1 || c.sign == 1 || c.sign == 3) ++counts[(c.sign + 3) / 2];
  }
  const int poincare = counts[0] - counts[1] + counts[2] - counts[3];
  std::string summary = format("(\"Number of attractors  =\",i3)", {static_cast<long long>(counts[0])});
  summary += format("(\"Number of BCPs  =\",i3)", {static_cast<long long>(counts[1])});
  summary += format("(\"Number of RCPs  =\",i3)", {static_cast<long long>(counts[2])});
  summary += format("(\"Number of CCPs  =\",i3)", {static_cast<long long>(counts[3])});
  summary += std::string(no_advance(format("(\"Poincare-Hopf Relationship=\",i4,\".\")", {static_cast<long long>(poincare)})));
  summary += poincare == 1 ? " Satisfied\n" : " Non Satisfied\n";
  report << "\n" + format("('=====================================================================')", {}) + summary;
  screen.say("\n" + summary);

  qct.cp = std::move(list);
  int nb = static_cast<int>(ncp);
  writexyzatt(g, wfn.okso, qct, report, screen, namefile, nb);
  if (g.sokcp == "y") writexyz_vmd(m, qct, static_cast<int>(ncp));
  m.nbas = static_cast<int>(ncp);
}

}  // namespace quorvin
