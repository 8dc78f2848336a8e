// The localisation-delocalisation file: its layout, the covariance results formed from it, a run
// that reads it back instead of integrating, and the files such a run refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/formatted_io.hpp"
#include "populations/covariance.hpp"
#include "populations_test_util.hpp"

namespace quorvin {
namespace {

using namespace population_test;

// A run with `readldm` on the molecule tests/data/<name>: only the covariance analysis, from the
// file "<name>_ldm.txt" of the working directory.
void reading_run(run_state& r, const std::string& name) {
  test::load_molecule(r, name);
  r.general.okreadldm = true;
  r.general.okbas = false;
  r.general.in_name_file = name;
  std::ostringstream out;
  console screen(out, true);
  report_file report;
  cov_wfn(r.general, r.wfn, r.mgrid, r.qct, screen, report);
}

TEST(LdmFile, LayoutOfTheBasinLinesAndTheMatrixRows) {
  test::scratch_dir dir;
  // Two basins with one electron each sharing one doubly occupied orbital (S = 0.5 in each):
  // F = 0.5 everywhere.
  std::vector<basin> bas(3);
  bas[1].name = "B1";
  bas[2].name = "B2";
  for (int i = 1; i <= 2; ++i) {
    bas[static_cast<std::size_t>(i)].pop = 1.0;
    bas[static_cast<std::size_t>(i)].z = 1;
  }
  const basin_matrix_t f = {{0, 0, 0}, {0, 0.5, 0.5}, {0, 0.5, 0.5}};
  write_ldm_file("two_ldm.txt", bas, f, 2);
  EXPECT_EQ(test::read_file("two_ldm.txt"),
            "B1                    1.0000000      1.0000000\n"
            "B2                    1.0000000      1.0000000\n"
            "      0.5000000      0.5000000\n"
            "      0.5000000      0.5000000\n");

  qct_record q;
  q.bas = bas;
  covariance_results(f, 2, q);
  EXPECT_DOUBLE_EQ(q.bas[1].var, 0.5);
  EXPECT_DOUBLE_EQ(q.bas[2].li, 0.5);
  EXPECT_EQ(q.cov, (basin_matrix_t{{0, 0, 0}, {0, 0.5, -0.5}, {0, -0.5, 0.5}}));
  EXPECT_EQ(q.ldm, (basin_matrix_t{{0, 0, 0}, {0, 0.5, 0.5}, {0, 0.5, 0.5}}));
}

TEST(LdmFile, RowsOfMoreThanTwentyBasinsContinueOnTheNextLine) {
  test::scratch_dir dir;
  const int n = 25;
  std::vector<basin> bas(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) bas[static_cast<std::size_t>(i)].name = "X" + std::to_string(i);
  const basin_matrix_t f(static_cast<std::size_t>(n) + 1, std::vector<double>(static_cast<std::size_t>(n) + 1, 0.25));
  write_ldm_file("big_ldm.txt", bas, f, n);
  const std::vector<std::string> lines = test::lines_of(test::read_file("big_ldm.txt"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(n + 2 * n));
  EXPECT_EQ(lines[static_cast<std::size_t>(n)].size(), 20u * 15u);
  EXPECT_EQ(lines[static_cast<std::size_t>(n + 1)].size(), 5u * 15u);
}

// A density run of H2 with pop:cov on the mirror halves, then a second run that reads the file.
TEST(LdmFile, ReadingRunReproducesTheComputedAnalysis) {
  test::scratch_dir dir;
  run_state s;
  molecule_on_grid(s, "h2", 0.2, 6.0);
  s.wfn.step_int = 0.01;
  set_basins(s, nuclei(s));
  for (int i = 1; i <= 2; ++i) {
    s.qct.bas[static_cast<std::size_t>(i)].name = "H";
    s.qct.bas[static_cast<std::size_t>(i)].z = 1;
  }
  code_nodes(s, [](const std::array<double, 3>& p) { return p[2] > 0.0 ? 1 : 2; });
  s.general.okcov = true;
  s.general.in_name_file = "h2";
  run_populations(s);
  ASSERT_TRUE(std::filesystem::exists("h2_ldm.txt"));
  EXPECT_NEAR(2.0 * s.qct.ldm[1][2], 1.0, 1e-3);

  run_state r;
  reading_run(r, "h2");
  EXPECT_EQ(r.mgrid.nbas, 2);
  EXPECT_TRUE(r.mgrid.gr.empty());  // nothing assigned
  for (int a = 1; a <= 2; ++a) {
    EXPECT_EQ(r.qct.bas[static_cast<std::size_t>(a)].name, "H");
    EXPECT_EQ(r.qct.bas[static_cast<std::size_t>(a)].z, 1);
    EXPECT_NEAR(r.qct.bas[static_cast<std::size_t>(a)].pop, s.qct.bas[static_cast<std::size_t>(a)].pop, 1e-7);
    EXPECT_NEAR(r.qct.bas[static_cast<std::size_t>(a)].li, s.qct.bas[static_cast<std::size_t>(a)].li, 2e-7);
    for (int b = 1; b <= 2; ++b) {
      EXPECT_NEAR(r.qct.ldm[a][b], s.qct.ldm[a][b], 2e-7);
      EXPECT_NEAR(r.qct.cov[a][b], s.qct.cov[a][b], 2e-7);
    }
  }
}

TEST(LdmFile, FilesThatDoNotBelongToTheRunAreRefused) {
  test::scratch_dir dir;
  const std::string water =
      "O                     9.2000000      8.0000000\n"
      "H                     0.4000000      1.0000000\n"
      "H                     0.4000000      1.0000000\n"
      "      8.5000000      0.2700000      0.2700000\n"
      "      0.2700000      0.1300000      0.0100000\n"
      "      0.2700000      0.0100000      0.1300000\n";
  struct bad_case {
    const char* what;
    std::string text;  // empty: no file at all
    const char* message;
  };
  const std::string elf_like = water + "H                     0.4000000      1.0000000\n";
  std::string not_number = water;
  not_number.replace(not_number.find("0.1300000"), 9, "0.13x0000");
  std::string negative = water;
  negative.replace(negative.find("      0.0100000"), 15, "     -0.0100000");
  std::string other_atoms = water;
  other_atoms.replace(0, 1, "N");
  std::string short_row = water;
  short_row.replace(short_row.find("      0.2700000      0.1300000      0.0100000"), 45, "      0.2700000      0.1300000");
  for (const bad_case& c : {
           bad_case{"missing file", "", "does not exist"},
           bad_case{"another basin count", elf_like, "another basin count"},
           bad_case{"not a number", not_number, "is not a number"},
           bad_case{"negative entry", negative, "no negative entry"},
           bad_case{"another molecule", other_atoms, "is not atom 1"},
           bad_case{"short matrix row", short_row, "holds 3 values"},
       }) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("h2o_ldm.txt");
    if (!c.text.empty()) test::write_file("h2o_ldm.txt", c.text);
    run_state r;
    try {
      reading_run(r, "h2o");
      ADD_FAILURE() << "accepted";
    } catch (const input_error& e) {
      EXPECT_NE(std::string(e.text()).find(c.message), std::string::npos) << e.text();
      EXPECT_EQ(e.status(), exit_input);
    }
    // The file is only read: a missing one is not created.
    EXPECT_EQ(std::filesystem::exists("h2o_ldm.txt"), !c.text.empty());
  }
  // The well-formed file is read (the same lines with the atom names of the run).
  test::write_file("h2o_ldm.txt", water);
  run_state r;
  reading_run(r, "h2o");
  EXPECT_NEAR(r.qct.ldm[1][1], 9.2 - 0.54, 1e-6);  // the diagonal of the file does not count
  EXPECT_NEAR(2.0 * r.qct.ldm[1][2], 0.54, 1e-12);
}

// Whole runs of the program that read the file back: benzene with the ring analysis, and a file
// of another basin count.
TEST(LdmFile, ProgramRunsThatReadTheFileBack) {
  test::scratch_dir dir;
  std::filesystem::copy_file(test::data_path("benzene/benzene.wfn"), "benzene.wfn");
  std::string text;
  for (int i = 1; i <= 12; ++i) text += std::string(i <= 6 ? "C" : "H") + std::string(15, ' ') + (i <= 6 ? "      6.0300000      6.0000000\n" : "      0.9700000      1.0000000\n");
  for (int i = 1; i <= 12; ++i) {
    for (int j = 1; j <= 12; ++j) text += i == j ? "      4.0000000" : "      0.1000000";
    text += "\n";
  }
  test::write_file("benzene_ldm.txt", text);
  const std::vector<std::string> args = {"wfn:benzene.wfn", "function:rho", "readldm", "formal", "listldm:1,2,3,4,5,6",
                                         "sizegrid:low"};
  const test::run_result r = test::run_program(QUORVIN2_EXE, args);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Benzene          ; Dfrobenius ="), std::string::npos);
  const std::size_t at = r.out.find("  HOMA");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_NEAR(*parse_real(r.out.substr(at + 6, 12)), 0.98, 0.005);
  EXPECT_EQ(test::read_file("benzene_ldm.txt"), text);  // a reading run leaves the file alone

  // The same run on a file written for 13 basins.
  test::write_file("benzene_ldm.txt", "X" + std::string(15, ' ') + "      1.0000000      0.0000000\n" + text);
  const test::run_result bad = test::run_program(QUORVIN2_EXE, args);
  EXPECT_EQ(bad.status, exit_input);
  EXPECT_NE(bad.out.find("another basin count"), std::string::npos) << bad.out;
}

}  // namespace
}  // namespace quorvin
