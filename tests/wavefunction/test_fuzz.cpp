// Fuzzing of both readers: real files mutated at random (cuts, flipped bytes, bad numbers,
// indices out of range, lost or repeated lines) under every level switch. Every input must
// either load (and then feed the pair tables, density matrices and overlaps without a
// fault) or end with the system's own error; never crash, never another exception. Run it
// under -DQUORVIN_SANITIZE=ON to catch silent memory errors too.
#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <sstream>

#include "independent.hpp"
#include "integrals/one_electron.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"
#include "wavefunction/load.hpp"
#include "wavefunction/pair_tables.hpp"
#include "wavefunction/wfn_reader.hpp"
#include "wavefunction/wfx_reader.hpp"

namespace quorvin {
namespace {

using test::data_path;
using test::read_file;

const char* const bad_numbers[] = {"9999999", "-1", "0", "1e999", "nan", "inf", "abc", "0.5-314", "", "2147483648",
                                   "-0", "57", "104", "1.5", "D", "<", "1,2", "99999999999999999999"};

class mutator {
 public:
  explicit mutator(unsigned seed) : rng_(seed) {}

  std::string mutate(std::string t) {
    const int rounds = 1 + pick(3);
    for (int r = 0; r < rounds && !t.empty(); ++r) {
      switch (pick(7)) {
        case 0:  // cut
          t.resize(static_cast<std::size_t>(pick(static_cast<int>(t.size()))));
          break;
        case 1: {  // flip bytes
          const char alphabet[] = "0123456789.-+EeD <>/\n\t,MOCENTRAB";
          for (int k = 0, n = 1 + pick(8); k < n && !t.empty(); ++k)
            t[static_cast<std::size_t>(pick(static_cast<int>(t.size())))] = alphabet[pick(sizeof alphabet - 1)];
          break;
        }
        case 2:    // a number replaced by a bad one
        case 3: {  // (twice as likely: indices and counts are what the checks guard)
          const std::size_t p = static_cast<std::size_t>(pick(static_cast<int>(t.size())));
          std::size_t b = t.find_first_of("0123456789", p);
          if (b == std::string::npos) break;
          std::size_t e = b;
          while (e < t.size() && (std::isdigit(static_cast<unsigned char>(t[e])) || t[e] == '.' || t[e] == 'E' ||
                                  t[e] == '+' || (t[e] == '-' && e > b)))
            ++e;
          t.replace(b, e - b, bad_numbers[pick(sizeof bad_numbers / sizeof *bad_numbers)]);
          break;
        }
        case 4: {  // a line lost
          const auto [b, e] = line_at(t);
          t.erase(b, e - b);
          break;
        }
        case 5: {  // a line repeated
          const auto [b, e] = line_at(t);
          t.insert(b, t.substr(b, e - b));
          break;
        }
        default: {  // two lines swapped
          const auto [b1, e1] = line_at(t);
          const std::string l1 = t.substr(b1, e1 - b1);
          t.erase(b1, e1 - b1);
          if (t.empty()) break;
          const auto [b2, e2] = line_at(t);
          (void)e2;
          t.insert(b2, l1);
          break;
        }
      }
    }
    return t;
  }

  int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;

  // [begin, end) of a random line, its line end included.
  std::pair<std::size_t, std::size_t> line_at(const std::string& t) {
    const std::size_t p = static_cast<std::size_t>(pick(static_cast<int>(t.size())));
    const std::size_t b = t.rfind('\n', p == 0 ? 0 : p - 1);
    const std::size_t begin = (b == std::string::npos || p == 0) ? 0 : b + 1;
    const std::size_t e = t.find('\n', begin);
    return {begin, e == std::string::npos ? t.size() : e + 1};
  }
};

// One mutated input through a reader and, when it loads, through everything built on it.
// True when it loaded.
bool feed(const std::string& text, bool wfx, mutator& m) {
  run_state s;
  s.wfn.filewfn = wfx ? "fuzz.wfx" : "fuzz.wfn";
  s.general.noquiet = m.pick(2) == 0;
  switch (m.pick(6)) {
    case 1: s.wfn.okrhf = false; s.wfn.okuhf = true; break;
    case 2: s.wfn.okrhf = false; s.wfn.okrohf = true; break;
    case 3: s.wfn.okrhf = false; s.wfn.okso = true; break;
    case 4: s.wfn.okrhf = false; s.wfn.oktd = true; break;
    default: break;
  }
  s.general.okpops = m.pick(5) == 0;
  s.general.okpopp = m.pick(5) == 0;
  s.general.okcwv = !wfx && m.pick(4) == 0;
  s.general.okwv = m.pick(10) == 0;
  std::ostringstream report;
  try {
    if (wfx)
      wfx_format_text(s.general, s.wfn, test::call_io(s.general).screen(), m.pick(2) == 0, text, &report);
    else
      wfn_format_text(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), m.pick(2) == 0, text);
    if (s.general.okwv) return true;
    find_frontier_orbitals(s.wfn);
    build_density_matrices(s.wfn);
    gto_product_parameters(s.general, s.wfn);
    overlap(s.general, s.wfn, 0, 0, 0, 0, 0, 0, 0);
    return true;
  } catch (const run_stop&) {
    // The system's own end of the run: fine.
    return false;
  }
}

TEST(Fuzz, MutatedFilesNeverCrashEitherReader) {
  const char* const files[] = {"h2o/h2o", "ch3/ch3", "lih/lih", "h2/h2", "o2/o2"};
  std::vector<std::string> wfn, wfx;
  for (const char* f : files) {
    wfn.push_back(read_file(data_path(std::string(f) + ".wfn")));
    wfx.push_back(read_file(data_path(std::string(f) + ".wfx")));
  }
  // A two-fragment file for the tail paths.
  std::string frag = wfn[0];
  frag.replace(frag.find("2.00199188"), 10, "0.00000000");
  frag.replace(frag.find("OCC NO =   2.00000000 ORB. ENERGY =  -0.49820956"), 21, "OCC NO =   0.00000000");
  frag += "FRAGMENTS\nE_A -75.0 E_B -0.5\nV_A 2.0 V_B 2.0\n1 2 4 3\nLIST A\nA 1 2 3 5\nLIST B\nB 2 4 5\n";
  wfn.push_back(frag);
  wfx.push_back(read_file(data_path("bad/ch3_nwchem_raw.wfx")));

  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  mutator m(20240611u);
  constexpr int total = 30000;
  int iterations = 0, loaded = 0;
  try {
    for (; iterations < total; ++iterations) {
      const bool use_wfx = iterations % 2 == 1;
      const auto& pool = use_wfx ? wfx : wfn;
      const std::string text = m.mutate(pool[static_cast<std::size_t>(m.pick(static_cast<int>(pool.size())))]);
      loaded += feed(text, use_wfx, m) ? 1 : 0;
      if (sink.tellp() > (1 << 20)) sink.str({});
    }
  } catch (const std::exception& e) {
    std::cout.rdbuf(old);
    FAIL() << "iteration " << iterations << ": " << e.what();
  }
  std::cout.rdbuf(old);
  EXPECT_EQ(iterations, total);
  // Both outcomes occur often: the mutations reach deep into the files.
  EXPECT_GT(loaded, total / 20);
  EXPECT_LT(loaded, total - total / 5);
  std::cout << " fuzz: " << loaded << " of " << total << " mutated inputs loaded\n";
}

}  // namespace
}  // namespace quorvin
