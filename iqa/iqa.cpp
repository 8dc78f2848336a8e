// IQA driver (see iqa.hpp).
#include "iqa/iqa.hpp"

#include <algorithm>

#include "fields/point_context.hpp"
#include "iqa/basin_grid.hpp"
#include "iqa/basin_symmetry.hpp"
#include "iqa/iqa_section.hpp"
#include "iqa/kinetic.hpp"
#include "iqa/one_electron_terms.hpp"
#include "iqa/two_electron.hpp"
#include "iqa/xc.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/block_matrix.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Switch density of the kinetic energy (wfn.step_int during the phase).
constexpr double density_floor = 1e-5;
// Density below which quadrature points are dropped: low enough that the basin terms add up to
// the molecular integrals to about 1e-4 hartree (the switch density would leave 1e-3 out).
constexpr double quadrature_floor = 1e-7;

// The functional line of the run: the name and the Libxc functionals behind it.
std::string functional_line(const xc_model& m) {
  if (m.parts.empty()) return " Exchange-correlation: " + m.name + " (exact exchange only)\n";
  std::string t = " Exchange-correlation: " + m.name + " = Libxc";
  for (std::size_t i = 0; i < m.parts.size(); ++i)
    t += (i ? " + " : " ") + std::to_string(m.parts[i].id()) + " (" + m.parts[i].name() + ")";
  // Width 8 also supplies the blanks after the word: a fraction of 0.25 is written as two blanks
  // and 0.2500.
  if (m.a0 < 1.0) t += ", exact-exchange fraction" + fmt_f(m.a0, 8, 4);
  return t + "\n";
}

}  // namespace

iqa_level quadrature_level(const std::string& acciqa, bool okrho, bool okelf) {
  iqa_level l;
  l.acciqa = std::string(trim(acciqa));
  // The density wins when both flags are set. With neither set the level stays blank, matches no
  // row below and keeps the 230 x 230 defaults of iqa_level.
  if (l.acciqa.empty()) l.acciqa = okrho ? "medium" : (okelf ? "enhanced" : "");
  struct row {
    const char* name;
    int nr, na;
  };
  static constexpr row table[] = {
      {"low", 99, 110}, {"medium", 180, 194}, {"enhanced", 230, 230}, {"high", 300, 302}, {"vhigh", 400, 770}};
  // The match is exact and case-sensitive, so "High" finds no row and runs at 230 x 230, not 300 x
  // 302.
  for (const row& r : table)
    if (l.acciqa == r.name) {
      l.nradial = r.nr;
      l.nangular = r.na;
    }
  return l;
}

// Does nothing unless IQA was requested. A null w skips only the spin-orbit test, so the periodic
// test can run before a wavefunction exists.
void refuse_iqa(const general_record& g, const wfn_record* w) {
  if (!g.okiqa) return;
  if (g.periodicity == "y")
    fail(" ERROR: IQA analysis is not available for a periodic cell (periodic:y)\n");
  if (w && w->okso) fail(" ERROR: IQA analysis is not available for spin-orbit (two-component) wavefunctions\n");
}

