// celvox: the command line, the real CHGCAR and ELFCAR of water read back by quorvin2 and by ASE,
// skewed cells checked against ASE's own reading of the VASP file, and the refusals that must
// leave no cube behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "celvox/celvox.hpp"
#include "support/test_support.hpp"
#include "support/vasp_file.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::data_path;
using test::read_file;
using test::run_program;
using test::scratch_dir;
using test::vasp_file;
using test::write_file;

struct celvox_run {
  std::string out;
  int status = -1;
};

celvox_run celvox(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"celvox"};
  words.insert(words.end(), args.begin(), args.end());
  std::ostringstream out;
  celvox_run r;
  r.status = celvox_main(words, out);
  r.out = out.str();
  return r;
}

// The files of the working directory, sorted.
std::vector<std::string> directory_files() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A cube file as the test reads it: steps, atoms and values (grid order).
struct cube_contents {
  int n[3] = {0, 0, 0};
  double step[3][3] = {};
  std::vector<std::array<double, 4>> atoms;  // Z, x, y, z (bohr)
  std::vector<double> values;
  double node_volume() const {
    const auto& s = step;
    return std::fabs(s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                     s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]));
  }
};

cube_contents read_cube_file(const std::string& name) {
  std::istringstream in(read_file(name));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  cube_contents c;
  int natoms = 0;
  double origin[3];
  in >> natoms >> origin[0] >> origin[1] >> origin[2];
  for (int a = 0; a < 3; ++a) in >> c.n[a] >> c.step[a][0] >> c.step[a][1] >> c.step[a][2];
  for (int i = 0; i < natoms; ++i) {
    std::array<double, 4> atom{};
    double charge;
    in >> atom[0] >> charge >> atom[1] >> atom[2] >> atom[3];
    c.atoms.push_back(atom);
  }
  for (double v; in >> v;) c.values.push_back(v);
  return c;
}

const std::string usage_block =
    " ===================================================\n"
    " ERROR: missing arguments\n"
    " USAGE: celvox VASP_File Function ntype \n"
    " ===================================================\n"
    " == VASP_File (string): CHGCAR/ELFCAR\n"
    " == Function (string) : rho/elf/mep\n"
    " == ntype (integer)   : Number of atom types\n"
    " ===================================================\n";

