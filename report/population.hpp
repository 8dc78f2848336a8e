#pragma once
// The sectioned ".pop" report: the section dispatcher and section 0 (basin populations,
// fragment populations, condensed Fukui and dual-descriptor tables).

#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Section dispatcher, called by the run driver after the populations of a wavefunction run
// (code 0, then 1 with `pop:pol`, 5 with `pop:orb`, 4 with `pop:cov`):
//   0  sets `dd` = lumo - homo and its class `nuc` (0 when dd > 0.01, 1 when dd < -0.01, -1
//      otherwise) for basins 1..nbas, then writes section 0 (populations, condensed Fukui
//      tables, source-function and atomic-contribution tables);
//   1  writes sections 1 and 2 (first and second basin moments);
//   4  writes section 4 (variances, covariances, delocalisation, LDM; each block matrix adds
//      its notebook line in `mathematica` runs, which sets wfn.filenb);
//   5  writes section 5 (orbital contributions);
// any other code writes nothing (section 6 comes from the IQA report).
void print_pop(const general_record& general, wfn_record& wfn, const mgrid_record& mgrid, qct_record& qct,
               report_file& report, int code);

// Writes section `rank` (0, 1, 2, 4 or 5) of the report. Section 0 raises `pop` (and `sd` in
// open-shell runs) of every basin by 1e-10, and `dd`, `homo` or `lumo` of the kept basins in
// the Fukui tables, as stored values, and prepares qct.bond_polarity. When the report is not
// open it is reopened in append mode from `outfile`.
void print_population(const general_record& general, wfn_record& wfn, const mgrid_record& mgrid, qct_record& qct,
                      report_file& report, int rank);

}  // namespace quorvin
