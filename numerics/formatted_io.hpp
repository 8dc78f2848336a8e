#pragma once
// Formatted I/O: the one module through which every reader and writer of the
// system turns numbers into text and back.
//
// Output follows Fortran edit descriptors exactly (report, cube, xyz and script
// layouts are compared byte by byte by other programs and by users):
//   aN      text right-aligned in N columns, first N characters when longer
//   iN.M    integer in N columns with at least M digits
//   fN.D    fixed point; "0." is written without a leading zero only when the
//           field is too narrow for it (gfortran rules)
//   eN.D    0.ddddE+xx form; exponents above 99 drop the letter (0.1234-100)
//   kP      scale factor (1pe13.5 -> 1.23450E+00)
//   esN.D   scientific form d.dddE+xx
//   gN.D    fixed or exponent form as the magnitude needs
//   Nx      N blanks
// A value too wide for its field fills the field with asterisks. Negative zero
// prints as "-0.000" as gfortran does.
//
// Input reads fixed-width fields (blanks ignored, an all-blank field is 0, a
// real without a decimal point takes its last D digits as decimals) and
// list-directed items (separated by blanks, commas or line ends; E or D
// exponents). All number parsing is locale-independent.

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvin {

// ---- single edit descriptors ------------------------------------------------

// aN (w < 0: the text at its own length).
std::string fmt_a(std::string_view s, int w = -1);
// iN and iN.M.
std::string fmt_i(long long n, int w, int m = -1);
// fN.D, with an optional scale factor kP (value multiplied by 10^k).
std::string fmt_f(double x, int w, int d, int scale = 0);
// eN.D[Ee] with scale factor kP (k = 0: 0.ddd form, k = 1: d.ddd form).
std::string fmt_e(double x, int w, int d, int scale = 0, int e = 0);
// dN.D: as eN.D with the letter D.
std::string fmt_d(double x, int w, int d, int scale = 0);
// esN.D[Ee].
std::string fmt_es(double x, int w, int d, int e = 0);
// gN.D[Ee] with scale factor kP.
std::string fmt_g(double x, int w, int d, int scale = 0, int e = 0);
// lN.
std::string fmt_l(bool v, int w);
// Nx.
std::string nx(int n);

// ---- whole layouts ----------------------------------------------------------

// One item of an output list.
using fmt_value = std::variant<long long, double, std::string_view, bool>;

// Writes a list of values through a layout text such as
// "(' Sum of Nuclear charges =',f15.5)" or "(1x,3(i5,1x),6e13.5)".
// Supports quoted texts ('' for a quote), repeat counts, nested groups, Nx, /,
// kP, colon, and format reversion (when items remain after the last descriptor
// a new line starts at the last top-level group, as Fortran does). Every
// record ends with '\n'. Throws std::invalid_argument on a malformed layout
// or on an item whose kind does not match its descriptor.
std::string format(std::string_view layout, std::initializer_list<fmt_value> values);
std::string format(std::string_view layout, const std::vector<fmt_value>& values);

// ---- input ------------------------------------------------------------------

// A number in free form: leading/trailing blanks and a leading '+' allowed,
// E, e, D or d exponents, nothing else after the number. nullopt if not a number.
std::optional<double> parse_real(std::string_view s);
std::optional<long long> parse_int(std::string_view s);

// Fixed-width numeric field (Fortran fW.D / iW input): blanks are ignored
// anywhere in the field, an all-blank field reads 0, a real written without a
// decimal point takes its last d digits as decimals ("1" with d = 4 is 0.0001).
std::optional<double> read_fixed_real(std::string_view field, int d);
std::optional<long long> read_fixed_int(std::string_view field);

// Column slice of a line: characters [start, start + width), 0-based, padded
// with blanks when the line is shorter (short lines read as blank fields).
std::string column(std::string_view line, std::size_t start, std::size_t width);

// List-directed reading from a text stream. A read collects the requested
// number of items from the current line and as many following lines as it
// needs; the rest of the last line used is skipped, so the next read starts
// on a new line. Items are separated by blanks, tabs, commas or line ends; a
// quoted item ('...' or "...") is one item without its quotes.
class list_reader {
 public:
  explicit list_reader(std::istream& in) : in_(in) {}
  // Reads n items; false at end of input before n items were found.
  bool read_items(std::size_t n, std::vector<std::string>& items);
  // Convenience: n reals / integers; false at end of input or on an item that
  // is not a number of that kind.
  bool read_reals(std::size_t n, std::vector<double>& out);
  bool read_ints(std::size_t n, std::vector<long long>& out);
  // Lines consumed so far (for messages).
  long line_number() const { return line_; }

 private:
  std::istream& in_;
  long line_ = 0;
};

// Splits a line into list-directed items (blanks, tabs, commas; quotes kept together).
std::vector<std::string> list_items(std::string_view line);

}  // namespace quorvin
