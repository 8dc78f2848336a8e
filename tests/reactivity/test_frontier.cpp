// Frontier-orbital analysis: Fukui weights, weighted density matrices, refusals, report
// lines, and the conceptual-DFT block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <sstream>

#include "reactivity/frontier.hpp"
#include "state/errors.hpp"
#include "state/run_state.hpp"
#include "support/test_support.hpp"
#include "wavefunction/load.hpp"

namespace quorvin {
namespace {

using test::console_of;
using test::screen_of;

// Exit status and text of the run end f throws (-1 when it returns).
template <class F>
std::pair<int, std::string> end_of(F&& f) {
  try {
    screen_of(f);
  } catch (const run_stop& e) {
    return {e.status(), e.text()};
  }
  return {-1, {}};
}

// A restricted wavefunction of two primitives and the given orbitals (occupation, energy);
// orbital i has the coefficients (1 + i, 0.5 - i) + i (0.1 i, -0.2), norm 1 + 0.1 i.
wfn_record toy_wavefunction(const std::vector<std::pair<float, double>>& orbitals) {
  wfn_record w;
  w.ngto = 2;
  w.gtos.resize(2);
  w.gtos[1].wm = 2;
  w.nmol = static_cast<int>(orbitals.size());
  w.mos.resize(orbitals.size());
  for (std::size_t i = 0; i < orbitals.size(); ++i) {
    mo& m = w.mos[i];
    m.occ = orbitals[i].first;
    m.energy = orbitals[i].second;
    const double d = static_cast<double>(i);
    m.cre = {1.0 + d, 0.5 - d};
    m.cim = {0.1 * d, -0.2};
    m.norm = 1.0 + 0.1 * d;
  }
  find_frontier_orbitals(w);
  return w;
}

TEST(FukuiWeights, PlainFormWhereFinite) {
  const std::vector<double> e = {-0.6, -0.45, -0.31, -0.30};
  const double cmu = -0.1, delta = 0.05;
  const std::vector<double> w = fukui_weights(e, cmu, delta);
  double s = 0.0;
  for (const double x : e) s += std::exp(-std::fabs((cmu - x) / delta));
  for (std::size_t i = 0; i < e.size(); ++i)
    EXPECT_EQ(w[i], std::exp(-std::fabs((cmu - e[i]) / delta)) / s) << i;
  EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-15);
  EXPECT_TRUE(fukui_weights({}, cmu, delta).empty());
}

TEST(FukuiWeights, NeverNaN) {
  const struct {
    const char* what;
    std::vector<double> e;
    double cmu, delta;
    std::vector<double> expected;
  } cases[] = {
      // Every plain term underflows (|cmu - e| / delta > 745): the closest orbital dominates,
      // the next one 0.004 hartree further away weighs exp(-10) as much.
      {"underflow", {-0.50, -0.504, -0.54}, -0.1, 0.0004,
       {1.0 / (1.0 + std::exp(-10.0) + std::exp(-100.0)), std::exp(-10.0) / (1.0 + std::exp(-10.0) + std::exp(-100.0)),
        std::exp(-100.0) / (1.0 + std::exp(-10.0) + std::exp(-100.0))}},
      // A zero window shares the weight among the closest orbitals.
      {"zero window", {-0.3, -0.5, -0.3}, -0.1, 0.0, {0.5, 0.0, 0.5}},
      {"zero window at cmu", {-0.1, -0.5}, -0.1, 0.0, {1.0, 0.0}},
      // A negative window acts as its magnitude.
      {"negative window", {-0.3, -0.4}, -0.1, -0.1, {1.0 / (1.0 + std::exp(-1.0)), std::exp(-1.0) / (1.0 + std::exp(-1.0))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> w = fukui_weights(c.e, c.cmu, c.delta);
    ASSERT_EQ(w.size(), c.expected.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      EXPECT_FALSE(std::isnan(w[i]));
      EXPECT_NEAR(w[i], c.expected[i], 1e-14) << i;
    }
  }
}

TEST(Frontier, WeightsMatricesAndTable) {
  // Two occupied and three virtual orbitals; windows 0.1 hartree on both sides.
  run_state s;
  s.wfn = toy_wavefunction({{2.0f, -0.70}, {2.0f, -0.30}, {0.0f, 0.10}, {0.0f, 0.25}, {0.0f, 3.0}});
  general_record& g = s.general;
  g.okhomo = g.oklumo = true;
  g.deltah = g.deltal = 0.1;
  std::ostringstream report;
  const std::string screen = console_of([&](console& c) { read_wfn_homolumo(g, s.wfn, c, &report); });
  const wfn_record& w = s.wfn;

  EXPECT_DOUBLE_EQ(w.cmu, -0.1);
  EXPECT_DOUBLE_EQ(w.ceta, 0.4);
  EXPECT_DOUBLE_EQ(w.cw, 0.01 / (0.8 + 1e-8));

  // Weights from the definition; orbital 5 (exp(-31) relative) falls below 1e-6 and is cut.
  const double h0 = std::exp(-6.0), h1 = std::exp(-2.0);
  const double l0 = std::exp(-2.0), l1 = std::exp(-3.5), l2 = std::exp(-31.0);
  const double expected[5] = {h0 / (h0 + h1), h1 / (h0 + h1), l0 / (l0 + l1 + l2), l1 / (l0 + l1 + l2), 0.0};
  double sum_h = 0.0, sum_l = 0.0;
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(w.mos[i].w, expected[i], 1e-15) << i;
    (i < 2 ? sum_h : sum_l) += w.mos[i].w;
  }
  EXPECT_NEAR(sum_h, 1.0, 1e-15);
  EXPECT_NEAR(sum_l, 1.0, 1e-12);

  // pmh over the occupied orbitals with their occupations, pml over the virtual ones with the
  // HOMO's occupation; wm = (1, 2).
  const double wm[2] = {1.0, 2.0};
  for (int mu = 0; mu < 2; ++mu)
    for (int nu = 0; nu < 2; ++nu) {
      cplx ph = 0.0, pl = 0.0;
      for (int i = 0; i < 5; ++i) {
        const mo& m = w.mos[i];
        const cplx z = cplx(m.cre[mu], m.cim[mu]) * std::conj(cplx(m.cre[nu], m.cim[nu])) * wm[mu] * wm[nu];
        if (i < 2) ph += static_cast<double>(m.occ) * m.w * m.norm * m.norm * z;
        else pl += 2.0 * m.w * m.norm * m.norm * z;
      }
      EXPECT_NEAR(std::abs(w.pmh(mu, nu) - ph), 0.0, 1e-14);
      EXPECT_NEAR(std::abs(w.pml(mu, nu) - pl), 0.0, 1e-14);
    }
  EXPECT_EQ(w.pml(0, 1), std::conj(w.pml(1, 0)));

  // Report: header, summary, sides, table (orbitals above 0.001), closing empty line.
  const std::string r = report.str();
  EXPECT_EQ(r.substr(0, r.find("Electrophilic.")),
            "\n ======== Fukui Section (a.u.) ==================================\n"
            " Total MO detected, NMOL =      5\n"
            " HOMO Orbital:     2  Energy=   -0.3000\n"
            " LUMO Orbital:     3  Energy=    0.1000\n ");
  EXPECT_NE(r.find(" Electrophilic.\n Nucleophilic.\n"), std::string::npos);
  // "(1x,a7,2x,a4,3x,f5.2,7x,f15.6,4x,f15.4)": label, number left-aligned, occ, w, norm^2.
  const auto row = [](const char* label, const char* number, const char* occ, const char* wt, const char* n2) {
    return std::string(" ") + label + "  " + number + "   " + occ + "       " + wt + "    " + n2 + "\n";
  };
  EXPECT_NE(r.find(row("HOMO-1:", "1   ", " 2.00", "       0.017986", "         1.0000")), std::string::npos) << r;
  EXPECT_NE(r.find(row("HOMO:  ", "2   ", " 2.00", "       0.982014", "         1.2100")), std::string::npos) << r;
  EXPECT_NE(r.find(row("LUMO:  ", "3   ", " 0.00", "       0.817574", "         1.4400")), std::string::npos) << r;
  EXPECT_NE(r.find(row("LUMO+1:", "4   ", " 0.00", "       0.182426", "         1.6900")), std::string::npos) << r;
  EXPECT_EQ(r.find("LUMO+2:"), std::string::npos);
  EXPECT_EQ(r.substr(r.size() - 2), "\n\n");
  // Screen: the descriptors (softness 1/(0.4 + 1e-6)) and the same table.
  EXPECT_NE(screen.find(" Chemical Softness:   2.5000\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" Electrofugality:   0.3125\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(row("HOMO:  ", "2   ", " 2.00", "       0.982014", "         1.2100")), std::string::npos);
}

TEST(Frontier, SidesAndOrbitalWeightedElf) {
  const struct {
    const char* what;
    bool homo, lumo, elfexc;
    bool occupied_weighted, virtual_weighted, occupied_one;
  } cases[] = {
      {"neither", false, false, false, false, false, false},
      {"lumo only", false, true, false, false, true, false},
      {"homo only", true, false, false, true, false, false},
      {"orbital-weighted elf", true, false, true, true, false, true},
      // The orbital-weighted ELF weights the occupied set whatever side the condensed values
      // ask for, and also without any.
      {"orbital-weighted elf alone", false, false, true, true, false, true},
      {"orbital-weighted elf with the lumo side", false, true, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_state s;
    s.wfn = toy_wavefunction({{2.0f, -0.9}, {2.0f, -0.5}, {2.0f, -0.3}, {0.0f, 0.1}, {0.0f, 0.3}});
    s.general.okhomo = c.homo;
    s.general.oklumo = c.lumo;
    s.general.okelfexc = c.elfexc;
    std::ostringstream report;
    const std::string screen = console_of([&](console& screen_sink) { read_wfn_homolumo(s.general, s.wfn, screen_sink, &report); }, true);
    EXPECT_EQ(screen, "\n");  // quiet: only the empty line of the header step
    double occ = 0.0, vir = 0.0;
    for (int i = 0; i < 5; ++i) (i < 3 ? occ : vir) += s.wfn.mos[i].w;
    EXPECT_NEAR(occ, c.occupied_one ? 3.0 : (c.occupied_weighted ? 1.0 : 0.0), 1e-12);
    EXPECT_NEAR(vir, c.virtual_weighted ? 1.0 : 0.0, 1e-12);
    ASSERT_EQ(s.wfn.pmh.n, 2);
    ASSERT_EQ(s.wfn.pml.n, 2);
    if (!c.homo) {
      EXPECT_EQ(s.wfn.pmh(0, 0), cplx(0.0));
    }
    if (!c.lumo) {
      EXPECT_EQ(s.wfn.pml(1, 1), cplx(0.0));
    }
    // With neither side (and no weight) the table holds its header only.
    if (!c.homo && !c.lumo && !c.elfexc) {
      EXPECT_TRUE(report.str().ends_with(" " + std::string(17, ' ') + "Occ_i.             W-MO_i              Norm_i \n\n"));
    }
  }
}

TEST(Frontier, RefusedAndMissingLumo) {
  const struct {
    const char* what;
    std::vector<std::pair<float, double>> orbitals;
    bool uhf;
    std::string message;
  } cases[] = {
      {"singly occupied last orbital", {{2.0f, -0.5}, {1.0f, -0.2}}, false, " Fukui arg not supported.\n"},
      {"unrestricted", {{1.0f, -0.5}, {0.0f, 0.2}}, true, " Fukui arg not supported.\n"},
      {"no virtual orbital", {{2.0f, -0.5}, {2.0f, -0.3}}, false,
       " ERROR: NO LUMO ORBITAL DETECTED.\n"
       " PLEASE ADD IN YOUR GAUSSIAN ROUTE CARD: IOP(99/18=N). N IS THE DESIRED NUMBER OF VIRTUAL ORBITALS.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    run_state s;
    s.wfn = toy_wavefunction(c.orbitals);
    s.wfn.okuhf = c.uhf;
    s.general.oklumo = true;
    std::ostringstream report;
    const auto [status, text] = end_of([&] { console_of([&](console& screen_sink) { read_wfn_homolumo(s.general, s.wfn, screen_sink, &report); }); });
    EXPECT_EQ(status, exit_error);
    EXPECT_EQ(text, c.message);
  }
  // The orbital-weighted ELF alone needs no virtual orbital: weight 1 on the occupied set, the
  // HOMO and the LUMO number reported, no descriptor.
  {
    run_state s;
    s.wfn = toy_wavefunction({{2.0f, -0.5}, {2.0f, -0.3}});
    s.general.okelfexc = true;
    std::ostringstream report;
    const auto [status, text] = end_of([&] { console_of([&](console& screen_sink) { read_wfn_homolumo(s.general, s.wfn, screen_sink, &report); }); });
    EXPECT_EQ(status, -1) << text;
    EXPECT_EQ(s.wfn.mos[0].w, 1.0);
    EXPECT_EQ(s.wfn.mos[1].w, 1.0);
    EXPECT_EQ(s.wfn.cmu, 0.0);
    EXPECT_NE(report.str().find(" HOMO Orbital:     2  Energy=   -0.3000\n LUMO Orbital:     3\n"), std::string::npos)
        << report.str();
  }
  // The package's water (occupied orbitals only) stops at the LUMO check.
  run_state s;
  s.wfn.filewfn = test::data_path("h2o/h2o.wfn");
  s.general.okwfn = true;
  s.general.only_grid = true;
  s.general.okfm = s.general.okhomo = true;
  s.general.noquiet = false;
  load_services sv;
  test::call_io io(s.general);
  sv.read_wfn_homolumo = [&s, &io] { read_wfn_homolumo(s.general, s.wfn, io.screen(), nullptr); };
  const auto [status, text] = end_of([&] { read_wfn(s.general, s.wfn, s.supermolecule, io.screen(), false, sv); });
  EXPECT_EQ(status, exit_error);
  EXPECT_EQ(text.substr(0, 34), " ERROR: NO LUMO ORBITAL DETECTED.\n");
}

TEST(Frontier, NoOccupiedOrbitalIsAnEmptyFrontier) {
  run_state s;
  s.wfn = toy_wavefunction({{0.0f, -0.5}, {0.0f, 0.2}});
  ASSERT_EQ(s.wfn.homo, -1);
  s.general.okhomo = s.general.oklumo = true;
  std::ostringstream report;
  console_of([&](console& c) { read_wfn_homolumo(s.general, s.wfn, c, &report); });
  for (const mo& m : s.wfn.mos) EXPECT_EQ(m.w, 0.0);
  EXPECT_EQ(s.wfn.cmu, 0.0);
  EXPECT_EQ(s.wfn.pml(0, 0), cplx(0.0));
  EXPECT_EQ(s.wfn.pmh(1, 1), cplx(0.0));
  EXPECT_NE(report.str().find(" HOMO Orbital:     0\n LUMO Orbital:     1  Energy=   -0.5000\n"), std::string::npos)
      << report.str();
}

TEST(Cdft, DescriptorBlock) {
  run_state s;
  s.wfn = toy_wavefunction({{2.0f, -0.9}, {2.0f, -0.30}, {0.0f, 0.10}});
  std::ostringstream report;
  const std::string screen = console_of([&](console& c) { cdft(s.wfn, c, &report); });
  const std::string rule = " " + std::string(61, '=') + "\n";
  EXPECT_EQ(report.str(), rule +
                              "Conceptual DFT Section - GLOBAL DESCRIPTORS (a.u.)\n"
                              " Chemical Potential :  -0.1000\n"
                              " Ionisation Potential (IP):   0.3000\n"
                              " Electron Affinity (EA):  -0.1000\n"
                              " Chemical hardness:   0.4000\n"
                              " Chemical Softness:   2.5000\n"
                              " Electrophilicity Index:   0.0125\n"
                              " Nucleofugality:   0.1125\n"
                              " Electrofugality:   0.3125\n" +
                              rule + "\n");
  EXPECT_EQ(screen, rule + "\n");
  EXPECT_DOUBLE_EQ(s.wfn.ceta, 0.4);
  EXPECT_DOUBLE_EQ(s.wfn.cmu, -0.1);

  // No block without a virtual orbital (closed or open shell), nor without an occupied one.
  for (const auto& orbitals : std::vector<std::vector<std::pair<float, double>>>{
           {{2.0f, -0.9}, {2.0f, -0.3}}, {{1.0f, -0.9}, {1.0f, -0.3}}, {{0.0f, -0.9}, {0.0f, -0.3}}}) {
    run_state t;
    t.wfn = toy_wavefunction(orbitals);
    t.wfn.cmu = t.wfn.ceta = t.wfn.cw = 7.0;
    std::ostringstream r;
    EXPECT_EQ(console_of([&](console& c) { cdft(t.wfn, c, &r); }), "");
    EXPECT_EQ(r.str(), "");
    EXPECT_EQ(t.wfn.cmu, 0.0);
    EXPECT_EQ(t.wfn.ceta, 0.0);
    EXPECT_EQ(t.wfn.cw, 0.0);
  }
}

// Equal frontier energies (natural orbitals give every orbital the energy 0) make the hardness 0:
// the softness 1/eta and the electrophilicity mu^2/(2 eta), with the nucleofugality and the
// electrofugality that add it, have no value; the other four keep theirs.
TEST(Cdft, ZeroHardness) {
  for (const double e : {-0.3, 0.0}) {
    SCOPED_TRACE(e);
    run_state s;
    s.wfn = toy_wavefunction({{2.0f, -0.9}, {2.0f, e}, {0.0f, e}});
    std::ostringstream report;
    console_of([&](console& c) { cdft(s.wfn, c, &report); });
    EXPECT_EQ(s.wfn.ceta, 0.0);
    const std::string undefined = " Chemical hardness:   0.0000\n"
                                  " Chemical Softness:  undefined\n"
                                  " Electrophilicity Index:  undefined\n"
                                  " Nucleofugality:  undefined\n"
                                  " Electrofugality:  undefined\n";
    EXPECT_NE(report.str().find(undefined), std::string::npos) << report.str();
    if (e != 0.0) {
      EXPECT_NE(report.str().find(" Chemical Potential :  -0.3000\n"
                                  " Ionisation Potential (IP):   0.3000\n"
                                  " Electron Affinity (EA):   0.3000\n" + undefined),
                std::string::npos)
          << report.str();
    }
  }
}

// Conceptual DFT of water with its virtual orbitals: HOMO -0.498210 and LUMO +0.213020 hartree
// (the package's values); mu = (H + L) / 2, eta = L - H, omega = mu^2 / (2 eta).
TEST(Cdft, WaterWithVirtualOrbitals) {
  run_state s;
  test::load_molecule(s, "h2o");  // occupied orbitals only: no block
  std::ostringstream none;
  EXPECT_EQ(console_of([&](console& c) { cdft(s.wfn, c, &none); }), "");
  EXPECT_EQ(none.str(), "");

  run_state v;
  test::load_wavefunction(v, "h2o/h2o_virtual.wfn");
  std::ostringstream report;
  console_of([&](console& c) { cdft(v.wfn, c, &report); }, true);
  const double h = -0.498210, l = 0.213020, mu = (h + l) / 2, eta = l - h, omega = mu * mu / (2 * eta);
  EXPECT_NEAR(v.wfn.cmu, mu, 1e-6);
  EXPECT_NEAR(v.wfn.ceta, eta, 1e-6);
  EXPECT_NEAR(v.wfn.cw, omega, 1e-6);
  const std::string r = report.str();
  const std::pair<const char*, double> rows[] = {
      {"Chemical Potential :", mu}, {"Ionisation Potential (IP):", -h}, {"Electron Affinity (EA):", -l},
      {"Chemical hardness:", eta},  {"Chemical Softness:", 1 / eta},   {"Electrophilicity Index:", omega},
      {"Nucleofugality:", l + omega}, {"Electrofugality:", omega - h}};
  for (const auto& [label, value] : rows) {
    char line[80];
    std::snprintf(line, sizeof line, " %s %8.4f\n", label, value);
    EXPECT_NE(r.find(line), std::string::npos) << label << "\n" << r;
  }
}

// A wavefunction run reports the block for water with virtual orbitals and none without them.
TEST(Cdft, ProgramReportsTheBlock) {
  for (const std::string name : {"h2o_virtual", "h2o"}) {
    SCOPED_TRACE(name);
    test::scratch_dir dir;
    std::filesystem::copy_file(test::data_path("h2o/" + name + ".wfn"), name + ".wfn");
    const test::run_result r = test::run_program(QUORVIN2_EXE, {"wfn:" + name + ".wfn", "function:fwv", "quiet"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string report;
    for (const auto& f : std::filesystem::directory_iterator("."))
      if (f.path().extension() == ".pop") report = test::read_file(f.path());
    ASSERT_FALSE(report.empty());
    const auto at = report.find("Conceptual DFT Section - GLOBAL DESCRIPTORS (a.u.)\n");
    if (name == "h2o") {
      EXPECT_EQ(at, std::string::npos);
    } else {
      EXPECT_NE(report.find(" Chemical Potential :  -0.1426\n Ionisation Potential (IP):   0.4982\n", at),
                std::string::npos)
          << report;
    }
  }
}

}  // namespace
}  // namespace quorvin
