// Symmetric eigen-solver: closed forms, matrices of known spectrum, an
// independent LAPACK solve (when the test is linked with LAPACK), residuals,
// orthonormality and the edge cases of the Jacobi iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "numerics/eigen_solver.hpp"

// The counting operator new below pairs with free(), which GCC cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Heap allocations made while `count_allocations` is set (the 3 x 3 path must make none).
namespace {
std::atomic<bool> count_allocations{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (count_allocations.load(std::memory_order_relaxed)) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

#ifdef QUORVIN_HAVE_LAPACK
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info);
#endif

namespace quorvin {
namespace {

using matrix = std::vector<double>;  // column by column

struct eigen_result {
  std::vector<double> values;
  matrix vectors;
};

eigen_result solve(const matrix& a, int n) {
  matrix d(n * n), v(n * n);
  diasym(a, d, v, n);
  eigen_result r{std::vector<double>(n), v};
  for (int k = 0; k < n; ++k) r.values[k] = d[k + k * n];
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (i != j) {
        EXPECT_EQ(d[i + j * n], 0.0);
      }
    }
  }
  return r;
}

// Q = product of n random Householder reflections: an exactly known orthogonal matrix.
matrix random_orthogonal(int n, std::mt19937_64& gen) {
  std::normal_distribution<double> g;
  matrix q(n * n, 0.0);
  for (int i = 0; i < n; ++i) q[i + i * n] = 1.0;
  for (int r = 0; r < n; ++r) {
    std::vector<double> u(n);
    double norm2 = 0;
    for (auto& x : u) {
      x = g(gen);
      norm2 += x * x;
    }
    for (int i = 0; i < n; ++i) {  // rows of Q times (I - 2 u u^T / |u|^2)
      double dot = 0;
      for (int l = 0; l < n; ++l) dot += q[i + l * n] * u[l];
      for (int l = 0; l < n; ++l) q[i + l * n] -= 2 * dot * u[l] / norm2;
    }
  }
  return q;
}

// A = Q diag(lambda) Q^T.
matrix with_spectrum(const matrix& q, const std::vector<double>& lambda, int n) {
  matrix a(n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < n; ++k) a[i + j * n] += q[i + k * n] * lambda[k] * q[j + k * n];
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) a[j + i * n] = a[i + j * n];  // exactly symmetric
  return a;
}

// Largest |column k of v - s * column k of ref| over the sign s that fits best.
double vector_error(const matrix& v, const matrix& ref, int n, int k) {
  double dot = 0;
  for (int i = 0; i < n; ++i) dot += v[i + k * n] * ref[i + k * n];
  const double s = dot < 0 ? -1.0 : 1.0;
  double e = 0;
  for (int i = 0; i < n; ++i) e = std::max(e, std::fabs(v[i + k * n] - s * ref[i + k * n]));
  return e;
}

void expect_orthonormal_eigenpairs(const matrix& a, const eigen_result& r, int n, double tol) {
  double norm = 0;
  for (double l : r.values) norm = std::max(norm, std::fabs(l));
  EXPECT_TRUE(std::is_sorted(r.values.begin(), r.values.end()));
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {  // ||A v - lambda v||, using the full symmetric a
      double res = -r.values[k] * r.vectors[i + k * n];
      for (int l = 0; l < n; ++l) res += a[i + l * n] * r.vectors[l + k * n];
      ASSERT_LE(std::fabs(res), tol * norm) << "residual, pair " << k;
    }
    for (int m = 0; m < n; ++m) {
      double dot = 0;
      for (int i = 0; i < n; ++i) dot += r.vectors[i + k * n] * r.vectors[i + m * n];
      ASSERT_NEAR(dot, k == m ? 1.0 : 0.0, tol) << "V^T V, entry " << k << "," << m;
    }
  }
}

