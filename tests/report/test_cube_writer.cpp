// Cube writers: layout built by hand from the cube layout, value formatter, round trips
// (own reader of the test, and ASE as an independent reader), thread-count independence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "grid/cube_reader.hpp"
#include "report/cube_writer.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using namespace test;

std::string e13_5(double v) {
  char buf[14];
  put_e13_5(buf, v);
  return std::string(buf, 13);
}

TEST(CubeValueFormat, Fortran1pe13_5) {
  struct row {
    double v;
    const char* text;
  };
  const row rows[] = {
      {1.0, "  1.00000E+00"},       {-0.0025, " -2.50000E-03"},     {0.0, "  0.00000E+00"},
      {123456.789, "  1.23457E+05"}, {0.999999, "  9.99999E-01"},    {9.999996, "  1.00000E+01"},
      {1e-5, "  1.00000E-05"},      {-3.0, " -3.00000E+00"},       {1.5e-99, "  1.50000E-99"},
      // Three-digit exponents: tiny values become 0, huge ones keep the letter E and a blank.
      {1e-120, "  0.00000E+00"},    {-4.2e-200, "  0.00000E+00"},  {1e100, " 1.00000E+100"},
      {-2.5e123, " -2.5000E+123"},  {NAN, "          NaN"},       {INFINITY, "     Infinity"},
      {-INFINITY, "    -Infinity"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(e13_5(r.v), r.text);
  }
}

// A two-atom molecule (one pseudopotential oxygen) on a 13 x 1 x 1 grid.
struct small_cube {
  general_record general;
  mgrid_record mgrid;
  small_cube() {
    general.natoms = 2;
    general.atoms.resize(2);
    general.atoms[0].z = 8;
    general.atoms[0].name = "O";
    general.atoms[0].charge = 6.0;
    general.atoms[0].zat = 0.25;
    general.atoms[1].z = 1;
    general.atoms[1].name = "H";
    general.atoms[1].charge = 1.0;
    general.atoms[1].xat = 1.5;
    general.atoms[1].yat = -0.5;
    general.atoms[1].zat = -1.25;
    general.xorigin = -1.0;
    general.yorigin = 0.5;
    general.zorigin = 0.0;
    mgrid.npx = 13;
    mgrid.npy = 1;
    mgrid.npz = 1;
    mgrid.npxyz = 13;
    mgrid.sx = {0.2, 0.0, 0.0};
    mgrid.sy = {0.0, 0.3, 0.0};
    mgrid.sz = {0.0, 0.0, 0.25};
  }
};

// A cube file read back by the system's own reader, as the field of a potential run.
struct cube_read_back {
  general_record general;
  mgrid_record mgrid;
  explicit cube_read_back(const std::string& name) {
    general.noquiet = false;
    general.okmep = true;
    general.filecube = name;
    test::call_io io(general);
    read_cube_field(general, mgrid, "", nullptr, io.screen(), io.memory());
  }
};

const std::vector<double> small_values = {1.0, -0.0025, 0.0, 1e-120, 123456.789, 2.5, -1.5,
                                          0.999999, 9.999996, 1e-5, -3.0, 7.0, 0.5};

const std::string small_geometry =
    " Grid\n"
    "    2   -1.000000    0.500000    0.000000\n"
    "   13    0.200000    0.000000    0.000000\n"
    "    1    0.000000    0.300000    0.000000\n"
    "    1    0.000000    0.000000    0.250000\n";

const std::string small_block =
    "  1.00000E+00 -2.50000E-03  0.00000E+00  0.00000E+00  1.23457E+05  2.50000E+00\n"
    " -1.50000E+00  9.99999E-01  1.00000E+01  1.00000E-05 -3.00000E+00  7.00000E+00\n"
    "  5.00000E-01\n";

class CubeWriter : public in_temp_dir {};

TEST_F(CubeWriter, FieldCubeLayoutReportAndManifest) {
  small_cube c;
  report_file report;
  report.open("run.pop");
  std::ostringstream out;
  console run_screen(out);
  writecube(c.general, c.mgrid, report, run_screen, "field.cube", std::span<const double>(small_values));
  const std::string screen = out.str();
  report.close();

  const std::string name80 = "field.cube" + std::string(70, ' ');
  const std::string expected = " " + name80 + "\n" + small_geometry +
                               "    8     8.00000     0.00000     0.00000     0.25000\n"
                               "    1     1.00000     1.50000    -0.50000    -1.25000\n" +
                               small_block;
  EXPECT_EQ(read_file("field.cube"), expected);
  const std::string written = " Written cube file: " + name80 + "\n";
  EXPECT_EQ(read_file("run.pop"),
            written + " maxvalue: " + std::string(23, ' ') + "123456.78900 minvalue:       -3.00000\n");
  EXPECT_EQ(screen, written);
  EXPECT_EQ(read_file("print_results"), "  3D- grid in the cube file: field.cube\n");
}

TEST_F(CubeWriter, BeforeTheReportExistsOnlyConsoleAndManifest) {
  small_cube c;
  report_file report;  // never opened: the CAR: conversion runs before the report exists
  std::ostringstream out;
  console run_screen(out);
  writecube(c.general, c.mgrid, report, run_screen, "CHGCAR.cube", std::span<const double>(small_values));
  const std::string screen = out.str();
  EXPECT_EQ(screen, " Written cube file: CHGCAR.cube" + std::string(69, ' ') + "\n");
  EXPECT_FALSE(std::filesystem::exists("run.pop"));
  EXPECT_EQ(read_file("print_results"), "  3D- grid in the cube file: CHGCAR.cube\n");

  c.general.noquiet = false;
  std::ostringstream quiet_out;
  console quiet_screen(quiet_out, !c.general.noquiet);
  writecube(c.general, c.mgrid, report, quiet_screen, "quiet.cube", std::span<const double>(small_values));
  EXPECT_EQ(quiet_out.str(), "");
}

// A cube that cannot be completed leaves what had that name untouched and no partial file:
// the values are written under a temporary name that replaces the final one only at the end.
TEST_F(CubeWriter, FailedWritesLeaveNoPartialCube) {
  small_cube c;
  report_file report;
  std::ostringstream sink;
  console screen(sink);
  std::filesystem::create_directory("taken.cube");  // a directory cannot be replaced by the cube
  write_file("taken.cube/keep", "x");
  write_file("old.cube", "old contents");
  struct failure_case {
    std::string name;
    std::string text;
  };
  for (const auto& f : {failure_case{"taken.cube", " ERROR: cannot write the cube file taken.cube\n"},
                        failure_case{"missing_dir/a.cube", " ERROR: cannot create the cube file missing_dir/a.cube\n"}}) {
    SCOPED_TRACE(f.name);
    try {
      writecube(c.general, c.mgrid, report, screen, f.name, std::span<const double>(small_values));
      ADD_FAILURE() << "written";
    } catch (const run_stop& e) {
      EXPECT_EQ(std::string(e.text()), f.text);
      EXPECT_EQ(e.status(), exit_input);
    }
  }
  EXPECT_EQ(read_file("taken.cube/keep"), "x");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"old.cube", "taken.cube"}));
  EXPECT_EQ(sink.str(), "");

  // A complete write replaces the earlier file.
  writecube(c.general, c.mgrid, report, screen, "old.cube", std::span<const double>(small_values));
  EXPECT_EQ(read_file("old.cube").substr(0, 10), " old.cube ");
  EXPECT_EQ(sink.str(), " Written cube file: old.cube" + std::string(72, ' ') + "\n");
}

