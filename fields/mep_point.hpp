#pragma once
// Molecular electrostatic potential of the loaded wavefunction at one point, as every MEP value of
// the fields subsystem takes it (field values, their differences, the point descriptors).

#include "fields/point_context.hpp"

namespace quorvin {

// The potential at a point (atomic units): total = nuclear - electronic.
struct mep_value {
  double total = 0.0;
  double nuclear = 0.0;     // potential of the nuclei
  double electronic = 0.0;  // potential of the electron density, as a positive sum
};

// MEP at (xp, yp, zp) from the wavefunction (`mesp` of the integrals subsystem, on the table of
// the context). Thread-safe, no allocation after the table is built.
mep_value mep_wfn(const field_context& ctx, double xp, double yp, double zp);

}  // namespace quorvin
