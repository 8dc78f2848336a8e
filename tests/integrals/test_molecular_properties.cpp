// Molecular properties of the bundled wavefunctions against the values NWChem 7.0.2 printed
// in their logs (kinetic energy of the wfn writer, one-electron energy T + V_ne, nuclear
// repulsion, dipole in a.u., Mulliken gross and spin populations, second moments about the
// origin), and the small cases of the property routines.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "integrals/energies.hpp"
#include "integrals/multipoles.hpp"
#include "integrals/one_electron.hpp"
#include "integrals/populations.hpp"
#include "integrals/potential.hpp"
#include "integrals_test_util.hpp"
#include "numerics/centres.hpp"
#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace integrals_test;
using namespace test;

struct molecule_ref {
  const char* name;
  bool open_shell;
  int electrons;
  double kinetic;       // "Kinetic Energy" of the wfx writer
  double one_electron;  // "One-electron energy" = T + V_ne
  double repulsion;     // "Nuclear repulsion energy"
  double dipole_z;      // DMZ (a.u.); x and y are 0 for every molecule here
  std::vector<double> gross;  // "Total gross population on atoms"
  std::vector<double> spin;   // "Atomic spin population" (open shells)
};

const std::vector<molecule_ref>& references() {
  static const std::vector<molecule_ref> r = {
      {"h2o", false, 10, 75.859643318895252, -123.224060392609, 9.288566938265, -0.8651101670,
       {8.86876, 0.56562, 0.56562}, {}},
      {"ch4", false, 10, 40.182751359262141, -79.842169974487, 13.513978181268, 0.0,
       {6.66049, 0.83488, 0.83488, 0.83488, 0.83488}, {}},
      {"n2", false, 14, 108.96070291897260, -195.603844189086, 24.304182592516, 0.0, {7.0, 7.0}, {}},
      {"c2h4", false, 16, 77.770061463142085, -170.281549916704, 33.333079172195, 0.0,
       {6.28546, 6.28546, 0.85727, 0.85727, 0.85727, 0.85727}, {}},
      {"benzene", false, 42, 229.92583438013406, -713.784873243088, 203.186598701768, 0.0,
       {6.12855, 6.12855, 6.12855, 6.12855, 6.12855, 6.12855, 0.87145, 0.87145, 0.87145, 0.87145, 0.87145,
        0.87145},
       {}},
      {"ch3", true, 9, 39.554191836324627, -71.683504114883, 9.735282506321, 0.0,
       {6.52615, 0.82462, 0.82462, 0.82462}, {1.29422, -0.09807, -0.09807, -0.09807}},
      {"o2", true, 16, 149.18193462732049, -263.322113059589, 29.003022606113, 0.0, {8.0, 8.0}, {1.0, 1.0}},
      {"octane", false, 66, 311.25870862481082, -1160.227559770472, 373.939144312356, 0.0,
       {6.58276, 6.42280, 6.39712, 6.40171, 6.40171, 6.39712, 6.42280, 6.58276, 0.80270,
        0.80270, 0.80112, 0.79649, 0.79649, 0.79918, 0.79918, 0.79887, 0.79887, 0.79887,
        0.79887, 0.79918, 0.79918, 0.79649, 0.79649, 0.80270, 0.80270, 0.80112},
       {}},
      {"lih", false, 4, 7.9983241652337487, -12.410572219997, 0.973956784299, -2.3424585262, {2.80650, 1.19350}, {}},
      {"h2", false, 2, 1.1358647784136702, -2.512932232579, 0.722355049944, 0.0, {1.0, 1.0}, {}},
  };
  return r;
}

// The reporting load: the property block runs and the Mulliken section goes to `report`.
void load_reporting(run_state& s, const molecule_ref& m, bool wfx, std::ostream& report) {
  s.wfn.filewfn = data_path(std::string(m.name) + "/" + m.name + (wfx ? ".wfx" : ".wfn"));
  s.general.okwfx = wfx;
  s.general.okwfn = true;
  s.general.noquiet = false;
  if (wfx && m.open_shell) {
    s.wfn.okrhf = false;
    s.wfn.okuhf = true;
  }
  load_services sv;
  sv.report = &report;
  screen_of([&] { read_wfn(s.general, s.wfn, s.supermolecule, test::call_io(s.general).screen(), true, sv); });
}

