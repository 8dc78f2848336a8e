// Small dense-matrix helpers.
#include "numerics/matrix.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "state/errors.hpp"

namespace quorvin {

namespace {

// Works on dense matrices through flat column-by-column arrays: LU inversion, fully pivoted
// elimination with the determinant built on it, grouping of close entries, a float product and
// axis rotations. The inversion and the elimination both reduce a copy, so the input stays intact.
// The determinant reads the diagonal and the exchange records left by the elimination, and only
// after its flag reports a regular matrix. Size checks on the span routines come before any
// element is touched.
constexpr int small_order = 8;
constexpr double pivot_shift = 1e-10;

void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

// LU without pivoting on the copy aa (n x n), then the columns of the inverse
// by forward and back substitution. Work: aa and l (n*n each), b, d, x (n each).
void lu_inverse(int n, double* aa, double* l, double* b, double* d, double* x,
                std::span<double> c) {
  auto at = [n](int i, int j) { return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n; };
  for (std::size_t k = 0; k < static_cast<std::size_t>(n) * n; ++k) l[k] = 0.0;
  for (int k = 0; k < n - 1; ++k)
    for (int i = k + 1; i < n; ++i) {
      // The shift enters here and again in the back substitution, so both see the same pivot. With
      // a zero pivot and an entry of 1, coeff is 1e10.
      const double coeff = aa[at(i, k)] / (aa[at(k, k)] + pivot_shift);
      l[at(i, k)] = coeff;
      // Starting at column k + 1 leaves stale values below the diagonal of aa; the substitutions
      // read only its upper triangle and take the multipliers from l.
      for (int j = k + 1; j < n; ++j) aa[at(i, j)] -= coeff * aa[at(k, j)];
    }
  for (int i = 0; i < n; ++i) l[at(i, i)] = 1.0;
  // U is the upper triangle of aa (i <= j).
  for (int i = 0; i < n; ++i) b[i] = 0.0;
  // Pass k solves for the k-th unit vector, giving column k of the inverse; b[k] is cleared at the
  // end so the next pass starts from zeros.
  for (int k = 0; k < n; ++k) {
    b[k] = 1.0;
    d[0] = b[0];
    for (int i = 1; i < n; ++i) {
      d[i] = b[i];
      // No division is needed in this forward step because the diagonal of l is 1.
      for (int j = 0; j < i; ++j) d[i] -= l[at(i, j)] * d[j];
    }
    x[n - 1] = d[n - 1] / (aa[at(n - 1, n - 1)] + pivot_shift);
    for (int i = n - 2; i >= 0; --i) {
      x[i] = d[i];
      for (int j = n - 1; j > i; --j) x[i] -= aa[at(i, j)] * x[j];
      x[i] /= aa[at(i, i)] + pivot_shift;
    }
    for (int i = 0; i < n; ++i) c[at(i, k)] = x[i];
    b[k] = 0.0;
  }
}

}  // namespace

// Chooses where the scratch space lives and copies a into it before lu_inverse writes to c, which
// is what allows the two to share storage. An order of zero or less leaves c untouched.
void inverse(std::span<const double> a, std::span<double> c, int n) {
  if (n <= 0) return;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  require(a.size() >= nn && c.size() >= nn, "inverse: arrays shorter than n x n");
  if (n <= small_order) {
    // Room for the largest small order: 2 * 64 + 24 = 152 doubles. For n = 3, aa takes 0..8, l
    // 9..17, b 18..20, d 21..23 and x 24..26.
    std::array<double, 2 * small_order * small_order + 3 * small_order> work;
    double* aa = work.data();
    double* l = aa + nn;
    double* b = l + nn;
    for (std::size_t k = 0; k < nn; ++k) aa[k] = a[k];
    lu_inverse(n, aa, l, b, b + n, b + 2 * n, c);
    return;
  }
  std::vector<double> work(2 * nn + 3 * static_cast<std::size_t>(n));
  double* aa = work.data();
  double* l = aa + nn;
  double* b = l + nn;
  for (std::size_t k = 0; k < nn; ++k) aa[k] = a[k];
  lu_inverse(n, aa, l, b, b + n, b + 2 * n, c);
}

void tsrgt(double eps, int n, std::span<const double> a, int& it, std::span<double> c,
           std::span<int> kp, std::span<int> lp) {
  // Set before the early return, so an empty matrix counts as regular.
  it = 1;
  if (n <= 0) return;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  require(a.size() >= nn && c.size() >= nn && kp.size() >= static_cast<std::size_t>(n) &&
              lp.size() >= static_cast<std::size_t>(n),
          "tsrgt: arrays shorter than the order");
  auto at = [n](int i, int j) { return static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n; };
  for (std::size_t k = 0; k < nn; ++k) c[k] = a[k];
  // Identity entries mean "no exchange". The last entry, and those after an early stop, keep this
  // value.
  for (int k = 0; k < n; ++k) kp[k] = lp[k] = k;
  for (int k = 0; k < n - 1 && it == 1; ++k) {
    // Largest magnitude in rows k.. and columns k.., row by row; ties keep the first.
    int row = k, col = k;
    double best = std::fabs(c[at(k, k)]);
    for (int i = k; i < n; ++i)
      for (int j = k; j < n; ++j)
        if (std::fabs(c[at(i, j)]) > best) {
          best = std::fabs(c[at(i, j)]);
          row = i;
          col = j;
        }
    lp[k] = row;
    kp[k] = col;
    // best is the largest magnitude left, so nothing in the remaining block could serve as a
    // pivot; c stays partly reduced.
    if (best < eps) {
      it = 0;
      break;
    }
    // Rows are exchanged only from column k on, leaving stored multipliers where they are. Columns
    // are exchanged over full height because the finished rows above k belong to the same upper
    // triangle.
    for (int j = k; j < n; ++j) std::swap(c[at(k, j)], c[at(row, j)]);
    for (int i = 0; i < n; ++i) std::swap(c[at(i, k)], c[at(i, col)]);
    const double pivot = c[at(k, k)];
    for (int i = k + 1; i < n; ++i) {
      // The multiplier takes the place of the entry it eliminates, so the part of c below the
      // diagonal does not become zero.
      c[at(i, k)] /= pivot;
      for (int j = k + 1; j < n; ++j) c[at(i, j)] -= c[at(i, k)] * c[at(k, j)];
    }
  }
  // The loop ends before the last pivot, so it is tested here; for n = 1 this is the only test.
  if (it == 1 && std::fabs(c[at(n - 1, n - 1)]) < eps) it = 0;
}

double dmgt(double eps, int n, std::span<const double> a) {
  if (n <= 0) return 1.0 + pivot_shift;  // empty product
  std::vector<double> c(static_cast<std::size_t>(n) * n);
  std::vector<int> kp(n), lp(n);
  int it = 0;
  tsrgt(eps, n, a, it, c, kp, lp);
  if (it == 0) return pivot_shift;
  double d0 = 1.0;
  // A step of n + 1 walks the diagonal: 0, 4, 8 for n = 3.
  for (int k = 0; k < n; ++k) d0 *= c[static_cast<std::size_t>(k) * (n + 1)];
  int exchanges = 0;
  // Each real row or column exchange flips the sign. For the 2 x 2 matrix with rows (0, 1) and (1,
  // 0), one column exchange leaves the identity, so the product 1 becomes -1.
  for (int k = 0; k < n - 1; ++k) exchanges += (lp[k] != k) + (kp[k] != k);
  if (exchanges % 2 == 1) d0 = -d0;
  return d0 + pivot_shift;
}

void code_identiques(std::span<const double> mat_reelle, std::span<int> mat_codes, int n, int m) {
  if (n <= 0 || m <= 0) return;
  const std::size_t nm = static_cast<std::size_t>(n) * m;
  require(mat_reelle.size() >= nm && mat_codes.size() >= nm,
          "code_identiques: arrays shorter than n x m");
  std::vector<double> classes;  // founding value of class k + 1
  for (std::size_t k = 0; k < nm; ++k) mat_codes[k] = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) {
      const std::size_t e = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * n;
      const double x = mat_reelle[e];
      if (std::fabs(x) <= 0.01) continue;
      int code = 0;
      // The first match wins, not the closest: with founders 1.0 and 1.015, the entry 1.008 gets
      // code 1. Comparing with the founder keeps a class from drifting as members join.
      for (std::size_t c = 0; c < classes.size(); ++c)
        if (std::fabs(x - classes[c]) < 0.01) {
          code = static_cast<int>(c) + 1;
          break;
        }
      if (code == 0) {
        classes.push_back(x);
        code = static_cast<int>(classes.size());
      }
      mat_codes[e] = code;
    }
}

