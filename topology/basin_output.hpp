#pragma once
// Files and selections at the end of the basin phase: the basin file, the basin, synaptic and
// per-type cubes, the cubes without protonated basins (`noh`) and the selected domains
// (`select_domain:`).

#include <vector>

#include "fields/point_context.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/run_state.hpp"

namespace quorvin {

// The basin numbers listed by `select_domain:` (items "b" or "b=..."), read as whole integers.
// Ends the run with "ERROR: select_domain format." on an item that is not one.
struct domain_selection {
  bool active = false;
  std::vector<long long> basins;
};
domain_selection read_domain_selection(const general_record& general);

// Basin file mgrid.filebas; with `nassign` the list ".non_assign.txt" of nodes left unassigned
// and with `ML` the export "data_ML.csv" (evaluated through `fields`); the basin cube (filebas
// with "cube" in place of "sbf") and the synaptic cube mgrid.filesyn for ELF, ELFt and MEP
// fields; for ELF (and ELFt with `vmd`) the cubes of the five synaptic types, named in
// mgrid.filesyntype[1..5] after the base mgrid.filesyntype[0] (filebas without ".sbf"), and
// the VMD state script that loads them (its name in general.filevmd).
void write_basin_files(general_record& general, mgrid_record& mgrid, qct_record& qct, const field_context& fields,
                       report_file& report, console& screen);

// ELF and ELFt runs with `noh`: empties the basins whose attractor lies nearest to a hydrogen
// nucleus (codes 0, field 0 for the rest of the run) and writes the field, basin and synaptic
// cubes "_withoutH.cube" (mgrid.filesyn takes the new synaptic name).
void remove_protonated_basins(const general_record& general, mgrid_record& mgrid, const qct_record& qct,
                              report_file& report, console& screen);

// Keeps only the selected basins that exist (qct.bas[b].keep) and lists them.
void apply_domain_selection(const domain_selection& selection, const mgrid_record& mgrid, qct_record& qct,
                            report_file& report, console& screen);

}  // namespace quorvin