TEST(MolecularProperties, EnergiesChargesAndDipolesOfThePackage) {
  for (const molecule_ref& m : references())
    for (const bool wfx : {true, false}) {
      SCOPED_TRACE(std::string(m.name) + (wfx ? ".wfx" : ".wfn"));
      run_state s;
      std::ostringstream report;
      load_reporting(s, m, wfx, report);
      general_record& g = s.general;
      // The .wfn holds 9 significant digits per coefficient, the .wfx 12.
      const double energy_tol = wfx ? 1e-6 : 2e-6;
      const double t = ke(g, s.wfn);
      const double v = pe(g, s.wfn);
      EXPECT_NEAR(t, m.kinetic, energy_tol);
      EXPECT_NEAR(v, m.one_electron - m.kinetic, energy_tol);
      EXPECT_NEAR(nn(g), m.repulsion, 1e-6);
      EXPECT_NEAR(-(g.total_energy - t) / t, g.virial, wfx ? 1e-8 : 2e-8);
      EXPECT_NEAR(charge(s.general, s.wfn, s.supermolecule), m.electrons, 1e-7);
      EXPECT_NEAR(s.supermolecule.chargema, m.electrons, 1e-7);
      EXPECT_EQ(s.supermolecule.chargemb, 0.0);
      // Dipole of the load (atomic units), and its split over the atoms.
      EXPECT_NEAR(g.dipolex, 0.0, 1e-6);
      EXPECT_NEAR(g.dipoley, 0.0, 1e-6);
      EXPECT_NEAR(g.dipolez, m.dipole_z, 1e-6);
      EXPECT_NEAR(g.norm_dipole, std::fabs(m.dipole_z), 1e-6);
      double sx = 0.0, sy = 0.0, sz = 0.0, sq = 0.0, ssp = 0.0;
      ASSERT_EQ(static_cast<std::size_t>(g.natoms), m.gross.size());
      for (int i = 0; i < g.natoms; ++i) {
        const atom& a = g.atoms[static_cast<std::size_t>(i)];
        sx += a.mux;
        sy += a.muy;
        sz += a.muz;
        EXPECT_NEAR(a.mu, std::sqrt(a.mux * a.mux + a.muy * a.muy + a.muz * a.muz), 1e-12);
        // Mulliken populations as printed (5 decimals).
        EXPECT_NEAR(a.n_mulliken, m.gross[static_cast<std::size_t>(i)], 6e-6);
        EXPECT_NEAR(a.q_mulliken, a.charge - m.gross[static_cast<std::size_t>(i)], 6e-6);
        EXPECT_NEAR(a.qa_mulliken, m.spin.empty() ? 0.0 : m.spin[static_cast<std::size_t>(i)], 6e-6);
        sq += a.q_mulliken;
        ssp += a.qa_mulliken;
      }
      EXPECT_NEAR(sx, g.dipolex, 1e-9);
      EXPECT_NEAR(sy, g.dipoley, 1e-9);
      EXPECT_NEAR(sz, g.dipolez, 1e-9);
      EXPECT_NEAR(sq, 0.0, 1e-7);  // neutral molecules
      EXPECT_NEAR(ssp, std::round(std::accumulate(m.spin.begin(), m.spin.end(), 0.0)), 1e-7);  // unpaired electrons
      EXPECT_EQ(report.str().find(" Mulliken Spin Densities") != std::string::npos, m.open_shell);
    }
}

