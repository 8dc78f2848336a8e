// Atom table, grid block with statistics and cell detection, ELF check, cube summary.
#include <gtest/gtest.h>

#include <cmath>

#include "report/grid_summary.hpp"
#include "report_fixture.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

constexpr double right_angle = 1.5707963267948966;

// Oxygen on the z axis and hydrogen off it. Coordinates not assigned here are expected to print as
// 0.00000, so the tests rely on the record starting them at zero. natoms and the size of atoms are
// set separately and must agree.
general_record two_atoms() {
  general_record g;
  g.natoms = 2;
  g.atoms.resize(2);
  g.atoms[0].name = "O";
  g.atoms[0].z = 8;
  g.atoms[0].mass = 15.9994;
  g.atoms[0].zat = 0.2;
  g.atoms[1].name = "H";
  g.atoms[1].z = 1;
  g.atoms[1].mass = 1.008;
  g.atoms[1].xat = 1.5;
  g.atoms[1].zat = -1.0;
  return g;
}

// 2 x 2 x 1 grid of a cubic 10-bohr cell with field values 1, 2, 3, 4.
mgrid_record cubic_grid() {
  mgrid_record m;
  m.npx = 2;
  m.npy = 2;
  m.npz = 1;
  // The node count is stored, not derived: it must stay npx * npy * npz and match the size of grf.
  m.npxyz = 4;
  m.dx = m.dy = m.dz = 0.5;
  // The factor applied to raw field sums: 10.0 becomes 5.0 in the grid block and 20.0 becomes 10.0
  // in the cube summary. It is set on its own and is not the product of the three steps.
  m.dv = 0.5;
  m.alfa = m.beta = m.gama = right_angle;
  m.a = m.b = m.c = 10.0;
  m.vcell = 1000.0;
  m.grf = {1.0f, 2.0f, 3.0f, 4.0f};
  return m;
}

// No number is formatted here: the caller passes text already rounded to five decimals, so the
// expected digits are written out by hand.
std::string f12_5(const std::string& v) { return rj(v, 12); }

// Tests that write files use this fixture, because they open run.pop and look for mol_elf.xyz by
// relative name. The tests of plain return values below use TEST without it.
class GridSummary : public in_temp_dir {};

