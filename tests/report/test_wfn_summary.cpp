// Wavefunction block of the report and the end of wavefunction-only runs.
#include <gtest/gtest.h>

#include "report/wfn_summary.hpp"
#include "report_fixture.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

// Builds by hand a small state with known numbers, so that the report block can be compared
// character by character and the end of a run checked without a wavefunction file. The services
// return fixed values in place of integrals. Each test takes a fresh copy, changes the flags it
// needs, then calls print_wfn or end_wv and reads the files written. The results that print_wfn
// stores back in the state are checked as well.
struct water {
  run_state s;
  report_services services;
  water() {
    general_record& g = s.general;
    g.natoms = 4;
    g.atoms.resize(4);
    const char* names[4] = {"O", "H", "H", "X"};
    for (int i = 0; i < 4; ++i) g.atoms[static_cast<std::size_t>(i)].name = names[i];
    g.atoms[1].xat = 1.0;
    g.norbcore = 1;
    g.total_charge = 0.6;  // cut to 0: recomputed
    // Only z is set in both centres, so the Norm column must repeat it: 0.1000 and 0.2000.
    g.center_charge = {0.0, 0.0, 0.1};
    g.center_mass = {0.0, 0.0, 0.2};
    g.inertie = {{{1.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 3.0}}};
    // Printed in Debye: 0.865110 atomic units times about 2.5417 gives 2.1989, with the sign kept
    // in the z column and dropped in the norm.
    g.dipolez = -0.865110;
    g.norm_dipole = 0.865110;
    // The diagonal sums to zero, which the Trace column must show. The printed values carry a
    // factor of about 1.345: 0.5 becomes 0.6725 and -0.25 becomes -0.3363.
    g.traceless_qua = {{{0.5, 0.0, 0.0}, {0.0, -0.25, 0.0}, {0.0, 0.0, -0.25}}};
    s.wfn.filewfn = "h2o.wfn";
    s.wfn.nmol = 7;
    s.wfn.ngto = 36;
    s.wfn.mos.resize(7);
    const double e[7] = {-20.55, -1.35, -0.71, -0.57, -0.498, 0.213, 0.31};
    // Five filled orbitals give 10 electrons. The two empty ones make seven, enough to force a
    // second row, since the report prints five values per row.
    for (int k = 0; k < 7; ++k) {
      s.wfn.mos[static_cast<std::size_t>(k)].occ = k < 5 ? 2.0f : 0.0f;
      s.wfn.mos[static_cast<std::size_t>(k)].energy = e[k];
    }
    services.charge = [] { return 10.0; };
    services.nn = [] { return 9.2885669383; };
    services.ke = [] { return 75.85964332; };
    // Together with the kinetic value this gives the one-electron line: 75.859643 - 199 =
    // -123.140357.
    services.pe = [] { return -199.0; };
  }
};

// Cells of the centre and moment tables are 15 wide; the orbital rows use 12 and the energies 18.
std::string f15(const std::string& v) { return rj(v, 15); }

class WavefunctionSummary : public in_temp_dir {};

TEST_F(WavefunctionSummary, ClosedShellBlockWithFragmentsAndEnergies) {
  water w;
  w.s.general.okma = true;
  // Indices 0 and 2 are marked, and the report numbers atoms from 1: MA lists 1 3, and the
  // unmarked atoms fall to MB as 2 4.
  w.s.general.atoms[0].ma = w.s.general.atoms[2].ma = true;
  w.s.general.okawv = true;
  report_file report;
  report.open("run.pop");
  print_wfn(w.s.general, w.s.wfn, w.s.supermolecule, report, w.services);
  // The report is closed before it is read back, so that all its text is in the file.
  report.close();
  const std::string head = "                              " + f15("X") + f15("Y") + f15("Z");
  // The whole block is compared at once, so a changed space, width or blank line fails the test.
  // The file name, for example, fills a field of 25: 7 characters and 18 spaces.
  const std::string expected =
      "\n " + std::string(61, '=') + "\n" +
      " ================ WAVEFUNCTION ANALYSIS=======================\n"
      "   Wfn file name: h2o.wfn" + std::string(18, ' ') + "\n" +
      "   7 molecular orbitals/2c-spinors\n"
      "  36 primitive functions\n"
      "   4 atomic centres\n"
      "   1 inner molecular orbitals/2c-spinors\n"
      "  Restricted closed-shell wavefunction \n"
      "\n"
      "  Supermolecule == \n"
      "  MA atoms: 1 3\n"
      "  MB atoms: 2 4\n"
      " " + std::string(28, '=') + "\n" +
      "\n"
      " Orbitals Occupation numbers:\n" +
      rj("2.000", 12) + rj("2.000", 12) + rj("2.000", 12) + rj("2.000", 12) + rj("2.000", 12) + "\n" +
      rj("0.000", 12) + rj("0.000", 12) + "\n" +
      " Total Population from occupations: " + rj("10.000", 12) + "\n" +
      " Orbitals Energies(hartree):\n" +
      rj("-20.550", 12) + rj("-1.350", 12) + rj("-0.710", 12) + rj("-0.570", 12) + rj("-0.498", 12) + "\n" +
      rj("0.213", 12) + rj("0.310", 12) + "\n" +
      "\n"
      "\n"
      " Total population from integrated density: " + rj("10.0000", 20) + "\n" +
      "\n" + head + f15("Norm") + "\n" +
      " Nuclear Center of Charges       " + f15("0.0000") + f15("0.0000") + f15("0.1000") + f15("0.1000") + "\n" +
      " Nuclear Center of Mass          " + f15("0.0000") + f15("0.0000") + f15("0.2000") + f15("0.2000") + "\n" +
      "\n" + head + f15("Trace/Norm") + "\n" +
      "\n" +
      " Inertia Principal               " + f15("1.0000") + f15("2.0000") + f15("3.0000") + f15("6.0000") + "\n" +
      "\n" +
      " Molecular Dipole(Debye)         " + f15("0.0000") + f15("0.0000") + f15("-2.1989") + f15("2.1989") + "\n" +
      "\n" + "                              " + f15("XX") + f15("YY") + f15("ZZ") + f15("Trace") + "\n" +
      " Traceless Quadrupole(Bohr.Debye)" + f15("0.6725") + f15("-0.3363") + f15("-0.3363") + f15("0.0000") + "\n" +
      "\n"
      "\n"
      "Energies (hartree) :\n"
      "====================\n"
      "Nucleus-Nucleus (NN)  : " + rj("9.288567", 18) + "\n" +
      "Kinetic (T)           : " + rj("75.859643", 18) + "\n" +
      "Electron-Nucleus (EN) : " + rj("-199.000000", 18) + "\n" +
      "---------------------\n"
      "One-Electron : T + EN : " + rj("-123.140357", 18) + "\n" +
      "\n";
  EXPECT_EQ(read_file("run.pop"), expected);
  // The starting 0.6 has been replaced by the count from services.charge.
  EXPECT_DOUBLE_EQ(w.s.general.total_charge, 10.0);
  EXPECT_DOUBLE_EQ(w.s.general.nunu, 9.2885669383);
  // Only the sum of the kinetic and electron-nucleus parts is checked here, not each one.
  EXPECT_DOUBLE_EQ(w.s.general.ken + w.s.general.enu, 75.85964332 - 199.0);
}

