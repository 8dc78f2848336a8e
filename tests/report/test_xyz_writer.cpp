// xyz writers: layouts built by hand, Angstrom conversion, weak-attractor removal.
#include <gtest/gtest.h>

#include "report/xyz_writer.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

// Checks the coordinate files written by writexyz, writexyzatt and writexyz_vmd against text built
// by hand. Positions go in as bohr and come out in Angstrom, times 0.52917706, with eight decimals
// in columns of 20. The tests fill the records directly and call a writer, then read back the xyz
// file and, in some cases, the notices on the screen, in the report and in print_results. The
// attractor list is numbered from 1 and the critical point list from 0, and writexyzatt may change
// both its list and the count passed to it.
class XyzWriter : public in_temp_dir {};

TEST_F(XyzWriter, AtomsInAngstrom) {
  general_record general;
  general.natoms = 3;
  general.atoms.resize(3);
  general.atoms[0].name = "O";
  general.atoms[0].xat = 1.0;  // 1 bohr = 0.52917706 Angstrom
  general.atoms[1].name = "H";
  general.atoms[1].yat = -2.0;
  general.atoms[2].name = "Cl";
  general.atoms[2].zat = 10.0;
  report_file report;
  report.open("run.pop");
  ::testing::internal::CaptureStdout();
  writexyz(general, report, test::call_io(general).screen(), "mol.xyz", 3);
  const std::string screen = ::testing::internal::GetCapturedStdout();
  report.close();
  // Names are padded to three characters, so Cl and the one-letter symbols keep the columns
  // aligned.
  EXPECT_EQ(read_file("mol.xyz"),
            "  3\n"
            "\n"
            "O  " + rj("0.52917706", 20) + rj("0.00000000", 20) + rj("0.00000000", 20) + "\n" +
            "H  " + rj("0.00000000", 20) + rj("-1.05835412", 20) + rj("0.00000000", 20) + "\n" +
            "Cl " + rj("0.00000000", 20) + rj("0.00000000", 20) + rj("5.29177060", 20) + "\n");
  // The name is padded to 80 characters, 7 plus 73 spaces. The report gets the same line as the
  // screen and one more blank line.
  const std::string line = " Atoms coordinates written in xyz file: mol.xyz" + std::string(73, ' ') + "\n";
  EXPECT_EQ(screen, line);
  EXPECT_EQ(read_file("run.pop"), line + "\n");
  EXPECT_EQ(read_file("print_results"), "  Atoms coordinates (Angstrom) in the xyz file: mol.xyz\n");

  // The count is normally three wide, as in "  3" above; a four-digit number has to widen the
  // field and not be cut.
  general.natoms = 1200;
  general.atoms.resize(1200);
  writexyz(general, report, test::call_io(general).screen(), "big.xyz", 1200);
  EXPECT_EQ(lines_of(read_file("big.xyz"))[0], "1200");
}