// A header number too wide for its field (an origin of -10000 bohr, the room of the nuclei, in
// "(i5,3f12.6)") keeps its 12 columns in exponent form: the cube reads back through this system's
// reader, through a reader that splits on blanks (strtod) and through a Fortran one that reads the
// line with the same layout. A title with asterisks is text.
TEST_F(CubeWriter, HeaderNumbersTooWideForTheirFieldsReadBack) {
  small_cube c;
  report_file report;
  std::ostringstream sink;
  console screen(sink);
  writecube(c.general, c.mgrid, report, screen, "a**b.cube", std::span<const double>(small_values));
  EXPECT_EQ(read_file("a**b.cube").substr(0, 11), " a**b.cube ");
  c.general.yorigin = -10000.0;
  writecube(c.general, c.mgrid, report, screen, "wide.cube", std::span<const double>(small_values));
  const std::string text = read_file("wide.cube");
  const std::string origin_line = "    2   -1.000000 -1.000000E4    0.000000\n";
  const std::size_t at = text.find('\n', text.find('\n') + 1) + 1;
  ASSERT_EQ(text.substr(at, origin_line.size()), origin_line);
  EXPECT_EQ(text.find('*', at), std::string::npos);

  EXPECT_EQ(read_fixed_real(column(origin_line, 5, 12), 6), -1.0);
  EXPECT_EQ(read_fixed_real(column(origin_line, 17, 12), 6), -10000.0);
  std::istringstream items(origin_line);
  std::string count, x, y, z;
  items >> count >> x >> y >> z;
  EXPECT_EQ(std::strtod(y.c_str(), nullptr), -10000.0);

  const cube_read_back back("wide.cube");
  EXPECT_EQ(back.general.xorigin, -1.0);
  EXPECT_EQ(back.general.yorigin, -10000.0);
  EXPECT_EQ(back.mgrid.npx, 13);
  EXPECT_EQ(back.mgrid.grf.size(), small_values.size());
}