TEST_F(GridSummary, AtomTableOnReportAndInWavefunctionOnlyRunsOnConsole) {
  general_record g = two_atoms();
  g.okwv = true;
  report_file report;
  report.open("run.pop");
  ::testing::internal::CaptureStdout();
  print_atoms(g, report, test::call_io(g).screen());
  const std::string screen = ::testing::internal::GetCapturedStdout();
  // Closed before the file is read back, so that buffered text has reached it.
  report.close();
  // Bohr times 0.529177: 0.2 gives 0.10584, 1.5 gives 0.79377 and -1.0 gives -0.52918. Report and
  // screen share this table, but the bohr table with the masses is expected in the report only.
  const std::string angstrom =
      "Center   1   O " + f12_5("0.00000") + f12_5("0.00000") + f12_5("0.10584") + "  Z= 8\n" +
      "Center   2   H " + f12_5("0.79377") + f12_5("0.00000") + f12_5("-0.52918") + "  Z= 1\n";
  EXPECT_EQ(read_file("run.pop"),
            " " + std::string(61, '=') + "\n\n Number of atoms: " + rj("2", 9) + "\n" +
                " Atoms Coordinates (bohr):\n" +
                "Center   1   O " + f12_5("0.00000") + f12_5("0.00000") + f12_5("0.20000") + "  Z= 8  mass= 16.00\n" +
                "Center   2   H " + f12_5("1.50000") + f12_5("0.00000") + f12_5("-1.00000") + "  Z= 1  mass=  1.01\n" +
                " Atoms Coordinates (Angstrom):\n" + angstrom);
  EXPECT_EQ(screen, "\nNumber of atoms: " + rj("2", 9) + "\nAtoms Coordinates (Angstrom):\n" + angstrom);

  // With okwv off the same call must leave the screen empty. The report is already closed here,
  // and only the screen is checked.
  g.okwv = false;
  ::testing::internal::CaptureStdout();
  print_atoms(g, report, test::call_io(g).screen());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// natoms is not set here, yet both rows are expected. Eight decimals are kept, and a blank line
// ends the text.
TEST(AtomCoordinates, InBohr) {
  general_record g;
  g.atoms.resize(2);
  g.atoms[0].name = "O";
  g.atoms[0].zat = 0.20517141;
  g.atoms[1].name = "Cl";
  g.atoms[1].xat = -1.42497868;
  EXPECT_EQ(atom_coordinates_text(g),
            " Atoms Coordinates (Bohr).\n"
            "O            0.00000000          0.00000000          0.20517141\n"
            "Cl          -1.42497868          0.00000000          0.00000000\n"
            "\n");
}

TEST_F(GridSummary, GridBlockStatisticsAndAtomsFile) {
  general_record g = two_atoms();
  g.filecube = "mol_elf.cube";
  g.cond = 10.0;  // raw sum of the field
  // The field values reach 4.0, which the ELF limit tested further down would refuse, so this case
  // must not turn okelf on.
  g.okmep = true;
  mgrid_record m = cubic_grid();
  report_file report;
  report.open("run.pop");
  ::testing::internal::CaptureStdout();
  // Both records are changed by the call: the cell name, statistics and xyz file name go into m,
  // and the scaled sum goes into g.
  print_grid(g, m, report, test::call_io(g).screen());
  const std::string screen = ::testing::internal::GetCapturedStdout();
  report.close();

  EXPECT_EQ(m.systeme, "cubic");
  EXPECT_DOUBLE_EQ(m.maxf, 4.0);
  EXPECT_DOUBLE_EQ(m.minf, 1.0);
  EXPECT_DOUBLE_EQ(m.average, 2.5);
  // The squares 1, 4, 9 and 16 average 7.5, and 7.5 - 2.5 * 2.5 = 1.25. Dividing by n - 1 would
  // give 5/3 instead.
  EXPECT_NEAR(m.deviation, std::sqrt(1.25), 1e-15);  // population standard deviation
  // The raw sum 10.0 times dv 0.5, written back in place: after the call cond no longer holds the
  // raw sum.
  EXPECT_DOUBLE_EQ(g.cond, 5.0);
  // The name comes from filecube, with .cube replaced by .xyz.
  EXPECT_EQ(m.filesyntype[3], "mol_elf.xyz");
  EXPECT_TRUE(std::filesystem::exists("mol_elf.xyz"));

  const std::string rule = " " + std::string(61, '=') + "\n";
  // The max row is not points times step: z has a single point at step 0.5 and still shows 1.0000.
  // cubic_grid assigns no limits.
  const std::string box = "  origin " + rj("0.0000", 12) + rj("0.0000", 12) + rj("0.0000", 12) + "\n" +
                          "  min    " + rj("0.0000", 12) + rj("0.0000", 12) + rj("0.0000", 12) + "\n" +
                          "  max    " + rj("1.0000", 12) + rj("1.0000", 12) + rj("1.0000", 12) + "\n" +
                          "  step   " + rj("0.5000", 12) + rj("0.5000", 12) + rj("0.5000", 12) + "\n" +
                          "  grid points " + rj("2", 8) + rj("2", 8) + rj("1", 8) + "\n";
  const std::string stats = " minvalue: " + rj("1.00000", 15) + " maxvalue:" + rj("4.00000", 15) + "\n" +
                            " average:  " + rj("2.50000", 15) + " standard deviation:" + rj("1.11803", 15) + "\n";
  const std::string volume = "  Box Volume        " + rj("1000.00", 12) + " Bohr**3\n" +
                             "\n  total number of grid points: " + rj("4", 9) + "\n\n";
  const std::string condensation = rj("Indicative Grid Condensation:", 30) + " " + rj("5.000", 15) + "\n";
  // The 11 characters of the name and the 69 blanks make a field of 80.
  const std::string xyz_notice = " Atoms coordinates written in xyz file: mol_elf.xyz" + std::string(69, ' ') + "\n";
  EXPECT_EQ(read_file("run.pop"),
            rule + " =========== Grid Parameters (bohr) ==========================\n" + box + "\n" +
                " ===== Lattice parameters:\n" + "Alpha =   90.00 degrees\nBeta  =   90.00 degrees\n" +
                "Gamma =   90.00 degrees\na= 10.00 Bohr\nb= 10.00 Bohr\nc= 10.00 Bohr\n" + rule +
                "        cubic cell detected.\n" + rule + volume + rule + stats + rule + condensation + xyz_notice +
                "\n");
  // The screen differs from the report: it adds the number of atoms, has no grid title and fewer
  // rules, and pads the cell name on the right where the report pads it on the left.
  EXPECT_EQ(screen, rule + "\n  number of atoms: " + rj("2", 9) + "\n" + box + "\n" + " ===== Lattice parameters:\n" +
                        " Alpha =   90.00 degrees\n Beta  =   90.00 degrees\n Gamma =   90.00 degrees\n" +
                        " a= 10.00 Bohr\n b= 10.00 Bohr\n c= 10.00 Bohr\n\n" + "  cubic        cell detected\n" +
                        "\n" + volume + stats + condensation + "\n" + xyz_notice);
}

// Statistics over a grid of several summing blocks: the extremes, mean and population standard
// deviation of the values i*i + 10 j - 3 k*k, the same on one and on four threads.
TEST_F(GridSummary, StatisticsOverManyBlocksForAnyThreadCount) {
  const int nx = 70, ny = 60, nz = 50;  // 210000 nodes
  mgrid_record m = cubic_grid();
  m.npx = nx, m.npy = ny, m.npz = nz;
  // The cast comes first so that the whole product is computed in 64 bits.
  m.npxyz = static_cast<std::int64_t>(nx) * ny * nz;
  m.grf.resize(static_cast<std::size_t>(m.npxyz));
  long double sum = 0.0L, squares = 0.0L;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        const int v = i * i + 10 * j - 3 * k * k;
        // z runs fastest and x slowest. The values are integers between -7203 and 5351, which a
        // float holds exactly, so the reference sums describe the same data as the grid.
        m.grf[static_cast<std::size_t>((i * ny + j) * nz + k)] = static_cast<float>(v);
        sum += v;
        squares += static_cast<long double>(v) * v;
      }
  const long double n = m.npxyz, mean = sum / n;
  const double deviation = static_cast<double>(std::sqrt(squares / n - mean * mean));
  // Mean and deviation of the one-thread pass, which must come first in the loop for the
  // four-thread pass to be compared with them.
  double first[2] = {0.0, 0.0};
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // A fresh record for each pass, since print_grid rescales cond in place. The report is never
    // opened: the statistics must not depend on it.
    general_record g = two_atoms();
    g.nbproc = threads;
    report_file report;
    print_grid(g, m, report, test::call_io(g).screen());
    EXPECT_EQ(m.maxf, 69.0 * 69.0 + 590.0);  // i = 69, j = 59, k = 0
    EXPECT_EQ(m.minf, -3.0 * 49.0 * 49.0);   // i = j = 0, k = 49
    // The mean is 1598.5 + 295 - 2425.5 = -532, so without abs the tolerance would be negative and
    // the check could not pass.
    EXPECT_NEAR(m.average, static_cast<double>(mean), 1e-12 * std::abs(static_cast<double>(mean)));
    EXPECT_NEAR(m.deviation, deviation, 1e-10 * deviation);
    if (threads == 1) {
      first[0] = m.average, first[1] = m.deviation;
    } else {
      // Exact equality on purpose. Floating-point addition depends on its order, so the partial
      // sums must be formed and combined the same way for any number of threads.
      EXPECT_EQ(m.average, first[0]);
      EXPECT_EQ(m.deviation, first[1]);
    }
  }
}

