#pragma once
// The wavefunction load: reads the file named in wfn.filewfn (".wfx" when general.okwfx,
// ".wfn" otherwise) and derives what every later phase takes for granted: the primitive-type
// table, the check against a Gaussian log, the centres of charge and mass, the number of
// inner orbitals, HOMO and LUMO, the density matrices (also of two fragments), the
// primitive-pair tables and, in a reporting load, the overlap matrix, the orbital norms and
// the molecular properties. The ngto x ngto arrays (density matrices, pair tables, overlap) are
// built only for runs that go on past the load, once check_memory_plan has found room for them;
// the wavefunction-only modes (function:wv, fwv, awv, cwv, huckel) and cut_atoms keep none, and
// their properties are summed pair by pair from the orbitals (integrals/pair_sums.hpp).

#include <functional>
#include <ostream>
#include <string>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Services of other subsystems that the load calls on its way (report writers, frontier
// analysis, molecule motion). The run driver fills them; an empty entry is skipped, except
// `end_wv`, whose absence still ends the run (as a normal end) where the load asks for it.
struct load_services {
  std::ostream* report = nullptr;             // the open report, null when not open
  std::function<void()> molecule_move;        // `move:` (when wfn.if_rotate)
  std::function<void()> print_atoms;          // atom table of the report
  std::function<void()> end_wv;               // end of wavefunction-only runs
  std::function<void()> print_wfn;            // wavefunction block of the report
  std::function<void()> read_wfn_homolumo;    // frontier-orbital analysis
  std::function<void()> cdft;                 // conceptual-DFT descriptors
  std::function<void()> print_mathematica;    // notebook (okmathematica)
};

// Loads the wavefunction into `general` (molecule), `wfn` and, for two-fragment files,
// `supermolecule`; reader notices go to `screen`. `verbose` is true for the run's reporting
// load, false for silent reloads. Ends the run (fail / fail_input / stop_run) on the
// conditions of the readers, on an inconsistent Gaussian log, on an MO: request beyond the
// orbitals, on a density whose electron count disagrees with the occupations (electron_count_fault;
// every load but the one of function:wv, which reads the nuclei), when the memory plan of the pair
// data or of the property pass does not fit, and in the wavefunction-only modes.
void read_wfn(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, console& screen,
              bool verbose, const load_services& services = {});

// The end of a load whose density does not hold the electrons of its occupations: `count` is the
// integral of the density the run uses (Tr(P S) of the primitives, P = sum occ c c*, the core
// density of a pseudopotential file left aside like its electrons), set against the sum of the
// occupations of the orbitals as the run takes them (after the spin level, the second set of a
// time-dependent file, the occupation 2 of the spinors). The message when `count` exceeds that
// sum by more than 1 % of the sum of |occ|, or is not a finite number; empty otherwise. Fewer
// electrons are let through: a part of a wavefunction holds fewer than its occupations (the
// reduced file of cut_atoms, a file whose tight primitives were left out), and so does the
// density under the sigma / pi restriction, which is never checked (it keeps a part of every
// orbital, and can hold a little more than its share).
std::string electron_count_fault(const general_record& general, const wfn_record& wfn, double count);

// HOMO and LUMO (0-based; lumo = homo + 1, which may lie beyond the orbitals; homo is -1 when
// the first orbital is already empty): the orbital before the first whose occupation is
// below 1 when the last one is below 1 (and not at the natural-orbital level), else the last.
void find_frontier_orbitals(wfn_record& wfn);

// Density matrices from the orbitals: pmatrix = sum occ c c*, pmat = sum c c*,
// pmatrixs = sum (alfa - beta) c c*, with c = cre + i cim (ngto by ngto, resized when needed),
// on `threads` threads (the result does not depend on their number).
void build_density_matrices(wfn_record& wfn, int threads = 1);

}  // namespace quorvin
