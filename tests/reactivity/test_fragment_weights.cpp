// Fukui weights per fragment: the windowed weights against their definition, the switched-off
// and all-valence windows, the frontiers of the reactants of the path mode, and the weighting
// of a two-fragment wavefunction with its fragment descriptors.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "reactivity/fragment_weights.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::console_of;

// Orbitals (fragment code, occupation, energy); weights start at 7 to show what is left alone.
struct orbital {
  int code;
  float occ;
  double energy;
};
wfn_record orbitals(const std::vector<orbital>& list, std::vector<int>& codes) {
  wfn_record w;
  w.nmol = static_cast<int>(list.size());
  codes.clear();
  for (const orbital& o : list) {
    mo m;
    m.occ = o.occ;
    m.energy = o.energy;
    m.w = 7.0;
    w.mos.push_back(m);
    codes.push_back(o.code);
  }
  return w;
}

const std::vector<orbital> two_fragments = {
    {1, 2.0f, -10.0}, {2, 2.0f, -0.60}, {1, 2.0f, -0.50}, {1, 2.0f, -0.40}, {2, 2.0f, -0.35},
    {1, 0.0f, 0.10},  {2, 0.0f, 0.05},  {1, 0.0f, 0.30},  {2, 0.0f, 0.20},
};

TEST(FragmentWeights, WindowedSidesFollowTheDefinition) {
  std::vector<int> codes;
  wfn_record w = orbitals(two_fragments, codes);
  std::ostringstream report;
  const double mu = -0.15, delta = 0.1;
  const std::string screen = console_of([&](console& c) {
    calc_weight(w, 1, delta, mu, 3, codes, occupied_side, c, report);
    calc_weight(w, 1, delta, mu, 5, codes, virtual_side, c, report);
  });
  EXPECT_EQ(screen, "");
  EXPECT_EQ(report.str(), "");
  // Occupied side of fragment 1: orbitals 0, 2, 3; virtual side: 5, 7. Nothing is cut, not
  // even the core orbital's weight exp(-98.5) relative.
  const auto t = [&](double e) { return std::exp(-std::fabs((mu - e) / delta)); };
  const double so = t(-10.0) + t(-0.50) + t(-0.40), sv = t(0.10) + t(0.30);
  const double expected[9] = {t(-10.0) / so, 7, t(-0.50) / so, t(-0.40) / so, 7, t(0.10) / sv, 7, t(0.30) / sv, 7};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(w.mos[static_cast<std::size_t>(i)].w, expected[i], 1e-15) << i;
  EXPECT_GT(w.mos[0].w, 0.0);
  EXPECT_NEAR(w.mos[0].w + w.mos[2].w + w.mos[3].w, 1.0, 1e-15);

  // A window so narrow that every term underflows still gives finite weights summing to 1, and
  // a side without orbitals sets nothing.
  std::ostringstream sink;
  console other(sink);
  calc_weight(w, 2, 1e-5, mu, 4, codes, occupied_side, other, report);
  EXPECT_NEAR(w.mos[4].w, 1.0, 1e-12);
  EXPECT_NEAR(w.mos[1].w, 0.0, 1e-12);
  calc_weight(w, 3, delta, mu, 8, codes, occupied_side, other, report);
  EXPECT_EQ(w.mos[6].w, 7.0);
}

TEST(FragmentWeights, SpecialWindows) {
  const struct {
    const char* what;
    int fragment, codef, frontier;
    double delta;
    std::string line;
    std::vector<double> weights;
  } cases[] = {
      {"occupied side of A off", 1, occupied_side, 3, 100.7, " HOMOA Disabled.\n", {0, 7, 0, 0, 7, 7, 7, 7, 7}},
      {"virtual side of B off", 2, virtual_side, 6, 100.0, " LUMOB Disabled.\n", {7, 7, 7, 7, 7, 7, 0, 7, 0}},
      // Occupation above 0.5 and energy above -2 hartree: the core orbital and the virtual
      // orbitals keep their weights, whatever the side.
      {"all valence of A", 1, virtual_side, 5, 200.0, " ALL VALENCE OCCUPIED MA \n", {7, 7, 1, 1, 7, 7, 7, 7, 7}},
      {"all valence of B", 2, occupied_side, 4, 200.3, " ALL VALENCE OCCUPIED MB \n", {7, 1, 7, 7, 1, 7, 7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> codes;
    wfn_record w = orbitals(two_fragments, codes);
    std::ostringstream report;
    // Quiet runs show these lines too.
    const std::string screen = console_of(
        [&](console& s) { calc_weight(w, c.fragment, c.delta, -0.15, c.frontier, codes, c.codef, s, report); }, true);
    EXPECT_EQ(screen, c.line);
    EXPECT_EQ(report.str(), c.line);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(w.mos[i].w, c.weights[i]) << i;
  }
}

TEST(FragmentWeights, ReactantFrontiers) {
  std::vector<int> codes;
  const wfn_record w = orbitals(two_fragments, codes);
  const std::vector<reactant_frontier> f = reactant_frontiers(w, codes, 3);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].homo, 3);
  EXPECT_EQ(f[0].lumo, 4);  // the next orbital of the whole list, of fragment 2
  EXPECT_DOUBLE_EQ(f[0].mu, (-0.40 - 0.35) * 0.5);
  EXPECT_EQ(f[1].homo, 4);
  EXPECT_EQ(f[1].lumo, 5);
  EXPECT_EQ(f[2].homo, -1);  // no orbital of fragment 3
  // A HOMO that is the last orbital has no LUMO.
  const wfn_record last = orbitals({{1, 0.0f, 0.1}, {1, 2.0f, -0.5}}, codes);
  EXPECT_EQ(reactant_frontiers(last, codes, 1)[0].lumo, -1);
}

