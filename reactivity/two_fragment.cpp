// Two-fragment run modes: placeholders until the reactivity subsystem is built.
#include "reactivity/two_fragment.hpp"

#include "state/errors.hpp"

namespace quorvin {

void react(run_state&) { fail(" ERROR: react: (two-fragment interaction mode) is not available yet.\n"); }

void reactdd(run_state&) { fail(" ERROR: react_dd: (dual-descriptor matching mode) is not available yet.\n"); }

}  // namespace quorvin
