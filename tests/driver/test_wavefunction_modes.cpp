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

#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// The number after the last ':' (or the n-th blank-separated item) of the first report line
// that starts with `head`; NaN when there is none.
double value_after(const std::string& report, const std::string& head, int item = -1) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(head, 0) != 0) continue;
    const std::vector<std::string> items = list_items(line.substr(head.size()));
    if (items.empty()) return NAN;
    const std::string& s = item < 0 ? items.back() : items.at(static_cast<std::size_t>(item));
    return parse_real(s).value_or(NAN);
  }
  return NAN;
}

std::vector<double> mulliken_charges(const std::string& report, int natoms) {
  std::istringstream in(report);
  std::string line;
  std::vector<double> q;
  bool inside = false;
  while (std::getline(in, line) && static_cast<int>(q.size()) < natoms) {
    if (line == " Mulliken charges.") {
      inside = true;
      continue;
    }
    if (inside && line.size() > 7) q.push_back(parse_real(line.substr(7)).value_or(NAN));
  }
  return q;
}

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
    const std::vector<double> q = mulliken_charges(report, static_cast<int>(c.charges.size()));
    ASSERT_EQ(q.size(), c.charges.size());
    for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], c.charges[i], 1e-4) << "atom " << i + 1;
    EXPECT_TRUE(std::filesystem::exists("data.sum"));
  }
}

}  // namespace
}  // namespace quorvin
