#pragma once
// Section 6 of the ".pop" report: the interacting-quantum-atoms energy decomposition (the energy
// of the molecule from its basin shares, the intra-basin and inter-basin tables, the total-energy
// lines) and, with the `print` option, the per-basin tables and the basin-pair interaction
// matrices. Text only: the caller writes it to the report.
//
// Each basin's own nucleus is the nucleus at its attractor (within general.atom_distance); the
// VEN entries of a basin with no nucleus of its own are 0. The fragment (MA/MB) of a basin is that
// of the nucleus nearest to its attractor. Basin codes 1..nbas.

#include <string>

#include "state/general.hpp"
#include "state/iqa_qct.hpp"
#include "state/qct.hpp"

namespace quorvin {

std::string iqa_section(const general_record& g, int nbas, const qct_record& qct, const iqa_qct_record& iqa);

}  // namespace quorvin
