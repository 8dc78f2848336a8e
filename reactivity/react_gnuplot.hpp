#pragma once
// The gnuplot script of the two path modes: the normalised total energy (column 2, "Total
// Energy") and the normalised interaction energy potential (column 3, "IEP") of the data file
// against the structure number (column 1), as lines with points on one graph, then a wait for
// the right mouse button or a key.

#include <string>

#include "report/console.hpp"

namespace quorvin {

// The ten lines of the script (each ended by '\n'); plotfile is named trimmed of its blanks, as a
// gnuplot string constant (report/script_quoting.hpp), so that no name can add a command.
std::string react_gnuplot_text(const std::string& plotfile);

// Writes the script `scriptfile` (replacing an existing file once complete) and prints
// " Gnuplot script written in file    : " with the name in 80 characters. A script that cannot
// be written ends the run with a message.
void write_react_gnuplot(const std::string& scriptfile, const std::string& plotfile, console& screen);

}  // namespace quorvin
