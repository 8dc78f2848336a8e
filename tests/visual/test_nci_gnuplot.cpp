// NCI gnuplot script: its 18 lines, the user's range texts, and gnuplot reading it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "numerics/formatted_io.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"
#include "visual/nci_gnuplot.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;

using test::lines_of;
using test::read_file;
using test::scratch_dir;
using test::screen_of;
using test::write_file;

TEST(NciGnuplot, DefaultScript) {
  general_record g;
  scratch_dir dir;
  const fs::path script = dir.path() / "h2o_nci.gnu";
  // The target already holds text, so a writer that appended would fail both the count of 18 lines
  // and the search for "stale".
  write_file(script, "stale content that must disappear\n");
  const std::string screen = screen_of([&] { write_nci_gnuplot(g, script.string(), "h2o_nci.gplot", test::call_io(g).screen()); });

  const std::string text = read_file(script);
  const std::vector<std::string> l = lines_of(text);
  ASSERT_EQ(l.size(), 18u);
  EXPECT_EQ(text.find("stale"), std::string::npos);
  EXPECT_EQ(l[0], "set key");
  EXPECT_EQ(l[1], "set ylabel \"Reduced Density Gradient (a.u)\" font \"Helvetica, 20\"");
  EXPECT_EQ(l[2], "set xlabel \"sign({/Symbol l}_2){/Symbol r} (a.u.)\" font \"Helvetica, 20\"");
  EXPECT_EQ(l[4], "set palette defined (-0.04 \"blue\",0.00 \"green\", 0.04 \"red\")");
  std::string xtic = "set xtic -0.05,0.01,0.05 nomirror rotate font \"Helvetica\"";
  xtic.resize(120, ' ');
  std::string xrange = "set xrange [-0.05:0.05]";
  xrange.resize(120, ' ');
  EXPECT_EQ(l[9], xtic);
  EXPECT_EQ(l[10], "set ytic   0.0,0.5,2.0 nomirror font \"Helvetica\"");
  EXPECT_EQ(l[11], "set cbtic  -0.05,0.01,0.05 nomirror font \"Helvetica\"");
  EXPECT_EQ(l[12], xrange);
  EXPECT_EQ(l[14], "set cbrange [-0.05:0.05]");
  EXPECT_EQ(l[15], "plot \"h2o_nci.gplot\" u 1:2:1 with points pointtype 31 palette t \"\"");
  EXPECT_EQ(l[16], "print \"Right Mouse To Terminate..\"");
  EXPECT_EQ(l[17], "pause mouse button3,keypress");
  std::string shown = script.string();
  // The path is blank-filled to 80 characters, but the scratch directory may make it longer; the
  // max keeps resize from cutting such a path.
  shown.resize(std::max<std::size_t>(80, shown.size()), ' ');
  EXPECT_EQ(screen, " Gnuplot script written in file: " + shown + "\n");
}

// Checks the lines that depend on the range ends and the data name, using the script text
// directly, without a file. The fields line10, line13 and line16 count from 1.
TEST(NciGnuplot, RangeTextsAndDataName) {
  const struct {
    const char* what;
    std::string lo, hi, plotfile;
    std::string line10, line13, line16;
  } cases[] = {
      {"lower end typed", "-0.1", "0.05", "h2o_nci.gplot", "set xtic -0.1,0.01,0.05 nomirror rotate font \"Helvetica\"",
       "set xrange [-0.1:0.05]", "plot \"h2o_nci.gplot\" u 1:2:1 with points pointtype 31 palette t \"\""},
      {"blank lower end", "", "0.05", "  lead.gplot  ", "set xtic ,0.01,0.05 nomirror rotate font \"Helvetica\"",
       "set xrange [:0.05]", "plot \"lead.gplot\" u 1:2:1 with points pointtype 31 palette t \"\""},
      {"long range cut at 120", std::string(60, '1'), std::string(60, '2'), "a.gplot",
       ("set xtic " + std::string(60, '1') + ",0.01," + std::string(60, '2')).substr(0, 120),
       ("set xrange [" + std::string(60, '1') + ":" + std::string(60, '2')).substr(0, 120),
       "plot \"a.gplot\" u 1:2:1 with points pointtype 31 palette t \"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    general_record g;
    g.snci_min = c.lo;
    g.snci_max = c.hi;
    const std::vector<std::string> l = lines_of(nci_gnuplot_text(g, c.plotfile));
    ASSERT_EQ(l.size(), 18u);
    std::string l10 = c.line10, l13 = c.line13;
    // Filling applies to the short cases only. In the long case the xtic text has 9 + 60 + 6
    // characters before the upper end, so the cut at 120 keeps 45 of its 60 digits; the xrange
    // text has 73 before it and keeps 47, losing the closing bracket.
    l10.resize(120, ' ');
    l13.resize(120, ' ');
    EXPECT_EQ(l[9], l10);
    EXPECT_EQ(l[12], l13);
    EXPECT_EQ(l[15], c.line16);
    // The colour scale and its tics stay fixed.
    EXPECT_EQ(l[11], "set cbtic  -0.05,0.01,0.05 nomirror font \"Helvetica\"");
    EXPECT_EQ(l[14], "set cbrange [-0.05:0.05]");
  }
}

// The parent directory does not exist, so the file cannot be created. The writer must then throw
// run_stop with the input status and the full message; FAIL is reached only if it returns
// normally.
TEST(NciGnuplot, UnwritableScriptEndsTheRun) {
  general_record g;
  try {
    write_nci_gnuplot(g, "/nonexistent_dir_quorvin/x_nci.gnu", "x_nci.gplot", test::call_io(g).screen());
    FAIL() << "no error";
  } catch (const run_stop& e) {
    EXPECT_EQ(e.status(), exit_input);
    EXPECT_EQ(std::string(e.text()), " ERROR: cannot create the gnuplot script /nonexistent_dir_quorvin/x_nci.gnu\n");
  }
}

// gnuplot (Debian package) reads the script: the plot is drawn on the dumb terminal and the
// final wait for the user is left out.
TEST(NciGnuplot, GnuplotRunsTheScript) {
  const char* gnuplot = "/usr/bin/gnuplot";
  if (!fs::exists(gnuplot)) GTEST_SKIP() << "gnuplot not installed";
  scratch_dir dir;
  // Data lines as the NCI grid writes them: "(2f15.8)".
  {
    // The inner block closes the stream, so the points are flushed to disk before gnuplot opens
    // the file.
    std::ofstream data(dir.path() / "mol_nci.gplot");
    const double pts[][2] = {{-0.0312, 0.41}, {-0.0051, 0.92}, {0.0007, 0.35}, {0.0203, 1.37}, {0.0441, 1.95}};
    for (const auto& p : pts) data << format("(2f15.8)", {p[0], p[1]});
  }
  general_record g;
  // The script names its data without a directory, so gnuplot must later run inside the scratch
  // directory.
  screen_of([&] { write_nci_gnuplot(g, (dir.path() / "mol_nci.gnu").string(), "mol_nci.gplot", test::call_io(g).screen()); });
  std::vector<std::string> l = lines_of(read_file(dir.path() / "mol_nci.gnu"));
  // Checked before the removal, so that pop_back drops the wait for the user and not a plotting
  // command.
  ASSERT_EQ(l.back(), "pause mouse button3,keypress");
  l.pop_back();
  {
    std::ofstream run(dir.path() / "run.gnu");
    // The terminal and output must be set before the plot command for the drawing to land in
    // plot.txt.
    run << "set terminal dumb size 100,30\nset output \"plot.txt\"\n";
    for (const std::string& line : l) run << line << "\n";
  }
  // The redirections follow the cd, so both output files also land in the scratch directory. If cd
  // fails, gnuplot is not started and the status is nonzero.
  const std::string cmd = "cd '" + dir.path().string() + "' && " + gnuplot + " run.gnu > out.txt 2> err.txt";
  const int status = std::system(cmd.c_str());
  const std::string err = read_file(dir.path() / "err.txt");
  EXPECT_EQ(status, 0) << err;
  // Without its first letter the word matches both "Error" and "error".
  EXPECT_EQ(err.find("rror"), std::string::npos) << err;
  // The print command comes after plot and is the last line left in the copy, so its text shows
  // that gnuplot got through the whole script.
  EXPECT_NE(err.find("Right Mouse To Terminate.."), std::string::npos) << err;  // gnuplot prints to stderr
  EXPECT_NE(read_file(dir.path() / "plot.txt").find("sign({/Symbol l}_2)"), std::string::npos);  // the x label
}

}  // namespace
}  // namespace quorvin
