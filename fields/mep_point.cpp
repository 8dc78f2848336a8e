// Electrostatic potential of the wavefunction at a point (see mep_point.hpp).
#include "fields/mep_point.hpp"

#include "integrals/potential.hpp"

namespace quorvin {

mep_value mep_wfn(const field_context& ctx, double xp, double yp, double zp) {
  mep_value v;
  v.total = mesp(ctx.mep(), xp, yp, zp, v.nuclear, v.electronic);
  return v;
}

}  // namespace quorvin
