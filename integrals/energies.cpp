// Kinetic, nuclear repulsion and electron-nucleus energies.
#include "integrals/energies.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/pair_sums.hpp"
#include "integrals/potential.hpp"

namespace quorvin {

double ke(const general_record& general, wfn_record& wfn) {
  // With no primitives there is no pair to sum, so the energy is zero and no pass is started.
  if (wfn.ngto <= 0) return 0.0;
  pair_sums_request r;
  r.terms = {{pair_density::total, pair_operator::kinetic, {0, 0, 0}}};
  // The request holds a single term, so its sum is totals[0]; a processor count of zero or below
  // still gives one thread.
  return sum_over_pairs(general, wfn, nullptr, r, std::max(1, general.nbproc)).totals[0];
}

double nn(const general_record& general) {
  double e = 0.0;
  // Starting j at i + 1 takes each pair once and leaves out the self term; fewer than two atoms
  // give 0.
  for (int i = 0; i < general.natoms; ++i)
    for (int j = i + 1; j < general.natoms; ++j) {
      const atom& a = general.atoms[static_cast<std::size_t>(i)];
      const atom& b = general.atoms[static_cast<std::size_t>(j)];
      const double d = std::sqrt((a.xat - b.xat) * (a.xat - b.xat) + (a.yat - b.yat) * (a.yat - b.yat) +
                                 (a.zat - b.zat) * (a.zat - b.zat));
      // The 1e-10 keeps the quotient finite when two nuclei coincide: unit charges at d = 0 add
      // 1e10 rather than infinity.
      e += a.charge * b.charge / (d + 1e-10);
    }
  return e;
}

double pe(const general_record& general, const wfn_record& wfn) {
  if (general.natoms <= 0) return 0.0;
  return electron_nucleus_energy(general, wfn, std::max(1, general.nbproc));
}

double peec() { return 0.0; }
double peex() { return 0.0; }

}  // namespace quorvin
