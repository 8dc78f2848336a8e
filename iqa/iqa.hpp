#pragma once
// Interacting-quantum-atoms energy decomposition.
//
// NOT BUILT YET: the body in iqa.cpp is a placeholder that does nothing and prints nothing;
// the IQA subsystem fills it in.


#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// After the populations of a wavefunction run: the IQA energy terms of every basin with
// the quadrature settings and functional of the IQA options, printed in the report; the
// IQA storage is released before returning.
void iqa(run_state& rs, report_file& report);

}  // namespace quorvin
