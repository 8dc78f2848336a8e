#pragma once
// Synaptic-order correction of ELF basins from their QTAIM atomic contributions.
//
// An atom contributes to a basin when it gives it more than 0.15 electrons
// (qct.atom_contrib[basin code][atom number 1..natoms]). A monosynaptic valence basin (code 1)
// with two or more contributors becomes disynaptic (code 3) and is named after its two
// lowest-numbered contributors, "V(C1,O4)"; a disynaptic basin (codes 2 and 3) with at most one
// contributor becomes monosynaptic (code 1), or takes the core code 5 when that contributor is a
// hydrogen, and is named "V(N2)" after it (no contributor: code 1, name kept). Other codes
// never change. The codes are those of qct.attractor (1..nbas), the names those of qct.bas.

#include <string>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"

namespace quorvin {

// Revises the codes and names of basins 1..nbas; true when at least one basin changed.
// Contributions outside the table count as 0.
bool revise_synaptic_orders(const general_record& general, int nbas, qct_record& qct);

// The correction of a run (called by the population stage after the atomic contributions, in
// ELF and ELFt runs with basins and without `select_domain:`): sets general.correction_synaptic
// when an order changed, and then says " Synaptic Order Corrected From QTAIM Contributions." on
// the screen and in the report and rewrites the synaptic-order cube mgrid.filesyn; when the
// basin stage wrote the per-type cubes (ELF runs, ELFt runs with `vmd`) it rewrites those named
// in mgrid.filesyntype[1..5] (in parallel, one file per type) and the VMD script of the basin
// types (general.filevmd).
void correction_synaptic_order(general_record& general, const mgrid_record& mgrid, qct_record& qct,
                               report_file& report, console& screen);

}  // namespace quorvin
