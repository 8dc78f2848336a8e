#pragma once
// The electron count and Mulliken populations.

#include <ostream>
#include <vector>

#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Electron count Tr(P S), summed pair by pair (integrals/pair_sums.hpp: the stored density
// matrix or the orbitals; no ngto x ngto matrix is formed). Also the fragment populations
// chargema, chargemb: the Mulliken shares Re (P S)(mu, mu) summed over the primitives of
// fragment A (mamb 0) and B (mamb 1).
double charge(const general_record& general, wfn_record& wfn, supermolecule_record& supermolecule);

// Mulliken gross populations n_mulliken, charges q_mulliken = charge - n_mulliken and spin
// populations qa_mulliken (alpha - beta) of every atom, from the shares Re (P S)(mu, mu) and
// Re (Ps S)(mu, mu) of its primitives (one pass over the pairs). When report is given, writes
// the Mulliken section: the sum of the nuclear charges, one "(i3,1x,a2,1x,f15.5)" line per
// atom, the sum of the Mulliken charges and, for open shells (okuhf or okrohf), the spin
// populations.
void mulliken(general_record& general, wfn_record& wfn, std::ostream* report);

// The same from shares already summed (gross[mu] = Re (P S)(mu, mu), spin[mu] = Re (Ps S)(mu, mu)).
void mulliken(general_record& general, const wfn_record& wfn, const std::vector<double>& gross,
              const std::vector<double>& spin, std::ostream* report);

}  // namespace quorvin
