#!/usr/bin/env python3
"""Accuracy tables of docs/accuracy.md, printed in Markdown from whole runs of quorvin2.

  bench/accuracy.py BUILD [TABLE ...] [--proc N]

BUILD is a build folder (or the quorvin2 program); TABLE is any of charges, routes, elf, merge,
iqa, cubes (default: all of them, in that order). Every run goes in a scratch folder of its own,
on proc:N threads (16 by default); results do not depend on the thread count or on the load of
the machine. Inputs come from tests/data, the density cube of benzene from ../shared/data.

The "independent" columns are values of other programs and the total energies of the
wavefunction files: they are references and are never taken from a run.
"""
import argparse
import sys

import runlib

# QTAIM charges of independent programs: bisection on the analytic density, and refined grid
# methods (two values: a / b).
CHARGE_REFERENCE = {
    ("water", "O"): "-1.1811 / -1.1845", ("water", "H"): "+0.5905 / +0.5923",
    ("benzene", "C"): "-0.0362", ("benzene", "H"): "+0.0362",
    ("octane", 1): "+0.0193 / +0.0142", ("octane", 2): "+0.0514 / +0.0507", ("octane", 3): "+0.0449 / +0.0403",
    ("octane", 4): "+0.0435 / +0.0406", ("octane", 9): "-0.0108 / -0.0100", ("octane", 11): "-0.0090 / -0.0087",
    ("octane", 12): "-0.0188 / -0.0186", ("octane", 14): "-0.0212 / -0.0205", ("octane", 16): "-0.0212 / -0.0199",
}
# ELF basin populations of an independent program on its grids of 0.10 / 0.075 bohr, and for O2
# its converged values on a grid of 0.04 bohr.
ELF_REFERENCE = {
    ("N2", "C(N1)"): ("2.100 / 2.102", "-"), ("N2", "V(N1)"): ("2.948 / 2.963", "-"),
    ("N2", "V(N1,N2)"): ("3.874 / 3.865", "-"),
    ("O2", "C(O1)"): ("2.126 / 2.127", "2.1288"), ("O2", "V(O1)"): ("5.252 / 5.276", "5.2887"),
    ("O2", "V(O1,O2)"): ("1.194 / 1.188", "1.1642"),
}
PRESETS = ["vlow", "low", "medium", "high", "vhigh"]

MOLECULES = {  # name: (input file, words that select it)
    "water": ("h2o/h2o.wfn", ["wfn:h2o.wfn"]),
    "benzene": ("benzene/benzene.wfn", ["wfn:benzene.wfn"]),
    "octane": ("octane/octane.wfx", ["wfx:octane.wfx"]),
    "N2": ("n2/n2.wfn", ["wfn:n2.wfn"]),
    "O2": ("o2/o2.wfn", ["wfn:o2.wfn", "level:uhf"]),
    "H2": ("h2/h2.wfn", ["wfn:h2.wfn"]),
    "LiH": ("lih/lih.wfn", ["wfn:lih.wfn"]),
    "methane": ("ch4/ch4.wfn", ["wfn:ch4.wfn"]),
    "ethylene": ("c2h4/c2h4.wfn", ["wfn:c2h4.wfn"]),
}


def say(text):
    print(text, file=sys.stderr, flush=True)


class Runner:
    """Runs a molecule of MOLECULES with extra words, once per command line (tables share runs)."""

    def __init__(self, exe, proc):
        self.exe, self.proc, self.done = exe, proc, {}

    def __call__(self, molecule, words):
        path, select = MOLECULES[molecule]
        args = select + words
        key = tuple(args)
        if key not in self.done:
            self.done[key] = runlib.run(self.exe, [path], args, self.proc).check(" ".join(args))
            say(f"  {' '.join(args)}: {self.done[key].wall:.1f} s")
        return self.done[key]


def table(head, rows):
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    print("\n".join(lines) + "\n", flush=True)


