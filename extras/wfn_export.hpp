#pragma once
// Reduced-wavefunction export (cut_atoms).
//
// NOT BUILT YET: the body in wfn_export.cpp is a placeholder; the exports subsystem fills
// it in. Until then the mode ends the run with a message saying it is not available, so
// no run claims a file it did not write.

#include "state/run_state.hpp"

namespace quorvin {

// Loads the wavefunction silently, keeps the primitives of the atoms listed in
// general.param_cut ("atoms.dat"), writes the reduced wavefunction (the wavefunction name
// with "_reduce.wfn" in place of its extension), prints "Normal Termination." and ends the
// run. Never returns.
[[noreturn]] void write_wfn(run_state& rs);

}  // namespace quorvin
