#pragma once
// Frontier-orbital analysis and conceptual-DFT descriptors, called by the wavefunction load.
//
// NOT BUILT YET: the bodies in frontier.cpp are placeholders that do nothing and print
// nothing; the reactivity subsystem fills them in. Until then no orbital weights and no
// weighted density matrices are formed and no descriptor block is written.

#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Frontier-orbital analysis for the orbital-weighted Fukui fields: refuses the levels and
// occupations it cannot weight, prints the HOMO/LUMO lines and the conceptual-DFT block,
// sets the orbital weights and the descriptors wfn.cmu, wfn.ceta, wfn.cw, and fills the
// weighted density matrices wfn.pmh and wfn.pml.
void read_wfn_homolumo(run_state& rs, report_file& report);

// Global conceptual-DFT descriptors from the frontier-orbital energies (when virtual orbitals
// are present), written to the report.
void cdft(run_state& rs, report_file& report);

}  // namespace quorvin
