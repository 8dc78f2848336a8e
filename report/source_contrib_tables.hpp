#pragma once
// The last two parts of report section 0: the atomic source-function tables (which percentage
// of the density at each analysed point each atom's basin supplies) and the atomic-contribution
// tables (the electrons each atom's QTAIM basin gives to each basin of the analysed field, the
// same normalised by the basin population, the QTAIM atom populations and the bond polarity
// index).
//
// Index bases as the population stage fills them: source rows 0-based, atoms 0-based in
// wfn.ldm_source, the point's number wfn.sonum 0-based (a critical point of qct.cp in density
// runs, basin sonum + 1 in ELF runs) and printed 1-based; qct.atom_contrib and
// qct.bond_polarity indexed [basin code][atom number 1..natoms].

#include <string>

#include "state/general.hpp"
#include "state/qct.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Source-function tables (`oksource`, when the population stage made the source rows):
// blocks of five points, one row per atom, the column sums and the exact and rebuilt
// densities. Empty text otherwise.
std::string source_function_tables(const general_record& general, const wfn_record& wfn, const qct_record& qct);

// Atomic-contribution tables (`ok_atom_contrib`, when qct.atom_contrib covers basins 1..nbas
// and atoms 1..natoms): a matrix layout up to 14 atoms, a list of the main contributions
// (|contribution| > 0.04) from 15 atoms on. Prepares qct.bond_polarity first: created when
// absent, and every entry whose relative contribution |atom_contrib / pop| is at most
// float(0.01) set to 0. Empty text when the contributions were not computed.
std::string atomic_contribution_tables(const general_record& general, int nbas, qct_record& qct);

}  // namespace quorvin