TEST(MolecularProperties, SecondMomentsOfThePackage) {
  // "Multipole analysis of the density wrt the origin", total xx, yy, zz (off-diagonal 0).
  const struct {
    const char* name;
    bool open_shell;
    double xx, yy, zz;
  } cases[] = {{"h2o", false, -3.052349, -5.357258, -4.441593},
               {"n2", false, -7.582899, -7.582899, -8.660724},
               {"ch3", true, -5.287026, -5.287026, -6.472067},
               {"o2", true, -7.315837, -7.315837, -7.721104},
               {"lih", false, -4.067824, -4.067824, -5.078517}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_state s;
    load_molecule(s, c.name, true, c.open_shell);
    double q[7] = {1, 1, 1, 1, 1, 1, 1};
    cartesian_quadrupole(s.general, s.wfn, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
    EXPECT_NEAR(q[0], c.xx, 1e-6);
    EXPECT_NEAR(q[1], c.yy, 1e-6);
    EXPECT_NEAR(q[2], c.zz, 1e-6);
    for (int k = 3; k < 6; ++k) EXPECT_NEAR(q[k], 0.0, 1e-7);
    EXPECT_EQ(q[6], 0.0);
    const auto& t = s.general.traceless_qua;
    const double mean = (c.xx + c.yy + c.zz) / 3.0;
    EXPECT_NEAR(t[0][0], c.xx - mean, 2e-6);
    EXPECT_NEAR(t[2][2], c.zz - mean, 2e-6);
    EXPECT_NEAR(t[0][0] + t[1][1] + t[2][2], 0.0, 1e-12);
    // Third moments in Debye Angstrom^2, six then four per line.
    std::ostringstream out;
    const std::array<double, 10> o = cartesian_octapole(s.general, s.wfn, &out);
    const std::string text = out.str();
    ASSERT_EQ(text.size(), 6u * 15u + 1u + 4u * 15u + 1u);
    EXPECT_EQ(text[90], '\n');
    EXPECT_EQ(text.substr(75, 15), format("(f15.4)", {o[5] * 2.54175 * 0.52917706 * 0.52917706}).substr(0, 15));
    // A second call gives the same tensor.
    const auto first = t;
    cartesian_quadrupole(s.general, s.wfn, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
    EXPECT_EQ(first, s.general.traceless_qua);
  }
}

TEST(MolecularProperties, MullikenSectionOfTheReport) {
  // Values as NWChem printed them: C 6 - 6.52615, H 1 - 0.82462; spins 1.29422, -0.09807.
  run_state s;
  std::ostringstream report;
  load_reporting(s, references()[5], true, report);
  const std::string expect =
      " ======= Population Analysis =====\n"
      "\n"
      " Sum of Nuclear charges =        9.00000\n"
      "\n"
      " Mulliken charges.\n"
      "  1 C         -0.52615\n"
      "  2 H          0.17538\n"
      "  3 H          0.17538\n"
      "  4 H          0.17538\n"
      "\n"
      " Sum of Mulliken charges =        0.00000\n"
      "\n"
      " Mulliken Spin Densities (alfa-beta).\n"
      "  1 C          1.29422\n"
      "  2 H         -0.09807\n"
      "  3 H         -0.09807\n"
      "  4 H         -0.09807\n"
      "\n";
  EXPECT_EQ(report.str(), expect);
  // Without a report the populations are still stored.
  run_state t;
  load_molecule(t, "ch3", true, true);
  mulliken(t.general, t.wfn, nullptr);
  EXPECT_NEAR(t.general.atoms[0].qa_mulliken, 1.29422, 6e-6);
}

TEST(MolecularProperties, PopulationsAgainstMatrixProductsAndFragmentPopulations) {
  // Water with its hydrogens flagged as fragment B and an imaginary part added to the density
  // matrix (Hermitian, so the electron count keeps its value): the electron count and the
  // Mulliken shares against explicit products of the matrices, the fragment populations against
  // the Mulliken gross populations.
  run_state s;
  load_molecule(s, "h2o", true);
  wfn_record& w = s.wfn;
  const int n = w.ngto;
  for (int nu = 0; nu < n; ++nu)
    for (int mu = 0; mu < nu; ++mu) {
      const double im = 0.01 * std::sin(mu + 2.0 * nu);
      w.pmatrix(mu, nu) += cplx(0.0, im);
      w.pmatrix(nu, mu) -= cplx(0.0, im);
    }
  for (cgto& p : w.gtos) p.mamb = p.icent == 0 ? 0 : 1;
  const double electrons = charge(s.general, s.wfn, s.supermolecule);
  EXPECT_NEAR(electrons, 10.0, 1e-9);
  overlap(s.general, w, 0, 0, 0, 0, 0, 0, 0);
  double trace = 0.0;
  std::vector<double> atom_pop(3, 0.0);
  for (int i = 0; i < n; ++i) {
    cplx ps = 0.0;
    for (int k = 0; k < n; ++k) ps += w.pmatrix(i, k) * w.smunu(k, i);
    trace += ps.real();
    atom_pop[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(i)].icent)] += ps.real();
  }
  EXPECT_NEAR(electrons, trace, 1e-12);
  mulliken(s.general, s.wfn, nullptr);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(s.general.atoms[static_cast<std::size_t>(a)].n_mulliken, atom_pop[static_cast<std::size_t>(a)], 1e-12);
  EXPECT_NEAR(s.supermolecule.chargema, s.general.atoms[0].n_mulliken, 1e-12);
  EXPECT_NEAR(s.supermolecule.chargemb, s.general.atoms[1].n_mulliken + s.general.atoms[2].n_mulliken, 1e-12);
  for (const atom& a : s.general.atoms) EXPECT_EQ(a.qa_mulliken, 0.0);  // closed shell
}