def charge_of(rows, key):
    """Charge of atom number `key`, or of the first basin labelled `key` (printed with its sign)."""
    for number, label, _, _, q in rows:
        if number == key or label == key:
            return f"{q:+.4f}"
    return "-"


def charges(run):
    """QTAIM charges of water, benzene and octane at the default settings and finer ones."""
    variants = [("default", []), ("`sizegrid:high`", ["sizegrid:high"]), ("`sizegrid:vhigh`", ["sizegrid:vhigh"]),
                ("`steep_grad:vhigh`", ["steep_grad:vhigh"])]
    lines = [("water", "O", "q(O)"), ("water", "H", "q(H)"), ("benzene", "C", "q(C)"), ("benzene", "H", "q(H)")]
    lines += [("octane", n, f"{'C' if n <= 8 else 'H'}{n}") for n in (1, 2, 3, 4, 9, 11, 12, 14, 16)]
    result = {}
    for molecule in ("water", "benzene", "octane"):
        for name, words in variants:
            result[molecule, name] = runlib.basins(run(molecule, ["function:rho"] + words).report)
    table([""] + [v for v, _ in variants] + ["independent"],
          [[f"{m} {what}"] + [charge_of(result[m, v], key) for v, _ in variants] + [CHARGE_REFERENCE[m, key]]
           for m, key, what in lines])


def routes(run):
    """Benzene's charges and O2's ELF populations on the grid routes that split no boundary cell."""
    variants = [("default", []), ("`algo:neargrid`", ["algo:neargrid"]), ("`algo:ongrid`", ["algo:ongrid"])]
    result = {v: runlib.basins(run("benzene", ["function:rho"] + w).report) for v, w in variants}
    table([""] + [v for v, _ in variants] + ["independent (bisection)"],
          [[f"benzene {what}"] + [charge_of(result[v], key) for v, _ in variants] + [CHARGE_REFERENCE["benzene", key]]
           for key, what in (("C", "q(C)"), ("H", "q(H)"))])
    result = {v: runlib.basins(run("O2", ["function:elf"] + w).report) for v, w in variants}
    rows = []
    for m, label, what in ELF_LINES:
        if m == "O2":
            values = [population_of(result[v], label) for v, _ in variants]
            rows.append([f"O2: {what}"] + ["-" if x is None else f"{x:.4f}" for x in values] + [ELF_REFERENCE[m, label][1]])
    table([""] + [v for v, _ in variants] + ["independent (0.04 bohr)"], rows)


ELF_LINES = [("N2", "C(N1)", "C(N)"), ("N2", "V(N1)", "V(N)"), ("N2", "V(N1,N2)", "V(N,N) (the bond ring)"),
             ("O2", "C(O1)", "C(O)"), ("O2", "V(O1)", "V(O) (the lone-pair ring)"), ("O2", "V(O1,O2)", "V(O,O)")]


def population_of(rows, label):
    for _, l, _, pop, _ in rows:
        if l == label:
            return pop
    return None


def elf(run):
    """ELF basin populations of N2 and O2 on every grid preset."""
    result = {(m, p): runlib.basins(run(m, ["function:elf", f"sizegrid:{p}"]).report)
              for m in ("N2", "O2") for p in PRESETS}
    rows = []
    for m, label, what in ELF_LINES:
        values = [population_of(result[m, p], label) for p in PRESETS]
        rows.append([f"{m}: {what}"] + ["-" if v is None else f"{v:.4f}" for v in values] +
                    list(ELF_REFERENCE[m, label]))
    table([""] + PRESETS + ["independent (0.10 / 0.075 bohr)", "independent (0.04 bohr)"], rows)


