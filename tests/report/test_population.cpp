// Report section 0: population tables, fragment block, condensed Fukui and dual-descriptor
// tables. Expected texts are built from the quoted layouts.
#include <gtest/gtest.h>

#include "report/population.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

// Four basins; basin 3 is not kept.
struct basins4 {
  general_record general;
  wfn_record wfn;
  mgrid_record mgrid;
  qct_record qct;
  basins4() {
    general.okrho = true;
    general.natoms = 3;
    general.atoms.resize(3);
    mgrid.nbas = 4;
    // Basins are numbered from 1, so four basins need five entries and entry 0 stays unused. The
    // set calls below index this vector directly, so the resize has to come first.
    qct.bas.resize(5);
    set(1, "O1", 8, 12.5, 8.9);
    set(2, "  H2", 1, 30.25, 0.55);
    set(3, "H3", 1, 30.25, 0.55);
    set(4, "NNA4", 1, 0.5, 0.0);
    qct.bas[3].keep = false;
  }
  // Fills the fields every table needs and leaves the others (err, sd, homo, lumo, keep) as they
  // were, so each test sets just the columns it checks.
  void set(int i, const char* name, int z, double vol, double pop) {
    basin& b = qct.bas[static_cast<std::size_t>(i)];
    b.name = name;
    b.z = z;
    b.vol = vol;
    b.pop = pop;
  }
};

// Builds the start of a table row: number in 3 columns, a blank, the label and the volume in 8.
// The label is not padded here, so callers must pass exactly 16 characters or the volume column
// shifts.
const std::string row_prefix(int i, const std::string& label16, const std::string& vol) {
  return rj(std::to_string(i), 3) + " " + label16 + rj(vol, 8);
}
std::string c9(const std::string& v) { return "  " + rj(v, 9); }

class PopulationSection : public in_temp_dir {
 protected:
  // Prints section 0 and returns the file's text. The report is closed before it is read, so
  // buffered output is on disk. The basins come by non-const reference because printing changes
  // them, and the tests check those changes afterwards.
  std::string run(basins4& b) {
    report_file report;
    report.open("run.pop");
    print_pop(b.general, b.wfn, b.mgrid, b.qct, report, 0);
    report.close();
    return read_file("run.pop");
  }
};

TEST_F(PopulationSection, ClosedShellTableTotalsAndFragments) {
  basins4 b;
  b.general.okma = true;
  b.general.atoms[0].ma = true;  // fragment A: atom 1; basin 4 lies beyond the atom list
  // The charge is z minus the population: 8 - 8.9 = -0.9 for O1 and 1 - 0.55 = 0.45 for H2, whose
  // leading blanks are dropped in this table. The total of 10.000 includes the 0.55 of basin 3,
  // which has no row. Fragment B gets what is not in A: 0.55 + 0.55 + 0 = 1.100.
  const std::string expected =
      "\n\n  Populations\n"
      " ==================\n"
      "\n\n  basin" + std::string(17, ' ') + "vol." + std::string(6, ' ') + "pop." + std::string(6, ' ') + "q.\n\n\n" +
      row_prefix(1, "O1              ", "12.500") + c9("8.9000") + c9("-0.9000") + "\n" +
      row_prefix(2, "H2              ", "30.250") + c9("0.5500") + c9("0.4500") + "\n" +
      row_prefix(4, "NNA4            ", "0.500") + c9("0.0000") + c9("1.0000") + "\n" +
      "\n\n Total population" + rj("10.000", 12) + "\n\n" +
      " " + std::string(34, '=') + "\n" +
      " Total MA population" + rj("8.900", 14) + "\n" +
      " Total MB population" + rj("1.100", 14) + "\n" +
      " " + std::string(34, '=') + "\n";
  EXPECT_EQ(run(b), expected);
  // Every population (kept or not) is raised by 1e-10 in the table.
  EXPECT_DOUBLE_EQ(b.qct.bas[4].pop, 1e-10);
  EXPECT_DOUBLE_EQ(b.qct.bas[3].pop, 0.55 + 1e-10);
}

TEST_F(PopulationSection, OpenShellTableWithErrorColumn) {
  basins4 b;
  b.wfn.okuhf = true;
  b.general.okpoperror = true;
  b.qct.bas[1].err = 0.0012;
  b.qct.bas[1].sd = 1.25;
  b.qct.bas[2].sd = -0.125;
  // Basin 3 has no row, yet its spin density enters the sum: 1.25 - 0.125 + 0.5 = 1.625.
  b.qct.bas[3].sd = 0.5;
  const std::string text = run(b);
  const std::string head = "\n\n  basin" + std::string(17, ' ') + "vol." + std::string(6, ' ') + "pop." +
                           std::string(6, ' ') + "q." + std::string(9, ' ') + "Error" + std::string(4, ' ') +
                           "Spin Density\n\n\n";
  EXPECT_NE(text.find(head), std::string::npos) << text;
  EXPECT_NE(text.find(row_prefix(1, "O1              ", "12.500") + c9("8.9000") + c9("-0.9000") + c9("0.0012") +
                      c9("1.2500") + "\n"),
            std::string::npos)
      << text;
  // The totals count the basin without a row.
  EXPECT_NE(text.find("\n\nTotal population" + rj("10.000", 14) + "\nTotal spin density" + rj("1.625", 12) + "\n\n"),
            std::string::npos)
      << text;
}

