#!/bin/sh
# Wavefunction-only runs on large wavefunctions: the wall time and peak resident memory of
# `quorvin2 wfn:pN.wfn function:fwv proc:T` (reading, the molecular properties, the report and
# summaries) for wavefunctions of N primitives written by bench/make_wfn.py (centres 2.8 bohr
# apart carrying 40 s, p and d primitives each, one orbital), on 1 and T threads. Each figure is
# the best of a few runs (other processes only ever add time); /usr/bin/time -v gives the memory.
# Usage: bench/wavefunction_scaling.sh [build directory, default build-bench] [threads, default 16]
#        [function, default fwv] [shape: cluster or chain, default cluster] [sizes ...]
# (default sizes 500 1000 2000 5000 10000 20000; repetitions: REPS, default 3).
set -e
build=${1:-build-bench}
threads=${2:-16}
function=${3:-fwv}
shape=${4:-cluster}
[ $# -gt 4 ] && shift 4 || set --
sizes=${*:-500 1000 2000 5000 10000 20000}
reps=${REPS:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$build/quorvin2"
if [ ! -x "$exe" ]; then
  echo "build first: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build -j8 --target quorvin2" >&2
  exit 1
fi
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Best wall time (s) and largest peak RSS (MB) of $reps runs of file $1 on $2 threads.
measure() {
  best=""
  rss=0
  i=0
  while [ $i -lt "$reps" ]; do
    /usr/bin/time -v "$exe" wfn:"$1" function:"$function" proc:"$2" > /dev/null 2> time.txt
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (k = 1; k <= n; ++k) s = s * 60 + p[k]; print s }' time.txt)
    m=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' time.txt)
    if [ -z "$best" ]; then best=$t; else best=$(echo "$best $t" | awk '{ print ($2 < $1) ? $2 : $1 }'); fi
    rss=$(echo "$rss $m" | awk '{ print ($2 + 0 > $1 + 0) ? $2 : $1 }')
    i=$((i + 1))
  done
  echo "$best $rss"
}

echo "load before: $(cat /proc/loadavg)"
printf '%10s %10s %12s %12s %12s %12s\n' primitives "file (kB)" "1 thread (s)" "RSS (MB)" "$threads thr. (s)" "RSS (MB)"
for n in $sizes; do
  python3 "$root/bench/make_wfn.py" "$n" "p$n.wfn" --shape "$shape"
  # The orbital is not normalised: where its density holds more than the 2 electrons of its
  # occupation, the file is written again with the coefficients scaled to hold 1.99 of them.
  x=$("$exe" wfn:"p$n.wfn" function:"$function" proc:"$threads" 2>&1 | sed -n 's/.*integrates to \([0-9.]*\) electrons.*/\1/p')
  if [ -n "$x" ]; then
    python3 "$root/bench/make_wfn.py" "$n" "p$n.wfn" --shape "$shape" --scale "$(echo "$x" | awk '{ print sqrt(1.99 / $1) }')"
  fi
  kb=$(($(wc -c < "p$n.wfn") / 1024))
  one=$(measure "p$n.wfn" 1)
  many=$(measure "p$n.wfn" "$threads")
  printf '%10s %10s %12s %12s %12s %12s\n' "$n" "$kb" $one $many
done
echo "load after: $(cat /proc/loadavg)"
