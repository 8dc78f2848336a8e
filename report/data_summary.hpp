#pragma once
// The machine-readable summaries of a run: "data.sum" (molecule, basins, condensed Fukui
// values, orbital weights, grid and cell, centre of mass, molecular data of the fast
// wavefunction modes, arguments) and the per-field summary ("data_rho.sum",
// "data_elf.sum", "data_mep.sum", "data_elfx_elh.sum" or "data_elfx_elu.sum") that
// holds only basin rows. Both are written in the working directory.

#include <string>

#include "report/console.hpp"
#include "report/services.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Name of the per-field summary of the run's field.
std::string per_field_summary_name(const general_record& general);

// Writes both summaries; `flag` false leaves out the basin sections. "data.sum" ends with
// "OUTPUT FILES : " and is closed, ready for the driver's manifest lines. In core-valence
// bond runs (`okcvb`) the files end after the argument list; they are closed as well.
void print_data(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                const qct_record& qct, const supermolecule_record& supermolecule,
                const report_services& services, console& screen, bool flag);

}  // namespace quorvin
