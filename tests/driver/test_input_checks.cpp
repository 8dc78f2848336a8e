// Absurd inputs refused before the work, and the unusual but sound inputs beside them that must
// run: orbital occupations far outside 0..2, density cubes holding more electrons than their atoms
// can, control characters in the names and words of the command line, input names longer than the
// system allows, a working directory where data.sum or .mem_stat cannot be put, and no progress
// bar before the refusal of a name. Whole runs of the programs, each in a fresh folder.
#include <gtest/gtest.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "support/bounded_run.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::file_names;
using test::read_file;
using test::value_after;
using test::write_file;

test::bounded_result run(const std::vector<std::string>& args, const std::string& exe = QUORVIN2_EXE) {
  test::bounded_result r = test::run_bounded(exe, args, 120);
  EXPECT_FALSE(r.timed_out) << r.out;
  return r;
}

// `text` with the value after the "=" of its k-th "OCC NO =" replaced by values[k], for every k
// with a value (a .wfn file).
std::string with_wfn_occupations(std::string text, const std::vector<std::string>& values) {
  std::size_t at = 0;
  for (const std::string& v : values) {
    at = text.find("OCC NO =", at);
    if (at == std::string::npos) break;
    const std::size_t b = text.find_first_not_of(' ', at + 8), e = text.find(' ', b);
    text.replace(b, e - b, v);
    at = b;
  }
  return text;
}

// `text` (a .wfx file) with its occupation section holding `values`.
std::string with_wfx_occupations(std::string text, const std::vector<std::string>& values) {
  const std::string tag = "<Molecular Orbital Occupation Numbers>\n";
  const std::size_t b = text.find(tag) + tag.size(), e = text.find("</Molecular Orbital Occupation Numbers>");
  std::string section;
  for (const std::string& v : values) section += "  " + v + "\n";
  return text.replace(b, e - b, section);
}

double sum_of(const std::vector<std::string>& values) {
  double s = 0.0;
  for (const std::string& v : values) s += *parse_real(v);
  return s;
}

// Occupations outside -0.1 .. 2.1 are refused by the readers with the orbital and the file named
// (status 2, as the readers' other refusals), also where they cancel in the electron count; the
// occupations of natural orbitals of unrelaxed densities, which step a little beyond 0 and 2, are
// read, and the density then holds their sum (the orbitals are orthonormal: the integral of the
// density is the sum of the occupations).
TEST(InputChecks, OccupationsFarOutsideZeroToTwoAreRefused) {
  const std::string water = read_file(test::data_path("h2o/h2o.wfn"));
  const std::string virtuals = read_file(test::data_path("h2o/h2o_virtual.wfn"));
  const std::string water_x = read_file(test::data_path("h2o/h2o.wfx"));
  struct occupation_case {
    std::string file;
    const std::string* text;
    std::vector<std::string> occupations;  // in file order, the others as they stand
    int orbital;                           // the orbital refused; 0: the run goes on
  };
  const std::vector<std::string> natural = {"2.0003", "1.9995", "1.987", "1.975", "1.962", "0.021", "0.018",
                                            "0.012",  "0.009",  "0.006", "0.004", "0.003", "0.002", "0.001",
                                            "0.0005", "-0.0002", "-0.0004", "-0.0006", "0.0"};
  const occupation_case cases[] = {
      // Refused: the pair that sums to water's 10 electrons, one above 2.1, one below -0.1.
      {"cancel.wfn", &water, {"497.00000000", "-493.00000000"}, 1},
      {"above.wfn", &water, {"2.0", "2.0", "2.2", "1.8"}, 3},
      {"below.wfn", &virtuals, {"2.0", "2.0", "2.0", "2.0", "1.8", "0.35", "-0.15"}, 7},
      {"cancel.wfx", &water_x, {"0.497E+03", "-0.493E+03", "2.0", "2.0", "2.0"}, 1},
      {"above.wfx", &water_x, {"2.0", "2.0", "2.0", "0.215E+01", "1.85"}, 4},
      // Read: a little beyond 0 and 2, the bounds themselves, and natural occupations.
      {"near.wfn", &water, {"2.05", "1.95"}, 0},
      {"bounds.wfn", &virtuals, {"2.1", "2.0", "2.0", "2.0", "1.8", "0.2", "-0.1"}, 0},
      {"natural.wfn", &virtuals, natural, 0},
      {"near.wfx", &water_x, {"0.205E+01", "1.95", "2.0", "2.0", "2.0"}, 0},
  };
  for (const occupation_case& c : cases) {
    SCOPED_TRACE(c.file);
    test::scratch_dir dir;
    const bool wfx = c.file.ends_with(".wfx");
    write_file(c.file, wfx ? with_wfx_occupations(*c.text, c.occupations) : with_wfn_occupations(*c.text, c.occupations));
    const auto r = run({std::string(wfx ? "wfx:" : "wfn:") + c.file, "function:fwv"});
    if (c.orbital == 0) {
      ASSERT_EQ(r.status, 0) << r.out;
      // Occupations the file keeps as written (2.0 for the orbitals not listed of water, 0.0 for
      // the virtual ones).
      double electrons = sum_of(c.occupations);
      if (c.text != &virtuals) electrons += 2.0 * (5.0 - static_cast<double>(c.occupations.size()));
      const std::string report = read_file(fs::path(c.file).stem().string() + "_rho_rho.pop");
      EXPECT_NEAR(value_after(report, " Total population from integrated density:"), electrons, 1e-4);
      continue;
    }
    const std::string& value = c.occupations[static_cast<std::size_t>(c.orbital - 1)];
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.ends_with(" ERROR: Bad Format for the " + std::string(wfx ? "wfx" : "wfn") +
                                " file:" + c.file + std::string(80 - c.file.size(), ' ') + "\n ERROR: orbital " +
                                std::to_string(c.orbital) + " has the occupation " + value +
                                ", outside -0.1 to 2.1\n " + std::string(47, '=') + "\n"))
        << r.out;
    EXPECT_FALSE(fs::exists("data.sum"));
  }
}

