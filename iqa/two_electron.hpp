#pragma once
// Two-electron step of the IQA stage: inter-basin Coulomb and exchange energies by double
// quadrature, their averaging over symmetry-equivalent basin pairs, the intra-basin shares from
// the analytic potentials, the exchange-correlation functional, the intra-basin (diagonal) terms
// and the optional scaling to the total energy.
//
// Results (basin codes 1..nbas): iqa.eecl and iqa.eexc, off the diagonal the pair interactions
// (exchange times the exact-exchange fraction a0), on the diagonal the intra-basin energies; the
// basin shares veeco, veex, veexc (= veex + veec, veec left at 0) and vee = veeco + veexc.

#include "iqa/basin_symmetry.hpp"
#include "iqa/xc.hpp"
#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The two-electron step. Reads the switches oktwoelectron, okiqascaled, okselect_domain,
// oktimer, noquiet, param_xc_iqa and total_energy of `g`, iqa.ok_x_hf and iqa.a0, and the basin
// points of iqa.
void two_electron(const general_record& g, const wfn_record& w, const basin_symmetry& sym, const xc_model& model,
                  qct_record& qct, iqa_qct_record& iqa, console& screen, report_file& report);

// Spreads total_energy minus the sum of the basins' vnn + h + vee evenly over the basins'
// Coulomb and exchange-correlation shares and their intra-basin terms (half of the difference
// each), and writes the added energy per basin on the screen (also in quiet runs) and in the report.
void scaled(const general_record& g, int nbas, qct_record& qct, iqa_qct_record& iqa, console& screen,
            report_file& report);

}  // namespace quorvin