TEST_F(CubeWriter, BasinCubeUsesChargeColumnAndAddsNoManifestLine) {
  small_cube c;
  c.mgrid.gr.resize(13);
  for (int n = 0; n < 13; ++n) c.mgrid.gr[static_cast<std::size_t>(n)].code = n % 4;
  writecube_bas(c.general, c.mgrid, "bas.cube");
  const std::string expected =
      "            Molecule\n" + small_geometry +
      "    8     6.00000     0.00000     0.00000     0.25000\n"
      "    1     1.00000     1.50000    -0.50000    -1.25000\n"
      "  0.00000E+00  1.00000E+00  2.00000E+00  3.00000E+00  0.00000E+00  1.00000E+00\n"
      "  2.00000E+00  3.00000E+00  0.00000E+00  1.00000E+00  2.00000E+00  3.00000E+00\n"
      "  0.00000E+00\n";
  EXPECT_EQ(read_file("bas.cube"), expected);
  EXPECT_FALSE(std::filesystem::exists("print_results"));
}

TEST_F(CubeWriter, EmptyMoleculeAndGridOf24Nodes) {
  general_record general;
  mgrid_record mgrid;
  mgrid.npx = 2;
  mgrid.npy = 3;
  mgrid.npz = 4;
  mgrid.npxyz = 24;
  mgrid.gr.resize(24);
  writecube_bas(general, mgrid, "empty.cube");
  const auto lines = lines_of(read_file("empty.cube"));
  ASSERT_EQ(lines.size(), 6u + 4u);
  EXPECT_EQ(lines[2], "    0    0.000000    0.000000    0.000000");
  for (std::size_t k = 6; k < lines.size(); ++k) EXPECT_EQ(lines[k].size(), 78u);
}

