// Electrostatic potentials: the potential of a normalised Gaussian in closed form, pair
// integrals of every angular momentum up to h against a numerical Coulomb integral, a
// molecule against a Becke-partitioned quadrature of its density, the far field against the
// molecule's multipoles, and the evaluators against each other.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "integrals/multipoles.hpp"
#include "integrals/potential.hpp"
#include "integrals_test_util.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace integrals_test;
using namespace test;

TEST(Potential, NormalisedGaussianHasTheErfPotential) {
  // Density N^2 exp(-2a |r-A|^2) holding one electron: its potential is erf(sqrt(2a) d)/d, and
  // 2 sqrt(2a/pi) at d = 0. The distances cover the tabulated Boys range, the border at
  // T = p d^2 = 36 and the asymptotic range.
  const double a = 0.8, A[3] = {0.3, -0.2, 1.1};
  const double n = std::pow(2.0 * a / 3.141592653589793, 0.75);
  run_state s;
  make_wavefunction(s, {{A[0], A[1], A[2], 1.0}}, {{0, 1, a}}, {{1.0, {n}}});
  const mep_table table = build_mep_table(s.general, s.wfn);
  const coulomb_pairs pairs = build_coulomb_pairs(s.general, s.wfn);
  const double p = 2.0 * a;
  for (const double d : {0.0, 1e-6, 0.3, 1.0, 3.0, std::sqrt(36.0 / p) - 1e-9, std::sqrt(36.0 / p), 5.5, 12.0, 40.0}) {
    SCOPED_TRACE(d);
    const double c[3] = {A[0] + 0.6 * d, A[1] - 0.48 * d, A[2] + 0.64 * d};
    const double expect = d < 1e-8 ? 2.0 * std::sqrt(p / 3.141592653589793) : std::erf(std::sqrt(p) * d) / d;
    double vn = 0.0, ve = 0.0;
    const double v = mesp(table, c[0], c[1], c[2], vn, ve);
    EXPECT_NEAR(ve, expect, 2e-14 * expect);
    EXPECT_NEAR(vn, 1.0 / std::sqrt(d * d + 1e-10), 1e-12 * vn);
    EXPECT_DOUBLE_EQ(v, vn - ve);
    double sc = 0.0;
    hartree_potential_wfn(pairs, s.wfn, c[0], c[1], c[2], sc, {}, 0);
    EXPECT_NEAR(sc, expect, 2e-14 * expect);
    EXPECT_NEAR(n * n * nuclear_attraction(s.general, s.wfn, 0, 0, c[0], c[1], c[2]), expect, 2e-14 * expect);
  }
}

TEST(Potential, PairIntegralsOfEveryAngularMomentumMatchQuadrature) {
  // <mu| 1/|r-C| |nu> of pairs from s-p to h-h, on one centre and on two, against a spherical
  // quadrature around C. Pairs whose powers add up above 3 need the auxiliary orders beyond
  // the third (d-d already needs the fourth).
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}, {0.7, -0.5, 0.9, 1.0}},
                    {{0, 1, 0.9},    // s
                     {1, 2, 0.7},    // p x
                     {0, 4, 1.1},    // p z
                     {1, 8, 0.8},    // d xy
                     {0, 7, 0.6},    // d zz
                     {1, 20, 0.9},   // f xyz
                     {0, 11, 0.7},   // f xxx
                     {1, 33, 0.8},   // g xxyz
                     {0, 48, 0.75},  // h xxyzz
                     {1, 56, 1.2}},  // h xxxxx
                    {});
  const struct {
    int mu, nu;
    double c[3];
  } cases[] = {
      {0, 1, {0.4, 0.3, -0.6}},  {1, 2, {1.2, 0.1, 0.4}},   {3, 4, {-0.5, 0.8, 0.2}}, {3, 3, {0.2, -0.9, 1.3}},
      {4, 5, {0.9, 0.2, -0.4}},  {5, 6, {0.3, 0.3, 0.3}},   {6, 6, {-0.8, 0.0, 0.5}}, {7, 3, {0.5, -0.4, 1.0}},
      {8, 9, {0.6, -0.2, 0.7}},  {9, 9, {1.0, -0.6, 0.4}},  {8, 0, {0.3, 0.4, -0.2}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.mu) + "," + std::to_string(k.nu));
    auto product = [&](const double* r) { return primitive_value(s, k.mu, r) * primitive_value(s, k.nu, r); };
    const double ref = coulomb_by_sphere(product, k.c, 14.0, 8, 5810);
    const double v = nuclear_attraction(s.general, s.wfn, k.mu, k.nu, k.c[0], k.c[1], k.c[2]);
    EXPECT_NEAR(v, ref, 1e-12 * std::fabs(ref));
    // The shell-pair evaluation gives the same integral.
    square_matrix<double> m;
    coulomb_overlap(build_coulomb_pairs(s.general, s.wfn), k.c[0], k.c[1], k.c[2], m);
    EXPECT_NEAR(m(std::min(k.mu, k.nu), std::max(k.mu, k.nu)), v, 1e-13 * std::fabs(v) + 1e-16);
  }
}