def merge(run):
    """Merged ELF basins against the sums of their pieces with merge:n, and the core volumes."""
    rows = []
    for m in ("N2", "O2"):
        for p in PRESETS:
            merged = runlib.basins(run(m, ["function:elf", f"sizegrid:{p}"]).report)
            pieces = runlib.basins(run(m, ["function:elf", f"sizegrid:{p}", "merge:n"]).report)
            labels = sorted({label for _, label, _, _, _ in merged})
            worst = max(abs(population_of(merged, label) - sum(pop for _, l, _, pop, _ in pieces if l == label))
                        for label in labels)
            core = [next(vol for _, l, vol, _, _ in rows_ if l.startswith("C(")) for rows_ in (merged, pieces)]
            rows.append([m, p, f"{len(merged)} / {len(pieces)}", f"{worst:.4f}", f"{core[0]:.3f} / {core[1]:.3f}"])
    table(["molecule", "grid", "basins, merged / `merge:n`", "largest gap, merged basin to sum of its pieces (e)",
           "core volume, merged / `merge:n` (bohr^3)"], rows)


IQA_MOLECULES = [("H2", "H2 (RHF)"), ("LiH", "LiH (RHF)"), ("water", "water (RHF)"), ("methane", "methane (RHF)"),
                 ("N2", "N2 (RHF)")]


def iqa_error(run, molecule, words):
    """Sum of the IQA terms minus the total energy of the file, in mhartree."""
    report = run(molecule, ["function:rho"] + words).report
    total = runlib.number_after(report, "Tot.h + EE Tot.Two-Electron + VNN =")
    file_energy = runlib.number_after(report, "TOTAL ENERGY FROM WFN/WFX FILE")
    return f"{1000.0 * (total - file_energy):.3f}"


def iqa(run):
    """IQA terms summed against the total energy of the file, refine:y basins and the default ones."""
    levels = ["low", "medium", "high"]
    rows = []
    for m, what in IQA_MOLECULES:
        rows.append([what] + [" / ".join(iqa_error(run, m, extra + [f"iqa:{lv}"]) for lv in levels)
                              for extra in (["refine:y"], [])])
    for m, what, words, level in (("ethylene", "ethylene (B3LYP, `xc:B3LYP`)", ["xc:B3LYP"], "low"),
                                  ("benzene", "benzene (B3LYP, `xc:B3LYP`)", ["xc:B3LYP"], "medium")):
        rows.append([what] + [f"{iqa_error(run, m, extra + words + [f'iqa:{level}'])} ({level})"
                              for extra in (["refine:y"], [])])
    table(["molecule", "`refine:y` basins, `iqa:low` / `medium` / `high`",
           "default (every node assigned), `iqa:low` / `medium` / `high`"], rows)


def cubes(run):
    """Critical points of the density cubes of water and benzene beside those of their wavefunctions."""
    rows = []
    for m, cube in (("water", "h2o/h2o_density.cube"), ("benzene", "benzene/benzene_density.cube")):
        name = cube.split("/")[1]
        r = runlib.run(run.exe, [cube], [f"input:{name}", "function:rho", "cp:o"], run.proc).check(name)
        say(f"  input:{name}: {r.wall:.1f} s")
        w = run(m, ["function:rho", "cp:o"])
        ph = "yes" if "Poincare-Hopf Relationship=   1. Satisfied" in r.report else "no"
        rows.append([f"`{name}`", " / ".join(map(str, runlib.cp_counts(r.report))), ph,
                     " / ".join(map(str, runlib.cp_counts(w.report)))])
    table(["cube", "(3,-3) / (3,-1) / (3,+1) / (3,+3)", "Poincare-Hopf", "wavefunction's points"], rows)


TABLES = {"charges": charges, "routes": routes, "elf": elf, "merge": merge, "iqa": iqa, "cubes": cubes}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("tables", nargs="*", metavar="TABLE", help=", ".join(TABLES))
    ap.add_argument("--proc", type=int, default=16)
    a = ap.parse_args()
    for name in a.tables:
        if name not in TABLES:
            ap.error(f"no table {name}: choose among {', '.join(TABLES)}")
    run = Runner(runlib.program(a.build), a.proc)
    status = 0
    for name in a.tables or list(TABLES):
        say(f"{name}:")
        try:
            TABLES[name](run)
        except runlib.MissingInput as e:
            say(f"{sys.argv[0]}: table {name} left out: {e}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
