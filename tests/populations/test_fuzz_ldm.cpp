// Fuzzing of the localisation-delocalisation file that `readldm` reads back: every mutated file
// is read or refused with the system's own message, in little memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "populations/covariance.hpp"
#include "support/fuzz_support.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

TEST(LdmFuzz, MutatedFiles) {
  test::scratch_dir dir;
  // Water: three atomic basins as the covariance analysis writes them.
  general_record g;
  g.natoms = 3;
  g.atoms.resize(3);
  const char* const names[3] = {"O", "H", "H"};
  for (int a = 0; a < 3; ++a) {
    g.atoms[static_cast<std::size_t>(a)].name = names[a];
    g.atoms[static_cast<std::size_t>(a)].charge = a == 0 ? 8.0 : 1.0;
    g.atoms[static_cast<std::size_t>(a)].z = a == 0 ? 8 : 1;
  }
  std::vector<basin> bas(4);
  for (int b = 1; b <= 3; ++b) {
    bas[static_cast<std::size_t>(b)].name = names[b - 1];
    bas[static_cast<std::size_t>(b)].pop = b == 1 ? 9.2 : 0.4;
    bas[static_cast<std::size_t>(b)].z = b == 1 ? 8 : 1;
  }
  const basin_matrix_t f = {{0, 0, 0, 0}, {0, 8.3, 0.45, 0.45}, {0, 0.45, 0.1, 0.02}, {0, 0.45, 0.02, 0.1}};
  write_ldm_file("seed_ldm.txt", bas, f, 3);
  const std::string seed = test::read_file("seed_ldm.txt");
  ASSERT_FALSE(seed.empty());

  const int read = test::fuzz_file_reader(seed, 2718u, 1500, "mol_ldm.txt", [&] { read_ldm_file("mol_ldm.txt", g); });
  EXPECT_GT(read, 30);
  EXPECT_LT(read, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

}  // namespace
}  // namespace quorvin
