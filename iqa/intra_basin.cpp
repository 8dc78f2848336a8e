// Intra-basin Coulomb and exchange shares (see intra_basin.hpp).
#include "iqa/intra_basin.hpp"

#include <algorithm>

#include "integrals/potential.hpp"
#include "populations/block_sums.hpp"

namespace quorvin {

namespace {

constexpr double two_pi = 6.283185307179586;

}  // namespace

void intralebedev_hf(const general_record& g, const wfn_record& w, const basin_symmetry& sym, const qct_record& qct,
                     const iqa_qct_record& iqa, const exchange_channels* x, int nthreads,
                     const std::function<void(int, int)>& progress, std::vector<double>& c_intra,
                     std::vector<double>& xc_intra) {
  const int nbas = sym.nbas;
  // A periodic cell or an empty basin list returns early, with both output vectors untouched.
  if (g.periodicity == "y" || nbas < 1) return;
  const std::size_t norb = iqa.orbitals.size();
  // A null x, a channel count of 0 or an empty orbital list turns the run into Coulomb only.
  const bool exchange = x && x->count > 0 && norb > 0;
  const int nch = exchange ? x->count : 0;
  const coulomb_pairs pairs = build_coulomb_pairs(g, w);
  const flat_coulomb_pairs flat = exchange ? flatten(pairs) : flat_coulomb_pairs{};
  const mep_table table = exchange ? mep_table{} : build_mep_table(pairs, g, w);
  const auto ng = static_cast<std::size_t>(std::max(pairs.ngto, 0));
  // Real orbital coefficients of the held orbitals, orbital by orbital.
  std::vector<double> coef(norb * ng, 0.0);
  // Row m of coef starts at m * ng. A coefficient vector shorter than ng leaves the rest of its
  // row at 0, and imaginary parts are dropped.
  for (std::size_t m = 0; m < norb; ++m) {
    const std::vector<cplx>& c = w.mos[static_cast<std::size_t>(iqa.orbitals[m])].creim;
    for (std::size_t mu = 0; mu < std::min(ng, c.size()); ++mu) coef[m * ng + mu] = c[mu].real();
  }

  // `a` holds nch rows of ng primitive coefficients back to back; `out` takes one value per
  // channel.
  struct scratch {
    std::vector<double> a, out;
  };
  for (int b = 1; b <= nbas; ++b) {
    if (progress) progress(b, nbas);
    if (!qct.bas[static_cast<std::size_t>(b)].keep) continue;
    const basin_points& p = iqa.points[static_cast<std::size_t>(b)];
    const std::size_t n = p.size();
    const bool with_phi = exchange && p.sphi.size() >= norb * n;
    // Two sums run per basin: slot 0 for Coulomb, slot 1 for exchange.
    const std::vector<double> s = ordered_block_sums(
        static_cast<std::int64_t>(n), 2, nthreads,
        [&] { return scratch{std::vector<double>(static_cast<std::size_t>(nch) * ng), std::vector<double>(static_cast<std::size_t>(nch))}; },
        [&](scratch& sc, std::int64_t item, double* acc) {
          {
            const auto k = static_cast<std::size_t>(item);
            double v = 0.0;
            if (with_phi) {
              for (int c = 0; c < nch; ++c) {
                double* a = sc.a.data() + static_cast<std::size_t>(c) * ng;
                // The buffer is reused from point to point, so the last point's contraction must
                // be cleared before adding.
                std::fill_n(a, ng, 0.0);
                for (std::size_t m = 0; m < norb; ++m) {
                  // sphi is stored orbital by orbital with n points each: with n = 100, orbital 2
                  // at point 5 is element 205. A zero product, as for a virtual orbital, skips the
                  // loop over primitives.
                  const double f = x->weight[c][m] * p.sphi[m * n + k];
                  if (f == 0.0) continue;
                  const double* cm = coef.data() + m * ng;
                  for (std::size_t mu = 0; mu < ng; ++mu) a[mu] += f * cm[mu];
                }
              }
              // One pass yields both v, needed by the Coulomb sum below, and the quadratic form of
              // every channel in sc.out, so no separate mesp call is made on this path.
              rank_one_potentials(pairs, flat, w, p.xbas[k], p.ybas[k], p.zbas[k], v, sc.a, sc.out);
              double e = 0.0;
              for (int c = 0; c < nch; ++c) e += x->factor[c] * sc.out[static_cast<std::size_t>(c)];
              acc[1] += p.sdbas[k] * e;
            } else {
              double vn = 0.0;
              mesp(table, p.xbas[k], p.ybas[k], p.zbas[k], vn, v);
            }
            acc[0] += p.sdbas[k] * (p.srbasa[k] + p.srbasb[k]) * v;
          }
        });
    c_intra[static_cast<std::size_t>(b)] = two_pi * s[0];
    // The minus sign of the exchange share enters here, not in the point sum.
    if (with_phi) xc_intra[static_cast<std::size_t>(b)] = -two_pi * s[1];
  }
}

}  // namespace quorvin
