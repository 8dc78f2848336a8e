// Frontier-orbital analysis: placeholders until the reactivity subsystem is built.
#include "reactivity/frontier.hpp"

namespace quorvin {

void read_wfn_homolumo(run_state&, report_file&) {}

void cdft(run_state&, report_file&) {}

}  // namespace quorvin
