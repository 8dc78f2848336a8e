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
  test::text_mutator m(8086u);
  int taken = 0;
  for (int i = 0; i < 1500; ++i) {
    const std::string text = m.mutate("'1,2,5'\n3 4\n");
    test::write_file("atoms.dat", text);
    auto rs = std::make_unique<run_state>();
    driver_settings ds;
    std::ostringstream out;
    console screen(out, true);
    taken += test::reader_survives(
                 [&] { read_arg("cut_atoms", rs->general, rs->wfn, rs->mgrid, rs->supermolecule, ds, screen); }, text)
                 ? 1
                 : 0;
  }
  EXPECT_GT(taken, 100);
  EXPECT_LT(taken, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

}  // namespace
}  // namespace quorvin
