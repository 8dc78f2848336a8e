// Cyclic Jacobi eigen-solver for real symmetric matrices.
#include "numerics/eigen_solver.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorvin {

namespace {

// Turns a failed size check into an exception before any array is touched; the message names the
// calling routine.
void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

// Power of two s such that max |a(i, j)| / s lies in [1, 2) over the entries
// that enter (diagonal and strict upper triangle); 1 for a zero or non-finite matrix.
double power_of_two_scale(int n, const double* aa) {
  // Matrices are stored by columns, with element (i, j) at i + j * n. Reading only i <= j means
  // that the lower triangle has no influence on the scale.
  double m = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) {
      const double x = std::fabs(aa[i + j * n]);
      if (x > m) m = x;
    }
  if (!(m > 0.0) || !std::isfinite(m)) return 1.0;
  int e = 0;
  std::frexp(m, &e);  // m = f * 2^e, f in [0.5, 1)
  // For a largest entry of 6, frexp gives 0.75 * 2^3, so the scale is 2^2 = 4 and the scaled entry
  // is 1.5.
  return std::ldexp(1.0, e - 1);
}

// The Jacobi sweeps on work storage a (n*n), bw and zw (n each). N > 0 fixes
// the order at compile time (the 3 x 3 path); N = 0 takes it from n.
template <int N>
void jacobi_core(int n_arg, const double* aa, int it_max, double* v, double* d, double* a,
                 double* bw, double* zw, int& it_num, int& rot_num) {
  const int n = N > 0 ? N : n_arg;
  const double scale = power_of_two_scale(n, aa);
  const double inv_scale = 1.0 / scale;
  for (int k = 0; k < n * n; ++k) a[k] = aa[k] * inv_scale;  // exact: power of two
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) v[i + j * n] = i == j ? 1.0 : 0.0;
  for (int i = 0; i < n; ++i) {
    // d holds the running diagonal, bw its value at the start of the sweep and zw the sum of the
    // changes made during the sweep. The diagonal of a itself is not updated after this.
    d[i] = a[i + i * n];
    bw[i] = d[i];
    zw[i] = 0.0;
  }
  it_num = 0;
  rot_num = 0;

  for (int sweep = 1; sweep <= it_max; ++sweep) {
    // Counts the sweep that finds convergence too, so a diagonal matrix reports one sweep and no
    // rotation. A result below it_max means that the loop ended by convergence.
    it_num = sweep;
    double off = 0.0;
    for (int j = 1; j < n; ++j)
      for (int i = 0; i < j; ++i) off += a[i + j * n] * a[i + j * n];
    // Small elements wait until the larger ones are reduced. For n = 3 with off-diagonal entries
    // 3, 4 and 0 the threshold is 5 / 12, about 0.42. At the start of a sweep the largest entry is
    // above this limit, so each sweep has work to do until the sum is zero.
    const double thresh = std::sqrt(off) / (4 * n);
    if (thresh == 0.0) break;  // the off-diagonal part is exactly zero

    for (int p = 0; p < n - 1; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[p + q * n];
        const double gapq = 10.0 * std::fabs(apq);
        // Adding ten times the element and comparing with the bare diagonal tests whether it is
        // lost in rounding: beside a diagonal of 1, an element of 1e-18 leaves the sum unchanged.
        const double termp = gapq + std::fabs(d[p]);
        const double termq = gapq + std::fabs(d[q]);
        // Negligible beside both diagonal entries: drop it (after the first sweeps).
        if (sweep > 4 && termp == std::fabs(d[p]) && termq == std::fabs(d[q])) {
          a[p + q * n] = 0.0;
          continue;
        }
        // The negated test also skips the pair when a value is NaN. Past this line apq is nonzero,
        // because thresh is above zero, so the division by apq below is valid.
        if (!(std::fabs(apq) >= thresh)) continue;

        double h = d[q] - d[p];
        double t;
        if (std::fabs(h) + gapq == std::fabs(h)) {
          // h cannot be zero here, since a nonzero gapq would then have changed the sum. This
          // branch also avoids squaring a very large theta.
          t = apq / h;  // tiny angle: tan = apq / h to working precision
        } else {
          const double theta = 0.5 * h / apq;
          // Takes the smaller root for the tangent, so the rotation is at most 45 degrees. With
          // d[p] = 1, d[q] = 3 and apq = 1, theta is 1 and t is 0.4142; the diagonal becomes
          // 0.5858 and 3.4142, the eigenvalues of that 2 x 2 block. Equal diagonals give theta = 0
          // and t = 1.
          t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(1.0 + t * t);
        const double s = t * c;
        // Tangent of half the angle. It lets rotate() write c * g - s * h as g plus a small
        // correction, which loses less to rounding when the angle is small.
        const double tau = s / (1.0 + c);
        h = t * apq;

        zw[p] -= h;
        zw[q] += h;
        d[p] -= h;
        d[q] += h;
        a[p + q * n] = 0.0;

        auto rotate = [s, tau](double& g, double& hh) {
          const double g0 = g, h0 = hh;
          g = g0 - s * (h0 + g0 * tau);
          hh = h0 + s * (g0 - h0 * tau);
        };
        // The three loops together visit the other elements of rows and columns p and q, using
        // only the upper triangle. For n = 4, p = 0, q = 2 the first loop is empty, the second
        // pairs (0,1) with (1,2), and the third pairs (0,3) with (2,3).
        for (int j = 0; j < p; ++j) rotate(a[j + p * n], a[j + q * n]);
        for (int j = p + 1; j < q; ++j) rotate(a[p + j * n], a[j + q * n]);
        for (int j = q + 1; j < n; ++j) rotate(a[p + j * n], a[q + j * n]);
        // Applying the same rotation to the columns of v builds up the eigenvectors; column j
        // belongs to d[j].
        for (int j = 0; j < n; ++j) rotate(v[j + p * n], v[j + q * n]);
        ++rot_num;
      }
    }
    // The diagonal is rebuilt from its value at the start of the sweep plus the collected changes,
    // which limits the rounding error left by many single updates.
    for (int i = 0; i < n; ++i) {
      bw[i] += zw[i];
      d[i] = bw[i];
      zw[i] = 0.0;
    }
  }

  // Ascending order by selection (the first of equal smallest values wins).
  for (int k = 0; k < n - 1; ++k) {
    int m = k;
    for (int l = k + 1; l < n; ++l)
      if (d[l] < d[m]) m = l;
    if (m != k) {
      std::swap(d[k], d[m]);
      // The eigenvector column has to move with its eigenvalue, or the pairs no longer match.
      for (int i = 0; i < n; ++i) std::swap(v[i + k * n], v[i + m * n]);
    }
  }
  // Scaling the matrix scales its eigenvalues but not its eigenvectors, so only d is converted
  // back.
  for (int i = 0; i < n; ++i) d[i] *= scale;
}

