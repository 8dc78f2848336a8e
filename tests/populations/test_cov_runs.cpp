// Whole `pop:cov` runs of the program with its own basins (density runs, low grid, every node
// assigned with refine:f): H2's delocalisation index 1 and localisation index 1/2, and water by
// the hybrid and the numerical drivers, each basin's row of the pair matrix adding up to its
// population. The values are taken from the localisation-delocalisation file of the run.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

struct ldm_file_values {
  std::vector<double> pop;
  std::vector<std::vector<double>> f;
};

ldm_file_values read_back(const std::string& name, int n) {
  const std::vector<std::string> lines = test::lines_of(test::read_file(name));
  ldm_file_values v;
  if (static_cast<int>(lines.size()) != 2 * n) return v;
  for (int a = 0; a < n; ++a) v.pop.push_back(*parse_real(list_items(lines[static_cast<std::size_t>(a)]).at(1)));
  for (int a = 0; a < n; ++a) {
    std::vector<double> row;
    for (const std::string& item : list_items(lines[static_cast<std::size_t>(n + a)])) row.push_back(*parse_real(item));
    v.f.push_back(row);
  }
  return v;
}

test::run_result run(const std::string& molecule, const std::vector<std::string>& extra = {}) {
  std::filesystem::copy_file(test::data_path(molecule + "/" + molecule + ".wfn"), molecule + ".wfn",
                             std::filesystem::copy_options::overwrite_existing);
  std::vector<std::string> args = {"wfn:" + molecule + ".wfn", "function:rho", "pop:cov", "sizegrid:low", "refine:f", "proc:4"};
  args.insert(args.end(), extra.begin(), extra.end());
  return test::run_program(QUORVIN2_EXE, args);
}

TEST(CovRuns, DihydrogenSharesOneElectronPair) {
  test::scratch_dir dir;
  const test::run_result r = run("h2");
  ASSERT_EQ(r.status, 0) << r.out;
  const ldm_file_values v = read_back("h2_ldm.txt", 2);
  ASSERT_EQ(v.f.size(), 2u);
  EXPECT_NEAR(2.0 * v.f[0][1], 1.0, 1e-3);         // delta(H, H)
  EXPECT_NEAR(v.pop[0] - v.f[0][1], 0.5, 1e-3);    // lambda(H)
  EXPECT_NEAR(v.f[0][0], 0.5, 1e-3);               // self term = lambda for one determinant
  // A reading run takes the file as it is and leaves it alone.
  const std::string before = test::read_file("h2_ldm.txt");
  const test::run_result again = run("h2", {"readldm"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(test::read_file("h2_ldm.txt"), before);
}

TEST(CovRuns, WaterByTheHybridAndTheNumericalDrivers) {
  test::scratch_dir dir;
  std::vector<ldm_file_values> runs;
  for (bool numerical : {false, true}) {
    const test::run_result r = run("h2o", numerical ? std::vector<std::string>{"int:numerical"} : std::vector<std::string>{});
    ASSERT_EQ(r.status, 0) << r.out;
    runs.push_back(read_back("h2o_ldm.txt", 3));
    const ldm_file_values& v = runs.back();
    ASSERT_EQ(v.f.size(), 3u);
    double total = 0.0;
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(v.f[a][0] + v.f[a][1] + v.f[a][2], v.pop[static_cast<std::size_t>(a)], 2e-3) << a;
      total += v.pop[static_cast<std::size_t>(a)];
    }
    EXPECT_NEAR(total, 10.0, 5e-3);
    EXPECT_NEAR(v.f[0][1], v.f[0][2], 1e-6);  // the mirror-image hydrogens
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(runs[1].pop[static_cast<std::size_t>(a)], runs[0].pop[static_cast<std::size_t>(a)], 0.01) << a;
    for (int b = 0; b < 3; ++b) EXPECT_NEAR(runs[1].f[a][b], runs[0].f[a][b], 0.01) << a << "," << b;
  }
}

}  // namespace
}  // namespace quorvin
