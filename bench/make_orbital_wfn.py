#!/usr/bin/env python3
"""Writes a small .wfn file that holds many orbitals, for the memory plan of `pop:cov` runs
(bench/memory_plan.sh): the orbital-pair matrices of the covariance grow with the square of the
number of orbitals, while the file and the grid stay small.

  make_orbital_wfn.py ORBITALS OUTPUT.wfn [--seed S]

The molecule is water (the geometry of tests/data/h2o/h2o.wfn) with four s primitives: two on the
oxygen (exponents 5.0 and 0.8) and one on each hydrogen (0.5). Each of the ORBITALS orbitals has
pseudo-random coefficients (a fixed seed gives the same file), normalised over the four
primitives, and occupation 10 / ORBITALS, so the density holds 10 electrons; the orbitals are not
orthogonal, which the populations and the covariance matrices do not need. 3,000 orbitals give a
file of about 440 kB.
"""
import argparse
import math
import random

from make_wfn import norm, write_wfn

CENTRES = [("O", 8.0, (0.0, 0.0, 0.20517141)),
           ("H", 1.0, (-1.42497868, 0.0, -0.87841271)),
           ("H", 1.0, (1.42497868, 0.0, -0.87841271))]
PRIMITIVES = [(1, 5.0), (1, 0.8), (2, 0.5), (3, 0.5)]  # (centre 1-based, exponent), all s


def overlap(a, b):
    """Overlap of the normalised s primitives a and b (indices into PRIMITIVES)."""
    (ca, x), (cb, y) = PRIMITIVES[a], PRIMITIVES[b]
    pa, pb = CENTRES[ca - 1][2], CENTRES[cb - 1][2]
    r2 = sum((u - v) ** 2 for u, v in zip(pa, pb))
    return (2.0 * math.sqrt(x * y) / (x + y)) ** 1.5 * math.exp(-x * y / (x + y) * r2)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("orbitals", type=int)
    ap.add_argument("output")
    ap.add_argument("--seed", type=int, default=12345)
    a = ap.parse_args()
    if a.orbitals < 1:
        ap.error("ORBITALS must be positive")
    n = len(PRIMITIVES)
    s = [[overlap(i, j) for j in range(n)] for i in range(n)]
    norms = [norm(x, (0, 0, 0)) for _, x in PRIMITIVES]
    rng = random.Random(a.seed)
    occ = 10.0 / a.orbitals
    orbitals = []
    for m in range(a.orbitals):
        w = [rng.uniform(0.2, 1.0) for _ in range(n)]
        scale = 1.0 / math.sqrt(sum(w[i] * w[j] * s[i][j] for i in range(n) for j in range(n)))
        orbitals.append((occ, -0.5 - 1e-4 * m, [w[i] * scale * norms[i] for i in range(n)]))
    write_wfn(a.output, "Test wavefunction: water, %d s primitives, %d orbitals" % (n, a.orbitals),
              [("%-2s" % name, charge, xyz) for name, charge, xyz in CENTRES],
              [(c, 1, x) for c, x in PRIMITIVES], orbitals, -75.0)


if __name__ == "__main__":
    main()
