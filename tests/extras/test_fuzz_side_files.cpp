// Fuzzing of the side inputs of the exports: the list of unassigned points ".non_assign.txt"
// read by the machine-learning export, and the Gaussian log of `gaussian:`. Every mutated input
// is read or refused with the system's own message, in little memory.
#include <gtest/gtest.h>

#include <string>

#include "extras/gaussian_log.hpp"
#include "extras/ml_export.hpp"
#include "numerics/formatted_io.hpp"
#include "support/fuzz_support.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// Two nodes of a 7 x 7 x 7 grid with the codes of their 26 neighbours.
std::string list_seed() {
  std::string t = " " + fmt_i(2, 11) + "\n";
  for (const int node : {57, 171}) {
    t += fmt_i(node, 10);
    for (int k = 0; k < 26; ++k) t += fmt_i(k % 3 + (node == 171 ? 2 : 0), 3);
    t += "\n";
  }
  return t;
}

TEST(SideFileFuzz, UnassignedPointLists) {
  test::scratch_dir dir;
  const int read = test::fuzz_file_reader(list_seed(), 99u, 1500, ".non_assign.txt",
                                          [] { read_non_assign(".non_assign.txt", 343); });
  EXPECT_GT(read, 100);
  EXPECT_LT(read, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

TEST(SideFileFuzz, GaussianLogs) {
  test::scratch_dir dir;
  test::text_mutator m(5u);
  const std::string seed =
      " Entering Link 1\n SCF Done:  E(RB3LYP) =  -76.4089533     A.U. after   10 cycles\n"
      " KE= 7.58D+01 PE=-1.99D+02 EE= 4.60D+01\n  EV=-1.9867D+02 EJ= 4.6123D+01\n EK= 75.8812\n";
  for (int i = 0; i < 1500; ++i) {
    const std::string text = m.mutate(seed);
    test::write_file("run.log", text);
    general_record g;
    // The log never ends the run: every input is read, the energies finite.
    EXPECT_TRUE(test::reader_survives([&] { read_energy_values("run.log", g); }, text));
    for (const double e : {g.ett, g.evt, g.ejt, g.ekt}) EXPECT_TRUE(std::isfinite(e)) << text;
  }
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

}  // namespace
}  // namespace quorvin
