// The movie script: its layout for one and three structures, isovalues and atom styles, left-out
// structures, names that need quoting, and what tclsh with stubbed VMD commands makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "animoir/input.hpp"
#include "animoir/vmdmovies.hpp"
#include "support/test_support.hpp"
#include "visual/vmd_harness.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::lines_of;
using test::scratch_dir;
using test::summary_lines;

// A movie of the structures with the list lines `files`.
movie_record movie_of(const std::vector<std::string>& files) {
  // The names go through read_file_list between its two delimiter lines, so the base and cube
  // names are derived as in a real run. No keyword is read here: title, isovalues and
  // representation keep the defaults of movie_record until a test sets them.
  std::vector<std::string> lines = {"BEGIN_FILES_LIST"};
  lines.insert(lines.end(), files.begin(), files.end());
  lines.push_back("END_FILES_LIST");
  movie_record movie;
  read_file_list(lines, movie);
  return movie;
}

// Works on the text in memory, so the layout tests need neither a scratch folder nor a written
// file.
std::vector<std::string> script_lines(const movie_record& movie) { return lines_of(movie_script_text(movie)); }

// Lines of `lines` that begin with `head`.
std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& head) {
  // Matches keep their script order, which lets callers check sequence with a vector comparison,
  // and the first or last match with front() and back().
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.starts_with(head)) out.push_back(l);
  return out;
}

// Pins the layout by line count and by marker lines. The script has 538 fixed lines and 218 for
// each structure shown: 538 + 218 = 756 for one, 538 + 3 * 218 = 1192 for three.
TEST(MovieScript, OneAndThreeStructures) {
  const std::vector<std::string> one = script_lines(movie_of({"h2o.wfn"}));
  // Fatal on a mismatch, because the checks below index from the end of the vector.
  ASSERT_EQ(one.size(), 756u);
  const auto done = std::find(one.begin(), one.end(), "# done with molecule      1");
  // Has to stop the test when the marker is absent, since the neighbours of done are dereferenced
  // next. The marker counts structures from 1, while the mol on line after it uses the molecule
  // number, which starts at 0.
  ASSERT_NE(done, one.end());
  EXPECT_EQ(*(done + 1), "mol on      0");
  EXPECT_EQ(*(done - 2), "lappend viewplist [molinfo top]");
  EXPECT_EQ(*(done - 1), "set topmol [molinfo top]");
  EXPECT_TRUE(starting(one, "mol off").empty());
  EXPECT_EQ(one[0], "#!/usr/local/bin/vmd");
  EXPECT_EQ(one[1], "# VMD script written by save_state $Revision: 1.47 \\$");
  // The last line counted is empty, so the final command stands second from the end.
  EXPECT_EQ(one[one.size() - 2], "label textsize 1.0");
  EXPECT_EQ(one.back(), "");
  // The first cube creates the molecule and the other four are added to it, so cube k becomes data
  // set k - 1. Index 3 of the addfile lines is therefore cube 5.
  EXPECT_EQ(starting(one, "mol new "),
            std::vector<std::string>{
                "mol new h2o_elf_ebas_1.cube type cube first 0 last -1 step 1 filebonds 1 autobonds 1 waitfor all"});
  EXPECT_EQ(starting(one, "mol addfile ").at(3),
            "mol addfile h2o_elf_ebas_5.cube  type cube first 0 last -1 step 1 filebonds 1 autobonds 1 waitfor all");
  EXPECT_EQ(starting(one, "mol rename "), std::vector<std::string>{"mol rename top h2o"});
  EXPECT_EQ(starting(one, "    {color Molecule "),
            (std::vector<std::string>{"    {color Molecule {0} blue}", "    {color Molecule h2o  blue}"}));
  // Every representation r draws all its frames and lists six clip planes.
  EXPECT_EQ(starting(one, "mol drawframes top ").size(), 6u);
  // Plane 5 of representation 5 is the last pair when both are numbered from 0.
  EXPECT_EQ(starting(one, "mol clipplane status 5 5 top {0}").size(), 1u);
  // A single representation has colour scale limits other than zero, so one line matches this
  // head.
  EXPECT_EQ(starting(one, "mol scaleminmax top 1 "), std::vector<std::string>{"mol scaleminmax top 1 -0.001000 0.001000"});

  const std::vector<std::string> three = script_lines(movie_of({"a.wfn", "b.wfn", "c.wfn"}));
  ASSERT_EQ(three.size(), 1192u);
  EXPECT_EQ(starting(three, "# done with molecule "),
            (std::vector<std::string>{"# done with molecule      1", "# done with molecule      2",
                                      "# done with molecule      3"}));
  // The head "mol o" catches both mol on and mol off, so one comparison checks their order as well
  // as their values.
  EXPECT_EQ(starting(three, "mol o"), (std::vector<std::string>{"mol on      0", "mol off      1", "mol off      2"}));
  EXPECT_EQ(starting(three, "set topmol").size(), 3u);
  EXPECT_EQ(starting(three, "set viewpoints").size(), 3u);
  // The colour list names the first structure only.
  EXPECT_EQ(starting(three, "    {color Molecule ").back(), "    {color Molecule a  blue}");
}

