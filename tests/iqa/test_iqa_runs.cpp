// Whole quorvin2 runs with `iqa` on the program's own basins: the report section, the sum of the
// terms against the file's energies, scaling, functionals, and the refusals made before any work.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

struct iqa_run {
  test::run_result run;
  std::string report;
};

// Runs quorvin2 on tests/data/<name>/<name>.wfn (density basins, low grid) with `words`.
iqa_run run(const std::string& name, std::vector<std::string> words) {
  std::filesystem::copy_file(test::data_path(name + "/" + name + ".wfn"), name + ".wfn",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> args = {"wfn:" + name + ".wfn", "function:rho", "sizegrid:low", "proc:4"};
  args.insert(args.end(), words.begin(), words.end());
  iqa_run r;
  r.run = test::run_program(QUORVIN2_EXE, args);
  r.report = test::read_file(name + "_rho_rho.pop");
  return r;
}

// The number at the end of the report line that starts with `head`.
double value_after(const std::string& report, const std::string& head) {
  for (const std::string& line : test::lines_of(report))
    if (line.rfind(head, 0) == 0) {
      const std::string tail = line.substr(line.find_last_of(' ') + 1);
      return parse_real(tail).value_or(NAN);
    }
  return NAN;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

constexpr const char* sum_line = "  Tot.h + EE Tot.Two-Electron + VNN =";

TEST(IqaRuns, WaterSectionAndEnergies) {
  test::scratch_dir dir;
  // The default partition of a wavefunction run assigns every node: the terms add up to the
  // total energy within the quadrature error of the level (0.8 mhartree at "low"), where a
  // partition that leaves the low-density nodes out misses about 10 mhartree.
  const iqa_run r = run("h2o", {"iqa:low", "print"});
  ASSERT_EQ(r.run.status, 0);
  EXPECT_NE(r.report.find(" RADIAL  QUADRATURE :  99\n ANGULAR QUADRATURE : 110\n"), std::string::npos);
  EXPECT_NE(r.report.find("  INTERACTING QUANTUM ATOMS ANALYSIS (A.U.)"), std::string::npos);
  // Energies of the file and of its log: total, nuclear repulsion, kinetic energy.
  EXPECT_NEAR(value_after(r.report, sum_line), -76.0107465084, 2e-3);
  EXPECT_NEAR(value_after(r.report, "  Nuclear-Nuclear  VNN"), 9.2885669383, 1e-6);
  EXPECT_NEAR(value_after(r.report, "  Kinetic Energy   KE"), 75.85964332, 1e-6);
  // The two hydrogen basins have the same row.
  const std::vector<std::string> lines = test::lines_of(r.report);
  std::vector<std::string> h;
  for (const std::string& l : lines)
    if (l.rfind("  2    H ", 0) == 0 || l.rfind("  3    H ", 0) == 0) h.push_back(l.substr(9));
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], h[1]);
  EXPECT_NE(r.report.find("Nuclear-Electron - Coulomb Contributions"), std::string::npos);
  EXPECT_NE(r.report.find("BASIN TWO-ELECTRON : Energies of basin A"), std::string::npos);
}

TEST(IqaRuns, ScaledToTheTotalEnergy) {
  test::scratch_dir dir;
  const iqa_run r = run("h2o", {"iqa:low", "scaled:y", "quiet"});
  ASSERT_EQ(r.run.status, 0);
  EXPECT_NE(r.run.out.find(" BASIN ADDITIONAL TWO-ELECTRON ENERGY:"), std::string::npos);
  EXPECT_NEAR(value_after(r.report, sum_line), -76.0107465084, 1e-8);
}

TEST(IqaRuns, Functionals) {
  test::scratch_dir dir;
  // A B3LYP wavefunction with its functional.
  const iqa_run b3 = run("c2h4", {"iqa:low", "refine:f", "xc:B3LYP"});
  ASSERT_EQ(b3.run.status, 0);
  EXPECT_NE(b3.report.find(" Note: The exchange-correlation functional is computed using B3LYP"), std::string::npos);
  EXPECT_NE(b3.report.find(" Exchange-correlation: B3LYP = Libxc 402 (hyb_gga_xc_b3lyp), exact-exchange fraction  0.2000"),
            std::string::npos);
  EXPECT_NEAR(value_after(b3.report, sum_line), -78.5874586294, 4e-3);
  // PBE names its Libxc functionals, and says once where they are not Gaussian's.
  const iqa_run pbe = run("h2", {"iqa:low", "xc:PBE"});
  ASSERT_EQ(pbe.run.status, 0);
  EXPECT_NE(pbe.report.find(" Exchange-correlation: PBE = Libxc"), std::string::npos);
  EXPECT_LE(count(pbe.report, "has no PBE with Gaussian's parameters"), 1);
  EXPECT_NE(pbe.report.find("computed using PBE"), std::string::npos);
}

TEST(IqaRuns, RefusedBeforeAnyWork) {
  test::scratch_dir dir;
  struct row {
    std::vector<std::string> words;
    const char* message;
  };
  const row rows[] = {
      {{"iqa", "xc:wB97D"}, " ERROR: Bad argument xc: HF/LDA/PBE/revPBE/PW91/BLYP/B3LYP/PBE0/M062X\n"},
      {{"iqa", "xc:pbe"}, " ERROR: Bad argument xc: HF/LDA/PBE/revPBE/PW91/BLYP/B3LYP/PBE0/M062X\n"},
      {{"iqa", "periodic:y"}, " ERROR: IQA analysis is not available for a periodic cell (periodic:y)\n"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.message);
    const iqa_run r = run("h2", c.words);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_NE(r.run.out.find(c.message), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("h2_rho.cube"));
    EXPECT_EQ(r.report.find("Grid OpenMP"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvin
