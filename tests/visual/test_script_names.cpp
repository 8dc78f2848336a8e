// Hostile names in the gnuplot scripts: whole runs of quorvin2 whose base name (molecule:, or the
// name of the reaction-path file) is built to end the string it stands in and add a command; every
// script the run writes is then loaded in gnuplot, which must draw the plot from the data file of
// that very name and run nothing else (no file appears in the folder). A name with line ends is
// refused before anything is written, so no script can hold it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "visual/gnuplot_harness.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::file_names;
using test::lines_of;
using test::read_file;
using test::scratch_dir;

// Names that would run "touch PWNED" if written into a script as they stand.
const std::vector<std::string>& hostile_names() {
  static const std::vector<std::string> names = {
      R"(+" u 1:2 w p; system("touch PWNED"); #)",  // ends a double-quoted string
      R"(q' u 1:2; system('touch PWNED'); #)",      // ends a single-quoted string
      "$d`touch PWNED`@m",                          // data block, backquote substitution, macro
      "<touch PWNED;echo x",                        // gnuplot's input pipe
  };
  return names;
}

// A name that would add a line of its own to a script, and how a message shows it.
const std::string line_end_name = "n\nsystem(\"touch PWNED\")\n#\\";
const std::string line_end_shown = "n\\012system(\"touch PWNED\")\\012#\\";

// The run given the line-end name ends before it writes anything: its message names the role of
// the name, and the folder holds what it held.
void expect_refused_before_writing(const std::vector<std::string>& args, const std::string& shown,
                                   const std::string& role) {
  SCOPED_TRACE(role);
  const std::set<std::string> before = file_names();
  const auto r = test::run_program(QUORVIN2_EXE, args);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(" ERROR: file name with a control character: " + shown + " (the " + role + ") holds a line end"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(file_names(), before);
}

test::run_result run_quorvin(const std::vector<std::string>& args) { return test::run_program(QUORVIN2_EXE, args); }

// The only gnuplot script of the working directory.
std::string the_script() {
  std::vector<std::string> scripts;
  for (const std::string& f : file_names())
    if (f.ends_with(".gnu")) scripts.push_back(f);
  return scripts.size() == 1 ? scripts[0] : std::string();
}

// Loads the run's script in gnuplot and checks that it drew its data and left no new file.
void load_and_check(const std::string& data_suffix) {
  const std::string script = the_script();
  ASSERT_FALSE(script.empty()) << "not exactly one script";
  bool data_found = false;
  for (const std::string& f : file_names()) data_found = data_found || f.ends_with(data_suffix);
  ASSERT_TRUE(data_found);
  std::set<std::string> before = file_names();
  const test::gnuplot_load g = test::load_in_gnuplot(script);
  if (g.skipped) GTEST_SKIP() << "gnuplot not installed";
  before.insert("gnuplot_dumb.txt");
  EXPECT_EQ(file_names(), before);
  EXPECT_FALSE(fs::exists("PWNED"));
  EXPECT_TRUE(test::ran_to_the_pause(g, static_cast<int>(lines_of(read_file(script)).size())));
}

TEST(ScriptNames, NciScriptOfAWavefunctionRun) {
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name);
    scratch_dir dir;
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    const auto r = run_quorvin({"wfn:h2o.wfn", "function:nci", "gnuplot", "sizegrid:vlow", "molecule:" + name});
    ASSERT_EQ(r.status, 0) << r.out;
    load_and_check("_nci.gplot");
  }
  scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  expect_refused_before_writing({"wfn:h2o.wfn", "function:nci", "gnuplot", "sizegrid:vlow", "molecule:" + line_end_name},
                                line_end_shown, "base name given with molecule:");
}

TEST(ScriptNames, LineAndPlanePlotScripts) {
  const std::string line = "plot:-2,0,0,2,0,0,40", plane = "plot:-2,-2,0,2,2,0,12,2d";
  for (const std::string& request : {line, plane}) {
    for (const std::string& name : hostile_names()) {
      SCOPED_TRACE(request + " " + name);
      scratch_dir dir;
      fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
      const auto r = run_quorvin({"wfn:h2o.wfn", "function:rho", request, "gnuplot", "molecule:" + name});
      ASSERT_EQ(r.status, 0) << r.out;
      load_and_check(request == line ? "_1d.plot" : "_2d.plot");
    }
    scratch_dir dir;
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    expect_refused_before_writing({"wfn:h2o.wfn", "function:rho", request, "gnuplot", "molecule:" + line_end_name},
                                  line_end_shown, "base name given with molecule:");
  }
}

// A reaction path of two He atoms (s primitives) at three distances.
std::string he2_path() {
  std::string t =
      "3 2\n1 1\n2 2\n2 2\n1 2\n-- atom codes\n1 1 2 2\n-- orbital codes\nHe He\n-- symbols\n2.0 2.0\n-- charges\n"
      "1 1 2 2\n-- atoms of the primitives\n1 1 1 1\n-- types\n3.0 0.6 3.0 0.6\n-- exponents\n"
      "2.0 0.0 2.0 0.0\n-- occupations\n-0.90 0.30 -0.85 0.35\n-- energies\n";
  const char* const energies[3] = {"-5.71", "-5.70", "-5.69"};
  for (int s = 0; s < 3; ++s) {
    char z[64];
    std::snprintf(z, sizeof z, "0.0 %.1f\n-- z\n", 4.0 - s);
    t += std::string("-2.8, -2.8, ") + energies[s] + "\n-- energies\n0.0 0.0\n-- x\n0.0 0.0\n-- y\n" + z;
    t += "0.3 0.7 0 0\n-- 1\n1.2 -0.9 0 0\n-- 2\n0 0 0.3 0.7\n-- 3\n0 0 1.2 -0.9\n-- 4\n";
  }
  return t;
}

// The script of the path modes is named after the path file itself.
TEST(ScriptNames, ReactionPathScript) {
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name);
    scratch_dir dir;
    test::write_file(name + ".txt", he2_path());
    const auto r = run_quorvin({"react:" + name + ".txt", "quiet"});
    ASSERT_EQ(r.status, 0) << r.out;
    load_and_check("_out.dat");
  }
  scratch_dir dir;
  test::write_file(line_end_name + ".txt", he2_path());
  expect_refused_before_writing({"react:" + line_end_name + ".txt", "quiet"}, line_end_shown + ".txt", "reaction input");
}

}  // namespace
}  // namespace quorvin
