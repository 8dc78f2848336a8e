// The basin phase: attractors, attractor nodes and trust spheres, the choice of the assignment
// algorithm, the neighbour refill, volumes and the assigned share.
#include "topology/basins.hpp"

#include <omp.h>

#include <cmath>
#include <optional>

#include "extras/unassigned_nodes.hpp"
#include "fields/field_dispatch.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "topology/assignment.hpp"
#include "topology/basin_output.hpp"

namespace quorvin {

namespace {

// Fields whose attractors are the nuclei, and fields whose attractors come from the list.
bool nucleus_attractors(const general_record& g) { return g.okrho || g.okfp || g.okfm; }
// Used for the choice of trust radii. A field in neither group still takes its attractors from the
// list, but trust_radii then leaves the radius already stored in the attractor.
bool located_attractors(const general_record& g) { return g.okelf || g.okelft || g.okmep || g.okmo || g.okdd; }

// Step control of the paths from `steep_grad:`.
void step_settings(const general_record& g, const mgrid_record& m, qct_record& q) {
  // The step length scales with the cell diagonal: spacings of 0.1 give 0.173, so "medium" sets
  // stepc to about 0.26.
  const double diag = std::sqrt(m.dx * m.dx + m.dy * m.dy + m.dz * m.dz);
  struct preset {
    const char* name;
    double norm_min, factor;
  };
  static constexpr preset presets[] = {
      {"low", 0.008, 2.0}, {"medium", 0.006, 1.5}, {"high", 0.002, 1.0}, {"vhigh", 0.001, 0.5}};
  for (const preset& p : presets) {
    // A name that matches no preset leaves both settings as they were.
    if (rtrim(g.sstepc) != p.name) continue;
    q.gradient_norm_min = p.norm_min;
    q.stepc = p.factor * diag;
  }
  q.henkelman_correction = g.algo != "ongrid";
  q.nhenkelman = nucleus_attractors(g) ? 10 : 3;
}

// One attractor per nucleus, labelled with its element symbol.
void nucleus_list(const general_record& g, mgrid_record& m, qct_record& q) {
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  m.nbas = natoms;
  // The table only grows, so nbas, not its size, tells how many attractors are valid. Atom a goes
  // to entry a + 1, a pairing trust_radii relies on.
  if (q.attractor.size() < static_cast<std::size_t>(natoms) + 1) q.attractor.resize(static_cast<std::size_t>(natoms) + 1);
  for (int a = 0; a < natoms; ++a) {
    critical_points& c = q.attractor[static_cast<std::size_t>(a) + 1];
    const atom& at = g.atoms[static_cast<std::size_t>(a)];
    c.x = at.xat;
    c.y = at.yat;
    c.z = at.zat;
    c.name = std::string(trim(at.name));
  }
}

// Basin table from the attractors, the node of each attractor coded with its basin.
void attractor_nodes(assignment& a) {
  const general_record& g = a.general;
  mgrid_record& m = a.mgrid;
  qct_record& q = a.qct;
  // Rebuilding the table drops volumes, flags and radii of an earlier assignment; entry 0 is a
  // placeholder for the unassigned code.
  q.bas.assign(static_cast<std::size_t>(m.nbas) + 1, basin{});
  if (g.okprint) {
    if (g.noquiet) a.report << "\n";
    a.report << " attractors coordinates on-grid.i,j,k\n";
  }
  point_workspace ws(a.fields);
  for (int b = 1; b <= m.nbas; ++b) {
    critical_points& c = q.attractor[static_cast<std::size_t>(b)];
    basin& s = q.bas[static_cast<std::size_t>(b)];
    // Coordinates that are zero but for rounding, such as -3e-10, become exactly 0. The basin gets
    // the tidied values while the attractor keeps its own x, y and z.
    auto tidy = [](double v) { return std::fabs(v) < 1e-8 ? 0.0 : v; };
    const std::array<double, 3> p = {tidy(c.x), tidy(c.y), tidy(c.z)};
    s.xbas = p[0];
    s.ybas = p[1];
    s.zbas = p[2];
    s.name = c.name;
    const node_index at = a.grid.attractor_node(p);
    c.i = s.i = at.i;
    c.j = s.j = at.j;
    c.k = s.k = at.k;
    const std::int64_t n = a.grid.node(at.i, at.j, at.k);
    // If two attractors fall on the same node, the higher basin number stays.
    m.gr[static_cast<std::size_t>(n)].code = b;
    if (g.okprint) {
      // The value is taken at the attractor itself, whereas the coordinates printed with it are
      // those of its grid node.
      const double f = eval(a.fields, ws, p[0], p[1], p[2]);
      a.report << "on-grid point: " + fmt_i(at.i + 1, 3) + " " + fmt_i(at.j + 1, 3) + " " + fmt_i(at.k + 1, 3) + "\n";
      a.report << fmt_i(b, 3) + " x=" + fmt_f(grx(g, m, n), 8, 3) + " y=" + fmt_f(gry(g, m, n), 8, 3) +
                      " z=" + fmt_f(grz(g, m, n), 8, 3) + " f=" + fmt_f(f, 12, 4) + "\n";
    }
  }
}

// Trust radius and attached atomic number of every basin.
void trust_radii(assignment& a) {
  const general_record& g = a.general;
  qct_record& q = a.qct;
  if (g.okprint) {
    a.report << "\n Used Radius Shell Trust (Bohr).\n";
    a.screen.say("\n Used Radius Shell Trust (Bohr).\n");
  }
  const int natoms = std::min(g.natoms, static_cast<int>(g.atoms.size()));
  for (int b = 1; b <= a.mgrid.nbas; ++b) {
    critical_points& c = q.attractor[static_cast<std::size_t>(b)];
    basin& s = q.bas[static_cast<std::size_t>(b)];
    if (nucleus_attractors(g)) {
      const atom& at = g.atoms[static_cast<std::size_t>(b - 1)];
      c.radius = at.radius;
      s.z = static_cast<int>(at.charge);
    } else if (located_attractors(g)) {
      // Defaults for an attractor away from every nucleus: a small sphere and no attached element.
      c.radius = 0.2;
      s.z = 0;
      for (int j = 0; j < natoms; ++j) {
        const atom& at = g.atoms[static_cast<std::size_t>(j)];
        const double d = std::sqrt((s.xbas - at.xat) * (s.xbas - at.xat) + (s.ybas - at.yat) * (s.ybas - at.yat) +
                                   (s.zbas - at.zat) * (s.zbas - at.zat));
        // The loop does not stop at a match, so with several atoms in range the last one in the
        // list sets radius and element.
        if (d <= g.cp_distance) {
          c.radius = at.eradius;
          s.z = static_cast<int>(at.charge);
        }
      }
    }
    // beta_radius starts as the trust radius and holds it until find_beta_cube measures the real
    // one.
    s.radius = s.beta_radius = c.radius;
  }
}

// Every node within the trust radius of an attractor takes its basin (the highest code where
// spheres overlap).
void trust_spheres(assignment& a) {
  const general_record& g = a.general;
  mgrid_record& m = a.mgrid;
  for (int b = 1; b <= m.nbas; ++b) {
    const basin& s = a.qct.bas[static_cast<std::size_t>(b)];
    // The box only limits how many nodes are visited; the distance test below decides which ones
    // are coded.
    const index_box box = box_around(a.grid, {s.xbas, s.ybas, s.zbas}, s.radius);
    for (int i = box.lo[0]; i <= box.hi[0]; ++i)
      for (int j = box.lo[1]; j <= box.hi[1]; ++j)
        for (int k = box.lo[2]; k <= box.hi[2]; ++k) {
          const std::int64_t n = a.grid.node(i, j, k);
          const double dx = grx(g, m, n) - s.xbas, dy = gry(g, m, n) - s.ybas, dz = grz(g, m, n) - s.zbas;
          if (std::sqrt(dx * dx + dy * dy + dz * dz) <= s.radius) m.gr[static_cast<std::size_t>(n)].code = b;
        }
  }
}

// The assignment algorithm of the run.
void run_route(assignment& a) {
  general_record& g = a.general;
  const mgrid_record& m = a.mgrid;
  const bool fine = m.dx <= 0.12 && m.dy <= 0.12 && m.dz <= 0.12;
  // One coarse axis is enough: spacings 0.10, 0.10, 0.15 count as mixed. A periodic grid is mixed
  // at any spacing, and then path_mix_vantor runs whatever algo says.
  const bool mixed = !fine || g.periodicity == "y";
  if (g.okvoronoi) {
    // The Voronoi option comes before the tests on spacing and algo, so it overrides both.
    nearest_attractor_pass(a);
  } else if (mixed || g.algo == "neargrid" || g.algo == "ongrid") {
    g.oendassign0 = omp_get_wtime();
    if (g.algo == "ongrid") a.screen.say(" On-grid assignment process.\n");
    if (g.algo == "neargrid") a.screen.say(" Near-grid assignment process.\n");
    if (mixed) {
      path_mix_vantor(a);
    } else {
      // Half spacings are set only on this branch, just before the sweep.
      a.qct.dxx = m.dx / 2.0;
      a.qct.dyy = m.dy / 2.0;
      a.qct.dzz = m.dz / 2.0;
      near_grid_sweep(a);
    }
    g.oendassign = omp_get_wtime();
    // Refinement belongs to the mixed and near-grid routes alone; the Voronoi and path_vantor
    // routes skip it.
    if (g.okreassign == "f") full_refinement(a);
  } else if (!(g.okmep || g.okmo || g.okdd)) {
    path_vantor(a);
  }
  join_merged_basins(a);
  add_tie_shares(a);
}

// Volumes of the basins and the share of assigned nodes.
void volumes(assignment& a) {
  mgrid_record& m = a.mgrid;
  const int nbas = m.nbas;
  const std::int64_t n = a.grid.npxyz;
  std::vector<std::int64_t> count(static_cast<std::size_t>(nbas) + 1, 0);
#pragma omp parallel num_threads(a.nthreads)
  {
    // Each thread counts into its own array and takes the lock once to add it. The counts are
    // integers, so the order in which threads finish cannot change the sums.
    std::vector<std::int64_t> local(static_cast<std::size_t>(nbas) + 1, 0);
#pragma omp for schedule(static)
    for (std::int64_t p = 0; p < n; ++p) {
      const int c = m.gr[static_cast<std::size_t>(p)].code;
      if (c >= 1 && c <= nbas) ++local[static_cast<std::size_t>(c)];
    }
#pragma omp critical(basin_volumes)
    for (std::size_t b = 0; b < local.size(); ++b) count[b] += local[b];
  }
  // Boundary cells split between two basins (in node order: the sums do not depend on the threads).
  std::vector<double> moved(static_cast<std::size_t>(nbas) + 1, 0.0);
  for (const node_share& s : m.shares) {
    const int from = m.gr[static_cast<std::size_t>(s.node)].code;
    // Skips shares whose node is unassigned or whose two basins are the same, for which there is
    // nothing to move.
    if (from < 1 || from > nbas || s.basin < 1 || s.basin > nbas || s.basin == from) continue;
    // What one basin loses the other gains: a fraction of 0.3 from basin 2 to basin 5 adds -0.3
    // and +0.3, so the total volume is unchanged.
    moved[static_cast<std::size_t>(from)] -= s.fraction;
    moved[static_cast<std::size_t>(s.basin)] += s.fraction;
  }
  std::int64_t assigned = 0;
  for (int b = 1; b <= nbas; ++b) {
    // With dv 0.001, 1200 nodes and -0.3 moved, the volume is 1.1997.
    a.qct.bas[static_cast<std::size_t>(b)].vol =
        m.dv * (static_cast<double>(count[static_cast<std::size_t>(b)]) + moved[static_cast<std::size_t>(b)]);
    assigned += count[static_cast<std::size_t>(b)];
  }
  // The tiny term avoids a division by zero on an empty grid. Whole nodes are enough here, because
  // shares cancel between basins.
  const double share = 100.0 * static_cast<double>(assigned) / (static_cast<double>(n) + 1e-10);
  a.report << format("(a4,1x,f10.2,a11)", {std::string_view("sum."), share, std::string_view("% assigned.")}) << "\n";
}

}  // namespace

// Each step feeds the next: attractor_nodes builds the table whose positions trust_radii reads,
// trust_spheres needs those radii, and run_route starts from the coded spheres. Volumes are taken
// before protonated basins are emptied, so qct.bas keeps the volumes of the full partition even
// with `noh`.
void assign_grid(general_record& g, const wfn_record& wfn, mgrid_record& m, qct_record& q, const cube_record& cube,
                 report_file& report, console& screen, const std::function<void(std::int64_t)>& check_plan) {
  screen.say(" \033[?25l\n");
  const domain_selection selection = read_domain_selection(g);
  step_settings(g, m, q);
  m.st = (m.dx + m.dy + m.dz) / 3.0;
  // With numerical gradients the fields of this phase come from the grid spline.
  std::optional<general_record> spline_general;
  // The switch is made on a copy so that the caller's record keeps okwfn. The optional is declared
  // outside this block to live as long as the field context built from it.
  if (g.ok_num_grad) {
    spline_general.emplace(g);
    spline_general->okwfn = false;
  }
  const field_context fields(spline_general ? *spline_general : g, wfn, m, cube);
  g.condrho = 0.0;
  // Shares left from an earlier assignment would otherwise be counted again in volumes.
  m.shares.clear();
  const int nthreads = g.okgradient == "n" ? 1 : std::max(1, g.nbproc);
  g.save_nbproc = g.nbproc;
  // The product is widened to 64 bits first: 1500 nodes per axis make 3.375e9, beyond a 32-bit
  // int.
  if (static_cast<std::int64_t>(m.gr.size()) < static_cast<std::int64_t>(m.npx) * m.npy * m.npz)
    fail(" ERROR: the basin codes of the grid are missing.\n");

  assignment a(g, m, q, fields, report, screen, nthreads);
  a.check_plan = check_plan;
  if (nucleus_attractors(g)) {
    nucleus_list(g, m, q);
  } else {
    read_attractor(g, wfn.oktd, m, q, report, screen);
    // Merging applies only to attractors read from the list, and must precede attractor_nodes,
    // which sizes the table by nbas.
    if (g.merged == "y") merge_circular(a);
  }
  attractor_nodes(a);
  trust_radii(a);
  report << "\n Assignment in process..\n";
  trust_spheres(a);
  run_route(a);
  // The refill changes codes, so it has to run before the nodes are counted and the files written.
  reassigned_neighbour(g, m);
  volumes(a);
  write_basin_files(g, m, q, fields, report, screen);
  remove_protonated_basins(g, m, q, report, screen);
  apply_domain_selection(selection, m, q, report, screen);
  // Shows the terminal cursor again, hidden by the escape sequence at the start.
  screen.say(" \033[?25h\n");
}

}  // namespace quorvin
