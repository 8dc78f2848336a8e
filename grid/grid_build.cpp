// Grid construction around a molecule, grid initialisation and cell data.
#include "grid/grid_build.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <limits>

#include "grid/memory_log.hpp"
#include "numerics/elements.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {


// Nearest integer, a half going away from zero; made odd by adding 1 to an even count.
long long odd_count(double q) {
  long long n = std::llround(q);
  // 119.6 rounds to 120 and becomes 121, while 120.7 gives 121 directly. An odd result is never 0,
  // so make_grid can divide by it.
  if (n % 2 == 0) ++n;
  return n;
}

}  // namespace

double box_margin(const std::string& sizebox, double current) {
  if (sizebox == "low") return 5.0;
  if (sizebox == "medium") return 6.0;
  if (sizebox == "large") return 7.0;
  if (sizebox == "vlarge") return 8.0;
  // The match is case-sensitive: "Vlarge" is a preset of its own beside "vlarge".
  if (sizebox == "Vlarge") return 10.0;
  return current;
}

double grid_step(const std::string& sizegrid) {
  if (sizegrid == "vlow") return 0.175;
  if (sizegrid == "low") return 0.125;
  if (sizegrid == "medium") return 0.1;
  if (sizegrid == "enhanced") return 0.085;
  if (sizegrid == "high") return 0.075;
  if (sizegrid == "vhigh") return 0.05;
  // Zero marks an unknown name; make_grid stops on it before dividing by the step.
  return 0.0;
}

void atom_defaults(const general_record& g, atom& a, int index, double zeff_no_core, pseudo_atoms& list) {
  a.mass = massatom(nuclear_charge(field_head(a.name, 2)));
  a.pseudo = 0;
  a.beta_radius = 0.0;
  // Taken before the pseudopotential branch lowers a.charge, so an atom without an entry keeps its
  // full charge here.
  a.zeff_core = a.charge;
  a.radius = a.z >= 55 ? 4.0 * g.atom_distance : g.atom_distance;
  a.eradius = (a.z >= 3 && a.z <= 10) ? 0.2 : 0.4;
  if (!g.if_pseudo) return;
  // The last entry naming this element counts (a later word overrides an earlier one).
  std::string count_text;
  bool found = false;
  for (const auto& entry : g.param_pseudo) {
    if (std::string(trim_space(entry)).empty()) continue;
    const auto eq = entry.find('=');
    // Without '=' eq is npos and the minimum is 2, so the first two characters still serve as the
    // symbol and the count text stays empty. "C=2" gives "C".
    const std::string symbol = std::string(trim_space(entry.substr(0, std::min<std::size_t>(eq, 2))));
    if (symbol.empty() || symbol != std::string(trim_space(a.name))) continue;
    found = true;
    count_text = eq == std::string::npos ? std::string() : std::string(trim_space(entry.substr(eq + 1)));
  }
  if (!found) return;
  const auto c = parse_int(count_text);
  // The upper bound leaves at least one unit of charge: z = 6 accepts 0 to 5.
  if (!c || *c < 0 || *c >= a.z) {
    fail(" ERROR: bad core electron count in pseudo: for " + std::string(trim_space(a.name)) + ": \"" + count_text +
         "\" (an integer from 0 to " + fmt_i(std::max(a.z - 1, 0), 0) + ")\n");
  }
  a.charge = static_cast<double>(a.z - *c);
  // With z = 26 and a count of 10, charge becomes 16 and zeff_core 10. A count of 0 leaves the
  // charge at 26 but still marks the atom as pseudo, with the caller's zeff_no_core in place of
  // zero.
  a.zeff_core = *c == 0 ? zeff_no_core : static_cast<double>(*c);
  a.pseudo = 1;
  // The three lists grow together, so one position describes one atom in all of them; size()
  // relies on this by reading pcore alone.
  list.pcore.push_back(static_cast<int>(*c));
  list.icore.push_back(index);
  list.zcore.push_back(a.z);
}

double grid_memory_plan(const general_record& g, const mgrid_record& m) {
  // Node indices (3 x 4 bytes), basin codes (8), field grid (4).
  double per_node = 12.0 + 8.0 + 4.0;
  if (!g.okrho) per_node += 4.0;                                                              // grho
  if (g.oknci || g.okanci || (g.okrho && g.okhomo && g.oklumo)) per_node += 8.0;               // glambda
  if (g.okwfn && g.okelfx) per_node += 8.0;                                                   // grex
  // A million nodes with okrho unset and no optional field come to 28 million bytes. The product
  // is formed in double, so it cannot overflow an integer.
  return per_node * static_cast<double>(m.npxyz);
}

