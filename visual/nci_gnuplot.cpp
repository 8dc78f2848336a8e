// NCI gnuplot script.
#include "visual/nci_gnuplot.hpp"


#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/script_quoting.hpp"

namespace quorvin {
namespace {

// A range line: the assembled text in a 120-character field, blank-filled or cut.
std::string range_line(std::string text) {
  text.resize(120, ' ');
  return text + "\n";
}

}  // namespace

std::string nci_gnuplot_text(const general_record& g, const std::string& plotfile) {
  const std::string lo(rtrim(g.snci_min));
  const std::string hi(rtrim(g.snci_max));
  std::string t;
  t += "set key\n";
  t += "set ylabel \"Reduced Density Gradient (a.u)\" font \"Helvetica, 20\"\n";
  t += "set xlabel \"sign({/Symbol l}_2){/Symbol r} (a.u.)\" font \"Helvetica, 20\"\n";
  t += "set pm3d map\n";
  t += "set palette defined (-0.04 \"blue\",0.00 \"green\", 0.04 \"red\")\n";
  t += "set format y \"%.2f\"\n";
  t += "set format x \"%.2f\"\n";
  t += "set format cb \"%.2f\"\n";
  t += "set border lw 2\n";
  t += range_line("set xtic " + lo + ",0.01," + hi + " nomirror rotate font \"Helvetica\"");
  t += "set ytic   0.0,0.5,2.0 nomirror font \"Helvetica\"\n";
  t += "set cbtic  -0.05,0.01,0.05 nomirror font \"Helvetica\"\n";
  t += range_line("set xrange [" + lo + ":" + hi + "]");
  t += "set yrange [0.0:2.0]\n";
  t += "set cbrange [-0.05:0.05]\n";
  t += "plot " + gnuplot_double_quoted(gnuplot_file_name(trim(plotfile))) +
       " u 1:2:1 with points pointtype 31 palette t \"\"\n";
  t += "print \"Right Mouse To Terminate..\"\n";
  t += "pause mouse button3,keypress\n";
  return t;
}

void write_nci_gnuplot(const general_record& g, const std::string& scriptfile, const std::string& plotfile,
                       console& screen) {
  write_output_file(std::string(rtrim(scriptfile)), nci_gnuplot_text(g, plotfile), "gnuplot script");
  std::string shown = scriptfile;
  if (shown.size() < 80) shown.resize(80, ' ');
  screen.always(" Gnuplot script written in file: " + shown + "\n");
}

}  // namespace quorvin
