// The wavefunction-only modes end to end: quorvin2 wfn:<mol>.wfn function:awv in an empty
// directory, with the report's energies, dipole and Mulliken charges checked against the
// values the quantum-chemistry package printed for the same wavefunctions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::mulliken_block;
using test::value_after;

struct reference {
  const char* molecule;
  double nn, kinetic, dipole_au;
  std::vector<double> charges;
};

TEST(WavefunctionModes, FastAnalysisMatchesThePackagesValues) {
  // Reference values printed by the package (nuclear repulsion, kinetic energy, dipole norm
  // in atomic units, Mulliken charges).
  const std::vector<reference> cases = {
      {"h2o", 9.2885669383, 75.85964332, 0.865110, {-0.8688, 0.4344, 0.4344}},
      {"lih", 0.9739567843, 7.99832417, 2.342459, {0.1935, -0.1935}},
      {"ch3", 9.7352825063, 39.55419184, 0.0, {-0.5262, 0.1754, 0.1754, 0.1754}},
  };
  for (const reference& c : cases) {
    SCOPED_TRACE(c.molecule);
    test::scratch_dir dir;
    const std::string name = std::string(c.molecule) + ".wfn";
    std::filesystem::copy_file(test::data_path(std::string(c.molecule) + "/" + name), name);
    const test::run_result r = test::run_program(QUORVIN2_EXE, {"wfn:" + name, "function:awv"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(std::string(c.molecule) + "_rho_rho.pop");
    ASSERT_TRUE(in) << "no report";
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    EXPECT_NEAR(value_after(report, "Nucleus-Nucleus (NN)  :"), c.nn, 1e-6);
    EXPECT_NEAR(value_after(report, "Kinetic (T)           :"), c.kinetic, 2e-6);
    // The report gives the dipole norm in Debye with 2.54175 Debye per atomic unit.
    EXPECT_NEAR(value_after(report, " Molecular Dipole(Debye)", 3), c.dipole_au * 2.54175, 1e-4);
    const std::vector<double> q = mulliken_block(report, " Mulliken charges.", static_cast<int>(c.charges.size()));
    ASSERT_EQ(q.size(), c.charges.size());
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], c.charges[i], 1e-4) << "atom " << i + 1;
    EXPECT_TRUE(std::filesystem::exists("data.sum"));
  }
}

}  // namespace
}  // namespace quorvin