// The stages depend on each other: margins and user edges settle the limits, the limits give
// counts and steps, and the memory plan needs npxyz and must pass before initial_grid allocates.
pseudo_atoms make_grid(general_record& g, wfn_record& w, mgrid_record& m, console& screen, memory_log& memory,
                       const std::function<void(const std::string&)>& check_plan) {
  // 1. Box around the nuclei.
  w.limitbox = box_margin(w.sizebox, w.limitbox);
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < g.atoms.size() && static_cast<int>(i) < g.natoms; ++i) {
    const double p[3] = {g.atoms[i].xat, g.atoms[i].yat, g.atoms[i].zat};
    for (int c = 0; c < 3; ++c) {
      // The first atom seeds both bounds; starting from the zeros would pull the coordinate origin
      // into the box of a molecule far from it. With no atoms the zeros remain, and the box is
      // centred on the coordinate origin.
      lo[c] = i == 0 ? p[c] : std::min(lo[c], p[c]);
      hi[c] = i == 0 ? p[c] : std::max(hi[c], p[c]);
    }
  }
  for (int c = 0; c < 3; ++c) {
    lo[c] -= w.limitbox;
    hi[c] += w.limitbox;
  }
  g.xmin = lo[0], g.ymin = lo[1], g.zmin = lo[2];
  g.xmax = hi[0], g.ymax = hi[1], g.zmax = hi[2];

  // 2. User edges xmin, ymin, zmin, xmax, ymax, zmax; a blank field keeps its limit.
  const double h = grid_step(w.sizegrid);
  if (g.okedge && g.okwfn) {
    static constexpr const char* names[6] = {"xmin", "ymin", "zmin", "xmax", "ymax", "zmax"};
    double* limits[6] = {&g.xmin, &g.ymin, &g.zmin, &g.xmax, &g.ymax, &g.zmax};
    // Each field is read whole: cutting it to its 10-character item would silently change a
    // longer number ("1.23456e+01" read as "1.23456e+0"). Fields after the sixth are ignored.
    std::vector<std::string> items;
    // The loop below reads items[0] to items[5], so split must leave at least six entries even for
    // a shorter list.
    split(g.param_edge, ',', items, 6);
    for (std::size_t f = 0; f < 6; ++f) {
      const std::string field = std::string(trim_space(items[f]));
      if (field.empty()) continue;
      const auto v = parse_real(field);
      if (!v) {
        const std::string shown = field.size() < 10 ? field_head(field, 10) : field;
        fail(std::string(" ERROR : bad real format: ") + names[f] + ", " + shown + "\n");
      }
      *limits[f] = *v;
    }
    // Checked once all fields are in, because a user edge may be paired with an automatic one. A
    // reversed pair such as xmin 3 and xmax 1 has extent -2 and is refused too.
    if (g.xmax - g.xmin < 0.5 || g.ymax - g.ymin < 0.5 || g.zmax - g.zmin < 0.5) {
      fail(" ERROR GRID SIZE. PLEASE CHECK THE USER DEFINED EDGES\n");
    }
  }

  // 3.-6. Steps, origin and odd node counts.
  if (h <= 0.0) fail(" ERROR: unknown grid size preset: " + w.sizegrid + "\n");
  const double ext[3] = {g.xmax - g.xmin, g.ymax - g.ymin, g.zmax - g.zmin};
  // For a 20 bohr cube and the "medium" step 0.1, x gives 200 and so 201 nodes, while y gives 20 /
  // 0.101 = 198.02 and so 199.
  const double q[3] = {ext[0] / h, ext[1] / (h + 0.001), ext[2] / h};
  // Counts beyond these limits cannot be held by the node indices of the grid record.
  if (!(q[0] < 2.0e9 && q[1] < 2.0e9 && q[2] < 2.0e9 && (q[0] + 1) * (q[1] + 1) * (q[2] + 1) < 1e15)) {
    // The condition is a negated acceptance test, so a NaN quotient also ends here, before it
    // could be rounded and cast to int.
    fail(" ERROR GRID SIZE. PLEASE CHECK THE USER DEFINED EDGES\n");
  }
  m.sx = {0.0, 0.0, 0.0};
  m.sy = {0.0, 0.0, 0.0};
  m.sz = {0.0, 0.0, 0.0};
  g.xorigin = g.xmin;
  g.yorigin = g.ymin;
  g.zorigin = g.zmin;
  m.npx = static_cast<int>(odd_count(q[0]));
  m.npy = static_cast<int>(odd_count(q[1]));
  m.npz = static_cast<int>(odd_count(q[2]));
  // The step is recomputed from the final odd count, so npx steps span the box exactly: 20 / 201
  // is about 0.0995, not the preset 0.1. Nodes start at the minimum, so the last one lies one step
  // short of the maximum.
  m.dx = ext[0] / m.npx;
  m.dy = ext[1] / m.npy;
  m.dz = ext[2] / m.npz;
  m.sx[0] = m.dx;
  m.sy[1] = m.dy;
  m.sz[2] = m.dz;
  // The cast makes the whole product 64-bit; 2001 nodes per axis already give 8012006001, beyond a
  // 32-bit int.
  m.npxyz = static_cast<std::int64_t>(m.npx) * m.npy * m.npz;
  m.save_npxyz = m.npxyz;
  m.dv = m.dx * m.dy * m.dz;

  // 7. Per-node arrays, once the process is known to hold the run.
  const std::string grid = "the grid of " + std::to_string(m.npxyz) + " nodes";
  if (check_plan)
    check_plan(grid);
  else
    check_memory_plan(grid_memory_plan(g, m), grid, 0, g.nbproc);
  initial_grid(g, m, screen, memory);

  // 8. Per-atom defaults.
  pseudo_atoms list;
  for (int i = 0; i < g.natoms && i < static_cast<int>(g.atoms.size()); ++i) {
    atom_defaults(g, g.atoms[i], i, 0.1, list);
  }
  return list;
}