TEST(Potential, CoulombMatrixFillsTheUpperTriangle) {
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 8.0}, {1.4, 0.0, 0.3, 1.0}},
                    {{0, 1, 3.0}, {0, 2, 1.0}, {1, 1, 0.5}, {0, 5, 0.8}, {1, 3, 0.5}, {0, 1, 1.0}}, {});
  const double c[3] = {0.4, 0.9, -0.3};
  coulomb_overlap(s.general, s.wfn, c[0], c[1], c[2]);
  const square_matrix<double>& m = s.wfn.csmunu;
  ASSERT_EQ(m.n, 6);
  for (int nu = 0; nu < 6; ++nu)
    for (int mu = 0; mu < 6; ++mu) {
      if (mu > nu) {
        EXPECT_EQ(m(mu, nu), 0.0);
        continue;
      }
      EXPECT_NEAR(m(mu, nu), nuclear_attraction(s.general, s.wfn, mu, nu, c[0], c[1], c[2]), 1e-14);
    }
  // A second point replaces the first one's integrals.
  coulomb_overlap(s.general, s.wfn, 3.0, 0.0, 0.0);
  EXPECT_NEAR(m(0, 0), nuclear_attraction(s.general, s.wfn, 0, 0, 3.0, 0.0, 0.0), 1e-14);
}

TEST(Potential, WaterMatchesBeckeQuadratureOfItsDensity) {
  // The electronic potential at points off the nuclei against the integral of the density
  // (evaluated from the orbitals) over Becke cells of the nuclei and of the point itself.
  run_state s;
  load_molecule(s, "h2o", true);
  const mep_table table = build_mep_table(s.general, s.wfn);
  std::vector<double> centres;
  for (const atom& a : s.general.atoms) centres.insert(centres.end(), {a.xat, a.yat, a.zat});
  for (const auto& c : {std::array<double, 3>{0.9, 0.5, 0.7}, std::array<double, 3>{-0.4, 1.6, -1.2}}) {
    SCOPED_TRACE(c[0]);
    std::vector<double> all = centres;
    all.insert(all.end(), c.begin(), c.end());
    const double ref = coulomb_by_becke([&](const double* r) { return density(s, r); }, all, c.data(), 80, 770);
    double vn = 0.0, ve = 0.0;
    mesp(table, c[0], c[1], c[2], vn, ve);
    EXPECT_NEAR(ve, ref, 1e-8 * ref);
  }
}