// Small orders run on stack storage; larger ones allocate their work arrays.
constexpr int small_order = 8;

void jacobi_dispatch(int n, const double* aa, int it_max, double* v, double* d, int& it_num,
                     int& rot_num) {
  if (n <= small_order) {
    // Room for the largest small order: 64 values for the matrix and 8 each for bw and zw. It
    // needs no initial values, because the core fills all three parts before reading them.
    std::array<double, small_order * small_order + 2 * small_order> work;
    double* a = work.data();
    double* bw = a + n * n;
    double* zw = bw + n;
    if (n == 3)
      jacobi_core<3>(3, aa, it_max, v, d, a, bw, zw, it_num, rot_num);
    else
      jacobi_core<0>(n, aa, it_max, v, d, a, bw, zw, it_num, rot_num);
    return;
  }
  std::vector<double> work(static_cast<std::size_t>(n) * n + 2 * static_cast<std::size_t>(n));
  double* a = work.data();
  double* bw = a + static_cast<std::size_t>(n) * n;
  double* zw = bw + n;
  jacobi_core<0>(n, aa, it_max, v, d, a, bw, zw, it_num, rot_num);
}

}  // namespace

void jacobi_eigenvalue(int n, std::span<const double> aa, int it_max, std::span<double> v,
                       std::span<double> d, int& it_num, int& rot_num) {
  // The counters are reset before the checks, so they are defined for an empty matrix and when the
  // size check throws.
  it_num = 0;
  rot_num = 0;
  if (n <= 0) return;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  require(aa.size() >= nn && v.size() >= nn && d.size() >= static_cast<std::size_t>(n),
          "jacobi_eigenvalue: arrays shorter than the order");
  // aa may share storage with v: the core copies aa before it writes v.
  if (n <= small_order) {
    std::array<double, small_order * small_order> in;
    // Copies only the n * n entries in use; the rest of the buffer is neither set nor read.
    for (std::size_t k = 0; k < nn; ++k) in[k] = aa[k];
    jacobi_dispatch(n, in.data(), it_max, v.data(), d.data(), it_num, rot_num);
  } else {
    std::vector<double> in(aa.begin(), aa.begin() + nn);
    jacobi_dispatch(n, in.data(), it_max, v.data(), d.data(), it_num, rot_num);
  }
}

