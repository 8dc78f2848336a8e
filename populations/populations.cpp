// Hybrid population driver of wavefunction runs (see populations.hpp).
#include "populations/populations.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "fieldgrid/node_kernels.hpp"
#include "numerics/formatted_io.hpp"
#include "populations/analytic_pop.hpp"
#include "populations/basin_overlaps.hpp"
#include "populations/core_cubes.hpp"
#include "populations/covariance.hpp"
#include "populations/orbital_contrib.hpp"
#include "populations/ring_analysis.hpp"
#include "populations/stage_common.hpp"
#include "reactivity/frontier.hpp"
#include "report/basin_file.hpp"

namespace quorvin {

namespace {

// The density matrix whose density the populations integrate: the frontier side of an ELF run
// of the HOMO or LUMO (the density its grid holds), otherwise the total density matrix.
const square_matrix<cplx>& integrated_density(const general_record& g, const wfn_record& w) {
  if (g.okelfx && g.okhomo && w.pmh.n == w.ngto) return w.pmh;
  if (g.okelfx && g.oklumo && w.pml.n == w.ngto) return w.pml;
  return w.pmatrix;
}

// Point weights of the same density for the sub-voxel rule: the frontier side's weights
// occ' w norm^2 (occ' the HOMO's occupation above it) in ELF runs of the HOMO or LUMO.
void frontier_point_weights(const general_record& g, const wfn_record& w, field_context& ctx) {
  if (!g.okelfx || !(g.okhomo || g.oklumo)) return;
  const bool homo_side = g.okhomo;
  const double occ_homo = w.homo >= 0 && w.homo < ctx.nmol ? ctx.occ[static_cast<std::size_t>(w.homo)] : 0.0;
  for (int q = 0; q < ctx.nmol; ++q) {
    const std::size_t s = static_cast<std::size_t>(q);
    const bool side = homo_side ? q <= w.homo : q > w.homo;
    const double occ = q <= w.homo ? ctx.occ[s] : occ_homo;
    ctx.w[s] = side ? occ * ctx.w[s] * ctx.norm2[s] : 0.0;
  }
}

// Atomic contributions of the basins from the class sums of the density, each basin's row
// rescaled to its population, and the bond polarities.
void atomic_contributions(const general_record& g, const hybrid_partition& part, const channel_sums& grid,
                          const channel_sums& exact, qct_record& qct) {
  const int nbas = part.nbas, natoms = std::max(0, g.natoms);
  qct.atom_contrib = basin_atom_table(nbas, natoms);
  qct.bond_polarity = basin_atom_table(nbas, natoms);
  for (int i = 0; i <= nbas; ++i)
    for (int j = 0; j < part.atom_columns; ++j) {
      const int c = i * part.atom_columns + j;
      qct.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = grid(0, c) + exact(0, c);
    }
  scale_contributions(qct, nbas, natoms);
}

}  // namespace

void pop_grid_wfn(general_record& g, wfn_record& w, mgrid_record& m, const cube_record& cube, qct_record& qct,
                  iqa_qct_record& iqa, console& screen, report_file& report, const population_services& services) {
  // 1. Banners.
  if (g.okpop) screen.say(" Basin Populations. \n");
  if (g.ok_atom_contrib) screen.say(" Atomic Contributions. \n");
  if (g.oksuper) screen.say(" Condensed Fukui/Dual Descriptor. \n");
  if (g.okcov) screen.say(" Covariance Matrix. \n");
  if (g.okorb) screen.say(" Orbitals Contributions. \n");
  screen.say(" \033[?25l\n");
  // A ring list that the analysis at the end would refuse is refused before the integration.
  if (g.okcov && g.okformal) ring_atoms(g);

  // 2. Frontier weights of the orbital-weighted ELF, rebuilt once as plain frontier weights.
  if (g.okelfexc) {
    g.okelfexc = false;
    read_wfn_homolumo(g, w, screen, report.stream());
  }
  screen.say("\n ===============================\n Grid density overlap..\n ===============================\n");

  // 3. Basins of an earlier run when the basin stage did not run.
  if (!g.okbas && qct.bas.empty()) readsbf_ebas(g, m, qct, report, screen, m.filebas);
  if (qct.bas.empty()) qct.bas.resize(1);
  const int nbas = covered_basins(m.nbas, qct);
  for (basin& b : qct.bas) b.pop = b.homo = b.lumo = b.dd = b.sd = 0.0;
  const bool open_shell = w.okuhf || w.okrohf;

  // 4. Core cubes (none for a single atom or with pseudopotential atoms).
  if (static_cast<std::int64_t>(qct.gr_beta.size()) != m.npxyz) qct.gr_beta.assign(static_cast<std::size_t>(m.npxyz), 0);
  std::vector<core_cube> cubes;
  if (!g.if_pseudo && g.natoms > 1) cubes = mark_core_cubes(g, m, qct);
  if (g.okiqa) core_cube_kinetic(g, w, m, cubes, iqa);

  // 5. Node partition and the grid part.
  screen.say(" INITIAL NUMERICAL INTEGRATED ANALYSIS. \n");
  const bool atoms = g.ok_atom_contrib && atomic_partition(g, m, qct, screen, report, services, false);
  partition_settings settings;
  settings.step_int = w.step_int;
  // Every voxel exact, those near the attractors included: their sub-voxel Gauss-Legendre mean
  // (64 density evaluations per voxel) would cost about 15 times the whole exact part and
  // approximates the very integral the exact part forms.
  settings.ro_limit = 0.0;
  settings.atoms = atoms;
  settings.nthreads = g.nbproc;
  const hybrid_partition part = partition_nodes(g, m, qct, settings);

  pop_channels ch;
  ch.density = &integrated_density(g, w);
  ch.spin = open_shell ? &w.pmatrixs : nullptr;
  ch.orbitals = g.okorb && w.nmol > 0;
  ch.nmol = w.nmol;
  field_context ctx(g, w, m, cube);
  frontier_point_weights(g, w, ctx);
  const grid_kernels kernels = population_kernels(g, w, m);
  const channel_sums grid = grid_part(cell_sampler(ctx, kernels), part, ch, gauss_legendre(4), g.nbproc);

  // 6. Exact part.
  screen.say(" ANALYTICAL INTEGRATED ANALYSIS. \n");
  primitive_blocks blocks;
  const channel_sums exact = exact_part(g, w, m, part, ch, g.okcov ? &blocks : nullptr);

  if (open_shell) {
    screen.say(" Spin Density Analysis (alfa-beta). \n");
    report << " Spin Density Analysis (alfa-beta). \n";
  }

  // 7. Populations of the kept basins.
  auto basin_sum = [&](int channel, int code) {
    double s = 0.0;
    for (int a = 0; a < part.atom_columns; ++a) {
      const int c = code * part.atom_columns + a;
      s += grid(channel, c) + exact(channel, c);
    }
    return s;
  };
  for (int i = 1; i <= nbas; ++i) {
    basin& b = qct.bas[static_cast<std::size_t>(i)];
    if (!b.keep) continue;
    b.pop = basin_sum(0, i);
    if (open_shell) b.sd = basin_sum(ch.spin_channel(), i);
  }
  // Symmetry-equivalent basins share the means of their populations, spin populations and
  // population errors.
  basin_group_means(qct, nbas, {&basin::pop, &basin::sd, &basin::err});
  // What the unassigned nodes hold (basin 0 is no basin of the report), when it shows in the
  // printed digits (the faces at the box minimum, left out of the full reassignment, hold none).
  if (qct.bas[0].keep && std::any_of(m.gr.begin(), m.gr.end(), [](const grid_point& p) { return p.code == 0; }) &&
      std::fabs(basin_sum(0, 0)) >= 5e-7)
    say_and_report(screen, report, " Electrons on unassigned nodes: " + fmt_f(basin_sum(0, 0), 12, 6) + "\n");

  // 8. Basin overlaps of the orbitals from the exact voxel integrals, and the covariance
  //    analysis (its pair matrix averaged over equivalent pairs, like the populations over
  //    equivalent basins: the rows of the matrix still add up to the populations).
  if (g.okcov) {
    qct.scov = overlaps_from_primitives(w, blocks, qct, g.nbproc);
    blocks = {};
    cov_wfn(g, w, m, qct, screen, report);
  }

  // 9. Source function and moments.
  if (g.oksource && g.okrho) function_source(g, w, m, cube, qct, screen);
  if (g.okpol) moments_quadrature_pop(g, w, m, cube, qct, iqa, screen, report);

  // 10. Atomic contributions and bond polarities.
  if (atoms) {
    atomic_contributions(g, part, grid, exact, qct);
    if (g.okbas && !g.okselect_domain && (g.okelf || g.okelft) && services.correction_synaptic_order)
      services.correction_synaptic_order();
  }

  // 11. Orbital contributions.
  if (ch.orbitals) {
    screen.say(" \033[?25l\n");
    report << " Orbitals Contributions. \n";
    w.orbital_contrib.assign(static_cast<std::size_t>(nbas) + 1, std::vector<double>(static_cast<std::size_t>(w.nmol), 0.0));
    for (int i = 0; i <= nbas; ++i)
      for (int q = 0; q < w.nmol; ++q)
        w.orbital_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(q)] = basin_sum(ch.orbital_channel(q), i);
  }

  // 12. Condensed Fukui values.
  if (g.oksuper) {
    if (g.okhomo) {
      const std::vector<double> v =
          condensed_frontier_values(condensed_frontier_sums(kernels, m, qct, 0, w.homo, g.nbproc), qct, nbas, m.dv);
      for (int i = 1; i <= nbas; ++i) qct.bas[static_cast<std::size_t>(i)].homo = v[static_cast<std::size_t>(i)];
    }
    if (g.oklumo) {
      const std::vector<double> v =
          condensed_frontier_values(condensed_frontier_sums(kernels, m, qct, w.lumo, w.nmol - 1, g.nbproc), qct, nbas, m.dv);
      for (int i = 1; i <= nbas; ++i) qct.bas[static_cast<std::size_t>(i)].lumo = v[static_cast<std::size_t>(i)];
    }
    basin_group_means(qct, nbas, {&basin::homo, &basin::lumo});
  }
  screen.say(" \033[?25h\n");
}

}  // namespace quorvin
