#!/bin/sh
# Basin-phase benchmark: grid nodes per second of assign_grid on the density of benzene (medium
# grid, 5.3 M nodes) on 1 and 16 threads, beside a plain compute loop over as many nodes on the
# same thread counts (bench_basins, Google Benchmark), repeated, with the machine's load before
# and after. The speed-up of the basin phase is to be read against that of the compute loop.
# Usage: bench/basins.sh [build directory, default build-bench]
set -e
build=${1:-build-bench}
exe="$build/bench/bench_basins"
if [ ! -x "$exe" ]; then
  echo "build first: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DQUORVIN_BENCHMARKS=ON && cmake --build $build -j8 --target bench_basins" >&2
  exit 1
fi
echo "load before: $(cat /proc/loadavg)"
"$exe" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_min_time=1
echo "load after: $(cat /proc/loadavg)"
