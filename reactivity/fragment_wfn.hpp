#pragma once
// The ".wfn" file of one fragment (reactant) of a wavefunction made of several: every nucleus
// and every primitive of the whole system, so that centre and primitive numbers stay those of
// the combined wavefunction, the nuclei of the other fragments as ghost centres ("GH", charge
// 0.0), and only the orbitals of the chosen fragment, numbered from 1 in their order. The
// lines follow the Gaussian ".wfn" layout that the wavefunction reader reads.

#include <string>
#include <vector>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Name of the file of fragment `reactant`: the wavefunction name without its last four
// characters (its extension), then "_reactant", the number and ".wfn" (mol.wfn, fragment 2:
// mol_reactant2.wfn), so the file read is never replaced.
std::string fragment_wfn_name(const std::string& filewfn, int reactant);

// The file text: title (one blank and `name` in 100 characters), sizes, nuclei, centre and
// type assignments, exponents, the selected orbitals (spin mark 1.0 for a negative occupation,
// 0.0 otherwise; imaginary coefficients too at the spin-orbit level), "END DATA" and the
// energy line. mo_code holds one fragment code per orbital, at_code one per atom.
std::string fragment_wfn_text(const general_record& general, const wfn_record& wfn, const std::vector<int>& mo_code,
                              const std::vector<int>& at_code, int reactant, const std::string& name);

// Writes the file of fragment `reactant` (fragment_wfn_name of wfn.filewfn; written complete
// or not at all), prints " ======================== " and " WFN written in the file: " with the
// name, and returns the name. Code lists of the wrong length end the run with a message.
std::string write_wfn_react(const general_record& general, const wfn_record& wfn, const std::vector<int>& mo_code,
                            const std::vector<int>& at_code, int reactant, console& screen);

}  // namespace quorvin
