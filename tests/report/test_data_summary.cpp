// "data.sum" and the per-field summary: sections built from the quoted layouts.
#include <gtest/gtest.h>

#include "report/data_summary.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

// Inputs of one print_data call: two atoms, three basins, a cubic grid and two arguments, all with
// values that print exactly in the columns checked below. A test builds one, changes the fields it
// is about and calls write(), so a new default here changes the expected text of several tests.
struct elf_run {
  general_record general;
  wfn_record wfn;
  mgrid_record mgrid;
  qct_record qct;
  supermolecule_record sm;
  report_services services;
  elf_run() {
    general.okelf = general.okwfn = true;
    general.noquiet = false;
    general.natoms = 2;
    general.atoms.resize(2);
    general.atoms[0].name = "O";
    general.atoms[0].zat = 0.2;
    general.atoms[1].name = "H";
    general.atoms[1].xat = 1.5;
    general.atoms[1].zat = -0.8;
    wfn.nmol = 3;
    wfn.ngto = 10;
    mgrid.nbas = 3;
    // Basins are numbered from 1 here, as in the printed rows: four elements hold nbas = 3 basins
    // and element 0 keeps its defaults. The atoms above start at element 0.
    qct.bas.resize(4);
    set(1, "C(O)", 0.0, 0.0, 0.2, 2.1);
    set(2, "V(O,H)", 0.75, 0.0, -0.3, 0.004);
    set(3, "V(O)", -0.5, 0.25, 0.6, 4.5);
    mgrid.npx = 40;
    mgrid.npy = 41;
    mgrid.npz = 42;
    mgrid.dx = mgrid.dy = mgrid.dz = 0.25;
    // Angles are in radians: pi/2 must come out as 90.00 degrees in the grid section.
    mgrid.alfa = mgrid.beta = mgrid.gama = 1.5707963267948966;
    mgrid.a = mgrid.b = mgrid.c = 10.0;
    mgrid.systeme = "cubic";
    general.xorigin = general.xmin = -5.0;
    general.yorigin = general.ymin = -5.0;
    general.zorigin = general.zmin = -5.0;
    general.xmax = general.ymax = general.zmax = 5.0;
    general.center_mass = {0.0, 0.0, 0.1};
    general.nbarg = 2;
    // The blanks around the first argument are deliberate: the list in data.sum must show it
    // trimmed, after a single blank.
    general.arguments = {"  wfn:h2o.wfn  ", "function:elf"};
  }
  // Fills basin i, which must be 1 to 3 because the index is not checked against the size of
  // qct.bas.
  void set(int i, const char* name, double x, double y, double z, double pop) {
    basin& b = qct.bas[static_cast<std::size_t>(i)];
    b.name = name;
    b.xbas = x;
    b.ybas = y;
    b.zbas = z;
    b.pop = pop;
  }
  // Runs print_data on the fields as they stand at the call, so every change must come before it.
  // The files land in the current directory.
  void write(bool flag = true) { print_data(general, wfn, mgrid, qct, sm, services, test::call_io(general).screen(), flag); }
};

std::string f12(const std::string& v) { return rj(v, 12); }

class DataSummary : public in_temp_dir {};

