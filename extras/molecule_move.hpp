#pragma once
// Translation and rotation of the molecule (move:).
//
// NOT BUILT YET: the body in molecule_move.cpp is a placeholder; the exports subsystem
// fills it in. Until then a move: request ends the run with a message saying it is not
// available, rather than analysing the unmoved molecule.

#include "state/run_state.hpp"

namespace quorvin {

// Reads the translation and rotation values of wfn.param_rotate, moves the atoms about the
// centre of mass, rotates the p-type orbital coefficients accordingly and runs the
// symmetry search; atom positions and orbital coefficients change in place.
void molecule_move(run_state& rs);

}  // namespace quorvin
