#pragma once
// The state record of animoir: what its input file asks for and the structures of its list.

#include <array>
#include <string>
#include <vector>

namespace quorvin {

// Isovalue slots of movie_record::isosurface, by the keyword that sets them ("CORE:",
// "NON_BONDING:", "BONDING:", "BONDING_PROTONATED:"); slots 2 and 5 have no keyword.
enum isosurface_slot : std::size_t {
  slot_core = 0,
  slot_non_bonding = 1,
  slot_bonding = 3,
  slot_bonding_protonated = 4,
  slot_unnamed = 5,
};

// One structure of the file list.
struct movie_structure {
  std::string base;                 // list line without trailing blanks and its 4-character extension
  std::array<std::string, 5> cubes;  // per-type basin cubes of its ELF run, cube k-1 of synaptic type k
  bool shown = true;                // false when its run failed in this invocation
};

struct movie_record {
  std::string inputfile;                     // value of the input: word
  std::string titrefichier;                  // "TITLE:"; the script's name once it is written
  std::string representation = "Licorice";   // "REPRESENTATION:": style of the atoms
  bool ok_quorvin = true;                    // "RUN:" n or N clears it: no run is started
  std::array<float, 6> isosurface = {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f};
  std::vector<movie_structure> synfile;      // the file list, in list order
};

}  // namespace quorvin
