// Cube input: real and generated cubes, density cubes, malformed files and the data-line check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "grid/cube_line_check.hpp"
#include "grid/cube_reader.hpp"
#include "grid/grid_model.hpp"
#include "grid/text_scan.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::data_path;
using test::end_text;
using test::scratch_dir;
using test::screen_of;
using test::write_file;

// Analytic test field: a normalised Gaussian density of `electrons` electrons centred at c,
// rho(r) = N (alpha/pi)^(3/2) exp(-alpha |r - c|^2), minus `shift` (to make negative values).
struct gaussian_field {
  double electrons = 2.0, alpha = 1.0, shift = 0.0;
  double c[3] = {0.1, -0.2, 0.3};
  double operator()(double x, double y, double z) const {
    const double r2 = (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2]);
    return electrons * std::pow(alpha / M_PI, 1.5) * std::exp(-alpha * r2) - shift;
  }
};

struct cube_layout {
  int n = 41;                 // nodes per axis
  double step = 0.25;         // bohr
  double origin = -5.0;       // bohr, on every axis
  bool column_breaks = false; // a new line after every z-column (Gaussian) or one stream
  bool angstrom = false;      // negative counts, lengths in Angstrom
  bool orbital = false;       // negative atom count and an orbital line
  std::vector<std::array<double, 4>> atoms = {{8, 0.0, 0.0, 0.2}, {1, 1.4, 0.0, -0.9}};
};

// Writes the field on the layout's grid with C formatting (independent of the system's writer).
void write_gaussian_cube(const std::string& path, const cube_layout& l, const gaussian_field& f) {
  const double u = l.angstrom ? 0.52917706 : 1.0;  // length unit of the file, in Angstrom per bohr
  const int sign = l.angstrom ? -1 : 1;
  std::string s = " generated cube\n test field\n";
  char buf[160];
  const int natoms = static_cast<int>(l.atoms.size());
  std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", l.orbital ? -natoms : natoms, l.origin * u,
                l.origin * u, l.origin * u);
  s += buf;
  for (int a = 0; a < 3; ++a) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f\n", sign * l.n, a == 0 ? l.step * u : 0.0,
                  a == 1 ? l.step * u : 0.0, a == 2 ? l.step * u : 0.0);
    s += buf;
  }
  for (const auto& at : l.atoms) {
    std::snprintf(buf, sizeof buf, "%5d%12.6f%12.6f%12.6f%12.6f\n", static_cast<int>(at[0]), at[0], at[1] * u,
                  at[2] * u, at[3] * u);
    s += buf;
  }
  if (l.orbital) s += "    1    5\n";
  std::size_t on_line = 0;
  for (int i = 0; i < l.n; ++i) {
    for (int j = 0; j < l.n; ++j) {
      for (int k = 0; k < l.n; ++k) {
        std::snprintf(buf, sizeof buf, "%13.5E",
                      f(l.origin + i * l.step, l.origin + j * l.step, l.origin + k * l.step));
        s += buf;
        if (++on_line == 6) {
          s += '\n';
          on_line = 0;
        }
      }
      if (l.column_breaks && on_line != 0) {
        s += '\n';
        on_line = 0;
      }
    }
  }
  if (on_line != 0) s += '\n';
  write_file(path, s);
}

struct cube_run {
  general_record g;
  mgrid_record m;
  std::ostringstream report;
  explicit cube_run(const std::string& file) {
    g.filecube = file;
    g.okcube = true;
    g.noquiet = false;
  }
  void read(const std::string& filerho = "") {
    test::call_io io(g);
    read_cube_field(g, m, filerho, &report, io.screen(), io.memory());
  }
};

