#pragma once
// Frontier orbitals of a loaded wavefunction: the orbital-weighted Fukui analysis
// (`read_wfn_homolumo`) and the global conceptual-DFT descriptors (`cdft`).
//
// The Fukui weight of orbital i on one side (occupied orbitals 0..homo, or virtual orbitals
// lumo..nmol-1, 0-based) is
//     w_i = exp(-|mu - e_i| / delta) / sum_j exp(-|mu - e_j| / delta),
// mu = cmu = (e_HOMO + e_LUMO) / 2, delta the side's energy window (hartree). From the weights
// the HOMO-side and LUMO-side density matrices over the primitives are
//     pmh(mu, nu) = sum_{i <= homo} occ_i w_i norm_i^2 wm_mu wm_nu c_i(mu) conj(c_i(nu)),
//     pml(mu, nu) = sum_{i >= lumo} occ_homo w_i norm_i^2 wm_mu wm_nu c_i(mu) conj(c_i(nu))
// (every virtual orbital is scaled by the HOMO's occupation).
//
// Screen lines go to the run's console, report lines to `report` when it is not null.

#include <ostream>
#include <string>
#include <vector>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Normalised Fukui weights exp(-|cmu - e_i| / |delta|) / sum_j (...) over the given orbital
// energies (hartree). Where every term underflows, or delta is 0, the exponents are shifted
// by their smallest value (the mathematically equal form whose largest term is 1), so the
// weights are never NaN: with delta = 0 the weight is shared equally by the orbitals closest
// to cmu. Wherever the plain form has a normal, finite sum it is used as it is. No cut of
// small weights is applied here. An empty list gives an empty result.
std::vector<double> fukui_weights(const std::vector<double>& energies, double cmu, double delta);

// The frontier-orbital analysis: refuses unrestricted, spin-orbit and two-set wavefunctions
// and those whose last orbital is singly occupied (" Fukui arg not supported."), and, when a
// side is asked, wavefunctions without a virtual orbital
// (the two "NO LUMO" lines); reports the orbital count, the HOMO and LUMO and (screen) the
// global descriptors; sets cmu, ceta, cw, the weight w of every orbital (HOMO side with
// general.okhomo, LUMO side with general.oklumo; with okelfexc weight 1 on the whole occupied
// set, with or without a side) and the matrices pmh and pml; writes the table of weighted
// orbitals. A wavefunction without an occupied orbital (wfn.homo == -1), or without a virtual
// one in a run of no side, has an empty frontier: no descriptor is formed and no windowed
// weight (matrices 0).
// Lines that quiet runs drop go through screen.say.
void read_wfn_homolumo(const general_record& general, wfn_record& wfn, console& screen, std::ostream* report);

// Global conceptual-DFT descriptors to the report: chemical potential, IP and EA (Koopmans),
// hardness, softness, electrophilicity, nucleofugality and electrofugality from the HOMO and
// LUMO found by occupation (first orbital below 1, and the one before it); sets cmu, ceta and
// cw (all 0, and nothing written, when the last orbital is not below 1 or the first already is).
// The screen gets the closing rule and an empty line only (unless the run is quiet).
void cdft(wfn_record& wfn, console& screen, std::ostream* report);

// Orbital number (0-based i, printed 1-based) through "(i4)", then left-aligned in its 4
// characters: orbital 12 is "12  ".
std::string orbital_number(int i);

}  // namespace quorvin
