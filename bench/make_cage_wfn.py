#!/usr/bin/env python3
"""Writes a stand-in for a 60-atom carbon cage in the .wfn layout, for timing the phases of
whole runs on a compact molecule of that size (bench/phase_table.sh); not for its numbers.

  make_cage_wfn.py OUTPUT.wfn [--basis FILE.wfn]

Geometry: 60 carbon centres on the vertices of a truncated icosahedron with 2.72 bohr edges
(radius 6.75 bohr), the shape of the fullerene C60. Basis: on every centre the 15 primitives of
the first carbon of FILE.wfn (by default the shared icosane wavefunction
../shared/data/c20h42/c20h42.wfn, a 3-21G set: 1s, inner and outer 2sp), with the 3-21G
contraction coefficients of carbon. Orbitals: 180 doubly occupied localised orbitals built from
those contractions, as a chemist would draw the cage: one 1s core per carbon, one sigma bond per
edge (the two sp2 hybrids that point along it) and one pi bond per edge between two hexagons (the
radial p functions of its two carbons), each normalised; they are not orthogonal (no SCF is run),
so the density and the ELF have the right cores, bonds and basins, not the right values.
"""
import argparse
import math
import os

from make_wfn import norm, write_wfn

# 3-21G contraction coefficients of carbon (normalised primitives), by exponent.
CORE = {172.256: 0.0617669, 25.9109: 0.358794, 5.53335: 0.700713}
INNER_S = {3.66498: -0.395897, 0.770545: 1.21584}
INNER_P = {3.66498: 0.236460, 0.770545: 0.860619}
OUTER = 0.195857
POWERS = {1: (0, 0, 0), 2: (1, 0, 0), 3: (0, 1, 0), 4: (0, 0, 1)}
EDGE = 2.72  # bohr


def carbon_primitives(path):
    """(type, exponent) of the first centre's primitives of a .wfn file."""
    with open(path) as f:
        lines = f.read().splitlines()
    nprim = int(lines[1].split()[4])
    centres, types, exps = [], [], []
    for line in lines:
        if line.startswith("CENTRE ASSIGNMENTS"):
            centres += [int(v) for v in line[20:].split()]
        elif line.startswith("TYPE ASSIGNMENTS"):
            types += [int(v) for v in line[20:].split()]
        elif line.startswith("EXPONENTS"):
            exps += [float(v.replace("D", "E")) for v in line[10:].split()]
    return [(types[i], exps[i]) for i in range(nprim) if centres[i] == 1]


def vertices():
    """The 60 vertices of a truncated icosahedron of edge 2: the even permutations of
    (0, +-1, +-3 phi), (+-1, +-(2 + phi), +-2 phi), (+-phi, +-2, +-(2 phi + 1))."""
    phi = (1 + math.sqrt(5)) / 2
    pts = set()
    for base in [(0, 1, 3 * phi), (1, 2 + phi, 2 * phi), (phi, 2, 2 * phi + 1)]:
        for sx in (1, -1):
            for sy in (1, -1):
                for sz in (1, -1):
                    v = (sx * base[0], sy * base[1], sz * base[2])
                    for p in [(0, 1, 2), (1, 2, 0), (2, 0, 1)]:
                        pts.add(tuple(round(v[i], 12) for i in p))
    return sorted(pts)


def overlap(a, b):
    """Overlap of two unnormalised primitives (exponent, centre, powers) with powers of at most 1."""
    (x, A, la), (y, B, lb) = a, b
    p = x + y
    P = [(x * A[i] + y * B[i]) / p for i in range(3)]
    s = (math.pi / p) ** 1.5 * math.exp(-x * y / p * sum((A[i] - B[i]) ** 2 for i in range(3)))
    for i in range(3):
        pa, pb = P[i] - A[i], P[i] - B[i]
        if la[i] and lb[i]:
            s *= pa * pb + 0.5 / p
        elif la[i]:
            s *= pa
        elif lb[i]:
            s *= pb
    return s


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("output")
    ap.add_argument("--basis", default=os.path.join(here, "..", "..", "shared", "data", "c20h42", "c20h42.wfn"))
    a = ap.parse_args()
    basis = carbon_primitives(a.basis)
    if len(basis) != 15:
        ap.error("%s: the first centre holds %d primitives, not the 15 of a 3-21G carbon" % (a.basis, len(basis)))
    scale = EDGE / 2.0
    xyz = [tuple(scale * c for c in v) for v in vertices()]
    n = len(xyz)
    edges = sorted({(i, j) for i in range(n) for j in range(i + 1, n)
                    if abs(math.dist(xyz[i], xyz[j]) - EDGE) < 1e-6})
    near = {i: [j for e in edges for j in e if i in e and j != i] for i in range(n)}
    # An edge lies in a pentagon when a path of four more edges closes it.
    def in_pentagon(i, j):
        for c in near[j]:
            for d in near[c]:
                for e in near[d]:
                    if len({i, j, c, d, e}) == 5 and i in near[e]:
                        return True
        return False
    double = [e for e in edges if not in_pentagon(*e)]

    prims = []   # (centre 1-based, type, exponent)
    data = []    # (exponent, centre position, powers)
    index = {}   # (centre, type, exponent) -> primitive index
    for c in range(n):
        for t, alfa in basis:
            index[(c, t, alfa)] = len(prims)
            prims.append((c + 1, t, alfa))
            data.append((alfa, xyz[c], POWERS[t]))

    def contraction(c, table, t):
        return {index[(c, t, alfa)]: w * norm(alfa, POWERS[t]) for alfa, w in table.items()}

    def outer(c, t):
        return {index[(c, t, OUTER)]: norm(OUTER, POWERS[t])}

    def add(dst, src, w):
        for k, v in src.items():
            dst[k] = dst.get(k, 0.0) + w * v

    def valence_p(c, u):
        f = {}
        for axis in range(3):
            add(f, contraction(c, INNER_P, axis + 2), 0.5 * u[axis])
            add(f, outer(c, axis + 2), 0.6 * u[axis])
        return f

    def valence_s(c):
        f = {}
        add(f, contraction(c, INNER_S, 1), 0.5)
        add(f, outer(c, 1), 0.6)
        return f

    def unit(u):
        r = math.sqrt(sum(v * v for v in u))
        return [v / r for v in u]

    orbitals = []
    for c in range(n):
        orbitals.append(contraction(c, CORE, 1))
    for i, j in edges:
        f = {}
        for a_, b_ in ((i, j), (j, i)):
            u = unit([xyz[b_][k] - xyz[a_][k] for k in range(3)])
            add(f, valence_s(a_), math.sqrt(1.0 / 3.0))
            add(f, valence_p(a_, u), math.sqrt(2.0 / 3.0))
        orbitals.append(f)
    for i, j in double:
        f = {}
        for c in (i, j):
            add(f, valence_p(c, unit(xyz[c])), 1.0)
        orbitals.append(f)

    out = []
    for m, f in enumerate(orbitals):
        keys = sorted(f)
        s = sum(f[p] * f[q] * overlap(data[p], data[q]) for p in keys for q in keys)
        coef = [0.0] * len(prims)
        for k in keys:
            coef[k] = f[k] / math.sqrt(s)
        out.append((2.0, -10.0 + 0.05 * m if m < n else -0.9 + 0.002 * m, coef))
    write_wfn(a.output, "Carbon cage stand-in: 60 C, %d sigma and %d pi bonds, 3-21G primitives, localised orbitals"
              % (len(edges), len(double)), [("C", 6.0, p) for p in xyz], prims, out, -2270.0)


if __name__ == "__main__":
    main()
