#pragma once
// Population matrices, the electron count and Mulliken populations.

#include <ostream>

#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Electron count Tr(P S). Refills wfn.smunu (overlap) and the products of the density
// matrices with the overlap and first-moment matrices about the origin: nrs = P S,
// nrsa = Ps S (spin density matrix), xnrs = P X, ynrs = P Y, znrs = P Z (resized to
// ngto x ngto; msmunu is left holding Z). Also the fragment populations chargema, chargemb:
// the diagonal of P S summed over the primitives of fragment A (mamb 0) and B (mamb 1).
double charge(const general_record& general, wfn_record& wfn, supermolecule_record& supermolecule);

// Mulliken gross populations n_mulliken, charges q_mulliken = charge - n_mulliken and spin
// populations qa_mulliken (alpha - beta) of every atom, from the diagonals of P S and Ps S
// with the overlap matrix recomputed here (smunu is refilled). When report is given, writes
// the Mulliken section: the sum of the nuclear charges, one "(i3,1x,a2,1x,f15.5)" line per
// atom, the sum of the Mulliken charges and, for open shells (okuhf or okrohf), the spin
// populations.
void mulliken(general_record& general, wfn_record& wfn, std::ostream* report);

}  // namespace quorvin
