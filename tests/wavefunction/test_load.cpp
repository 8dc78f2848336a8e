// The load driver: frontier orbitals, density matrices, checks and the calls it makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "independent.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"
#include "wavefunction/load.hpp"

namespace quorvin {
namespace {

using test::data_path;

// Runs the load with the screen captured; returns the screen text.
std::string load(run_state& s, const std::string& file, bool verbose, const load_services& sv = {}) {
  s.wfn.filewfn = data_path(file);
  s.general.okwfx = file.size() > 4 && file.substr(file.size() - 4) == ".wfx";
  s.general.okwfn = true;
  return test::screen_of([&] { read_wfn(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), verbose, sv); });
}

TEST(Load, FrontierOrbitals) {
  const struct {
    std::vector<float> occ;
    bool nat;
    int homo, lumo;
  } cases[] = {
      {{2, 2, 2}, false, 2, 3},     {{2, 2, 0, 0}, false, 1, 2},   {{1, 1, 1, 0}, false, 2, 3},
      {{1, 1, 1}, false, 2, 3},     {{2, 1.5f, 0.5f}, false, 1, 2}, {{2, 0.5f, 1.2f}, false, 2, 3},
      {{2, 0, 0}, true, 2, 3},      {{0, 0}, false, -1, 0},
  };
  for (const auto& c : cases) {
    wfn_record w;
    w.oknat = c.nat;
    w.nmol = static_cast<int>(c.occ.size());
    w.mos.resize(c.occ.size());
    for (std::size_t i = 0; i < c.occ.size(); ++i) w.mos[i].occ = c.occ[i];
    find_frontier_orbitals(w);
    EXPECT_EQ(w.homo, c.homo) << ::testing::PrintToString(c.occ);
    EXPECT_EQ(w.lumo, c.lumo) << ::testing::PrintToString(c.occ);
  }
}

TEST(Load, DensityMatrices) {
  wfn_record w;
  w.ngto = 2;
  w.nmol = 2;
  w.mos.resize(2);
  w.mos[0].occ = 2.0f;
  w.mos[0].alfa = 1.0f;
  w.mos[0].beta = 1.0f;
  w.mos[0].cre = {0.6, -0.3};
  w.mos[0].cim = {0.0, 0.0};
  w.mos[1].occ = 1.0f;
  w.mos[1].alfa = 1.0f;
  w.mos[1].cre = {0.2, 0.5};
  w.mos[1].cim = {0.1, -0.4};
  build_density_matrices(w);
  const cplx c1[2] = {{0.6, 0.0}, {-0.3, 0.0}}, c2[2] = {{0.2, 0.1}, {0.5, -0.4}};
  for (int mu = 0; mu < 2; ++mu)
    for (int nu = 0; nu < 2; ++nu) {
      const cplx z1 = c1[mu] * std::conj(c1[nu]), z2 = c2[mu] * std::conj(c2[nu]);
      EXPECT_EQ(w.pmatrix(mu, nu), 2.0 * z1 + 1.0 * z2);
      EXPECT_EQ(w.pmat(mu, nu), z1 + z2);
      EXPECT_EQ(w.pmatrixs(mu, nu), z2);
    }
  EXPECT_EQ(w.pmatrix(0, 1), std::conj(w.pmatrix(1, 0)));
  // Built again from scratch, not added to.
  build_density_matrices(w);
  EXPECT_EQ(w.pmat(0, 0), c1[0] * c1[0] + c2[0] * std::conj(c2[0]));
}

TEST(Load, RealDensityMatricesOnAnyThreadCount) {
  // A real wavefunction (9 primitives, 4 orbitals, one of them beta): every element is the sum
  // over the orbitals, in order, of the weight times c(mu) c(nu), whatever the thread count.
  wfn_record w;
  w.ngto = 9;
  w.nmol = 4;
  w.mos.resize(4);
  const float occ[4] = {2.0f, 1.0f, 1.0f, 0.0f}, alfa[4] = {1, 1, 0, 0}, beta[4] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) {
    mo& m = w.mos[static_cast<std::size_t>(i)];
    m.occ = occ[i];
    m.alfa = alfa[i];
    m.beta = beta[i];
    m.cim.assign(9, 0.0);
    for (int k = 0; k < 9; ++k) m.cre.push_back(std::sin(1.0 + 3.7 * i + 0.61 * k) * (k == 4 ? 0.0 : 1.0));
  }
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    build_density_matrices(w, threads);
    for (int mu = 0; mu < 9; ++mu)
      for (int nu = 0; nu < 9; ++nu) {
        double p = 0.0, q = 0.0, r = 0.0;
        for (const mo& m : w.mos) {
          const double z = m.cre[static_cast<std::size_t>(std::min(mu, nu))] * m.cre[static_cast<std::size_t>(std::max(mu, nu))];
          p += static_cast<double>(m.occ) * z;
          q += z;
          r += static_cast<double>(m.alfa - m.beta) * z;
        }
        ASSERT_EQ(w.pmatrix(mu, nu), cplx(p, 0.0)) << mu << " " << nu;
        ASSERT_EQ(w.pmat(mu, nu), cplx(q, 0.0)) << mu << " " << nu;
        ASSERT_EQ(w.pmatrixs(mu, nu), cplx(r, 0.0)) << mu << " " << nu;
      }
  }
}