TEST_F(CubeWriter, SynapticCubeOfAnOrbitalRunHoldsSignClasses) {
  small_cube c;
  c.general.okmo = true;
  c.mgrid.grf = {-1.0f, 0.0f, 2.0f, 3.0f, -0.5f, 1.0f, 1.0f, 1.0f, -2.0f, 0.1f, 0.2f, -0.3f, 4.0f};
  c.mgrid.gr.resize(13);
  for (int n = 0; n < 13; ++n) c.mgrid.gr[static_cast<std::size_t>(n)].code = n % 3;
  qct_record qct;
  qct.attractor.resize(3);
  qct.attractor[0].synaptic = 0;
  qct.attractor[1].synaptic = 3;
  qct.attractor[2].synaptic = 1;
  report_file report;
  report.open("run.pop");
  writecube_syn(c.general, c.mgrid, qct, report, "syn.cube");
  report.close();
  const auto lines = lines_of(read_file("syn.cube"));
  ASSERT_EQ(lines.size(), 8u + 3u);
  EXPECT_EQ(lines[8], "  1.00000E+00  1.00000E+00  2.00000E+00  2.00000E+00  1.00000E+00  2.00000E+00");
  EXPECT_EQ(lines[9], "  2.00000E+00  2.00000E+00  1.00000E+00  2.00000E+00  2.00000E+00  1.00000E+00");
  EXPECT_EQ(lines[10], "  2.00000E+00");
  // The report gives the range of the attractors' synaptic orders, not of the file values.
  EXPECT_EQ(read_file("run.pop"), " maxvalue: " + std::string(28, ' ') + "3.00000 minvalue:        0.00000\n");
}

TEST_F(CubeWriter, PerTypeCubesKeepOneSynapticOrderOrOneLobe) {
  small_cube c;
  c.mgrid.grf = {-1.0f, 0.0f, 2.0f, 3.0f, -0.5f, 1.0f, 1.0f, 1.0f, -2.0f, 0.1f, 0.2f, -0.3f, 4.0f};
  c.mgrid.gr.resize(13);
  for (int n = 0; n < 13; ++n) c.mgrid.gr[static_cast<std::size_t>(n)].code = n % 3;
  qct_record qct;
  qct.attractor.resize(3);
  qct.attractor[1].synaptic = 2;
  qct.attractor[2].synaptic = 1;
  writecube_bas_vmd(c.general, c.mgrid, qct, "type2.cube", 2);
  auto lines = lines_of(read_file("type2.cube"));
  ASSERT_EQ(lines.size(), 11u);
  // Nodes with code 1 (n = 1, 4, 7, 10) keep their value.
  EXPECT_EQ(lines[8], "  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00 -5.00000E-01  0.00000E+00");
  EXPECT_EQ(lines[9], "  0.00000E+00  1.00000E+00  0.00000E+00  0.00000E+00  2.00000E-01  0.00000E+00");

  c.general.okdd = true;
  writecube_bas_vmd(c.general, c.mgrid, qct, "negative.cube", 1);
  lines = lines_of(read_file("negative.cube"));
  EXPECT_EQ(lines[8], " -1.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00 -5.00000E-01  0.00000E+00");
  EXPECT_EQ(lines[9], "  0.00000E+00  0.00000E+00 -2.00000E+00  0.00000E+00  0.00000E+00 -3.00000E-01");
  EXPECT_EQ(lines[10], "  0.00000E+00");
}

