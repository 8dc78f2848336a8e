#pragma once
// animoir: runs quorvin2 (ELF) on every structure of a list and writes one VMD movie script of
// their basins.
//
// A run: the command line and the input file (animoir/input.hpp), the script's name (refused
// when it is longer than its folder allows), the quorvin2 program when runs are asked, the file
// list ("Number Of Files:"), one run per structure, the script (animoir/vmdmovies.hpp).
//
// Runs: for the list line mol.wfn, the type word wfn and the command-line words proc:4 the run
// is the word list
//   <quorvin2> function:elf wfn:mol.wfn proc:4
// echoed on the screen (words joined by blanks) and started by the launcher, one run after the
// other, each in the working directory. A run that ends with a nonzero status, is stopped by a
// signal, cannot be started, or ends without leaving its five basin cubes is reported on the
// screen and its structure is left out of the script; the script of the others is still
// written and animoir then ends with status 1. With "RUN:" n no run is started and the script
// names the cubes of every listed structure (left there by earlier runs). A signal that ends
// animoir (SIGTERM, SIGINT, ...) is passed on to the running quorvin2, which is waited for; then
// animoir ends by the signal, without a script (animoir/launcher.hpp, report/interruption.hpp).
//
// The quorvin2 program: the "LOCATION:" value (a folder stands for the quorvin2 in it), or by
// default the quorvin2 beside the animoir program, else the one in the working directory. It
// must be an executable file; it is looked for only when runs are asked.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "animoir/launcher.hpp"

namespace quorvin {

// The quorvin2 program to start for the "LOCATION:" value `location` (empty: the default).
// Ends the run (status 1) with " File:<path> not found." for each place looked at, or
// " File:<path> is not an executable program.", when none holds an executable quorvin2.
std::string quorvin_program(std::string_view location);

// The whole run of animoir for the command line `words` (word 0 is the program name); screen
// lines go to `out`, runs are started by `launch`. Returns the exit status: 0 after the script
// is written with every run succeeded and for help, 1 for errors and failed runs, 2 for a
// missing or unreadable input file.
int animoir_main(const std::vector<std::string>& words, std::ostream& out, const launcher& launch = spawn_and_wait);

}  // namespace quorvin
