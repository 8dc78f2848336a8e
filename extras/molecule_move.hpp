#pragma once
// Translation of the molecule (`move:`) and the rotation routines of points and of Cartesian
// monomials.
//
// `move:` gives a translation (bohr) and three angles (degrees). The molecule is translated;
// the angles are kept in the `wfn` record (in radians) but not applied to the atoms or the
// orbitals, and a warning says so when one of them is not zero. Every primitive refers to its
// atom by index, so moving the atoms moves the whole wavefunction.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The message of move: values that are not numbers or lie beyond their limits.
inline constexpr std::string_view move_format_error = " Format ERROR : Translatation/Rotation parameters\n";

// The six values tx, ty, tz, tetax, tetay, tetaz of the items 1 to 6 of `items` (each read
// whole with three implied decimals; a blank or absent item gives the value of `current`);
// nullopt when an item is not a number or a translation exceeds max_nuclear_coordinate of
// numerics/input_limits.hpp (no molecule is moved that far; beyond it the coordinates of the
// moved atoms no longer fit the files written from them).
std::optional<std::array<double, 6>> move_values(const std::vector<std::string>& items,
                                                 const std::array<double, 6>& current);

// Reads tx, ty, tz, tetax, tetay, tetaz from items 1 to 6 of wfn.param_rotate (each item read
// whole with three implied decimals: "1" is 0.001; a blank item keeps its value), sets `order` to
// "x00" and the angles to radians, adds the translation to every atom, stores the centre of mass
// of the translated molecule in general.xcdm, ycdm, zcdm ((0, 0, 0) without atoms) and lists the
// p groups (findgroup). Items that move_values refuses end the run with move_format_error before
// any atom moves, and so does a translation that takes an atom beyond max_nuclear_coordinate.
void molecule_move(general_record& general, wfn_record& wfn, console& screen);

// Groups the p-type primitives by atom and exponent (exponents within 1e-5): one group holds at
// most one primitive of each of the three p types, numbered in the order of its first member.
// Shows one line per group (unless quiet): 1, the group number and the coefficients of its
// members in the first orbital, in primitive order (0 for a missing member). Returns the group
// number of every primitive (0 for the primitives outside the p groups).
std::vector<int> findgroup(const wfn_record& wfn, console& screen);

// The point p rotated by the angles (radians) named by the letters of `order` (x, y or z, either
// case; any other character does nothing): R'(letter 1) R'(letter 2) R'(letter 3) p, where
// R'_a(theta) is the rotation by -theta about axis a (x: y' = c y + s z, z' = -s y + c z).
std::array<double, 3> rotate_point(double tetax, double tetay, double tetaz, std::string_view order,
                                   const std::array<double, 3>& p);

// x, y or z coordinate of the point rotated with the angles and `order` of `wfn` about the centre
// (xcdm, ycdm, zcdm) of `general`.
double xmove(const general_record& general, const wfn_record& wfn, double xp, double yp, double zp);
double ymove(const general_record& general, const wfn_record& wfn, double xp, double yp, double zp);
double zmove(const general_record& general, const wfn_record& wfn, double xp, double yp, double zp);

// Matrix (row-major, n x n with n = 3, 6, 10 or 15) that expresses the monomials of degree
// `degree` (1 to 4: p, d, f, g) of the coordinates rotated by theta about `axis` (right-handed;
// x: y' = c y - s z, z' = s y + c z) through the monomials of the unrotated coordinates.
// Monomials in descending power of x, then of y (x, y, z; xx, xy, xz, yy, yz, zz; ...). Any axis
// letter other than x, y, z (either case) gives the identity; a degree outside 1..4 an empty
// matrix. fill_t(1, ...) is the rotation matrix itself.
std::vector<double> fill_t(int degree, double theta, char axis);

}  // namespace quorvin