TEST(Potential, FarFromANeutralMoleculeThePotentialIsItsMultipoleField) {
  // V(R) = mu.n / R^2 + (3/2) n.Q.n / R^3 + (5/2 M_ijk n_i n_j n_k - 3/2 n_i M_ijj) / R^4
  // + O(R^-5), n = R/|R|, Q the traceless second moment, M the third moments (all about the
  // origin): the potential and the moments agree to the octupole term. Far away the dipole
  // term alone carries V R^2.
  run_state s;
  load_molecule(s, "h2o", true);
  double mu[4], q[7];
  dipole(s.general, s.wfn, s.supermolecule, mu[0], mu[1], mu[2], mu[3]);
  cartesian_quadrupole(s.general, s.wfn, q[0], q[1], q[2], q[3], q[4], q[5], q[6]);
  const std::array<double, 10> o = cartesian_octapole(s.general, s.wfn, nullptr);
  double m[3][3][3];
  const int comp[10][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 1}, {1, 1, 1},
                           {1, 1, 2}, {0, 2, 2}, {1, 2, 2}, {2, 2, 2}, {0, 1, 2}};
  for (int k = 0; k < 10; ++k) {
    const int a = comp[k][0], b = comp[k][1], c = comp[k][2];
    const int perm[6][3] = {{a, b, c}, {a, c, b}, {b, a, c}, {b, c, a}, {c, a, b}, {c, b, a}};
    for (const auto& p : perm) m[p[0]][p[1]][p[2]] = o[static_cast<std::size_t>(k)];
  }
  const auto& t = s.general.traceless_qua;
  const mep_table table = build_mep_table(s.general, s.wfn);
  for (const auto& n : {std::array<double, 3>{0.0, 0.0, 1.0}, std::array<double, 3>{0.0, 0.6, -0.8},
                        std::array<double, 3>{0.48, 0.6, 0.64}}) {
    SCOPED_TRACE(n[2]);
    double quad = 0.0, oct = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        quad += n[i] * t[i][j] * n[j];
        oct -= 1.5 * n[i] * m[i][j][j];
        for (std::size_t k = 0; k < 3; ++k) oct += 2.5 * m[i][j][k] * n[i] * n[j] * n[k];
      }
    const double dip = mu[0] * n[0] + mu[1] * n[1] + mu[2] * n[2];
    for (const double r : {20.0, 40.0}) {
      const double v = mesp(table, r * n[0], r * n[1], r * n[2]);
      EXPECT_NEAR(v, dip / (r * r) + 1.5 * quad / (r * r * r) + oct / std::pow(r, 4), 5.0 / std::pow(r, 5));
    }
    EXPECT_NEAR(mesp(table, 1000.0 * n[0], 1000.0 * n[1], 1000.0 * n[2]) * 1e6, dip, 0.01 * std::fabs(mu[2]));
  }
}

TEST(Potential, TableKeepsEveryPairThatMatters) {
  // The MEP from the screened table against the sum over every primitive pair (n2 has f
  // functions; benzene, the molecule of the benchmark, many far pairs).
  for (const char* name : {"n2", "benzene"}) {
    SCOPED_TRACE(name);
    run_state s;
    load_molecule(s, name, true);
    const mep_table table = build_mep_table(s.general, s.wfn);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-7.0, 7.0);
    for (int k = 0; k < 3; ++k) {
      const double c[3] = {u(gen), u(gen), 0.5 * u(gen)};
      double full = 0.0;
      for (int nu = 0; nu < s.wfn.ngto; ++nu)
        for (int mu = 0; mu <= nu; ++mu) {
          const double p = s.wfn.pmatrix(mu, nu).real();
          if (p != 0.0) full += (mu == nu ? 1.0 : 2.0) * p * nuclear_attraction(s.general, s.wfn, mu, nu, c[0], c[1], c[2]);
        }
      double vn = 0.0, ve = 0.0;
      mesp(table, c[0], c[1], c[2], vn, ve);
      EXPECT_NEAR(ve, full, 1e-11 * full);
    }
  }
}

TEST(Potential, TableOfHighAngularMomenta) {
  // Pairs up to h-h (total power 10) in the MEP table, at distances that take the Boys values
  // from the table, from the upward recursion with e^-T and from the asymptotic form, against
  // the direct integrals.
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 3.0}, {1.1, 0.4, -0.6, 2.0}},
                    {{0, 1, 2.5}, {1, 3, 1.5}, {0, 9, 0.9}, {1, 17, 1.8}, {0, 30, 0.7}, {1, 43, 1.3}, {0, 56, 0.6}},
                    {{2.0, {0.5, -0.3, 0.8, 0.2, -0.4, 0.6, 0.3}}, {1.0, {0.1, 0.7, -0.2, 0.5, 0.3, -0.1, 0.4}}});
  const mep_table table = build_mep_table(s.general, s.wfn);
  for (const double r : {0.0, 0.4, 1.3, 2.7, 4.2, 5.6, 7.5, 11.0, 25.0}) {
    SCOPED_TRACE(r);
    const double c[3] = {0.5 + 0.36 * r, 0.2 - 0.48 * r, -0.3 + 0.8 * r};
    double full = 0.0;
    for (int nu = 0; nu < s.wfn.ngto; ++nu)
      for (int mu = 0; mu <= nu; ++mu)
        full += (mu == nu ? 1.0 : 2.0) * s.wfn.pmatrix(mu, nu).real() *
                nuclear_attraction(s.general, s.wfn, mu, nu, c[0], c[1], c[2]);
    double vn = 0.0, ve = 0.0;
    mesp(table, c[0], c[1], c[2], vn, ve);
    EXPECT_NEAR(ve, full, 1e-12 * std::fabs(full) + 1e-15);
  }
}