TEST(Celvox, CommandLine) {
  scratch_dir dir;
  const std::string function_error = " ERROR: argument Function\n == Function (string) : rho/elf/mep\n";
  const std::string ntype_error = " ERROR: argument ntype\n == ntype (integer)   : Number of atom types\n";
  struct command_case {
    std::vector<std::string> args;
    std::string after_banner;
    int status;
  };
  // CHGCAR does not exist here: the word checks come before the file is looked for.
  const command_case cases[] = {
      {{}, usage_block, 1},
      {{""}, usage_block, 1},
      {{"h"}, usage_block, 0},
      {{"CHGCAR"}, function_error, 1},
      {{"CHGCAR", "RHO", "2"}, function_error, 1},
      {{"CHGCAR", "rh", "2"}, function_error, 1},
      {{"CHGCAR", "rho"}, ntype_error, 1},
      {{"CHGCAR", "elf", "0"}, ntype_error, 1},
      {{"CHGCAR", "mep", "-1"}, ntype_error, 1},
      {{"CHGCAR", "rho", "two"}, ntype_error, 1},
      {{"CHGCAR", "rho", "2"}, "CHGCAR           file not found\n", 2},
      {{"A_RATHER_LONG_NAME", "rho", "2"}, "A_RATHER_LONG_NAME  file not found\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no word)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const celvox_run r = celvox(c.args);
    EXPECT_EQ(r.out, " celvox v. 2021\n" + c.after_banner);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_TRUE(directory_files().empty());
}

// The screen of a conversion: three decimals for the angles and atom coordinates, no closing
// line. A 4 x 4 x 5 Angstrom cell with Na at the origin and Cl at its centre; the values
// 1 + i + 10 j + 100 k - 50 of the 4 x 5 x 6 nodes average to 222.5. Only the first three
// letters of the field word count.
TEST(Celvox, ScreenOfAConversion) {
  scratch_dir dir;
  vasp_file v;
  v.l[2] = {0, 0, 5};
  write_file("TETRA", v.text());
  const celvox_run r = celvox({"TETRA", "rhox", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            " celvox v. 2021\n"
            " tetragonal  cell detected\n"
            " Lattice parameters:\n"
            " Alfa=  90.000 Degree\n"
            " Beta=  90.000 Degree\n"
            "Gamma=  90.000 Degree\n"
            "a=     4.000 A\n"
            "b=     4.000 A\n"
            "c=     5.000 A\n"
            "vcell=    80.000 A**3\n"
            " ***********************\n"
            " natoms=           2\n"
            " Atoms found:\n"
            "  1 Na atoms; Z=11\n"
            "  1 Cl atoms; Z=17\n"
            " Atomic coordinates and grid data (Angstrom):\n"
            "  1 Na    0.000   0.000   0.000\n"
            "  2 Cl    2.000   2.000   2.500\n"
            " xmin=   0.000 ymin=   0.000 zmin=   0.000\n"
            " xmax=   4.000 ymax=   4.000 zmax=   5.000\n"
            "  indicative total density:       222.50\n"
            " Written cube file: TETRA.cube" +
                std::string(70, ' ') + "\n");
  EXPECT_EQ(read_file("print_results"), "  3D- grid in the cube file: TETRA.cube\n");
}

// The program itself: the real water CHGCAR becomes a cube of 8 valence electrons that quorvin2
// reads back as its input.
TEST(Celvox, RealChgcarReadBackByQuorvin2) {
  scratch_dir dir;
  fs::copy_file(data_path("h2o_planewave/CHGCAR"), "CHGCAR");
  const auto r = run_program(CELVOX_EXE, {"CHGCAR", "rho", "2"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  indicative total density:         8.00\n"), std::string::npos) << r.out;

  const cube_contents c = read_cube_file("CHGCAR.cube");
  ASSERT_EQ(c.n[0] * c.n[1] * c.n[2], 216000);
  ASSERT_EQ(c.values.size(), 216000u);
  double sum = 0.0;
  for (double v : c.values) sum += v;
  EXPECT_NEAR(sum * c.node_volume(), 8.0, 2e-3);  // valence electrons of water
  ASSERT_EQ(c.atoms.size(), 3u);
  EXPECT_EQ(c.atoms[0][0], 8);
  EXPECT_EQ(c.atoms[1][0], 1);

  const auto q = run_program(QUORVIN2_EXE, {"input:CHGCAR.cube", "function:rho", "only_grid"});
  EXPECT_EQ(q.status, 0) << q.out;
  EXPECT_NE(q.out.find("number of atoms:         3\n"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find(" Indicative Grid Condensation:           8.000\n"), std::string::npos) << q.out;
}

TEST(Celvox, RealElfcarValuesWithinZeroAndOne) {
  scratch_dir dir;
  fs::copy_file(data_path("h2o_planewave/ELFCAR"), "ELFCAR");
  ASSERT_EQ(celvox({"ELFCAR", "elf", "2"}).status, 0);
  const cube_contents c = read_cube_file("ELFCAR.cube");
  ASSERT_EQ(c.values.size(), 216000u);
  const auto [lo, hi] = std::minmax_element(c.values.begin(), c.values.end());
  EXPECT_GE(*lo, 0.0);
  EXPECT_LE(*hi, 1.0);
  // Node (30, 35, 28), in the O-H bond, of the plane-wave ELF the ELFCAR was made from.
  EXPECT_NEAR(c.values[(30 * 60 + 35) * 60 + 28], 0.92326, 1e-5);
}

// ASE reads the VASP file and the cube independently: same values (scaled and clamped as the
// field asks), atoms and cell. Skewed cells show that atoms and grid share one frame.
TEST(Celvox, CubesMatchAseReadingOfTheVaspFile) {
  if (std::system("/usr/bin/python3 -c 'import ase.io.cube, ase.calculators.vasp, numpy' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with ASE is not available";
  scratch_dir dir;
  write_file("compare.py",
             "import sys, numpy as np\n"
             "from ase.io.cube import read_cube\n"
             "from ase.calculators.vasp import VaspChargeDensity\n"
             "from ase.units import Bohr\n"
             "vasp, cube, field = sys.argv[1:4]\n"
             "v = VaspChargeDensity(vasp)\n"
             "atoms = v.atoms[0]\n"
             "raw = v.chg[0] * atoms.get_volume()\n"
             "c = read_cube(open(cube))\n"
             "data = c['data']\n"
             "if field == 'rho': want = raw / (atoms.get_volume() / Bohr**3)\n"
             "elif field == 'elf': want = np.minimum(raw, 1.0)\n"
             "else: want = raw\n"
             "if field != 'mep': want = np.where(want < 1e-10, 0.0, want)\n"
             "bad = []\n"
             "if data.shape != raw.shape: bad.append('shape %s %s' % (data.shape, raw.shape))\n"
             "elif not np.allclose(data, want, rtol=1e-5, atol=1e-12): bad.append('values %g' % abs(data - want).max())\n"
             "if list(c['atoms'].numbers) != list(atoms.numbers): bad.append('numbers')\n"
             "elif not np.allclose(c['atoms'].positions, atoms.positions, atol=1e-4): bad.append('positions')\n"
             "if not np.allclose(c['atoms'].cell[:], atoms.cell[:], atol=1e-4): bad.append('cell')\n"
             "print(' '.join(bad) if bad else 'same')\n");

  vasp_file fcc;  // fcc primitive cell: no vector along x
  fcc.l[0] = {0, 2, 2};
  fcc.l[1] = {2, 0, 2};
  fcc.l[2] = {2, 2, 0};
  fcc.positions = {{0, 0, 0}, {0.25, 0.5, 0.75}};
  write_file("FCC", fcc.text());
  vasp_file tri;  // triclinic, Cartesian positions
  tri.l[0] = {3.1, 0.4, -0.2};
  tri.l[1] = {0.7, 3.6, 0.3};
  tri.l[2] = {-0.5, 0.9, 4.2};
  tri.mode = "Cartesian";
  tri.positions = {{0.5, 0.6, 0.7}, {2.0, 2.1, 2.2}};
  write_file("TRI", tri.text());
  fs::copy_file(data_path("h2o_planewave/CHGCAR"), "CHGCAR");
  fs::copy_file(data_path("h2o_planewave/ELFCAR"), "ELFCAR");

  struct ase_case {
    const char* file;
    const char* field;
  };
  for (const auto& c : {ase_case{"CHGCAR", "rho"}, ase_case{"ELFCAR", "elf"}, ase_case{"FCC", "mep"},
                        ase_case{"TRI", "rho"}, ase_case{"TRI", "elf"}}) {
    SCOPED_TRACE(std::string(c.file) + " " + c.field);
    ASSERT_EQ(celvox({c.file, c.field, "2"}).status, 0);
    const std::string cmd = std::string("/usr/bin/python3 compare.py ") + c.file + " " + c.file + ".cube " + c.field +
                            " > result.txt 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << read_file("result.txt");
    EXPECT_EQ(read_file("result.txt"), "same\n");
  }
}

// The cube is the whole input name followed by ".cube", however long, and writing it never
// touches the input, even when the cube's name already leads to it.
TEST(Celvox, OutputNeverReplacesTheInput) {
  scratch_dir dir;
  const std::string text = vasp_file().text();
  const std::string long_name(90, 'c');
  write_file(long_name, text);
  ASSERT_EQ(celvox({long_name, "mep", "2"}).status, 0);
  EXPECT_EQ(read_file(long_name), text);
  EXPECT_EQ(read_cube_file(long_name + ".cube").values.size(), 120u);

  write_file("LINKED", text);
  fs::create_symlink("LINKED", "LINKED.cube");
  ASSERT_EQ(celvox({"LINKED", "mep", "2"}).status, 0);
  EXPECT_EQ(read_file("LINKED"), text);
  EXPECT_FALSE(fs::is_symlink("LINKED.cube"));
  EXPECT_EQ(read_cube_file("LINKED.cube").values.size(), 120u);
}

// A cube whose name is longer than the folder allows is refused before the VASP file is read (the
// conversion's lines never come), with the status of a cube that cannot be written; the longest
// possible name is converted.
TEST(Celvox, CubeNameTooLongIsRefusedBeforeTheConversion) {
  scratch_dir dir;
  const long name_max = ::pathconf(".", _PC_NAME_MAX);
  ASSERT_GT(name_max, 5);
  const std::string text = vasp_file().text();
  const std::string longest(static_cast<std::size_t>(name_max) - 5, 'c');
  write_file(longest, text);
  ASSERT_EQ(celvox({longest, "mep", "2"}).status, 0);
  EXPECT_EQ(read_cube_file(longest + ".cube").values.size(), 120u);

  scratch_dir other;
  const std::string too_long(static_cast<std::size_t>(name_max) - 3, 'c');
  write_file(too_long, text);
  const celvox_run r = celvox({too_long, "mep", "2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, " celvox v. 2021\n ERROR: file name too long: " + too_long +
                       ".cube (the cube converted from the VASP file) has " + std::to_string(name_max + 2) +
                       " characters, at most " + std::to_string(name_max) + " are possible.\n Rename the VASP file.\n");
  EXPECT_EQ(directory_files(), std::vector<std::string>{too_long});
}

// A cube beyond the file-size limit of the process (ulimit -f): the writer's message naming the
// cube and the line of the limit, status 1, no temporary file and no cube left (never the end by
// SIGXFSZ, which left the temporary file behind).
TEST(Celvox, CubeBeyondTheFileSizeLimit) {
  scratch_dir dir;
  vasp_file f;
  f.n[0] = f.n[1] = f.n[2] = 20;  // 8000 values: a cube of about 100 kB
  write_file("CHGCAR", f.text());
  const auto r = run_program(CELVOX_EXE, {"CHGCAR", "rho", "2"}, {RLIMIT_FSIZE, 20000});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(" ERROR: cannot write the cube file CHGCAR.cube\n"
                              " The file has reached the file-size limit of this process (ulimit -f).\n"))
      << r.out;
  EXPECT_EQ(directory_files(), std::vector<std::string>{"CHGCAR"});
}

// Conversions started together in one folder each add their line to "print_results": all 24
// lines are there, each once and whole, and every cube is written. The 24 processes are forked
// first and start celvox at one signal, the end of a pipe they wait on.
TEST(Celvox, ConversionsAtOnceKeepEveryLineOfTheList) {
  scratch_dir dir;
  constexpr int runs = 24;
  const std::string text = vasp_file().text();
  std::set<std::string> expected;
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int k = 0; k < runs; ++k) {
    const std::string name = "CHGCAR_" + std::to_string(k);
    write_file(name, text);
    expected.insert("  3D- grid in the cube file: " + name + ".cube");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      if (::read(gate[0], &c, 1) != 0) ::_exit(126);  // the parent's end closed: go
      if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
      ::execl(CELVOX_EXE, CELVOX_EXE, name.c_str(), "rho", "2", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t pid : children) {
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    EXPECT_EQ(test::exit_status_of(wstatus), 0);
  }
  const std::vector<std::string> lines = test::lines_of(read_file("print_results"));
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(runs));
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
  for (int k = 0; k < runs; ++k) EXPECT_TRUE(fs::exists("CHGCAR_" + std::to_string(k) + ".cube")) << k;
}

// An input named like the list of written files that the cube writer extends is refused before
// anything is read or written: the input keeps its bytes.
TEST(Celvox, InputNamedLikeTheListOfWrittenFiles) {
  scratch_dir dir;
  const std::string text = vasp_file().text();
  for (const std::string name : {"print_results", "./print_results"}) {
    SCOPED_TRACE(name);
    write_file("print_results", text);
    const celvox_run r = celvox({name, "rho", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, " celvox v. 2021\n ERROR: file name conflict: print_results would be both the list of written "
                     "files and the VASP input.\n Rename the VASP file.\n");
    EXPECT_EQ(read_file("print_results"), text);
    EXPECT_EQ(directory_files(), std::vector<std::string>{"print_results"});
  }
}

// Files the conversion refuses: the message, status 2, and nothing written beside the input.
TEST(Celvox, RefusedFilesLeaveNoCube) {
  scratch_dir dir;
  struct refusal {
    const char* what;
    vasp_file file;
    std::string message;
  };
  vasp_file huge_scale, far_atom, short_grid, long_grid, bad_value, few_types, hot_value, five_atoms;
  huge_scale.scale = "1e30";
  // A value no cube can carry: quorvin2 would refuse the cube written from it.
  hot_value.tail = " 1.00000000000E+99\n";
  hot_value.drop_values = 1;
  // Five atoms, a grid line of 10 x 12 x 12 (1440 values) over 1728 values: the surplus lines of
  // five numbers are no magnetic moments of the five atoms.
  five_atoms.species = "Na Cl";
  five_atoms.counts = "2 3";
  five_atoms.positions = {{0, 0, 0}, {0.5, 0.5, 0.5}, {0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}};
  five_atoms.n[0] = five_atoms.n[1] = five_atoms.n[2] = 12;
  five_atoms.grid_line = "   10   12   12";
  five_atoms.tail = "";
  far_atom.positions[0] = {1e30, 0, 0};
  short_grid.n[0] = short_grid.n[1] = short_grid.n[2] = 12;
  short_grid.grid_line = "   11   12   12";
  long_grid.grid_line = "    4    5    7";
  bad_value.tail = "";
  bad_value.drop_values = 1;
  few_types.species = "Na";
  const std::string head = " ERROR: CHGCAR/ELFCAR Bad Format\n CHGCAR, line ";
  const refusal cases[] = {
      {"scale of 1e30", huge_scale, head + "3: lattice vector component of  7.559E+30 bohr"},
      {"coordinate of 1e30", far_atom, head + "9: atom position beyond  1.00E+05 bohr\n"},
      {"grid line 11 12 12 over 12^3 values", short_grid, head + "329: the values do not end where the 11 x 12 x 12"},
      {"grid line longer than the values", long_grid, head + "37: grid value expected: augmentation\n"},
      {"file ends early", bad_value, head + "37: the file ends after 119 of 120 grid values\n"},
      {"value of 1e99", hot_value, head + "37: grid value 1.00000000000E+99 beyond  1.00E+15\n"},
      {"10 x 12 x 12 over 1728 values with five atoms", five_atoms,
       head + "304: the values do not end where the 10 x 12 x 12 grid ends"},
      {"ntype above the species", few_types,
       " ERROR: argument ntype\n == ntype (integer)   : Number of atom types\n CHGCAR lists 1 atom types\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("CHGCAR", c.file.text());
    const celvox_run r = celvox({"CHGCAR", "rho", "2"});
    const std::string expected = " celvox v. 2021\n" + c.message;
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(directory_files(), std::vector<std::string>{"CHGCAR"});
  }
}

}  // namespace
}  // namespace quorvin
