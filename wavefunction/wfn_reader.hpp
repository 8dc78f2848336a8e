#pragma once
// Reader of ".wfn" wavefunction files (the Gaussian layout, also as NWChem writes it).
//
// Fills the nuclei of `general`, the primitives and orbitals of `wfn` and, for a two-fragment
// file (`okcwv`), the fragment data of `supermolecule`; sets the spin weights of every orbital
// by the level switches (switching a restricted run to the unrestricted level when the
// occupations are fractional) and releases the ngto by ngto matrices of an earlier load. Every
// count and index read from the file is checked (an orbital block beyond the header's orbital
// count included; counts against the lines and characters that follow them, before anything is
// allocated), and every number against the limits of numerics/input_limits.hpp;
// a malformed or truncated file ends the run through fail_input with the reader's bad-format
// message.

#include <string>
#include <string_view>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Reads the file named by wfn.filewfn; the level-switch warning and (verbose) the reading line
// go to `screen`.
void wfn_format(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, console& screen,
                bool verbose);

// Reads the given file contents (messages still name wfn.filewfn).
void wfn_format_text(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule, console& screen,
                     bool verbose, std::string contents);

// Releases the ngto by ngto matrices of an earlier load (pmatrix, pmat, pmatrixs, smunu, ke_smunu,
// msmunu, csmunu; the load sizes those its run needs) and sizes
// energy_mo to the orbitals, zeroed.
void prepare_load_matrices(wfn_record& wfn);

// The bad-format message of a reader: " ERROR: Bad Format for the <kind> file:" followed by the
// file name padded to 80 columns, and a rule of 47 "=" unless the run is quiet.
std::string bad_format_text(const char* kind, const std::string& file, bool noquiet);

// True when an occupation read from a file lies within min_orbital_occupation ..
// max_orbital_occupation (numerics/input_limits.hpp).
bool occupation_in_range(double occ);

// The refusal of an occupation outside that range: the bad-format line of bad_format_text, then
// " ERROR: orbital <n> has the occupation <value>, outside -0.1 to 2.1" (`orbital` 1-based, in
// file order; `value` as the file writes it), then the rule unless the run is quiet.
std::string occupation_range_text(const char* kind, const std::string& file, int orbital, std::string_view value,
                                  bool noquiet);


}  // namespace quorvin
