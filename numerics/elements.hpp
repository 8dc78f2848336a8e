#pragma once
// Element data: symbols and atomic numbers of the elements 1 to 103, atomic
// masses for 0 (a dummy centre) to 103, and a radius table.
//
// Symbols are two-character texts: a one-letter symbol is the capital followed
// by a blank ("H ", "C ", "V "), a two-letter symbol a capital and a small
// letter ("He", "Cl").

#include <optional>
#include <string_view>

namespace quorvin {

inline constexpr int max_element = 103;

// The two-character symbol of atomic number z: "X " for 0 (and for any z
// outside 0 .. 103, which has no entry), the table entry for 1 .. 103.
std::string_view nuclear_name(int z);

// Atomic number of a symbol compared exactly as two characters, letter case
// and blank position included ("Cl" 17, "V " 23; "CL", "cl", " C" 0). A shorter
// text is padded with blanks and a longer one cut to two characters, so the
// trimmed "C" is "C ". 0 when no entry matches.
int nuclear_charge(std::string_view name_atom);

// Atomic number of an element symbol as the wavefunction and cube files write
// it: surrounding blanks ignored, letter case ignored ("CL", "cl", "Cl", " v",
// "V "). nullopt for anything that is not one of the 103 symbols (blank,
// "X", "Xx", digits, three letters), so a reader can report a bad format.
std::optional<int> element_number(std::string_view symbol);

// Atomic mass (u, single precision) of atomic number 0 .. 103; entry 0 is 1.
// Outside the table the dummy value 1 is returned.
float massatom(int z_charge);

// Radius of atomic number 1 .. 96 (the single-precision value widened), 2.8 above 96
// (and, having no entry, for z < 1).
double radius_synaptic(int z_charge);

}  // namespace quorvin
