#!/bin/sh
# Peak resident memory of whole runs against their memory plan (README, "Memory plan").
#
#   bench/memory_plan.sh BUILD_DIR [THREADS]
#
# For each run the plan is the figure of the refusal message that the same command line prints
# under an address-space limit of 256 MB (the plan checked before the grid arrays: every phase of
# the run), and the peak is the maximum resident set size of the run without a limit
# (/usr/bin/time -f %M). The runs go one after the other in a scratch folder that is removed at
# the end: the two water runs on the 481 x 477 x 481 grid take about 5 GB each and write about
# 10 GB of cube files (removed after each run).
set -eu

build=$(cd "${1:?usage: memory_plan.sh BUILD_DIR [THREADS]}" && pwd)
threads=${2:-16}
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../tests/data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$data/h2o/h2o.wfn" "$data/benzene/benzene.wfn" .
python3 "$here/make_orbital_wfn.py" 3000 orb3000.wfn

# The box of the fine water grid: 481 x 477 x 481 nodes at the vhigh step.
fine="sizegrid:vhigh writewfn:-12,-12.15,-12,12,12.15,12"

printf '| run | plan (MB) | peak (MB) | peak / plan |\n|---|---|---|---|\n'
run() {
  label=$1
  shift
  mkdir run && cd run && cp ../*.wfn .
  plan=$( (ulimit -v 262144; "$build/quorvin2" "$@" "proc:$threads" 2>&1 || true) |
          sed -n 's/.* needs \([0-9.]*\) MB of memory, more than .*/\1/p' | head -1)
  /usr/bin/time -f '%M' -o peak.txt "$build/quorvin2" "$@" "proc:$threads" > /dev/null 2>&1
  peak=$(awk '{printf "%.1f", $1 / 1024}' peak.txt)
  ratio=$(awk -v p="$peak" -v q="$plan" 'BEGIN { if (q > 0) printf "%.3f", p / q; else print "-" }')
  printf '| %s | %s | %s | %s |\n' "$label" "${plan:--}" "$peak" "$ratio"
  cd .. && rm -rf run
}

run "water density, 481 x 477 x 481" wfn:h2o.wfn function:rho $fine
run "water ELF, 481 x 477 x 481" wfn:h2o.wfn function:elf $fine
run "benzene density, pop:cov" wfn:benzene.wfn function:rho pop:cov
run "3,000 orbitals (make_orbital_wfn.py), density, pop:cov" wfn:orb3000.wfn function:rho pop:cov
