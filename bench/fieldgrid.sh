#!/bin/sh
# Grid-stage benchmark: nodes per second of the density and ELF grids of benzene and octane on
# 1 and 16 threads (bench_fieldgrid, Google Benchmark), repeated, with the machine's load before
# and after; then the peak resident memory of one whole ELF grid stage of benzene in a process
# of its own.
# Usage: bench/fieldgrid.sh [build directory, default build-bench]
set -e
build=${1:-build-bench}
exe="$build/bench/bench_fieldgrid"
if [ ! -x "$exe" ]; then
  echo "build first: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DQUORVIN_BENCHMARKS=ON && cmake --build $build -j8 --target bench_fieldgrid" >&2
  exit 1
fi
echo "load before: $(cat /proc/loadavg)"
"$exe" --benchmark_filter='field_grid|density_grid' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_min_time=1
echo "load after: $(cat /proc/loadavg)"
"$exe" --benchmark_filter='stage'
