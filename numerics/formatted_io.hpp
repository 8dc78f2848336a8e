#pragma once
// Formatted I/O: the one module through which every reader and writer of the
// system turns numbers into text and back.
//
// Output follows Fortran edit descriptors exactly as gfortran writes them
// (report, cube, xyz and script layouts are compared byte by byte by other
// programs and by users):
//   aN      text right-aligned in N columns, first N characters when longer
//   iN.M    integer in N columns with at least M digits (i0: minimal width)
//   fN.D    fixed point; "0." is written without its leading zero only when
//           the field is too narrow for it (f0.D: minimal width, no leading
//           zero unless D = 0)
//   eN.D    0.ddddE+xx form; exponents above 99 drop the letter (0.1234-100);
//           eN.DEe gives the exponent e digits
//   dN.D    as eN.D with the letter D
//   kP      scale factor: eN.D writes k digits before the point (1pe13.5 ->
//           "  1.23450E+00"), fN.D writes the value times 10^k, gN.D scales
//           only its exponent form; in a layout it stays in force for the
//           following descriptors of that layout
//   esN.D   scientific form d.dddE+xx (kP does not apply); esN.DEe
//   gN.D    when 0.1 <= |x| < 10^D after rounding to D digits: fixed form
//           f(N-4).(D-m), m digits before the point, then 4 blanks (e+2 with
//           gN.DEe; 0 is written as f(N-4).(D-1)); otherwise eN.D[Ee].
//           gfortran's floating-point boundary tests are reproduced (0.95 in
//           g10.1 gives "    1.    ")
//   lN      T or F right-aligned
//   Nx      N blanks
// Rounding is to nearest on the exact binary value, ties to even (as the C
// library that gfortran calls). Negative values that round to zero and
// negative zero keep their sign ("-0.000"). Infinity and NaN print as
// "Infinity", "-Infinity", "Inf", "-Inf" or "NaN", right-aligned, as the width
// allows.
// A value too wide for its field, which gfortran would replace by asterisks, is
// written in full and the columns stay where they are:
//   - a real (F, E, ES, D, G) in exponent form in the same width after one
//     blank: d.ddd...E<exponent> (D for D editing), the exponent without plus
//     sign or leading zeros, always with a decimal point (a Fortran F field
//     reads it unscaled), as many significant digits as the width holds, at
//     most those the field would show and at least four (or all the value
//     has): f8.3 of 12345.678 is " 1.235E4", f20.8 of -1.23456789e10 is
//     " -1.2345678900000E10";
//   - where even that does not fit, and for integers, Infinity and NaN, the
//     field is widened: a blank, then the value at its own width (f5.1 of
//     1234.5 is " 1234.5", i3 of 1000 is " 1000").
// Every text that fits its field is the one gfortran writes.
// A scale factor outside the range Fortran allows for E/D output (-D < k <
// D + 2) throws std::invalid_argument, like an iN.M with M > N.
//
// Free-format (list-directed) output of single items as gfortran's
// write(*,*)/print * writes them: see fmt_list and fmt_list_line.
//
// Input reads fixed-width fields (blanks ignored, an all-blank field is 0, a
// real without a decimal point takes its last D digits as decimals) and
// list-directed items (separated by blanks, tabs, commas or line ends; E, D or
// Q exponents, or a signed exponent without its letter as in "0.3793-314").
// All number parsing is locale-independent (std::from_chars) and reports bad
// input through its result instead of throwing.

#include <cstddef>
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
// Widths are in characters (bytes); w = 0 asks for the minimal width where
// Fortran allows it (i0, f0.d). Widths that Fortran refuses (e, es, d, g or l
// below 1, negative widths or decimals) throw std::invalid_argument.