// A hydrogen-like density n exp(-2r) / pi (n electrons) on 41^3 nodes of 0.2 bohr around one
// proton at the origin.
std::string hydrogen_like_cube(double n) {
  std::string t = " hydrogen-like density\n n exp(-2r) / pi\n    1   -4.000000   -4.000000   -4.000000\n";
  for (int a = 0; a < 3; ++a) t += "   41" + fmt_f(a == 0 ? 0.2 : 0.0, 12, 6) + fmt_f(a == 1 ? 0.2 : 0.0, 12, 6) + fmt_f(a == 2 ? 0.2 : 0.0, 12, 6) + "\n";
  t += "    1    1.000000    0.000000    0.000000    0.000000\n";
  int count = 0;
  for (int i = 0; i < 41; ++i)
    for (int j = 0; j < 41; ++j)
      for (int k = 0; k < 41; ++k) {
        const double x = -4.0 + 0.2 * i, y = -4.0 + 0.2 * j, z = -4.0 + 0.2 * k;
        t += fmt_e(n * std::exp(-2.0 * std::sqrt(x * x + y * y + z * z)) / std::acos(-1.0), 13, 5, 1);
        if (++count % 6 == 0 || k == 40) {
          t += "\n";
          count = 0;
        }
      }
  return t;
}

// A field on the grid of hydrogen_like_cube with values in (0, 1) and one maximum, at the proton:
// an ELF-like cube.
std::string elf_like_cube() {
  std::string t = hydrogen_like_cube(0.0);
  t.replace(0, t.find("\n    1   -4.000000"), " ELF-like field\n 0.95 exp(-r / 2)");
  std::size_t at = 0;
  for (int line = 0; line < 7; ++line) at = t.find('\n', at) + 1;
  std::string values;
  int count = 0;
  for (int i = 0; i < 41; ++i)
    for (int j = 0; j < 41; ++j)
      for (int k = 0; k < 41; ++k) {
        const double x = -4.0 + 0.2 * i, y = -4.0 + 0.2 * j, z = -4.0 + 0.2 * k;
        values += fmt_e(0.95 * std::exp(-0.5 * std::sqrt(x * x + y * y + z * z)), 13, 5, 1);
        if (++count % 6 == 0 || k == 40) {
          values += "\n";
          count = 0;
        }
      }
  return t.substr(0, at) + values;
}

