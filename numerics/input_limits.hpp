#pragma once
// Largest magnitudes the readers accept for the numbers of their inputs. A value beyond them is
// no chemistry but a damaged or hostile file: taken in, it gives infinities or NaN a few steps
// later (a Gaussian normalisation to a power of the exponent, a square in single precision) and
// the run would end "normally" with meaningless numbers. The readers refuse such values with
// their own bad-format messages; the number parsers already refuse infinities and NaN.

namespace quorvin {

// Gaussian exponent (bohr^-2). The tightest primitives of published all-electron basis sets stay
// below 1e10; beyond 1e12 a primitive falls under the double range 3e-5 bohr from its centre, a
// spike that no grid, quadrature or search can see. Exponents must also be positive.
inline constexpr double max_gaussian_exponent = 1.0e12;

// Primitive coefficient of an orbital (normalisation, contraction and orbital coefficients in
// one). Normalised primitives of published basis sets stay below 1e10; below 1e15 the products
// of two coefficients with their integrals stay far inside the double range.
inline constexpr double max_orbital_coefficient = 1.0e15;

// Nuclear coordinate (bohr): every molecule fits in a box of 2e4 bohr (about 1 micrometre), and
// the cube files written from a wavefunction hold the coordinates in f12.6 fields.
inline constexpr double max_nuclear_coordinate = 1.0e4;

// Coordinate of a point where a field is asked for (`val:`, and the corners of a `plot:` line or
// plane): the room of the nuclei. Far beyond it the density and its derivatives lose every digit
// (1e15 bohr gives a Laplacian of -5e5) and then overflow.
inline constexpr double max_point_coordinate = max_nuclear_coordinate;

// Nuclear charge as a wavefunction gives it (elements end at 103; ghost centres have 0).
inline constexpr double max_nuclear_charge = 1.0e3;

// Occupation of one orbital (0 to 2 in every method; natural orbitals a little beyond): the
// largest magnitude read as a number at all.
inline constexpr double max_occupation = 1.0e3;

// Occupations the readers accept for an orbital: 0 to 2 in every method, with room for the
// natural orbitals of an unrelaxed density (MP2, CI), which step a few thousandths beyond.
// Occupations far outside cancel in the electron count (497 and -493 are water's 10) and give
// absurd populations, so the readers refuse them, naming the orbital.
inline constexpr double min_orbital_occupation = -0.1;
inline constexpr double max_orbital_occupation = 2.1;

// Energy (hartree) of an orbital or of the whole system: the largest molecules stay near 1e7.
inline constexpr double max_energy = 1.0e10;

// Value of a grid field on a node (cube files, VASP grids). The density of the heaviest nuclei
// reaches 1e7, its Laplacian on a node at a nucleus with the tightest Gaussians about 1e13; with
// values below 1e15 the grids stay in single precision with their squares (float range 3.4e38)
// and their integrals in double precision.
inline constexpr double max_grid_value = 1.0e15;

}  // namespace quorvin