// A cube written here is read back by the program's own cube reader: same grid, atoms and
// values (the reader adds its 1e-10 offset to every value).
TEST_F(CubeWriter, RoundTripThroughTheCubeReader) {
  general_record g;
  g.noquiet = false;
  g.okmep = true;  // negative values are kept
  g.natoms = 2;
  g.atoms.resize(2);
  g.atoms[0].z = 8;
  g.atoms[1].z = 1;
  g.atoms[1].xat = 0.5;
  g.atoms[1].yat = 0.5;
  g.atoms[1].zat = -0.25;
  g.xorigin = -1.5;
  g.yorigin = -1.0;
  g.zorigin = -0.75;
  mgrid_record m;
  m.npx = 7;
  m.npy = 5;
  m.npz = 4;
  m.npxyz = 140;
  m.sx = {0.5, 0.0, 0.0};
  m.sy = {0.0, 0.5, 0.0};
  m.sz = {0.0, 0.0, 0.5};
  std::vector<double> f(140);
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  char buf[32];
  for (std::size_t n = 0; n < f.size(); ++n) {
    std::snprintf(buf, sizeof buf, "%.5e", u(gen) * std::pow(10.0, -static_cast<int>(n % 5)));
    f[n] = std::strtod(buf, nullptr);  // values with six significant digits
  }
  report_file report;
  writecube(g, m, report, test::call_io(g).screen(), "written.cube", std::span<const double>(f));

  const cube_read_back back("written.cube");
  const general_record& g2 = back.general;
  const mgrid_record& m2 = back.mgrid;
  EXPECT_EQ(m2.npx, 7);
  EXPECT_EQ(m2.npy, 5);
  EXPECT_EQ(m2.npz, 4);
  EXPECT_EQ(m2.sy, m.sy);
  EXPECT_EQ(g2.xorigin, -1.5);
  EXPECT_EQ(g2.zorigin, -0.75);
  ASSERT_EQ(g2.natoms, 2);
  EXPECT_EQ(g2.atoms[1].z, 1);
  EXPECT_EQ(g2.atoms[1].zat, -0.25);
  ASSERT_EQ(m2.grf.size(), f.size());
  for (std::size_t n = 0; n < f.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(m2.grf[n], static_cast<float>(static_cast<double>(static_cast<float>(f[n])) + 1e-10));
  }
}

TEST_F(CubeWriter, LargeGridIsIdenticalForAnyThreadCountAndMatchesPrintf) {
  general_record general;
  general.noquiet = false;
  mgrid_record mgrid;
  mgrid.npx = 70;
  mgrid.npy = 60;
  mgrid.npz = 50;  // 210000 values: more than one formatting buffer
  mgrid.npxyz = 210000;
  std::vector<double> f(210000);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> expo(-60, 60);
  for (double& v : f) v = mant(gen) * std::pow(10.0, expo(gen));
  report_file report;
  general.nbproc = 1;
  writecube(general, mgrid, report, test::call_io(general).screen(), "one.cube", std::span<const double>(f));
  general.nbproc = 4;
  writecube(general, mgrid, report, test::call_io(general).screen(), "four.cube", std::span<const double>(f));
  // Everything after the title line (which names the file) is the same.
  const std::string one = read_file("one.cube"), four = read_file("four.cube");
  EXPECT_TRUE(one.substr(one.find('\n')) == four.substr(four.find('\n')));

  // Independent check of the value block: C's %13.5E gives Fortran's 1pe13.5 for
  // two-digit exponents.
  std::string block;
  char buf[32];
  for (std::size_t n = 0; n < f.size(); ++n) {
    std::snprintf(buf, sizeof buf, "%13.5E", f[n]);
    block += buf;
    if (n % 6 == 5) block += '\n';
  }
  ASSERT_GE(one.size(), block.size());
  EXPECT_TRUE(one.compare(one.size() - block.size(), block.size(), block) == 0);
}

