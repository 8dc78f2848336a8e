// The wavefunction load driver.
#include "wavefunction/load.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "grid/memory_log.hpp"
#include "integrals/multipoles.hpp"
#include "integrals/one_electron.hpp"
#include "integrals/pair_sums.hpp"
#include "integrals/populations.hpp"
#include "numerics/centres.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "state/errors.hpp"
#include "wavefunction/pair_tables.hpp"
#include "wavefunction/reader_text.hpp"
#include "wavefunction/wfn_reader.hpp"
#include "wavefunction/wfx_reader.hpp"

namespace quorvin {
namespace {

// Ends a wavefunction-only run through the report service, or as a plain normal end.
[[noreturn]] void end_wavefunction_run(const load_services& sv) {
  if (sv.end_wv) sv.end_wv();
  stop_run();
}

// "(a14,1x,i5,1x,a8,f10.4)" line of a frontier orbital; without the energy when the orbital
// lies outside the table.
std::string frontier_line(const char* label, const wfn_record& w, int index) {
  std::string t = fmt_a(label, 14) + nx(1) + fmt_i(index + 1, 5);
  if (index >= 0 && index < w.nmol)
    t += nx(1) + fmt_a("Energy=", 8) + fmt_f(w.mos[static_cast<std::size_t>(index)].energy, 10, 4);
  return t + "\n";
}

// Marks the atoms listed with MA: (atom numbers, each optionally followed by "=..."). The
// whole number before "=" counts (atoms above 99 included), and every entry is examined; a
// number outside 1..natoms or a text that is not a whole number ends the run with the
// keyword's message (a fragment silently missing an atom would give wrong fragment results).
void mark_fragment_atoms(general_record& g) {
  for (const std::string& entry : g.param_atoms) {
    const std::string_view e = trim_space(entry);
    if (e.empty()) continue;
    const std::string_view number = trim_space(e.substr(0, e.find('=')));
    const auto n = number.empty() ? std::optional<long long>() : read_int_item(number);
    if (!n || *n < 1 || *n > g.natoms) fail(" ERROR: Bad argument MA\n");
    g.atoms[static_cast<std::size_t>(*n - 1)].ma = true;
  }
}

// Fragment density matrix over the listed orbitals (0-based): sum occ c c*.
void fragment_density(const wfn_record& w, const std::vector<int>& list, square_matrix<cplx>& p) {
  const int n = w.ngto;
  if (p.n != n || p.empty() != (n == 0))
    p.resize(n);
  else
    p.zero();
  for (const int i : list) {
    const mo& m = w.mos[static_cast<std::size_t>(i)];
    const double occ = m.occ;
    for (int nu = 0; nu < n; ++nu) {
      const cplx cn = std::conj(cplx(m.cre[static_cast<std::size_t>(nu)], m.cim[static_cast<std::size_t>(nu)]));
      for (int mu = 0; mu < n; ++mu)
        p(mu, nu) += occ * (cplx(m.cre[static_cast<std::size_t>(mu)], m.cim[static_cast<std::size_t>(mu)]) * cn);
    }
  }
}

// Bound of the excess of the integrated density over the occupations: 1 % of the electrons.
constexpr double electron_count_tolerance = 0.01;

// Ends the run when the density of the load does not hold the electrons of its occupations; the
// message goes to the report first (when one is open).
void check_electron_count(const general_record& g, const wfn_record& w, double count, std::ostream* report) {
  const std::string fault = electron_count_fault(g, w, count);
  if (fault.empty()) return;
  if (report) *report << fault << std::flush;
  fail(fault);
}

// Whether the phases after the load read the density matrices, the pair tables and the overlap
// matrix: not in the runs that end with the load (the wavefunction-only modes and the reduced
// wavefunction), which then keep no ngto x ngto array at all.
bool pair_data_needed(const general_record& g) { return !g.okwv && !g.okfwv && !g.okcut; }

// Bytes of the ngto x ngto arrays of a run that goes on to the grid phases: the three density
// matrices, the pair tables (3 matrices and 5 three-component tables), the unordered pair list
// and, at most as long, the screened one, the overlap matrix of a reporting load, and the
// fragment density matrices.
double pair_data_bytes(int ngto, bool overlap, bool fragments) {
  const double n = std::max(ngto, 0);
  double per_pair = 3.0 * 16.0 + 3.0 * 8.0 + 5.0 * 24.0 + 2.0 * 4.0;
  if (overlap) per_pair += 8.0;
  if (fragments) per_pair += 2.0 * 16.0;
  return per_pair * n * n + 8.0 * n;
}

}  // namespace

void find_frontier_orbitals(wfn_record& w) {
  w.homo = w.nmol - 1;
  w.lumo = w.nmol;
  if (w.oknat || w.nmol < 1) return;
  if (!(w.mos[static_cast<std::size_t>(w.nmol - 1)].occ < 1.0f)) return;
  for (int i = 0; i < w.nmol; ++i)
    if (w.mos[static_cast<std::size_t>(i)].occ < 1.0f) {
      w.homo = i - 1;
      w.lumo = i;
      return;
    }
}

void build_density_matrices(wfn_record& w, int threads) {
  const int n = w.ngto;
  for (auto* p : {&w.pmatrix, &w.pmat, &w.pmatrixs}) {
    if (p->n != n || p->empty() != (n == 0))
      p->resize(n);
    else
      p->zero();
  }
  // Column nu is summed over its rows mu <= nu, orbitals in order within each element, with
  // z = c(mu) conj(c(nu)); the element (nu, mu) is its exact conjugate (the same products in the
  // same order) and is stored with it. Every element is written by one thread only, so the
  // result does not depend on the thread count. A wavefunction without imaginary parts is summed
  // in real columns (contiguous, vectorised); otherwise z is written out in complex arithmetic.
  const std::size_t nm = w.mos.size();
  std::vector<double> occ(nm), spin(nm);
  bool complex = false;
  for (std::size_t i = 0; i < nm; ++i) {
    occ[i] = w.mos[i].occ;
    spin[i] = static_cast<float>(w.mos[i].alfa - w.mos[i].beta);
    for (const double c : w.mos[i].cim) complex = complex || c != 0.0;
  }
  // A small matrix (a millisecond of work or less) is summed on one thread: waking a team costs
  // more than it saves.
  const double work = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(nm);
  const int team = work < 2.0e6 ? 1 : std::max(threads, 1);
  const std::size_t col = static_cast<std::size_t>(std::max(n, 0));
  // Three real columns per thread, allocated before the region.
  std::vector<double> scratch(complex ? 0 : 3 * col * static_cast<std::size_t>(team));
#pragma omp parallel num_threads(team) if (team > 1)
  {
    double* tm = complex ? nullptr : scratch.data() + 3 * col * static_cast<std::size_t>(omp_get_thread_num());
    double* tu = tm ? tm + col : nullptr;
    double* ts = tm ? tu + col : nullptr;
#pragma omp for schedule(dynamic)
    for (int nu = 0; nu < n; ++nu) {
      cplx* pm = &w.pmatrix(0, nu);
      cplx* pu = &w.pmat(0, nu);
      cplx* ps = &w.pmatrixs(0, nu);
      if (!complex) {
        std::fill(tm, tm + col, 0.0);
        std::fill(tu, tu + col, 0.0);
        std::fill(ts, ts + col, 0.0);
        for (std::size_t i = 0; i < nm; ++i) {
          const double* cr = w.mos[i].cre.data();
          const double cnr = cr[nu];
          const double o = occ[i], sp = spin[i];
#pragma omp simd
          for (int mu = 0; mu <= nu; ++mu) {
            const double z = cr[mu] * cnr;
            tm[mu] += o * z;
            tu[mu] += z;
            ts[mu] += sp * z;
          }
        }
        for (int mu = 0; mu <= nu; ++mu) {
          pm[mu] = cplx(tm[mu], 0.0);
          pu[mu] = cplx(tu[mu], 0.0);
          ps[mu] = cplx(ts[mu], 0.0);
        }
        for (int mu = 0; mu < nu; ++mu) {
          w.pmatrix(nu, mu) = pm[mu];
          w.pmat(nu, mu) = pu[mu];
          w.pmatrixs(nu, mu) = ps[mu];
        }
        continue;
      }
      for (std::size_t i = 0; i < nm; ++i) {
        const double* cr = w.mos[i].cre.data();
        const double* ci = w.mos[i].cim.data();
        const double cnr = cr[nu], cni = -ci[nu];
        for (int mu = 0; mu <= nu; ++mu) {
          const cplx z(cr[mu] * cnr - ci[mu] * cni, cr[mu] * cni + ci[mu] * cnr);
          pm[mu] += occ[i] * z;
          pu[mu] += z;
          ps[mu] += spin[i] * z;
        }
      }
      for (int mu = 0; mu < nu; ++mu) {
        w.pmatrix(nu, mu) = std::conj(pm[mu]);
        w.pmat(nu, mu) = std::conj(pu[mu]);
        w.pmatrixs(nu, mu) = std::conj(ps[mu]);
      }
    }
  }
}

std::string electron_count_fault(const general_record& g, const wfn_record& w, double count) {
  // The restriction to sigma or pi primitives keeps a part of every orbital: its density has no
  // count to compare with the occupations.
  if (g.okpops || g.okpopp) return {};
  double electrons = 0.0, scale = 0.0;
  for (const mo& m : w.mos) {
    electrons += static_cast<double>(m.occ);
    scale += std::fabs(static_cast<double>(m.occ));
  }
  const std::string tail = ": the input holds values out of range, and the run has no results.\n";
  if (!std::isfinite(count))
    return std::string(" ERROR: the total population of the wavefunction is not a finite number (") +
           (std::isnan(count) ? "NaN" : "infinite") + ")" + tail;
  // Fewer electrons than the occupations are a part of a wavefunction (the reduced files of
  // cut_atoms, a file without its tight primitives): only an excess is refused.
  if (!(count - electrons > electron_count_tolerance * scale)) return {};
  return " ERROR: the density of the wavefunction integrates to " + count_text(count) +
         " electrons, more than 1 % above the " + count_text(electrons) + " of its occupations" + tail;
}

void read_wfn(general_record& g, wfn_record& w, supermolecule_record& sm, console& screen, bool verbose,
              const load_services& sv) {
  // 1. Primitive-type table (the td order of types 11..35 at the td level).
  w.ptype = default_ptype;
  if (w.oktd)
    for (std::size_t t = 0; t < td_ptype_11_35.size(); ++t) w.ptype[10 + t] = td_ptype_11_35[t];

  // 2. Headings of the sigma / pi restriction.
  if (g.okpops) {
    if (sv.report) *sv.report << " Sigma Contributions\n\n";
    screen.always(" Sigma Contributions\n\n");
  }
  if (g.okpopp) {
    if (sv.report) *sv.report << " Pi Contributions\n\n";
    screen.always(" Pi Contributions\n\n");
  }

  // 3. Read. Only the .wfn layout carries the two fragments of function:cwv: refuse to run
  // that analysis on empty fragments.
  if (g.okwfx && g.okcwv) fail(" ERROR: SUPERMOLECULE NOT FOUND\n");
  if (g.okwfx)
    wfx_format(g, w, screen, verbose, sv.report);
  else
    wfn_format(g, w, sm, screen, verbose);

  // 4. Consistency with the Gaussian log.
  if (g.okgaussian && g.okwfn && std::fabs(g.total_energy) > 0.0 && std::fabs(g.ett) > 0.0 &&
      std::fabs(g.total_energy - g.ett) > 0.001)
    fail(" Gaussian Log File do not seem to be consistent with WFN file (total energy differs)\n");

  // 5.-8. Motion, centres, inner orbitals, atom table.
  if (w.if_rotate && sv.molecule_move) sv.molecule_move();
  cdc(g);
  cdm(g);
  g.norbcore = 0;
  for (const atom& a : g.atoms)
    if (a.z >= 2) ++g.norbcore;
  if (sv.print_atoms) sv.print_atoms();
  if (g.okwv) end_wavefunction_run(sv);

  // 10. Frontier orbitals; an MO: request beyond the orbitals is refused here.
  find_frontier_orbitals(w);
  if (g.okmo && (g.mo_number < 1 || g.mo_number > w.nmol))
    fail(" ERROR: MO number is out of range\n" + frontier_line("HOMO Orbital:", w, w.homo) +
         frontier_line("LUMO Orbital:", w, w.lumo));

  // 11.-13. Coefficient multipliers and atom marks.
  for (cgto& p : w.gtos) p.wm = 1;
  for (atom& a : g.atoms) {
    a.m = 1;
    a.ma = false;
  }
  if (g.okma) mark_fragment_atoms(g);

  // 14.-16. Density matrices, fragment density matrices, pair tables: for the later phases only,
  // once their memory is known to be there.
  const bool pair_data = pair_data_needed(g);
  const bool reporting = verbose && !g.only_grid;
  if (pair_data) {
    check_memory_plan(pair_data_bytes(w.ngto, reporting, g.okcwv),
                      "the primitive-pair data of " + fmt_i(w.ngto, 0) + " primitives", 0, g.nbproc);
    build_density_matrices(w, g.nbproc);
    if (g.okcwv) {
      fragment_density(w, sm.liste_moa, sm.pmatrixa);
      fragment_density(w, sm.liste_mob, sm.pmatrixb);
    }
    gto_product_parameters(g, w);
  }

  // 17. Reporting load: the molecular properties in one pass over the primitive pairs (orbital
  // norms and overlaps, dipole, quadrupole, Mulliken and dipole shares), from the density
  // matrices when they were built, from the orbitals otherwise (integrals/pair_sums.hpp).
  if (reporting) {
    if (pair_data) overlap(g, w, 0, 0, 0, 0, 0, 0, 0);
    pair_sums_request r;
    r.terms = {{pair_density::total, pair_operator::overlap, {0, 0, 0}},
               {pair_density::spin, pair_operator::overlap, {0, 0, 0}}};
    add_moment_terms(r, g.okcwv);
    r.orbital_overlaps = true;
    const int threads = std::max(1, g.nbproc);
    check_memory_plan(pair_sums_bytes(w, r, threads), "the wavefunction properties of " + fmt_i(w.ngto, 0) + " primitives",
                      0, threads);
    pair_sums sums = sum_over_pairs(g, w, &sm, r, threads);
    check_electron_count(g, w, sums.totals[0], sv.report);
    // Norms 1/sqrt(c S c) of the real coefficients (the multipliers wm are all 1 here, step 11);
    // an orbital whose real coefficients vanish keeps the norm 1.
    for (std::size_t i = 0; i < w.mos.size() && i < sums.real_self.size(); ++i) {
      const double self = sums.real_self[i];
      w.mos[i].norm = self > 0.0 ? 1.0 / std::sqrt(self) : 1.0;
    }
    w.smo = std::move(sums.smo);
    const moment_sums moments = moment_sums_of(sums, 2, g.okcwv);
    inertia_axis(g);
    dipole(g, sm, moments, g.dipolex, g.dipoley, g.dipolez, g.norm_dipole);
    double q[7];
    cartesian_quadrupole(g, moments, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
    if (sv.print_wfn) sv.print_wfn();
    if (sv.report) *sv.report << " ======= Population Analysis =====\n";
    mulliken(g, w, sums.rows[0], sums.rows[1], sv.report);
    atomic_dipole(g, w, moments);
  } else {
    // Other loads form the electron count alone, in one pass over the pairs.
    pair_sums_request r;
    r.terms = {{pair_density::total, pair_operator::overlap, {0, 0, 0}}};
    const int threads = std::max(1, g.nbproc);
    check_memory_plan(pair_sums_bytes(w, r, threads), "the electron count of " + fmt_i(w.ngto, 0) + " primitives", 0,
                      threads);
    check_electron_count(g, w, sum_over_pairs(g, w, &sm, r, threads).totals[0], sv.report);
  }

  // 18.-20. Frontier analysis, notebook, end of the fast modes.
  if (!w.oknat) {
    if ((g.okelfx || g.oksuper || g.okdd || g.okfp || g.okfm || g.okelfexc) && sv.read_wfn_homolumo)
      sv.read_wfn_homolumo();
    if (!w.okso && !w.oktd && sv.cdft) sv.cdft();
  }
  if (g.okmathematica && sv.print_mathematica) sv.print_mathematica();
  if (g.okfwv) end_wavefunction_run(sv);
}

}  // namespace quorvin
