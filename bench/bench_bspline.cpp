// Grid spline: fitting a 150^3 field grid, and 10^6 random evaluations of the
// value and of value + gradient + Hessian, serial and on many threads, with
// the reference evaluation db3val for comparison.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "grid/bspline.hpp"
#include "grid/spline_grid.hpp"

namespace {

using namespace quorvin;

// Times the spline code on one shared grid object, which holds the sampled field, the fitted
// coefficients and a million random points. build_spline_f fills the coefficients in the cube
// record, and the evaluation cases read them back at those points. Each evaluation case fits once
// before its timed loop, so it needs no other case to have run first. Results are summed and
// handed to DoNotOptimize, which keeps the compiler from dropping the calls.
constexpr int n150 = 150;
constexpr int nevals = 1000000;

// A 150^3 grid of 0.1 bohr with a smooth density-like field.
struct bench_grid {
  general_record general;
  mgrid_record mgrid;
  cube_record cube;
  std::vector<double> px, py, pz;

  bench_grid() {
    mgrid.npx = mgrid.npy = mgrid.npz = n150;
    // The cast makes the product 64-bit. 150^3 = 3,375,000 would fit an int, but a side above 1290
    // would not.
    mgrid.npxyz = static_cast<std::int64_t>(n150) * n150 * n150;
    mgrid.sx = {0.1, 0.0, 0.0};
    mgrid.sy = {0.0, 0.1, 0.0};
    mgrid.sz = {0.0, 0.0, 0.1};
    mgrid.dx = mgrid.dy = mgrid.dz = 0.1 + 1e-10;
    mgrid.fdx = mgrid.fdy = mgrid.fdz = 0.1;
    general.xorigin = general.yorigin = general.zorigin = -7.5;
    general.fxmin = general.fymin = general.fzmin = -7.5;
    // The upper bound is 150 steps from the origin, at 7.5, one step beyond the last node at -7.5
    // + 149 * 0.1 = 7.4.
    general.fxmax = general.fymax = general.fzmax = -7.5 + n150 * 0.1;
    mgrid.grf.resize(static_cast<std::size_t>(mgrid.npxyz));
    for (int i = 0; i < n150; ++i)
      for (int j = 0; j < n150; ++j)
        for (int k = 0; k < n150; ++k) {
          const double x = -7.5 + 0.1 * i, y = -7.5 + 0.1 * j, z = -7.5 + 0.1 * k;
          // The last axis runs fastest: node (1, 2, 3) is stored at (1 * 150 + 2) * 150 + 3 =
          // 22803.
          mgrid.grf[(static_cast<std::size_t>(i) * n150 + j) * n150 + k] =
              static_cast<float>(std::exp(-0.3 * (x * x + y * y + z * z)) +
                                 0.2 * std::exp(-(x - 1) * (x - 1) - y * y - 2 * z * z));
        }
    std::mt19937 gen(42);
    // The range stays one step inside the nodes, which span -7.5 to 7.4, and the fixed seed gives
    // the same points in every run.
    std::uniform_real_distribution<double> u(-7.4, 7.3);
    px.resize(nevals);
    py.resize(nevals);
    pz.resize(nevals);
    for (int m = 0; m < nevals; ++m) {
      px[m] = u(gen);
      py[m] = u(gen);
      pz[m] = u(gen);
    }
  }
};

// Built on the first call, outside the timed loops, and then shared by all the cases. Changes to
// nbproc and the coefficients persist, so each case sets what it depends on.
bench_grid& grid() {
  static bench_grid g;
  return g;
}

void BM_FitGrid150(benchmark::State& state) {
  bench_grid& g = grid();
  g.general.nbproc = static_cast<int>(state.range(0));
  for (auto _ : state) {
    build_spline_f(g.general, g.mgrid, g.cube);
    benchmark::DoNotOptimize(g.cube.fscoef.data());
  }
  const double grid_mb = g.mgrid.grf.size() * sizeof(float) / 1048576.0;
  // Capacity is used, not size, so that spare room held by the vector counts as memory too.
  const double coef_mb = g.cube.fscoef.capacity() * sizeof(double) / 1048576.0;
  state.counters["grid_MB"] = grid_mb;
  state.counters["spline_MB"] = coef_mb;
}
// Wall time is measured because the CPU time of the main thread would leave out the work of the
// other threads.
BENCHMARK(BM_FitGrid150)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvalValue(benchmark::State& state) {
  bench_grid& g = grid();
  g.general.nbproc = 16;
  build_spline_f(g.general, g.mgrid, g.cube);
  const int nt = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double sum = 0.0;
#pragma omp parallel for num_threads(nt) schedule(static) reduction(+ : sum)
    // Each thread adds to its own copy of sum, and the copies are combined at the end of the loop.
    for (int m = 0; m < nevals; ++m)
      sum += eval_spline(g.general, g.mgrid, g.cube, g.px[m], g.py[m], g.pz[m], spline_field);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nevals);
}
BENCHMARK(BM_EvalValue)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EvalValueGradHessian(benchmark::State& state) {
  bench_grid& g = grid();
  g.general.nbproc = 16;
  build_spline_f(g.general, g.mgrid, g.cube);
  const int nt = static_cast<int>(state.range(0));
  for (auto _ : state) {
    double sum = 0.0;
#pragma omp parallel for num_threads(nt) schedule(static) reduction(+ : sum)
    for (int m = 0; m < nevals; ++m) {
      const spline_point p =
          eval_spline_d2(g.general, g.mgrid, g.cube, g.px[m], g.py[m], g.pz[m], spline_field);
      // One number from each part of the result enters the sum, so that value, gradient and
      // Hessian are all used.
      sum += p.f + p.grad[0] + p.hess[1][2];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nevals);
}
BENCHMARK(BM_EvalValueGradHessian)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Points along short walks (as in critical-point searches and steepest-ascent
// paths): consecutive points 0.02 bohr apart, so the coefficients stay cached.
void BM_EvalValueLocalWalk(benchmark::State& state) {
  bench_grid& g = grid();
  g.general.nbproc = 16;
  build_spline_f(g.general, g.mgrid, g.cube);
  for (auto _ : state) {
    double sum = 0.0;
    for (int m = 0; m < nevals; ++m) {
      // Each start serves 100 steps, so 10,000 starts cover the million evaluations. For m = 250
      // the start is number 2 and the offset is 0.02 * 50 = 1.0.
      const double s = 0.02 * (m % 100);
      sum += eval_spline(g.general, g.mgrid, g.cube, g.px[m / 100] * 0.8 + s,
                         g.py[m / 100] * 0.8 + s, g.pz[m / 100] * 0.8 - s, spline_field);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nevals);
}
BENCHMARK(BM_EvalValueLocalWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The general evaluation (db3val) on the same coefficients, for comparison:
// its x-fastest layout is the node order with the axes named z, y, x.
void BM_Db3valReference(benchmark::State& state) {
  bench_grid& g = grid();
  g.general.nbproc = 16;
  build_spline_f(g.general, g.mgrid, g.cube);
  // Scratch space for order 4 on each axis: 4 * 4, 4 and 3 * 4 values. It is allocated once,
  // outside the timed loop.
  std::vector<double> t1(16), t2(4), work(12);
  for (auto _ : state) {
    double sum = 0.0;
    for (int m = 0; m < nevals; ++m) {
      // Reset for every point, so no call sees what an earlier one left in these variables.
      int a = 0, b = 0, c = 0, d = 0, e = 0, st = 0;
      sum += db3val(g.pz[m], g.py[m], g.px[m], 0, 0, 0, g.cube.tz, g.cube.ty, g.cube.tx, n150, n150,
                    n150, 4, 4, 4, {g.cube.fscoef, {n150, n150, n150}}, st, a, b, c, d, e, t1, t2,
                    work, true);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * nevals);
}
BENCHMARK(BM_Db3valReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
