// Molecule translation and rotation: placeholder until the exports subsystem is built.
#include "extras/molecule_move.hpp"

#include "state/errors.hpp"

namespace quorvin {

void molecule_move(run_state&) { fail(" ERROR: move: (molecule translation and rotation) is not available yet.\n"); }

}  // namespace quorvin
