// Numbered messages and the end of the run through error_code.
#include "driver/error_table.hpp"

#include "numerics/text.hpp"
#include "report/file_exist.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

// Maps numeric codes to screen text and ends the run with them. error_message frames the text that
// message_text looks up, and error_code throws it as a normal end or an error. error_arg stands
// apart: it only judges a keyword value and returns, leaving the caller to choose the code to
// raise.
const char* message_text(int code) {
  switch (code) {
    case 3:
      // Only the first line lacks its leading blank, which error_message adds; the later lines
      // carry their own.
      return "ERROR:  Density function choice is missing or wrong.\n"
             " --> Electron Density (rho)\n"
             " --> Electron Localization Function (elf)\n"
             " --> Core-Valence Bifrucation ELF Index (cvb)\n"
             " --> Molecular Electrostatic Potential (mep)\n"
             " --> Non-covalent Interactions Index (nci)\n"
             " --> Dual Descriptor (dld), Fukui+ (fp), Fukui- (fm)\n"
             " --> Fast wavefunction analysis (fwv)";
    case 5: return "ERROR: Bad argument algo";
    case 7: return "ERROR: Missing argument for pseudo ";
    case 8: return "ERROR: Missing argument for edge ";
    case 9: return "ERROR: Bad argument for select_domain";
    case 11: return "ERROR: Bad argument cp";
    case 13: return "ERROR: Bad argument contrib";
    case 15: return "ERROR: Bad argument periodicity";
    case 17: return "ERROR: Bad argument gradient";
    case 18: return "ERROR: Bad argument int";
    case 19: return "ERROR: Bad argument refine";
    case 21: return "ERROR: Bad argument sizegrid";
    case 23: return "ERROR: Bad argument steep_grad";
    case 25: return "ERROR: Bad argument level";
    case 27: return "ERROR: Bad argument acc_int";
    case 28: return "ERROR: Bad argument mode";
    case 29: return "ERROR: Bad argument merge";
    case 35: return "ERROR: Bad argument fukui";
    case 36: return "ERROR: Bad argument iqa:low/medium/high/vhigh";
    case 37: return "ERROR: Bad argument iqa_scaled";
    case 40: return "ERROR: Bad argument proc";
    case 45: return "ERROR: Bad argument source : ufast/vfast/fast/medium/accurate";
    case 110: return "ERROR:  bad MO number";
    case 150: return "ERROR: Bad argument CAR";
    case 350: return "ERROR: Bad argument th_assign";
    case 360: return "ERROR: Bad argument th_radius";
    case 375: return "ERROR: Bad argument th_cp";
    case 380: return "ERROR: Bad argument maxcp";
    case 410: return "ERROR: Bad argument cp_distance";
    case 420: return "ERROR: Bad argument nci scale";
    case 430: return "ERROR: Bad argument: nci not available";
    case 450: return "ERROR: Bad argument energy";
    case 465: return "ERROR: Wavefunction (file.wfn or file.wfx) is mandatory for IQA analysis";
    case 468: return "ERROR: arguments conflict : source and cp:o. Please switch to cp:y";
    default: return "ERROR";  // among them 24, 30 and 400
  }
}

}  // namespace

std::string error_message(int code) {
  // Tested before the lookup, since 500 has no case in the table and would come out as " ERROR".
  if (code == normal_end) return "\n";
  // Code 5, for example, gives " ERROR: Bad argument algo" and a line end.
  return std::string(" ") + message_text(code) + "\n";
}

void error_code(int code) {
  // stop_run leaves by an exception, so fail below is reached only for the other codes.
  if (code == normal_end) stop_run(error_message(code));
  fail(error_message(code));
}

bool error_arg(std::string_view arg, int code, std::ostream& out, std::string_view role) {
  // Code 1 selects the file test here and has no text in the table; other codes only need a value
  // that is not blank.
  if (code == 1) {
    // Called before the blank test and kept in a variable, so that the notice is written for a
    // blank value too; inside the && below it would be skipped.
    const bool missing = error_file_exist(arg, out, role);
    return !is_blank(arg) && !missing;
  }
  return !is_blank(arg);
}

}  // namespace quorvin
