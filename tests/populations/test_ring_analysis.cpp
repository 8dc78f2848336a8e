// Ring analysis of the localisation-delocalisation matrix: partner classes, electron counts and
// distances of the references on a regular hexagon, HOMA in Angstrom (benzene about 0.98), the
// screen and report lines, and the ring lists and runs it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "numerics/formatted_io.hpp"
#include "populations/ring_analysis.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using ring_matrix = std::array<std::array<double, 6>, 6>;

// Distances of a regular hexagon of side a (bohr), atoms in ring order.
ring_matrix hexagon(double a) {
  ring_matrix d{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const int k = std::min((i - j + 6) % 6, (j - i + 6) % 6);
      d[i][j] = k == 0 ? 0.0 : (k == 1 ? a : (k == 2 ? a * std::sqrt(3.0) : 2.0 * a));
    }
  return d;
}

TEST(RingAnalysis, ReferencesOnARegularHexagon) {
  const ring_matrix d = hexagon(2.64);  // ortho 2.64, meta 4.57, para 5.28 bohr
  const ring_matrix zero{};
  const std::vector<ring_reference>& refs = ring_references();
  ASSERT_EQ(refs.size(), 4u);
  for (const ring_reference& ref : refs) {
    SCOPED_TRACE(ref.name);
    // Electrons of the reference minus 36: 6 per atom for the models, 6.0393078 for benzene.
    EXPECT_NEAR(compare_ring(zero, d, ref).electrons, ref.benzene ? 6 * 6.0393078 - 36.0 : 0.0, 1e-9);
    // The model references give every atom six electrons: Q rows add up to 6.
    ring_matrix q{};
    for (int i = 0; i < 6; ++i) {
      double row = 0.0;
      for (int j = 0; j < 6; ++j) {
        const double dd = d[i][j];
        q[i][j] = i == j ? 0.0 : (dd < 3.0 ? ref.eo : (dd > 5.0 ? ref.ep : ref.em));
        row += q[i][j];
      }
      q[i][i] = ref.benzene ? 0.0 : 6.0 - row;
    }
    if (ref.benzene) continue;
    // P equal to the reference: both distances vanish.
    const ring_similarity same = compare_ring(q, d, ref);
    EXPECT_NEAR(same.frobenius, 0.0, 1e-12);
    EXPECT_NEAR(same.jensen, 0.0, 1e-12);
    // One entry off by 0.3: Frobenius distance 0.3.
    q[0][1] += 0.3;
    EXPECT_NEAR(compare_ring(q, d, ref).frobenius, 0.3, 1e-12);
    EXPECT_GT(compare_ring(q, d, ref).jensen, 0.0);
  }
}

TEST(RingAnalysis, HomaOfTheRingBondsInAngstrom) {
  // HOMA = 1 - 257.7/6 sum (R - 1.388 A)^2 over the six bonds.
  struct homa_case {
    double side_bohr;
    double homa;
  };
  for (const homa_case& c : {
           homa_case{1.388 / 0.52917706, 1.0},                             // the optimal CC bond
           homa_case{2.64, 1.0 - 257.7 * std::pow(2.64 * 0.52917706 - 1.388, 2)},
           homa_case{1.488 / 0.52917706, 1.0 - 257.7 * 0.01},             // 0.1 A too long
       }) {
    EXPECT_NEAR(homa(hexagon(c.side_bohr)), c.homa, 1e-9) << c.side_bohr;
  }
  // Six atoms without any bond between them: nothing to sum.
  EXPECT_DOUBLE_EQ(homa(hexagon(6.0)), 1.0);
}

// The analysis of a run: benzene's atoms 1-6 are its ring, one basin per atom.
struct ring_run {
  run_state s;
  std::string screen, report;
  ring_run(const std::string& list, int nbas, bool quiet) {
    test::load_molecule(s, "benzene");
    s.general.okformal = true;
    s.general.noquiet = !quiet;
    std::fill(s.general.param_cut.begin(), s.general.param_cut.end(), std::string());
    std::size_t k = 0, start = 0;
    while (start <= list.size()) {
      const std::size_t comma = list.find(',', start);
      s.general.param_cut[k++] = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    s.qct.ldm.assign(13, std::vector<double>(13, 0.0));
    for (int i = 1; i <= 6; ++i) s.qct.ldm[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 4.0;
    std::ostringstream out;
    console sc(out, quiet);
    report_file rep;
    const std::string name = "ring_report.txt";
    rep.open(name);
    ldm_wfn(s.general, s.qct, nbas, sc, rep);
    rep.close();
    screen = out.str();
    report = test::read_file(name);
  }
};

TEST(RingAnalysis, BenzeneRingLinesAndHoma) {
  test::scratch_dir dir;
  const ring_run run("1,2,3,4,5,6", 12, false);
  const std::vector<std::string> lines = test::lines_of(run.screen);
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[1], " ======================");
  EXPECT_EQ(lines[2], " SIMILIRATIES DISTANCES");
  EXPECT_EQ(lines[4], " ====== Formal Sum NA=36 ===");
  EXPECT_EQ(lines[5].substr(0, 32), "HEG              ; Dfrobenius = ");
  EXPECT_EQ(lines[8], " ====== Benzene DFT as reference=====");
  EXPECT_EQ(lines[9].substr(lines[9].size() - 30), " Formal Sum NA - 36=   0.23585");
  // HOMA of benzene's C-C bonds (1.3964 A): about 0.98.
  const std::size_t at = run.report.find("  HOMA");
  ASSERT_NE(at, std::string::npos);
  const double h = *parse_real(run.report.substr(at + 6, 12));
  EXPECT_NEAR(h, 0.98, 0.005);
  EXPECT_NE(run.screen.find("\n\n\n  HOMA"), std::string::npos);
}

TEST(RingAnalysis, QuietRunsShowTheDistancesButNoHoma) {
  test::scratch_dir dir;
  const ring_run run("6,5,4,3,2,1", 12, true);
  EXPECT_NE(run.screen.find("Dfrobenius"), std::string::npos);
  EXPECT_EQ(run.screen.find("HOMA"), std::string::npos);
  EXPECT_EQ(run.report.find("HOMA"), std::string::npos);
}

TEST(RingAnalysis, RunsWithoutOneBasinPerAtomAreRefused) {
  test::scratch_dir dir;
  const ring_run run("1,2,3,4,5,6", 21, false);
  EXPECT_NE(run.screen.find("Ring analysis (formal) skipped"), std::string::npos);
  EXPECT_EQ(run.screen.find("Dfrobenius"), std::string::npos);
}

TEST(RingAnalysis, RingListsThatAreNotSixAtomsOfTheMoleculeAreRefused) {
  test::scratch_dir dir;
  struct list_case {
    const char* list;
    const char* message;
  };
  for (const list_case& c : {
           list_case{"1,2,3,4,5,6.0", "is not an atom number"},
           list_case{"1,2,3,4,5,123", "is not an atom of the molecule"},
           list_case{"0,1,2,3,4,5", "is not an atom of the molecule"},
           list_case{"1,2,3,4,5", "six atoms"},
           list_case{"1,2,3,4,5,6,7", "six atoms"},
           list_case{"1,2,3,4,5,5", "listed twice"},
           list_case{"", "six atoms"},
       }) {
    SCOPED_TRACE(c.list);
    const std::string end = test::end_text([&] { const ring_run run(c.list, 12, false); });
    EXPECT_NE(end.find("ERROR: listldm:"), std::string::npos) << end;
    EXPECT_NE(end.find(c.message), std::string::npos) << end;
  }
}

}  // namespace
}  // namespace quorvin