TEST(Load, ReportingLoadNormsAndCalls) {
  run_state s;
  std::ostringstream report;
  std::vector<std::string> calls;
  load_services sv;
  sv.report = &report;
  sv.print_atoms = [&calls] { calls.push_back("print_atoms"); };
  sv.print_wfn = [&calls, &s] {
    // The overlap, norms and pair tables are ready when the report block runs.
    EXPECT_GT(s.wfn.smunu(0, 0), 0.0);
    EXPECT_EQ(s.wfn.keep_number_n, s.wfn.ngto * (s.wfn.ngto + 1) / 2);
    calls.push_back("print_wfn");
  };
  sv.read_wfn_homolumo = [&calls] { calls.push_back("homolumo"); };
  sv.cdft = [&calls] { calls.push_back("cdft"); };
  s.general.okpops = true;
  s.general.okfp = true;
  const std::string screen = load(s, "n2/n2.wfn", true, sv);
  EXPECT_EQ(screen, " Sigma Contributions\n\n Read Atom properties.\n");
  // The Mulliken section (written by the population analysis) follows the banner.
  EXPECT_EQ(report.str().rfind(" Sigma Contributions\n\n ======= Population Analysis =====\n\n Sum of Nuclear", 0), 0u);
  EXPECT_NE(report.str().find(" Mulliken charges.\n"), std::string::npos);
  EXPECT_EQ(calls, (std::vector<std::string>{"print_atoms", "print_wfn", "homolumo", "cdft"}));
  EXPECT_EQ(s.general.norbcore, 2);
  // With the restriction the norms come from the coefficients left, and stay finite.
  for (const mo& m : s.wfn.mos) EXPECT_TRUE(std::isfinite(m.norm));

  // Without the restriction the orbitals of the file are normalised: norms 1.
  run_state t;
  load(t, "n2/n2.wfn", true);
  for (const mo& m : t.wfn.mos) EXPECT_NEAR(m.norm, 1.0, 2e-8);
  // The same norms and orbital overlaps on several threads.
  run_state t4;
  t4.general.nbproc = 4;
  load(t4, "n2/n2.wfn", true);
  for (std::size_t i = 0; i < t.wfn.mos.size(); ++i) EXPECT_EQ(t4.wfn.mos[i].norm, t.wfn.mos[i].norm);
  EXPECT_EQ(t4.wfn.smo.v, t.wfn.smo.v);
  EXPECT_EQ(t4.wfn.pmatrix.v, t.wfn.pmatrix.v);
  // A silent reload leaves the norms and does not compute the overlap.
  run_state u;
  EXPECT_EQ(load(u, "n2/n2.wfx", false), "");
  for (const mo& m : u.wfn.mos) EXPECT_EQ(m.norm, 1.0);
  EXPECT_TRUE(u.wfn.smunu.empty());
}

