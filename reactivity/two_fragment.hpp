#pragma once
// The two-fragment run modes react: and react_dd:.
//
// NOT BUILT YET: the bodies in two_fragment.cpp are placeholders; the reactivity subsystem
// fills them in. Until then each mode ends the run with a message saying it is not
// available, so no run claims files it did not write.

#include "state/run_state.hpp"

namespace quorvin {

// Interaction-energy mode of two fragments along the path read from
// supermolecule.filereact; writes its report, data and gnuplot files, prints the grid time
// line and ends the run. Never returns.
[[noreturn]] void react(run_state& rs);

// Dual-descriptor site-matching mode on the input of react_dd:; writes its report, data and
// gnuplot files, prints the grid time line and ends the run. Never returns.
[[noreturn]] void reactdd(run_state& rs);

}  // namespace quorvin
