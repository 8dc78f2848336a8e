// Critical-point search: placeholders until the critical-point subsystem is built.
#include "topology/critical_points.hpp"

namespace quorvin {

void search_cp(run_state&, report_file&, const std::string&, const std::string&) {}

void search_cp_rho(run_state&, report_file&, const std::string&, const std::string&) {}

}  // namespace quorvin
