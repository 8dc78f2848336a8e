// Primitive-pair tables.
#include "wavefunction/pair_tables.hpp"

#include <algorithm>
#include <cmath>

namespace quorvin {

// Builds the Gaussian product tables from the primitives and atom positions, then derives two pair
// lists: every pair mu <= nu, and the subset that passes the screen. The screen reads kau and
// pmatrix, so it runs after the tables are filled; it can also run alone when only the density has
// changed. All results go into the shared wfn record.
void gto_product_parameters(const general_record& general, wfn_record& wfn) {
  const int n = std::max(wfn.ngto, 0);
  // Only ap is inspected and the other seven tables are taken to have its size, so resize them
  // together.
  if (wfn.ap.n != n || wfn.ap.empty() != (n == 0)) {
    wfn.ap.resize(n);
    wfn.au.resize(n);
    wfn.eab.resize(n);
    wfn.ab.resize(n);
    wfn.kau.resize(n);
    wfn.xxp.resize(n);
    wfn.pa.resize(n);
    wfn.pb.resize(n);
  }

  wfn.pprimi = 0;
  for (int mu = 0; mu < n; ++mu) {
    // itype counts from 1, the rows of ptype from 0.
    const auto& p = wfn.ptype[static_cast<std::size_t>(wfn.gtos[static_cast<std::size_t>(mu)].itype - 1)];
    wfn.pprimi = std::max({wfn.pprimi, p[0], p[1], p[2]});
  }

  // Columns on the run's threads (each entry is written by one thread; a table of less than a
  // millisecond of work is filled on one).
  const int team = static_cast<double>(n) * n < 1.0e5 ? 1 : std::max(1, general.nbproc);
#pragma omp parallel for schedule(dynamic, 8) num_threads(team) if (team > 1)
  for (int nu = 0; nu < n; ++nu) {
    const cgto& gn = wfn.gtos[static_cast<std::size_t>(nu)];
    const atom& an = general.atoms[static_cast<std::size_t>(gn.icent)];
    const double bpos[3] = {an.xat, an.yat, an.zat};
    for (int mu = 0; mu < n; ++mu) {
      const cgto& gm = wfn.gtos[static_cast<std::size_t>(mu)];
      const atom& am = general.atoms[static_cast<std::size_t>(gm.icent)];
      const double apos[3] = {am.xat, am.yat, am.zat};
      const double a = gm.alfa, b = gn.alfa;
      const double ap = a + b + 1e-10;
      const double au = a * b / ap + 1e-10;
      wfn.ap(mu, nu) = ap;
      wfn.au(mu, nu) = au;
      double e = 1.0;
      for (int k = 0; k < 3; ++k) {
        const double d = apos[k] - bpos[k];
        // For distant centres the capped exponential is about 4e-44, so the added 1e-10 is what
        // remains and the product e stays near or above 1e-30.
        const double kau = std::exp(-std::min(au * d * d, 100.0)) + 1e-10;
        const double pk = (a * apos[k] + b * bpos[k]) / ap;
        wfn.ab(k, mu, nu) = d;
        wfn.kau(k, mu, nu) = kau;
        wfn.xxp(k, mu, nu) = pk;
        wfn.pa(k, mu, nu) = (1e-10 - apos[k]) + pk;
        wfn.pb(k, mu, nu) = (pk + 1e-10) - bpos[k];
        e *= kau;
      }
      wfn.eab(mu, nu) = e;
    }
  }

  // For n = 3 this gives 6 pairs: (0,0), (0,1), (0,2), (1,1), (1,2), (2,2).
  const std::size_t npairs = static_cast<std::size_t>(n) * static_cast<std::size_t>(n + 1) / 2;
  wfn.keepmu.resize(npairs);
  wfn.keepnu.resize(npairs);
  std::size_t k = 0;
  for (int mu = 0; mu < n; ++mu)
    for (int nu = mu; nu < n; ++nu) {
      wfn.keepmu[k] = mu;
      wfn.keepnu[k] = nu;
      ++k;
    }
  wfn.keep_number_n = static_cast<int>(npairs);

  screen_coulomb_pairs(wfn);
}

void screen_coulomb_pairs(wfn_record& wfn) {
  const int n = wfn.ngto;
  wfn.keepmuc.clear();
  wfn.keepnuc.clear();
  wfn.keep_number_nc = 0;
  // The kau test keeps tables built for another primitive count from being indexed.
  if (n <= 0 || wfn.pmatrix.n != n || wfn.kau.n != n) return;
  for (int mu = 0; mu < n; ++mu)
    for (int nu = mu; nu < n; ++nu) {
      // The kau limit keeps pairs with au |A - B|^2 below about 9.2; for au = 0.5 that is a
      // distance of about 4.3.
      if (std::fabs(wfn.pmatrix(mu, nu).real()) > 1e-7 &&
          wfn.kau(0, mu, nu) * wfn.kau(1, mu, nu) * wfn.kau(2, mu, nu) > 1e-4) {
        wfn.keepmuc.push_back(mu);
        wfn.keepnuc.push_back(nu);
      }
    }
  wfn.keep_number_nc = static_cast<int>(wfn.keepmuc.size());
}

}  // namespace quorvin