TEST_F(DataSummary, ElfRunWithBasinsGridAndArguments) {
  elf_run r;
  // The fixture switches this off; with it on, the single line naming data.sum is expected on the
  // console, and nothing about data_elf.sum.
  r.general.noquiet = true;
  // The old text must be gone afterwards, which shows that the per-field summary is replaced and
  // not appended to. Basin 2 (0.004) is left out there, yet V(O) keeps its number 3.
  write_file("data_elf.sum", "stale\n");
  ::testing::internal::CaptureStdout();
  r.write();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  written in the file:   data.sum\n");
  // The complete file is compared, so the order of the sections and the blank lines count too. The
  // total 6.6040 is 2.1 + 0.004 + 4.5, so the small basin is included here. The fourth
  // Center_of_Mass number equals the length of (0, 0, 0.1).
  const std::string expected =
      "    2 atomic centres.\n"
      "    3 molecular orbitals.\n"
      "   10 primitive functions.\n"
      " " + std::string(36, '=') + "\n"
      " ATOMS COORDINATES (a.u.)\n"
      "  1 O  " + f12("0.0000") + f12("0.0000") + f12("0.2000") + "\n" +
      "  2 H  " + f12("1.5000") + f12("0.0000") + f12("-0.8000") + "\n" +
      " " + std::string(36, '=') + "\n" +
      " BASINS COORDINATES (a.u.) AND POPULATIONS/CHARGES (e).\n" +
      "  1_C(O)            _" + f12("0.0000") + "_" + f12("0.0000") + "_" + f12("0.2000") + "_" + f12("2.1000") + "\n" +
      "  2_V(O,H)          _" + f12("0.7500") + "_" + f12("0.0000") + "_" + f12("-0.3000") + "_" + f12("0.0040") + "\n" +
      "  3_V(O)            _" + f12("-0.5000") + "_" + f12("0.2500") + "_" + f12("0.6000") + "_" + f12("4.5000") + "\n" +
      "Total population/charge:" + f12("6.6040") + "\n" +
      "\n"
      "\n"
      " =========== Grid Parameters (bohr) ==========================\n"
      "  origin " + f12("-5.0000") + f12("-5.0000") + f12("-5.0000") + "\n" +
      "  min    " + f12("-5.0000") + f12("-5.0000") + f12("-5.0000") + "\n" +
      "  max    " + f12("5.0000") + f12("5.0000") + f12("5.0000") + "\n" +
      "  step   " + f12("0.2500") + f12("0.2500") + f12("0.2500") + "\n" +
      "  grid points " + rj("40", 8) + rj("41", 8) + rj("42", 8) + "\n" +
      "Alpha =   90.00 degrees\n"
      "Beta  =   90.00 degrees\n"
      "Gamma =   90.00 degrees\n"
      "a= 10.00 Bohr\n"
      "b= 10.00 Bohr\n"
      "c= 10.00 Bohr\n"
      " System  cubic       cell.\n"
      "Center_of_Mass " + rj("0.00000", 15) + rj("0.00000", 15) + rj("0.10000", 15) + rj("0.10000", 15) + "\n" +
      " " + std::string(32, '=') + "\n" +
      " 2 USED ARGUMENTS:\n"
      " wfn:h2o.wfn\n"
      " function:elf\n"
      " " + std::string(32, '=') + "\n" +
      "OUTPUT FILES : \n";
  EXPECT_EQ(read_file("data.sum"), expected);
  // Per-field summary: rows of basins holding more than 0.005 electrons, blank separated.
  EXPECT_EQ(read_file("data_elf.sum"),
            "  1_C(O)            _" + f12("0.0000") + " " + f12("0.0000") + " " + f12("0.2000") + " " + f12("2.1000") +
                "\n" + "  3_V(O)            _" + f12("-0.5000") + " " + f12("0.2500") + " " + f12("0.6000") + " " +
                f12("4.5000") + "\n");
}

