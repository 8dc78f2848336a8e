#!/bin/sh
# Basin phase against grid phase of whole density runs: water, methane and benzene
# (`quorvin2 wfn:X.wfn function:rho proc:P`, P = 1 and 16), each run REPEAT times in a scratch
# folder; prints the two timers of each run's report (" Grid OpenMP Walltime elapsed", " Basin
# Analysis OpenMP Walltime elapsed"), their ratio, and for each case the fastest grid phase, the
# fastest basin phase and their ratio, with the machine's load before and after. The grid phase
# varies most between runs (it waits while the kernel clears huge pages for the grid arrays), so
# the lowest ratio of single runs would mostly pick the slowest grid.
# Usage: bench/basin_phases.sh [program, default build/quorvin2] [repeat, default 3]
set -e
exe=$(realpath "${1:-build/quorvin2}")
repeat=${2:-3}
data=$(realpath "$(dirname "$0")/../tests/data")
if [ ! -x "$exe" ]; then
  echo "build first: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j8" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "load before: $(cat /proc/loadavg)"
for m in h2o ch4 benzene; do
  cp "$data/$m/$m.wfn" "$scratch/"
  for p in 1 16; do
    gmin=""
    bmin=""
    for r in $(seq "$repeat"); do
      (cd "$scratch" && "$exe" "wfn:$m.wfn" function:rho "proc:$p" > /dev/null 2>&1)
      pop="$scratch/${m}_rho_rho.pop"
      grid=$(grep -m1 " Grid OpenMP Walltime" "$pop" | awk '{print $(NF-1)}')
      basin=$(grep -m1 " Basin Analysis OpenMP" "$pop" | awk '{print $(NF-1)}')
      ratio=$(awk -v b="$basin" -v g="$grid" 'BEGIN { printf "%.2f", b / g }')
      echo "$m proc:$p grid $grid s basin $basin s ratio $ratio"
      gmin=$(awk -v a="$gmin" -v r="$grid" 'BEGIN { print (a == "" || r < a) ? r : a }')
      bmin=$(awk -v a="$bmin" -v r="$basin" 'BEGIN { print (a == "" || r < a) ? r : a }')
    done
    echo "$m proc:$p fastest grid $gmin s basin $bmin s ratio $(awk -v b="$bmin" -v g="$gmin" 'BEGIN { printf "%.2f", b / g }')"
  done
done
echo "load after: $(cat /proc/loadavg)"
