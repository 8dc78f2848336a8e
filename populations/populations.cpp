// Basin populations: placeholders until the population subsystem is built.
#include "populations/populations.hpp"

namespace quorvin {

void pop_grid_wfn(run_state&, std::ostream*) {}
void quadrature_pop(run_state&, std::ostream*) {}
void low_pop(run_state&, std::ostream*) {}
void moments_quadrature_pop(run_state&, std::ostream*) {}
void population_error(run_state&, std::ostream*) {}
void cov_wfn(run_state&, std::ostream*) {}
void cov_quadrature(run_state&, std::ostream*) {}

}  // namespace quorvin