TEST(CellSystem, TestsAreStrictAndExclusive) {
  struct row {
    double alpha, beta, gamma, a, b, c;
    const char* name;
  };
  // Edge order matters: 10, 10, 12 is quadratic, but 12, 10, 10 has its equal pair in b and c and
  // gets no name. An empty name means that no system matched.
  const row rows[] = {
      {90, 90, 90, 10, 10, 10, "cubic"},        {90, 90, 90, 10, 10, 12, "quadratic"},
      {90, 90, 90, 8, 10, 12, "orthorombic"},   {90, 100, 90, 8, 10, 12, "monoclinic"},
      {70, 70, 70, 10, 10, 10, "rhomboedric"},  {90, 90, 120, 10, 10, 12, "hexagonal"},
      {70, 80, 100, 8, 10, 12, "triclinic"},    {90, 90, 90, 12, 10, 10, ""},
      {90, 90, 90, 0.01, 0.01, 0.0, ""},  // |b - c| exactly the tolerance: neither equal nor different
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    mgrid_record m;
    // Degrees to radians, dividing by 180/pi.
    m.alfa = r.alpha / 57.29577951308232;
    m.beta = r.beta / 57.29577951308232;
    m.gama = r.gamma / 57.29577951308232;
    m.a = r.a;
    m.b = r.b;
    m.c = r.c;
    EXPECT_EQ(cell_system(m), r.name);
  }
}

