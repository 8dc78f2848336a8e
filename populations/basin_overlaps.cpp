// Overlaps of the orbitals over the basins (see basin_overlaps.hpp).
#include "populations/basin_overlaps.hpp"

#include <algorithm>
#include <complex>

#include "fields/wfn_point.hpp"
#include "numerics/parallel.hpp"
#include "populations/block_sums.hpp"

namespace quorvin {

namespace {

using cplx_t = std::complex<double>;

// Coefficient of orbital q on primitive mu (0 where the orbital holds fewer coefficients).
cplx_t coefficient(const wfn_record& w, int q, int mu) {
  const auto& c = w.mos[static_cast<std::size_t>(q)].creim;
  return static_cast<std::size_t>(mu) < c.size() ? c[static_cast<std::size_t>(mu)] : cplx_t{};
}

// Start of row a of an upper triangle (entries b = a..n-1) stored row after row.
inline std::size_t triangle_row(int a, int n) {
  // The rows above row a hold n, n - 1, ... entries. For n = 4 the rows start at 0, 4, 7 and 9,
  // and the triangle has 10 entries. At a = 0 the unsigned wrap of a - 1 is harmless, being
  // multiplied by 0.
  return static_cast<std::size_t>(a) * static_cast<std::size_t>(n) - static_cast<std::size_t>(a) * (a - 1) / 2;
}

// Weighted Gram sums of orbital rows: rows are collected four at a time and added in one pass
// over the accumulators (upper triangle of the basin's block; real parts, then imaginary parts
// for a complex wavefunction). Rows hold Re phi_q at q and Im phi_q at h + q.
class gram_panel {
 public:
  // Room for four rows of 2h doubles, also in the real case where only the first h of each are
  // filled. h must be at least nmol, since columns up to nmol - 1 are read from each half.
  gram_panel(int nmol, int h, bool real) : n_(nmol), h_(h), real_(real), rows_(4 * static_cast<std::size_t>(2 * h)) {}

  // Starts sums into `acc` (the basin's block), flushing the rows of the previous block.
  void target(double* acc) {
    // Pending rows belong to the old block and must be added before the pointer moves. The last
    // block has no successor, so the caller has to call flush itself.
    if (acc != acc_) flush();
    acc_ = acc;
  }
  // Adds w conj(phi) phi^T of the row `p` (copied: the caller may reuse its storage).
  void add(const double* p, double w) {
    std::copy(p, p + (real_ ? h_ : 2 * h_), rows_.data() + static_cast<std::size_t>(count_) * 2 * h_);
    // The weight is applied only at the flush. Count never stays at 4, so the next row always has
    // a slot.
    weight_[count_++] = w;
    if (count_ == 4) flush();
  }
  void flush() {
    if (count_ == 0) return;
    const std::size_t tri = static_cast<std::size_t>(n_) * (n_ + 1) / 2;
    for (int a = 0; a < n_; ++a) {
      // Shifted back by a so that the column number b indexes directly; the first entry touched is
      // r[a], the diagonal.
      double* r = acc_ + triangle_row(a, n_) - a;  // r[b], b >= a
      // Four real rows are added with one load and store of each accumulator entry. Shorter panels
      // and complex rows take the row-by-row loop below.
      if (real_ && count_ == 4) {
        const double* p0 = row(0);
        const double* p1 = row(1);
        const double* p2 = row(2);
        const double* p3 = row(3);
        const double t0 = weight_[0] * p0[a], t1 = weight_[1] * p1[a], t2 = weight_[2] * p2[a], t3 = weight_[3] * p3[a];
#pragma omp simd
        for (int b = a; b < n_; ++b) r[b] += (t0 * p0[b] + t1 * p1[b]) + (t2 * p2[b] + t3 * p3[b]);
        continue;
      }
      for (int k = 0; k < count_; ++k) {
        const double* p = row(k);
        const double ar = weight_[k] * p[a];
        if (real_) {
#pragma omp simd
          for (int b = a; b < n_; ++b) r[b] += ar * p[b];
          continue;
        }
        // Re += w (ar br + ai bi), Im += w (ar bi - ai br).
        const double* pi = p + h_;
        const double ai = weight_[k] * pi[a];
        // The imaginary triangle follows the real one in the block, tri entries further on, so a
        // complex block needs 2 tri doubles.
        double* ri = acc_ + tri + triangle_row(a, n_) - a;
#pragma omp simd
        for (int b = a; b < n_; ++b) {
          r[b] += ar * p[b] + ai * pi[b];
          ri[b] += ar * pi[b] - ai * p[b];
        }
      }
    }
    count_ = 0;
  }

