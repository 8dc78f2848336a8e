// Fuzzing of the attractor list that the basin phase reads back (the critical-point xyz file) and
// of the optional ".syn" codes beside it: every mutated input gives an attractor table or ends
// with the system's own message, in little memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fuzz_support.hpp"
#include "support/test_support.hpp"
#include "topology/assignment.hpp"
#include "topology/basin_test_grid.hpp"

namespace quorvin {
namespace {

const char* const list_seed =
    "       3\n\n"
    "V(          0.47625000          0.00000000          0.15875000   0           0.80000000\n"
    "V(          1.00541000          0.10583000          0.00000000   1           0.60000000\n"
    "C(          0.05292000          0.05292000          0.00000000   0           0.99000000\n";
const char* const syn_seed = "2 trailing text\n 5,\n 1\n";

TEST(AttractorFuzz, ListsAndSynapticCodes) {
  test::scratch_dir dir;
  // A carbon at the origin and a hydrogen 2.06 bohr along x, on a grid of +-3 bohr.
  test::gaussian_grid t({{1.0, 0.0, 0.0, 0.0, 1.0, 6}, {1.0, 2.06, 0.0, 0.0, 1.0, 1}}, {-3.0, -3.0, -3.0},
                        {31, 31, 31}, 0.2);
  t.rs.qct.th_spurious = 0.0;
  t.rs.mgrid.filecp = "mol_cp.xyz";
  test::text_mutator m(31337u);
  int read = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text = m.mutate(list_seed);
    test::write_file("mol_cp.xyz", text);
    std::string syn;
    if (i % 2 == 0) {
      syn = m.mutate(syn_seed);
      test::write_file(".syn", syn);
    } else {
      std::filesystem::remove(".syn");
    }
    read += test::reader_survives(
                [&] { read_attractor(t.rs.general, false, t.rs.mgrid, t.rs.qct, t.report, t.screen); },
                text + "\n.syn:\n" + syn)
                ? 1
                : 0;
    // The table holds every kept attractor.
    if (t.rs.mgrid.nbas > 0) {
      ASSERT_GT(t.rs.qct.attractor.size(), static_cast<std::size_t>(t.rs.mgrid.nbas));
    }
    t.screen_text.str({});
  }
  EXPECT_GT(read, 100);
  EXPECT_LT(read, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

}  // namespace
}  // namespace quorvin
