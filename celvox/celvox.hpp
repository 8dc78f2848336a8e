#pragma once
// celvox: converts a VASP 5 CHGCAR or ELFCAR file into a Gaussian cube file.
//
// Command line: celvox VASP_File Function ntype. VASP_File is the file (its whole name; the cube
// is that name followed by ".cube"), Function the field it holds ("rho", "elf" or "mep"; only the
// first three characters count), ntype the number of atom species (an integer read from the
// word's first six characters). A cube name longer than its folder allows is refused before the
// file is read (status 2, as for a cube that cannot be written). The conversion is the one of
// quorvin2's CAR: option (grid/vasp.hpp), with the cell angles and atom coordinates printed with
// three decimals; the value loops and the cube formatting run on every hardware thread.

#include <ostream>
#include <string>
#include <vector>

namespace quorvin {

// The usage block printed for a missing first word or for "h".
std::string celvox_usage();

// The whole run of celvox for the command line `words` (word 0 is the program name): prints
// the banner, checks the three words, converts the file and writes the cube. Every screen line
// goes to `out`. Returns the exit status: 0 after the cube is written and for "h", 1 for bad
// arguments and other errors, 2 for a missing or unreadable VASP file.
int celvox_main(const std::vector<std::string>& words, std::ostream& out);

}  // namespace quorvin
