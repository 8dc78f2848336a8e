#!/usr/bin/env python3
"""Writes a large test wavefunction in the .wfn layout, for the scaling benchmarks of the
wavefunction-only runs (bench/wavefunction_scaling.sh).

  make_wfn.py PRIMITIVES OUTPUT.wfn [--orbitals M] [--shape cluster|chain] [--seed S] [--scale F]

The molecule is made of carbon-like centres 2.8 bohr apart, on a cubic lattice filled shell by shell
from its centre (--shape cluster, a compact molecule: nearly every primitive pair overlaps) or on a
straight line (--shape chain, a spread-out molecule whose distant pairs vanish). Every centre
carries 40 primitives of a double-zeta-like set: 10 s, 4 p shells (12) and 3 d shells (18)
with exponents from 3000 down to 0.1; the last centre takes what remains of PRIMITIVES. The M
orbitals (default 1), each with occupation 2 (alpha and beta), have coefficients that are the
primitive normalisation factors times pseudo-random weights (a fixed seed gives the same file);
they are not orthonormal, which the properties do not need, but the density of a file must not
hold more electrons than its occupations (a program reading it refuses it otherwise): --scale
multiplies every coefficient, so that a density found to hold X electrons in place of the
occupations' N holds N with --scale sqrt(N / X). Nuclear charges are 6.
"""
import argparse
import math
import random

S_EXP = [3000.0, 450.0, 100.0, 30.0, 10.0, 3.5, 1.2, 0.45, 0.18, 0.10]
P_EXP = [8.0, 1.9, 0.55, 0.16]
D_EXP = [2.0, 0.65, 0.22]
# Type codes of the .wfn layout: s 1; x, y, z 2-4; xx, yy, zz, xy, xz, yz 5-10.
P_TYPES = [(2, (1, 0, 0)), (3, (0, 1, 0)), (4, (0, 0, 1))]
D_TYPES = [(5, (2, 0, 0)), (6, (0, 2, 0)), (7, (0, 0, 2)), (8, (1, 1, 0)), (9, (1, 0, 1)), (10, (0, 1, 1))]


def centre_primitives():
    """(type, exponent, powers) of the 40 primitives of one centre."""
    prims = [(1, a, (0, 0, 0)) for a in S_EXP]
    for a in P_EXP:
        prims += [(t, a, l) for t, l in P_TYPES]
    for a in D_EXP:
        prims += [(t, a, l) for t, l in D_TYPES]
    return prims


def double_factorial(n):
    r = 1
    while n > 1:
        r *= n
        n -= 2
    return r


def norm(alfa, powers):
    """Normalisation factor of x^l y^m z^n exp(-alfa r^2)."""
    l = sum(powers)
    d = 1
    for p in powers:
        d *= double_factorial(2 * p - 1)
    return (2 * alfa / math.pi) ** 0.75 * (4 * alfa) ** (l / 2) / math.sqrt(d)


def positions(count, shape, spacing=2.8):
    if shape == "chain":
        return [(0.0, 0.0, (i - (count - 1) / 2) * spacing) for i in range(count)]
    # Lattice points sorted by distance from the centre: a roughly spherical cluster.
    half = 1
    while (2 * half + 1) ** 3 < count:
        half += 1
    pts = [(i, j, k) for i in range(-half, half + 1) for j in range(-half, half + 1) for k in range(-half, half + 1)]
    pts.sort(key=lambda p: (p[0] ** 2 + p[1] ** 2 + p[2] ** 2, p))
    return [(i * spacing, j * spacing, k * spacing) for i, j, k in pts[:count]]


def fortran_e(x):
    return "%14.7E" % x


def fortran_d(x):
    return "%16.8E" % x


def write_wfn(path, title, centres, prims, orbitals, energy):
    """Writes a .wfn file: the title line, centres as (label, charge, (x, y, z)) (the label as it
    stands before the centre number, e.g. "C" or "O "), prims as (centre 1-based, type, exponent),
    orbitals a list of (occupation, orbital energy, coefficients), and the total energy."""
    out = [title.ljust(80),
           "GAUSSIAN %14d MOL ORBITALS %6d PRIMITIVES %8d NUCLEI" % (len(orbitals), len(prims), len(centres))]
    for c, (label, charge, (x, y, z)) in enumerate(centres):
        out.append("  %s %4d    (CENTRE%3d) %12.8f%12.8f%12.8f  CHARGE = %4.1f" % (label, c + 1, c + 1, x, y, z, charge))
    for k in range(0, len(prims), 20):
        out.append("CENTRE ASSIGNMENTS  " + "".join("%3d" % p[0] for p in prims[k:k + 20]))
    for k in range(0, len(prims), 20):
        out.append("TYPE ASSIGNMENTS    " + "".join("%3d" % p[1] for p in prims[k:k + 20]))
    for k in range(0, len(prims), 5):
        out.append("EXPONENTS " + "".join(fortran_e(p[2]) for p in prims[k:k + 5]))
    for m, (occ, e, coef) in enumerate(orbitals):
        out.append("MO %4d                     OCC NO = %12.8f ORB. ENERGY = %12.8f" % (m + 1, occ, e))
        for k in range(0, len(coef), 5):
            out.append("".join(fortran_d(v) for v in coef[k:k + 5]))
    out.append("END DATA")
    out.append(" RHF      ENERGY = %18.10f   VIRIAL(-V/T)  =   2.00000000" % energy)
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("primitives", type=int)
    ap.add_argument("output")
    ap.add_argument("--orbitals", type=int, default=1)
    ap.add_argument("--shape", choices=["cluster", "chain"], default="cluster")
    ap.add_argument("--seed", type=int, default=12345)
    ap.add_argument("--scale", type=float, default=1.0,
                    help="factor on every coefficient (the density grows with its square)")
    a = ap.parse_args()
    if a.primitives < 1 or a.orbitals < 1:
        ap.error("PRIMITIVES and --orbitals must be positive")
    per_centre = centre_primitives()
    ncentres = (a.primitives + len(per_centre) - 1) // len(per_centre)
    if ncentres > 999:
        ap.error("at most 999 centres (%d primitives)" % (999 * len(per_centre)))
    xyz = positions(ncentres, a.shape)
    prims = []  # (centre 1-based, type, exponent, powers)
    for c in range(ncentres):
        for t, alfa, l in per_centre:
            if len(prims) < a.primitives:
                prims.append((c + 1, t, alfa, l))
    rng = random.Random(a.seed)
    scale = a.scale / math.sqrt(ncentres * 8.0)
    orbitals = []
    for m in range(a.orbitals):
        coef = [norm(p[2], p[3]) * rng.uniform(-1.0, 1.0) * scale for p in prims]
        orbitals.append((2.0, -0.5 - 0.01 * m, coef))
    write_wfn(a.output, "Test wavefunction: %d primitives on %d centres (%s), %d orbital(s)"
              % (a.primitives, ncentres, a.shape, a.orbitals),
              [("C", 6.0, p) for p in xyz], prims, orbitals, -100.0)


if __name__ == "__main__":
    main()