TEST_F(DataSummary, FastModeMolecularDataAndLocalisationIndices) {
  elf_run r;
  r.general.okfwv = true;
  r.general.sokcp = "n";
  r.general.levelpop = "cov";
  // With zeros off the diagonal the principal moments are the diagonal itself, so the INERTIA line
  // can be read straight from this matrix.
  r.general.inertie = {{{1.0, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 3.5}}};
  // One atomic unit of dipole is printed in debye, hence 2.54175 in the last column of the DIPOLE
  // line.
  r.general.dipolez = 1.0;
  r.general.atoms[0].q_mulliken = -0.8688;
  r.general.atoms[1].q_mulliken = 0.4344;
  r.services.charge = [] { return 10.0; };
  // Row 0 and column 0 are padding, as in qct.bas. LI is twice the diagonal: 1, 2, 3 give 2, 4, 6.
  // DI is twice the part above it, one line per basin: 0.25 and 0.5 give 0.5 and 1.0, then 0.125
  // gives 0.25, and the last basin has no partner left, which leaves an empty line.
  r.qct.ldm = {{0, 0, 0, 0}, {0, 1.0, 0.25, 0.5}, {0, 0.25, 2.0, 0.125}, {0, 0.5, 0.125, 3.0}};
  // The other two counts stay at 40 and 41, so one zero count is enough to drop the section.
  r.mgrid.npz = 0;  // no grid section
  r.write(false);
  const std::string text = read_file("data.sum");
  // Searched for as one piece, so these lines must follow each other with nothing in between.
  // POP_ELF lists all three basins, including the one of 0.004.
  const std::string expected_e =
      "Center_of_Mass " + rj("0.00000", 15) + rj("0.00000", 15) + rj("0.10000", 15) + rj("0.10000", 15) + "\n" +
      "TOTAL_CHARGE" + rj("10.00000", 15) + "\n" +
      "INERTIA" + rj("1.00000", 15) + rj("2.00000", 15) + rj("3.50000", 15) + "\n" +
      "DIPOLE" + rj("0.00000", 15) + rj("0.00000", 15) + rj("2.54175", 15) + "\n" +
      "MULLIKEN" + rj("-0.869", 8) + rj("0.434", 8) + "\n" +
      "POP_ELF    " + rj("2.100", 10) + rj("0.004", 10) + rj("4.500", 10) + "\n" +
      "LI\n" + rj("2.00000", 15) + rj("4.00000", 15) + rj("6.00000", 15) + "\n" +
      "DI\n" + rj("0.50000", 15) + rj("1.00000", 15) + "\n" + rj("0.25000", 15) + "\n" + "\n" +
      " " + std::string(32, '=') + "\n";
  EXPECT_NE(text.find(expected_e), std::string::npos) << text;
  EXPECT_EQ(text.find("BASINS"), std::string::npos);
  EXPECT_EQ(text.find("Grid Parameters"), std::string::npos);
}

TEST_F(DataSummary, CriticalPointCountMatchesTheBlocksThatFollow) {
  elf_run r;
  r.general.okwfn = false;
  r.general.okelf = false;
  r.general.okrho = true;
  r.general.okfwv = true;
  r.general.okpop = false;
  r.general.save_ncp = 5;  // more than the list holds
  // Critical points are stored from element 0, unlike the basins, while their BEGIN lines count
  // from 1.
  r.qct.cp.resize(2);
  r.qct.cp[0].x = 1.0;
  r.qct.cp[0].y = r.qct.cp[0].z = 0.0;
  r.qct.cp[0].sign = -3;
  r.qct.cp[1].sign = -1;
  r.qct.cp[1].sym = 1;
  int calls = 0;
  // Stands in for the field evaluation and counts its calls: one per stored point is expected, so
  // 2 and not the 5 of save_ncp.
  r.services.sample_point = [&](double, double, double) {
    ++calls;
    point_samples s;
    s.rho = 0.25;
    s.near_atom = 1;
    return s;
  };
  r.write(false);
  EXPECT_EQ(calls, 2);
  const auto lines = lines_of(read_file("data.sum"));
  const auto count = std::find(lines.begin(), lines.end(), "NB_CRTICAL_POINT" + rj("2", 6));
  // Must stop the test here, since the lines below read past this iterator.
  ASSERT_NE(count, lines.end());
  EXPECT_EQ(*(count + 1), "SECTION_CRITICAL_POINTS");
  EXPECT_EQ(*(count + 2), "BEGIN" + rj("1", 7));
  // The integers sign and sym are printed as reals in the same 15 columns as the coordinates: -3
  // becomes -3.00000.
  EXPECT_EQ(*(count + 3), "X Y Z SIGN SYM" + rj("1.00000", 15) + rj("0.00000", 15) + rj("0.00000", 15) +
                              rj("-3.00000", 15) + rj("0.00000", 15));
  EXPECT_EQ(*(count + 4), " RHO" + rj("0.25000000", 25));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "END"), 2);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("BEGIN", 0) == 0; }), 2);
}