// Each isovalue slot gets its own value, so a slot used for the wrong basin type shows up in the
// expected lines. Values are written with two decimals: 0.876 becomes 0.88 and 0.123 becomes 0.12.
// The 0.5 of slot 2 must appear nowhere.
TEST(MovieScript, IsovaluesAndAtomStyles) {
  movie_record movie = movie_of({"m.wfn"});
  movie.isosurface = {0.123f, 1.0f, 0.5f, 0.0f, 0.876f, 0.8f};  // core, non-bonding, -, bonding, protonated, -
  EXPECT_EQ(starting(script_lines(movie), "mol representation Isosurface "),
            (std::vector<std::string>{"mol representation Isosurface     1.00 0 0 0 1 1",    // V(X), data set 0
                                      "mol representation Isosurface     0.00 2 0 0 1 1",    // V(X,Y), data set 2
                                      "mol representation Isosurface     0.88 1 0 0 1 1",    // V(X,H), data set 1
                                      "mol representation Isosurface     0.12 4 0 0 1 1",    // C(X), data set 4
                                      "mol representation Isosurface     0.80 3 0 0 1 1"}));  // type 4, data set 3

  // Also the fallback: a style word that is not recognised draws as Licorice. Trailing blanks are
  // ignored, but a leading blank or a different case makes the word unknown.
  const std::string licorice = "mol representation Licorice 0.100000 12.000000 12.000000";
  const struct {
    std::string representation, line;
  } styles[] = {
      {"Licorice", licorice},
      {"Lines", "mol representation Lines 1.000000"},
      {"Lines   ", "mol representation Lines 1.000000"},
      {"CPK", "mol representation CPK 0.300000 0.300000 16.000000 18.000000"},
      {"lines", licorice},
      {"VDW", licorice},
      {" CPK", licorice},
  };
  for (const auto& s : styles) {
    SCOPED_TRACE("[" + s.representation + "]");
    movie.representation = s.representation;
    const std::vector<std::string> lines = script_lines(movie);
    // The atoms are the first representation of the molecule, ahead of the five isosurfaces, so
    // front() picks the line that depends on the style.
    EXPECT_EQ(starting(lines, "mol representation ").front(), s.line);
    EXPECT_EQ(starting(lines, "mol color ").front(), "mol color Element");
  }
}

// A structure whose run failed is left out; the molecules that remain are numbered in script
// order, so the first one shown is switched on.
TEST(MovieScript, LeftOutStructures) {
  movie_record movie = movie_of({"a.wfn", "b.wfn", "c.wfn"});
  // Set by hand here in place of a failed run. The entry stays in synfile, so the writer has to
  // skip it and must not use the vector index as the molecule number: b, at index 1, becomes
  // molecule 0.
  movie.synfile[0].shown = false;
  const std::vector<std::string> lines = script_lines(movie);
  EXPECT_EQ(lines.size(), 538u + 2 * 218u);
  EXPECT_EQ(starting(lines, "mol rename top "), (std::vector<std::string>{"mol rename top b", "mol rename top c"}));
  EXPECT_EQ(starting(lines, "mol o"), (std::vector<std::string>{"mol on      0", "mol off      1"}));
  EXPECT_EQ(starting(lines, "    {color Molecule ").back(), "    {color Molecule b  blue}");
  for (const std::string& l : lines) EXPECT_EQ(l.find("a_elf_ebas"), std::string::npos) << l;
}

