// Speed of the numerical toolkit's hot routines: the 3 x 3 eigen-solver and
// inverse of the critical-point and NCI loops, a larger diagonalisation, the
// grid-sized quicksort and a Lebedev copy.
#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

#include "numerics/eigen_solver.hpp"
#include "numerics/matrix.hpp"
#include "numerics/quadrature.hpp"
#include "numerics/sorting.hpp"

namespace {

// Stored column by column, with element (i, j) at i + j * n. Each off-diagonal value is drawn once
// and written to both triangles, so the matrix is exactly symmetric; for n = 3, i = 0, j = 1 fills
// a[3] and a[1]. The fixed seed repeats the same matrix on each run.
std::vector<double> random_symmetric(int n, unsigned seed, double scale) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<double> a(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) a[i + j * n] = a[j + i * n] = scale * unit(gen);
  return a;
}

void BM_diasym_3x3(benchmark::State& state) {
  // The matrix is const, so each iteration solves the same problem and needs no fresh copy.
  const auto a = random_symmetric(3, 1, 1e-3);
  std::vector<double> d(9), v(9);
  for (auto _ : state) {
    quorvin::diasym(a, d, v, 3);
    benchmark::DoNotOptimize(d.data());
  }
}
BENCHMARK(BM_diasym_3x3);

void BM_diasym_n(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto a = random_symmetric(n, 2, 1.0);
  std::vector<double> d(n * n), v(n * n);
  for (auto _ : state) {
    quorvin::diasym(a, d, v, n);
    benchmark::DoNotOptimize(d.data());
  }
}
BENCHMARK(BM_diasym_n)->Arg(10)->Arg(50);

void BM_inverse_3x3(benchmark::State& state) {
  auto a = random_symmetric(3, 3, 1.0);
  // Steps of 4 hit the diagonal of a 3 x 3 matrix (0, 4, 8). It ends up at 2 or more while the two
  // other entries of a row sum to less than 2 in size, so the matrix is diagonally dominant and
  // surely invertible.
  for (int i = 0; i < 3; ++i) a[i * 4] += 3.0;
  std::vector<double> c(9);
  for (auto _ : state) {
    quorvin::inverse(a, c, 3);
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_inverse_3x3);

void BM_quicksort_grid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> keys(n);
  for (auto& k : keys) k = unit(gen);
  for (auto _ : state) {
    // The sort works in place, so each iteration needs unsorted keys, an identity index list and a
    // new pivot sequence; building them stays outside the timing. Without the copy, later
    // iterations would sort sorted data.
    state.PauseTiming();
    std::vector<double> a = keys;
    std::vector<int> li(n), lj(n), lk(n);
    std::iota(li.begin(), li.end(), 0);
    quorvin::pivot_sequence seq;
    state.ResumeTiming();
    quorvin::quicksort(seq, a, li, lj, lk, 0, n - 1);
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_quicksort_grid)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_lebedev_5810(benchmark::State& state) {
  std::vector<double> t(5810), p(5810), w(5810);
  for (auto _ : state) {
    benchmark::DoNotOptimize(quorvin::lebedev(5810, t, p, w));
  }
}
BENCHMARK(BM_lebedev_5810);

}  // namespace
