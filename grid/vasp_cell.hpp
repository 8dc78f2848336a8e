#pragma once
// Geometry of a periodic cell given by its three lattice vectors (bohr): edges, angles, volume,
// lattice system and the fractional-to-Cartesian matrices, and the test that a cell can be
// written as the frame of a cube file.

#include <array>
#include <string>

#include "state/mgrid.hpp"

namespace quorvin {

using vec3 = std::array<double, 3>;
// Lattice vectors L1, L2, L3 as rows (bohr).
using lattice = std::array<vec3, 3>;

// Largest lattice-vector component a converted cell may have (bohr): its step vectors are
// written as f12.6 in the cube header, which holds no negative number of five integer digits.
inline constexpr double max_cell_component = 1.0e4;
// Largest atom coordinate of a converted cell (bohr): cube atom lines write f12.5.
inline constexpr double max_atom_coordinate = 1.0e5;

struct cell_geometry {
  lattice l{};                      // the vectors as given (bohr)
  double a = 0.0, b = 0.0, c = 0.0;  // |L1|, |L2|, |L3| (bohr)
  double alfa = 0.0, beta = 0.0, gama = 0.0;  // angles L2^L3, L1^L3, L1^L2 (radians)
  double volume = 0.0;  // sqrt(1 - cos^2 alfa - cos^2 beta - cos^2 gama + 2 cos alfa cos beta cos gama)
  double vcell = 0.0;   // a b c volume (bohr^3)
  std::string systeme;  // lattice system ("cubic", "hexagonal", ...)
  // Fractional-to-Cartesian matrix in the standard orientation (a along x, b in the xy plane),
  // column j the image of fractional axis j, and its inverse; every element carries + 1e-10.
  std::array<vec3, 3> frac{}, inv_frac{};
};

// Why `l` cannot be the frame of a cube file: a component that is not finite or exceeds
// max_cell_component, or vectors that span no volume. Empty when the cell is sound.
std::string lattice_fault(const lattice& l);

// The geometry of a sound cell (lattice_fault(l) empty).
cell_geometry make_cell(const lattice& l);

// Lattice system of a cell with edges a, b, third vector l3 and angle gama (radians): with
// gama within 89.9..90.1 degrees "monoclinic" when |l3.x| > 0.01, else "orthorombic" when
// |a - b| > 0.01, else "cubic" when |a - l3.z| <= 0.01, else "tetragonal"; with gama within
// 119.9..120.1 degrees "hexagonal"; otherwise "rhombo" when |a - b| <= 0.01, else "triclinic".
std::string lattice_system(double a, double b, const vec3& l3, double gama);

// The point f1 L1 + f2 L2 + f3 L3 of fractional coordinates f (the frame of the vectors).
vec3 cell_point(const lattice& l, const vec3& f);

// Copies the cell data (a, b, c, angles, volume, vcell, systeme, frac, inv_frac) into `m`.
void store_cell(const cell_geometry& cell, mgrid_record& m);

}  // namespace quorvin