TEST_F(WavefunctionSummary, SpinOrbitBlockHasNoOrbitalLinesAndKeepsAStoredCount) {
  water w;
  w.s.wfn.okrhf = false;
  w.s.wfn.okuhf = w.s.wfn.oknat = w.s.wfn.okso = true;
  // Unlike the 0.6 set by water, 9.0 does not cut to 0, so it is printed as it stands; a
  // recomputed count would have shown 10.0000.
  w.s.general.total_charge = 9.0;
  w.services.charge = nullptr;  // not needed: the stored count is kept
  report_file report;
  report.open("run.pop");
  print_wfn(w.s.general, w.s.wfn, w.s.supermolecule, report, w.services);
  report.close();
  const std::string text = read_file("run.pop");
  // The population line must follow the three wavefunction lines after nothing but blank lines,
  // which rules out both the occupation and the energy rows between them.
  EXPECT_NE(text.find(" Unrestricted open shell wavefunction \n Natural orbitals\n 2c-spinors wavefunction\n\n\n"
                      " Total population from integrated density: " + rj("9.0000", 20)),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Occupation"), std::string::npos);
}

TEST_F(WavefunctionSummary, EndOfAWavefunctionOnlyRun) {
  water w;
  w.s.general.okwv = true;
  w.s.general.outfile = "h2o_wv.pop";
  w.s.general.in_name_file = "h2o";
  w.s.general.nbarg = 1;
  w.s.general.arguments = {"wfn:h2o.wfn"};
  report_file report;
  report.open(w.s.general.outfile);
  report.write("earlier lines\n");
  ::testing::internal::CaptureStdout();
  // Catching run_stop here lets the test go on to end the stdout capture and look at the files.
  try {
    end_wv(w.s.general, w.s.wfn, w.s.mgrid, w.s.qct, w.s.supermolecule, report, test::call_io(w.s.general).screen(),
           w.services);
  } catch (const run_stop& e) {
    EXPECT_EQ(e.status(), exit_ok);
  }
  const std::string screen = ::testing::internal::GetCapturedStdout();
  // end_wv closes the report itself, so the file can be read without a close() in the test.
  EXPECT_FALSE(report.is_open());
  EXPECT_EQ(read_file("h2o_wv.pop"), "earlier lines\n  Normal Termination.\n");
  // The file name is padded to 80 characters: 10 for h2o_wv.pop and 70 spaces. The escape codes
  // colour only the text before it.
  EXPECT_EQ(lines_of(screen)[0], " \033[93m ==== Results are written in the output file: \033[0mh2o_wv.pop" +
                                     std::string(70, ' '));
  EXPECT_NE(screen.find("\n  Normal Termination.\n"), std::string::npos);
  // The atom named X counts too, so the first line is 4, right-aligned in three columns.
  EXPECT_EQ(lines_of(read_file("h2o.xyz"))[0], "  4");
  const std::string sum = read_file("data.sum");
  EXPECT_EQ(sum.find("BASINS"), std::string::npos);
  EXPECT_NE(sum.find(" wfn:h2o.wfn\n"), std::string::npos);
  EXPECT_NE(sum.find("OUTPUT FILES : \n"), std::string::npos);
}

}  // namespace
}  // namespace quorvin
