// Numerical population driver of wavefunction runs, the numerical basin overlaps with their
// covariance analysis, and the condensed atomic Laplacian (see populations.hpp).
//
// Every node loop runs over the grid lines with ordered_block_sums (block_sums.hpp): the sums do
// not depend on the thread count.
#include <algorithm>
#include <cmath>
#include <span>

#include "extras/progress.hpp"
#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "grid/grid_model.hpp"
#include "numerics/formatted_io.hpp"
#include "populations/basin_overlaps.hpp"
#include "populations/block_sums.hpp"
#include "populations/node_loops.hpp"
#include "populations/orbital_contrib.hpp"
#include "populations/populations.hpp"
#include "populations/ring_analysis.hpp"
#include "populations/stage_common.hpp"
#include "populations/subvoxel.hpp"
#include "reactivity/frontier.hpp"
#include "report/basin_file.hpp"

namespace quorvin {

namespace {

// Loops A and B: the cell integrals of the density per basin.
std::vector<double> population_sums(const cell_sampler& cells, const qct_record& qct, const basin_filter& visit,
                                    const cell_rules& rules, int nthreads, progress_meter* progress) {
  const general_record& g = cells.ctx.general;
  const mgrid_record& m = cells.ctx.mgrid;
  // node_densities picks the density grid only when okrho2 is set and that grid covers every node,
  // otherwise the field grid. It fails on a size mismatch, so rho[n] below stays in range.
  const std::vector<float>& rho = node_densities(m, g.okrho2);
  // One slot per basin code, 0 included, so acc is indexed by b directly. For a split boundary
  // node the callback runs once per basin holding a part, into a zeroed buffer that is scaled
  // afterwards. It must therefore only add to acc.
  return cell_line_sums(cells, max_order(rules), visit, static_cast<std::size_t>(visit.nbas) + 1, nthreads, progress,
                        [&](cell_sample& s, std::int64_t n, int b, double* acc) {
                          const node_place p = place(g, m, qct, n, b);
                          // With automatic orders a node 0.4 bohr from its attractor (d2 = 0.16)
                          // takes 4 points per axis, one at 0.8 bohr (0.64) takes 3, and one at
                          // 1.5 bohr (2.25) takes 2. The result already contains the cell volume:
                          // quadrature_pop stores these sums without multiplying by dv.
                          acc[b] += general_quadrature_pop(cells, s, rules(p.d2), p.x, p.y, p.z, rho[static_cast<std::size_t>(n)]);
                        });
}

// Loop C: the cell integrals of the spin density per basin (rule `r`), node values from the
// spin-density kernel below the density floor.
std::vector<double> spin_sums(const cell_sampler& cells, const grid_kernels& k, const qct_record& qct,
                              const basin_filter& visit, const gl_rule& r, int nthreads) {
  const general_record& g = cells.ctx.general;
  const mgrid_record& m = cells.ctx.mgrid;
  const int npz = m.npz;
  // Working buffers of one thread: the cell rule writes into cs, the line kernel into ks, so
  // neither may be shared between threads.
  struct scratch {
    cell_sample cs;
    kernel_scratch ks;
  };
  const field_request req{node_field::rhod};
  // Checked once ahead of the threaded loop; the same request then serves every grid line.
  check_request(k, req);
  const std::vector<float>& rho = node_densities(m, g.okrho2);
  return ordered_block_sums(
      static_cast<std::int64_t>(m.npx) * m.npy, static_cast<std::size_t>(visit.nbas) + 1, nthreads,
      [&] { return scratch{cell_sample(cells, r.n), kernel_scratch(k)}; },
      [&](scratch& s, std::int64_t l, double* acc) {
        eval_line(k, s.ks, static_cast<int>(l / m.npy), static_cast<int>(l % m.npy), req, s.ks.line.data());
        for (int kk = 0; kk < npz; ++kk) {
          const std::int64_t n = l * npz + kk;
          // The node counts whole for the basin of its own code; this loop does not consult
          // mgrid.shares.
          const int b = visit(m, n);
          if (b < 0) continue;
          const node_place p = place(g, m, qct, n, b);
          acc[b] += general_quadrature_spin(cells, s.cs, r, p.x, p.y, p.z, rho[static_cast<std::size_t>(n)],
                                            s.ks.line[static_cast<std::size_t>(kk)]);
        }
      });
}

// Orbital contributions occ |phi|^2 per basin and orbital (basin-major, nmol columns): the
// 3-point rule within 0.5 bohr of the attractor, the node values elsewhere.
std::vector<double> orbital_sums(const cell_sampler& cells, const grid_kernels& k, const qct_record& qct,
                                 const basin_filter& visit, int nthreads) {
  const field_context& ctx = cells.ctx;
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  // The smaller count keeps q inside both the occupations of ctx and the orbital columns of the
  // kernels. It is also the row length of the result, so the caller has to compute the same
  // minimum to index it.
  const int npz = m.npz, nmol = std::min(ctx.nmol, k.nmol);
  const gl_rule r3 = gauss_legendre(3);
  struct scratch {
    cell_sample cs;
    kernel_scratch ks;
  };
  const field_request req{node_field::orbitals};
  check_request(k, req);
  return ordered_block_sums(
      static_cast<std::int64_t>(m.npx) * m.npy, (static_cast<std::size_t>(visit.nbas) + 1) * nmol, nthreads,
      [&] { return scratch{cell_sample(cells, r3.n), kernel_scratch(k)}; },
      [&](scratch& s, std::int64_t l, double* acc) {
        // The line kernel runs only when a visited node outside the 0.5 bohr radius turns up.
        // Lines with no visited nodes, or only near ones, never pay for it.
        bool evaluated = false;
        for (int kk = 0; kk < npz; ++kk) {
          const std::int64_t n = l * npz + kk;
          const int b = visit(m, n);
          if (b < 0) continue;
          double* row = acc + static_cast<std::size_t>(b) * nmol;
          const node_place p = place(g, m, qct, n, b);
          if (p.d2 < 0.25) {
            cell_values(cells, s.cs, r3, p.x, p.y, p.z, [&](const double* psi, double w, double, double, double) {
              // The raw rule weights sum to 2 per axis, hence to 8 over the cell. The factor 0.125
              // normalises them, so a constant density d contributes exactly d * dv.
              const double wt = w * m.dv * 0.125;
              for (int q = 0; q < nmol; ++q) {
                double d = psi[q] * psi[q];
                // Complex orbitals keep their imaginary parts ncolh columns after the real ones,
                // and |phi|^2 needs both.
                if (!k.real) d += psi[k.ncolh + q] * psi[k.ncolh + q];
                row[q] += wt * ctx.occ[static_cast<std::size_t>(q)] * d;
              }
            });
            continue;
          }
          if (!evaluated) {
            eval_line(k, s.ks, static_cast<int>(l / m.npy), static_cast<int>(l % m.npy), req, s.ks.line.data());
            evaluated = true;
          }
          // The orbital request is read from ks.orbitals, not from ks.line: one row per node of
          // the line. The stride is ncol, the full column count, which may exceed nmol.
          const double* psi = s.ks.orbitals.data() + static_cast<std::size_t>(kk) * k.ncol;
          for (int q = 0; q < nmol; ++q) {
            double d = psi[q] * psi[q];
            if (!k.real) d += psi[k.ncolh + q] * psi[k.ncolh + q];
            // dv is applied here as it is in the cell branch, so near and far nodes add up in the
            // same unit and the caller scales nothing.
            row[q] += ctx.occ[static_cast<std::size_t>(q)] * d * m.dv;
          }
        }
      });
}

// Loop D: the cell integrals of the density (node values of the density grid) per (basin, atom)
// class, basin-major with natoms + 1 atom columns.
std::vector<double> atom_sums(const cell_sampler& cells, const qct_record& qct, const basin_filter& visit,
                              const gl_rule& r, int natoms, int nthreads) {
  const general_record& g = cells.ctx.general;
  const mgrid_record& m = cells.ctx.mgrid;
  const int columns = natoms + 1;
  const std::vector<float>& rho = node_densities(m, true);
  return cell_line_sums(cells, r.n, visit, (static_cast<std::size_t>(visit.nbas) + 1) * columns, nthreads, nullptr,
                        [&](cell_sample& s, std::int64_t n, int b, double* acc) {
                          const int coder = m.gr[static_cast<std::size_t>(n)].coder;
                          // A node whose atom code lies outside 0..natoms goes to column 0: with 3
                          // atoms, code 5 lands there. The driver copies columns from 1 on, so
                          // such nodes reach no atom's contribution.
                          const int a = coder >= 0 && coder <= natoms ? coder : 0;
                          const node_place p = place(g, m, qct, n, b);
                          // Basin-major index: with 3 atoms there are 4 columns, so basin 2 and
                          // atom 3 share slot 2 * 4 + 3 = 11.
                          acc[static_cast<std::size_t>(b) * columns + a] +=
                              general_quadrature_pop(cells, s, r, p.x, p.y, p.z, rho[static_cast<std::size_t>(n)]);
                        });
}

// Gives the meter a stream only when the timer is on and the console is verbose, and null
// otherwise.
std::ostream* progress_stream(const general_record& g, console& screen) {
  return g.oktimer && screen.verbose() ? &screen.stream() : nullptr;
}

}  // namespace

// The order of steps matters. The frontier weights are settled before the context and kernels are
// built from w, the partition runs before the loop that reads the atom codes, and the group means
// are taken before anything is derived from them. The basin filter copies the keep flags, so a
// later change of keep would not reach the loops.
void quadrature_pop(general_record& g, wfn_record& w, mgrid_record& m, const cube_record& cube, qct_record& qct,
                    console& screen, report_file& report, const population_services& services) {

  // 1. Frontier weights of the orbital-weighted ELF, rebuilt once as plain frontier weights as
  //    the hybrid driver does: the cell rules then sample the density of the occupations (the
  //    unit weights of its grid would give half of it), and the condensed values take the
  //    windowed weights.
  if (g.okelfexc) {
    // Cleared before the call, so the weights are rebuilt with the flag off; this function does
    // not set it again.
    g.okelfexc = false;
    read_wfn_homolumo(g, w, screen, report.stream());
  }

  // Basins; a ring list the covariance analysis would refuse is refused now.
  const int nbas = basins_of_run(g, m, qct, screen, report);
  // The result is dropped: the call is made for its check alone, ahead of the long integrations.
  if (g.okcov && g.okformal) ring_atoms(g);
  const int natoms = std::max(0, g.natoms);

  // 2. Atomic partition.
  bool atoms = false;
  if (g.ok_atom_contrib) {
    qct.atom_contrib = basin_atom_table(nbas, natoms);
    qct.bond_polarity = basin_atom_table(nbas, natoms);
    // Both conditions are needed, since step 8 weighs the atom classes with the density grid. When
    // either fails, step 8 is skipped and the two tables stay as just created.
    atoms = atomic_partition(g, m, qct, screen, report, services, true) && !m.grho.empty();
  }
  // An array that already matches the grid is kept with its contents; any other size is replaced
  // by zeros.
  if (static_cast<std::int64_t>(qct.gr_beta.size()) != m.npxyz) qct.gr_beta.assign(static_cast<std::size_t>(m.npxyz), 0);

  // 3. Populations.
  screen.say(" NUMERICAL INTEGRATED ANALYSIS. \n");
  report << " NUMERICAL INTEGRATED ANALYSIS. \n";
  const basin_filter visit(qct, nbas);
  const field_context ctx(g, w, m, cube);
  const int nthreads = std::max(1, g.nbproc);
  const cell_rules rules = population_rules(w.proots);
  const grid_kernels kernels = population_kernels(g, w, m);
  const cell_sampler cells(ctx, kernels);
  if (rules.automatic)
    report << format("(t3,'Gauss-Legendre Quadrature - automatic n-roots')", {});
  else
    report << format("(t3,'Gauss-Legendre Quadrature -',i1,' n-roots')", {static_cast<long long>(rules.base.n)});
  {
    // The total is the number of grid lines, because basin_line_sums advances the meter by one per
    // line.
    progress_meter progress(static_cast<std::int64_t>(m.npx) * m.npy, progress_stream(g, screen));
    const std::vector<double> popu = population_sums(cells, qct, visit, rules, nthreads, &progress);
    progress.finish();
    // Basin 0 is summed too but not stored, and basins that are not kept retain their earlier
    // population.
    for (int i = 1; i <= nbas; ++i)
      if (qct.bas[static_cast<std::size_t>(i)].keep) qct.bas[static_cast<std::size_t>(i)].pop = popu[static_cast<std::size_t>(i)];
    // Symmetry-equivalent basins share the means of their populations and population errors.
    basin_group_means(qct, nbas, {&basin::pop, &basin::err});
  }

  const bool open_shell = w.okuhf || w.okrohf;

  // 4. Condensed Fukui values and dual-descriptor classes.
  if (g.oksuper) {
    // Dropped basins are cleared as well. If only one of okhomo and oklumo is set, the other value
    // stays 0 and dd is the remaining one with its sign.
    for (int i = 0; i <= nbas; ++i) {
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      b.homo = b.lumo = b.dd = 0.0;
    }
    if (g.okhomo) {
      // Orbital indices count from 0: this sum covers the range 0 to homo, the one below lumo to
      // nmol - 1.
      const std::vector<double> v = condensed_frontier_values(condensed_frontier_sums(kernels, m, qct, 0, w.homo, nthreads), qct, nbas, m.dv);
      for (int i = 1; i <= nbas; ++i)
        if (qct.bas[static_cast<std::size_t>(i)].keep) qct.bas[static_cast<std::size_t>(i)].homo = v[static_cast<std::size_t>(i)];
    }
    if (g.oklumo) {
      const std::vector<double> v =
          condensed_frontier_values(condensed_frontier_sums(kernels, m, qct, w.lumo, w.nmol - 1, nthreads), qct, nbas, m.dv);
      for (int i = 1; i <= nbas; ++i)
        if (qct.bas[static_cast<std::size_t>(i)].keep) qct.bas[static_cast<std::size_t>(i)].lumo = v[static_cast<std::size_t>(i)];
    }
    // Averaging before the difference is taken gives equivalent basins the same dd, and so the
    // same class.
    basin_group_means(qct, nbas, {&basin::homo, &basin::lumo});
    for (int i = 1; i <= nbas; ++i) {
      basin& b = qct.bas[static_cast<std::size_t>(i)];
      if (!b.keep) continue;
      b.dd = b.lumo - b.homo;
      // Class 0 for dd above 0.01, 1 below -0.01, -1 in between. For example lumo 0.12 and homo
      // 0.05 give dd = 0.07 and class 0; swapped they give class 1; 0.055 and 0.05 give -1.
      b.nuc = b.dd > 0.01 ? 0 : (b.dd < -0.01 ? 1 : -1);
    }
  }

  // 5. Spin populations (2-point rule).
  if (open_shell) {
    screen.say("  Spin Density Analysis (alfa-beta). \n");
    report << "  Spin Density Analysis (alfa-beta). \n";
    const std::vector<double> sd = spin_sums(cells, kernels, qct, visit, gauss_legendre(2), nthreads);
    for (int i = 1; i <= nbas; ++i)
      if (qct.bas[static_cast<std::size_t>(i)].keep) qct.bas[static_cast<std::size_t>(i)].sd = sd[static_cast<std::size_t>(i)];
    basin_group_means(qct, nbas, {&basin::sd});
  }

  // 6. Orbital contributions.
  if (g.okorb) {
    screen.say(" ORBITAL CONTRIBUTIONS. \n");
    report << "  Orbitals Contributions. \n";
    // Must equal the minimum taken in orbital_sums, as it is the row length used to unpack oc.
    const int nmol = std::min(ctx.nmol, kernels.nmol);
    // Rows are w.nmol long even when fewer orbitals were summed; the columns beyond nmol then stay
    // 0.
    w.orbital_contrib.assign(static_cast<std::size_t>(nbas) + 1, std::vector<double>(static_cast<std::size_t>(w.nmol), 0.0));
    const std::vector<double> oc = orbital_sums(cells, kernels, qct, visit, nthreads);
    for (int i = 0; i <= nbas; ++i)
      for (int q = 0; q < nmol; ++q)
        w.orbital_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(q)] = oc[static_cast<std::size_t>(i) * nmol + q];
  }

