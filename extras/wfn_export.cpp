// Reduced-wavefunction export: placeholder until the exports subsystem is built.
#include "extras/wfn_export.hpp"

#include "state/errors.hpp"

namespace quorvin {

void write_wfn(run_state&) { fail(" ERROR: cut_atoms (reduced wavefunction export) is not available yet.\n"); }

}  // namespace quorvin
