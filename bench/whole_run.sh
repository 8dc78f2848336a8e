#!/bin/sh
# Whole-run scaling: the wall time of `quorvin2 wfn:benzene.wfn function:elf only_grid proc:N`
# (reading, screening, the ELF and density grids, the field cube written, the summaries) on 1
# and N threads, against the wall time of a plain compute loop (calibration_loop: a multiply-add
# sweep over arrays in the L1 cache, about as long on one thread) on the same thread counts.
# The runs are interleaved and repeated, each started once the machine is idle; the best times
# (other processes only ever add time) give the whole run's speed-up, the loop's speed-up and
# their ratio, which does not depend on how fast the machine is. The medians are printed beside
# them: on a busy machine they show how much the load moved the figures.
# Usage: bench/whole_run.sh [build directory, default build-bench] [threads, default 16] [repetitions, default 7]
set -e
build=${1:-build-bench}
threads=${2:-16}
reps=${3:-7}
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$build/quorvin2"
calib="$build/bench/calibration_loop"
for f in "$exe" "$calib"; do
  if [ ! -x "$f" ]; then
    echo "build first: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release -DQUORVIN_BENCHMARKS=ON && cmake --build $build -j8" >&2
    exit 1
  fi
done
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
calib=$(cd "$(dirname "$calib")" && pwd)/$(basename "$calib")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/data/benzene/benzene.wfn" "$work/"
cd "$work"

now() { date +%s.%N; }
# Wall time of the whole run on $1 threads.
run_time() {
  t0=$(now)
  "$exe" wfn:benzene.wfn function:elf only_grid proc:"$1" > /dev/null
  t1=$(now)
  echo "$t0 $t1" | awk '{ printf "%.4f\n", $2 - $1 }'
}
# Wall time of the calibration loop on $1 threads.
loop_time() { "$calib" "$1" | awk '{ printf "%.4f\n", $1 }'; }
# Waits (at most a minute) until the processors are at least 90% idle over 0.3 s, so that runs
# start on a quiet machine when other work comes and goes.
cpu_times() { awk '/^cpu / { print $5 + $6, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9 }' /proc/stat; }
wait_idle() {
  [ -r /proc/stat ] || return 0
  waited=0
  while [ "$waited" -lt 200 ]; do
    a=$(cpu_times); sleep 0.3; b=$(cpu_times)
    if echo "$a $b" | awk '{ exit !(($3 - $1) >= 0.9 * ($4 - $2)) }'; then return 0; fi
    waited=$((waited + 1))
  done
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { sort -n | head -1; }

echo "load before: $(cat /proc/loadavg)"
: > run1; : > runn; : > loop1; : > loopn
i=0
while [ "$i" -lt "$reps" ]; do
  wait_idle; loop_time 1 >> loop1
  wait_idle; run_time 1 >> run1
  wait_idle; loop_time "$threads" >> loopn
  wait_idle; run_time "$threads" >> runn
  i=$((i + 1))
done
echo "load after:  $(cat /proc/loadavg)"
report() {
  r1=$($1 < run1); rn=$($1 < runn); l1=$($1 < loop1); ln=$($1 < loopn)
  echo "$2: whole run 1 thread $r1 s, $threads threads $rn s; plain loop 1 thread $l1 s, $threads threads $ln s"
  echo "$r1 $rn $l1 $ln" | awk -v what="$2" '{ s = $1 / $2; c = $3 / $4;
    printf "%s: whole-run speed-up %.2f, calibration speed-up %.2f, ratio %.2f\n", what, s, c, s / c }'
}
report median "median of $reps"
report best "best of $reps"