TEST(MovieScript, WriterNamesReplacesAndRefuses) {
  scratch_dir dir;
  const std::string long_title(120, 't');
  const struct {
    std::string title, script;
  } cases[] = {
      {"h2o_scan", "h2o_scan.vmd"},
      {"h2o_scan   ", "h2o_scan.vmd"},
      {"  lead", "  lead.vmd"},
      {long_title, long_title + ".vmd"},  // never cut
  };
  const movie_record movie = movie_of({"m.wfn"});
  // The first case finds this older file in its way; anything left of it would break the
  // comparison with movie_script_text below.
  test::write_file("h2o_scan.vmd", std::string(100000, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // vmdmovies changes its title argument into the script name, trailing blanks removed and .vmd
    // added, so each case passes a copy.
    std::string title = c.title;
    const std::string screen = test::console_of([&](console& s) { vmdmovies(title, movie, s); });
    EXPECT_EQ(screen, " VMD visualization state script written in file: " + c.script + "\n");
    EXPECT_EQ(title, c.script);
    EXPECT_EQ(test::read_file(c.script), movie_script_text(movie));  // replaced, not appended to
    EXPECT_FALSE(fs::exists(c.script + ".part"));
  }

  movie_record none = movie_of({"m.wfn"});
  // With its only structure left out, a movie counts as empty although synfile still has an entry.
  none.synfile[0].shown = false;
  std::string title = "nothing";
  EXPECT_EQ(test::end_text([&] { test::console_of([&](console& s) { vmdmovies(title, none, s); }); }),
            " ERROR: no structure to show: the VMD script nothing.vmd is not written.\n");
  EXPECT_FALSE(fs::exists("nothing.vmd"));
}

// tclsh runs the script: every named cube is loaded into its molecule in order, the six
// representations draw the right data sets, names with blanks, semicolons, brackets and dollars
// reach VMD unchanged and run nothing, and the last structure ends up on top.
TEST(MovieScript, TclReadsEveryName) {
  if (!test::have_tclsh()) GTEST_SKIP() << "tclsh not installed";
  scratch_dir dir;
  // Each name after the first would break an unquoted Tcl word: a semicolon ends the command,
  // brackets run one, a dollar reads a variable, and the lone brace never closes. The touch
  // commands would leave a file behind if they ran.
  const std::vector<std::string> bases = {"h2o", "x;touch pwned;", "a b[exec touch pwned2]$x", "{c"};
  std::vector<std::string> files;
  for (const std::string& b : bases) files.push_back(b + ".wfn");
  const movie_record movie = movie_of(files);
  // The harness run succeeds only if the cubes it loads are on disk, so empty ones are created
  // under the exact names the movie holds.
  for (const movie_structure& s : movie.synfile)
    for (const std::string& c : s.cubes) test::write_file(c, "");
  std::string title = "movie";
  test::console_of([&](console& s) { vmdmovies(title, movie, s); });

  const test::run_result r = test::run_vmd_script("movie.vmd");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists("pwned2"));
  std::vector<std::string> molecules, loaded, shown;
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const std::string id = std::to_string(i);
    molecules.push_back("molecule " + id + " " + bases[i]);
    for (int k = 1; k <= 5; ++k)
      loaded.push_back("file " + id + " cube " + std::to_string(k) + " " + bases[i] + "_elf_ebas_" + std::to_string(k) +
                       ".cube");
    shown.push_back("shown " + id + (i == 0 ? " on" : " off"));
  }
  EXPECT_EQ(summary_lines(r, "molecule"), molecules);
  EXPECT_EQ(summary_lines(r, "file"), loaded);
  EXPECT_EQ(summary_lines(r, "shown"), shown);
  // Four molecules are numbered 0 to 3, so the last has number 3; each one also adds a viewpoint,
  // which gives the four views.
  EXPECT_EQ(summary_lines(r, "top"), std::vector<std::string>{"top 3"});
  EXPECT_EQ(summary_lines(r, "views"), std::vector<std::string>{"views 4"});
  EXPECT_EQ(summary_lines(r, "colour Molecule h2o"), std::vector<std::string>{"colour Molecule h2o blue"});
  // Molecule 1 is the one with semicolons in its name, so this also shows that the representations
  // survive the quoting. The isovalues are the default 0.8, and the number after each is the data
  // set: 0, 2, 1, 4, 3 in drawing order.
  EXPECT_EQ(summary_lines(r, "rep 1 "),
            (std::vector<std::string>{
                "rep 1 0 Licorice 0.100000 12.000000 12.000000|Element|Opaque|0.000000 0.000000|6",
                "rep 1 1 Isosurface 0.80 0 0 0 1 1|ColorID 1|Opaque|-0.001000 0.001000|6",
                "rep 1 2 Isosurface 0.80 2 0 0 1 1|ColorID 7|Opaque|0.000000 0.000000|6",
                "rep 1 3 Isosurface 0.80 1 0 0 1 1|ColorID 21|Opaque|0.000000 0.000000|6",
                "rep 1 4 Isosurface 0.80 4 0 0 1 1|ColorID 11|Opaque|0.000000 0.000000|6",
                "rep 1 5 Isosurface 0.80 3 0 0 1 1|ColorID 8|Opaque|0.000000 0.000000|6"}));
}

}  // namespace
}  // namespace quorvin
