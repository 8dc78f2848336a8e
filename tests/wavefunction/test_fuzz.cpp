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
#include "support/fuzz_support.hpp"
#include "support/test_support.hpp"
#include "wavefunction/load.hpp"
#include "wavefunction/pair_tables.hpp"
#include "wavefunction/wfn_reader.hpp"
#include "wavefunction/wfx_reader.hpp"

namespace quorvin {
namespace {

using test::data_path;
using test::read_file;

// One mutated input through a reader and, when it loads, through everything built on it.
// True when it loaded.
bool feed(const std::string& text, bool wfx, test::text_mutator& m) {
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
  test::text_mutator m(20240611u);
  constexpr int total = 30000;
  int iterations = 0, loaded = 0;
  try {
    for (; iterations < total; ++iterations) {
      const bool use_wfx = iterations % 2 == 1;
      const auto& pool = use_wfx ? wfx : wfn;
      const std::string text = m.mutate(pool[m.pick(pool.size())]);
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
