// Random mutations of a valid cube and a valid VASP file: every reader either reads the file or
// ends the run with a message; nothing else may escape (crashes show under the sanitizer build).
#include <gtest/gtest.h>

#include <random>

#include "grid/cube_reader.hpp"
#include "grid/vasp.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::scratch_dir;
using test::write_file;

// The header declares 2 atoms and a 3 x 4 x 5 grid, so a valid file needs 60 values, and the ten
// lines of six below give exactly that. The third step vector has a y component, which makes the
// cell skewed. The last value, -6.00000-120, has a three-digit exponent without the letter E, a
// form the number parsing has to cope with. Keep count and header in step when editing, or even
// the unmutated seed is refused.
const char* const cube_seed =
    " fuzz cube\n title\n    2   -1.000000   -1.000000   -1.000000\n"
    "    3    0.500000    0.000000    0.000000\n    4    0.000000    0.500000    0.000000\n"
    "    5    0.000000    0.100000    0.500000\n    8    8.000000    0.000000    0.000000    0.100000\n"
    "    1    1.000000    0.200000    0.300000   -0.400000\n"
    "  1.00000E-01  2.00000E-01  3.00000E-01  4.00000E-01  5.00000E-01  6.00000E-01\n"
    "  7.00000E-01  8.00000E-01  9.00000E-01  1.00000E+00  1.10000E+00  1.20000E+00\n"
    "  1.30000E+00  1.40000E+00  1.50000E+00  1.60000E+00  1.70000E+00  1.80000E+00\n"
    "  1.90000E+00  2.00000E+00  2.10000E+00  2.20000E+00  2.30000E+00  2.40000E+00\n"
    "  2.50000E+00  2.60000E+00  2.70000E+00  2.80000E+00  2.90000E+00  3.00000E+00\n"
    "  3.10000E+00  3.20000E+00  3.30000E+00  3.40000E+00  3.50000E+00  3.60000E+00\n"
    "  3.70000E+00  3.80000E+00  3.90000E+00  4.00000E+00  4.10000E+00  4.20000E+00\n"
    "  4.30000E+00  4.40000E+00  4.50000E+00  4.60000E+00  4.70000E+00  4.80000E+00\n"
    "  4.90000E+00  5.00000E+00  5.10000E+00  5.20000E+00  5.30000E+00  5.40000E+00\n"
    "  5.50000E+00  5.60000E+00  5.70000E+00  5.80000E+00  5.90000E+00 -6.00000-120\n";

const char* const vasp_seed =
    "fuzz cell\n   1.00000000000000\n     3.000000    0.000000    0.000000\n"
    "     0.500000    3.000000    0.000000\n     0.000000    0.200000    3.000000\n"
    "    O    H\n     1     2\nDirect\n  0.500000  0.500000  0.513854\n"
    "  0.500000  0.589431  0.444584\n  0.500000  0.410569  0.444584\n \n    2    3    2\n"
    " 0.10E+01 0.20E+01 0.30E+01 0.40E+01 0.50E+01\n 0.60E+01 0.70E+01 0.80E+01 0.90E+01 0.10E+02\n"
    " 0.11E+02 -0.12E+02\naugmentation occupancies 1 2\n";

