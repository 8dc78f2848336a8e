#pragma once
// The machine-readable summaries of a run: "data.sum" (molecule, basins, condensed Fukui
// values, orbital weights, grid and cell, centre of mass, molecular data of the fast
// wavefunction modes, arguments) and the per-field summary ("data_rho.sum",
// "data_elf.sum", "data_mep.sum", "data_elfx_elh.sum" or "data_elfx_elu.sum") that
// holds only basin rows. Both are written in the working directory.

#include <string>
#include <string_view>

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

// The texts of both summaries, built before anything is written.
struct data_summaries {
  std::string sum;          // "data.sum"
  std::string field;        // the per-field summary
  bool field_open = false;  // the per-field summary is written (not in val: runs)
};

// The texts of print_data.
data_summaries make_data_summaries(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                                   const qct_record& qct, const supermolecule_record& supermolecule,
                                   const report_services& services, bool flag);

// Writes the summaries (an earlier "data.sum" and per-field summary are removed first) and the
// screen line of print_data. `manifest` (the driver's "OUTPUT: <name> <tag>" lines) ends
// "data.sum": the file is written once, whole.
void write_data_summaries(const general_record& general, const data_summaries& summaries, console& screen,
                          std::string_view manifest = {});

// Writes both summaries; `flag` false leaves out the basin sections. "data.sum" ends with
// "OUTPUT FILES : " and is closed, ready for the driver's manifest lines. In core-valence
// bond runs (`okcvb`) the files end after the argument list; they are closed as well.
void print_data(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                const qct_record& qct, const supermolecule_record& supermolecule,
                const report_services& services, console& screen, bool flag);

}  // namespace quorvin