TEST(CubeReader, RealWaterDensityCube) {
  cube_run r(data_path("h2o/h2o_density.cube"));
  r.g.okrho = true;
  r.read();
  EXPECT_EQ(r.m.npx, 100);
  EXPECT_EQ(r.m.npy, 78);
  EXPECT_EQ(r.m.npz, 87);
  EXPECT_DOUBLE_EQ(r.g.xorigin, -6.435);
  EXPECT_DOUBLE_EQ(r.g.zorigin, -5.9266);
  EXPECT_DOUBLE_EQ(r.m.sy[1], 0.13);
  ASSERT_EQ(r.g.natoms, 3);
  EXPECT_EQ(r.g.atoms[0].name, "O");
  EXPECT_EQ(r.g.atoms[0].charge, 8.0);
  EXPECT_DOUBLE_EQ(r.g.atoms[0].zat, 0.205171);
  EXPECT_EQ(r.g.atoms[2].name, "H");
  EXPECT_DOUBLE_EQ(r.g.atoms[2].xat, 1.424979);
  EXPECT_NEAR(r.m.dv, 0.13 * 0.13 * 0.13, 1e-10);
  // First values of the file (+1e-10).
  EXPECT_FLOAT_EQ(r.m.grf[0], static_cast<float>(0.30634E-13 + 1e-10));
  EXPECT_FLOAT_EQ(r.m.grf[13], static_cast<float>(0.29949E-11 + 1e-10));
  // Electron count of water: the Riemann sum of this grid lies within 0.5 % of 10.
  EXPECT_NEAR(r.g.cond * r.m.dv, 10.0, 0.05);
  EXPECT_NE(r.report.str().find("Read data from cube file: " + data_path("h2o/h2o_density.cube")), std::string::npos);
}

