#pragma once
// The Mathematica notebook of a wavefunction run (option `mathematica`): Mathematica input
// lines that define the Gaussian basis (powers, centres, exponents), the occupations, the
// nuclei and the orbital coefficients, the primitive function `ki`, the orbitals `phi` and the
// density `n`, and draw the molecule through a temporary "atoms.xyz" beside the notebook.
// The block-matrix printers later append one "ldm:={...}" line per printed matrix
// (report/block_matrix.hpp).
//
// Numbers keep their values: an exponent is written "(f15.6)" and a coefficient "(f15.10)"
// when the field holds it (exponents of 1e-3 and above), otherwise in Mathematica's exact
// notation "m*^e" with ten significant digits, so the notebook's density is the
// wavefunction's. The element symbols of "atom:={" stand as Mathematica symbols; a name that is
// not a plain symbol would be written as a string constant, so no name can add an expression.

#include <string>
#include <string_view>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The notebook of a wavefunction file: the name without trailing blanks, less its last four
// characters, followed by ".nb" (mol.wfn -> mol.nb, dir/mol.wfx -> dir/mol.nb).
std::string notebook_name(std::string_view filewfn);

// The whole notebook text.
std::string mathematica_text(const general_record& general, const wfn_record& wfn);

// Writes the notebook (replacing an earlier file of that name), sets wfn.filenb and, unless
// the run is quiet, says where it was written.
void print_mathematica(const general_record& general, wfn_record& wfn, console& screen);

}  // namespace quorvin
