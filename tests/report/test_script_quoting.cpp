// Names as string constants of gnuplot scripts and Mathematica notebooks: the written forms, gnuplot
// itself reading back names made of every byte, and hostile element names in a notebook.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "report/notebook.hpp"
#include "report/script_quoting.hpp"
#include "state/run_state.hpp"
#include "support/test_support.hpp"
#include "visual/gnuplot_harness.hpp"

namespace quorvin {
namespace {

using test::lines_of;
using test::scratch_dir;

TEST(ScriptQuoting, WrittenForms) {
  const struct {
    std::string text, single, dbl, mathematica;
  } cases[] = {
      {"mol_1d.plot", "'mol_1d.plot'", "\"mol_1d.plot\"", "\"mol_1d.plot\""},
      {"it's", "'it''s'", "\"it's\"", "\"it's\""},
      {"a\"b\\c", "'a\"b\\c'", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"x`date`", "'x`date`'", "\"x\\140date\\140\"", "\"x`date`\""},
      {"n\nq'\x7f", "\"n\\012q'\\177\"", "\"n\\012q'\\177\"", "\"n\\012q'\\177\""},
      {"@m $d #c ;", "'@m $d #c ;'", "\"@m $d #c ;\"", "\"@m $d #c ;\""},
      {"\xc3\xa9t\xc3\xa9", "'\xc3\xa9t\xc3\xa9'", "\"\xc3\xa9t\xc3\xa9\"", "\"\xc3\xa9t\xc3\xa9\""},
      {"", "''", "\"\"", "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(gnuplot_single_quoted(c.text), c.single);
    EXPECT_EQ(gnuplot_double_quoted(c.text), c.dbl);
    EXPECT_EQ(mathematica_string(c.text), c.mathematica);
  }
  // Only names that gnuplot would read as something else than a file get "./".
  EXPECT_EQ(gnuplot_file_name("mol_nci.gplot"), "mol_nci.gplot");
  EXPECT_EQ(gnuplot_file_name("/tmp/a.dat"), "/tmp/a.dat");
  EXPECT_EQ(gnuplot_file_name(".h_1d.plot"), ".h_1d.plot");
  EXPECT_EQ(gnuplot_file_name("_x.dat"), "_x.dat");
  for (const char* special : {"<cmd", "$block", "~/x", "-", "+", "++", " x", "'q", "\"q"}) EXPECT_EQ(gnuplot_file_name(special), std::string("./") + special);
}

// gnuplot opens the files whose names hold every byte but NUL and '/', each in the three forms.
TEST(ScriptQuoting, GnuplotReadsEveryByteBack) {
  if (!test::have_gnuplot()) GTEST_SKIP() << "gnuplot not installed";
  scratch_dir dir;
  std::string every;
  for (int b = 1; b < 256; ++b)
    if (b != '/') every += static_cast<char>(b);
  const std::string names[] = {every.substr(0, 127), every.substr(127), "<" + every.substr(0, 60), "$" + every.substr(58, 40)};
  std::string script;
  for (const std::string& name : names) {
    test::write_file(name, "1 1\n2 4\n3 9\n");
    const std::string file = gnuplot_file_name(name);
    script += "plot " + gnuplot_single_quoted(file) + " u 1:2 w p\n";
    script += "plot " + gnuplot_double_quoted(file) + " u 1:2 w p\n";
  }
  script += "print 'done'\n";
  test::write_file("every.gnu", script);
  const std::set<std::string> before = test::file_names();
  const test::gnuplot_load g = test::load_in_gnuplot("every.gnu");
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.err, "done\n");
  std::set<std::string> after = test::file_names();
  after.erase("gnuplot_dumb.txt");
  EXPECT_EQ(after, before);
}

// Element names of a notebook stand as Mathematica symbols; anything else becomes a string.
TEST(ScriptQuoting, NotebookAtomNames) {
  run_state s;
  s.general.natoms = 4;
  s.general.atoms.resize(4);
  s.general.atoms[0].name = "O";
  s.general.atoms[1].name = "GH";
  s.general.atoms[2].name = "};Run[\"touch x\"];{";
  s.general.atoms[3].name = "\"";
  std::string atom_line;
  for (const std::string& line : lines_of(mathematica_text(s.general, s.wfn)))
    if (line.starts_with("atom:=")) atom_line = line;
  EXPECT_EQ(atom_line, "atom:={O ,GH,\"};\",\"\\\"\"}");
}

}  // namespace
}  // namespace quorvin
