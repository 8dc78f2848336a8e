#!/bin/sh
# Phase times of whole default runs: for each molecule and field (`quorvin2 wfn:M.wfn
# function:F proc:P`), the report's " ... OpenMP Walltime elapsed" lines of the grid, critical
# points, basins, integrated properties and the whole run, with the basin phase and the whole run
# as multiples of the grid phase. Every build given runs each case in turn (build 1, build 2, ...,
# then again), REPEAT times, in a scratch folder; the table shows each phase's fastest time over
# the repetitions (other processes only ever add time), and with two builds the ratio first/second
# of each column. On a shared machine the absolute times move with the load; the ratios of one
# sitting hold better.
# Usage: bench/phase_table.sh [-r REPEAT] [-p PROC] [-d DATA] [-c] [-m "MOLECULES"] [-a "WORDS"] BUILD [BUILD ...]
#   BUILD     a build directory holding quorvin2 (or the program itself)
#   -r        repetitions per build and case (default 3)
#   -p        threads (default 16)
#   -d        data folder (default ../shared/data beside the project)
#   -m        molecules, each DATA/NAME/NAME.wfn (default "c20h42 benzene")
#   -c        also the 60-atom carbon cage stand-in of bench/make_cage_wfn.py (made in the scratch
#             folder from the icosane file of DATA)
#   -a        more words for every run (e.g. "pop:n": no integration phase)
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=3
proc=16
data="$root/../shared/data"
molecules="c20h42 benzene"
cage=0
words=""
while getopts r:p:d:m:a:c opt; do
  case $opt in
    r) repeat=$OPTARG ;;
    p) proc=$OPTARG ;;
    d) data=$OPTARG ;;
    m) molecules=$OPTARG ;;
    c) cage=1 ;;
    a) words=$OPTARG ;;
    *) sed -n '2,20p' "$0" >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -lt 1 ]; then
  sed -n '2,20p' "$0" >&2
  exit 1
fi
exes=""
for b in "$@"; do
  if [ -d "$b" ]; then b="$b/quorvin2"; fi
  if [ ! -x "$b" ]; then
    echo "no program: $b (build first: cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j8)" >&2
    exit 1
  fi
  exes="$exes $(realpath "$b")"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cases=""
for m in $molecules; do
  if [ ! -r "$data/$m/$m.wfn" ]; then echo "missing $data/$m/$m.wfn" >&2; exit 1; fi
  cp "$data/$m/$m.wfn" "$scratch/"
  cases="$cases $m"
done
if [ "$cage" = 1 ]; then
  python3 "$root/bench/make_cage_wfn.py" "$scratch/cage.wfn" --basis "$data/c20h42/c20h42.wfn"
  cases="$cases cage"
fi

# The five times of a report (grid, critical points, basins, integration, whole; "-" when absent).
phase_times() {
  awk '/^ Grid OpenMP Walltime/ { g = $(NF-1) }
       /^ Critical Points OpenMP Walltime/ { c = $(NF-1) }
       /^ Basin Analysis OpenMP Walltime/ { b = $(NF-1) }
       /^ Integrated Properties OpenMP Walltime/ { i = $(NF-1) }
       /^ Total OpenMP Walltime/ { t = $(NF-1) }
       END { printf "%s %s %s %s %s\n", g ? g : "-", c ? c : "-", b ? b : "-", i ? i : "-", t ? t : "-" }' "$1"
}

echo "load before: $(cat /proc/loadavg)"
results="$scratch/results"
: > "$results"
r=1
while [ "$r" -le "$repeat" ]; do
  for m in $cases; do
    for f in rho elf; do
      b=1
      for exe in $exes; do
        dir="$scratch/run_$b"
        mkdir -p "$dir"
        cp "$scratch/$m.wfn" "$dir/"
        # shellcheck disable=SC2086
        (cd "$dir" && "$exe" "wfn:$m.wfn" "function:$f" "proc:$proc" $words > /dev/null 2>&1) || true
        echo "$b $m $f $(phase_times "$dir/${m}_${f}_${f}.pop")" >> "$results"
        rm -rf "$dir"
        b=$((b + 1))
      done
    done
  done
  r=$((r + 1))
done
echo "load after: $(cat /proc/loadavg)"
echo
echo "fastest of $repeat runs, seconds (proc:$proc $words); basins/grid and whole/grid of the fastest phases"
awk -v nb="$#" '
  function min(a, b) { return (a == "-" || b == "-") ? (a == "-" ? b : a) : (a + 0 < b + 0 ? a : b) }
  { key = $2 " " $3; if (!(key in seen)) { seen[key] = 1; order[++n] = key }
    for (c = 4; c <= 8; ++c) { k = $1 SUBSEP key SUBSEP c; if (k in best) best[k] = min(best[k], $c); else best[k] = $c } }
  END {
    printf "| build | run | grid | critical points | basins | integration | whole | basins/grid | whole/grid |\n"
    printf "|---|---|---|---|---|---|---|---|---|\n"
    for (i = 1; i <= n; ++i) {
      split(order[i], mf, " ")
      for (b = 1; b <= nb; ++b) {
        g = best[b SUBSEP order[i] SUBSEP 4]
        printf "| %d | %s function:%s |", b, mf[1], mf[2]
        for (c = 4; c <= 8; ++c) printf " %s |", best[b SUBSEP order[i] SUBSEP c]
        bg = best[b SUBSEP order[i] SUBSEP 6]; tg = best[b SUBSEP order[i] SUBSEP 8]
        printf " %s | %s |\n", (g > 0 && bg != "-") ? sprintf("%.2f", bg / g) : "-", (g > 0 && tg != "-") ? sprintf("%.2f", tg / g) : "-"
      }
      if (nb >= 2) {
        printf "| 1/2 | %s function:%s |", mf[1], mf[2]
        for (c = 4; c <= 8; ++c) {
          x = best[1 SUBSEP order[i] SUBSEP c]; y = best[2 SUBSEP order[i] SUBSEP c]
          printf " %s |", (x != "-" && y != "-" && y > 0) ? sprintf("%.2f", x / y) : "-"
        }
        printf " | |\n"
      }
    }
  }' "$results"
i=1
for exe in $exes; do echo "build $i: $exe"; i=$((i + 1)); done
