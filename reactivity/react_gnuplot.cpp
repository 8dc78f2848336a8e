// Gnuplot script of the path modes.
#include "reactivity/react_gnuplot.hpp"

#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"
#include "report/script_quoting.hpp"

namespace quorvin {

std::string react_gnuplot_text(const std::string& plotfile) {
  // The name is trimmed first and quoted last, so the quotes enclose exactly the name that gnuplot
  // opens.
  const std::string d = gnuplot_double_quoted(gnuplot_file_name(trim(plotfile)));
  std::string t;
  t += "set key\n";
  t += "set xlabel \"IRC\" font \"Helvetica, 20\"\n";
  t += "set ylabel \"Normalize Values\" font \"Helvetica, 20\"\n";
  t += "set mxtics \n";
  // Styles 12 and 13 are defined before the grid line that uses them, 12 for the major grid lines
  // and 13 for the minor ones.
  t += "set style line 12 lc rgb \"#ddccdd\" lt 1 lw 1.5 \n";
  t += "set style line 13 lc rgb \"#ddccdd\" lt 1 lw 0.5 \n";
  t += "set grid xtics mxtics ytics mytics back ls 12, ls 13 \n";
  t += "plot " + d + " u 1:2 w lp title \"Total Energy\" ," + d + " u 1:3 w lp title \"IEP\" \n";
  t += "print \"Right Mouse To Terminate..\"\n";
  // Without this wait the plot window would close as soon as a script run from the command line
  // ended.
  t += "pause mouse button3,keypress\n";
  return t;
}

void write_react_gnuplot(const std::string& scriptfile, const std::string& plotfile, console& screen) {
  // The write comes first because a failure there ends the run, so the screen line appears only
  // for a finished script.
  write_output_file(std::string(rtrim(scriptfile)), react_gnuplot_text(plotfile), "file");
  screen.always(" Gnuplot script written in file    : " + pad_field(scriptfile, 80) + "\n");
}

}  // namespace quorvin
