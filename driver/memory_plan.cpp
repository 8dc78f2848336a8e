// The memory plan of a run (see memory_plan.hpp). Every term names the array it stands for and
// the code that allocates it.
#include "driver/memory_plan.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fieldgrid/screening.hpp"
#include "grid/grid_build.hpp"
#include "grid/memory_log.hpp"
#include "iqa/iqa.hpp"
#include "populations/basin_overlaps.hpp"

namespace quorvin {

namespace {

constexpr double b8 = 8.0;                      // a double, an int64 or a node cell
constexpr double cube_line_bytes = 80.0;        // one line of cube values (6 x e13.5 and its end)
constexpr double cube_block_lines = 4096.0;     // lines formatted at once per thread (report/cube_writer.cpp)
constexpr double sorted_entry = 16.0;           // value_node: the value and the node (topology/sorted_sweep.hpp)
constexpr double sort_item_bytes = 24.0;        // the radix sort's buffers per sorted item (numerics/sorting.cpp)
constexpr double boundary_edge_bytes = 88.0;    // an edge, its crossing and its share (topology/boundary_shares.cpp)
constexpr double node_share_bytes = 24.0;       // a split cell kept in mgrid.shares
constexpr double estimate_radius = 3.0;         // bohr: the sorted nodes of the first plan lie within it of a nucleus

// The sizes the formulas use, as doubles (products of them reach beyond 2^31).
struct sizes {
  double nodes = 0, lines = 0, axes = 0, npz = 0, threads = 1;
  double ngto = 0, ncore = 0, nmol = 0, ncolh = 0, ncol = 0, blocks = 0;
  bool wfn = false, real = true, lists = false;
};

sizes sizes_of(const run_state& rs) {
  const general_record& g = rs.general;
  const wfn_record& w = rs.wfn;
  const mgrid_record& m = rs.mgrid;
  sizes s;
  s.nodes = static_cast<double>(m.npx) * m.npy * m.npz;
  s.lines = static_cast<double>(m.npx) * m.npy;
  s.axes = static_cast<double>(m.npx) + m.npy + m.npz;
  s.npz = m.npz;
  s.threads = std::max(1, g.nbproc);
  s.wfn = g.okwfn;
  if (!g.okwfn) return s;
  s.ngto = std::max(w.ngto, 0);
  s.ncore = g.ncore != 0 ? std::max(w.ngto_edf, 0) : 0;
  const int nmol = std::max(0, std::min(w.nmol, static_cast<int>(w.mos.size())));
  s.nmol = nmol;
  // The coefficients the grid kernels take (fieldgrid/node_kernels.cpp, prepare_kernels).
  s.real = real_coefficients(w, nmol, std::max(0, std::min(w.ngto, static_cast<int>(w.gtos.size()))));
  // Orbital columns of the grid kernels (fieldgrid/node_kernels.cpp): the orbitals rounded up
  // to four, twice that for complex coefficients.
  s.ncolh = std::max(4.0, std::ceil(s.nmol / 4.0) * 4.0);
  s.ncol = s.real ? s.ncolh : 2.0 * s.ncolh;
  s.blocks = screening_blocks(g, w);
  // The per-node lists are stored within their budget (fieldgrid/screening.cpp, allocate_init_grid).
  s.lists = g.okkeepngto && s.nodes * s.blocks <= static_cast<double>(keep_lists_budget(w));
  return s;
}

// The grid kernels of a field grid of derivative `order` (prepare_kernels: the permuted axis
// tables and the coefficient rows) and one thread's scratch (kernel_scratch).
double kernel_bytes(const sizes& s, int order) { return (order + 1) * s.axes * s.ngto * b8 + s.ngto * s.ncol * b8; }
double kernel_scratch_bytes(const sizes& s) {
  return s.npz * std::max(s.blocks, 1.0) + 12.0 * s.ngto * b8 + 8.0 * s.ncol * b8 + s.npz * b8 + s.npz * s.ncol * b8 +
         2.0 * s.ncolh * b8;
}
// One thread's point evaluator (fields/point_context.hpp: point_workspace).
double workspace_bytes(const sizes& s) { return 11.0 * (s.ngto + s.ncore) * b8 + 11.0 * s.nmol * (s.real ? 8.0 : 16.0); }
// The buffers of the parallel cube writer (report/cube_writer.cpp).
double cube_writer_bytes(const sizes& s) { return s.threads * cube_block_lines * cube_line_bytes; }

// Nodes within estimate_radius of a nucleus (spheres summed, at most every node): the estimate of
// the sorted list before the field is known.
double sorted_estimate(const general_record& g, const mgrid_record& m, const sizes& s) {
  const double dv = m.dx * m.dy * m.dz;
  if (!(dv > 0.0)) return s.nodes;
  const double sphere = 4.0 / 3.0 * std::numbers::pi * estimate_radius * estimate_radius * estimate_radius / dv;
  return std::min(s.nodes, sphere * std::max(g.natoms, 1));
}

// Basins before the basin stage: one per nucleus where the nuclei are the attractors, two per
// atom (cores and valence basins) for the other fields.
int basin_estimate(const general_record& g) {
  const int natoms = std::max(g.natoms, 1);
  return (g.okrho || g.okfp || g.okfm) ? natoms : 2 * natoms;
}

// Rows of ordered_block_sums (populations/block_sums.hpp) for `items` items of `width` sums.
double block_rows_bytes(double items, double width) {
  const double by_memory = std::max(16.0, std::floor(4194304.0 / std::max(width, 1.0)));
  const double blocks = std::max(1.0, std::min({items, 1024.0, by_memory}));
  return (blocks + 1.0) * width * b8;
}

// B. The grid: arrays of initial_grid, per-node lists, per-axis tables, the fill and the cubes.
plan_phase grid_phase(const run_state& rs, const plan_inputs& in, const sizes& s) {
  const general_record& g = rs.general;
  const mgrid_record& m = rs.mgrid;
  plan_phase p{"", 0.0, grid_memory_plan(g, m)};
  if (s.wfn) {
    if (s.lists) p.kept += s.nodes * s.blocks;                   // keep_count
    p.kept += 3.0 * s.axes * (s.ngto + s.ncore) * b8;            // gpmu, gdpmu, gd2pmu (and the core tables)
    double fill = 0.0;
    if (in.field_grid) {
      const int order = (g.okelft || g.oknci || g.okanci || g.oklap) ? 2 : ((g.okelf || g.okelfx) ? 1 : 0);
      fill = kernel_bytes(s, order) + s.threads * kernel_scratch_bytes(s) + cube_writer_bytes(s);
      if (g.okmep) {
        // The selected nodes (grown one by one) and the shell-pair table of the potential.
        fill += 2.0 * b8 * sorted_estimate(g, m, s) + 40.0 * s.ngto * s.ngto;
      }
    }
    // The density grid beside the field (make_wfn_grid_rho) fills with kernels of its own.
    const double density = kernel_bytes(s, 0) + s.threads * kernel_scratch_bytes(s) + cube_writer_bytes(s);
    p.peak = std::max(fill, g.okrho2 ? density : 0.0);
  } else {
    p.peak = cube_writer_bytes(s);
  }
  // Spline coefficients of the field and of the density grid (grid/spline_grid.cpp), kept.
  const bool spline = g.ok_num_grad || (!s.wfn && g.okspline);
  if (spline) p.kept += s.nodes * b8 * (g.okrho2 ? 2.0 : 1.0);
  p.peak += p.kept;
  return p;
}

// D. The critical points: a density cube is searched on the spline of its logarithm.
plan_phase critical_point_phase(const run_state& rs, const sizes& s) {
  const general_record& g = rs.general;
  plan_phase p{"the critical-point search", 0.0, 0.0};
  if (g.okrho && !s.wfn) p.peak = s.nodes * b8 * (g.okrho2 ? 2.0 : 1.0);  // build_log_spline
  return p;
}

// E. The basins (topology/basins.cpp: run_route, then the basin file).
plan_phase basin_phase(const run_state& rs, const plan_inputs& in, const sizes& s) {
  const general_record& g = rs.general;
  const mgrid_record& m = rs.mgrid;
  const double n = s.nodes;
  const double sorted = in.sorted >= 0 ? static_cast<double>(in.sorted) : sorted_estimate(g, m, s);
  plan_phase p{"the basin stage", 0.0, 0.0};
  if (in.sorted >= 0) p.name += " of " + std::to_string(in.sorted) + " sorted nodes";
  const double list = sorted_entry * sorted;  // the candidate list
  // While it is sorted (numerics/sorting.cpp, sort_decreasing_by_node): the radix sort's keys, its
  // second list and their keys (4 + 16 + 4 bytes per item), then the merge buffer of the sorted
  // blocks (16 bytes per item).
  const double sort = sort_item_bytes * sorted;
  const double link = b8 * n;  // link array of resolve_walks (the near-grid sweep's neighbour walks)
  // The full refinement (topology/grid_walk.cpp, basin_growth.cpp): the step table of its walks, a
  // byte per node, then the state of the growth, a byte per node (its fronts hold few nodes).
  const double walk = n;
  const bool full = g.okreassign == "f", refine = g.okreassign == "y" || full;
  const bool fine = m.dx <= 0.12 && m.dy <= 0.12 && m.dz <= 0.12;
  const bool mixed = !fine || g.periodicity == "y";
  double route = 0.0;
  double edges = 0.0;
  if (g.okvoronoi) {
    route = 0.0;
  } else if (mixed) {
    // path_mix_vantor: the list, the successor of every node, the full refinement's walks.
    route = list + std::max(sort, b8 * n + std::max(refine ? 4.0 * sorted : 0.0, full ? walk : 0.0));
  } else if (g.algo == "neargrid" || g.algo == "ongrid") {
    route = link;  // near_grid_sweep, then full_refinement (its walks take less), one after the other
  } else if (!(g.okmep || g.okmo || g.okdd)) {
    // path_vantor: the list, the sweep cells, the gradient table (a bit per node, a pointer per
    // block of 512 nodes, 16 bytes per node of the blocks the paths enter: at most the sorted
    // nodes, and no more than lie around the nuclei), the reassignment codes, the full
    // refinement's walks, the boundary edges.
    const bool paths = g.okgradient == "y";
    const double cells = b8 * n;
    const double gradients = paths ? n / 8.0 + n / 64.0 + 16.0 * std::min(sorted, sorted_estimate(g, m, s)) : 0.0;
    edges = paths ? sorted / 16.0 : 0.0;
    const double boundary = paths ? n + edges * boundary_edge_bytes : 0.0;
    const double after = std::max({paths && refine ? 4.0 * sorted : 0.0, full ? walk : 0.0, boundary});
    route = list + std::max(sort, cells + gradients + after);
  }
  // The basin file (report/basin_file.cpp): the code record and the file's bytes.
  const double files = 4.0 * n + cube_writer_bytes(s);
  p.kept = edges * node_share_bytes;
  p.peak = std::max(route, files + p.kept);
  return p;
}

// F. The populations and IQA.
std::vector<plan_phase> population_phases(const run_state& rs, const plan_inputs& in, const sizes& s) {
  const general_record& g = rs.general;
  std::vector<plan_phase> phases;
  if (!(g.okpop && (g.okrho || g.okrho2))) return phases;
  const double n = s.nodes;
  const int nbas = in.basins >= 0 ? in.basins : basin_estimate(g);
  const double rows = static_cast<double>(nbas) + 1.0;  // per-basin arrays: codes 0..nbas
  const double m2 = s.nmol * s.nmol;
  const bool numerical = g.oknum || (g.okint && g.natoms > 24);

  const std::string of_basins = " of " + std::to_string(nbas) + " basins";
  plan_phase pop{"the population stage" + of_basins, 0.0, 0.0};
  if (!s.wfn) {
    // Cube populations (populations/cube_pop.cpp): the spline when the grid stage built none.
    pop.peak = (g.okspline ? 0.0 : b8 * n) + block_rows_bytes(s.lines, rows);
    phases.push_back(pop);
    return phases;
  }
  pop.kept = n;  // qct.gr_beta: the core-cube marks
  // QTAIM atoms inside the basins (contrib:y): the walks on the density grid.
  const double atoms = (g.okrho2 && g.okcontrib == "y") ? b8 * n : 0.0;
  const double columns = (g.okrho2 && g.okcontrib == "y") ? std::max(g.natoms, 0) + 1.0 : 1.0;
  const double nclass = rows * columns;
  const double workspaces = s.threads * (workspace_bytes(s) + kernel_scratch_bytes(s));
  double work = 0.0;
  if (!numerical) {
    // partition_nodes: a kind byte and a class per node, the runs of the grid lines (a few per
    // line and basin), kept to the end of the phase.
    const double partition = 5.0 * n + 2.0 * b8 * s.lines + 24.0 * s.lines * std::min(rows, 8.0);
    // exact_part: the sums, one chunk of pair integrals and weights, the primitive blocks.
    const double width = 1.0 + 1.0 + (g.okorb ? s.nmol : 0.0);
    const double chunk = std::max(s.ngto, 2048.0);
    const double blocks = g.okcov ? rows * s.ngto * s.ngto * b8 : 0.0;
    const double exact = width * nclass * b8 + chunk * (nclass + width) * b8 + s.threads * (nclass + 3.0 * s.ngto) * b8 + blocks;
    double cov = 0.0;
    if (g.okcov) {
      // overlaps_from_primitives: the overlaps of every basin, C and its real part, per thread
      // M(A) C and the accumulated C^T M(A) C; then exchange_pair_matrix: four matrices of
      // (nbas+1) x nmol^2 doubles and the spin-pair weights beside the overlaps.
      const double overlaps = rows * m2 * 16.0;
      const double team = std::min(s.threads, std::max(rows - 1.0, 1.0));
      const double products = blocks + overlaps + s.ngto * s.nmol * 24.0 +
                              team * (s.real ? s.ngto * s.nmol * b8 + m2 * b8 : s.ngto * s.nmol * 16.0);
      const double exchange = overlaps + 4.0 * rows * m2 * b8 + 4.0 * m2;
      cov = std::max(products, exchange);
    }
    // The walks of the QTAIM atoms end before the partition is made.
    work = std::max(atoms, partition + std::max(exact, cov));
    if (cov > exact && partition + cov > atoms)
      pop.name = "the covariance of " + std::to_string(static_cast<long long>(s.nmol)) + " orbitals in " +
                 std::to_string(nbas) + " basins";
  } else {
    // quadrature_pop and cov_quadrature: block rows of the node sums, the overlaps of the cells.
    const double sums = block_rows_bytes(s.lines, nclass * (2.0 + (g.okorb ? s.nmol : 0.0)));
    double cov = 0.0;
    if (g.okcov) {
      const double tri = s.nmol * (s.nmol + 1.0) / 2.0 * (s.real ? 1.0 : 2.0);
      cov = block_rows_bytes(s.lines, rows * tri) + rows * m2 * 16.0 + 4.0 * rows * m2 * b8;
    }
    work = workspaces + std::max({atoms, sums, cov});
    if (cov > std::max(atoms, sums))
      pop.name = "the covariance of " + std::to_string(static_cast<long long>(s.nmol)) + " orbitals in " +
                 std::to_string(nbas) + " basins";
  }
  if (g.okpol) {
    // moments_quadrature_pop: nine moments per basin, with IQA four orbital-pair tables per basin
    // (their block rows, and the tables kept for IQA).
    const double width = 9.0 * rows + (g.okiqa ? 4.0 * rows * m2 : 0.0);
    const double tables = g.okiqa ? 4.0 * rows * m2 * b8 : 0.0;
    work = std::max(work, block_rows_bytes(n, width) + tables + workspaces);
    pop.kept += tables;
  }
  pop.peak = pop.kept + work;
  phases.push_back(pop);

  if (g.okiqa) {
    // IQA (iqa/basin_grid.cpp, iqa/coulomb.cpp): of the nradial x nangular points of each basin's
    // grid those of its own Becke share above the density floor, about 70 % (68 % for water, 72 %
    // for benzene; taken as 80 %), each with eleven values and the occupied orbitals (twice
    // while they are gathered); the candidates of one grid; then the points laid out again for
    // the double quadrature with the per-thread orbital sums of a task.
    const iqa_level level = quadrature_level(rs.wfn.acciqa, g.okrho, g.okelf);
    const double candidates = static_cast<double>(level.nradial) * level.nangular;
    const double points = 0.8 * candidates * nbas;
    const double norb = g.oktwoelectron ? s.nmol : 0.0;
    const double gather = points * (11.0 * b8 * 1.1 + 2.0 * norb * b8) + candidates * (4.0 + 11.0 * b8 + norb * b8);
    const double pairs = points * (11.0 * b8 + norb * b8) + points * (5.0 * b8 + norb * b8) +
                         s.threads * (2.0 * norb * 64.0 * b8);
    plan_phase iqa{"the IQA stage" + of_basins, 0.0, 0.0};
    iqa.peak = std::max(gather, pairs) + s.threads * workspace_bytes(s);
    phases.push_back(iqa);
  }
  return phases;
}

}  // namespace

std::vector<plan_phase> run_memory_phases(const run_state& rs, plan_stage from, const plan_inputs& in) {
  const sizes s = sizes_of(rs);
  std::vector<plan_phase> phases;
  if (from == plan_stage::grid) {
    phases.push_back(grid_phase(rs, in, s));
    if (in.critical_points) phases.push_back(critical_point_phase(rs, s));
  }
  if (!in.analysis) return phases;
  if (from != plan_stage::populations && rs.general.okbas) phases.push_back(basin_phase(rs, in, s));
  for (plan_phase& p : population_phases(rs, in, s)) phases.push_back(std::move(p));
  return phases;
}

memory_plan run_memory_plan(const run_state& rs, plan_stage from, const plan_inputs& in) {
  const std::vector<plan_phase> phases = run_memory_phases(rs, from, in);
  double kept = 0.0;
  memory_plan plan;
  for (std::size_t i = 0; i < phases.size(); ++i) {
    const plan_phase& p = phases[i];
    if (kept + p.peak > plan.bytes) {
      // The largest part of the plan there: the phase's own peak, or what an earlier phase keeps.
      plan = {kept + p.peak, p.name};
      double largest = p.peak;
      for (std::size_t j = 0; j < i; ++j) {
        if (phases[j].kept <= largest) continue;
        largest = phases[j].kept;
        plan.phase = phases[j].name;
      }
    }
    kept += p.kept;
  }
  return plan;
}

void check_run_plan(const run_state& rs, plan_stage from, const plan_inputs& in, const std::string& grid) {
  const memory_plan plan = run_memory_plan(rs, from, in);
  // The threads of the work map their stacks beside the plan's arrays.
  check_memory_plan(plan.bytes, plan.phase.empty() ? grid : plan.phase, 0, rs.general.nbproc);
}

}  // namespace quorvin
