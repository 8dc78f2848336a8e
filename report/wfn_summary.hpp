#pragma once
// The wavefunction block of the report and the end of wavefunction-only runs
// (`function:` wv, fwv, awv, cwv, huckel).

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "report/services.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// Wavefunction block: file, counts, level, occupations and energies, electron count
// (computed and stored in `total_charge` when its integer part is 0), nuclear centres,
// inertia, dipole, traceless quadrupole and, in awv/huckel runs, the one-electron
// energies (stored in `ken`, `enu`, `nunu`).
void print_wfn(general_record& general, const wfn_record& wfn, const supermolecule_record& supermolecule,
               report_file& report, const report_services& services);

// Ends a wavefunction-only run: console notice, the atoms xyz file named after `in_name_file`,
// the summaries, then " Normal Termination." in the report (which is closed); the run stops
// with status 0 (throws run_stop).
[[noreturn]] void end_wv(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                         const qct_record& qct, const supermolecule_record& supermolecule, report_file& report,
                         console& screen, const report_services& services);

}  // namespace quorvin
