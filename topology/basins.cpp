// Basin assignment: placeholders until the basin subsystem is built.
#include "topology/basins.hpp"

namespace quorvin {

void assign_grid(run_state&, report_file&) {}

void domain_symmetry(run_state&, report_file&, int) {}

void find_beta_cube(run_state&, report_file&) {}

}  // namespace quorvin