void initial_grid(const general_record& g, mgrid_record& m, console& screen, memory_log& memory) {
  const std::int64_t n = m.npxyz;
  // The arrays are described first, optional ones only under their flags, then passed to
  // allocate_logged in a single call.
  std::vector<logged_array> arrays = {logged(m.ix, n, "ix", 4), logged(m.iy, n, "iy", 4), logged(m.iz, n, "iz", 4),
                                      logged(m.gr, n, "gr", 8)};
  if (g.okwfn && g.okelfx) arrays.push_back(logged(m.grex, n, "grex", 8));
  arrays.push_back(logged(m.grf, n, "grf", 4));
  if (!g.okrho) arrays.push_back(logged(m.grho, n, "grho", 4));
  allocate_logged(memory, arrays, std::max(1, g.nbproc));

  screen.say(" Grid Initialisation...");
  screen.flush();
  const int npx = m.npx, npy = m.npy, npz = m.npz;
  // Pointers are taken only after the allocation, since sizing an array can move its storage.
  std::int32_t* ix = m.ix.data();
  std::int32_t* iy = m.iy.data();
  std::int32_t* iz = m.iz.data();
#pragma omp parallel for num_threads(std::max(1, g.nbproc)) schedule(dynamic)
  for (int i = 0; i < npx; ++i) {
    // Each slab works out its own first node, so threads write separate ranges without a shared
    // counter. With npy = 3 and npz = 5, slab 2 starts at node 30, matching ijk.
    std::int64_t node = static_cast<std::int64_t>(i) * npy * npz;
    for (int j = 0; j < npy; ++j) {
      for (int k = 0; k < npz; ++k, ++node) {
        ix[node] = i;
        iy[node] = j;
        iz[node] = k;
      }
    }
  }
  screen.say(" Done.\n");
}

