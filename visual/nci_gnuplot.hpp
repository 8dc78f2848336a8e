#pragma once
// The gnuplot script of the NCI scatter plot: every point of the two-column data file
// (sign(lambda2)*rho, reduced density gradient) drawn as a point coloured by its x value.

#include <string>

#include "report/console.hpp"
#include "state/general.hpp"

namespace quorvin {

// Writes the 18-line script `scriptfile` (replacing an existing file) that plots `plotfile`
// with the x range and tics of the texts general.snci_min and general.snci_max, then prints
// " Gnuplot script written in file: " and the name on `screen` (quiet runs too). A script that
// cannot be created or written ends the run with a message; a partly written script is removed.
// The data file name stands in the script as a gnuplot string constant (report/script_quoting.hpp):
// whatever characters it holds, loading the script runs nothing but the plot.
void write_nci_gnuplot(const general_record& general, const std::string& scriptfile, const std::string& plotfile,
                       console& screen);

// The script text write_nci_gnuplot writes (18 lines, each ended by '\n').
std::string nci_gnuplot_text(const general_record& general, const std::string& plotfile);

}  // namespace quorvin
