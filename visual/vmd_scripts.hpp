#pragma once
// VMD state scripts written at the end of a run.
//
// NOT BUILT YET: the bodies in vmd_scripts.cpp are placeholders that do nothing and print
// nothing (general.filevmd stays as it is); the visualisation subsystem fills them in.

#include <array>
#include <string>

#include "state/run_state.hpp"

namespace quorvin {

// Names handed to the script writers (mgrid.filesyntype): entry 0 the script base,
// entries 1 and 2 the cubes or lists the script loads.
using vmd_names = std::array<std::string, 7>;

// QTAIM script (entry 0: the density base + "_rho", 1: the field cube, 2: the
// critical-point VMD copy); stores its name in general.filevmd.
void vmd_qtaim(run_state& rs, const vmd_names& namefile);

// MEP script (same entries); stores its name in general.filevmd.
void vmd_mep(run_state& rs, const vmd_names& namefile);

// NCI script (same entries); stores its name in general.filevmd.
void vmd_nci(run_state& rs, const vmd_names& namefile);

// Orbital script (entry 0: the orbital base, 1 and 2: the positive and negative orbital
// cubes); stores its name in general.filevmd.
void f5_vmd(run_state& rs, const vmd_names& namefile);

}  // namespace quorvin
