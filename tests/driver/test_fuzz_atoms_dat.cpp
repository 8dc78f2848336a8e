// Fuzzing of "atoms.dat", the atom list of `cut_atoms`: every mutated file is taken or refused by
// the parser with its own message, in little memory.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "driver/parser.hpp"
#include "support/fuzz_support.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

TEST(AtomsDatFuzz, MutatedLists) {
  test::scratch_dir dir;
  const int taken = test::fuzz_file_reader("'1,2,5'\n3 4\n", 8086u, 1500, "atoms.dat", [] {
    auto rs = std::make_unique<run_state>();
    driver_settings ds;
    std::ostringstream out;
    console screen(out, true);
    read_arg("cut_atoms", rs->general, rs->wfn, rs->mgrid, rs->supermolecule, ds, screen);
  });
  EXPECT_GT(taken, 100);
  EXPECT_LT(taken, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

}  // namespace
}  // namespace quorvin
