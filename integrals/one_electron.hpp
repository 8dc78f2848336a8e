#pragma once
// One-electron integrals over pairs of Cartesian Gaussian primitives, taken over the
// primitives exactly as the wavefunction defines them (unnormalised
// (x-A_x)^lx (y-A_y)^ly (z-A_z)^lz exp(-alfa |r-A|^2), no normalisation factor): overlap,
// kinetic energy and Cartesian moments, kept as ngto x ngto matrices of the `wfn` record, and
// the orbital overlaps built from them. Every integral is a product of one-axis integrals
// (the kinetic one a sum of three such products), each from the Obara-Saika overlap
// recurrence; no guard term or exponent cap enters, so far-apart pairs get their true
// (tiny) values. Lengths in bohr, results in atomic units, primitives and orbitals 0-based.
//
// The matrix routines run their pair loops on general.nbproc threads (each element is
// computed on its own, so the result does not depend on the thread count). They are not
// re-entrant: each writes a matrix of the `wfn` record.

#include "integrals/axis_overlaps.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {


// Integral over the whole line of (x-A)^la (x-B)^lb exp(-a (x-A)^2 - b (x-B)^2) dx:
// 0 for a negative power, NaN when a power exceeds axis_power_limit.
double overlap_1d(int la, int lb, double a, double b, double ax, double bx);

// Overlap of every primitive pair into wfn.smunu (resized to ngto x ngto when needed), with
// the extra powers ix, iy, iz (>= 0) added to the first primitive's and jx, jy, jz (>= 0) to
// the second primitive's powers: smunu(mu, nu) = <(x-A_x)^ix ... mu | (x-B_x)^jx ... nu>
// (with equal extra powers on both sides the matrix is symmetric and mirrored, otherwise both
// orders are computed).
// code 1, 2 or 3 stores the x, y or z axis factor alone, any other value the product.
// Throws std::invalid_argument for an extra power outside 0..15.
void overlap(const general_record& general, wfn_record& wfn, int ix, int jx, int iy, int jy, int iz,
             int jz, int code);

// Kinetic-energy integrals <mu| -1/2 laplacian |nu> of every pair into wfn.ke_smunu
// (resized when needed; exactly symmetric).
void ke_overlap(const general_record& general, wfn_record& wfn);

// Moment integrals <mu| (x-xc)^ex (y-yc)^ey (z-zc)^ez |nu> of every pair into wfn.msmunu
// (resized when needed; exactly symmetric). Powers 0 .. 12; throws std::invalid_argument
// otherwise.
void multipole(const general_record& general, wfn_record& wfn, double xc, double yc, double zc, int ex,
               int ey, int ez);

// Orbital overlaps smo(i, j) = sum over mu, nu of Re(conj(c_i(mu)) c_j(nu)) smunu(mu, nu),
// c the complex coefficients creim; smo is resized to nmol x nmol when its size differs.
// Needs smunu from `overlap` with all extra powers 0. Orbital norm factors are not applied.
// Runs on `threads` threads (the result does not depend on their number).
void mo_overlap(wfn_record& wfn, int threads = 1);

// The same for any real primitive matrix m (ngto x ngto, both triangles read):
// out(i, j) = sum over mu, nu of Re(conj(c_i(mu)) c_j(nu)) m(mu, nu), out resized to nmol x nmol.
void orbital_matrix(const wfn_record& wfn, const square_matrix<double>& m, square_matrix<double>& out,
                    int threads = 1);

// exp(-ca).
double sweight(double ca);

}  // namespace quorvin