// Ten ELF attractors: the weak ones (|f| below the threshold) are removed wherever they
// stand in the list, the others keep their order, and the count drops to the kept number.
TEST_F(XyzWriter, AttractorListDropsExactlyTheWeakAttractors) {
  general_record general;
  general.noquiet = false;
  qct_record qct;
  qct.th_spurious = 0.05;
  // Entry 0 is unused, so ten attractors need eleven entries.
  qct.attractor.resize(11);
  // With the threshold at 0.05, attractors 2 (0.01) and 5 (-0.02) are weak. The negative value
  // shows that the size is compared, not the signed number.
  const double f[10] = {0.99, 0.01, 0.88, 0.87, -0.02, 0.86, 0.85, 0.84, 0.83, 0.82};
  for (int i = 1; i <= 10; ++i) {
    auto& a = qct.attractor[static_cast<std::size_t>(i)];
    a.name = i == 1 ? "C_core" : "V";
    // Coordinates and sym follow from the number i, so each line of the file tells which attractor
    // it came from.
    a.x = i;
    a.y = 0.0;
    a.z = -i;
    a.sym = i % 3;
    a.f = f[i - 1];
  }
  report_file report;
  report.open("run.pop");
  int nb = 10;
  writexyzatt(general, false, qct, report, test::call_io(general).screen(), "mol_elf_cpelf.xyz", nb);
  report.close();
  // nb is both input and output: 10 attractors go in and 8 remain.
  EXPECT_EQ(nb, 8);
  const auto lines = lines_of(read_file("mol_elf_cpelf.xyz"));
  // One count line, one blank line and eight attractors.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "       8");
  EXPECT_EQ(lines[1], "");
  // The name is cut to two characters, C_core to C_, and the last two columns are sym and f.
  EXPECT_EQ(lines[2], "C_ " + rj("0.52917706", 20) + rj("0.00000000", 20) + rj("-0.52917706", 20) + "   1 " +
                          rj("0.99000000", 20));
  // Attractor 3 (f = 0.88) follows attractor 1: attractor 2 (f = 0.01) is gone.
  EXPECT_EQ(lines[3], "V  " + rj("1.58753118", 20) + rj("0.00000000", 20) + rj("-1.58753118", 20) + "   0 " +
                          rj("0.88000000", 20));
  // The fourth line of points is attractor 6, as 6 x 0.52917706 = 3.17506236: both 2 and 5 are
  // gone before it.
  EXPECT_EQ(lines[5], "V  " + rj("3.17506236", 20) + rj("0.00000000", 20) + rj("-3.17506236", 20) + "   0 " +
                          rj("0.86000000", 20));
  EXPECT_EQ(lines[9], "V  " + rj("5.29177060", 20) + rj("0.00000000", 20) + rj("-5.29177060", 20) + "   1 " +
                          rj("0.82000000", 20));
  // The list in memory matches the file.
  EXPECT_DOUBLE_EQ(qct.attractor[2].f, 0.88);
  // The last kept attractor, number 10, has moved up to place 8.
  EXPECT_DOUBLE_EQ(qct.attractor[8].f, 0.82);
  EXPECT_EQ(read_file("run.pop"), " CP coordinates written xyz file: mol_elf_cpelf.xyz\n\n");
  EXPECT_EQ(read_file("print_results"), "  Critical points coordinates in the xyz file: mol_elf_cpelf.xyz\n");

  // Spin-orbit wavefunctions keep every attractor.
  for (int i = 1; i <= 10; ++i) qct.attractor[static_cast<std::size_t>(i)].f = f[i - 1];
  // The count must be set back as well, since the first call left it at 8. The same two values are
  // again below the threshold, so keeping all ten comes from the second argument being true.
  nb = 10;
  writexyzatt(general, true, qct, report, test::call_io(general).screen(), "so.xyz", nb);
  EXPECT_EQ(nb, 10);
  EXPECT_EQ(lines_of(read_file("so.xyz"))[0], "      10");
}

TEST_F(XyzWriter, DensityCriticalPointsCarryTheirSignature) {
  general_record general;
  // With okrho set the points come from qct.cp, which starts at 0; the attractor list stays empty
  // here.
  general.okrho = true;
  general.noquiet = false;
  qct_record qct;
  qct.cp.resize(2);
  qct.cp[0].name = "O1";
  qct.cp[0].sign = -3;
  qct.cp[0].x = qct.cp[0].y = 0.0;
  qct.cp[0].z = 2.0;
  qct.cp[1].name = "bcp";
  qct.cp[1].sign = -1;
  qct.cp[1].x = qct.cp[1].y = qct.cp[1].z = 0.0;
  report_file report;
  int nb = 2;
  writexyzatt(general, false, qct, report, test::call_io(general).screen(), "cp.xyz", nb);
  // The signature takes the place of sym, and no column for f follows. The name bcp is cut to two
  // characters, as for attractors.
  EXPECT_EQ(read_file("cp.xyz"),
            "       2\n\n"
            "O1 " + rj("0.00000000", 20) + rj("0.00000000", 20) + rj("1.05835412", 20) + "  -3\n" +
            "bc " + rj("0.00000000", 20) + rj("0.00000000", 20) + rj("0.00000000", 20) + "  -1\n");
}