// The electron count of a density-cube refusal, and the rest of its text with the count replaced
// by "N".
struct density_refusal {
  double electrons = NAN;
  std::string text;
};
density_refusal density_refusal_of(const std::string& out) {
  const std::string head = " ERROR: the density cube ";
  const std::size_t at = out.rfind(head);
  if (at == std::string::npos) return {};
  const std::size_t b = out.find(" integrates to ", at) + 15, e = out.find(' ', b);
  return {parse_real(out.substr(b, e - b)).value_or(NAN), out.substr(at, b - at) + "N" + out.substr(e)};
}

// A density cube (function:rho input, or the rho_file: cube of another field) whose nodes hold more
// electrons than twice its atoms' atomic numbers plus two is refused after the reading, before the
// analysis, naming both numbers (status 1, the report marked, no data.sum); the count is the node
// sum times the node volume that the numerical populations use. Densities within the bound run:
// the package's all-electron water cube, the plane-wave valence density of CHGCAR (8 electrons, the
// valence of water), an anion-like 3.5 electrons on one proton; the fields that are no density are
// not compared (an electrostatic potential with a huge node), nor is a density cube without atoms.
TEST(InputChecks, DensityCubesAreHeldToTheirAtoms) {
  const std::string water = read_file(test::data_path("h2o/h2o_density.cube"));
  // One node of the water cube (the first value of its seventh value line) set to 1e8:
  // 1e8 x 0.13^3 electrons beside the cube's own 9.9538 (the package's sum of value x dV).
  std::string hot = water;
  std::size_t at = 0;
  for (int line = 0; line < 15; ++line) at = hot.find('\n', at) + 1;
  const std::size_t b = hot.find_first_not_of(' ', at), e = hot.find(' ', b);
  const double replaced = *parse_real(hot.substr(b, e - b));
  hot.replace(b, e - b, "1.00000E+08");
  const double hot_electrons = 9.9538 + (1e8 - replaced) * 0.13 * 0.13 * 0.13;
  // The water cube without its atom lines (atom count 0): a model density has no atoms to be
  // held to.
  std::string bare = water;
  {
    const std::size_t l3 = bare.find('\n', bare.find('\n') + 1) + 1;
    const std::size_t n0 = bare.find_first_not_of(' ', l3), n1 = bare.find(' ', n0);
    const int atoms = std::stoi(bare.substr(n0, n1 - n0));
    bare.replace(n0, n1 - n0, "0");
    std::size_t from = bare.find('\n', l3) + 1;
    for (int line = 0; line < 3; ++line) from = bare.find('\n', from) + 1;
    std::size_t to = from;
    for (int line = 0; line < atoms; ++line) to = bare.find('\n', to) + 1;
    bare.erase(from, to - from);
  }
  struct cube_case {
    std::vector<std::string> args;
    std::string refused;  // the refused density cube; empty: the run ends normally
    double electrons;     // independent count of the refused cube
    int most;             // twice the atomic numbers, plus 2
  };
  const cube_case cases[] = {
      {{"input:hot.cube", "function:rho"}, "hot.cube", hot_electrons, 22},
      {{"input:h4.cube", "function:rho"}, "h4.cube", 4.5, 4},
      {{"input:elf.cube", "function:elf", "rho_file:h4.cube"}, "h4.cube", 4.5, 4},
      {{"input:water.cube", "function:mep", "rho_file:hot.cube"}, "hot.cube", hot_electrons, 22},
      {{"input:water.cube", "function:rho"}, "", 0.0, 0},
      {{"input:bare.cube", "function:rho"}, "", 0.0, 0},
      {{"input:h3.cube", "function:rho"}, "", 0.0, 0},
      {{"input:elf.cube", "function:elf", "rho_file:h3.cube"}, "", 0.0, 0},
      {{"input:CHGCAR", "CAR:2", "function:rho"}, "", 0.0, 0},
      {{"input:hot.cube", "function:mep"}, "", 0.0, 0},
  };
  for (const cube_case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    test::scratch_dir dir;
    write_file("water.cube", water);
    write_file("hot.cube", hot);
    write_file("bare.cube", bare);
    write_file("h3.cube", hydrogen_like_cube(3.5));
    write_file("h4.cube", hydrogen_like_cube(4.5));
    write_file("elf.cube", elf_like_cube());
    fs::copy_file(test::data_path("h2o_planewave/CHGCAR"), "CHGCAR");
    const auto r = run(c.args);
    if (c.refused.empty()) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find(" Normal Termination.\n"), std::string::npos) << r.out;
      if (c.args[0] == "input:CHGCAR") {
        EXPECT_NEAR(value_after(read_file("CHGCAR_rho.pop"), " Indicative Grid Condensation:"), 8.0, 1e-3);
      }
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out;
    const density_refusal f = density_refusal_of(r.out);
    // The cubes of 4.5 electrons lose the tail beyond 4 bohr (0.3 %) and their cusp is sampled
    // on 0.2 bohr: 3 %.
    EXPECT_NEAR(f.electrons, c.electrons, 0.03 * c.electrons) << r.out;
    EXPECT_EQ(f.text, " ERROR: the density cube " + c.refused + " integrates to N electrons, more than the " +
                          std::to_string(c.most) + " its atoms can hold (twice the sum of their atomic numbers, " +
                          std::to_string((c.most - 2) / 2) +
                          ", plus 2): the input holds values out of range, and the run has no results.\n");
    EXPECT_EQ(r.out.find("Normal Termination"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists("data.sum"));
    const std::string report = read_file(fs::path(c.args[0].substr(6)).stem().string() + "_" +
                                         c.args[1].substr(9) + ".pop");
    EXPECT_NE(report.find(" ERROR: the density cube " + c.refused + " integrates to "), std::string::npos);
    EXPECT_EQ(report.find("Normal Termination"), std::string::npos);
  }
}

