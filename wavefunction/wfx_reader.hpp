#pragma once
// Reader of ".wfx" wavefunction files (the AIMAll tagged layout).
//
// Fills the molecule of `general` (atoms, core-electron count, total energy, virial ratio)
// and the wavefunction of `wfn` (primitives, orbitals with occupations, energies, spin types
// and coefficients, core-density primitives), and prepares the ngto by ngto matrices. The
// file is indexed once (every tag line and every orbital block), so the read is linear in the
// file size. Every count and index is checked, and every number against the limits of
// numerics/input_limits.hpp; a malformed, truncated or inconsistent file (a missing tag, a
// section shorter or longer than its count, an orbital block numbered outside 1..nmol or
// twice, a number beyond its limit) ends the run through fail_input with the reader's bad-format
// message. A missing <Number of Core Electrons> means no core electrons (all-electron files
// of some writers leave it out).

#include <ostream>
#include <string>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Reads the file named by wfn.filewfn. `report` is the open report, or null when it is not
// open yet (the core-density notice then goes to the screen only).
void wfx_format(general_record& general, wfn_record& wfn, console& screen, bool verbose, std::ostream* report = nullptr);

// Reads the given file contents (messages still name wfn.filewfn).
void wfx_format_text(general_record& general, wfn_record& wfn, console& screen, bool verbose, std::string contents,
                     std::ostream* report = nullptr);

}  // namespace quorvin
