// Fuzzing of the inputs of the two path modes: the reaction-path file, the condensed-site file
// and "repulsive.txt", mutated at random (counts and values made hostile, lines lost or repeated,
// long runs of digits and line ends). Every input either runs or ends with the system's own
// message; nothing crashes, hangs or allocates what the file does not hold (the test's memory
// stays small; the sanitizer build also aborts any huge allocation).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "reactivity/repulsion.hpp"
#include "reactivity/two_fragment.hpp"
#include "state/run_state.hpp"
#include "support/fuzz_support.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::write_file;

// Two helium atoms with two s primitives each, two structures.
const char* const path_seed =
    "2 2\n1 1\n2 2\n2 2\n"
    "1 2\n-- atom codes\n1 1 2 2\n-- orbital codes\nHe He\n-- symbols\n2.0 2.0\n-- charges\n"
    "1 1 2 2\n-- atoms of the primitives\n1 1 1 1\n-- types\n3.0 0.6 3.0 0.6\n-- exponents\n"
    "2.0 0.0 2.0 0.0\n-- occupations\n-0.90 0.30 -0.85 0.35\n-- energies\n"
    "-2.8, -2.8, -5.71\n-- energies\n0.0 0.0\n-- x\n0.0 0.0\n-- y\n0.0 4.0\n-- z\n"
    "0.3 0.7 0 0\n-- 1\n1.2 -0.9 0 0\n-- 2\n0 0 0.3 0.7\n-- 3\n0 0 1.2 -0.9\n-- 4\n"
    "-2.8, -2.8, -5.70\n-- energies\n0.0 0.0\n-- x\n0.0 0.0\n-- y\n0.0 3.0\n-- z\n"
    "0.3 0.7 0 0\n-- 1\n1.2 -0.9 0 0\n-- 2\n0 0 0.3 0.7\n-- 3\n0 0 1.2 -0.9\n-- 4\n";

// Two structures of two A sites and one B site.
const char* const sites_seed =
    "2 2\n1 1\n0 0\n0 0\n"
    "1 2\n-- atom codes\n\n-- orbital codes (none)\nC O\n-- symbols\n6.0 8.0\n-- charges\n"
    "0.0 0.0\n-- x\n0.0 0.0\n-- y\n0.0 2.2\n-- z\n2 1\n"
    "0 0 0\nA1, 0.0 0.0 0.0 -0.30\n'A two', 1.0 0.0 0.0 0.10\nB1 0.0 0.0 3.0 0.25\n"
    "0 0 0\nA1, 0.0 0.0 0.0 -0.30\n'A two', 1.0 0.0 0.0 0.10\nB1 0.0 0.0 2.5 0.25\n"
    "-5.7 -5.6\n";

const char* const repulsion_seed = "2 0.5\n1, 0.3 hydrogen\n\n8\n1.5D-01\n";

template <class Mode>
int fuzz_mode(const char* seed, unsigned rng_seed, int iterations, Mode mode) {
  test::scratch_dir dir;
  test::text_mutator m(rng_seed);
  int ran = 0;
  for (int i = 0; i < iterations; ++i) {
    const std::string text = m.mutate(seed);
    write_file("path.txt", text);
    // Half of the runs with a mutated element table beside the path.
    if (i % 2 == 0)
      write_file(repulsion_file, m.mutate(repulsion_seed));
    else
      std::filesystem::remove(repulsion_file);
    auto rs = std::make_unique<run_state>();
    rs->supermolecule.filereact = "path.txt";
    std::ostringstream out;
    console screen(out, true);
    ran += test::reader_survives([&] { mode(*rs, screen); }, text) ? 1 : 0;
  }
  return ran;
}

TEST(PathFuzz, ReactionPathFiles) {
  const int ran = fuzz_mode(path_seed, 20250611u, 1500, [](run_state& rs, console& screen) {
    react_path(rs.general, rs.wfn, rs.supermolecule, screen);
  });
  // Both outcomes are frequent: the mutations reach every group of the file.
  EXPECT_GT(ran, 50);
  EXPECT_LT(ran, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

TEST(PathFuzz, CondensedSiteFiles) {
  const int ran = fuzz_mode(sites_seed, 7u, 1500, [](run_state& rs, console& screen) {
    reactdd_path(rs.general, rs.wfn, rs.supermolecule, screen);
  });
  EXPECT_GT(ran, 50);
  EXPECT_LT(ran, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

TEST(PathFuzz, ElementTables) {
  test::scratch_dir dir;
  const int read =
      test::fuzz_file_reader(repulsion_seed, 11u, 1500, "table.txt", [] { read_repulsion_table("table.txt"); });
  EXPECT_GT(read, 100);
  EXPECT_LT(read, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

}  // namespace
}  // namespace quorvin