void iqa(const general_record& g, wfn_record& w, const mgrid_record& m, const cube_record& cube, qct_record& q,
         iqa_qct_record& iqa, report_file& report, console& screen) {
  refuse_iqa(g, &w);
  const int nthreads = std::max(1, g.nbproc);

  // Settings.
  w.step_int = density_floor;
  const iqa_level level = quadrature_level(w.acciqa, g.okrho, g.okelf);
  // The resolved level is written back, so a blank option reads as the level really used from here
  // on.
  w.acciqa = level.acciqa;
  iqa.nradial = level.nradial;
  iqa.nangular = level.nangular;
  // This flag and the model come from the same option text. The flag decides further down whether
  // the quadrature keeps orbital values.
  iqa.ok_x_hf = exact_exchange_name(g.param_xc_iqa);
  const xc_model model = make_xc_model(g.param_xc_iqa);
  iqa.a0 = model.a0;

  const std::string sizes = format("(\" RADIAL  QUADRATURE :\",i4)", {static_cast<long long>(level.nradial)}) +
                            format("(\" ANGULAR QUADRATURE :\",i4)", {static_cast<long long>(level.nangular)}) +
                            rule_line(36);
  say_and_report(screen, report, sizes);
  say_and_report(screen, report, functional_line(model));
  if (!model.fallback.empty()) say_and_report(screen, report, model.fallback);

  screen.say("\n\n" + free_line("\033[92m === INTERACTING QUANTUM ATOMS/DOMAINS SECTION === \033[0m") + rule_line(46));

  const int nbas = covered_basins(m.nbas, q);
  const basin_symmetry sym = symmetry_of(q, nbas, g.okselect_domain);
  const auto n1 = static_cast<std::size_t>(nbas) + 1;
  // Basin codes start at 1, so row and column 0 stay unused. Starting from zero means that a pair
  // no later step fills is printed and summed as 0.
  iqa.eecl.assign(n1, std::vector<double>(n1, 0.0));
  iqa.eexc.assign(n1, std::vector<double>(n1, 0.0));

  screen.say(format("(' TOTAL ENERGY  ',f20.8)", {g.total_energy}) + format("(' VIRIAL        ',f20.8)", {g.virial}) +
             free_line("NUCLEAR-NUCLEAR INTERACTION ENERGY"));
  qct_vnn(nbas, q, iqa);

  screen.say(rule_line(46) + free_line("ONE-ELECTRON ENERGIES:") + "\n" + "==== Electron\u2013nuclear interaction energy. \n");
  const field_context ctx(g, w, m, cube);
  quadrature_settings qs;
  qs.nradial = level.nradial;
  qs.nangular = level.nangular;
  // Deliberately the lower of the two floors: a point of density 1e-6 still counts in the
  // quadrature, although it lies below the 1e-5 switch density given to the kinetic step.
  qs.density_floor = quadrature_floor;
  // Orbital values at every point are costly to store, so they are requested only when exact
  // exchange will be evaluated with them.
  qs.orbitals = iqa.ok_x_hf && g.oktwoelectron;
  qs.nthreads = nthreads;
  quadrature_two(g, m, q, ctx, qs, iqa);
  onecoulomb(g, sym, nthreads, q, iqa);

  screen.say(rule_line(46) + "==== Kinetic Energy.\n");
  kinetic_settings ks;
  ks.density_floor = density_floor;
  ks.select_domain = g.okselect_domain;
  ks.nthreads = nthreads;
  kinetic(g, w, m, ctx, sym, ks, q, iqa);
  // h needs ked, which kinetic has only just set, so this loop cannot move above that call. It
  // runs over all basins, kept or not, because the molecular sums of the report read h of each.
  for (int i = 1; i <= nbas; ++i) {
    basin& b = q.bas[static_cast<std::size_t>(i)];
    b.h = b.ked + b.ven;
  }

  std::string two = rule_line(46);
  if (g.oktwoelectron)
    two += free_line("TWO-ELECTRON ENERGIES") +
           free_line("Note: The exchange-correlation functional is computed using " + std::string(rtrim(g.param_xc_iqa)));
  screen.say(two + "\n");
  // The call is made whatever oktwoelectron says; in this function the flag only controls the
  // orbital storage and the heading above.
  two_electron(g, w, sym, model, q, iqa, screen, report);

  // The section reads the basin shares and the pair matrices, so it is built after the last energy
  // term and before the working storage goes.
  report << iqa_section(g, nbas, q, iqa);
  // Every printed basin matrix hands the localisation-delocalisation matrix to the notebook.
  if (g.okprint && g.okmathematica)
    for (const int cols : {nbas, g.natoms, nbas, nbas, nbas, nbas}) append_notebook_ldm(g, w, q, nbas, cols);

  // Working storage; the result matrices and nkbas stay.
  iqa.kinetic_energy = {};
  iqa.kinetic_energy_core = {};
  release_quadrature(iqa);
}

}  // namespace quorvin
