#pragma once
// Analytic overlap of two unnormalised Cartesian Gaussian primitives, from the exponents,
// powers and centres alone (no guard terms): the electron count, the orbital norms and the
// overlap matrix of the load rest on it.

#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Integral over the whole line of (x-A)^la (x-B)^lb exp(-a (x-A)^2 - b (x-B)^2) dx
// (0 for a negative power; NaN when la + lb exceeds 30).
double overlap_1d(int la, int lb, double a, double b, double ax, double bx);

// Overlap of primitives mu and nu (0-based): the product of the three axis integrals.
double primitive_overlap(const general_record& general, const wfn_record& wfn, int mu, int nu);

// Fills wfn.smunu (resized to ngto by ngto when needed) with the overlap of every pair.
void primitive_overlap_matrix(const general_record& general, wfn_record& wfn);

}  // namespace quorvin