TEST(CubeReader, GeneratedCubesInEveryAcceptedLayout) {
  scratch_dir dir;
  const gaussian_field field;
  cube_layout stream;
  write_gaussian_cube("stream.cube", stream, field);
  cube_run ref("stream.cube");
  ref.read();
  // Integral of the analytic density and one node value.
  EXPECT_NEAR(ref.g.cond * ref.m.dv, field.electrons, 2e-5);
  const auto n = ijk(ref.m, 21, 19, 22);
  EXPECT_NEAR(ref.m.grf[n], field(grx(ref.g, ref.m, n), gry(ref.g, ref.m, n), grz(ref.g, ref.m, n)), 2e-6);
  ASSERT_EQ(ref.g.natoms, 2);

  struct layout_case {
    const char* what;
    bool column_breaks, angstrom, orbital;
  };
  const layout_case cases[] = {
      {"a line break after every z-column", true, false, false},
      {"Angstrom units (negative counts)", false, true, false},
      {"orbital cube (negative atom count)", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cube_layout l;
    l.column_breaks = c.column_breaks;
    l.angstrom = c.angstrom;
    l.orbital = c.orbital;
    write_gaussian_cube("case.cube", l, field);
    cube_run r("case.cube");
    r.read();
    EXPECT_EQ(r.m.npx, 41);
    EXPECT_NEAR(r.g.yorigin, -5.0, 1e-5);
    EXPECT_NEAR(r.m.sz[2], 0.25, 1e-6);
    ASSERT_EQ(r.g.natoms, 2);
    EXPECT_NEAR(r.g.atoms[1].xat, 1.4, 1e-5);
    EXPECT_EQ(r.m.grf, ref.m.grf);
  }
}

TEST(CubeReader, ReadingLineOfTheReport) {
  // "Read data from cube file:" right-justified in 26 columns, a blank, the name in an 80-column
  // field; a longer name is written whole. Screen only when not quiet, followed by the grid banner,
  // the grid initialisation and the end of the reading.
  scratch_dir dir;
  cube_layout l;
  l.n = 7;
  l.origin = -0.75;
  l.atoms = {{8, 0.0, 0.0, 0.0}};
  const std::string long_name = std::string(90, 'c') + ".cube";
  for (const std::string& name : {std::string("short.cube"), long_name}) {
    SCOPED_TRACE(name);
    write_gaussian_cube(name, l, gaussian_field{});
    const std::string field = name.size() < 80 ? name + std::string(80 - name.size(), ' ') : name;
    const std::string line = " Read data from cube file: " + field + "\n";
    cube_run quiet(name);
    EXPECT_EQ(screen_of([&] { quiet.read(); }), "");
    EXPECT_EQ(quiet.report.str(), line);
    cube_run loud(name);
    loud.g.noquiet = true;
    loud.g.okelf = true;
    EXPECT_EQ(screen_of([&] { loud.read(); }),
              line + " \033[93mElectron Localization Function Grid.  \033[0m\n Grid Initialisation... Done.\n"
                     " READ FUNCTION.\n");
  }
}

TEST(CubeReader, NegativeValuesAndAtomsOutsideTheGrid) {
  scratch_dir dir;
  gaussian_field field;
  field.shift = 0.01;
  cube_layout l;
  l.n = 13;
  l.step = 0.5;
  l.origin = -3.0;
  // Box: -3 .. 3.5 (13 steps of 0.5); one step of tolerance on each side: an atom half a step
  // outside stays, one 1.5 steps outside is dropped.
  l.atoms = {{6, 0.0, 0.0, 0.0}, {1, -3.25, 0.0, 0.0}, {1, 4.25, 0.0, 0.0}, {1, 0.0, 0.0, 3.9}};
  write_gaussian_cube("mep.cube", l, field);

  cube_run mep("mep.cube");
  mep.g.okmep = true;
  const std::string screen = screen_of([&] { mep.read(); });
  EXPECT_EQ(screen, " ERROR: Atom: 3 found outside the cell\n");
  ASSERT_EQ(mep.g.natoms, 3);
  EXPECT_EQ(mep.g.atoms[1].xat, -3.25);
  EXPECT_EQ(mep.g.atoms[2].zat, 3.9);
  EXPECT_LT(*std::min_element(mep.m.grf.begin(), mep.m.grf.end()), -0.009f);
  double sum = 0.0;
  for (float v : mep.m.grf) sum += v;
  EXPECT_NEAR(mep.g.cond, sum, 1e-9 * std::fabs(sum) + 1e-12);

  cube_run elf("mep.cube");
  elf.g.okelf = true;
  screen_of([&] { elf.read(); });
  EXPECT_EQ(*std::min_element(elf.m.grf.begin(), elf.m.grf.end()), 0.0f);
  for (std::size_t n = 0; n < elf.m.grf.size(); ++n) {
    ASSERT_EQ(elf.m.grf[n], mep.m.grf[n] < 0.0f ? 0.0f : mep.m.grf[n]);
  }
}

TEST(CubeReader, DensityCube) {
  scratch_dir dir;
  gaussian_field field;
  cube_layout l;
  l.n = 21;
  l.step = 0.5;
  write_gaussian_cube("field.cube", l, field);
  field.electrons = 3.0;
  write_gaussian_cube("rho.cube", l, field);

  cube_run r("field.cube");
  r.g.okelf = true;
  r.read("rho.cube");
  const std::string screen = screen_of([&] {
    test::call_io io(r.g);
    read_rho_grid(r.g, r.m, "rho.cube", &r.report, io.screen(), io.memory());
  });
  EXPECT_NEAR(r.g.condrho * r.m.dv, 3.0, 1e-3);
  EXPECT_EQ(r.m.grho.size(), r.m.grf.size());
  // The condensation line ("(a40,1x,f15.3)") is on the screen also in quiet runs; the heading and
  // the empty screen lines only when not quiet; the report has it between empty lines.
  const std::string line = "   Condensation of the electron density:           3.000\n";
  EXPECT_EQ(screen, line);
  std::ostringstream report;
  r.g.noquiet = true;
  EXPECT_EQ(screen_of([&] {
              test::call_io io(r.g);
              read_rho_grid(r.g, r.m, "rho.cube", &report, io.screen(), io.memory());
            }),
            " READ DENSITY GRID\n\n" + line + "\n");
  EXPECT_EQ(report.str(), "\n" + line + "\n");

  // The field cube named again as density cube, through another path: a warning, and the run goes on.
  cube_run same("field.cube");
  EXPECT_EQ(screen_of([&] { same.read("./field.cube"); }),
            " WARNING: cube file already open. Input File and RHO_FILE have to be different.\n");

  // Another grid, a missing file, an unreadable header.
  cube_layout other = l;
  other.n = 20;
  write_gaussian_cube("rho20.cube", other, field);
  cube_layout shifted = l;
  shifted.origin = -4.0;
  write_gaussian_cube("rho_shifted.cube", shifted, field);
  write_file("rho_bad.cube", " t\n t\n    2   -5.0   -5.0\n");
  const std::pair<const char*, std::string> failures[] = {
      {"rho20.cube", " ERROR: ELF cube file and electron density cube file have a different size.\n"},
      {"rho_shifted.cube", " ERROR: ELF cube file and electron density cube file have a different size.\n"},
      {"missing.cube", "File: missing.cube does not exist\n"},
      {"rho_bad.cube",
       " ERROR: cube file bad format. CHECK your cube file\n rho_bad.cube, line 3: atom count and origin x, y, z "
       "expected\n"},
  };
  for (const auto& [rho, message] : failures) {
    SCOPED_TRACE(rho);
    cube_run f("field.cube");
    EXPECT_EQ(end_text([&] { f.read(rho); }), message);
  }
  // A wavefunction run reading a density cube of another grid.
  cube_run w("field.cube");
  w.read();
  EXPECT_EQ(end_text([&] {
              test::call_io io(w.g);
              read_rho_grid(w.g, w.m, "rho20.cube", nullptr, io.screen(), io.memory());
            }),
            " ERROR: ELF cube file and electron density cube file have a different size.\n");
}

TEST(CubeReader, MalformedFilesEndWithTheirMessage) {
  struct bad_case {
    const char* file;
    std::string message;
  };
  const std::string dir = data_path("bad/");
  const bad_case cases[] = {
      {"cube_truncated.cube",
       " ERROR: UNEXPECTED DATA NUMBER LINE : 17\n " + dir + "cube_truncated.cube holds 18 values for 24 grid nodes\n"},
      {"cube_missing_value.cube",
       " ERROR: UNEXPECTED DATA NUMBER LINE : 21\n " + dir + "cube_missing_value.cube holds 23 values for 24 grid nodes\n"},
      {"cube_seven_per_line.cube",
       "ERROR: LINE  8 BAD FORMAT FOR THE CUBE FILE, DATA HAVE TO BE SEPARATED BY BLANK SPACES. STOP\n"},
      {"cube_run_together.cube",
       "ERROR: LINE 10 BAD FORMAT FOR THE CUBE FILE, DATA HAVE TO BE SEPARATED BY BLANK SPACES. STOP\n"},
      {"cube_bad_header.cube",
       " ERROR: cube file bad format. CHECK your cube file\n " + dir +
           "cube_bad_header.cube, line 4: node count and step vector expected\n"},
      {"cube_bad_value.cube", " ERROR: bad value in cube file " + dir + "cube_bad_value.cube, line 10: 1.5000OE+00\n"},
      {"cube_too_many.cube",
       " ERROR: UNEXPECTED DATA NUMBER: " + dir + "cube_too_many.cube holds more values than the 24 grid nodes\n"},
      {"cube_empty.cube", " ERROR: empty file\n"},
      {"no_such.cube", [&] {
         // The name stands in a 40-column field (longer names are kept whole).
         std::string name = dir + "no_such.cube";
         if (name.size() < 40) name.resize(40, ' ');
         return " File " + name + " does not exist\n";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    cube_run r(dir + c.file);
    EXPECT_EQ(end_text([&] { r.read(); }), c.message);
  }
}

// A FIFO or a directory given as a cube is refused before it is opened (a FIFO would block the
// read for ever), with its own message rather than "does not exist".
TEST(CubeReader, InputsThatAreNotRegularFiles) {
  scratch_dir dir;
  ASSERT_EQ(::mkfifo("pipe.cube", 0600), 0);
  std::filesystem::create_directory("folder.cube");
  cube_layout l;
  l.n = 5;
  write_gaussian_cube("plain.cube", l, gaussian_field{});
  for (const std::string name : {"pipe.cube", "folder.cube"}) {
    SCOPED_TRACE(name);
    cube_run field(name);
    EXPECT_EQ(end_text([&] { field.read(); }), " ERROR: " + name + " is not a regular file\n");
    cube_run with_density("plain.cube");
    EXPECT_EQ(end_text([&] { with_density.read(name); }), " ERROR: " + name + " is not a regular file\n");
  }
  text_file f;
  EXPECT_FALSE(f.open("pipe.cube"));
  EXPECT_FALSE(f.open("folder.cube"));
}

TEST(CubeReader, HeaderVariantsRefused) {
  scratch_dir dir;
  const std::string grid = "    2    1.0  0.0  0.0\n    2    0.0  1.0  0.0\n    2    0.0  0.0  1.0\n";
  const std::string values = " 1 2 3 4 5 6\n 7 8\n";
  const std::pair<std::string, std::string> cases[] = {
      {" t\n t\n    0  0.0  0.0  0.0  3\n" + grid + values, "cubes with 3 values per node are not supported"},
      {" t\n t\n   -1  0.0  0.0  0.0\n" + grid + "    8  8.0  0.0  0.0  0.0\n    2  4  5\n" + values,
       "cubes with 2 orbitals are not supported"},
      {" t\n t\n    0  0.0  0.0  0.0\n    2    1.0  0.0  0.0\n   -2    0.0  1.0  0.0\n    2    0.0  0.0  1.0\n" +
           values,
       "node counts of mixed signs"},
      {" t\n t\n    0  0.0  0.0  0.0\n    0    1.0  0.0  0.0\n" + grid.substr(23) + values, "node count out of range"},
      {" t\n t\n    1  0.0  0.0  0.0\n" + grid + "  150  1.0  0.0  0.0  0.0\n" + values,
       "atomic number out of range"},
      {" t\n t\n    2  0.0  0.0  0.0\n" + grid + "    1  1.0  0.0  0.0  0.0\n", "the file ends in the atom lines"},
      {" t\n t\n    0  0.0  0.0  0.0\n 2147483647 1.0 0.0 0.0\n 2147483647 0.0 1.0 0.0\n 2147483647 0.0 0.0 1.0\n" +
           values,
       "node counts out of range"},
      // Lengths no molecule's box has (limit 1e4 bohr).
      {" t\n t\n    0  1e300  0.0  0.0\n" + grid + values, "origin or step vector out of range"},
      {" t\n t\n    0  0.0  0.0  0.0\n    2    1.0  0.0  0.0\n    2    0.0  2e4  0.0\n    2    0.0  0.0  1.0\n" + values,
       "origin or step vector out of range"},
      {" t\n t\n    1  0.0  0.0  0.0\n" + grid + "    8  8.0  0.0  -1e300  0.0\n" + values, "atom position out of range"},
  };
  for (const auto& [text, what] : cases) {
    SCOPED_TRACE(what);
    write_file("v.cube", text);
    cube_run r("v.cube");
    const std::string message = end_text([&] { r.read(); });
    EXPECT_EQ(message.rfind(" ERROR: cube file bad format. CHECK your cube file\n", 0), 0u) << message;
    EXPECT_NE(message.find(what), std::string::npos) << message;
  }
  // Atom lines: the charge column is not used, the symbol comes from the atomic number; a dummy
  // centre (0) is accepted.
  write_file("atoms.cube", " t\n t\n    2  0.0  0.0  0.0\n" + grid + "   17  7.0  0.5  0.5  0.5\n    0  0.0  1.0  1.0  1.0\n" +
                               values);
  cube_run atoms("atoms.cube");
  atoms.read();
  ASSERT_EQ(atoms.g.natoms, 2);
  EXPECT_EQ(atoms.g.atoms[0].name, "Cl");
  EXPECT_EQ(atoms.g.atoms[0].charge, 17.0);
  EXPECT_FLOAT_EQ(static_cast<float>(atoms.g.atoms[0].mass), 35.45f);
  EXPECT_EQ(atoms.g.atoms[0].radius, 0.3);
  EXPECT_EQ(atoms.g.atoms[1].name, "X");
  EXPECT_EQ(atoms.m.grf[7], static_cast<float>(8.0 + 1e-10));

  // Values beyond 1e15, which single-precision grids and their integrals cannot carry, are bad
  // values; the largest accepted value reads.
  for (const auto& [value, refused] : {std::pair<std::string, bool>{"1.0E+30", true}, {"-2.0E+15", true},
                                       {"1.0E+15", false}}) {
    SCOPED_TRACE(value);
    write_file("hot.cube", " t\n t\n    0  0.0  0.0  0.0\n" + grid + " 1 2 3 " + value + " 5 6\n 7 8\n");
    cube_run hot("hot.cube");
    const std::string text = end_text([&] { hot.read(); });
    EXPECT_EQ(text, refused ? " ERROR: bad value in cube file hot.cube, line 7: " + value + "\n" : "<no end>");
  }

  // A huge grid declared by a small file is refused before anything is allocated.
  write_file("huge.cube", " t\n t\n    0  0.0  0.0  0.0\n 2000    1.0  0.0  0.0\n 2000    0.0  1.0  0.0\n 2000    0.0  0.0  1.0\n" + values);
  cube_run huge("huge.cube");
  const std::string message = end_text([&] { huge.read(); });
  EXPECT_EQ(message.rfind(" ERROR: UNEXPECTED DATA NUMBER LINE : 1\n", 0), 0u) << message;
  EXPECT_TRUE(huge.m.grf.empty());
}

TEST(CubeReader, GridOfAnotherSizeThanTheWavefunctionGrid) {
  scratch_dir dir;
  cube_layout l;
  l.n = 9;
  write_gaussian_cube("f.cube", l, gaussian_field{});
  cube_run r("f.cube");
  r.m.save_npxyz = 1000;
  EXPECT_EQ(end_text([&] { r.read(); }),
            " ERROR: grid specifications of the cube file does not match the current command-line.\n");
}

TEST(CubeLineCheck, Lines) {
  struct line_case {
    std::string line;
    int longest;  // -1: the run ends
    std::string message;
  };
  const std::string writer = "  1.00000E+00 -2.50000E-03  0.00000E+00  1.00000-120  3.14159E+00  2.71828E+00";
  const line_case cases[] = {
      {writer, 12, ""},
      {"", 0, ""},
      {std::string(20, '1') + " 2", 20, ""},
      {std::string(119, ' ') + "9", 0, ""},                          // a run at column 120 is no token
      {"1 " + std::string(118, 'x') + "yyy", 1, ""},                  // nor is one reaching past it
      {std::string(21, '1') + " 2", -1, "ERROR: LINE 42 BAD FORMAT FOR THE CUBE FILE, DATA HAVE TO BE SEPARATED BY BLANK SPACES. STOP\n"},
      {"-1.40000E+00-1.50000E+00 1.0", -1, "ERROR: LINE 42 BAD FORMAT FOR THE CUBE FILE, DATA HAVE TO BE SEPARATED BY BLANK SPACES. STOP\n"},
      {"1 2 3 4 5 6 7", -1, "ERROR: LINE 42 BAD FORMAT FOR THE CUBE FILE, DATA HAVE TO BE SEPARATED BY BLANK SPACES. STOP\n"},
      {std::string(120, '7'), -1, " ERROR: LINE          42  BAD FORMAT FOR THE CUBE FILE: NO BLANK SPACES FOUND.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.longest >= 0) {
      EXPECT_EQ(test_cube_format(42, c.line), c.longest);
    } else {
      EXPECT_EQ(end_text([&] { test_cube_format(42, c.line); }), c.message);
    }
  }
  // A line number beyond the i3 field is written in full.
  EXPECT_EQ(end_text([&] { test_cube_format(1234, "1 2 3 4 5 6 7"); }).substr(0, 22), "ERROR: LINE 1234 BAD F");
}

}  // namespace
}  // namespace quorvin