TEST(Potential, OrbitalPairPotentials) {
  run_state s;
  load_molecule(s, "h2o", true);
  const int nm = s.wfn.nmol, n = s.wfn.ngto;
  const double c[3] = {0.7, -0.3, 1.1};
  std::vector<double> sommex(static_cast<std::size_t>(nm * nm), 7.0);
  double sommec = 0.0;
  hartree_potential_wfn(s.general, s.wfn, c[0], c[1], c[2], sommec, sommex, 1);
  square_matrix<double> v;
  v.resize(n);
  for (int nu = 0; nu < n; ++nu)
    for (int mu = 0; mu < n; ++mu) v(mu, nu) = nuclear_attraction(s.general, s.wfn, mu, nu, c[0], c[1], c[2]);
  double occupied = 0.0;
  for (int i = 0; i < nm; ++i)
    for (int j = 0; j < nm; ++j) {
      const double got = sommex[static_cast<std::size_t>(i * nm + j)];
      if (j < i) {
        EXPECT_EQ(got, 0.0);
        continue;
      }
      double ref = 0.0;
      for (int nu = 0; nu < n; ++nu)
        for (int mu = 0; mu < n; ++mu)
          ref += s.wfn.mos[static_cast<std::size_t>(i)].cre[static_cast<std::size_t>(mu)] *
                 s.wfn.mos[static_cast<std::size_t>(j)].cre[static_cast<std::size_t>(nu)] * v(mu, nu);
      EXPECT_NEAR(got, ref, 1e-12 * (1.0 + std::fabs(ref)));
      if (i == j) occupied += s.wfn.mos[static_cast<std::size_t>(i)].occ * got;
    }
  // The density's potential is the occupation-weighted sum of the orbital densities' ones.
  EXPECT_NEAR(sommec, occupied, 1e-11 * sommec);
  // Code 0: only the density sum, the table zeroed.
  double again = 0.0;
  hartree_potential_wfn(s.general, s.wfn, c[0], c[1], c[2], again, sommex, 0);
  EXPECT_DOUBLE_EQ(again, sommec);
  for (const double x : sommex) EXPECT_EQ(x, 0.0);
  std::vector<double> short_table(3);
  EXPECT_THROW(hartree_potential_wfn(s.general, s.wfn, c[0], c[1], c[2], again, short_table, 1), std::invalid_argument);
}