TEST_F(XyzWriter, VmdListOfSaddleRingAndCagePoints) {
  mgrid_record mgrid;
  mgrid.filecpvmd = "mol_cp_vmd.xyz";
  qct_record qct;
  // The first point, of signature -3, is left out of this list, so four of the five are written.
  const int signs[5] = {-3, -1, -1, 1, 3};
  qct.cp.resize(5);
  for (int i = 0; i < 5; ++i) {
    qct.cp[static_cast<std::size_t>(i)].sign = signs[i];
    qct.cp[static_cast<std::size_t>(i)].x = 0.1 * i;
    qct.cp[static_cast<std::size_t>(i)].y = qct.cp[static_cast<std::size_t>(i)].z = 0.0;
  }
  writexyz_vmd(mgrid, qct, 5);
  const std::string zeros2 = rj("0.00000000", 20) + rj("0.00000000", 20);
  // The number in a label is the position in the full list counted from 1, so the first line is
  // bcp-2, not bcp-1. Labels are written whole, with one space after them.
  EXPECT_EQ(read_file("mol_cp_vmd.xyz"),
            "       4\n\n"
            "bcp-2 " + rj("0.05291771", 20) + zeros2 + "  -1\n" +
            "bcp-3 " + rj("0.10583541", 20) + zeros2 + "  -1\n" +
            "ring-4 " + rj("0.15875312", 20) + zeros2 + "   1\n" +
            "cage-5 " + rj("0.21167082", 20) + zeros2 + "   3\n");
}

// A point of rank 2 (signature -2, 0 or +2) gets no line and is not counted, so that the
// count in line 1 always equals the point lines that follow.
TEST_F(XyzWriter, VmdListCountsOnlyTheListedPoints) {
  mgrid_record mgrid;
  mgrid.filecpvmd = "mol_cp_vmd.xyz";
  qct_record qct;
  // Only the second point is listed, and it keeps its label bcp-2 although it is the only line.
  const int signs[4] = {0, -1, 2, -2};
  qct.cp.resize(4);
  for (int i = 0; i < 4; ++i) {
    critical_points& p = qct.cp[static_cast<std::size_t>(i)];
    p.sign = signs[i];
    p.x = p.y = p.z = 0.0;
  }
  writexyz_vmd(mgrid, qct, 4);
  const std::string zeros3 = rj("0.00000000", 20) + rj("0.00000000", 20) + rj("0.00000000", 20);
  EXPECT_EQ(read_file("mol_cp_vmd.xyz"), "       1\n\nbcp-2 " + zeros3 + "  -1\n");
}

TEST_F(XyzWriter, SurfaceExtremaOfTheElectrostaticPotential) {
  general_record general;
  general.okmep = true;
  general.okprint = true;
  general.ncp_mep = 3;
  // Each row holds x, y, z and the potential. The values are exact in binary, so their printed
  // decimals do not depend on float rounding.
  general.vs = {{1.0f, 2.0f, 3.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.25f}, {-1.0f, 0.5f, 0.0f, -0.125f}};
  qct_record qct;
  qct.attractor.resize(2);
  qct.attractor[1].f = 0.5;
  report_file report;
  report.open("run.pop");
  int nb = 1;
  ::testing::internal::CaptureStdout();
  writexyzatt(general, false, qct, report, test::call_io(general).screen(), "mep.xyz", nb);
  const std::string screen = ::testing::internal::GetCapturedStdout();
  report.close();
  // Minima run upwards from the lowest value and maxima downwards from the highest. With three
  // points each list has two rows, and the middle value, 0.25, stands in both. Unlike in the xyz
  // files, the coordinates are printed without conversion.
  const std::string rows_min = "X=  -1.000; Y=   0.500; Z=   0.000; MEP=   -0.125000\n"
                               "X=   0.000; Y=   0.000; Z=   1.000; MEP=    0.250000\n";
  const std::string rows_max = "X=   1.000; Y=   2.000; Z=   3.000; MEP=    0.500000\n"
                               "X=   0.000; Y=   0.000; Z=   1.000; MEP=    0.250000\n";
  const std::string tail = "VS MIN COORDINATES ON VdW SURFACE (0.0010 e.bohr**(-3)) \n" + rows_min +
                           "\nVS MAX COORDINATES ON VdW SURFACE (0.0010 e.bohr**(-3)) \n" + rows_max +
                           "============================================\n\n";
  const std::string notice = " CP coordinates written xyz file: mep.xyz\n";
  // Screen and report differ in two places: the report has a space at the end of the heading and
  // one more blank line at the end.
  EXPECT_EQ(screen, notice + "\nMolecular Electrostatic Potential Analysis on Vdw Surfaces ======\n" + tail);
  EXPECT_EQ(read_file("run.pop"),
            notice + "\nMolecular Electrostatic Potential Analysis on Vdw Surfaces ====== \n" + tail + "\n");
}

}  // namespace
}  // namespace quorvin