TEST(MolecularProperties, EffectiveCoreChargesEnterEveryNuclearTerm) {
  // An oxygen given the nuclear charge 6 (a two-electron core replaced): the repulsion, the
  // electron-nucleus energy, the dipole, the Mulliken charges and their printed sum all use
  // that charge.
  run_state s;
  load_molecule(s, "h2o", true);
  general_record& g = s.general;
  const coulomb_pairs pairs = build_coulomb_pairs(g, s.wfn);
  double at_nucleus[3];
  for (int a = 0; a < 3; ++a) {
    const atom& x = g.atoms[static_cast<std::size_t>(a)];
    hartree_potential_wfn(pairs, s.wfn, x.xat, x.yat, x.zat, at_nucleus[a], {}, 0);
  }
  const double mu_before = g.atoms[0].zat;
  double d0[4], d1[4];
  dipole(s.general, s.wfn, s.supermolecule, d0[0], d0[1], d0[2], d0[3]);
  g.atoms[0].charge = 6.0;
  EXPECT_NEAR(pe(g, s.wfn), -(6.0 * at_nucleus[0] + at_nucleus[1] + at_nucleus[2]), 1e-9);
  const atom& o = g.atoms[0];
  double expect = 0.0;
  for (int a = 1; a < 3; ++a) {
    const atom& h = g.atoms[static_cast<std::size_t>(a)];
    expect += 6.0 / std::sqrt((h.xat - o.xat) * (h.xat - o.xat) + (h.yat - o.yat) * (h.yat - o.yat) +
                              (h.zat - o.zat) * (h.zat - o.zat));
  }
  const atom& h1 = g.atoms[1];
  const atom& h2 = g.atoms[2];
  expect += 1.0 / std::sqrt((h1.xat - h2.xat) * (h1.xat - h2.xat) + (h1.yat - h2.yat) * (h1.yat - h2.yat) +
                            (h1.zat - h2.zat) * (h1.zat - h2.zat));
  EXPECT_NEAR(nn(g), expect, 1e-9);
  dipole(s.general, s.wfn, s.supermolecule, d1[0], d1[1], d1[2], d1[3]);
  EXPECT_NEAR(d1[2] - d0[2], -2.0 * mu_before, 1e-12);
  std::ostringstream report;
  mulliken(s.general, s.wfn, &report);
  EXPECT_NEAR(g.atoms[0].q_mulliken, 6.0 - 8.86876, 6e-6);
  EXPECT_NE(report.str().find(" Sum of Nuclear charges =        8.00000\n"), std::string::npos);
  EXPECT_NE(report.str().find(" Sum of Mulliken charges =       -2.00000\n"), std::string::npos);
}

