// A wavefunction of 2,400 primitives (of the size that a 2 GB machine cannot hold as ngto x ngto
// tables) under an address-space limit of 768 MB: the wavefunction-only run keeps its memory
// linear in the primitives and ends normally; a grid run refuses the pair data with the
// memory-plan message before allocating it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>

#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// A chain of carbon-like centres 2.8 bohr apart with 40 primitives each (10 s, 4 p and 3 d
// shells) and one doubly occupied orbital; `primitives` is a multiple of 40.
std::string chain_wfn(int primitives) {
  const double s_exp[] = {3000.0, 450.0, 100.0, 30.0, 10.0, 3.5, 1.2, 0.45, 0.18, 0.10};
  const double p_exp[] = {8.0, 1.9, 0.55, 0.16};
  const double d_exp[] = {2.0, 0.65, 0.22};
  std::vector<int> type;
  std::vector<double> alfa;
  for (const double a : s_exp) type.push_back(1), alfa.push_back(a);
  for (const double a : p_exp)
    for (int t = 2; t <= 4; ++t) type.push_back(t), alfa.push_back(a);
  for (const double a : d_exp)
    for (int t = 5; t <= 10; ++t) type.push_back(t), alfa.push_back(a);
  const int per = static_cast<int>(type.size());
  const int centres = primitives / per;
  std::string t = "chain\n";
  t += "GAUSSIAN " + fmt_i(1, 14) + " MOL ORBITALS " + fmt_i(primitives, 6) + " PRIMITIVES " + fmt_i(centres, 8) + " NUCLEI\n";
  for (int c = 0; c < centres; ++c)
    t += "  C " + fmt_i(c + 1, 4) + "    (CENTRE" + fmt_i(c + 1, 3) + ") " + fmt_f(0.0, 12, 8) + fmt_f(0.0, 12, 8) +
         fmt_f(2.8 * c, 12, 8) + "  CHARGE =  6.0\n";
  auto block = [&](const std::string& head, auto value, int per_line) {
    for (int k = 0; k < primitives; k += per_line) {
      t += head;
      for (int j = k; j < std::min(primitives, k + per_line); ++j) t += value(j);
      t += "\n";
    }
  };
  block("CENTRE ASSIGNMENTS  ", [&](int j) { return fmt_i(j / per + 1, 3); }, 20);
  block("TYPE ASSIGNMENTS    ", [&](int j) { return fmt_i(type[static_cast<std::size_t>(j % per)], 3); }, 20);
  block("EXPONENTS ", [&](int j) { return fmt_e(alfa[static_cast<std::size_t>(j % per)], 14, 7); }, 5);
  t += "MO    1                     OCC NO =   2.00000000 ORB. ENERGY =  -0.50000000\n";
  for (int k = 0; k < primitives; k += 5) {
    for (int j = k; j < std::min(primitives, k + 5); ++j) t += fmt_e(0.01 * std::sin(0.37 * j), 16, 8);
    t += "\n";
  }
  t += "END DATA\n RHF      ENERGY =    -100.0000000000   VIRIAL(-V/T)  =   2.00000000\n";
  return t;
}

// quorvin2 run with `args` in the current directory under an address-space limit of `bytes`, set
// in the child before it starts the program; standard output and the exit status.
test::run_result run_limited(rlim_t bytes, const std::vector<std::string>& args) {
  return test::run_program(QUORVIN2_EXE, args, {RLIMIT_AS, bytes});
}

TEST(LargeWavefunction, WavefunctionOnlyRunFitsWhereThePairDataDoNot) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
  test::scratch_dir dir;
  test::write_file("chain.wfn", chain_wfn(2400));
  const rlim_t limit = rlim_t{768} << 20;

  const test::run_result only = run_limited(limit, {"wfn:chain.wfn", "function:fwv", "proc:2"});
  EXPECT_EQ(only.status, 0) << only.out;
  EXPECT_NE(only.out.find(" Normal Termination."), std::string::npos) << only.out;
  const std::string pop = test::read_file("chain_rho_rho.pop");
  EXPECT_NE(pop.find("2400 primitive functions"), std::string::npos);
  EXPECT_NE(pop.find(" Mulliken charges."), std::string::npos);

  const test::run_result grid = run_limited(limit, {"wfn:chain.wfn", "function:rho", "only_grid", "proc:2"});
  EXPECT_EQ(grid.status, 1) << grid.out;
  EXPECT_NE(grid.out.find(" ERROR: the primitive-pair data of 2400 primitives needs 1098.7 MB of memory, more than the "),
            std::string::npos)
      << grid.out;
  EXPECT_EQ(test::read_file(".mem_stat"), "");  // nothing of the grid either
}

}  // namespace
}  // namespace quorvin
