// Report section 6 on a hand-made decomposition: layouts, kept basins, basin-by-nucleus
// entries, fragments and the detailed tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "iqa/iqa_section.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// Two nuclei (O at the origin, H at 1.8 bohr) and three basins: the two atoms and a domain
// without nucleus between them, nearer to H.
struct fixture {
  general_record g;
  qct_record q;
  iqa_qct_record iqa;
  fixture() {
    g.natoms = 2;
    g.atoms.resize(2);
    g.atoms[0].name = "O";
    g.atoms[1].name = "H";
    g.atoms[1].zat = 1.8;
    g.okrho = true;
    g.total_energy = -76.0;
    g.virial = 2.0;
    q.bas.assign(4, basin{});
    const double pos[4] = {0.0, 0.0, 1.8, 1.0};
    const char* names[4] = {"", "O1", "H2", "V3"};
    const int z[4] = {0, 8, 1, 0};
    for (std::size_t b = 1; b <= 3; ++b) {
      q.bas[b].zbas = pos[b];
      q.bas[b].name = names[b];
      q.bas[b].z = z[b];
    }
    q.bas[1].pop = 9.2;
    q.bas[1].ked = 75.5;
    q.bas[1].ven = -199.0;
    const auto n = [](double v) { return std::vector<std::vector<double>>(4, std::vector<double>(4, v)); };
    iqa.vnn = n(0.0);
    iqa.eecl = n(0.0);
    iqa.eexc = n(0.0);
    iqa.ven = {{0, 0}, {-190.0, -9.0}, {-4.0, -0.5}, {-1.0, -0.25}};
    iqa.eecl[1][1] = 45.25;
    iqa.eexc[1][1] = -8.5;
    iqa.vnn[1][2] = iqa.vnn[2][1] = 8.0 / 1.8;
    iqa.eecl[1][2] = iqa.eecl[2][1] = 3.5;
    iqa.eexc[1][2] = iqa.eexc[2][1] = -0.75;
  }
};

bool has_line(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = test::lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(IqaSection, AtomTables) {
  fixture f;
  const std::string t = iqa_section(f.g, 3, f.q, f.iqa);
  EXPECT_TRUE(has_line(t, "  INTERACTING QUANTUM ATOMS ANALYSIS (A.U.)"));
  // The own nucleus of basin 1 is O: VEN -190, h = VEN + KE.
  EXPECT_TRUE(has_line(t, "  1    O1     9.20000    -1.20000    75.50000  -190.00000  -114.50000    45.25000    -8.50000"
                          "    36.75000   -77.75000"));
  // Pair 1-2: VEN = electrons of 1 with nucleus H, VNE = electrons of 2 with nucleus O.
  EXPECT_TRUE(has_line(t, "  1  2    O1-H2     4.44444    -9.00000    -4.00000     3.50000    -5.05556    -0.75000     "
                          "2.75000    -5.80556"));
  // The domain without nucleus: VEN 0 in its row, 0 as the nucleus of its pairs.
  EXPECT_TRUE(has_line(t, "  3    V3     0.00000     0.00000     0.00000     0.00000     0.00000     0.00000     0.00000"
                          "     0.00000     0.00000"));
  EXPECT_TRUE(has_line(t, "  1  3    O1-V3     0.00000     0.00000    -1.00000     0.00000    -1.00000     0.00000     "
                          "0.00000    -1.00000"));
  EXPECT_TRUE(has_line(t, " Note: The exchange-correlation functional is computed using HF"));
  EXPECT_EQ(t.find("WARNING. Two-electron"), std::string::npos);
  EXPECT_EQ(t.find("MA."), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 3), "\n\n\n");
}

TEST(IqaSection, DomainsKeptBasinsFragmentsAndDetails) {
  fixture f;
  f.g.okrho = false;
  f.g.oktwoelectron = false;
  f.g.okma = true;
  f.g.atoms[0].ma = true;
  f.g.okprint = true;
  f.q.bas[2].keep = false;
  f.q.bas[3].keep = false;
  const std::string t = iqa_section(f.g, 3, f.q, f.iqa);
  EXPECT_TRUE(has_line(t, "  INTERACTING QUANTUM DOMAINS ANALYSIS (A.U.)"));
  EXPECT_TRUE(has_line(t, " WARNING. Two-electron integrals are disabled."));
  // Only basin 1 has an intra row (number at its end); its pairs with the others are listed.
  EXPECT_TRUE(has_line(t, "O1           9.20000    -1.20000    75.50000  -190.00000  -114.50000    45.25000    -8.50000"
                          "    36.75000   -77.75000     1"));
  const std::string intra = t.substr(0, t.find("SumIntra"));
  EXPECT_EQ(intra.find("\nH2 "), std::string::npos);
  EXPECT_EQ(intra.find("\nV3 "), std::string::npos);
  EXPECT_NE(t.find("O1-H2                    4.44444"), std::string::npos);
  EXPECT_NE(t.find("O1-V3               "), std::string::npos);
  EXPECT_EQ(t.find("H2-V3"), std::string::npos);
  // Fragment A holds the oxygen basin; the pairs 1-2 and 1-3 cross the fragments.
  EXPECT_TRUE(has_line(t, "   MA.       9.20000    -1.20000    75.50000  -190.00000  -114.50000    45.25000    -8.50000"
                          "    36.75000   -77.75000"));
  EXPECT_TRUE(has_line(t, "        MA-MB     4.44444    -9.00000    -5.00000     3.50000    -6.05556    -0.75000     2.75000"
                          "    -6.80556"));
  // The basin-by-nucleus matrix has the basins as rows and the two nuclei as columns.
  const std::size_t ven = t.find("Nuclear-Electron - Coulomb Contributions");
  ASSERT_NE(ven, std::string::npos);
  const std::vector<std::string> block = test::lines_of(t.substr(ven));
  EXPECT_EQ(block[3], "             1 O1            2 H2     ");
  EXPECT_EQ(block[4], "     1 O1    -190.00000      -9.00000");
  EXPECT_EQ(block[6], "     3 V3      -1.00000      -0.25000");
  EXPECT_NE(t.find("BASIN TWO-ELECTRON : Energies of basin A"), std::string::npos);
}

}  // namespace
}  // namespace quorvin
