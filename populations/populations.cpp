// Basin populations: placeholders until the population subsystem is built.
#include "populations/populations.hpp"

namespace quorvin {

void pop_grid_wfn(run_state&, report_file&) {}
void quadrature_pop(run_state&, report_file&) {}
void low_pop(run_state&, report_file&) {}
void moments_quadrature_pop(run_state&, report_file&) {}
void population_error(run_state&, report_file&) {}
void cov_wfn(run_state&, report_file&) {}
void cov_quadrature(run_state&, report_file&) {}

}  // namespace quorvin
