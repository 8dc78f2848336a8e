#pragma once
// The movie script of animoir: one VMD state script ("vmd -e title.vmd") that shows every
// structure of the list as one molecule, its atoms and the isosurfaces of its five per-type ELF
// basin cubes, all under one view; the first molecule is switched on and the others off, so
// that stepping from molecule to molecule plays the structures as the frames of a movie.
//
// It is the ELF basin-type script of quorvin2 (visual/vmd_scripts.hpp) with one molecule block
// per shown structure, each ending with "set topmol", its list position (right-aligned in 6
// columns) after "# done with molecule " and "mol on"/"mol off" with its molecule id; the colour
// list names the first structure. 538 + 218 x N lines for N shown structures.
//
// Representations of a molecule, data set k-1 holding the basins of synaptic type k:
//   0 atoms (REPRESENTATION: Lines, CPK, else Licorice), coloured by element
//   1 data set 0, V(X),    ColorID 1,  isovalue NON_BONDING:
//   2 data set 2, V(X,Y),  ColorID 7,  isovalue BONDING:
//   3 data set 1, V(X,H),  ColorID 21, isovalue BONDING_PROTONATED:
//   4 data set 4, C(X),    ColorID 11, isovalue CORE:
//   5 data set 3, type 4,  ColorID 8,  0.8 (no keyword)
// Isovalues are written fixed-point in 8 columns with 2 decimals.

#include <string>
#include <string_view>

#include "animoir/movie.hpp"
#include "report/console.hpp"

namespace quorvin {

// The script's name for the TITLE: value `title`: the title without trailing blanks + ".vmd".
std::string movie_script_name(std::string_view title);

// Ends the run when the script's name for `title` is longer than its folder allows, before any
// run of quorvin2 (status 2, as for a script that cannot be written).
void check_movie_script_name(std::string_view title);

// The script text for the shown structures of movie.synfile.
std::string movie_script_text(const movie_record& movie);

// Writes the script of `movie` as filemvmd (without trailing blanks) followed by ".vmd",
// replacing an earlier one once the new one is complete, stores that name in filemvmd and
// prints " VMD visualization state script written in file: <name>". With no structure to show
// nothing is written and the run ends (status 1): VMD cannot open a state script without a
// molecule.
void vmdmovies(std::string& filemvmd, const movie_record& movie, console& screen);

}  // namespace quorvin