TEST(FragmentWeights, ReactantWindowsAndTheDisabledFrontier) {
  std::vector<int> codes;
  wfn_record w = orbitals(two_fragments, codes);
  const std::vector<reactant_frontier> f = reactant_frontiers(w, codes, 2);
  supermolecule_record windows;
  windows.deltaah = 100.0;  // reactant 1 only
  windows.deltabh = 0.05;
  std::ostringstream report;
  const std::string screen = console_of([&](console& c) { react_weight(w, codes, f, windows, 0.005, c, report); });
  EXPECT_EQ(screen, " HOMOA Disabled.\n");
  EXPECT_EQ(w.mos[2].w, 0.0);
  EXPECT_NEAR(w.mos[1].w + w.mos[4].w, 1.0, 1e-15);  // reactant 2's occupied side, window 0.05
  EXPECT_NEAR(w.mos[4].w / w.mos[1].w, std::exp((0.60 - 0.35) / 0.05), 1e-9 * std::exp(5.0));
  // The general window 100: every occupied orbital's weight is 0, the virtual ones keep theirs.
  const double virtual_weight = w.mos[5].w;
  const std::string off = console_of([&](console& c) { react_weight(w, codes, f, windows, 100.2, c, report); });
  EXPECT_TRUE(off.ends_with(" HOMO-LUMO Disabled.\n"));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(w.mos[i].w, 0.0);
  EXPECT_EQ(w.mos[5].w, virtual_weight);
}

TEST(FragmentWeights, TwoFragmentWavefunction) {
  std::vector<int> codes;
  wfn_record w = orbitals(two_fragments, codes);
  supermolecule_record sm;
  sm.liste_moa = {0, 2, 3, 5, 7};
  sm.liste_mob = {1, 4, 6, 8};
  sm.mahomo = 3;
  sm.malumo = 5;
  sm.mbhomo = 4;
  sm.mblumo = 6;
  sm.deltaah = sm.deltaal = sm.deltabh = sm.deltabl = 0.1;
  weight(w, sm);
  EXPECT_EQ(sm.mua, static_cast<float>((-0.40 + 0.10) * 0.5));
  EXPECT_EQ(sm.etab, static_cast<float>(0.05 + 0.35));
  EXPECT_EQ(sm.dn, (sm.mub - sm.mua) / (sm.etaa + sm.etab));
  EXPECT_EQ(w.mos[0].w, 0.0);  // cut below 1e-6
  EXPECT_NEAR(w.mos[2].w + w.mos[3].w, 1.0, 1e-12);
  EXPECT_NEAR(w.mos[5].w + w.mos[7].w, 1.0, 1e-15);
  EXPECT_NEAR(w.mos[6].w + w.mos[8].w, 1.0, 1e-15);
  const double mub = static_cast<double>(sm.mub);
  EXPECT_NEAR(w.mos[6].w, 1.0 / (1.0 + std::exp(-(std::fabs(mub - 0.20) - std::fabs(mub - 0.05)) / 0.1)), 1e-12);
  // Equal HOMO and LUMO energies: no transfer, never NaN.
  w.mos[5].energy = w.mos[3].energy;
  w.mos[6].energy = w.mos[4].energy;
  weight(w, sm);
  EXPECT_EQ(sm.dn, 0.0f);
}

}  // namespace
}  // namespace quorvin
