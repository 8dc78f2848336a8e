#pragma once
// The sectioned ".pop" report: the section dispatcher and section 0 (basin populations,
// fragment populations, condensed Fukui and dual-descriptor tables).

#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Section dispatcher. Code 0 sets `dd` = lumo - homo and its class `nuc` (0 when
// dd > 0.01, 1 when dd < -0.01, -1 otherwise) for basins 1..nbas, then writes section 0.
// The other sections (1 and 2, 4, 5, 6) come from their own writers.
void print_pop(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
               qct_record& qct, report_file& report, int code);

// Writes section `rank` of the report (section 0 here). Raises `pop` (and `sd` in
// open-shell runs) of every basin by 1e-10, and `dd`, `homo` or `lumo` of the kept basins
// in the Fukui tables, as stored values. When the report is not open it is reopened in
// append mode from `outfile`.
void print_population(const general_record& general, const wfn_record& wfn, const mgrid_record& mgrid,
                      qct_record& qct, report_file& report, int rank);

}  // namespace quorvin
