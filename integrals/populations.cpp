// Population matrices and Mulliken analysis.
#include "integrals/populations.hpp"

#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integrals/one_electron.hpp"
#include "numerics/formatted_io.hpp"

namespace quorvin {
namespace {

// out = p m (complex times real, ngto x ngto, column by column); p of the wrong size counts
// as zero. The real and imaginary parts of p are split into two real matrices first, so that
// every column of the product is a sum of contiguous real columns.
void multiply(const square_matrix<cplx>& p, const square_matrix<double>& m, square_matrix<cplx>& out,
              int threads) {
  const int n = m.n;
  if (out.n != n || out.v.size() != m.v.size())
    out.resize(n);
  else
    out.zero();
  if (p.n != n || p.v.size() != m.v.size() || n == 0) return;
  const std::size_t nn = m.v.size();
  std::vector<double> pre(nn), pim(nn);
  bool complex = false;
  for (std::size_t k = 0; k < nn; ++k) {
    pre[k] = p.v[k].real();
    pim[k] = p.v[k].imag();
    complex = complex || pim[k] != 0.0;
  }
  // Per-thread column accumulators, allocated before the region (nothing may throw inside it).
  const std::size_t col = static_cast<std::size_t>(n);
  std::vector<double> scratch(2 * col * static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads) if (threads > 1)
  {
    double* re = scratch.data() + 2 * col * static_cast<std::size_t>(omp_get_thread_num());
    double* im = re + col;
#pragma omp for schedule(dynamic)
    for (int j = 0; j < n; ++j) {
      std::fill(re, re + col, 0.0);
      std::fill(im, im + col, 0.0);
      for (int k = 0; k < n; ++k) {
        const double mkj = m(k, j);
        if (mkj == 0.0) continue;
        const double* cr = &pre[static_cast<std::size_t>(k) * static_cast<std::size_t>(n)];
        for (int i = 0; i < n; ++i) re[static_cast<std::size_t>(i)] += cr[i] * mkj;
        if (!complex) continue;
        const double* ci = &pim[static_cast<std::size_t>(k) * static_cast<std::size_t>(n)];
        for (int i = 0; i < n; ++i) im[static_cast<std::size_t>(i)] += ci[i] * mkj;
      }
      cplx* o = &out(0, j);
      for (int i = 0; i < n; ++i) o[i] = cplx(re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]);
    }
  }
}

// Re (p s)(mu, mu) for every mu: the Mulliken share of primitive mu (0 for a p of the wrong size).
std::vector<double> diagonal_product(const square_matrix<cplx>& p, const square_matrix<double>& s) {
  const int n = s.n;
  std::vector<double> d(static_cast<std::size_t>(n), 0.0);
  if (p.n != n || p.v.size() != s.v.size()) return d;
  for (int mu = 0; mu < n; ++mu) {
    double v = 0.0;
    for (int nu = 0; nu < n; ++nu) v += p(mu, nu).real() * s(nu, mu);
    d[static_cast<std::size_t>(mu)] = v;
  }
  return d;
}

// The element symbol in its two-character field (a one-letter symbol padded with a blank).
std::string symbol2(const std::string& name) {
  std::string t = name.substr(0, 2);
  t.resize(2, ' ');
  return t;
}

}  // namespace

double charge(const general_record& g, wfn_record& w, supermolecule_record& sm) {
  const int threads = std::max(1, g.nbproc);
  overlap(g, w, 0, 0, 0, 0, 0, 0, 0);
  multiply(w.pmatrixs, w.smunu, w.nrsa, threads);
  multiply(w.pmatrix, w.smunu, w.nrs, threads);
  multipole(g, w, 0.0, 0.0, 0.0, 1, 0, 0);
  multiply(w.pmatrix, w.msmunu, w.xnrs, threads);
  multipole(g, w, 0.0, 0.0, 0.0, 0, 1, 0);
  multiply(w.pmatrix, w.msmunu, w.ynrs, threads);
  multipole(g, w, 0.0, 0.0, 0.0, 0, 0, 1);
  multiply(w.pmatrix, w.msmunu, w.znrs, threads);
  double total = 0.0;
  sm.chargema = 0.0;
  sm.chargemb = 0.0;
  for (int mu = 0; mu < w.ngto; ++mu) {
    const double d = w.nrs(mu, mu).real();
    total += d;
    const cgto& p = w.gtos[static_cast<std::size_t>(mu)];
    if (p.icent < 0 || p.icent >= g.natoms) continue;
    if (p.mamb == 0) sm.chargema += d;
    if (p.mamb == 1) sm.chargemb += d;
  }
  return total;
}

void mulliken(general_record& g, wfn_record& w, std::ostream* report) {
  overlap(g, w, 0, 0, 0, 0, 0, 0, 0);
  const std::vector<double> gross = diagonal_product(w.pmatrix, w.smunu);
  const std::vector<double> spin = diagonal_product(w.pmatrixs, w.smunu);
  std::vector<double> n(static_cast<std::size_t>(std::max(g.natoms, 0)), 0.0);
  std::vector<double> sp(n.size(), 0.0);
  for (int mu = 0; mu < w.ngto; ++mu) {
    const int at = w.gtos[static_cast<std::size_t>(mu)].icent;
    if (at < 0 || at >= g.natoms) continue;
    n[static_cast<std::size_t>(at)] += gross[static_cast<std::size_t>(mu)];
    sp[static_cast<std::size_t>(at)] += spin[static_cast<std::size_t>(mu)];
  }
  double sum_charge = 0.0, sum_mulliken = 0.0;
  for (int i = 0; i < g.natoms; ++i) {
    atom& a = g.atoms[static_cast<std::size_t>(i)];
    a.n_mulliken = n[static_cast<std::size_t>(i)];
    a.q_mulliken = a.charge - a.n_mulliken;
    a.qa_mulliken = sp[static_cast<std::size_t>(i)];
    sum_mulliken += a.q_mulliken;
    sum_charge += a.charge;
  }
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
