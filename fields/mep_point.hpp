#pragma once
// Molecular electrostatic potential of the loaded wavefunction at one point, as every MEP value of
// the fields subsystem takes it (field values, their differences, the point descriptors).

#include "fields/point_context.hpp"

namespace quorvin {

// The potential at a point (atomic units): total = nuclear - electronic.
struct mep_value {
  double total = 0.0;
  double nuclear = 0.0;     // sum over the nuclei of z_A / |r - R_A|
  double electronic = 0.0;  // potential of the electron density, as a positive sum
};

// MEP at (xp, yp, zp) from the wavefunction. Thread-safe.
// PLACEHOLDER: the electrostatic potential at a point (`mesp`) belongs to the one-electron
// integrals subsystem, which is not part of this build yet; until it is, this call ends the run
// with an internal-error message. When `mesp` lands, the body becomes a call of it with
// per-thread integral storage.
mep_value mep_wfn(const field_context& ctx, double xp, double yp, double zp);

// True when mep_wfn can be evaluated in this build.
bool mep_wfn_available();

}  // namespace quorvin
