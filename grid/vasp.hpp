#pragma once
// Conversion of a VASP 5 CHGCAR or ELFCAR file into a Gaussian cube file (`CAR:`).
//
// Layout read: title; scale factor (a negative one is the cell volume in Angstrom^3); three lattice
// vectors (Angstrom before scaling); species symbols; atoms per species; an optional "Selective
// dynamics" line; the coordinate mode ("Direct", or "Cartesian" for positions in scaled Angstrom);
// one position per atom; the grid counts npx, npy, npz; then npx*npy*npz values, x fastest, then
// y, then z, any number per line. What follows the values (augmentation data, a spin block) is not
// read. The species and atom counts are taken from the file.

#include <string>
#include <string_view>

#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// Reads `inputfile` (the whole name), fills the cell data of `m` (acell, a, b, c, angles, volume,
// vcell, systeme, frac, inv_frac, fractional steps fdx, fdy, fdz, step vectors sx = L1/npx,
// sy = L2/npy, sz = L3/npz, counts), the molecule of `g` (atoms at f1*L1 + f2*L2 + f3*L3 in the
// frame of the lattice vectors, origin (0, 0, 0)), the frame bounds and the box, and writes the
// cube g.filecube = inputfile + ".cube" with the values in grid order: for "rho" the value divided
// by the cell volume, for "elf" clamped to [0, 1], for both a value below 1e-10 becoming 0; for
// "mep" the values as read. `typecalc`'s first three characters choose the field ("rho", "elf",
// "mep"); `natype` must equal the number of species of the file. Every failure ends the run with
// its message.
void vtocube(general_record& g, mgrid_record& m, int natype, std::string_view typecalc,
             const std::string& inputfile);

}  // namespace quorvin
