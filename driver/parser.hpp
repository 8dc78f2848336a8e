#pragma once
// The command-line parser: one keyword:value word at a time into the run settings.

#include <string>
#include <string_view>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Settings the run driver keeps beside the shared records for the whole run; the
// parser fills them and the driver passes them on to the naming, the consistency
// rules and the phases.
struct driver_settings {
  int function_type = 0;     // field-type index 1..14; 0: no field chosen
  std::string filerho;       // density cube given beside a cube input ("rho_file:")
  std::string sval;          // point of "val:", or line/plane of "plot:"
  std::string plotfile;      // plot data file, named by the naming step
  std::string typecalc;      // value of "function:" (also handed to the VASP converter)
  std::string smol;          // orbital text of "MO:" used in the orbital cube name
  std::string snatom_type;   // atom-type count of "CAR:" as typed
  int natom_type = 0;        // the same as a number
  std::string level = "rhf"; // value of "level:"
  std::string accuracy;      // level of the automatic "mode:"
  bool docube = true;        // whether a wavefunction run computes and writes the field grid
  char cp_choice = ' ';      // '1' search and continue, '2' skip the search, '3' search only

  // Kept for the naming step.
  bool derive_filerbas = false;  // contrib:y (not followed by bas_file:): name the density basin file
  std::string vasp_file;         // VASP file of CAR: once converted (empty before)
};

// Parses one command-line word into the settings records (general, wfn, mgrid, supermolecule)
// and the driver settings. Keywords match the beginning of the word (with case); a later word
// overrides an earlier one. A word holding a control character (line ends, tabs: a name becomes
// file names and lines of the outputs, and every word is listed in data.sum), an unrecognised
// word, a blank or refused value, or a missing input file (or one whose name is longer than the
// system allows) ends the run with its message (fatal_error). Notices that do not end the run (the IQA
// notice) go to `screen`.
void read_arg(std::string_view word, general_record& general, wfn_record& wfn, mgrid_record& mgrid,
              supermolecule_record& supermolecule, driver_settings& ds, console& screen);

}  // namespace quorvin