// aN (w < 0: the text at its own length).
std::string fmt_a(std::string_view s, int w = -1);
// iN and iN.M (m < 0: no minimum digit count). Throws if m > w > 0.
std::string fmt_i(long long n, int w, int m = -1);
// fN.D, with an optional scale factor kP (value multiplied by 10^k).
std::string fmt_f(double x, int w, int d, int scale = 0);
// Whether fN.D holds x in its own fixed form (false where fmt_f turns to the exponent form or
// widens the field).
bool f_fits(double x, int w, int d);
// eN.D[Ee] with scale factor kP (k = 0: 0.ddd form, k = 1: d.ddd form).
// e = 0: default exponent (E+dd, or +ddd without letter for |exp| > 99).
std::string fmt_e(double x, int w, int d, int scale = 0, int e = 0);
// dN.D: as eN.D with the letter D.
std::string fmt_d(double x, int w, int d, int scale = 0);
// esN.D[Ee].
std::string fmt_es(double x, int w, int d, int e = 0);
// gN.D[Ee] with scale factor kP (the scale applies to the exponent form only).
std::string fmt_g(double x, int w, int d, int scale = 0, int e = 0);
// lN.
std::string fmt_l(bool v, int w);
// A quantity that has no value (a softness at zero hardness, the potential at a nucleus) in a
// numeric field of width w: "not defined" right-aligned, or "undefined" in a field narrower than
// that; a field narrower than "undefined" is widened with a blank before it, and w = 0 gives the
// word alone.
std::string fmt_undefined(int w);
// Nx (n blanks).
std::string nx(int n);

// An amount as a message names it (an electron count): fixed point with 4 decimals (f0.4), the
// exponent form es.4 from 1e9 on.
std::string count_text(double v);

// ---- free-format (list-directed) output -------------------------------------
// One item as gfortran's list-directed write puts it in a line, its leading
// separator blank included (gfortran starts every record with one blank and
// puts one blank before every item that is not a text following a text):
//   fmt_list(int / long long)  INTEGER(4): " " + i11, e.g. "           5";
//                              a value outside the 32-bit range is written
//                              as INTEGER(8): " " + i20
//   fmt_list_int8(long long)   INTEGER(8): " " + i20
//   fmt_list(double)           REAL(8): " " + 1PG25.17E3 (17 significant
//                              digits; fixed form for 0.1 <= |x| < 1e17 with
//                              5 trailing blanks, e.g. "   1.0000000000000000     ",
//                              else "   1.0000000000000000E-002")
//   fmt_list_float(float)      REAL(4): " " + 1PG16.9E2, e.g. "   1.00000000    "
//   fmt_list(bool)             LOGICAL: " T" / " F"
// A free-format line mixing texts and numbers is best built by fmt_list_line.
std::string fmt_list(int n);
std::string fmt_list(long long n);
std::string fmt_list_int8(long long n);
std::string fmt_list(double x);
std::string fmt_list_float(float x);
std::string fmt_list(bool v);
// A float would silently print as REAL(8) and a C string as a logical: use
// fmt_list_float and plain text (or fmt_list_line) instead.
std::string fmt_list(float) = delete;
std::string fmt_list(const char*) = delete;

// One item of a free-format line: text, INTEGER(4) (int or long long, as
// fmt_list), REAL(4) (float), REAL(8) (double) or LOGICAL (bool). Pass sizes
// as int or long long (std::size_t does not convert).
using list_value = std::variant<std::string_view, int, long long, float, double, bool>;
// The whole line print *, a, b, ... writes, with its final '\n': one leading
// blank, texts written unchanged, a blank between two items unless both are
// texts; e.g. fmt_list_line({"Atom ", 3, " found"}) ==
// " Atom            3  found\n".
std::string fmt_list_line(std::initializer_list<list_value> items);

// ---- whole layouts ----------------------------------------------------------

// The item of a quantity that has no value: any numeric descriptor writes it as fmt_undefined.
struct not_defined_t {};
inline constexpr not_defined_t not_defined{};

