#pragma once
// The Boys function F_n(T) = integral over t from 0 to 1 of t^(2n) exp(-T t^2).
//
// Accurate to a few units of the last digit for every order 0..boys_max_order and every
// T >= 0: below T = 36 an 8-term Taylor expansion about the nearest point of a table
// (step 0.1, computed once from the convergent series and downward recursion); above it
// F_0 from erf and the upward recursion with the true T, which is stable there. Orders
// above boys_max_order are computed directly (slower, same accuracy).
//
// Thread-safe, no allocation, no state besides the constant table.

namespace quorvin {

// Highest order served from the table (pairs up to h-h need 10, their derivatives more).
inline constexpr int boys_max_order = 24;

// F_n(T) for n >= 0 and T >= 0 (a negative T is taken as 0; n < 0 gives NaN).
double boys(int n, double t);

// F_0(T) .. F_nmax(T) into f[0..nmax] (one table lookup and a downward recursion).
void boys_all(int nmax, double t, double* f);

}  // namespace quorvin
