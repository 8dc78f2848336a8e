#pragma once
// Ring analysis of the localisation-delocalisation matrix (`formal` with `listldm:`): the LDM
// block of six ring atoms is compared with four reference matrices of a six-membered ring
// (Frobenius distance, Jensen-Shannon divergence, electron count of the reference minus 36), and
// the aromaticity index HOMA of the ring bonds is reported.
//
// Partners of a ring atom by distance d (bohr): ortho (bonded) d < 3.0, para d > 5.0, meta
// otherwise. Reference matrix Q: eo, em, ep for ortho, meta and para pairs; on the diagonal
// 6 - 2 eo - 2 em - ep, or, for the benzene reference, its localisation indices (the k-th ring
// atom in ascending order takes the k-th value). P is the LDM block of the ring atoms.
//
// HOMA = 1 - (alpha / n) sum over the n ortho bonds of (R - R_opt)^2 with the bond lengths R in
// Angstrom, alpha = 257.7 A^-2 and R_opt = 1.388 A (CC bonds): 1 for no bond.
//
// The basins are taken as the atoms (basin i = atom i), so the analysis needs one basin per
// atom, as in a density run.

#include <array>
#include <string>
#include <vector>

#include "report/console.hpp"
#include "report/report_file.hpp"
#include "state/general.hpp"
#include "state/qct.hpp"

namespace quorvin {

// One reference of the comparison.
struct ring_reference {
  std::string name;         // 16 characters in the screen line
  double eo = 0.0, ep = 0.0, em = 0.0;
  bool benzene = false;     // diagonal from the benzene localisation indices
};

// HEG, Full Delocalized, Dtilt and Benzene, in this order.
const std::vector<ring_reference>& ring_references();

// The ring atoms of `listldm:` (0-based, ascending). Ends the run with a message unless the list
// names exactly six different atoms, each a whole number within 1..natoms.
std::vector<int> ring_atoms(const general_record& g);

// Distances and similarity of the LDM block `p` (6 x 6, ring order) with one reference.
struct ring_similarity {
  double frobenius = 0.0;
  double jensen = 0.0;
  double electrons = 0.0;  // electrons of the reference minus 36
};
ring_similarity compare_ring(const std::array<std::array<double, 6>, 6>& p, const std::array<std::array<double, 6>, 6>& d,
                             const ring_reference& ref);

// HOMA of the ortho bonds given the distance matrix `d` of the ring atoms (bohr).
double homa(const std::array<std::array<double, 6>, 6>& d);

// The screen lines of the comparison and the HOMA line (also in the report; not in quiet runs).
// Refused with a notice when the run has not one basin per atom or the LDM is missing.
void ldm_wfn(const general_record& g, const qct_record& qct, int nbas, console& screen, report_file& report);

}  // namespace quorvin
