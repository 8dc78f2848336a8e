#pragma once
// The kernel of the inter-basin double quadrature (iqa/coulomb.cpp): Coulomb and exchange sums of
// a block of points of one basin against a run of points of another, register-blocked over 4
// points of each basin, with the inverse distances shared by both sums.
//
// On x86-64 the kernel is compiled for the baseline instruction set and once more for AVX2 with
// FMA; the runtime picks the variant the processor runs, the same for every thread. Inverse
// distances come from the processor's single-precision reciprocal square root refined by two
// Newton steps (relative error below 1e-13). On other processors (or with the macro
// QUORVIN_PORTABLE_KERNELS) the kernel is portable C++ and takes 1 / sqrt directly.

#include <cstddef>
#include <vector>

namespace quorvin {

// The points of one basin laid out for the kernel: padded with zero-weight points (copies of the
// last point) to a multiple of 8, orbital values orbital by orbital with the padded stride.
struct pair_basin {
  std::size_t n = 0;   // points
  std::size_t np = 0;  // padded count
  std::vector<double> x, y, z;
  std::vector<double> wr;   // weight x density
  std::vector<double> w;    // weight
  std::vector<double> phi;  // phi[m * np + k]
};

// Sums of the points a0 .. a0+na-1 of A (na a multiple of 4, within A's padded count) against the
// points b0 .. b1-1 of B (b0, b1 multiples of 8):
//   cs[p] += sum_q wr_B(q) / r_pq                               (p = 0 .. na-1)
//   xs[c][p] += sum_q w_B(q) (sum_m aw[c][m][p] phi_B(m, q))^2 / r_pq   for the nch channels,
// with r_pq = sqrt(|r_p - r_q|^2 + 1e-10) and aw[c] = the channel-weighted orbital values of the
// block's points, aw[c][m * na + p]. The sums over q run in a fixed order.
void pair_kernel(const pair_basin& A, std::size_t a0, std::size_t na, const pair_basin& B, std::size_t b0,
                 std::size_t b1, int norb, int nch, const double* const* aw, double* cs, double* const* xs);

}  // namespace quorvin
