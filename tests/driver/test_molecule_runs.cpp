// One whole analysis run per kind of input, in an empty directory, with the numbers the run
// prints checked against the values the quantum-chemistry package printed for the same
// molecules: a closed-shell and an open-shell wavefunction, and a density cube.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::mulliken_block;
using test::read_file;
using test::value_after;

// The package's values of a wavefunction: electrons, dipole norm (a.u.), Mulliken charges and,
// for an open shell, spin populations.
struct wavefunction_case {
  const char* molecule;
  double electrons, dipole_au;
  std::vector<double> charges, spins;
};

TEST(MoleculeRuns, DensityAnalysisOfClosedAndOpenShellWavefunctions) {
  const wavefunction_case cases[] = {
      {"h2o", 10.0, 0.865110, {-0.8688, 0.4344, 0.4344}, {}},
      {"ch3", 9.0, 0.0, {-0.5262, 0.1754, 0.1754, 0.1754}, {1.2942, -0.0981, -0.0981, -0.0981}},
  };
  for (const wavefunction_case& c : cases) {
    SCOPED_TRACE(c.molecule);
    test::scratch_dir dir;
    const std::string stem = c.molecule;
    std::filesystem::copy_file(test::data_path(stem + "/" + stem + ".wfn"), stem + ".wfn");
    const auto r = test::run_program(QUORVIN2_EXE, {"wfn:" + stem + ".wfn", "function:rho", "sizegrid:low", "proc:4"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string report = read_file(stem + "_rho_rho.pop");
    ASSERT_TRUE(report.ends_with(" Normal Termination.\n"));

    // Electrons: analytic from the primitives, and the grid's Riemann sum (the cusps are not
    // resolved on a grid of 0.125 bohr: within 0.5 %).
    EXPECT_NEAR(value_after(report, " Total population from integrated density:"), c.electrons, 1e-4);
    EXPECT_NEAR(value_after(report, " Indicative Grid Condensation:"), c.electrons, 5e-3 * c.electrons);
    // The dipole norm in Debye (2.54175 Debye per atomic unit).
    EXPECT_NEAR(value_after(report, " Molecular Dipole(Debye)", 3), c.dipole_au * 2.54175, 1e-4);
    const int natoms = static_cast<int>(c.charges.size());
    const std::vector<double> q = mulliken_block(report, " Mulliken charges.", natoms);
    ASSERT_EQ(q.size(), c.charges.size());
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], c.charges[i], 1e-4) << "atom " << i + 1;
    const std::vector<double> s = mulliken_block(report, " Mulliken Spin Densities (alfa-beta).", natoms);
    ASSERT_EQ(s.size(), c.spins.size());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], c.spins[i], 1e-4) << "atom " << i + 1;
    // The density cube of the grid is written whole.
    EXPECT_TRUE(std::filesystem::exists(stem + "_rho.cube"));
    EXPECT_NE(read_file("data.sum").find("OUTPUT: " + stem + "_rho_rho.pop MAIN_OUTPUT_FILE\n"), std::string::npos);
  }
}

TEST(MoleculeRuns, DensityCubeOfThePackage) {
  test::scratch_dir dir;
  std::filesystem::copy_file(test::data_path("h2o/h2o_density.cube"), "h2o_density.cube");
  const auto r = test::run_program(QUORVIN2_EXE, {"input:h2o_density.cube", "function:rho"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = read_file("h2o_density_rho.pop");
  // The package lists 100 x 78 x 87 nodes of 0.13 bohr whose sum of value x dV is 9.9538, and a
  // nuclear repulsion of 9.2885669383 hartree (here from the cube's coordinates, six decimals).
  EXPECT_NEAR(value_after(report, "  grid points", 0), 100, 0);
  EXPECT_NEAR(value_after(report, "  grid points", 1), 78, 0);
  EXPECT_NEAR(value_after(report, "  grid points", 2), 87, 0);
  EXPECT_NEAR(value_after(report, "  step", 0), 0.13, 1e-9);
  EXPECT_NEAR(value_after(report, "Total population from integrated density:"), 9.9538, 1e-4);
  EXPECT_NEAR(value_after(report, "Total Nucleus-Nucleus Energy (hartree) :"), 9.2885669383, 1e-5);
  EXPECT_TRUE(report.ends_with(" Normal Termination.\n"));
}

}  // namespace
}  // namespace quorvin
