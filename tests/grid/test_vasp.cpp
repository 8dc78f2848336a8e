// VASP CHGCAR/ELFCAR conversion: real files, skewed cells, lattice systems and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "grid/cube_reader.hpp"
#include "grid/grid_model.hpp"
#include "grid/vasp.hpp"
#include "support/test_support.hpp"
#include "support/vasp_file.hpp"

namespace quorvin {
namespace {

using test::data_path;
using test::end_text;
using test::read_file;
using test::scratch_dir;
using test::screen_of;
using test::vasp_file;
using test::write_file;

struct conversion {
  general_record g;
  mgrid_record m;
  std::string screen;
  void run(const std::string& file, int ntype, const char* field) {
    std::ostringstream out;
    console con(out);
    try {
      vtocube(g, m, ntype, field, file, con);
    } catch (...) {
      screen = out.str();
      throw;
    }
    screen = out.str();
  }
};

// Reads a converted cube as the run does afterwards.
struct cube_back {
  general_record g;
  mgrid_record m;
  cube_back(const std::string& file, bool mep) {
    g.filecube = file;
    g.noquiet = false;
    g.okmep = mep;
    screen_of([&] {
      test::call_io io(g);
      read_cube_field(g, m, "", nullptr, io.screen(), io.memory());
    });
  }
};

TEST(Vasp, RealChgcarGivesTheValenceDensity) {
  scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o_planewave/CHGCAR"), "CHGCAR");
  conversion c;
  c.run("CHGCAR", 2, "rho");
  EXPECT_EQ(c.g.filecube, "CHGCAR.cube");
  EXPECT_EQ(c.m.systeme, "cubic");
  EXPECT_NE(c.screen.find(" cubic       cell detected\n"), std::string::npos);
  EXPECT_NE(c.screen.find("  indicative total density:         8.00\n"), std::string::npos) << c.screen;
  EXPECT_NEAR(c.m.a, 16.0, 1e-5);
  EXPECT_NEAR(c.m.vcell, 4096.0, 1e-2);
  ASSERT_EQ(c.g.natoms, 3);
  EXPECT_EQ(c.g.atoms[0].z, 8);
  EXPECT_EQ(c.g.atoms[1].z, 1);
  EXPECT_NEAR(c.g.atoms[0].zat, 0.513854 * 16.0, 1e-4);

  cube_back r("CHGCAR.cube", false);
  EXPECT_EQ(r.m.npx, 60);
  ASSERT_EQ(r.g.natoms, 3);
  EXPECT_NEAR(r.g.cond * r.m.dv, 8.0, 1e-3);  // 8 valence electrons
  // Node values of the plane-wave density cube from which the CHGCAR was made.
  struct node_value {
    int i, j, k;
    double rho;
  };
  for (const auto& v : {node_value{0, 0, 0, 0.24828E-07}, node_value{30, 30, 30, 0.44458E+00},
                        node_value{30, 35, 28, 0.29164E+00}, node_value{29, 31, 33, 0.84356E+00},
                        node_value{59, 0, 17, 0.55571E-08}, node_value{10, 45, 59, 0.20450E-08}}) {
    SCOPED_TRACE(v.rho);
    EXPECT_NEAR(r.m.grf[ijk(r.m, v.i, v.j, v.k)], v.rho, 1e-4 * v.rho + 2e-10);
  }
}

TEST(Vasp, ScreenOfAConversion) {
  // A tetragonal 4 x 4 x 5 Angstrom cell with Na at the origin and Cl at the centre; the values
  // 1 + i + 10 j + 100 k - 50 average to 222.5 over the 4 x 5 x 6 nodes.
  scratch_dir dir;
  vasp_file v;
  v.l[2] = {0, 0, 5};
  write_file("TETRA", v.text());
  conversion c;
  c.run("TETRA", 2, "rho");
  const std::string expected =
      " READ CHGCAR/ELFCAR DATA AND CONVERT TO CUBE FILES\n"
      " =================================================\n"
      " tetragonal  cell detected\n"
      " Lattice parameters:\n"
      " Alfa=   90.00 Degree\n"
      " Beta=   90.00 Degree\n"
      "Gamma=   90.00 Degree\n"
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
      "  1 Na     0.00    0.00    0.00\n"
      "  2 Cl     2.00    2.00    2.50\n"
      " xmin=   0.000 ymin=   0.000 zmin=   0.000\n"
      " xmax=   4.000 ymax=   4.000 zmax=   5.000\n"
      "  indicative total density:       222.50\n"
      " Written cube file: TETRA.cube" + std::string(70, ' ') + "\n"
      " NORMAL TERMINATION\n"
      " ==================\n";
  EXPECT_EQ(c.screen, expected);
}

TEST(Vasp, RealElfcar) {
  scratch_dir dir;
  std::filesystem::copy_file(data_path("h2o_planewave/ELFCAR"), "ELFCAR");
  conversion c;
  c.run("ELFCAR", 2, "elfx");  // only three characters count
  cube_back r("ELFCAR.cube", false);
  EXPECT_LE(*std::max_element(r.m.grf.begin(), r.m.grf.end()), 1.0f);
  EXPECT_NEAR(r.m.grf[ijk(r.m, 30, 35, 28)], 0.92326, 1e-5);
  EXPECT_NEAR(r.m.grf[ijk(r.m, 29, 31, 33)], 0.70662, 1e-5);
  EXPECT_NEAR(r.m.grf[ijk(r.m, 30, 30, 30)], 0.91283E-02, 1e-7);
}

TEST(Vasp, SkewedCellAtomsAndValuesInTheGridFrame) {
  scratch_dir dir;
  vasp_file v;
  // fcc primitive cell of a = 4 Angstrom.
  v.l[0] = {0, 2, 2};
  v.l[1] = {2, 0, 2};
  v.l[2] = {2, 2, 0};
  v.positions = {{0, 0, 0}, {0.5, 0.5, 0.5}};
  v.per_line = 7;
  write_file("FCC", v.text());
  conversion c;
  c.run("FCC", 2, "mep");
  EXPECT_EQ(c.m.systeme, "rhombo");
  ASSERT_EQ(c.g.natoms, 2);
  EXPECT_EQ(c.g.atoms[0].z, 11);
  EXPECT_EQ(c.g.atoms[1].z, 17);
  const double s = 1.8897266635103194;
  EXPECT_NEAR(c.g.atoms[1].xat, 2 * s, 1e-9);
  EXPECT_NEAR(c.g.atoms[1].yat, 2 * s, 1e-9);
  EXPECT_NEAR(c.g.atoms[1].zat, 2 * s, 1e-9);

  cube_back r("FCC.cube", true);
  ASSERT_EQ(r.g.natoms, 2);  // no atom dropped as outside the cell
  const auto f = x_to_index(r.g, r.m, r.g.atoms[1].xat, r.g.atoms[1].yat, r.g.atoms[1].zat);
  EXPECT_NEAR(f[0], 2.0, 1e-5);
  EXPECT_NEAR(f[1], 2.5, 1e-5);
  EXPECT_NEAR(f[2], 3.0, 1e-5);
  const auto o = x_to_index(r.g, r.m, r.g.atoms[0].xat, r.g.atoms[0].yat, r.g.atoms[0].zat);
  for (double x : o) EXPECT_NEAR(x, 0.0, 1e-6);
  // Values: VASP node (i, j, k) is grid node (i, j, k); negative potentials are kept.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 6; ++k) {
        ASSERT_NEAR(r.m.grf[ijk(r.m, i, j, k)], vasp_file::value(i, j, k), 1e-4) << i << " " << j << " " << k;
      }
  // Header of the written cube.
  const std::string cube = read_file("FCC.cube");
  EXPECT_EQ(cube.substr(0, 82), " FCC.cube" + std::string(72, ' ') + "\n");
  EXPECT_NE(cube.find("\n Grid\n    2    0.000000    0.000000    0.000000\n    4    0.000000    0.944863    0.944863\n"),
            std::string::npos);
  EXPECT_NE(cube.find("\n   17    17.00000     3.77945     3.77945     3.77945\n"), std::string::npos) << cube.substr(0, 600);
}

TEST(Vasp, VolumeScaleSelectiveDynamicsAndCartesianPositions) {
  // A negative scale factor is the cell volume (64 A^3: unit vectors scaled by 4 A); Cartesian
  // positions are scaled like the lattice; the "Selective dynamics" line is skipped.
  scratch_dir dir;
  vasp_file v;
  v.scale = "-64.0";
  v.l[0] = {1, 0, 0};
  v.l[1] = {0, 1, 0};
  v.l[2] = {0, 0, 1};
  v.mode = "Selective dynamics\nCartesian";
  v.positions = {{0, 0, 0}, {0.5, 0.5, 0.25}};
  write_file("CART", v.text());
  conversion c;
  c.run("CART", 2, "rho");
  const double s = 1.8897266635103194;
  EXPECT_NEAR(c.m.a, 4 * s, 1e-9);
  EXPECT_NEAR(c.m.c, 4 * s, 1e-9);
  EXPECT_EQ(c.m.systeme, "cubic");
  ASSERT_EQ(c.g.natoms, 2);
  EXPECT_NEAR(c.g.atoms[1].xat, 2 * s, 1e-9);
  EXPECT_NEAR(c.g.atoms[1].zat, 1 * s, 1e-9);
}

TEST(Vasp, LatticeSystems) {
  const double g90 = 90.05 * M_PI / 180, g100 = 100 * M_PI / 180, g120 = 120 * M_PI / 180;
  struct cell_case {
    const char* name;
    vec3 l2, l3;
  };
  const cell_case cases[] = {
      {"cubic", {10 * std::cos(g90), 10 * std::sin(g90), 0}, {0, 0, 10.005}},
      {"monoclinic", {10 * std::cos(g90), 10 * std::sin(g90), 0}, {0.02, 0, 10}},
      {"tetragonal", {0, 10, 0}, {0, 0, 12}},
      {"orthorombic", {0, 11, 0}, {0, 0, 10}},
      {"hexagonal", {13 * std::cos(g120), 13 * std::sin(g120), 0}, {0, 0, 7}},
      {"rhombo", {10 * std::cos(g100), 10 * std::sin(g100), 0}, {0, 0, 10}},
      {"triclinic", {11 * std::cos(g100), 11 * std::sin(g100), 0}, {0, 0, 10}},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vasp_file v;
    v.scale = "0.529177210903";  // lengths in the file are then bohr
    v.l[0] = {10, 0, 0};
    v.l[1] = c.l2;
    v.l[2] = c.l3;
    v.n[0] = 2, v.n[1] = 2, v.n[2] = 3;  // 12 values in one pass whatever the line breaks
    write_file("CELL", v.text());
    conversion conv;
    conv.run("CELL", 2, "mep");
    EXPECT_EQ(conv.m.systeme, c.name);
  }
}

TEST(Vasp, RefusedInputs) {
  scratch_dir dir;
  vasp_file good;
  write_file("GOOD", good.text());
  vasp_file vasp4 = good;
  vasp4.species = "1 1";
  write_file("VASP4", vasp4.text());
  vasp_file shortv = good;
  shortv.drop_values = 3;
  write_file("SHORT", shortv.text());
  std::string bad_value = good.text();
  bad_value.replace(bad_value.find("E+01"), 4, "E+0x");
  write_file("BADVALUE", bad_value);
  vasp_file zero = good;
  zero.counts = "1 0";
  write_file("ZERO", zero.text());
  vasp_file many = good;
  many.counts = "5000000 1";
  write_file("MANY", many.text());
  vasp_file huge = good;
  huge.scale = "1e30";
  write_file("HUGE", huge.text());
  vasp_file far = good;
  far.positions[1] = {1e30, 0.5, 0.5};
  write_file("FAR", far.text());
  vasp_file flat = good;
  flat.l[2] = {4, 4, 0};
  write_file("FLAT", flat.text());
  vasp_file nogrid = good;
  nogrid.grid_line = "    4    5";
  write_file("NOGRID", nogrid.text());
  std::filesystem::create_directory("ADIR");

  const std::string ntype = " ERROR: argument ntype\n == ntype (integer)   : Number of atom types\n";
  struct refusal {
    const char* file;
    int ntype;
    const char* field;
    std::string message;  // beginning of the text
  };
  const refusal cases[] = {
      {"GOOD", 2, "Rho", " ERROR: argument Function\n == Function (string) : rho/elf/mep\n"},
      {"GOOD", 3, "rho", ntype + " GOOD lists 2 atom types\n"},
      {"GOOD", 0, "rho", ntype},
      {"ZERO", 2, "rho", ntype},
      {"NOFILE", 2, "rho", "NOFILE           file not found\n"},
      {"MANY", 2, "rho", " ERROR: Format not supported.\n MANY, line 7: more atoms than the file can hold\n"},
      {"VASP4", 2, "rho", " ERROR: Format not supported.\n VASP4, line 6: species names expected"},
      {"SHORT", 2, "rho", " ERROR: Format not supported.\n SHORT, line"},
      {"BADVALUE", 2, "rho", " ERROR: Format not supported.\n BADVALUE, line 13: grid value expected"},
      // Cells the cube layout cannot carry, and one without volume.
      {"HUGE", 2, "rho", " ERROR: Format not supported.\n HUGE, line 3: lattice vector component of  7.559E+30 bohr"},
      {"FAR", 2, "rho", " ERROR: Format not supported.\n FAR, line 10: atom position beyond"},
      {"FLAT", 2, "rho", " ERROR: Format not supported.\n FLAT, line 3: degenerate lattice vectors"},
      {"NOGRID", 2, "rho", ntype + " NOGRID, line 13: grid counts npx, npy, npz expected\n"},
      {"ADIR", 2, "rho", " ERROR: ADIR is not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.field);
    conversion conv;
    const std::string text = end_text([&] { conv.run(c.file, c.ntype, c.field); });
    EXPECT_EQ(text.substr(0, c.message.size()), c.message) << text;
    EXPECT_FALSE(std::filesystem::exists(std::string(c.file) + ".cube"));
  }
}

// The grid counts must describe the value block that follows them: values ending inside a line,
// or one more full line of values after the block, mean the counts and the values disagree.
TEST(Vasp, GridCountsMustMatchTheValues) {
  const std::string second_block = "   12   12   12\n 0.1 0.2 0.3 0.4 0.5\n";
  struct count_case {
    const char* grid_line;
    std::string tail;
    std::string refusal;  // beginning of the end text; empty when the file is accepted
  };
  const count_case cases[] = {
      {"   12   12   12", "augmentation occupancies 1 2\n", ""},
      {"   12   12   12", second_block, ""},  // a second (spin) block right after the first
      {"   11   12   12", second_block,
       " ERROR: Format not supported.\n GRID, line 329: the values do not end where the 11 x 12 x 12 grid ends"},
      {"   10   12   12", second_block,
       " ERROR: Format not supported.\n GRID, line 301: the values do not end where the 10 x 12 x 12 grid ends"},
      {"   13   12   12", "augmentation occupancies 1 2\n",
       " ERROR: Format not supported.\n GRID, line 359: grid value expected: augmentation"},
      // Spin-polarised files: the magnetic moments of the two atoms (on one line or two), then
      // the grid line of the magnetisation block.
      {"   12   12   12", " 0.512 -0.512\n" + second_block, ""},
      {"   12   12   12", " 0.512\n -0.512\n\n" + second_block, ""},
      // Numbers that are neither: more values, a moment per atom without the block after it, or
      // a moment count that is not the atom count.
      {"   12   12   12", " 0.512 -0.512\n",
       " ERROR: Format not supported.\n GRID, line 359: the values do not end where the 12 x 12 x 12 grid ends"},
      {"   12   12   12", " 0.5 0.1 0.2\n" + second_block,
       " ERROR: Format not supported.\n GRID, line 359: the values do not end where the 12 x 12 x 12 grid ends"},
      {"   12   12   12", " moments\n",
       " ERROR: Format not supported.\n GRID, line 359: the values do not end where the 12 x 12 x 12 grid ends"},
  };
  scratch_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grid_line);
    vasp_file v;
    v.n[0] = v.n[1] = v.n[2] = 12;  // 1728 values: 345 full lines of five and one of three
    v.grid_line = c.grid_line;
    v.tail = c.tail;
    write_file("GRID", v.text());
    conversion conv;
    const std::string text = end_text([&] { conv.run("GRID", 2, "mep"); });
    if (c.refusal.empty()) {
      EXPECT_EQ(text, "<no end>");
      EXPECT_EQ(conv.m.npxyz, 1728);
    } else {
      EXPECT_EQ(text.substr(0, c.refusal.size()), c.refusal) << text;
      EXPECT_FALSE(std::filesystem::exists("GRID.cube"));
    }
    std::filesystem::remove("GRID.cube");
  }
}

