#pragma once
// Text helpers shared by the .wfn and .wfx readers: the whole file held in memory as lines,
// tolerant number reading, element lookups by symbol regardless of letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/wfn.hpp"

namespace quorvin {

// A text split into lines (without line ends and without a carriage return before them).
// The views point into `data`: the object is neither copied nor moved.
class text_lines {
 public:
  explicit text_lines(std::string contents);
  text_lines(const text_lines&) = delete;
  text_lines& operator=(const text_lines&) = delete;
  const std::string& data() const { return data_; }
  std::size_t size() const { return lines_.size(); }
  std::string_view operator[](std::size_t i) const { return lines_[i]; }

 private:
  std::string data_;
  std::vector<std::string_view> lines_;
};

// Whole contents of a file; false when it is missing or cannot be read. A name that is not a
// regular file (directory, FIFO, device) ends the run with the readers' message for it before
// anything is opened, and a regular file that cannot be opened (no read permission) with
// " ERROR: <name> cannot be opened" (status 2).
bool read_whole_file(const std::string& name, std::string& out);

// A real number in free form (E or D exponent, or a Fortran exponent without its letter such
// as 0.1234-100); nullopt when it is not a finite number.
std::optional<double> read_real_item(std::string_view s);
// A whole number; nullopt otherwise.
std::optional<long long> read_int_item(std::string_view s);
// A fixed-width real field with d implied decimals (blanks ignored, all blank reads 0);
// nullopt when it is not a finite number.
std::optional<double> read_real_field(std::string_view field, int d);

// Atomic number of an element symbol of one or two letters, any letter case ("CL", "cl",
// "Cl" are chlorine); 0 when the symbol names no element 1..103.
int atomic_number_of(std::string_view symbol);
// Element symbol of atomic number z (1..103), a one-letter symbol followed by a blank;
// "X " for 0.
std::string element_symbol(int z);
// Atomic mass (single-precision table value) of atomic number z = 0..103.
double element_mass(int z);

// The sigma / pi restriction of `pop:` on one orbital's coefficients: with `sigma` (value sig)
// the coefficients of every primitive outside the sigma types (s, z, zz, xz, yz: types 1, 4, 7,
// 9, 10) are set to 0 in cre and cim; otherwise, with `pi` (value pi), those of the sigma
// types. With both, only the sigma restriction applies; with neither, nothing changes.
void restrict_coefficients(mo& orbital, const std::vector<cgto>& gtos, bool sigma, bool pi);

}  // namespace quorvin
