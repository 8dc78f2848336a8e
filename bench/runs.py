#!/usr/bin/env python3
"""Wall time of whole analyses (docs/performance.md, "Whole analyses"), printed in Markdown.

  bench/runs.py BUILD [--repeat N] [--threads P]

Each case is a complete default run (grid, critical points, basins with split boundary cells,
populations, report, cubes and scripts) in a scratch folder of its own, on 1 and P threads (16 by
default). The rounds are interleaved (every case and thread count once per round, N rounds, 3 by
default) and the fastest run of each is kept: other processes only ever add time. The load of
the machine before and after is printed under the table.
"""
import argparse
import sys

import runlib

# (what the table shows, input file, words, runs on one thread too)
CASES = [
    ("`wfn:h2o.wfn function:rho`", "h2o/h2o.wfn", ["wfn:h2o.wfn", "function:rho"], True),
    ("`wfn:h2o.wfn function:elf`", "h2o/h2o.wfn", ["wfn:h2o.wfn", "function:elf"], True),
    ("`wfn:h2o.wfn function:rho pop:cov`", "h2o/h2o.wfn", ["wfn:h2o.wfn", "function:rho", "pop:cov"], True),
    ("`wfn:benzene.wfn function:rho`", "benzene/benzene.wfn", ["wfn:benzene.wfn", "function:rho"], True),
    ("`wfn:benzene.wfn function:elf`", "benzene/benzene.wfn", ["wfn:benzene.wfn", "function:elf"], True),
    ("`wfx:octane.wfx function:rho` (26 atoms: numerical integration)", "octane/octane.wfx",
     ["wfx:octane.wfx", "function:rho"], True),
    ("`input:benzene_density.cube function:rho`", "benzene/benzene_density.cube",
     ["input:benzene_density.cube", "function:rho"], True),
    ("`wfn:h2o.wfn function:rho iqa`", "h2o/h2o.wfn", ["wfn:h2o.wfn", "function:rho", "iqa"], True),
    ("`wfn:benzene.wfn function:rho iqa xc:B3LYP`", "benzene/benzene.wfn",
     ["wfn:benzene.wfn", "function:rho", "iqa", "xc:B3LYP"], False),
]


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--threads", type=int, default=16)
    a = ap.parse_args()
    exe = runlib.program(a.build)
    for _, path, _, _ in CASES:
        try:
            runlib.input_file(path)
        except runlib.MissingInput as e:
            sys.exit(f"{sys.argv[0]}: {e}")
    before = load()
    best = {}
    for round_ in range(a.repeat):
        for what, path, words, serial in CASES:
            for p in ([1] if serial else []) + [a.threads]:
                r = runlib.run(exe, [path], words, p).check(" ".join(words))
                print(f"round {round_ + 1}: {' '.join(words)} proc:{p}: {r.wall:.2f} s", file=sys.stderr, flush=True)
                best[what, p] = min(best.get((what, p), r.wall), r.wall)
    print(f"| run | 1 thread | {a.threads} threads | speed-up |\n|---|---|---|---|")
    for what, _, _, serial in CASES:
        one, many = best.get((what, 1)), best[what, a.threads]
        print(f"| {what} | {f'{one:.2f} s' if one else '-'} | {many:.2f} s | {f'{one / many:.1f}' if one else '-'} |")
    print(f"\nfastest of {a.repeat} interleaved rounds; load average before {before}, after {load()}")


if __name__ == "__main__":
    main()