TEST_F(DataSummary, CoreValenceBondRunEndsAfterTheArgumentsWithClosedFiles) {
  elf_run r;
  r.general.okcvb = true;
  r.general.noquiet = true;
  ::testing::internal::CaptureStdout();
  r.write();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const auto lines = lines_of(read_file("data.sum"));
  // The last argument is the last line: neither the closing rule nor the "OUTPUT FILES" line
  // follows. The console stays empty although noquiet is set.
  EXPECT_EQ(lines.back(), " function:elf");
  EXPECT_FALSE(read_file("data_elf.sum").empty());
}

TEST_F(DataSummary, PerFieldNamesAndPointValueRuns) {
  general_record g;
  struct row {
    bool elf, mep, elfx, homo, lumo;
    const char* name;
  };
  // The elfx rows need okelfx: with homo and lumo both set lumo decides the ending, and without
  // elfx the two flags change nothing, as the last row shows.
  const row rows[] = {{false, false, false, false, false, "data_rho.sum"},
                      {true, false, false, false, false, "data_elf.sum"},
                      {false, true, false, false, false, "data_mep.sum"},
                      {false, false, true, true, false, "data_elfx_elh.sum"},
                      {false, false, true, true, true, "data_elfx_elu.sum"},
                      {false, false, false, true, true, "data_rho.sum"}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // All five flags are set on each pass because g is shared by the rows.
    g.okelf = r.elf;
    g.okmep = r.mep;
    g.okelfx = r.elfx;
    g.okhomo = r.homo;
    g.oklumo = r.lumo;
    EXPECT_EQ(per_field_summary_name(g), r.name);
  }
  elf_run run;
  run.general.okval = true;
  // A run with okval must remove an earlier per-field summary, not merely skip writing it;
  // data.sum is still written.
  write_file("data_elf.sum", "stale\n");
  run.write();
  EXPECT_FALSE(std::filesystem::exists("data_elf.sum"));
  EXPECT_TRUE(std::filesystem::exists("data.sum"));
}

// A number too wide for its field is written in exponent form in its own columns, so the rows
// keep their separators and the value reads back; asterisks in the run's own words (the argument
// list) are text and are written as given.
TEST_F(DataSummary, NumbersTooWideForTheirFieldsKeepTheirColumns) {
  elf_run wide;
  wide.general.arguments = {"wfn:a**b.wfn", "function:elf"};
  // In f12.4 this would need 18 characters, 13 digits before the point and 5 after. The exponent
  // form 1.500000E12 takes 11, which leaves one blank after the separator.
  wide.qct.bas[3].pop = 1.5e12;  // "(i3,"_",a16,"_",f12.4,...)" rows and the POP line hold 12 digits at most
  write_file("data.sum", "stale\n");
  wide.write();
  const std::string sum = read_file("data.sum");
  const std::string row = "3_V(O)" + std::string(12, ' ') + "_     -0.5000_      0.2500_      0.6000_ 1.500000E12\n";
  EXPECT_NE(sum.find(row), std::string::npos) << sum;
  // The last field split at its separator, as the readers of the summary do.
  EXPECT_EQ(parse_real(row.substr(row.rfind('_') + 1)), 1.5e12);
  // Three asterisks are searched for, so the two in the argument a**b.wfn do not match.
  EXPECT_EQ(sum.find("***"), std::string::npos) << sum;
  EXPECT_NE(sum.find("\n wfn:a**b.wfn\n"), std::string::npos) << sum;
  EXPECT_TRUE(std::filesystem::exists("data_elf.sum"));
}

}  // namespace
}  // namespace quorvin
