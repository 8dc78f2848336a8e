// Basin assignment: placeholders until the basin subsystem is built.
#include "topology/basins.hpp"

namespace quorvin {

void assign_grid(run_state&, std::ostream*) {}

void domain_symmetry(run_state&, std::ostream*, int) {}

void find_beta_cube(run_state&, std::ostream*) {}

}  // namespace quorvin