TEST(Potential, RankOneDensities) {
  // a^T V(C) a for arbitrary vectors a, against the direct primitive integrals.
  run_state s;
  load_molecule(s, "h2o", true);
  const int n = s.wfn.ngto;
  const double c[3] = {-0.4, 0.2, 0.9};
  const coulomb_pairs pairs = build_coulomb_pairs(s.general, s.wfn);
  const flat_coulomb_pairs flat = flatten(pairs);
  std::vector<double> a(2 * static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = std::sin(1.7 * static_cast<double>(k) + 0.3);
  std::vector<double> out(2, 5.0);
  double sommec = 0.0;
  rank_one_potentials(pairs, flat, s.wfn, c[0], c[1], c[2], sommec, a, out);
  for (std::size_t v = 0; v < 2; ++v) {
    double ref = 0.0;
    for (int nu = 0; nu < n; ++nu)
      for (int mu = 0; mu < n; ++mu)
        ref += a[v * n + mu] * a[v * n + nu] * nuclear_attraction(s.general, s.wfn, mu, nu, c[0], c[1], c[2]);
    EXPECT_NEAR(out[v], ref, 1e-11 * (1.0 + std::fabs(ref)));
  }
  double density = 0.0;
  hartree_potential_wfn(pairs, s.wfn, c[0], c[1], c[2], density, {}, 0);
  EXPECT_NEAR(sommec, density, 1e-12 * density);
  EXPECT_THROW(rank_one_potentials(pairs, flat, s.wfn, c[0], c[1], c[2], sommec, std::span<const double>(a.data(), 3), out),
               std::invalid_argument);
}

TEST(Potential, ConcurrentEvaluationsAgreeWithSerialOnes) {
  run_state s;
  load_molecule(s, "c2h4", true);
  const mep_table table = build_mep_table(s.general, s.wfn);
  const int np = 2000;
  std::vector<double> serial(np), parallel(np);
  auto point = [](int i, double* c) {
    c[0] = -5.0 + 0.005 * i;
    c[1] = 3.0 * std::sin(0.01 * i);
    c[2] = 2.0 * std::cos(0.013 * i);
  };
  for (int i = 0; i < np; ++i) {
    double c[3];
    point(i, c);
    serial[static_cast<std::size_t>(i)] = mesp(table, c[0], c[1], c[2]);
  }
#pragma omp parallel for schedule(dynamic) num_threads(8)
  for (int i = 0; i < np; ++i) {
    double c[3];
    point(i, c);
    parallel[static_cast<std::size_t>(i)] = mesp(table, c[0], c[1], c[2]);
  }
  EXPECT_EQ(serial, parallel);
}

TEST(Potential, NucleiChargesAndEmptyCases) {
  // The nuclear part takes the file's nuclear charges (an effective core charge of 6 here),
  // and a point on a nucleus gives the finite charge * 1e5.
  run_state s;
  load_molecule(s, "h2o", true);
  s.general.atoms[0].charge = 6.0;
  const mep_table table = build_mep_table(s.general, s.wfn);
  const atom& o = s.general.atoms[0];
  double vn = 0.0, ve = 0.0;
  mesp(table, o.xat, o.yat, o.zat, vn, ve);
  double expect = 6.0e5;
  for (int a = 1; a < 3; ++a) {
    const atom& h = s.general.atoms[static_cast<std::size_t>(a)];
    expect += 1.0 / std::sqrt((h.xat - o.xat) * (h.xat - o.xat) + (h.yat - o.yat) * (h.yat - o.yat) +
                              (h.zat - o.zat) * (h.zat - o.zat) + 1e-10);
  }
  EXPECT_NEAR(vn, expect, 1e-9 * expect);
  EXPECT_GT(ve, 0.0);
  EXPECT_TRUE(std::isfinite(ve));

  // No primitives, no atoms: zero everywhere.
  run_state e;
  make_wavefunction(e, {}, {}, {});
  const mep_table empty = build_mep_table(e.general, e.wfn);
  EXPECT_EQ(mesp(empty, 1.0, 2.0, 3.0, vn, ve), 0.0);
  EXPECT_EQ(vn, 0.0);
  EXPECT_EQ(ve, 0.0);
  double sc = 1.0;
  hartree_potential_wfn(e.general, e.wfn, 0.0, 0.0, 0.0, sc, {}, 1);
  EXPECT_EQ(sc, 0.0);
  coulomb_overlap(e.general, e.wfn, 0.0, 0.0, 0.0);
  EXPECT_EQ(e.wfn.csmunu.n, 0);
  EXPECT_EQ(coulombmunu(e.wfn), 0.0);
}

TEST(Potential, ElectronicSumFromTheCoulombMatrix) {
  run_state s;
  load_molecule(s, "lih", true);
  const double c[3] = {0.2, 0.1, -0.7};
  coulomb_overlap(s.general, s.wfn, c[0], c[1], c[2]);
  double vn = 0.0, ve = 0.0;
  mesp(build_mep_table(s.general, s.wfn), c[0], c[1], c[2], vn, ve);
  EXPECT_NEAR(coulombmunu(s.wfn), ve, 1e-11 * ve);
}

}  // namespace
}  // namespace quorvin