TEST(EigenSolver, EdgeCasesOfTheIteration) {
  const double r2 = 1 / std::sqrt(2.0);
  struct entry {
    const char* name;
    int n;
    matrix a;
    std::vector<double> values;
    matrix vectors;
  };
  const entry table[] = {
      {"diagonal 3,1,2", 3, {3, 0, 0, 0, 1, 0, 0, 0, 2}, {1, 2, 3}, {0, 1, 0, 0, 0, 1, 1, 0, 0}},
      {"2x2 diag 2,2 off 1", 2, {2, 1, 1, 2}, {1, 3}, {r2, -r2, r2, r2}},
      {"lower triangle ignored", 3, {1, 5, 6, 0, 2, 7, 0, 0, 3}, {1, 2, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      {"order 1", 1, {-4.5}, {-4.5}, {1}},
      {"equal eigenvalues 2,2,1", 3, {2, 0, 0, 0, 2, 0, 0, 0, 1}, {1, 2, 2}, {0, 0, 1, 0, 1, 0, 1, 0, 0}},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.name);
    const auto r = solve(e.a, e.n);
    EXPECT_EQ(r.values, e.values);
    for (int k = 0; k < e.n * e.n; ++k) EXPECT_NEAR(r.vectors[k], e.vectors[k], 1e-15);
  }
  // One rotation with tangent 1 for the 2 x 2 case, then nothing is left.
  matrix v(4), d(2);
  int it_num = 0, rot_num = 0;
  jacobi_eigenvalue(2, matrix{2, 1, 1, 2}, 100, v, d, it_num, rot_num);
  EXPECT_EQ(rot_num, 1);
  EXPECT_EQ(it_num, 2);
}

// Off-diagonal entries far below 1e-6 are rotated away whatever the scale:
// the low-density Hessians of NCI and the Laplacian and MEP critical points.
TEST(EigenSolver, TinyHessiansComeBackRight) {
  const auto r = solve({0, 5e-7, 0, 5e-7, 0, 0, 0, 0, 1e-3}, 3);
  EXPECT_NEAR(r.values[0], -5e-7, 1e-22);
  EXPECT_NEAR(r.values[1], 5e-7, 1e-22);
  EXPECT_NEAR(r.values[2], 1e-3, 1e-18);
  const double r2 = 1 / std::sqrt(2.0);
  const matrix expected = {r2, -r2, 0, r2, r2, 0, 0, 0, 1};
  for (int k = 0; k < 3; ++k) EXPECT_LT(vector_error(r.vectors, expected, 3, k), 1e-15);

  // diag(1, 2) with off-diagonal b = 1e-7: the closed form 3/2 -+ sqrt(1/4 + b^2)
  // = 1 - b^2 / (sqrt(1/4 + b^2) + 1/2) and 2 + the same, with eigenvectors
  // along (lambda - 2, b) and (b, lambda - 1).
  const double b = 1e-7;
  const auto s = solve({1, b, b, 2}, 2);
  const double shift = b * b / (std::sqrt(0.25 + b * b) + 0.5);
  EXPECT_NEAR(s.values[0], 1 - shift, 2.3e-16);
  EXPECT_NEAR(s.values[1], 2 + shift, 4.5e-16);
  const double len = std::hypot(1 + shift, b);
  const matrix closed = {-(1 + shift) / len, b / len, b / len, (1 + shift) / len};
  for (int k = 0; k < 2; ++k) EXPECT_LT(vector_error(s.vectors, closed, 2, k), 1e-15);
}

// Matrices built as Q diag(lambda) Q^T from an exactly known orthogonal Q:
// eigenvalues to 1e-12 of the largest, eigenvectors to 1e-12, from 1e-8 to 1e8.
TEST(EigenSolver, KnownSpectraOfOrders3To50) {
  std::mt19937_64 gen(2024);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int n : {3, 4, 7, 12, 25, 50}) {
    for (double scale : {1e-8, 1.0, 1e8}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " scale=" << scale);
      // Spectrum with gaps of at least 0.5/n of its width (and signs mixed).
      std::vector<double> lambda(n);
      for (int k = 0; k < n; ++k) lambda[k] = scale * (-1.0 + 2.0 * (k + 0.25 * (1 + unit(gen))) / n);
      const matrix q = random_orthogonal(n, gen);
      const matrix a = with_spectrum(q, lambda, n);
      const auto r = solve(a, n);
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(r.values[k], lambda[k], 1e-12 * scale) << "eigenvalue " << k;
        EXPECT_LT(vector_error(r.vectors, q, n, k), 1e-12) << "eigenvector " << k;
      }
      expect_orthonormal_eigenpairs(a, r, n, 1e-13);
    }
  }
}