// One random change of the text.
std::string mutate(std::string s, std::mt19937& rng) {
  static const std::string alphabet = "0123456789-+.EeDd \n\t\rxX,;*#\x01\xff";
  static const char* const tokens[] = {"-999999999", "2147483647", "-2147483648", "1e308", "1E-400", "nan",
                                       "inf",        "0",          "-0",          "999999999999", "1.0D+02", "-"};
  // Returns an index from 0 to n - 1. For n = 0 it returns 0, because n - 1 would wrap round to
  // the largest size_t.
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // One to four changes are applied in turn, each to the result of the one before.
  const int changes = 1 + static_cast<int>(pick(4));
  for (int c = 0; c < changes; ++c) {
    switch (pick(6)) {
      case 0:  // replace a character
        if (!s.empty()) s[pick(s.size())] = alphabet[pick(alphabet.size())];
        break;
      case 1: {  // delete a range
        if (s.empty()) break;
        const std::size_t at = pick(s.size());
        // Removes 1 to 40 characters; erase stops at the end of the text, so the length needs no
        // clipping here.
        s.erase(at, pick(40) + 1);
        break;
      }
      case 2: {  // duplicate a range
        if (s.empty()) break;
        const std::size_t at = pick(s.size());
        s.insert(at, s.substr(at, pick(80) + 1));
        break;
      }
      case 3:  // truncate
        // The new length runs from 0 to the full size, so the text can become empty. That is why
        // the cases that index into it test for empty first.
        s.resize(pick(s.size() + 1));
        break;
      case 4: {  // insert a token that stresses the number parsing
        const std::size_t at = pick(s.size() + 1);
        // The position may fall inside a number and split it: 0.5 cut after the 0 with the token
        // nan becomes "0 nan .5".
        s.insert(at, std::string(" ") + tokens[pick(std::size(tokens))] + " ");
        break;
      }
      default: {  // replace a whole word by a token
        const std::size_t at = pick(s.size() + 1);
        // If the position falls inside a word, the replacement starts there and keeps the front:
        // 0.500000 hit at its third character with nan becomes 0.nan. Past the last word nothing
        // changes.
        const std::size_t start = s.find_first_not_of(" \n", at);
        if (start == std::string::npos) break;
        const std::size_t end = s.find_first_of(" \n", start);
        s.replace(start, (end == std::string::npos ? s.size() : end) - start, tokens[pick(std::size(tokens))]);
        break;
      }
    }
  }
  return s;
}

// Runs f; a normal return or a run end with a message are the only accepted outcomes.
template <class F>
void survives(F&& f, const std::string& input) {
  // run_stop is caught ahead of std::exception, so a run that ends with a message never counts as
  // a failure. The screen text is dropped.
  try {
    test::screen_of(f);
  } catch (const run_stop&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what() << " for input:\n" << input;
  }
}

// The fixed generator seed repeats the same inputs on every run with the same standard library,
// and a failure prints the text that caused it. The records are built anew for each call, so one
// damaged input cannot affect the next.
TEST(ReaderFuzz, CubeReaders) {
  scratch_dir dir;
  std::mt19937 rng(20250101);
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const std::string text = mutate(cube_seed, rng);
    write_file("f.cube", text);
    survives(
        [&] {
          general_record g;
          mgrid_record m;
          g.filecube = "f.cube";
          // The remainders by 2 and 3 combine to all four settings of noquiet and okmep within six
          // iterations.
          g.noquiet = iteration % 2 == 0;
          g.okmep = iteration % 3 == 0;
          test::call_io io(g);
          read_cube_field(g, m, "", nullptr, io.screen(), io.memory());
          // The same bytes as a density cube of this grid.
          read_rho_grid(g, m, "f.cube", nullptr, io.screen(), io.memory());
        },
        text);
    // As a density cube next to the valid field cube.
    write_file("seed.cube", cube_seed);
    // With a valid field cube the mutated file gets past the field reading, first as the density
    // name handed to read_cube_field and then in read_rho_grid itself.
    survives(
        [&] {
          general_record g;
          mgrid_record m;
          g.filecube = "seed.cube";
          g.noquiet = false;
          test::call_io io(g);
          read_cube_field(g, m, "f.cube", nullptr, io.screen(), io.memory());
          read_rho_grid(g, m, "f.cube", nullptr, io.screen(), io.memory());
        },
        text);
  }
}

TEST(ReaderFuzz, VaspReader) {
  scratch_dir dir;
  std::mt19937 rng(7);
  for (int iteration = 0; iteration < 1500; ++iteration) {
    const std::string text = mutate(vasp_seed, rng);
    write_file("CHGCAR", text);
    survives(
        [&] {
          general_record g;
          mgrid_record m;
          g.noquiet = false;
          test::call_io io(g);
          // The three kinds take turns, elf, rho, mep. The test sets no cube name itself, so
          // read_cube_field works from what vtocube left in g and m, and is skipped when vtocube
          // ends the run.
          vtocube(g, m, 2, iteration % 3 == 0 ? "elf" : (iteration % 3 == 1 ? "rho" : "mep"), "CHGCAR", io.screen());
          read_cube_field(g, m, "", nullptr, io.screen(), io.memory());
        },
        text);
  }
}

}  // namespace
}  // namespace quorvin