 private:
  const double* row(int k) const { return rows_.data() + static_cast<std::size_t>(k) * 2 * h_; }
  int n_, h_;
  bool real_;
  std::vector<double> rows_;
  double weight_[4] = {0.0, 0.0, 0.0, 0.0};
  int count_ = 0;
  double* acc_ = nullptr;
};

}  // namespace

// The test is exact: a single nonzero imaginary part selects the complex path. Coefficients an
// orbital does not hold count as zero and therefore as real.
bool real_coefficients(const wfn_record& w, int nmol, int ngto) {
  for (int q = 0; q < nmol; ++q) {
    const auto& c = w.mos[static_cast<std::size_t>(q)].creim;
    for (int mu = 0; mu < ngto && static_cast<std::size_t>(mu) < c.size(); ++mu)
      if (c[static_cast<std::size_t>(mu)].imag() != 0.0) return false;
  }
  return true;
}

// Forms S = C^H M C for each kept basin in two steps, first T = M C and then C^H T, so the cost
// grows as ngto^2 nmol + ngto nmol^2 per basin. Real coefficients use plain double arrays.
orbital_overlaps overlaps_from_primitives(const wfn_record& w, const primitive_blocks& m, const qct_record& qct,
                                          int nthreads) {
  orbital_overlaps s;
  const int nmol = std::min(w.nmol, static_cast<int>(w.mos.size()));
  const int ngto = m.ngto;
  // Entry 0 of the basin table is unused, hence the - 1; an empty table gives -1 and ends in the
  // early return below.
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
  // An exception must not leave an OpenMP parallel region, so failures are held here and rethrown
  // after it.
  parallel_failure failure;
  // One basin per thread at a time: no more threads than basins (each holds nmol^2 doubles).
  const int team = std::max(1, std::min(nthreads, nbas));
#pragma omp parallel num_threads(team)
  {
    std::vector<double> tr, acc;
    std::vector<cplx_t> tc;
    // Each thread allocates its own work arrays inside the guard. If that fails, the thread must
    // still reach the loop below, where the failed() test keeps it from using missing arrays.
    failure.run([&] {
      if (real) {
        tr.assign(static_cast<std::size_t>(ngto) * nmol, 0.0);
        acc.assign(static_cast<std::size_t>(nmol) * nmol, 0.0);
      } else {
        tc.assign(static_cast<std::size_t>(ngto) * nmol, cplx_t{});
      }
    });
#pragma omp for schedule(dynamic, 1)
    // Basins without keep cost nothing, so they are handed out dynamically one by one. Each
    // iteration writes only its own block of s.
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
            // Primitive pairs with no integral over this basin contribute nothing, and skipping
            // them saves a pass over all orbitals.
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
            // Only the upper triangle is summed. The sums go straight into S, which is not cleared
            // here, so its entries must be zero beforehand.
            for (int qb = qa; qb < nmol; ++qb) row[qb] += x * t[qb];
          }
        }
        for (int qa = 0; qa < nmol; ++qa) {
          // The diagonal of a Hermitian matrix is real; this drops the imaginary part left by
          // rounding before the lower half is filled by conjugation.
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

// Sums the orbital products over the grid instead of using primitive integrals: dense voxels by
// sub-voxel points, the others by their node value. Each basin code has its own triangle in the
// accumulators, and the full matrices are unfolded from them at the end.
orbital_overlaps overlaps_on_cells(const field_context& ctx, const grid_kernels& k, const qct_record& qct, int nbas,
                                   const cell_rules& rules, int nthreads, progress_meter* progress) {
  const general_record& g = ctx.general;
  const mgrid_record& m = ctx.mgrid;
  orbital_overlaps s;
  nbas = covered_basins(nbas, qct);
  const int nmol = std::min(k.nmol, ctx.nmol);
  s.resize(nbas, std::max(nmol, 0));
  if (nmol <= 0 || m.npxyz <= 0) return s;
  // Imaginary parts are dropped only when both the kernels and the context are real.
  const bool real = k.real && ctx.real;
  const std::size_t tri = static_cast<std::size_t>(nmol) * (nmol + 1) / 2;
  const std::size_t per_basin = real ? tri : 2 * tri;
  const int npz = m.npz, ncol = k.ncol, h = k.ncolh;
  const double dv = m.dv, step_int = ctx.wfn.step_int;
  const std::vector<float>& rho = node_densities(m, g.okrho2);
  const basin_filter visit(qct, nbas);
  const field_request req{node_field::orbitals};
  check_request(k, req);
  const cell_sampler cells(ctx, k);
  struct scratch {
    kernel_scratch ks;
    cell_sample cs;
    gram_panel panel;
  };
  // One block of work is one grid line (i, j), and every block sums into (nbas + 1) triangles,
  // including one for code 0.
  const std::vector<double> sums = ordered_block_sums(
      static_cast<std::int64_t>(m.npx) * m.npy, (static_cast<std::size_t>(nbas) + 1) * per_basin, nthreads,
      [&] { return scratch{kernel_scratch(k), cell_sample(cells, max_order(rules)), gram_panel(nmol, h, real)}; },
      [&](scratch& sc, std::int64_t l, double* acc) {
        // The line's orbitals are evaluated at its first low-density node and reused for the rest;
        // a line without such a node skips the evaluation.
        bool evaluated = false;
        for (int kk = 0; kk < npz; ++kk) {
          // z runs fastest, so the nodes of line l are contiguous.
          const std::int64_t n = l * npz + kk;
          const int b = visit(m, n);
          if (b < 0) continue;
          sc.panel.target(acc + static_cast<std::size_t>(b) * per_basin);
          if (rho[static_cast<std::size_t>(n)] > step_int) {
            const node_place p = place(g, m, qct, n, b);
            // The factor 0.125 fits product weights that sum to 8, as three Gauss-Legendre rules
            // on [-1, 1] give, so that a cell's weights add up to dv.
            cell_values(cells, sc.cs, rules(p.d2), p.x, p.y, p.z,
                        [&](const double* row, double w, double, double, double) { sc.panel.add(row, 0.125 * dv * w); });
          } else {
            if (!evaluated) {
              eval_line(k, sc.ks, static_cast<int>(l / m.npy), static_cast<int>(l % m.npy), req, sc.ks.line.data());
              evaluated = true;
            }
            sc.panel.add(sc.ks.orbitals.data() + static_cast<std::size_t>(kk) * ncol, dv);
          }
        }
        // Up to three rows may still be waiting, and they belong to this line's accumulators, so
        // they must be added before the block ends.
        sc.panel.flush();
        if (progress) progress->advance(1);
      });
  const std::vector<char>& kept = visit.kept;
  for (int b = 0; b <= nbas; ++b) {
    if (!kept[static_cast<std::size_t>(b)]) continue;
    const double* re = sums.data() + static_cast<std::size_t>(b) * per_basin;
    const double* im = real ? nullptr : re + tri;
    // t follows the storage order of triangle_row: for nmol = 3 it meets (0,0), (0,1), (0,2),
    // (1,1), (1,2), (2,2).
    std::size_t t = 0;
    for (int a = 0; a < nmol; ++a)
      for (int c = a; c < nmol; ++c, ++t) {
        // The diagonal is set exactly real, and the conjugate written below makes the matrix
        // exactly Hermitian.
        const cplx_t v(re[t], a == c || real ? 0.0 : im[t]);
        s(b, a, c) = v;
        s(b, c, a) = std::conj(v);
      }
  }
  return s;
}

}  // namespace quorvin