// One item of an output list. Pass integers as int or long long (std::size_t
// needs a cast), reals as double (a float converts; G editing then decides its
// form in double precision), texts as std::string / const char* /
// std::string_view and not_defined for a quantity without value. A text is
// viewed, not copied: it must outlive the call.
using fmt_value = std::variant<long long, double, std::string_view, bool, not_defined_t>;

// A layout text compiled once and reused (the parse costs more than writing a
// short line; hot writers such as cube files keep a `layout` object).
// Layout texts: "(' Sum of Nuclear charges =',f15.5)", "(1x,3(i5,1x),6e13.5)".
// Supported: quoted texts ('' or "" for a quote character), repeat counts,
// nested groups, a[w], iw[.m], fw.d, ew.d[ee], dw.d, esw.d[ee], gw.d[ee], lw
// (g also writes integers as iw, logicals as lw and texts as aw), nX and X,
// Tn, TLn, TRn, / (r/ for r slashes), :, kP, blanks between tokens, upper or
// lower case. Positions count bytes (a UTF-8 'µ' takes two columns) and moves
// are made as gfortran makes them: X/T/TL/TR take effect only before the next
// text or item (so trailing X writes nothing, as in "(a,10x)"), and several
// moves in a row add up as in gfortran; where gfortran would seek left of the
// record start (and write undefined bytes) the move is not made.
// Output stops at the first data descriptor without an item left, or at a
// colon with no item left; when items remain after the last descriptor a new
// record starts at the last top-level group (its repeat count included) or at
// the beginning when there is none (format reversion); the scale factor stays
// in force across records.
// Every record ends with '\n'.
// Not supported (std::invalid_argument): EN, B, O, Z, H, S/SP/SS, BN/BZ, $,
// g0, dt. The constructor throws std::invalid_argument on a malformed text;
// writing throws std::invalid_argument on an item whose kind does not match
// its descriptor or when items remain and the layout has no data descriptor.
class layout {
 public:
  explicit layout(std::string_view text);
  // The records written for these items.
  std::string format(std::initializer_list<fmt_value> values) const;
  std::string format(const std::vector<fmt_value>& values) const;
  // Appends the records to out (no allocation when out has room).
  void format_to(std::string& out, const fmt_value* values, std::size_t n) const;
  // Fast path for a run of reals (e.g. a cube column through "(6(1pe13.5))");
  // floats are written as REAL(4) (G decides its form in single precision).
  void format_reals_to(std::string& out, const double* values, std::size_t n) const;
  void format_reals_to(std::string& out, const float* values, std::size_t n) const;
  const std::string& text() const { return text_; }

  // One compiled item of the layout (internal).
  struct node {
    enum kind_t : std::uint8_t {
      text, a, i, f, e, d, es, g, l, x, t, tl, tr, slash, colon, scale, open, close
    };
    kind_t kind = text;
    int rep = 1;     // repeat count (data descriptors, slashes, groups)
    int w = 0;       // width; -1 for a without width; n of x/t/tl/tr; k of kP
    int dd = 0;      // decimals / significant digits
    int m = -1;      // minimum digits of iw.m; exponent digits of e/es/g (0 default, -1 for e0)
    std::size_t ref = 0;  // text: offset in pool_; open/close: index of the matching node
    std::size_t len = 0;  // text: length
  };

 private:
  std::string text_;
  std::vector<node> nodes_;
  std::string pool_;            // quoted texts
  std::size_t reversion_ = 0;   // node where format reversion restarts
  bool has_data_ = false;       // some data descriptor in the whole layout
  bool reversion_has_data_ = false;
  friend struct layout_engine;
};

// Writes a list of values through a layout text (parsed at every call: hot
// loops should keep a `layout`). Same rules as layout::format.
std::string format(std::string_view layout_text, std::initializer_list<fmt_value> values);
std::string format(std::string_view layout_text, const std::vector<fmt_value>& values);

// ---- input ------------------------------------------------------------------

