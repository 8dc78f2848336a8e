// Overlaps of the orbitals over the basins (see basin_overlaps.hpp).
#include "populations/basin_overlaps.hpp"

#include <algorithm>
#include <complex>

#include "numerics/parallel.hpp"
#include "populations/block_sums.hpp"

namespace quorvin {

namespace {

using cplx_t = std::complex<double>;

bool real_coefficients(const wfn_record& w, int nmol, int ngto) {
  for (int q = 0; q < nmol; ++q) {
    const auto& c = w.mos[static_cast<std::size_t>(q)].creim;
    for (int mu = 0; mu < ngto && static_cast<std::size_t>(mu) < c.size(); ++mu)
      if (c[static_cast<std::size_t>(mu)].imag() != 0.0) return false;
  }
  return true;
}

// Coefficient of orbital q on primitive mu (0 where the orbital holds fewer coefficients).
cplx_t coefficient(const wfn_record& w, int q, int mu) {
  const auto& c = w.mos[static_cast<std::size_t>(q)].creim;
  return static_cast<std::size_t>(mu) < c.size() ? c[static_cast<std::size_t>(mu)] : cplx_t{};
}

// Start of row a of an upper triangle (entries b = a..n-1) stored row after row.
inline std::size_t triangle_row(int a, int n) {
  return static_cast<std::size_t>(a) * static_cast<std::size_t>(n) - static_cast<std::size_t>(a) * (a - 1) / 2;
}

// acc(a, b) += dv sum over the np (1..4) rows p[r] of p[r][a] p[r][b], upper triangle of a real
// Gram matrix: one pass over the accumulators for up to four nodes.
void gram_real(const double* const* p, int np, double dv, int n, double* acc) {
  for (int a = 0; a < n; ++a) {
    double* r = acc + triangle_row(a, n) - a;  // r[b], b >= a
    if (np == 4) {
      const double t0 = dv * p[0][a], t1 = dv * p[1][a], t2 = dv * p[2][a], t3 = dv * p[3][a];
      const double *p0 = p[0], *p1 = p[1], *p2 = p[2], *p3 = p[3];
#pragma omp simd
      for (int b = a; b < n; ++b) r[b] += (t0 * p0[b] + t1 * p1[b]) + (t2 * p2[b] + t3 * p3[b]);
    } else {
      for (int row = 0; row < np; ++row) {
        const double t = dv * p[row][a];
        const double* pr = p[row];
#pragma omp simd
        for (int b = a; b < n; ++b) r[b] += t * pr[b];
      }
    }
  }
}

// The same for complex orbital values (real parts at p[q], imaginary parts at p[h + q]):
// Re += dv (ar br + ai bi) into re, Im += dv (ar bi - ai br) into im.
void gram_complex(const double* p, int h, double dv, int n, double* re, double* im) {
  const double* pi = p + h;
  for (int a = 0; a < n; ++a) {
    const double ar = dv * p[a], ai = dv * pi[a];
    double* rr = re + triangle_row(a, n) - a;
    double* ri = im + triangle_row(a, n) - a;
#pragma omp simd
    for (int b = a; b < n; ++b) {
      rr[b] += ar * p[b] + ai * pi[b];
      ri[b] += ar * pi[b] - ai * p[b];
    }
  }
}

}  // namespace

orbital_overlaps overlaps_from_primitives(const wfn_record& w, const primitive_blocks& m, const qct_record& qct,
                                          int nthreads) {
  orbital_overlaps s;
  const int nmol = std::min(w.nmol, static_cast<int>(w.mos.size()));
  const int ngto = m.ngto;
  const int nbas = std::min(m.nbas, static_cast<int>(qct.bas.size()) - 1);
  s.resize(std::max(nbas, 0), std::max(nmol, 0));
  if (nmol <= 0 || ngto <= 0 || nbas < 1) return s;
  const bool real = real_coefficients(w, nmol, ngto);
  // C (ngto x nmol), row mu holding the coefficients of every orbital on primitive mu.
  std::vector<cplx_t> c(static_cast<std::size_t>(ngto) * nmol);
  std::vector<double> cr(real ? c.size() : 0);
  for (int mu = 0; mu < ngto; ++mu)
    for (int q = 0; q < nmol; ++q) {
      c[static_cast<std::size_t>(mu) * nmol + q] = coefficient(w, q, mu);
      if (real) cr[static_cast<std::size_t>(mu) * nmol + q] = c[static_cast<std::size_t>(mu) * nmol + q].real();
    }
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, nthreads))
  {
    std::vector<double> tr, acc;
    std::vector<cplx_t> tc;
    failure.run([&] {
      if (real) {
        tr.assign(static_cast<std::size_t>(ngto) * nmol, 0.0);
        acc.assign(static_cast<std::size_t>(nmol) * nmol, 0.0);
      } else {
        tc.assign(static_cast<std::size_t>(ngto) * nmol, cplx_t{});
      }
    });
#pragma omp for schedule(dynamic, 1)
    for (int a = 1; a <= nbas; ++a) {
      if (failure.failed() || !qct.bas[static_cast<std::size_t>(a)].keep) continue;
      const double* M = m.block(a);
      cplx_t* S = s.block(a);
      if (real) {
        // T = M C, then S = C^T T.
        std::fill(tr.begin(), tr.end(), 0.0);
        for (int mu = 0; mu < ngto; ++mu) {
          double* t = tr.data() + static_cast<std::size_t>(mu) * nmol;
          const double* mrow = M + static_cast<std::size_t>(mu) * ngto;
          for (int nu = 0; nu < ngto; ++nu) {
            const double x = mrow[nu];
            if (x == 0.0) continue;
            const double* cn = cr.data() + static_cast<std::size_t>(nu) * nmol;
#pragma omp simd
            for (int q = 0; q < nmol; ++q) t[q] += x * cn[q];
          }
        }
        std::fill(acc.begin(), acc.end(), 0.0);
        for (int mu = 0; mu < ngto; ++mu) {
          const double* cm = cr.data() + static_cast<std::size_t>(mu) * nmol;
          const double* t = tr.data() + static_cast<std::size_t>(mu) * nmol;
          for (int qa = 0; qa < nmol; ++qa) {
            const double x = cm[qa];
            if (x == 0.0) continue;
            double* row = acc.data() + static_cast<std::size_t>(qa) * nmol;
#pragma omp simd
            for (int qb = 0; qb < nmol; ++qb) row[qb] += x * t[qb];
          }
        }
        // The exact product is symmetric; its two rounded halves are made equal.
        for (int qa = 0; qa < nmol; ++qa)
          for (int qb = qa; qb < nmol; ++qb) {
            const double v = 0.5 * (acc[static_cast<std::size_t>(qa) * nmol + qb] + acc[static_cast<std::size_t>(qb) * nmol + qa]);
            S[static_cast<std::size_t>(qa) * nmol + qb] = S[static_cast<std::size_t>(qb) * nmol + qa] = v;
          }
      } else {
        std::fill(tc.begin(), tc.end(), cplx_t{});
        for (int mu = 0; mu < ngto; ++mu) {
          cplx_t* t = tc.data() + static_cast<std::size_t>(mu) * nmol;
          const double* mrow = M + static_cast<std::size_t>(mu) * ngto;
          for (int nu = 0; nu < ngto; ++nu) {
            const double x = mrow[nu];
            if (x == 0.0) continue;
            const cplx_t* cn = c.data() + static_cast<std::size_t>(nu) * nmol;
            for (int q = 0; q < nmol; ++q) t[q] += x * cn[q];
          }
        }
        for (int mu = 0; mu < ngto; ++mu) {
          const cplx_t* cm = c.data() + static_cast<std::size_t>(mu) * nmol;
          const cplx_t* t = tc.data() + static_cast<std::size_t>(mu) * nmol;
          for (int qa = 0; qa < nmol; ++qa) {
            const cplx_t x = std::conj(cm[qa]);
            cplx_t* row = S + static_cast<std::size_t>(qa) * nmol;
            for (int qb = qa; qb < nmol; ++qb) row[qb] += x * t[qb];
          }
        }
        for (int qa = 0; qa < nmol; ++qa) {
          S[static_cast<std::size_t>(qa) * nmol + qa].imag(0.0);
          for (int qb = qa + 1; qb < nmol; ++qb)
            S[static_cast<std::size_t>(qb) * nmol + qa] = std::conj(S[static_cast<std::size_t>(qa) * nmol + qb]);
        }
      }
    }
  }
  failure.rethrow();
  return s;
}

