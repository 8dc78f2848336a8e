#pragma once
// Reader of VASP 5 CHGCAR and ELFCAR files.
//
// Layout read: title; scale factor (a negative one is the cell volume in Angstrom^3); three lattice
// vectors (Angstrom before scaling); species symbols; atoms per species; an optional "Selective
// dynamics" line; the coordinate mode ("Direct", or "Cartesian" for positions in scaled Angstrom);
// one position per atom (further items of the line are ignored); the grid counts npx, npy, npz
// alone on their line; then npx*npy*npz values, x fastest, then y, then z, the same number on
// every line but the last. What follows the values is not read, but must be one of VASP's tails:
// nothing, an "augmentation occupancies" section, or the magnetic moments of the atoms (one or
// three numbers per atom) followed by the grid-count line of the next block. Values are held to
// max_grid_value of numerics/input_limits.hpp, also once divided by a small cell's volume.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "grid/vasp_cell.hpp"

namespace quorvin {

// The contents of a VASP file, lengths in bohr.
struct vasp_data {
  double acell = 0.0;                // scale factor as written
  lattice l{};                       // lattice vectors L1, L2, L3 (bohr)
  std::vector<std::string> species;  // species words as written ("O", "Fe_pv")
  std::vector<long long> counts;     // atoms per species
  std::vector<vec3> positions;       // atoms, species after species (bohr, frame of the vectors)
  std::array<int, 3> np{};           // grid counts npx, npy, npz
  std::vector<double> values;        // npx*npy*npz grid values, x fastest, then y, then z
};

// Screen text of a number of atom types that the file or the command line does not give.
inline constexpr std::string_view ntype_error = " ERROR: argument ntype\n == ntype (integer)   : Number of atom types\n";

// Screen texts of the conversion's first line when a file does not follow the layout.
inline constexpr std::string_view car_bad_format = " ERROR: Format not supported.";
inline constexpr std::string_view celvox_bad_format = " ERROR: CHGCAR/ELFCAR Bad Format";

// The first species word's element symbol: its first letter and a following lower-case letter
// ("Fe_pv" gives "Fe", "O" gives "O "), blank-padded to 2 characters.
std::string species_symbol(std::string_view word);

// Reads the VASP file `name` of `ntype` species. Ends the run (nothing written):
//  - "<name, 15 columns>  file not found" when no file has that name, " ERROR: <name> is not a
//    regular file" for a directory, device or pipe;
//  - " ERROR: argument ntype" and its usage line, then the reason, when the species or count line
//    does not hold `ntype` items, a count is not a positive integer, or the grid-count line is
//    unreadable;
//  - `bad_format` and a line naming the file, the line and the fault for every other departure
//    from the layout: missing or unreadable numbers, a cell that is not finite, spans no volume or
//    does not fit the cube layout, atoms outside that layout, values beyond the grid limit, and
//    grid counts that disagree with the values that follow them.
vasp_data read_vasp(const std::string& name, int ntype, std::string_view bad_format);

}  // namespace quorvin