// Every word of the command line is listed in data.sum, and the names become file names and lines
// of the outputs: a word holding a control character is refused before anything is written, with
// the role of the name (status 1, as the other refused names), whatever kind of name it is. Names
// with blanks, shell and format characters and UTF-8 letters run, and data.sum lists exactly the
// files of the run under them.
TEST(InputChecks, ControlCharactersInNamesAreRefused) {
  struct name_case {
    std::string word;
    std::string shown;  // the name as the message shows it
    std::string role;
  };
  const std::string generic = "word of the command line, which data.sum lists";
  const name_case cases[] = {
      {"molecule:mol\nOUTPUT: fake.cube GRID_CUBE_FILE", "mol\\012OUTPUT: fake.cube GRID_CUBE_FILE",
       "base name given with molecule:"},
      {"output:r\tx.pop", "r\\011x.pop", "report named with output:"},
      {"wfx:h2o.wfx\r", "h2o.wfx\\015", "wavefunction input"},
      {"input:c\x1b[31m.cube", "c\\033[31m.cube", "cube input"},
      {"rho_file:d\x7f.cube", "d\\177.cube", "density cube of rho_file:"},
      {"bas_file:b\n.sbf", "b\\012.sbf", "density basin file of bas_file:"},
      {"gaussian:g\n.log", "g\\012.log", "Gaussian log file"},
      {"react:p\n.txt", "p\\012.txt", "reaction input"},
      {"vmd\nOUTPUT: x.cube GRID_CUBE_FILE", "vmd\\012OUTPUT: x.cube GRID_CUBE_FILE", generic},
      {"sizegrid:vlow\n", "sizegrid:vlow\\012", generic},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.shown);
    test::scratch_dir dir;
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    const auto before = file_names();
    const auto r = run({"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", c.word});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(" ERROR: file name with a control character: " + c.shown + " (the " + c.role +
                                ") holds a line end, tab or other control character, which no file name may hold.\n"
                                " Give the words of the command line without control characters.\n"))
        << r.out;
    EXPECT_EQ(file_names(), before);
  }
  // celvox: the VASP file names its cube and its line in print_results (status 2, as for a cube
  // that cannot be written).
  {
    test::scratch_dir dir;
    const auto r = run({"CHG\nCAR", "rho", "2"}, CELVOX_EXE);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.ends_with(" ERROR: file name with a control character: CHG\\012CAR (the VASP input) holds a line "
                                "end, tab or other control character, which no file name may hold.\n"
                                " Rename the VASP file.\n"))
        << r.out;
    EXPECT_TRUE(file_names().empty());
  }
  for (const std::string& base : {std::string("mol $x %s ;*"), std::string("eau \xc3\xa9 2")}) {
    SCOPED_TRACE(base);
    test::scratch_dir dir;
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    const auto r = run({"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "molecule:" + base, "output:" + base + " %d.pop"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> listed;
    for (const std::string& line : test::lines_of(read_file("data.sum")))
      if (line.starts_with("OUTPUT:")) listed.push_back(line);
    const std::vector<std::string> expected = {"OUTPUT: " + base + "_rho_cprho.xyz CP_OUTPUT_FILE",
                                               "OUTPUT: " + base + " %d.pop MAIN_OUTPUT_FILE",
                                               "OUTPUT: " + base + "_rho.cube GRID_CUBE_FILE"};
    EXPECT_EQ(listed, expected);
    for (const char* file : {"_rho_cprho.xyz", "_rho.cube"}) EXPECT_TRUE(fs::exists(base + file)) << file;
    EXPECT_TRUE(read_file(base + " %d.pop").ends_with(" Normal Termination.\n"));
  }
}

// The longest name a file of the working directory can have (NAME_MAX of its file system).
long name_max_here() {
  const long n = ::pathconf(".", _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

// An input whose name (or a folder in it) is longer than the system allows names no file: the run
// says so with the message of the long output names and the status of an input that cannot be
// read (2), not that the file does not exist; the same for the inputs of celvox and animoir. A
// file whose name has the greatest length allowed is read.
TEST(InputChecks, InputNamesLongerThanTheSystemAllows) {
  test::scratch_dir dir;
  const long max = name_max_here();
  const std::string part(static_cast<std::size_t>(max) + 1, 'a');
  // Parts of 200 characters up to PATH_MAX and beyond.
  std::string deep;
  while (deep.size() < PATH_MAX) deep += std::string(200, 'd') + "/";
  deep += "x.cube";
  const std::string too = " ERROR: file name too long: ";
  struct long_case {
    std::string exe;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string part_text = " characters, at most " + std::to_string(max) + " are possible.\n";
  const long_case cases[] = {
      {QUORVIN2_EXE, {"wfn:" + part + ".wfn", "function:rho"},
       too + part + ".wfn (the wavefunction input) has " + std::to_string(part.size() + 4) + part_text +
           " ERROR: Bad or Missing argument\n ERROR: Missing argument found in the command-line: wfn\n"},
      {QUORVIN2_EXE, {"input:" + part + "/x.cube", "function:rho"},
       too + part + "/x.cube (the cube input) has " + std::to_string(part.size()) + part_text +
           " ERROR: Bad or Missing argument\n ERROR: Missing argument found in the command-line: input\n"},
      {QUORVIN2_EXE, {"wfn:h2o.wfn", "function:elf", "rho_file:" + deep},
       too + deep + " (the density cube of rho_file:) has " + std::to_string(deep.size()) + " characters, at most " +
           std::to_string(PATH_MAX - 1) + " are possible.\n" +
           " ERROR: Bad or Missing argument\n ERROR: Missing argument found in the command-line: rho_file\n"},
      {CELVOX_EXE, {part + "/CHGCAR", "rho", "2"},
       too + part + "/CHGCAR (the VASP input) has " + std::to_string(part.size()) + part_text},
      {ANIMOIR_EXE, {"input:" + part + ".in"},
       too + part + ".in (the input file) has " + std::to_string(part.size() + 3) + part_text},
  };
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  for (const long_case& c : cases) {
    SCOPED_TRACE(c.args[0].substr(0, 12));
    const auto r = run(c.args, c.exe);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
    EXPECT_EQ(r.out.find("does not exist"), std::string::npos);
    EXPECT_EQ(r.out.find("not found"), std::string::npos);
  }
  // The longest name possible is an input like any other (the outputs named with molecule:).
  const std::string longest = std::string(static_cast<std::size_t>(max) - 4, 'w') + ".wfn";
  fs::copy_file("h2o.wfn", longest);
  const auto r = run({"wfn:" + longest, "function:rho", "sizegrid:vlow", "molecule:m"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(read_file("m_rho_rho.pop").ends_with(" Normal Termination.\n"));
}

// Runs quorvin2 with `args` as the user nobody (uid and gid 65534), standard output captured; the
// tests run as root, which may write into any folder.
test::run_result run_as_nobody(const std::vector<std::string>& args) {
  std::vector<std::string> words = {QUORVIN2_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  test::run_result r;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = test::exit_status_of(wstatus);
  return r;
}

// "data.sum" and ".mem_stat", which every run writes in the working directory, are checked with
// the names, before any work: a working directory that cannot be written, or a file of another
// user under one of the names in a folder with the sticky bit (as /tmp), ends the run with the
// message of the summary's writer and its status (2), before the report or any cube exists. In
// the same folders a run that can put them there ends normally.
TEST(InputChecks, SummaryAndMemoryLogThatCannotBePutInPlace) {
  test::scratch_dir dir;
  fs::create_directory("in");
  fs::permissions("in", fs::perms::all);
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "in/h2o.wfn");
  fs::permissions("in/h2o.wfn", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::vector<std::string> args = {"wfn:in/h2o.wfn", "function:rho", "sizegrid:vlow", "quiet"};
  test::child_limit without_override;
  without_override.obey_permissions = true;

  // A working directory without write permission.
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  auto r = test::run_program(QUORVIN2_EXE, args, without_override);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(r.out.ends_with(" ERROR: cannot create the file data.sum\n")) << r.out;
  EXPECT_EQ(r.out.find("% done"), std::string::npos) << r.out;
  EXPECT_EQ(file_names("in"), (std::set<std::string>{"h2o.wfn"}));

  if (::geteuid() != 0) GTEST_SKIP() << "the files of another user need root to be made";
  // A folder with the sticky bit that nobody may write into, holding files of root.
  fs::permissions(".", fs::perms::all | fs::perms::sticky_bit);
  for (const char* name : {".mem_stat", "data.sum"}) {
    SCOPED_TRACE(name);
    write_file(name, "");
    r = run_as_nobody(args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(r.out.ends_with(" ERROR: cannot create the file " + std::string(name) + "\n")) << r.out;
    EXPECT_EQ(file_names("in"), (std::set<std::string>{"h2o.wfn"}));
    fs::remove(name);
  }
  r = run_as_nobody(args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(read_file("data.sum").find("OUTPUT: in/h2o_rho_rho.pop MAIN_OUTPUT_FILE\n"), std::string::npos);
}

// A quiet run refused for a name shows no progress bar before the refusal: the names are checked
// before the bar starts. A quiet run that goes on starts its bar.
TEST(InputChecks, NoProgressBarBeforeTheRefusalOfAName) {
  struct order_case {
    std::string name;
    std::vector<std::string> extra;
    std::string message;
  };
  const std::string long_base(300, 'm');
  const order_case cases[] = {
      {"a directory under the report", {}, " ERROR: h2o_rho_rho.pop is not a regular file\n"},
      {"a FIFO under data.sum", {}, " ERROR: data.sum is not a regular file\n"},
      {"a base name too long", {"molecule:" + long_base}, " ERROR: file name too long: " + long_base},
      {"a control character", {"molecule:a\nb"}, " ERROR: file name with a control character: a\\012b"},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.name);
    test::scratch_dir dir;
    fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
    if (c.name == "a directory under the report") fs::create_directory("h2o_rho_rho.pop");
    if (c.name == "a FIFO under data.sum") {
      ASSERT_EQ(::mkfifo("data.sum", 0600), 0);
    }
    std::vector<std::string> args = {"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "quiet"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("% done"), std::string::npos) << r.out;
  }
  test::scratch_dir dir;
  fs::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  const auto r = run({"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "quiet"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("   0.00 % done"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quorvin
