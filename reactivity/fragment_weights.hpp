#pragma once
// Fukui weights per fragment (reactant) of a wavefunction that holds several fragments at once.
//
// On each side of a fragment (its occupied orbitals up to its HOMO, or its virtual orbitals from
// its LUMO on) orbital j weighs
//     w_j = exp(-|mu - e_j| / |delta|) / sum_k exp(-|mu - e_k| / |delta|),
// mu the fragment's chemical potential and delta the side's window (hartree), in the stable
// form of fukui_weights (never NaN, also where every term underflows or delta is 0).
// Orbitals are 0-based; fragment codes are the numbers of the input files (1 = fragment A).

#include <ostream>
#include <vector>

#include "report/console.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Side of a fragment's orbitals: `codef` of calc_weight.
inline constexpr int occupied_side = 0;
inline constexpr int virtual_side = 1;

// Weights of one side of fragment `fragment`: the orbitals j with mo_code[j] == fragment and
// j <= mofrontier (occupied side, mofrontier its HOMO) or j >= mofrontier (virtual side, its
// LUMO). The integer part of delt selects a special window:
//   100  side switched off: "HOMOA Disabled." (HOMO/LUMO, then A for fragment 1, B for any
//        other) on the screen and in the report, quiet runs included; the side's weights are 0;
//   200  every occupied valence orbital of the fragment (occupation above 0.5, energy above
//        -2 hartree) gets weight 1, whatever the side; "ALL VALENCE OCCUPIED MA " (MB for any
//        fragment but 1) goes to the report, then to the screen;
// any other value gives the windowed weights around react_mu, none cut. Other weights are
// left as they are; a side without orbitals sets none. mo_code holds one code per orbital.
void calc_weight(wfn_record& wfn, int fragment, double delt, double react_mu, int mofrontier,
                 const std::vector<int>& mo_code, int codef, console& screen, std::ostream& report);

// Both sides of both fragments of a two-fragment wavefunction: the orbital lists liste_moa and
// liste_mob with their frontier orbitals and the four windows of `supermolecule`. Sets the
// fragment chemical potentials mua, mub (mean of HOMO and LUMO energy), hardnesses etaa, etab
// (LUMO minus HOMO energy) and the electron transfer dn = (mub - mua) / (etaa + etab) (0 when
// the hardnesses add up to 0), zeroes every weight and then weights, in this order, the
// virtual side of A and of B and the occupied side of A and of B; weights below 1e-6 are cut
// to 0. A fragment whose HOMO or LUMO is not a valid orbital keeps 0 and weights nothing.
void weight(wfn_record& wfn, supermolecule_record& supermolecule);

// Frontier orbitals of one reactant of the reaction-path mode (0-based; -1 for none).
struct reactant_frontier {
  int homo = -1;    // the highest-numbered orbital of the reactant whose |occupation| exceeds 0.9
  int lumo = -1;    // the orbital after it in the whole list (whatever its reactant)
  double mu = 0.0;  // (e_homo + e_lumo) / 2, hartree
};

// The frontiers of reactants 1 .. nreactant; a reactant without such an orbital has no HOMO,
// and one whose HOMO is the last orbital no LUMO (mu then stays 0).
std::vector<reactant_frontier> reactant_frontiers(const wfn_record& wfn, const std::vector<int>& mo_code,
                                                  int nreactant);

// Weights of every reactant k = 1, 2, ... in order by calc_weight, occupied side (window
// deltaah for reactant 1, deltabh for the others, around its mu up to its HOMO), then virtual
// side (deltaal or deltabl, from its LUMO on); reactants lacking a HOMO or LUMO are skipped.
// Then, when the integer part of the general window `delta` is 100, "HOMO-LUMO Disabled." goes
// to the screen and the report and every orbital with an occupation above 0.01 gets weight 0.
void react_weight(wfn_record& wfn, const std::vector<int>& mo_code, const std::vector<reactant_frontier>& frontiers,
                  const supermolecule_record& windows, double delta, console& screen, std::ostream& report);

}  // namespace quorvin