void mixmatrixmultiply(const float_matrix& mtx1, const float_matrix& mtx2, float_matrix& mtx3) {
  if (mtx1.cols != mtx2.rows) fail(" input array size not match\n");
  // The product is built apart and moved in at the end, so mtx3 may be one of the factors.
  float_matrix out{mtx1.rows, mtx2.cols,
                   std::vector<float>(static_cast<std::size_t>(mtx1.rows) * mtx2.cols, 0.0f)};
  for (int j = 0; j < out.cols; ++j)
    for (int i = 0; i < out.rows; ++i) {
      float s = 0.0f;
      for (int l = 0; l < mtx1.cols; ++l) s += mtx1(i, l) * mtx2(l, j);
      out(i, j) = s;
    }
  mtx3 = std::move(out);
}

// A quarter turn takes (0, 1, 0) to (0, 0, 1). Coordinates arrive by value, so the outputs may be
// the caller's own input variables.
void eulerx(double x, double y, double z, double teta, double& xp, double& yp, double& zp) {
  const double s = std::sin(teta), c = std::cos(teta);
  xp = x;
  yp = c * y - s * z;
  zp = s * y + c * z;
}

// A quarter turn takes (0, 0, 1) to (1, 0, 0), which is why the minus sign sits in the z row here.
void eulery(double x, double y, double z, double phi, double& xp, double& yp, double& zp) {
  const double s = std::sin(phi), c = std::cos(phi);
  xp = c * x + s * z;
  yp = y;
  zp = -s * x + c * z;
}

// A quarter turn takes (1, 0, 0) to (0, 1, 0).
void eulerz(double x, double y, double z, double psi, double& xp, double& yp, double& zp) {
  const double s = std::sin(psi), c = std::cos(psi);
  xp = c * x - s * y;
  yp = s * x + c * y;
  zp = z;
}

}  // namespace quorvin