void cell_specifications(general_record& g, mgrid_record& m, console& screen) {
  for (int r = 0; r < 3; ++r) {
    // Row r collects component r of the three steps, which makes the step vectors the columns of
    // sc.
    m.sc[r] = {m.sx[r], m.sy[r], m.sz[r]};
    m.sc_cubic[r] = {0.0, 0.0, 0.0};
  }
  m.sc_cubic[0][0] = m.sx[0];
  m.sc_cubic[1][1] = m.sy[1];
  m.sc_cubic[2][2] = m.sz[2];
  m.npxyz = static_cast<std::int64_t>(m.npx) * m.npy * m.npz;

  auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  };
  // The small addition keeps the lengths above zero, so the cosine divisions below stay defined
  // even for a zero step vector.
  m.dx = std::sqrt(dot(m.sx, m.sx)) + 1e-10;
  m.dy = std::sqrt(dot(m.sy, m.sy)) + 1e-10;
  m.dz = std::sqrt(dot(m.sz, m.sz)) + 1e-10;

  // Coarse grid: a step of 0.2 bohr (as single precision, 0.200000003) or more switches the
  // critical-point filters off, except for the density.
  const double coarse = static_cast<double>(0.2f);
  // One coarse axis is enough. A step of exactly 0.2 stays below the threshold even with the added
  // 1e-10, and a finer grid leaves an earlier setting as it was.
  if (m.dx >= coarse || m.dy >= coarse || m.dz >= coarse) g.okdisablecp = true;
  // Must follow the coarse test, because it overrides that result.
  if (g.okrho) g.okdisablecp = false;

  m.a = m.npx * m.dx + 1e-10;
  m.b = m.npy * m.dy + 1e-10;
  m.c = m.npz * m.dz + 1e-10;
  // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
  auto angle = [](double cosine) { return std::acos(std::clamp(cosine, -1.0, 1.0)); };
  m.alfa = angle(dot(m.sy, m.sz) / (m.dy * m.dz));
  m.beta = angle(dot(m.sx, m.sz) / (m.dx * m.dz));
  m.gama = angle(dot(m.sx, m.sy) / (m.dx * m.dy));
  const double ca = std::cos(m.alfa), cb = std::cos(m.beta), cg = std::cos(m.gama);
  // This is a shape factor, not a volume: 1 for right angles, and sqrt(0.75), about 0.866, when
  // one angle is 120 degrees. The maximum stops rounding in a flat cell from giving a negative
  // root.
  m.volume = std::sqrt(std::max(0.0, 1.0 - cg * cg - (cb * cb + ca * ca) + 2.0 * ca * cg * cb));
  m.vcell = m.c * m.volume * m.a * m.b + 1e-10;
  // Replaces the plain product set by make_grid; the factor corrects it for skew cells.
  m.dv = m.dx * m.dy * m.dz * m.volume;

  // Analysis box: bounding box of the eight corners of the cell spanned by the grid.
  const double o[3] = {g.xorigin, g.yorigin, g.zorigin};
  double lo[3] = {o[0], o[1], o[2]}, hi[3] = {o[0], o[1], o[2]};
  // The bits of corner choose the axes to add: corner 5 adds the x and z edges. Corner 0 is the
  // origin, which already seeds both bounds.
  for (int corner = 1; corner < 8; ++corner) {
    for (int c = 0; c < 3; ++c) {
      double p = o[c];
      if (corner & 1) p += m.npx * m.sx[c];
      if (corner & 2) p += m.npy * m.sy[c];
      if (corner & 4) p += m.npz * m.sz[c];
      lo[c] = std::min(lo[c], p);
      hi[c] = std::max(hi[c], p);
    }
  }
  g.xmin = lo[0], g.ymin = lo[1], g.zmin = lo[2];
  g.xmax = hi[0], g.ymax = hi[1], g.zmax = hi[2];

  // Orthogonal box frame.
  g.fxmin = g.xorigin;
  // Only the diagonal step components enter this frame, so for a skew cell it differs from the
  // analysis box above.
  g.fxmax = g.xorigin + m.npx * m.sx[0];
  g.fymin = g.yorigin;
  g.fymax = g.yorigin + m.npy * m.sy[1];
  g.fzmin = g.zorigin;
  g.fzmax = g.zorigin + m.npz * m.sz[2];
  m.fdx = m.sx[0];
  m.fdy = m.sy[1];
  m.fdz = m.sz[2];

  if (!g.okval) {
    if (g.okrho) screen.say(" \033[93mElectron Density Grid.  \033[0m\n");
    if (g.okelf) screen.say(" \033[93mElectron Localization Function Grid.  \033[0m\n");
    if (g.okelfx) screen.say(" \033[93mELFx Grid.\033[0m\n");
    if (g.okmep) screen.say(" \033[93mMolecular Electrostatic Potential Grid. \033[0m\n");
    if (g.okdd) {
      // The pair is tested first, since the f- branch would otherwise catch it; with neither flag
      // set no banner is printed.
      if (g.okhomo && g.oklumo) screen.say(" \033[93mDual Descriptor Grid. \033[0m\n");
      else if (g.okhomo) screen.say(" \033[93mFukui Function f- Grid. \033[0m\n");
      else if (g.oklumo) screen.say(" \033[93mFukui Function f+ Grid. \033[0m\n");
    }
  }
}

}  // namespace quorvin