TEST(Load, RestrictionHeadingsSigmaFirst) {
  run_state s;
  std::ostringstream report;
  load_services sv;
  sv.report = &report;
  s.general.okpops = true;
  s.general.okpopp = true;
  const std::string screen = load(s, "h2o/h2o.wfn", false, sv);
  EXPECT_EQ(screen, " Sigma Contributions\n\n Pi Contributions\n\n");
  EXPECT_EQ(report.str(), " Sigma Contributions\n\n Pi Contributions\n\n");
  run_state t;
  std::ostringstream report_pi;
  sv.report = &report_pi;
  t.general.okpopp = true;
  EXPECT_EQ(load(t, "h2o/h2o.wfn", false, sv), " Pi Contributions\n\n");
  EXPECT_EQ(report_pi.str(), " Pi Contributions\n\n");
}

// The electron count against the occupations: up to 1 % more, and any number fewer, pass; more,
// or a count that is not a finite number, end the run naming both. The occupations are those the
// run takes: natural-orbital and negative occupations count as they stand.
TEST(Load, ElectronCountAgainstTheOccupations) {
  run_state s;
  s.wfn.mos.resize(4);
  const float occ[] = {2.0f, 1.5f, 0.5f, 0.0f};
  for (std::size_t i = 0; i < 4; ++i) s.wfn.mos[i].occ = occ[i];
  const std::string tail = ": the input holds values out of range, and the run has no results.\n";
  const struct {
    double count;
    std::string fault;
  } cases[] = {
      {4.0, ""},
      {4.039, ""},
      {2.0, ""},
      {0.0, ""},
      {4.041, " ERROR: the density of the wavefunction integrates to 4.0410 electrons, more than 1 % above the 4.0000 of its "
              "occupations" + tail},
      {97003.25, " ERROR: the density of the wavefunction integrates to 97003.2500 electrons, more than 1 % above the 4.0000 "
                 "of its occupations" + tail},
      {2.5e12, " ERROR: the density of the wavefunction integrates to 2.5000E+12 electrons, more than 1 % above the 4.0000 "
               "of its occupations" + tail},
      {std::numeric_limits<double>::infinity(),
       " ERROR: the total population of the wavefunction is not a finite number (infinite)" + tail},
      {std::nan(""), " ERROR: the total population of the wavefunction is not a finite number (NaN)" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(electron_count_fault(s.general, s.wfn, c.count), c.fault);
  }
  // The tolerance is 1 % of the electrons whatever their sign: +2 and -2 give none, and a count
  // of 0.05 lies beyond 1 % of 4.
  run_state pair;
  pair.wfn.mos.resize(2);
  pair.wfn.mos[0].occ = 2.0f;
  pair.wfn.mos[1].occ = -2.0f;
  EXPECT_EQ(electron_count_fault(pair.general, pair.wfn, 1e-14), "");
  EXPECT_NE(electron_count_fault(pair.general, pair.wfn, 0.05), "");
  // The sigma or pi part of the orbitals has no count to compare.
  s.general.okpops = true;
  EXPECT_EQ(electron_count_fault(s.general, s.wfn, 97003.25), "");
}

// Every load of the files of the package passes the check: the .wfn files at every spin level,
// the .wfx files (read at the unrestricted level, as open shells need), silent and reporting.
TEST(Load, PackageFilesHoldTheirElectrons) {
  for (const char* file : {"h2o/h2o.wfn", "h2o/h2o_virtual.wfn", "o2/o2.wfn", "benzene/benzene.wfn", "fields/h_atom.wfn",
                           "h2o/h2o.wfx", "ch3/ch3.wfx", "lih/lih.wfx"}) {
    const bool wfx = std::string(file).ends_with(".wfx");
    for (const std::string level : {"rhf", "uhf", "rohf", "nat"}) {
      if (wfx && level != "uhf") continue;
      for (const bool verbose : {false, true}) {
        SCOPED_TRACE(std::string(file) + " " + level + (verbose ? " reporting" : " silent"));
        run_state s;
        s.wfn.okrhf = level == "rhf" || level == "nat";
        s.wfn.okuhf = level == "uhf";
        s.wfn.okrohf = level == "rohf";
        s.wfn.oknat = level == "nat";
        EXPECT_NO_THROW(load(s, file, verbose));
      }
    }
  }
}

TEST(Load, GaussianLogConsistency) {
  const double e = -76.0107465084;
  for (const auto& [ett, ok] : std::vector<std::pair<double, bool>>{{e - 0.0005, true}, {e + 0.002, false}, {0.0, true}}) {
    run_state s;
    s.general.okgaussian = true;
    s.general.ett = ett;
    if (ok) {
      EXPECT_NO_THROW(load(s, "h2o/h2o.wfn", false)) << ett;
    } else {
      try {
        load(s, "h2o/h2o.wfn", false);
        ADD_FAILURE() << "no error";
      } catch (const fatal_error& err) {
        EXPECT_STREQ(err.text(),
                     " Gaussian Log File do not seem to be consistent with WFN file (total energy differs)\n");
        EXPECT_EQ(err.status(), exit_error);
      }
    }
  }
}

TEST(Load, FragmentMarksAndOrbitalRequests) {
  {
    run_state s;
    s.general.okma = true;
    s.general.param_atoms[0] = "2";
    s.general.param_atoms[1] = "3=1";
    load(s, "h2o/h2o.wfn", false);
    EXPECT_FALSE(s.general.atoms[0].ma);
    EXPECT_TRUE(s.general.atoms[1].ma);
    EXPECT_TRUE(s.general.atoms[2].ma);
  }
  // Entries far down the list count too.
  {
    run_state s;
    s.general.okma = true;
    s.general.param_atoms[0] = "3=1";
    s.general.param_atoms[500] = "2";
    ASSERT_NO_THROW(load(s, "h2o/h2o.wfn", false));
    EXPECT_FALSE(s.general.atoms[0].ma);
    EXPECT_TRUE(s.general.atoms[1].ma);
    EXPECT_TRUE(s.general.atoms[2].ma);
  }
  // Numbers outside 1..natoms (the whole number counts: 12 is not atom 1), a blank number and
  // a text that is not a number end the run with the keyword's message.
  for (const char* bad : {"4", "0", "=2", "12", "x"}) {
    SCOPED_TRACE(bad);
    run_state s;
    s.general.okma = true;
    s.general.param_atoms[0] = "1";
    s.general.param_atoms[1] = bad;
    try {
      load(s, "h2o/h2o.wfn", false);
      ADD_FAILURE() << "no error";
    } catch (const fatal_error& err) {
      EXPECT_STREQ(err.text(), " ERROR: Bad argument MA\n");
    }
  }
  {
    run_state s;
    s.general.okmo = true;
    s.general.mo_number = 6;
    try {
      load(s, "h2o/h2o.wfn", false);
      ADD_FAILURE() << "no error";
    } catch (const fatal_error& err) {
      EXPECT_STREQ(err.text(),
                   " ERROR: MO number is out of range\n"
                   " HOMO Orbital:     5  Energy=   -0.4982\n"
                   " LUMO Orbital:     6\n");
    }
  }
}

TEST(Load, WavefunctionOnlyModesEndTheRun) {
  for (int mode = 0; mode < 2; ++mode) {
    run_state s;
    (mode == 0 ? s.general.okwv : s.general.okfwv) = true;
    int ended = 0;
    load_services sv;
    sv.end_wv = [&ended] { ++ended; };
    try {
      load(s, "h2o/h2o.wfn", false, sv);
      ADD_FAILURE() << "the run went on";
    } catch (const run_stop& e) {
      EXPECT_EQ(e.status(), exit_ok);
    }
    EXPECT_EQ(ended, 1);
  }
}

TEST(Load, TwoFragmentDensityMatrices) {
  // h2o.wfn with a fragment tail: A = atom 1 with orbitals 1..3 and 5, B the rest with 2, 4, 5.
  std::string text = test::read_file(data_path("h2o/h2o.wfn"));
  text.replace(text.find("2.00199188"), 10, "0.00000000");
  // Orbital 5 is made empty so that each list has a frontier pair.
  text.replace(text.find("OCC NO =   2.00000000 ORB. ENERGY =  -0.49820956"), 21, "OCC NO =   0.00000000");
  text += "FRAGMENTS\nE_A -75.0 E_B -0.5\nV_A 2.0 V_B 2.0\n1 2 4 3\nLIST A\nA 1 2 3 5\nLIST B\nB 2 4 5\n";
  test::scratch_dir dir;
  test::write_file("h2o_fragments.wfn", text);
  run_state s;
  s.general.okcwv = true;
  s.wfn.filewfn = (dir.path() / "h2o_fragments.wfn").string();
  test::screen_of([&] { read_wfn(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), false); });
  const auto& sm = s.supermolecule;
  EXPECT_EQ(sm.mahomo, 2);
  EXPECT_EQ(sm.malumo, 4);
  EXPECT_EQ(sm.mbhomo, 3);
  EXPECT_EQ(sm.mblumo, 4);
  ASSERT_EQ(sm.pmatrixa.n, s.wfn.ngto);
  for (int mu : {0, 7, 20})
    for (int nu : {0, 3, 35}) {
      cplx a{}, b{};
      for (int i : {0, 1, 2, 4}) {
        const mo& m = s.wfn.mos[static_cast<std::size_t>(i)];
        a += static_cast<double>(m.occ) * m.cre[static_cast<std::size_t>(mu)] * m.cre[static_cast<std::size_t>(nu)];
      }
      for (int i : {1, 3, 4}) {
        const mo& m = s.wfn.mos[static_cast<std::size_t>(i)];
        b += static_cast<double>(m.occ) * m.cre[static_cast<std::size_t>(mu)] * m.cre[static_cast<std::size_t>(nu)];
      }
      EXPECT_NEAR(std::abs(sm.pmatrixa(mu, nu) - a), 0.0, 1e-14);
      EXPECT_NEAR(std::abs(sm.pmatrixb(mu, nu) - b), 0.0, 1e-14);
    }
  EXPECT_EQ(s.wfn.gtos[0].mamb, 0);
  EXPECT_EQ(s.wfn.gtos[35].mamb, 1);

  // The fragment dipoles of a reporting load: those of function:cwv (no fragment matrix, the
  // lists of orbitals instead) equal those of a load that builds the matrices.
  run_state grid, cwv;
  for (run_state* r : {&grid, &cwv}) {
    r->general.okcwv = true;
    r->general.okfwv = r == &cwv;
    r->wfn.filewfn = s.wfn.filewfn;
    test::end_text([&] { read_wfn(r->general, r->wfn, r->supermolecule, test::call_io(r->general).screen(), true); });
  }
  EXPECT_TRUE(cwv.supermolecule.pmatrixa.empty());
  EXPECT_EQ(cwv.supermolecule.dipoleax, grid.supermolecule.dipoleax);
  EXPECT_EQ(cwv.supermolecule.dipolebz, grid.supermolecule.dipolebz);
  EXPECT_EQ(cwv.supermolecule.normdipolea, grid.supermolecule.normdipolea);
  EXPECT_NE(grid.supermolecule.dipolebz, 0.0);

  // A .wfx file has no fragments to give.
  run_state x;
  x.general.okcwv = true;
  try {
    load(x, "h2o/h2o.wfx", false);
    ADD_FAILURE() << "no error";
  } catch (const fatal_error& e) {
    EXPECT_STREQ(e.text(), " ERROR: SUPERMOLECULE NOT FOUND\n");
  }
}


}  // namespace
}  // namespace quorvin
