#pragma once
// Conversion of a VASP 5 CHGCAR or ELFCAR file into a Gaussian cube file, shared by the `CAR:`
// option of quorvin2 and by celvox.
//
// The file is read by read_vasp (grid/vasp_reader.hpp); the cell is analysed by make_cell
// (grid/vasp_cell.hpp); the atoms keep the frame of the file's lattice vectors, which are also
// the cube's axes (sx = L1/npx, sy = L2/npy, sz = L3/npz, origin (0, 0, 0)), so atoms and grid
// agree for any cell. The cube is written by writecube (report/cube_writer.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "grid/vasp_reader.hpp"
#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"

namespace quorvin {

// The field a VASP file holds.
enum class vasp_field { rho, elf, mep };

// The field named by the first three characters of `word` ("rho", "elf", "mep", lower case);
// nullopt for anything else.
std::optional<vasp_field> vasp_field_of(std::string_view word);

// Screen text of a field word that is not one of the three.
inline constexpr std::string_view function_error = " ERROR: argument Function\n == Function (string) : rho/elf/mep\n";

// Writes the file `d` as the cube `filecube`. Fills the cell data of `m` (acell, a, b, c, angles,
// volume, vcell, systeme, frac, inv_frac, fdx, fdy, fdz, counts, steps), the molecule of `g` (atomic
// numbers from the species symbols, hydrogen for an unknown symbol), its box (the bounding box of
// the cell) and g.filecube; the origin is (0, 0, 0). Values in grid order: for rho the value
// divided by the cell volume, for elf clamped to [0, 1], a value below 1e-10 becoming 0 for both;
// for mep the values as read (negative potentials kept). Prints the cell, the atoms, the box and,
// for rho, the electron count of the cell on `screen` (angles and atom coordinates with
// `decimals` decimals); the cube writer adds its line (in `screen`'s quiet mode only that one is
// dropped) and the "print_results" line. The value loops run on g.nbproc threads.
void vasp_to_cube(general_record& g, mgrid_record& m, const vasp_data& d, vasp_field field,
                  const std::string& filecube, int decimals, console& screen);

// The `CAR:` conversion of quorvin2: `inputfile` (the whole name) of `natype` species holding
// the field named by `typecalc` becomes the cube inputfile + ".cube", between the conversion's
// title lines and "NORMAL TERMINATION". Every failure ends the run with its message before
// anything is written.
void vtocube(general_record& g, mgrid_record& m, int natype, std::string_view typecalc,
             const std::string& inputfile, console& screen);

}  // namespace quorvin
