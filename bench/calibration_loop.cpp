// A plain compute loop for scale: the speed-up that compute-bound work gains on this machine
// from 1 to N threads. bench/whole_run.sh runs it beside whole quorvin2 runs, so that the whole
// run's speed-up is judged against what the machine gives at that moment.
//
// Each work unit sweeps a multiply-add over two arrays of 512 doubles that stay in the L1 cache,
// the elements independent of each other, so that the loop keeps the floating-point units busy as
// the field kernels do. (A loop of a few dependent chains would leave the units mostly idle: on
// processors whose cores run two hardware threads, or virtual processors that share physical
// cores, it gains from every thread and overstates what compute-bound code can gain.)
// Usage: calibration_loop <threads> [work units, default 3200]; prints the wall time (s).
#include <omp.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
  const int units = argc > 2 ? std::atoi(argv[2]) : 3200;
  constexpr int length = 512, sweeps = 6000;
  double sum = 0.0;
  const double start = omp_get_wtime();
#pragma omp parallel for num_threads(threads) schedule(dynamic) reduction(+ : sum)
  for (int u = 0; u < units; ++u) {
    double x[length], y[length];
    for (int i = 0; i < length; ++i) {
      x[i] = 1e-9 * (u + i);
      y[i] = 1.0;
    }
    for (int r = 0; r < sweeps; ++r)
      for (int i = 0; i < length; ++i) y[i] = y[i] * 0.999999999 + x[i];
    for (int i = 0; i < length; ++i) sum += y[i];
  }
  const double seconds = omp_get_wtime() - start;
  std::printf("%.6f %.17g\n", seconds, sum);
  return 0;
}
