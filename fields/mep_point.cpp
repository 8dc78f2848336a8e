// Electrostatic potential of the wavefunction at a point (see mep_point.hpp).
#include "fields/mep_point.hpp"

#include "state/errors.hpp"

namespace quorvin {

mep_value mep_wfn(const field_context& ctx, double xp, double yp, double zp) {
  (void)ctx;
  (void)xp;
  (void)yp;
  (void)zp;
  // PLACEHOLDER: replaced by the call of `mesp` (one-electron integrals subsystem).
  fail(" ERROR: The electrostatic potential of a wavefunction is not available in this build.\n");
}

bool mep_wfn_available() { return false; }

}  // namespace quorvin
