#pragma once
// The loaded wavefunction written in the .wfx tag layout, without its tight primitives.

#include <string>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Primitives with an exponent of at least this value (bohr^-2) are left out of the written file.
inline constexpr double wfx_exponent_limit = 40.0;

// The .wfx text of the wavefunction in memory: every primitive whose exponent is below
// wfx_exponent_limit (their centres unchanged) with the real coefficients of every orbital on them,
// the core-density section when general.ncore is not 0 (its functions unfiltered), the nuclei,
// occupations, energies, spin types ("Alpha", "Beta", "Alpha and Beta" from the spin weights, or
// from the spin code where both weights are 0), electron counts, virial ratio and total energy.
std::string wfx_text(const general_record& general, const wfn_record& wfn);

// Writes wfx_text to the wavefunction name with "_t.wfx" in place of its extension, shows the
// number of primitives left out and the file name (also in quiet runs), and makes the new file the
// run's wavefunction (wfn.filewfn, general.okwfx), so that a later reload reads it.
void write_wfx(general_record& general, wfn_record& wfn, console& screen);

}  // namespace quorvin
