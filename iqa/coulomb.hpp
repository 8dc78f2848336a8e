#pragma once
// Inter-basin Coulomb (and exact-exchange) energies by double quadrature over the points of two
// basins:
//   J(A, B) = 16 pi^2 sum_p sum_q w_p rho_p w_q rho_q / sqrt(|r_p - r_q|^2 + 1e-10)
// (rho = rho_a + rho_b) and, with exchange channels, E_x(A, B) of iqa/exchange.hpp over the same
// point pairs, sharing their inverse distances.
//
// The hot loop of the IQA stage. Work is cut into tasks of 64 points of A against all points of
// B, taken in tiles of 512 points of B that stay in the cache while the task's points pass over
// them (kernel: iqa/pair_tiles.hpp). Each task writes its own sums, which are added per pair in
// task order: the results do not depend on the thread count.

#include <vector>

#include "iqa/exchange.hpp"
#include "state/iqa_qct.hpp"

namespace quorvin {

struct basin_pair {
  int a = 0, b = 0;  // basin codes
};
struct pair_terms {
  double coulomb = 0.0;   // J(a, b), hartree
  double exchange = 0.0;  // E_x(a, b), hartree (0 without channels)
};

// Terms of every listed pair on nthreads threads; exchange only when `x` is given and the points
// hold orbital values.
std::vector<pair_terms> inter_basin_terms(const iqa_qct_record& iqa, const std::vector<basin_pair>& pairs,
                                          const exchange_channels* x, int nthreads);

// J(a, b) of one pair.
double interlebedev_coulomb(const iqa_qct_record& iqa, int a, int b, int nthreads);

}  // namespace quorvin
