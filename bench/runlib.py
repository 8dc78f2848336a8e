"""Whole runs of quorvin2 for the figure scripts of bench/ (accuracy.py, runs.py): finding the
program and the inputs, one run in a scratch folder of its own, and the report blocks the
scripts read (basin table, IQA sum, critical-point counts, phase clocks). Python 3 standard
library only.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Inputs are looked for in the project's test data, then in the shared data set beside the project.
DATA_DIRS = [os.path.join(ROOT, "tests", "data"), os.path.join(os.path.dirname(ROOT), "shared", "data")]


class MissingInput(Exception):
    """An input file that neither data folder holds."""


def program(build, name="quorvin2"):
    """Path of `name` in the build folder `build` (or `build` itself when it is the program)."""
    path = build if os.path.isfile(build) else os.path.join(build, name)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        sys.exit(f"{sys.argv[0]}: no program {path}; build first: "
                 "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j8")
    return os.path.abspath(path)


def input_file(relative):
    """Path of a data file (`h2o/h2o.wfn`) in tests/data or ../shared/data."""
    for d in DATA_DIRS:
        path = os.path.join(d, relative)
        if os.path.isfile(path):
            return path
    raise MissingInput(f"{relative} is in neither {DATA_DIRS[0]} nor {DATA_DIRS[1]}")


class Run:
    """One finished run: exit status, screen text, report text, wall time (s)."""

    def __init__(self, status, screen, report, wall):
        self.status, self.screen, self.report, self.wall = status, screen, report, wall

    def check(self, what):
        if self.status != 0 or "Normal Termination." not in self.report:
            tail = "\n".join(self.screen.splitlines()[-8:])
            sys.exit(f"{sys.argv[0]}: {what} ended with status {self.status}:\n{tail}")
        return self


def run(exe, inputs, args, proc=16):
    """Runs `exe` with `args` (and proc:N unless a proc: word is given) in a new scratch folder
    holding copies of the data files `inputs`; returns the Run with its .pop report."""
    words = list(args) + ([] if any(a.startswith("proc:") for a in args) else [f"proc:{proc}"])
    work = tempfile.mkdtemp(prefix="quorvin-bench-")
    try:
        for rel in inputs:
            shutil.copy(input_file(rel), work)
        t0 = time.monotonic()
        p = subprocess.run([exe] + words, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL)
        wall = time.monotonic() - t0
        pops = [f for f in os.listdir(work) if f.endswith(".pop")]
        report = ""
        if len(pops) == 1:
            with open(os.path.join(work, pops[0]), encoding="utf-8", errors="replace") as f:
                report = f.read()
        return Run(p.returncode, p.stdout.decode("utf-8", "replace"), report, wall)
    finally:
        shutil.rmtree(work, ignore_errors=True)


_ROW = re.compile(r"^\s*(\d+)\s+(\S+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)\s+(-?\d+\.\d+)")


def basins(report):
    """Rows (number, label, volume, population, charge) of the first population table."""
    at = report.find("  basin                 vol.")
    if at < 0:
        return []
    rows = []
    for line in report[at:].splitlines()[1:]:
        if line.lstrip().startswith("Total population"):
            break
        m = _ROW.match(line)
        if m:
            rows.append((int(m.group(1)), m.group(2), float(m.group(3)), float(m.group(4)), float(m.group(5))))
    return rows


def number_after(report, label):
    """The first number after `label` in the report (None when the label is missing)."""
    at = report.find(label)
    if at < 0:
        return None
    m = re.search(r"-?\d+\.\d*(?:[EeDd][-+]?\d+)?", report[at + len(label):])
    return float(m.group(0)) if m else None


def phase_clocks(report):
    """Walltimes (s) of the phases the report lists: {'Grid': 0.35, 'Basin Analysis': 0.93, ...}."""
    return {m.group(1).strip(): float(m.group(2))
            for m in re.finditer(r"^ (\w[\w ]*?) OpenMP Walltime elapsed\s+(\d+\.\d+) s", report, re.M)}


def cp_counts(report):
    """Numbers of (3,-3), (3,-1), (3,+1) and (3,+3) points listed in the report."""
    counts = [0, 0, 0, 0]
    for m in re.finditer(r"Critical Point\s+\d+ Type: \(3, ?([-+]?\d)\)", report):
        counts[(int(m.group(1)) + 3) // 2] += 1
    return counts
