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

// Classes of basin pairs that receive one averaged pair energy: ordered pairs (i, j), i != j,
// whose basins belong to the same two symmetry groups (in either order) and whose squared
// attractor distances agree within 0.01 bohr^2 with the first pair of the class (pairs visited
// row by row). Pairs whose attractors are 0.1 bohr apart or closer are never averaged (class 0).
// Returns class[i][j] (0 = alone); without symmetry groups every pair is alone.
std::vector<std::vector<int>> pair_classes(const qct_record& qct, const basin_symmetry& sym);

// Replaces the entries of every class of m (both triangles) by their mean.
void average_pairs(const std::vector<std::vector<int>>& classes, std::vector<std::vector<double>>& m);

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
