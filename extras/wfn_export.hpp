#pragma once
// The reduced wavefunction of `cut_atoms`: the loaded wavefunction without a list of nuclei and
// every primitive centred on them, written in the .wfn layout.

#include <string>
#include <vector>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// The wavefunction file name without trailing blanks and without its last 4 characters (the
// extension with its dot; empty for a shorter name), followed by `suffix`. The folder part of the
// name is kept, so the new file lies beside the input.
std::string wavefunction_stem(const std::string& filewfn, const std::string& suffix);

// Keep flags of the natoms nuclei (0-based) from the `cut_atoms` list: every non-blank item must be
// a whole atom number 1..natoms (listed twice counts once), otherwise the run ends with a message
// naming "atoms.dat" before anything is written.
std::vector<bool> kept_nuclei(const std::vector<std::string>& param_cut, int natoms);

// Text of the reduced .wfn file named `own_name` (its first line): the nuclei with keep[i], renumbered
// 1, 2, ... in input order, their primitives in input order, every orbital with its number
// (counted from 1 again where a block of beta orbitals begins, as .wfn files of open shells
// number them), spin code, occupation and energy and its real coefficients on the kept primitives (the
// imaginary ones too for a spin-orbit wavefunction), and the energy line of the whole input. Ends
// the run when nothing would be left (no nucleus or no primitive), since no reader takes such a file.
std::string reduced_wfn_text(const general_record& general, const wfn_record& wfn, const std::vector<bool>& keep,
                             const std::string& own_name);

// The `cut_atoms` mode: reloads the wavefunction silently (translated by `move:` when given),
// writes the reduced file (the wavefunction name with "_reduce.wfn" in place of its extension),
// shows where, prints " Normal Termination." and ends the run. Never returns.
[[noreturn]] void write_wfn(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule,
                             console& screen);

}  // namespace quorvin
