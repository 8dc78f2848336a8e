// Electron count and Mulliken analysis.
#include "integrals/populations.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "integrals/pair_sums.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
namespace {

// The element symbol in its two-character field (a one-letter symbol padded with a blank).
std::string symbol2(const std::string& name) {
  std::string t = name.substr(0, 2);
  // A one-letter name such as "H" becomes "H " and an empty name two blanks, so the columns after
  // the symbol stay aligned.
  t.resize(2, ' ');
  return t;
}

}  // namespace

// Requests one term, total density with the overlap operator, so rows[0] holds each primitive's
// share and totals[0] their sum. The fragment sums are then picked out of the same shares without
// a second pass over the pairs.
double charge(const general_record& g, wfn_record& w, supermolecule_record& sm) {
  pair_sums_request r;
  r.terms = {{pair_density::total, pair_operator::overlap, {0, 0, 0}}};
  const pair_sums sums = sum_over_pairs(g, w, &sm, r, std::max(1, g.nbproc));
  const std::vector<double>& share = sums.rows[0];
  // Both sums restart from zero, so a repeated call does not add to the previous result.
  sm.chargema = 0.0;
  sm.chargemb = 0.0;
  for (int mu = 0; mu < w.ngto; ++mu) {
    const double d = share[static_cast<std::size_t>(mu)];
    const cgto& p = w.gtos[static_cast<std::size_t>(mu)];
    // A primitive without a valid atom index enters neither fragment, yet its share stays in the
    // returned total. The two fragment sums can therefore add up to less than the return value.
    if (p.icent < 0 || p.icent >= g.natoms) continue;
    if (p.mamb == 0) sm.chargema += d;
    if (p.mamb == 1) sm.chargemb += d;
  }
  return sums.totals[0];
}

void mulliken(general_record& g, wfn_record& w, std::ostream* report) {
  pair_sums_request r;
  r.terms = {{pair_density::total, pair_operator::overlap, {0, 0, 0}},
             {pair_density::spin, pair_operator::overlap, {0, 0, 0}}};
  // The rows come back in the order of the terms, total first and spin second. Neither density
  // refers to a fragment, so no supermolecule record is passed.
  const pair_sums sums = sum_over_pairs(g, w, nullptr, r, std::max(1, g.nbproc));
  mulliken(g, w, sums.rows[0], sums.rows[1], report);
}

void mulliken(general_record& g, const wfn_record& w, const std::vector<double>& gross,
              const std::vector<double>& spin, std::ostream* report) {
  std::vector<double> n(static_cast<std::size_t>(std::max(g.natoms, 0)), 0.0);
  std::vector<double> sp(n.size(), 0.0);
  // The shorter share vector ends the loop, and primitives beyond it contribute nothing.
  for (int mu = 0; mu < w.ngto && mu < static_cast<int>(std::min(gross.size(), spin.size())); ++mu) {
    const int at = w.gtos[static_cast<std::size_t>(mu)].icent;
    if (at < 0 || at >= g.natoms) continue;
    n[static_cast<std::size_t>(at)] += gross[static_cast<std::size_t>(mu)];
    sp[static_cast<std::size_t>(at)] += spin[static_cast<std::size_t>(mu)];
  }
  double sum_charge = 0.0, sum_mulliken = 0.0;
  for (int i = 0; i < g.natoms; ++i) {
    atom& a = g.atoms[static_cast<std::size_t>(i)];
    a.n_mulliken = n[static_cast<std::size_t>(i)];
    // For example, a nuclear charge of 8 with a gross population of 8.4 gives -0.4.
    a.q_mulliken = a.charge - a.n_mulliken;
    a.qa_mulliken = sp[static_cast<std::size_t>(i)];
    sum_mulliken += a.q_mulliken;
    sum_charge += a.charge;
  }
  // The atom records are already updated here; a null report only suppresses the text.
  if (!report) return;
  std::string t = "\n";
  t += format("(' Sum of Nuclear charges =',f15.5)", {sum_charge});
  t += "\n Mulliken charges.\n";
  const layout line("(i3,1x,a2,1x,f15.5)");
  for (int i = 0; i < g.natoms; ++i) {
    const atom& a = g.atoms[static_cast<std::size_t>(i)];
    const std::string name = symbol2(a.name);
    t += line.format({static_cast<long long>(i + 1), name, a.q_mulliken});
  }
  t += "\n";
  t += format("(' Sum of Mulliken charges =',f15.5)", {sum_mulliken});
  // For closed shells qa_mulliken is still stored above but not printed.
  if (w.okuhf || w.okrohf) {
    t += "\n Mulliken Spin Densities (alfa-beta).\n";
    for (int i = 0; i < g.natoms; ++i) {
      const atom& a = g.atoms[static_cast<std::size_t>(i)];
      const std::string name = symbol2(a.name);
      t += line.format({static_cast<long long>(i + 1), name, a.qa_mulliken});
    }
  }
  t += "\n";
  *report << t;
}

}  // namespace quorvin
