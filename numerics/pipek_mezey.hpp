#pragma once
// Pipek-Mezey localisation of orbitals over Gaussian primitives: plane
// rotations of orbital pairs that concentrate each orbital on few primitives,
// the population of orbital i on primitive k being c(k, i)^2.
//
// Coefficient matrices are ngto x nmol, stored column by column (one column per
// orbital, 0-based); s is the ngto x ngto overlap of the primitives.

#include <ostream>
#include <span>

namespace quorvin {

// Localised coefficients c_loc from c_deloc. Sweeps over the pairs (i, j),
// i < j, rotate each pair by theta = atan(2 p_ij) / 4 with
// p_ij = sum_k c_ki c_kj (c_ki^2 - c_kj^2) (pairs with |p_ij| < 1e-10 are left
// alone), until a sweep's sum of |p_ij| falls below 1e-10 or 101 sweeps are
// made. c_loc = c_deloc U, U the product of the rotations (an orthogonal
// transformation, so orthonormal orbitals stay orthonormal), each column then
// normalised in the overlap metric; an orbital of norm <= 1e-20 is left as it is
// and reported by one warning line on `out`. Returns the sweeps made.
int pipek_mezey(std::span<const double> c_deloc, int ngto, int nmol, std::span<double> c_loc,
                std::span<const double> s, std::ostream& out);

// Divides each column i of c by sqrt(c_i^T s c_i) when that exceeds 1e-20;
// otherwise leaves it and writes the warning line for orbital i (printed 1-based).
void normalize_orbitals(std::span<double> c, std::span<const double> s, int ngto, int nmol,
                        std::ostream& out);

}  // namespace quorvin
