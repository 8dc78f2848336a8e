// Kinetic, nuclear repulsion and electron-nucleus energies.
#include "integrals/energies.hpp"

#include <algorithm>
#include <cmath>

#include "integrals/one_electron.hpp"
#include "integrals/potential.hpp"

namespace quorvin {

double ke(const general_record& general, wfn_record& wfn) {
  ke_overlap(general, wfn);
  const int n = std::max(wfn.ngto, 0);
  if (wfn.pmatrix.n != n || n == 0) return 0.0;
  const int threads = std::max(1, general.nbproc);
  double total = 0.0;
#pragma omp parallel for schedule(dynamic) num_threads(threads) if (threads > 1) reduction(+ : total)
  for (int nu = 0; nu < n; ++nu) {
    double s = 0.0;
    for (int mu = 0; mu < n; ++mu) s += wfn.pmatrix(mu, nu).real() * wfn.ke_smunu(mu, nu);
    total += s;
  }
  return total;
}

double nn(const general_record& general) {
  double e = 0.0;
  for (int i = 0; i < general.natoms; ++i)
    for (int j = i + 1; j < general.natoms; ++j) {
      const atom& a = general.atoms[static_cast<std::size_t>(i)];
      const atom& b = general.atoms[static_cast<std::size_t>(j)];
      const double d = std::sqrt((a.xat - b.xat) * (a.xat - b.xat) + (a.yat - b.yat) * (a.yat - b.yat) +
                                 (a.zat - b.zat) * (a.zat - b.zat));
      e += a.charge * b.charge / (d + 1e-10);
    }
  return e;
}

double pe(const general_record& general, const wfn_record& wfn) {
  if (general.natoms <= 0) return 0.0;
  const coulomb_pairs pairs = build_coulomb_pairs(general, wfn);
  double e = 0.0;
  for (int i = 0; i < general.natoms; ++i) {
    const atom& a = general.atoms[static_cast<std::size_t>(i)];
    double s = 0.0;
    hartree_potential_wfn(pairs, wfn, a.xat, a.yat, a.zat, s, {}, 0);
    e -= a.charge * s;
  }
  return e;
}

double peec() { return 0.0; }
double peex() { return 0.0; }
void huckel() {}

}  // namespace quorvin