// Values beyond what the cube written from them can carry are refused; for a density the limit
// holds after the division by the cell volume too.
TEST(Vasp, ValuesBeyondTheGridLimit) {
  scratch_dir dir;
  const std::string first = " -4.90000000000E+01";  // v(0, 0, 0), on line 13
  struct value_case {
    std::string value;
    double cell;  // edge of the cubic cell (Angstrom)
    std::string refusal;
  };
  const value_case cases[] = {
      {" 1.00000000000E+99", 4.0, " ERROR: Format not supported.\n V, line 13: grid value 1.00000000000E+99 beyond  1.00E+15\n"},
      {" -2.0E+15", 4.0, " ERROR: Format not supported.\n V, line 13: grid value -2.0E+15 beyond  1.00E+15\n"},
      {" 9.0E+14", 4.0, ""},
      // A cell of 0.1 Angstrom (0.0067 bohr^3) would turn 1e13 into a density above the limit.
      {" 1.0E+13", 0.1, " ERROR: Format not supported.\n V, line 13: grid value 1.0E+13 beyond"},
  };
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.value);
    vasp_file v;
    for (auto& row : v.l)
      for (double& x : row) x = x == 0.0 ? 0.0 : c.cell;
    std::string text = v.text();
    text.replace(text.find(first), first.size(), c.value);
    write_file("V", text);
    conversion conv;
    const std::string end = end_text([&] { conv.run("V", 2, "rho"); });
    if (c.refusal.empty()) {
      EXPECT_EQ(end, "<no end>");
    } else {
      EXPECT_EQ(end.substr(0, c.refusal.size()), c.refusal) << end;
      EXPECT_FALSE(std::filesystem::exists("V.cube"));
    }
    std::filesystem::remove("V.cube");
  }
}

TEST(Vasp, UnknownSpeciesAndValueClamps) {
  scratch_dir dir;
  vasp_file v;
  v.species = "Xx Fe_pv";
  write_file("SPEC", v.text());
  conversion c;
  c.run("SPEC", 2, "elf");
  EXPECT_NE(c.screen.find("  1 H  atoms; Z= 1\n  1 Fe atoms; Z=26\n"), std::string::npos) << c.screen;
  cube_back r("SPEC.cube", true);
  // ELF: negative values become 0, values above 1 become 1.
  EXPECT_EQ(r.m.grf[ijk(r.m, 0, 0, 0)], static_cast<float>(1e-10));
  EXPECT_EQ(r.m.grf[ijk(r.m, 3, 4, 5)], static_cast<float>(1.0 + 1e-10));
}

}  // namespace
}  // namespace quorvin