orbital_overlaps overlaps_on_nodes(const grid_kernels& k, const mgrid_record& m, const qct_record& qct, int nbas,
                                   int nthreads, progress_meter* progress) {
  orbital_overlaps s;
  nbas = std::clamp(nbas, 0, std::max(0, static_cast<int>(qct.bas.size()) - 1));
  const int nmol = k.nmol;
  s.resize(nbas, std::max(nmol, 0));
  if (nmol <= 0 || m.npxyz <= 0) return s;
  const bool real = k.real;
  const std::size_t tri = static_cast<std::size_t>(nmol) * (nmol + 1) / 2;
  const std::size_t per_basin = real ? tri : 2 * tri;
  const int npz = m.npz, ncol = k.ncol, h = k.ncolh;
  const double dv = m.dv;
  std::vector<char> kept(static_cast<std::size_t>(nbas) + 1);
  for (int b = 0; b <= nbas; ++b) kept[static_cast<std::size_t>(b)] = qct.bas[static_cast<std::size_t>(b)].keep;
  const field_request req{node_field::orbitals};
  check_request(k, req);
  const std::vector<double> sums = ordered_block_sums(
      static_cast<std::int64_t>(m.npx) * m.npy, (static_cast<std::size_t>(nbas) + 1) * per_basin, nthreads,
      [&] { return kernel_scratch(k); },
      [&](kernel_scratch& sc, std::int64_t l, double* acc) {
        const int i = static_cast<int>(l / m.npy), j = static_cast<int>(l % m.npy);
        const std::int64_t n0 = l * npz;
        // Skip lines without a node of a kept basin before evaluating any orbital.
        bool any = false;
        for (int kk = 0; kk < npz && !any; ++kk) {
          const int c = m.gr[static_cast<std::size_t>(n0 + kk)].code;
          any = c >= 0 && c <= nbas && kept[static_cast<std::size_t>(c)];
        }
        if (any) {
          eval_line(k, sc, i, j, req, sc.line.data());
          const double* rows = sc.orbitals.data();
          int kk = 0;
          while (kk < npz) {
            const int c = m.gr[static_cast<std::size_t>(n0 + kk)].code;
            int end = kk + 1;
            while (end < npz && m.gr[static_cast<std::size_t>(n0 + end)].code == c) ++end;
            if (c >= 0 && c <= nbas && kept[static_cast<std::size_t>(c)]) {
              double* a = acc + static_cast<std::size_t>(c) * per_basin;
              for (int r = kk; r < end;) {
                if (real) {
                  const int np = std::min(4, end - r);
                  const double* p[4];
                  for (int t = 0; t < np; ++t) p[t] = rows + static_cast<std::size_t>(r + t) * ncol;
                  gram_real(p, np, dv, nmol, a);
                  r += np;
                } else {
                  gram_complex(rows + static_cast<std::size_t>(r) * ncol, h, dv, nmol, a, a + tri);
                  ++r;
                }
              }
            }
            kk = end;
          }
        }
        if (progress) progress->advance(1);
      });
  for (int b = 0; b <= nbas; ++b) {
    if (!kept[static_cast<std::size_t>(b)]) continue;
    const double* re = sums.data() + static_cast<std::size_t>(b) * per_basin;
    const double* im = real ? nullptr : re + tri;
    std::size_t t = 0;
    for (int a = 0; a < nmol; ++a)
      for (int c = a; c < nmol; ++c, ++t) {
        const cplx_t v(re[t], a == c || real ? 0.0 : im[t]);
        s(b, a, c) = v;
        s(b, c, a) = std::conj(v);
      }
  }
  return s;
}

}  // namespace quorvin