TEST(EigenSolver, DegenerateSpectrumGivesAnOrthonormalBasis) {
  std::mt19937_64 gen(5);
  const int n = 6;
  const std::vector<double> lambda = {-1, 1, 1, 1, 2, 2};
  const matrix a = with_spectrum(random_orthogonal(n, gen), lambda, n);
  const auto r = solve(a, n);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(r.values[k], lambda[k], 1e-14);
  expect_orthonormal_eigenpairs(a, r, n, 1e-14);
}

TEST(EigenSolver, RandomSymmetricMatricesAgainstLapack) {
  std::mt19937_64 gen(99);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int n = 3; n <= 50; n += (n < 10 ? 1 : 8)) {
    for (int rep = 0; rep < 3; ++rep) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " rep=" << rep);
      matrix a(n * n);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) a[i + j * n] = a[j + i * n] = unit(gen);
      const auto r = solve(a, n);
      expect_orthonormal_eigenpairs(a, r, n, 1e-13);
#ifdef QUORVIN_HAVE_LAPACK
      matrix w = a;
      std::vector<double> lam(n);
      int lwork = -1, info = 0;
      double query = 0;
      dsyev_("V", "U", &n, w.data(), &n, lam.data(), &query, &lwork, &info);
      lwork = static_cast<int>(query);
      std::vector<double> work(lwork);
      dsyev_("V", "U", &n, w.data(), &n, lam.data(), work.data(), &lwork, &info);
      ASSERT_EQ(info, 0);
      double norm = 0;
      for (double l : lam) norm = std::max(norm, std::fabs(l));
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(r.values[k], lam[k], 1e-12 * norm);
        EXPECT_LT(vector_error(r.vectors, w, n, k), 1e-12);
      }
#endif
    }
  }
#ifndef QUORVIN_HAVE_LAPACK
  GTEST_SKIP() << "LAPACK not linked: residual and orthonormality checked only";
#endif
}

TEST(EigenSolver, SameArrayAsInputAndEigenvalueOutput) {
  matrix t = {2, 1, 0, 1, 2, 0, 0, 0, 5};
  matrix v(9);
  diasym(t, t, v, 3);
  EXPECT_EQ(t, (matrix{1, 0, 0, 0, 3, 0, 0, 0, 5}));
  matrix u = {4, 0, 0, 1}, du(4);
  diasym(u, du, u, 2);  // v on the input's storage: the input is copied first
  EXPECT_EQ(du, (matrix{1, 0, 0, 4}));
  EXPECT_EQ(u, (matrix{0, 1, 1, 0}));
}

TEST(EigenSolver, ThreeByThreePathAllocatesNothing) {
  const matrix a = {1e-4, 2e-5, -3e-5, 2e-5, -2e-4, 1e-6, -3e-5, 1e-6, 5e-5};
  matrix d(9), v(9);
  allocations = 0;
  count_allocations = true;
  for (int k = 0; k < 100; ++k) diasym(a, d, v, 3);
  count_allocations = false;
  EXPECT_EQ(allocations.load(), 0);
}

TEST(EigenSolver, NonFiniteInputEndsAndShortArraysAreRefused) {
  matrix a = {1, NAN, NAN, 1};
  matrix d(4), v(4);
  diasym(a, d, v, 2);  // returns after at most 100 sweeps
  matrix small(3);
  EXPECT_THROW(diasym(a, d, small, 2), std::invalid_argument);
  matrix untouched = {7, 7};
  diasym(a, untouched, untouched, 0);
  EXPECT_EQ(untouched, (matrix{7, 7}));
}

TEST(MatrixUtilities, NormsIdentityAndEigenResidual) {
  matrix a = {3, 4, 0, 0};
  EXPECT_DOUBLE_EQ(r8mat_norm_fro(2, 2, a), 5.0);
  matrix id(9);
  r8mat_identity(3, id);
  EXPECT_EQ(id, (matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  std::vector<double> diag(3);
  r8mat_diag_get_vector(3, matrix{1, 9, 9, 9, 2, 9, 9, 9, 3}, diag);
  EXPECT_EQ(diag, (std::vector<double>{1, 2, 3}));
  // diag(1, 2) with the claimed pairs (e1, 1) and (e2, 5): residual |2 - 5| = 3.
  EXPECT_DOUBLE_EQ(r8mat_is_eigen_right(2, 2, matrix{1, 0, 0, 2}, matrix{1, 0, 0, 1},
                                        std::vector<double>{1, 5}),
                   3.0);
}

}  // namespace
}  // namespace quorvin
