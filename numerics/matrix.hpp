#pragma once
// Small dense-matrix helpers: inversion, determinant, class codes of nearly
// equal entries, a single-precision product and rotations about the axes.
//
// Matrices are n x n doubles stored column by column, element (i, j), 0-based,
// at i + j*n. Angles are in radians.

#include <span>
#include <vector>

namespace quorvin {

// Inverse of a into c by LU factorisation without pivoting (Doolittle). Every
// division by a pivot p divides by p + 1e-10, so a zero pivot gives a finite
// (large) result and the inverse of the identity is the identity / (1 + 1e-10).
// a is not changed and may share storage with c. Orders up to 8 (the 3 x 3
// Hessians and axis matrices) allocate nothing.
void inverse(std::span<const double> a, std::span<double> c, int n);

// Triangularises a copy c of a by Gaussian elimination with full pivoting;
// it = 1 for a regular and 0 for a singular matrix (a pivot below eps in
// magnitude); kp(k) and lp(k) (0-based) receive the column and row chosen at step k.
void tsrgt(double eps, int n, std::span<const double> a, int& it, std::span<double> c,
           std::span<int> kp, std::span<int> lp);
// Determinant of a plus 1e-10 (1e-10 for a singular matrix).
double dmgt(double eps, int n, std::span<const double> a);

// Integer class codes of the entries of the n x m matrix mat_reelle (column by
// column): entries with |x| <= 0.01 get 0; walking row by row, an entry gets
// the number of the first class whose founding value v has |x - v| < 0.01, or
// founds the next class (1, 2, ...).
void code_identiques(std::span<const double> mat_reelle, std::span<int> mat_codes, int n, int m);

// A single-precision matrix of any shape, column by column.
struct float_matrix {
  int rows = 0, cols = 0;
  std::vector<float> v;
  float& operator()(int i, int j) { return v[static_cast<std::size_t>(j) * rows + i]; }
  float operator()(int i, int j) const { return v[static_cast<std::size_t>(j) * rows + i]; }
};
// mtx3 = mtx1 * mtx2 in single precision (mtx3 reshaped); ends the run with
// "input array size not match" when the inner dimensions differ.
void mixmatrixmultiply(const float_matrix& mtx1, const float_matrix& mtx2, float_matrix& mtx3);

// The point (x, y, z) rotated by an angle about the x, y or z axis
// (right-handed: counter-clockwise seen from the positive end of the axis).
void eulerx(double x, double y, double z, double teta, double& xp, double& yp, double& zp);
void eulery(double x, double y, double z, double phi, double& xp, double& yp, double& zp);
void eulerz(double x, double y, double z, double psi, double& xp, double& yp, double& zp);

}  // namespace quorvin