  // 7. Source function.
  if (g.oksource && g.okrho) function_source(g, w, m, cube, qct, screen);

  // 8. Atomic contributions (the 3-point rule after the orbital contributions, else the
  //    population rule of the fixed order or 2 points), bond polarities, synaptic orders.
  if (atoms) {
    const gl_rule& r = g.okorb ? gauss_legendre(3) : rules.base;
    const std::vector<double> pc = atom_sums(cells, qct, visit, r, natoms, nthreads);
    for (int i = 1; i <= nbas; ++i) {
      if (!qct.bas[static_cast<std::size_t>(i)].keep) continue;
      // Starts at 1, leaving out column 0 with the nodes assigned to no atom.
      for (int j = 1; j <= natoms; ++j)
        qct.atom_contrib[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = pc[static_cast<std::size_t>(i) * (natoms + 1) + j];
    }
    scale_contributions(qct, nbas, natoms);
    // Applies only to ELF basins built in this run over the full domain, and only if the caller
    // supplied the service.
    if (g.okbas && !g.okselect_domain && (g.okelf || g.okelft) && services.correction_synaptic_order)
      services.correction_synaptic_order();
    // okrho is not tested here, unlike in step 7, so a run on another field gets its source
    // function at this point, once the atomic partition has succeeded.
    if (g.oksource) function_source(g, w, m, cube, qct, screen);
  }
}

void cov_quadrature(general_record& g, const wfn_record& w, mgrid_record& m, const cube_record& cube, qct_record& qct,
                    console& screen, report_file& report) {
  screen.say(" COVARIANCE MATRIX. \n");
  report << "  Covariance Matrix. \n";
  // With okreadldm set no overlaps are integrated and qct.scov is left untouched; cov_wfn runs in
  // both cases.
  if (!g.okreadldm) {
    const int nbas = basins_of_run(g, m, qct, screen, report);
    const grid_kernels kernels = population_kernels(g, w, m);
    progress_meter progress(static_cast<std::int64_t>(m.npx) * m.npy, progress_stream(g, screen));
    const field_context ctx(g, w, m, cube);
    qct.scov = overlaps_on_cells(ctx, kernels, qct, nbas, population_rules(w.proots), g.nbproc, &progress);
    progress.finish();
  }
  cov_wfn(g, w, m, qct, screen, report);
}

std::vector<double> quadrature_lap(general_record& g, const wfn_record& w, mgrid_record& m, const cube_record& cube,
                                   qct_record& qct, console& screen, report_file& report) {
  // Nodes the loop does not visit keep this 0. The clamp stops a negative node count from turning
  // into a huge unsigned size.
  m.lrho.assign(static_cast<std::size_t>(std::max<std::int64_t>(m.npxyz, 0)), 0.0);
  screen.always(" Condensed Atomic Laplacian\n ==========================\n");
  const int nbas = basins_of_run(g, m, qct, screen, report);
  screen.say(" NUMERICAL INTEGRATED ANALYSIS. \n");
  report << " NUMERICAL INTEGRATED ANALYSIS. \n";
  cell_rules rules;
  // Without a fixed order this gives 5 points per axis within 0.5 bohr of the attractor and 3
  // everywhere else, since near and base are the same rule. These are higher orders than
  // population_rules picks.
  rules.base = gauss_legendre(3);
  if (w.proots >= 1) {
    rules.base = gauss_legendre(w.proots);
    report << format("(t3,'Gauss-Legendre Quadrature -',i1,' n-roots')", {static_cast<long long>(rules.base.n)});
  } else {
    report << format("(t3,'Gauss-Legendre Quadrature - automatic n-roots')", {});
    rules.automatic = true;
    rules.near = gauss_legendre(3);
    rules.nearest = gauss_legendre(5);
  }
  const basin_filter visit(qct, nbas);
  const field_context ctx(g, w, m, cube);
  const double step_int = w.step_int;
  const std::vector<float>& rho = node_densities(m, g.okrho2);
  // Each node's cell integral is stored by the one thread that visits it.
  std::vector<double> popl =
      line_sums(ctx, visit, static_cast<std::size_t>(nbas) + 1, std::max(1, g.nbproc), nullptr,
                [&](point_workspace& ws, std::int64_t n, int b, double* acc) {
                  const node_place p = place(g, m, qct, n, b);
                  const double l0 = lap(ctx, ws, p.x, p.y, p.z);
                  // Node value times cell volume, which stands when the density is at or below
                  // step_int; above it the cell mean replaces it.
                  double v = l0 * m.dv;
                  if (rho[static_cast<std::size_t>(n)] > step_int)
                    v = m.dv * cell_mean(rules(p.d2), p.x, p.y, p.z, m.dx, m.dy, m.dz,
                                         [&](double x, double y, double z) { return lap(ctx, ws, x, y, z); });
                  // Stores the integral of the whole cell. For a split node the weights are
                  // applied only afterwards, to the basin sums, so lrho never holds a fraction.
                  m.lrho[static_cast<std::size_t>(n)] = v;
                  acc[b] += v;
                });
  // Done before printing, so the listing and the returned vector carry the same group means.
  basin_group_means(qct, nbas, popl);
  std::string text;
  // The factor -0.25 affects the listing only: a sum of 0.4 prints as -0.1, while the caller
  // receives 0.4.
  for (int i = 1; i <= nbas; ++i)
    if (qct.bas[static_cast<std::size_t>(i)].keep) text += format("(i6,f15.8)", {static_cast<long long>(i), -0.25 * popl[static_cast<std::size_t>(i)]});
  screen.always(text + " \n");
  return popl;
}

}  // namespace quorvin
