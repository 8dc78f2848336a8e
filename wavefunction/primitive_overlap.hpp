#pragma once
// Analytic overlap of unnormalised Cartesian Gaussian primitives, from the exponents, powers
// and centres alone (no guard terms): the electron count, the orbital norms and the overlap
// matrix of the load rest on it. The integrals themselves live with the other one-electron
// integrals (integrals/one_electron.hpp: overlap_1d, primitive_overlap, overlap).

#include "integrals/one_electron.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Fills wfn.smunu (resized to ngto by ngto when needed) with the overlap of every pair.
void primitive_overlap_matrix(const general_record& general, wfn_record& wfn);

}  // namespace quorvin