// Here d receives a full n x n matrix with the ascending eigenvalues on its diagonal, unlike
// jacobi_eigenvalue, which returns a vector. The eigenvalues therefore pass through eig. d and v
// must not overlap, since d is cleared after v is written.
void diasym(std::span<const double> a, std::span<double> d, std::span<double> v, int n) {
  if (n <= 0) return;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  require(a.size() >= nn && d.size() >= nn && v.size() >= nn,
          "diasym: arrays shorter than the order");
  int it_num = 0, rot_num = 0;
  if (n <= small_order) {
    std::array<double, small_order * small_order> in;
    std::array<double, small_order> eig;
    for (std::size_t k = 0; k < nn; ++k) in[k] = a[k];
    jacobi_dispatch(n, in.data(), 100, v.data(), eig.data(), it_num, rot_num);
    for (std::size_t k = 0; k < nn; ++k) d[k] = 0.0;
    for (int k = 0; k < n; ++k) d[k + static_cast<std::size_t>(k) * n] = eig[k];
  } else {
    std::vector<double> in(a.begin(), a.begin() + nn), eig(n);
    jacobi_dispatch(n, in.data(), 100, v.data(), eig.data(), it_num, rot_num);
    for (std::size_t k = 0; k < nn; ++k) d[k] = 0.0;
    for (int k = 0; k < n; ++k) d[k + static_cast<std::size_t>(k) * n] = eig[k];
  }
}

double r8mat_norm_fro(int m, int n, std::span<const double> a) {
  // An empty matrix has norm 0 and is answered before the size check, so the span may be empty as
  // well.
  if (m <= 0 || n <= 0) return 0.0;
  const std::size_t mn = static_cast<std::size_t>(m) * n;
  require(a.size() >= mn, "r8mat_norm_fro: array shorter than m x n");
  double s = 0.0;
  for (std::size_t k = 0; k < mn; ++k) s += a[k] * a[k];
  return std::sqrt(s);
}

void r8mat_diag_get_vector(int n, std::span<const double> a, std::span<double> v) {
  if (n <= 0) return;
  require(a.size() >= static_cast<std::size_t>(n) * n && v.size() >= static_cast<std::size_t>(n),
          "r8mat_diag_get_vector: arrays shorter than the order");
  // Diagonal entries lie n + 1 apart in column storage; the index is widened before multiplying so
  // that large orders do not overflow int.
  for (int i = 0; i < n; ++i) v[i] = a[i + static_cast<std::size_t>(i) * n];
}

void r8mat_identity(int n, std::span<double> a) {
  if (n <= 0) return;
  require(a.size() >= static_cast<std::size_t>(n) * n, "r8mat_identity: array shorter than n x n");
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a[i + static_cast<std::size_t>(j) * n] = i == j ? 1.0 : 0.0;
}

double r8mat_is_eigen_right(int n, int k, std::span<const double> a, std::span<const double> x,
                            std::span<const double> lambda) {
  if (n <= 0 || k <= 0) return 0.0;
  require(a.size() >= static_cast<std::size_t>(n) * n &&
              x.size() >= static_cast<std::size_t>(n) * k &&
              lambda.size() >= static_cast<std::size_t>(k),
          "r8mat_is_eigen_right: arrays shorter than the orders");
  // Returns the Frobenius norm of A X - X L, where L is the diagonal matrix of lambda and X has
  // one eigenvector per column; exact pairs give 0. Both triangles of a are read here, whereas the
  // solver uses only the upper one, so a matrix that is not symmetric can show a large residual.
  double s = 0.0;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < n; ++i) {
      double r = -x[i + static_cast<std::size_t>(j) * n] * lambda[j];
      for (int l = 0; l < n; ++l)
        r += a[i + static_cast<std::size_t>(l) * n] * x[l + static_cast<std::size_t>(j) * n];
      s += r * r;
    }
  return std::sqrt(s);
}

}  // namespace quorvin