TEST_F(GridSummary, ElfAboveOneAndAHalfStopsTheRunEvenWhenQuiet) {
  general_record g = two_atoms();
  g.okelf = true;
  g.noquiet = false;
  g.filecube = "mol_elf.cube";
  g.cond = 10.0;
  mgrid_record m = cubic_grid();
  // Exactly 1.5 is already refused, while the 1.2 tried at the end passes. This replaces the 3.0
  // of the default grid, and the next line the 4.0, so 1.5 is the largest value.
  m.grf[2] = 1.5f;
  m.grf[3] = 0.5f;
  report_file report;
  report.open("run.pop");
  try {
    print_grid(g, m, report, test::call_io(g).screen());
    // ADD_FAILURE records the failure without leaving the test, so the checks after the catch
    // still run.
    ADD_FAILURE() << "accepted";
  } catch (const fatal_error& e) {
    EXPECT_EQ(std::string(e.text()), " " + std::string(35, '=') + "\n ERROR: ELF value cannot exceed 1.0.\n");
  }
  report.close();
  // The check has to come before the sum is scaled and the xyz file is written: a refused run
  // leaves cond at 10.0 and no file, and its report ends at a rule line.
  EXPECT_DOUBLE_EQ(g.cond, 10.0);
  EXPECT_FALSE(std::filesystem::exists("mol_elf.xyz"));
  const auto lines = lines_of(read_file("run.pop"));
  EXPECT_EQ(lines.back(), std::string(" ") + std::string(61, '='));

  m.grf = {1.2f, 0.5f, 0.5f, 0.5f};  // passes
  EXPECT_NO_THROW(print_grid(g, m, report, test::call_io(g).screen()));
}

TEST_F(GridSummary, CubeSummaryOfADensityCube) {
  general_record g = two_atoms();
  g.okrho = g.okprint = true;
  // Only z is set in both centers and no norm is given, so the Norm column must be worked out from
  // the components and equal z.
  g.center_charge = {0.0, 0.0, 0.3};
  g.center_mass = {0.0, 0.0, 0.4};
  // Times dv 0.5 this gives the population of 10.0000.
  g.condrho = 20.0;
  // In atomic units: 2.0 times about 2.54175 debye gives the 5.0835 expected below. The norm is
  // supplied separately and converted by the same factor.
  g.dipolez = 2.0;
  g.norm_dipole = 2.0;
  mgrid_record m = cubic_grid();
  report_services services;
  services.nn = [] { return 9.2885669383; };
  report_file report;
  report.open("run.pop");
  print_cube(g, m, report, services);
  report.close();
  auto f15 = [](const std::string& v) { return rj(v, 15); };
  EXPECT_EQ(read_file("run.pop"),
            std::string(30, ' ') + f15("X") + f15("Y") + f15("Z") + f15("Norm") + "\n" +
                " Nuclear Center of Charges       " + f15("0.0000") + f15("0.0000") + f15("0.3000") + f15("0.3000") +
                "\n" + " Nuclear Center of Mass          " + f15("0.0000") + f15("0.0000") + f15("0.4000") +
                f15("0.4000") + "\n\n" + "Total Nucleus-Nucleus Energy (hartree) : " + rj("9.288567", 18) + "\n\n\n" +
                "Total population from integrated density: " + f15("10.0000") + "\n\n" +
                " Molecular Dipole(Debye)         " + f15("0.0000") + f15("0.0000") + f15("5.0835") + f15("5.0835") +
                "\n\n");
}

}  // namespace
}  // namespace quorvin