TEST(MolecularProperties, PointChargesAndRigidShifts) {
  // A nucleus of charge 3 at (0, 0, 2) without electrons.
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 2.0, 3.0}}, {{0, 1, 1.0}}, {});
  double d[4], q[7];
  dipole(s.general, s.wfn, s.supermolecule, d[0], d[1], d[2], d[3]);
  EXPECT_EQ(d[2], 6.0);
  EXPECT_EQ(d[3], 6.0);
  cartesian_quadrupole(s.general, s.wfn, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
  const auto& t = s.general.traceless_qua;
  EXPECT_DOUBLE_EQ(t[0][0], -4.0);
  EXPECT_DOUBLE_EQ(t[1][1], -4.0);
  EXPECT_DOUBLE_EQ(t[2][2], 8.0);
  EXPECT_EQ(t[0][1], 0.0);

  // Water moved rigidly keeps its dipole; with one more nuclear charge (a cation) the dipole
  // changes by the charge times the shift.
  run_state w;
  load_molecule(w, "h2o", true);
  double before[4], after[4];
  dipole(w.general, w.wfn, w.supermolecule, before[0], before[1], before[2], before[3]);
  const double shift[3] = {1.5, -2.0, 0.7};
  for (atom& a : w.general.atoms) {
    a.xat += shift[0];
    a.yat += shift[1];
    a.zat += shift[2];
  }
  gto_product_parameters(w.general, w.wfn);
  dipole(w.general, w.wfn, w.supermolecule, after[0], after[1], after[2], after[3]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(after[k], before[k], 1e-8);
  w.general.atoms[1].charge = 2.0;
  double cation[4];
  dipole(w.general, w.wfn, w.supermolecule, cation[0], cation[1], cation[2], cation[3]);
  EXPECT_NEAR(cation[0] - after[0], w.general.atoms[1].xat, 1e-12);
  EXPECT_NEAR(cation[2] - after[2], w.general.atoms[1].zat, 1e-12);
}

TEST(MolecularProperties, FragmentDipolesAddUpToTheMolecularOne) {
  // Water split into fragment A (the oxygen, orbitals 0-2) and B (the hydrogens, orbitals 3-4).
  run_state s;
  load_molecule(s, "h2o", true);
  s.general.okcwv = true;
  s.supermolecule.ma = 1;
  wfn_record& w = s.wfn;
  for (auto* p : {&s.supermolecule.pmatrixa, &s.supermolecule.pmatrixb}) p->resize(w.ngto);
  for (int i = 0; i < w.nmol; ++i) {
    const mo& m = w.mos[static_cast<std::size_t>(i)];
    square_matrix<cplx>& p = i < 3 ? s.supermolecule.pmatrixa : s.supermolecule.pmatrixb;
    for (int nu = 0; nu < w.ngto; ++nu)
      for (int mu = 0; mu < w.ngto; ++mu)
        p(mu, nu) += static_cast<double>(m.occ) * m.cre[static_cast<std::size_t>(mu)] * m.cre[static_cast<std::size_t>(nu)];
  }
  double d[4];
  dipole(s.general, s.wfn, s.supermolecule, d[0], d[1], d[2], d[3]);
  const supermolecule_record& f = s.supermolecule;
  EXPECT_NEAR(f.dipoleax + f.dipolebx, d[0], 1e-10);
  EXPECT_NEAR(f.dipoleaz + f.dipolebz, d[2], 1e-10);
  EXPECT_NEAR(f.normdipoleb, std::sqrt(f.dipolebx * f.dipolebx + f.dipoleby * f.dipoleby + f.dipolebz * f.dipolebz), 1e-14);
  // With every electron in fragment A, B holds only the hydrogen nuclei.
  s.supermolecule.pmatrixa = w.pmatrix;
  s.supermolecule.pmatrixb.zero();
  dipole(s.general, s.wfn, s.supermolecule, d[0], d[1], d[2], d[3]);
  EXPECT_DOUBLE_EQ(f.dipolebz, s.general.atoms[1].zat + s.general.atoms[2].zat);
  EXPECT_DOUBLE_EQ(f.dipoleby, s.general.atoms[1].yat + s.general.atoms[2].yat);
  EXPECT_NEAR(f.dipoleaz, d[2] - f.dipolebz, 1e-10);
  // Without the two-fragment data the fragment fields stay as they are.
  s.general.okcwv = false;
  s.supermolecule.dipoleax = 123.0;
  dipole(s.general, s.wfn, s.supermolecule, d[0], d[1], d[2], d[3]);
  EXPECT_EQ(s.supermolecule.dipoleax, 123.0);
}

TEST(MolecularProperties, PrincipalMomentsOfInertia) {
  // Two masses m at +-d along x about their centre: (0, 2 m d^2, 2 m d^2).
  general_record g;
  g.natoms = 2;
  g.atoms.assign(2, atom{});
  g.atoms[0].xat = 1.0 + 1.2;
  g.atoms[1].xat = 1.0 - 1.2;
  for (atom& a : g.atoms) {
    a.yat = 0.5;
    a.mass = 2.5;
  }
  cdm(g);
  inertia_axis(g);
  EXPECT_NEAR(g.inertie[0][0], 0.0, 1e-12);
  EXPECT_NEAR(g.inertie[1][1], 2.0 * 2.5 * 1.44, 1e-12);
  EXPECT_NEAR(g.inertie[2][2], 2.0 * 2.5 * 1.44, 1e-12);
  EXPECT_EQ(g.inertie[0][1], 0.0);
  // A rotated copy of water has the same ascending principal moments.
  run_state w;
  load_molecule(w, "h2o", true);
  general_record& h = w.general;
  cdm(h);
  inertia_axis(h);
  const auto ref = h.inertie;
  EXPECT_LT(ref[0][0], ref[1][1]);
  EXPECT_LT(ref[1][1], ref[2][2]);
  EXPECT_NEAR(ref[2][2], ref[0][0] + ref[1][1], 1e-9 * ref[2][2]);  // planar molecule
  const double c = std::cos(0.7), sn = std::sin(0.7);
  for (atom& a : h.atoms) {
    const double x = a.xat, y = a.yat;
    a.xat = c * x - sn * y + 3.0;
    a.yat = sn * x + c * y;
  }
  cdm(h);
  inertia_axis(h);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(h.inertie[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)], ref[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)], 1e-9);
  // One atom, or none: the zero matrix.
  g.natoms = 1;
  g.atoms.resize(1);
  cdm(g);
  inertia_axis(g);
  EXPECT_NEAR(g.inertie[1][1], 0.0, 1e-15);
}

TEST(MolecularProperties, EnergyTermsSmallCases) {
  // H2 at 1.4 bohr, charges 1: 1 / (1.4 + 1e-10); no atoms: zero.
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}, {0.0, 0.0, 1.4, 1.0}}, {{0, 1, 1.0}, {1, 1, 1.0}}, {{2.0, {0.3, 0.3}}});
  EXPECT_EQ(nn(s.general), 1.0 / (1.4 + 1e-10));
  run_state e;
  make_wavefunction(e, {}, {}, {});
  EXPECT_EQ(nn(e.general), 0.0);
  EXPECT_EQ(pe(e.general, e.wfn), 0.0);
  EXPECT_EQ(ke(e.general, e.wfn), 0.0);
  EXPECT_EQ(peec(), 0.0);
  EXPECT_EQ(peex(), 0.0);
  // The kinetic energy on several threads agrees with one thread.
  run_state b;
  load_molecule(b, "benzene", true);
  const double one = ke(b.general, b.wfn);
  b.general.nbproc = 4;
  EXPECT_NEAR(ke(b.general, b.wfn), one, 1e-12 * one);
}

}  // namespace
}  // namespace quorvin
