// The overlap matrix of the load, from the one-electron integrals.
#include "wavefunction/primitive_overlap.hpp"

namespace quorvin {

void primitive_overlap_matrix(const general_record& general, wfn_record& wfn) {
  overlap(general, wfn, 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace quorvin
