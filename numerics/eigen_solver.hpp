#pragma once
// Eigenvalues and eigenvectors of real symmetric matrices by the cyclic Jacobi
// method, and a few small matrix utilities.
//
// Matrices are n x n, stored column by column: element (i, j), 0-based, at
// i + j*n. Only the diagonal and the strict upper triangle of the input enter
// the result; the lower triangle is never read for the answer.
//
// The matrix is scaled by a power of two so that its largest entry lies in
// [1, 2) before the sweeps (exact, and it makes every threshold relative), and
// the eigenvalues are scaled back. Sweeps run until the off-diagonal part is
// exactly zero, off-diagonal entries being dropped only once they are
// negligible at working precision beside both diagonal entries they couple, so
// eigenvalues are accurate to rounding relative to the largest one and
// eigenvectors to rounding over the eigenvalue gap, whatever the scale of the
// matrix (Hessians of 1e-7 au included).
//
// Matrices up to 8 x 8 (the 3 x 3 Hessians and inertia tensors of the hot
// loops) are diagonalised without any heap allocation.

#include <span>

namespace quorvin {

// All eigenpairs of the symmetric n x n matrix a: d receives an n x n matrix
// that is zero except d(k, k) = k-th eigenvalue in ascending order, v the
// eigenvectors as columns (orthonormal; column k belongs to d(k, k); signs as
// the rotations leave them). a is copied before any output is written, so the
// same array may be passed as a and d (or as a and v). Nothing is done for n <= 0.
void diasym(std::span<const double> a, std::span<double> d, std::span<double> v, int n);

// The Jacobi iteration itself: eigenvalues of aa in ascending order in d (n
// entries), eigenvectors as the columns of v (n x n). At most it_max sweeps;
// it_num receives the sweeps made, rot_num the plane rotations applied. Nothing
// is done for n <= 0.
void jacobi_eigenvalue(int n, std::span<const double> aa, int it_max, std::span<double> v,
                       std::span<double> d, int& it_num, int& rot_num);

// Frobenius norm of the m x n matrix a.
double r8mat_norm_fro(int m, int n, std::span<const double> a);
// v(i) = a(i, i), i = 0 .. n-1.
void r8mat_diag_get_vector(int n, std::span<const double> a, std::span<double> v);
// a = the n x n identity.
void r8mat_identity(int n, std::span<double> a);
// Frobenius norm of a*x - x*diag(lambda), the residual of the k right
// eigenpairs (columns of the n x k matrix x, values lambda) of the n x n matrix a.
double r8mat_is_eigen_right(int n, int k, std::span<const double> a, std::span<const double> x,
                            std::span<const double> lambda);

}  // namespace quorvin
