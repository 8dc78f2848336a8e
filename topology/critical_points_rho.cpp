// Critical points of the electron density: seeds, parallel refinement, acceptance, nuclear
// maxima, classification, local descriptors, report blocks, Poincare-Hopf check and the list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "grid/grid_model.hpp"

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

// The report block of point i (1-based) of the density list.
std::string descriptor_block(const general_record& g, int i, const critical_points& c, bool near_atom) {
  auto line = [](std::string_view label, double v) {
    return format(std::string("('") + std::string(label) + "',f20.8)", {v});
  };
  const std::string rule = format("('=====================================================================')", {});
  std::string out = format("(\"Critical Point\",1x,i5,1x,\"Type: (\",i1,\",\",i2,\")\",1x,\"f=\",e10.5)",
                           {static_cast<long long>(i), static_cast<long long>(c.rang), static_cast<long long>(c.sign), c.f});
  out += rule;
  out += format("('xp,yp,zp                     ',3f20.8)", {c.x, c.y, c.z});
  auto lines = [&](std::initializer_list<std::pair<std::string_view, double>> rows) {
    for (const auto& [label, v] : rows) out += line(label, v);
  };
  lines({{"Electron Density             ", c.rho},
         {"Shape Function (rho/N)       ", c.shapef},
         {"Radial distrib (4 PI r*r*rho)", c.radiald},
         {"GrRhox                       ", c.grad[0]},
         {"GrRhoy                       ", c.grad[1]},
         {"GrRhoz                       ", c.grad[2]},
         {"|GrRho|                      ", c.normgrad},
         {"Reduced Dens. gradient       ", c.rdg}});
  if (c.sign > -3)
    lines({{"First  Rho Hessian EigenValue", c.eigen[0]},
           {"Second Rho Hessian EigenValue", c.eigen[1]},
           {"Third  Rho Hessian EigenValue", c.eigen[2]}});
  if (g.okfukui) {
    if (g.okdd && g.okhomo && g.oklumo) out += line("Dual Descriptor:             ", c.fuk);
    if (g.okhomo && !g.oklumo) out += line("Fukui f-:                    ", c.fuk);
    if (g.oklumo && !g.okhomo) out += line("Fukui f+:                    ", c.fuk);
  }
  lines({{"Approximate ELF              ", c.aelf},
         {"Laplacian(rho)               ", c.lap},
         {"L function                   ", c.lf},
         {"Bond metallicity             ", c.bm},
         {"Shannon Entropy Density      ", c.sed},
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
      out += line("Kinetic ener G Kirzhnits     ", c.ke);
    }
    lines({{"Local Temp. ((2/3)*G/rho)    ", c.lt},
           {"Kinetic energy K             ", c.ke - 0.25 * c.lap},
           {"Virial V                     ", c.ve},
           {"Total energy H = G + V       ", c.h},
           {"Total energy per elec.       ", c.rho > 0.0 ? c.h / c.rho : 0.0},
           {"     |V|/G                   ", std::fabs(c.ve) / c.ke},
           {"     |V|/(2G)                ", std::fabs(c.ve) / (2.0 * c.ke)}});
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

// Critical points of a cube run that only the spline shows. An interpolating spline rings next to
// the nuclear cusps (a cusp value a hundred times the density a few nodes away leaves wiggles of
// the size of that density four or five nodes on), and the search finds maxima, saddles and ring
// points in those wiggles. Two tests on the grid values themselves find them:
//  - at a point of the spline the grid must be nearly flat too: the central differences of the
//    eight nodes around the point, interpolated trilinearly, may change the density by at most
//    flat_share of its value per node step (genuine points of the cubes at hand stay below 0.02,
//    the ringing ones lie above 0.35);
//  - a maximum must be one of the grid: the highest of its eight nodes is at least as high as
//    every node of the 4 x 4 x 4 block around them.
// The nuclei are kept; list, ncp and save_ncp follow.
constexpr double flat_share = 0.15;

void drop_interpolation_points(general_record& g, const mgrid_record& m, std::size_t nat,
                               std::vector<critical_points>& list, std::size_t& ncp) {
  if (static_cast<std::int64_t>(m.grf.size()) < m.npxyz || m.npx < 4 || m.npy < 4 || m.npz < 4) return;
  auto value = [&m](std::int64_t i, std::int64_t j, std::int64_t k) {
    return static_cast<double>(m.grf[static_cast<std::size_t>(ijk(m, i, j, k))]);
  };
  const basin_grid grid(g, m);
  const grid_gradient per_step{grid, m.grf.data(), 1.0, 1.0, 1.0};
  auto grid_point = [&](const critical_points& c) {
    const std::array<double, 3> t = x_to_index(g, m, c.x, c.y, c.z);
    const std::int64_t n[3] = {m.npx, m.npy, m.npz};
    std::int64_t lo[3];
    double fr[3];
    for (int a = 0; a < 3; ++a) {
      if (!std::isfinite(t[a])) return true;
      lo[a] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(t[a])), 1, n[a] - 3);
      fr[a] = std::clamp(t[a] - static_cast<double>(lo[a]), 0.0, 1.0);
    }
    // Flatness: trilinear interpolation of the nodal central differences (per node step) and values.
    double grad[3] = {0.0, 0.0, 0.0}, rho = 0.0;
    for (int di = 0; di < 2; ++di)
      for (int dj = 0; dj < 2; ++dj)
        for (int dk = 0; dk < 2; ++dk) {
          const std::int64_t i = lo[0] + di, j = lo[1] + dj, k = lo[2] + dk;
          const double w = (di ? fr[0] : 1.0 - fr[0]) * (dj ? fr[1] : 1.0 - fr[1]) * (dk ? fr[2] : 1.0 - fr[2]);
          rho += w * value(i, j, k);
          const std::array<double, 3> d = per_step.at(static_cast<int>(i), static_cast<int>(j), static_cast<int>(k));
          for (int a = 0; a < 3; ++a) grad[a] += w * d[a];
        }
    const double change = std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2]);
    if (rho > 0.0 && change > flat_share * rho) return false;
    if (!(c.rang == 3 && c.sign == -3)) return true;
    // A maximum of the grid.
    double inner = -std::numeric_limits<double>::infinity(), outer = inner;
    for (std::int64_t i = lo[0] - 1; i <= lo[0] + 2; ++i)
      for (std::int64_t j = lo[1] - 1; j <= lo[1] + 2; ++j)
        for (std::int64_t k = lo[2] - 1; k <= lo[2] + 2; ++k) {
          const double v = value(i, j, k);
          const bool centre = i >= lo[0] && i <= lo[0] + 1 && j >= lo[1] && j <= lo[1] + 1 && k >= lo[2] &&
                              k <= lo[2] + 1;
          (centre ? inner : outer) = std::max(centre ? inner : outer, v);
        }
    return inner >= outer;
  };
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ncp; ++i) {
    if (i >= nat && !grid_point(list[i])) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
  ncp = kept;
  g.save_ncp = static_cast<int>(ncp);
}

}  // namespace

void search_cp_rho(general_record& g, const wfn_record& wfn, mgrid_record& m, const cube_record& cube, qct_record& qct,
                   report_file& report, console& screen, const std::string& namefile) {
  const field_context ctx(g, wfn, m, cube);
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
  for (const refined_seed& s : sorted) {
    bool pass = std::fabs(s.f) >= g.thresh;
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
  if (!g.okwfn) drop_interpolation_points(g, m, nat, list, ncp);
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

  // Report blocks and the counts by signature.
  int counts[4] = {0, 0, 0, 0};  // (3,-3), (3,-1), (3,+1), (3,+3)
  for (std::size_t i = 0; i < ncp; ++i) {
    const critical_points& c = list[i];
    const std::string block = descriptor_block(g, static_cast<int>(i + 1), c, near[i] != 0);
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