// A number in free form: leading/trailing blanks (and tabs) and a leading '+'
// allowed; exponents E, e, D, d, Q or q with an optional sign, or a sign and
// digits without letter as Fortran writes exponents above 99
// ("0.379366433650-314" reads 0.379366433650e-314); nothing else after the
// number. A value below the smallest subnormal reads as a signed 0; a value
// beyond the double range, "Infinity" and "NaN" are refused (nullopt), as is
// anything that is not a number. parse_int takes an optional sign and digits
// only ("1.0" is not an integer) within the long long range.
std::optional<double> parse_real(std::string_view s);
std::optional<long long> parse_int(std::string_view s);

// The same number rules for a token occupying all of [first, last) (no blanks), the reader of
// large grids of values: true with the value, false for anything that parse_real refuses. The
// common case (at most 19 significant digits, exponent within +-22) takes one exact operation.
bool parse_real_chars(const char* first, const char* last, double& value);

// Fixed-width numeric field (Fortran fW.D / iW input): blanks are ignored
// anywhere in the field, an all-blank field reads 0, a real written without a
// decimal point takes its last d digits as decimals ("1" with d = 4 is
// 0.0001, "12345E2" with d = 4 is 123.45, exponent forms as parse_real). A
// field of only a sign and/or a point reads 0, as gfortran does. Anything else
// (commas, tabs, letters, two signs, a missing exponent) is refused (nullopt).
// read_fixed_int: sign and digits, blanks ignored, all-blank reads 0.
std::optional<double> read_fixed_real(std::string_view field, int d);
std::optional<long long> read_fixed_int(std::string_view field);

// Column slice of a line: characters [start, start + width), 0-based, padded
// with blanks when the line is shorter (short lines read as blank fields).
std::string column(std::string_view line, std::size_t start, std::size_t width);

// List-directed reading from a text stream. A read collects the requested
// number of items from the next line and as many following lines as it needs
// (lines without items are skipped); the rest of the last line used is
// skipped, so the next read starts on a new line. A trailing '\r' (DOS line
// end) is dropped.
// Items are separated by blanks, tabs, commas or line ends, as in Fortran:
//  - a quoted item ('...' or "...", doubled quote inside for one quote) is one
//    item without its quotes, blanks and commas included;
//  - r*c stands for r copies of c, and r* for r null values;
//  - a null value (nothing between two commas, or a comma first on the first
//    line of a read) leaves that target as it was;
//  - an unquoted '/' ends the read: the targets after it are left as they
//    were and the read succeeds.
// Targets left as they were keep the value they had in the vector given (an
// empty string or 0 for entries the vector did not have yet).
class list_reader {
 public:
  explicit list_reader(std::istream& in) : in_(in) {}
  // Reads n items; false at end of input before n items were found (at_end()
  // is then true). n = 0 skips one line.
  bool read_items(std::size_t n, std::vector<std::string>& items);
  // Convenience: n reals / integers (parse_real / parse_int); false at end of
  // input or on an item that is not a number of that kind (bad_item() holds
  // its text; quoted items are not numbers).
  bool read_reals(std::size_t n, std::vector<double>& out);
  bool read_ints(std::size_t n, std::vector<long long>& out);
  // Lines consumed so far (for messages); the last read ended on this line.
  long line_number() const { return line_; }
  // The last read failed because the input ended.
  bool at_end() const { return at_end_; }
  // The item that made the last read fail (empty when it did not fail so).
  const std::string& bad_item() const { return bad_item_; }

 private:
  template <class Sink>
  bool read_list(std::size_t n, Sink&& sink);
  std::istream& in_;
  long line_ = 0;
  bool at_end_ = false;
  std::string bad_item_;
  std::string buf_;
};

// Splits a line into list-directed items as list_reader does (blanks, tabs,
// commas; quotes kept together and removed; r*c expanded, a null value gives
// an empty item; an unquoted '/' ends the list). A repeat count above 100000
// is not expanded (the item stays as written).
std::vector<std::string> list_items(std::string_view line);

}  // namespace quorvin