// The value block alone: the stream continues after it, and the range found while writing
// (several blocks, several threads) is the one a plain pass from the first value finds.
TEST_F(CubeWriter, ValueBlockLeavesTheStreamAtItsEndAndGivesTheRange) {
  const double nan = std::nan("");
  struct row {
    const char* name;
    std::vector<double> values;
    double max, min;  // NaN: the range is NaN
  };
  std::vector<double> many(30001);  // 5001 lines: more than one block
  for (std::size_t n = 0; n < many.size(); ++n) many[n] = std::sin(0.37 * static_cast<double>(n)) * static_cast<double>(n);
  many[17000] = 1.0e5;
  many[29999] = -2.0e5;
  const std::vector<row> rows = {
      {"no value", {}, 0.0, 0.0},
      {"one value", {-4.0}, -4.0, -4.0},
      {"NaN first: a pass from it keeps it", {nan, 1.0, -2.0}, nan, nan},
      {"NaN later: passed over", {1.0, nan, -2.0}, 1.0, -2.0},
      {"many values", many, 1.0e5, -2.0e5},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const int threads : {1, 4}) {
      std::FILE* out = std::fopen("values.txt", "wb");
      ASSERT_NE(out, nullptr);
      std::fputs("HEAD\n", out);
      value_range range{7.0, 7.0};
      const bool ok = write_cube_values(
          out, static_cast<std::int64_t>(r.values.size()),
          [&](std::int64_t n) { return r.values[static_cast<std::size_t>(n)]; }, threads, &range);
      std::fputs("TAIL\n", out);
      std::fclose(out);
      EXPECT_TRUE(ok);
      if (std::isnan(r.max)) {
        EXPECT_TRUE(std::isnan(range.max) && std::isnan(range.min));
      } else {
        EXPECT_EQ(range.max, r.max);
        EXPECT_EQ(range.min, r.min);
      }
      // Six values of 13 columns a line, the last line holding the rest.
      std::string expected = "HEAD\n";
      char buf[32];
      for (std::size_t n = 0; n < r.values.size(); ++n) {
        if (std::isnan(r.values[n])) {
          expected += "          NaN";
        } else {
          std::snprintf(buf, sizeof buf, "%13.5E", r.values[n]);
          expected += buf;
        }
        if (n % 6 == 5 || n + 1 == r.values.size()) expected += '\n';
      }
      expected += "TAIL\n";
      EXPECT_TRUE(read_file("values.txt") == expected);
    }
  }
}

// The package's density cube written back out is read by ASE with the same values.
TEST_F(CubeWriter, PackageCubeWrittenBackIsReadByAse) {
  if (std::system("/usr/bin/python3 -c 'import ase.io.cube, numpy' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with ASE is not available";
  const std::string source = test::data_path("h2o/h2o_density.cube");
  const std::string text = read_file(source);
  ASSERT_FALSE(text.empty());
  // Header read by the test itself (atoms with their coordinates).
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  general_record general;
  mgrid_record mgrid;
  in >> general.natoms >> general.xorigin >> general.yorigin >> general.zorigin;
  in >> mgrid.npx >> mgrid.sx[0] >> mgrid.sx[1] >> mgrid.sx[2];
  in >> mgrid.npy >> mgrid.sy[0] >> mgrid.sy[1] >> mgrid.sy[2];
  in >> mgrid.npz >> mgrid.sz[0] >> mgrid.sz[1] >> mgrid.sz[2];
  general.atoms.resize(static_cast<std::size_t>(general.natoms));
  for (atom& a : general.atoms) in >> a.z >> a.charge >> a.xat >> a.yat >> a.zat;
  mgrid.npxyz = static_cast<std::int64_t>(mgrid.npx) * mgrid.npy * mgrid.npz;
  std::vector<double> f;
  for (double v; in >> v;) f.push_back(v);
  ASSERT_EQ(static_cast<std::int64_t>(f.size()), mgrid.npxyz);
  report_file report;
  general.noquiet = false;
  writecube(general, mgrid, report, test::call_io(general).screen(), "written.cube", std::span<const double>(f));

  const std::string script =
      "import sys, numpy as np\n"
      "from ase.io.cube import read_cube\n"
      "a = read_cube(open(sys.argv[1])); b = read_cube(open(sys.argv[2]))\n"
      "ok = a['data'].shape == b['data'].shape and np.allclose(a['data'], b['data'], rtol=1e-12, atol=0)\n"
      "ok = ok and np.allclose(a['origin'], b['origin'], atol=1e-6)\n"
      "ok = ok and (a['atoms'].numbers == b['atoms'].numbers).all()\n"
      "ok = ok and np.allclose(a['atoms'].positions, b['atoms'].positions, atol=1e-5)\n"
      "print('same' if ok else 'different')\n";
  write_file("compare.py", script);
  const std::string cmd = "/usr/bin/python3 compare.py '" + source + "' written.cube > result.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file("result.txt");
  EXPECT_EQ(read_file("result.txt"), "same\n");
}

}  // namespace
}  // namespace quorvin
