#pragma once
// Exact (Hartree-Fock-type) exchange between IQA basins.
//
// With n_i^s the weight of orbital i in the density of spin s (alfa, beta), the exchange energy
// of basins A and B is
//   E_x(A, B) = - sum_s integral_A integral_B gamma_s(1, 2)^2 / r12,  gamma_s(1, 2) = sum_i n_i^s psi_i(1) psi_i(2),
// which equals - sum_s sum_i,j n_i^s n_j^s integral_A integral_B psi_i psi_j (1) psi_i psi_j (2) / r12,
// the sum over ordered orbital pairs of equal spin: each point pair costs one dot product over the
// orbitals per spin instead of one product per orbital pair. Orbitals whose weights vanish
// (virtual orbitals) add nothing. A wavefunction whose alpha and beta weights agree orbital by
// orbital needs one spin channel, counted twice.

#include <vector>

#include "state/iqa_qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Spin channels of the exchange over the orbitals whose values the quadrature points hold.
struct exchange_channels {
  int count = 0;                                 // 0 (no electrons), 1 or 2
  double factor[2] = {0.0, 0.0};                 // multiplicity of each channel
  std::vector<double> weight[2];                 // n_i of each channel, per held orbital
};
exchange_channels make_exchange_channels(const wfn_record& w, const std::vector<int>& orbitals);

}  // namespace quorvin
