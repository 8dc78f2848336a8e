#pragma once
// The element repulsion term of the reaction-path mode: one value e(Z) per chemical element,
// read from the optional file "repulsive.txt" of the working directory, and the repulsion
// e(Z_A) e(Z_B) / r of two atoms (values in the unit whose square over a length in bohr is a
// hartree).
//
// File: one record per line, an atomic number (an integer, no decimal point) and the value (a
// real, E or D exponent allowed), separated by blanks or a comma; words after the value are
// ignored, blank lines are skipped, and a record whose value stands on the next line is read
// across the line end. Records may come in any order; the last record of an atomic number
// counts; elements that the file does not list have the value 0, and so has every element
// when there is no file.

#include <map>
#include <string>

namespace quorvin {

inline constexpr const char* repulsion_file = "repulsive.txt";

// The values of one reading of the file.
struct repulsion_table {
  std::map<long long, double> value;  // atomic number -> value

  // e(z): the listed value, 0 when z is not listed.
  double lje(int z) const;
};

// Reads the whole file `name` when it exists (an empty table when it does not). A record that
// is not an atomic number followed by a value, a value beyond 1e6, an atomic number left without
// its value at the end of the file, a name that is not a regular file (a FIFO is never waited
// for), a file of more than 1 MiB, or a file that exists but cannot be read ends the run with a
// message naming the file and the line (fail_input).
repulsion_table read_repulsion_table(const std::string& name = repulsion_file);

// Repulsion of two atoms of atomic numbers za and zb at the distance dist (bohr):
// e(za) e(zb) / (dist + 1e-10).
double lj(const repulsion_table& table, double dist, int za, int zb);

}  // namespace quorvin
