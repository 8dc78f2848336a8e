/*
 * Feeds random words to the command-line parser and then to the whole program entry, both run
 * inside the test process. A word_maker with a fixed seed supplies the words, so a failure can be
 * repeated with the same build. The parser test wants each word taken or refused through run_stop;
 * the entry test wants a known exit status and the banner at the start of the output.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "driver/parser.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// Random command-line words: keyword prefixes followed by random bytes, very long
// words, empty values, runs of colons and plain garbage.
class word_maker {
 public:
  explicit word_maker(unsigned seed) : rng_(seed) {}

  std::string word() {
    static const char* const prefixes[] = {
        "input:", "molecule:", "wfn:", "wfx:", "algo:", "pop:", "sizegrid:", "sizebox:", "level:", "output:",
        "function:", "cp:", "th_assign:", "th_radius:", "th_cp:", "MO:", "val:", "plot:", "delta:", "deltaH:",
        "deltaL:", "deltaAH:", "deltaBH:", "deltaAL:", "deltaBL:", "quadrature:", "dist_cp:", "atom_dist:",
        "periodic:", "grad:", "int:", "num_gradient", "vfast", "write_rho", "descriptor", "proc:", "rho_file:",
        "bas_file:", "refine:", "contrib:", "bas:", "pseudo:", "move:", "writewfn:", "readldm", "corrected_qtaim",
        "formal", "listldm:", "disablecp", "circular", "acc_int:", "mode:", "merge:", "print", "noh", "fukui:",
        "energy:", "steep_grad:", "CAR:", "source", "vmd", "gnuplot", "mathematica", "nassign", "ML", "only_grid",
        "notimer", "quiet", "timer", "iqa", "scaled:", "option-iqa:", "two-electron:", "xc:", "gaussian:", "MA:",
        "lambda_min:", "lambda_max:", "maxcp:", "cut_atoms", "select_domain:", "react:", "react_dd:", "help", "h"};
    std::string w;
    // pick(6) gives 0 to 5, so the default branch is the sixth kind of word, up to 29 raw bytes
    // without a prefix.
    switch (pick(6)) {
      case 0: return prefix(prefixes) + bytes(pick(12));
      case 1: return prefix(prefixes) + number_like();
      case 2: return prefix(prefixes);  // empty value
      case 3: return prefix(prefixes) + std::string(1 + pick(40), ':') + bytes(pick(5));
      // One character out of the eight is repeated 1000 to 20999 times.
      case 4: return prefix(prefixes) + std::string(1000 + pick(20000), static_cast<char>("9,.x:=' "[pick(8)]));
      default: return bytes(pick(30));
    }
  }
  // Both bounds are inclusive, hence n - 1. n must be at least 1, since 0 would wrap round to the
  // largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  template <std::size_t N>
  std::string prefix(const char* const (&p)[N]) { return p[pick(N)]; }
  std::string bytes(std::size_t n) {
    std::string s;
    // Covers all byte values, NUL included, which std::string holds like any other character.
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(pick(256));
    return s;
  }
  std::string number_like() {
    static const char alphabet[] = "0123456789+-.eEdD ,=:/'\"";
    std::string s;
    const std::size_t n = 1 + pick(25);
    // The array size counts the closing NUL, so one is taken off to draw from the 24 visible
    // entries.
    for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(sizeof(alphabet) - 1)];
    return s;
  }
  std::mt19937 rng_;
};

TEST(Fuzz, ParserEndsCleanlyOnRandomWords) {
  test::scratch_dir dir;
  test::write_file("atoms.dat", "'1,2,x'\n");
  word_maker maker(20250101u);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 3000; ++i) {
    // Swaps the atom list halfway, from one with a letter among its numbers to one of numbers
    // alone, so that cut_atoms can meet both.
    if (i == 1500) test::write_file("atoms.dat", "'3,4'\n");
    // Fresh state for each word, so no result depends on the words before it.
    auto rs = std::make_unique<run_state>();
    driver_settings ds;
    std::ostringstream out;
    console screen(out);
    const std::string w = maker.word();
    // Just run_stop counts as a refusal; another exception type leaves the loop and fails the
    // test.
    try {
      read_arg(w, rs->general, rs->wfn, rs->mgrid, rs->supermolecule, ds, screen);
      ++accepted;
    } catch (const run_stop& e) {
      ++refused;
      ASSERT_NE(e.status(), exit_ok) << "a refusal must not look like success";
      ASSERT_FALSE(std::string(e.text()).empty());
    }
  }
  // Both floors keep the test from passing when nearly all words go the same way.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(refused, 100);
}

TEST(Fuzz, WholeEntryEndsCleanlyOnRandomCommandLines) {
  test::scratch_dir dir;
  word_maker maker(7u);
  for (int i = 0; i < 400; ++i) {
    std::vector<std::string> words = {"quorvin2"};
    // Gives 0 to 44 words, so the program name can also stand alone.
    const std::size_t n = maker.pick(45);
    for (std::size_t k = 0; k < n; ++k) words.push_back(maker.word());
    std::ostringstream out;
    const int status = quorvin2_main(words, out);
    ASSERT_TRUE(status == 0 || status == 1 || status == 2) << status;
    // rfind from position 0 tests the start of the output: the banner must come first even when
    // the words are refused.
    ASSERT_EQ(out.str().rfind(" Quorvin2 v. 5.00 2025.\n", 0), 0u);
  }
}

}  // namespace
}  // namespace quorvin