// With both okhomo and oklumo set, f+ is lumo, f- is homo, f0 their mean and DD = f+ - f-. Basin 1
// gives 0.3 - 0.1 = 0.2 and is electrophilic (nuc 0); basin 4 gives -0.5 and is nucleophilic (nuc
// 1). An unclassified basin has nuc -1.
TEST_F(PopulationSection, DualDescriptorTableAndClasses) {
  basins4 b;
  b.general.okmo = true;  // no population part
  b.general.oksuper = b.general.okhomo = b.general.oklumo = true;
  // Fourteen characters: this table cuts names to 10, giving LONGBASINN, and keeps the leading
  // blanks of "  H2".
  b.qct.bas[1].name = "LONGBASINNAME1";
  b.qct.bas[1].lumo = 0.3;
  b.qct.bas[1].homo = 0.1;
  b.qct.bas[2].lumo = 0.0;
  b.qct.bas[2].homo = 0.01;  // dd exactly -0.01: no class
  b.qct.bas[4].lumo = 0.0;
  b.qct.bas[4].homo = 0.5;
  const std::string expected =
      "\n\n  Condensed Canonical Ensemble Dual Descriptor\n"
      "\n\n  --------------------------------------------\n"
      "   basin     " "    f+       f-       f0      DD\n"
      "----------------------------------------------------\n"
      "  1 LONGBASINN" + rj("0.300", 8) + rj("0.100", 8) + rj("0.200", 8) + rj("0.200", 8) + " Elec.\n" +
      "  2   H2      " + rj("0.000", 8) + rj("0.010", 8) + rj("0.005", 8) + rj("-0.010", 8) + "      \n" +
      "  4 NNA4      " + rj("0.000", 8) + rj("0.500", 8) + rj("0.250", 8) + rj("-0.500", 8) + " Nucl.\n" +
      "\n\n total DD basin condensation" + rj("-0.310", 12) + "\n\n";
  EXPECT_EQ(run(b), expected);
  EXPECT_EQ(b.qct.bas[1].nuc, 0);
  EXPECT_EQ(b.qct.bas[2].nuc, -1);
  EXPECT_EQ(b.qct.bas[4].nuc, 1);
  EXPECT_EQ(b.qct.bas[3].nuc, -1);
  EXPECT_DOUBLE_EQ(b.qct.bas[3].dd, 0.0);  // not kept: not raised
}

// With okhomo but not oklumo, the homo values are printed in the population column, without a
// charge.
TEST_F(PopulationSection, NucleophilicTableRaisesKeptBasinsOnly) {
  basins4 b;
  b.general.okmo = true;
  b.general.oksuper = b.general.okhomo = true;
  b.qct.bas[1].homo = 0.75;
  b.qct.bas[2].homo = 0.125;
  // This value must stay out of the sum: 0.75 + 0.125 = 0.875, where the total in the population
  // table does count basin 3.
  b.qct.bas[3].homo = 0.5;
  const std::string expected =
      "\n\n  Condensed Canonical Ensemble Nucleophilic Fukui\n"
      " ==================\n"
      "\n\n  basin" + std::string(17, ' ') + "vol." + std::string(6, ' ') + "pop." + std::string(6, ' ') + "  \n\n\n" +
      row_prefix(1, "O1              ", "12.500") + c9("0.7500") + "\n" +
      row_prefix(2, "  H2            ", "30.250") + c9("0.1250") + "\n" +
      row_prefix(4, "NNA4            ", "0.500") + c9("0.0000") + "\n" +
      "\n\n total basin condensation" + rj("0.875", 12) + "\n\n";
  EXPECT_EQ(run(b), expected);
  EXPECT_DOUBLE_EQ(b.qct.bas[3].homo, 0.5);
}

TEST_F(PopulationSection, OtherCodesAndShortTablesWriteNothingAndStayInBounds) {
  basins4 b;
  b.mgrid.nbas = 9;  // more basins than the table holds
  report_file report;
  report.open("run.pop");
  // Code 3 has no output here, so the file is created but stays empty.
  print_pop(b.general, b.wfn, b.mgrid, b.qct, report, 3);
  report.close();
  EXPECT_EQ(read_file("run.pop"), "");
  // The same oversized nbas is now used with code 0, which loops over basins: the table must stop
  // at the four that exist and still reach its total line.
  EXPECT_NE(run(b).find("\n\n Total population"), std::string::npos);
}

}  // namespace
}  // namespace quorvin
