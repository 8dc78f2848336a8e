// Overlap, kinetic and moment integrals over primitive pairs and the orbital overlaps.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "integrals/one_electron.hpp"
#include "integrals_test_util.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace integrals_test;
using namespace test;

// Checks the overlap, kinetic, moment and orbital-overlap routines against closed forms and
// one-axis numerical quadratures. Each test builds or loads a run_state, then calls the routines,
// which leave their results in matrices of the wavefunction record (smunu, ke_smunu, msmunu, smo)
// that the test reads back. A repeated call overwrites its matrix, so values are checked or copied
// before the next one. mo_overlap takes only the wavefunction record and works from smunu, so
// overlap has to run first.
TEST(PairIntegrals, TwoUnitGaussiansAtTheOrigin) {
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}}, {{0, 1, 1.0}, {0, 1, 1.0}}, {});
  general_record& g = s.general;
  wfn_record& w = s.wfn;
  // The product of two unit Gaussians on one centre is exp(-2 r^2), which integrates to
  // (pi/2)^(3/2).
  const double ov = std::pow(3.141592653589793 / 2.0, 1.5);
  overlap(g, w, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_NEAR(w.smunu(0, 1), ov, 1e-15);
  EXPECT_NEAR(ov, 1.968701, 1e-6);
  ke_overlap(g, w);
  EXPECT_NEAR(w.ke_smunu(0, 1), 1.5 * ov, 1e-14);
  // With total exponent p = 2 the mean of x^2 is 1/(2p) = 0.25, hence 0.25 * ov; the odd moment
  // below vanishes by symmetry and is compared exactly.
  multipole(g, w, 0.0, 0.0, 0.0, 2, 0, 0);
  EXPECT_NEAR(w.msmunu(1, 0), 0.25 * ov, 1e-15);
  multipole(g, w, 0.0, 0.0, 0.0, 1, 0, 0);
  EXPECT_EQ(w.msmunu(0, 1), 0.0);
  // With the last argument 1 the expected value is a single axis factor, (pi/2)^(1/2), instead of
  // the product of three.
  overlap(g, w, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_NEAR(w.smunu(0, 1), std::sqrt(3.141592653589793 / 2.0), 1e-15);
  // One extra power of x on each side makes x^2 under the integral, so the result equals the
  // second moment above.
  overlap(g, w, 1, 1, 0, 0, 0, 0, 0);
  EXPECT_NEAR(w.smunu(0, 1), 0.25 * ov, 1e-15);
}

TEST(PairIntegrals, EveryTypeAgainstQuadrature) {
  // One primitive of every type 1..56 spread over three atoms; overlap, kinetic and moment
  // integrals of a sample of pairs against one-axis quadratures.
  run_state s;
  std::vector<primitive_spec> ps;
  // The modulus spreads the types over the atoms and five exponents from 0.35 to 1.03; type 5, for
  // example, gets atom 2 and exponent 0.35.
  for (int t = 1; t <= 56; ++t) ps.push_back({t % 3, t, 0.35 + 0.17 * (t % 5)});
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}, {0.9, -0.4, 1.3, 1.0}, {-1.1, 0.6, 0.2, 1.0}}, ps, {});
  general_record& g = s.general;
  wfn_record& w = s.wfn;
  overlap(g, w, 0, 0, 0, 0, 0, 0, 0);
  ke_overlap(g, w);
  const double c[3] = {0.3, -0.2, 0.5};
  const int e[3] = {1, 2, 3};
  square_matrix<double> moments = w.msmunu;
  multipole(g, w, c[0], c[1], c[2], e[0], e[1], e[2]);
  auto one = [](double) { return 1.0; };
  // The strides keep the quadrature affordable: 19 values of mu times 14 of nu give 266 of the
  // 3136 pairs.
  for (int mu = 0; mu < w.ngto; mu += 3)
    for (int nu = 0; nu < w.ngto; nu += 4) {
      SCOPED_TRACE(std::to_string(mu) + "," + std::to_string(nu));
      const cgto& pm = w.gtos[static_cast<std::size_t>(mu)];
      const cgto& pn = w.gtos[static_cast<std::size_t>(nu)];
      const atom& am = g.atoms[static_cast<std::size_t>(pm.icent)];
      const atom& an = g.atoms[static_cast<std::size_t>(pn.icent)];
      const double ca[3] = {am.xat, am.yat, am.zat}, cb[3] = {an.xat, an.yat, an.zat};
      // Types count from 1 while ptype is indexed from 0; the entry holds the powers of x, y and
      // z.
      const auto& tm = w.ptype[static_cast<std::size_t>(pm.itype - 1)];
      const auto& tn = w.ptype[static_cast<std::size_t>(pn.itype - 1)];
      double sk[3], tk[3], mk[3];
      for (int k = 0; k < 3; ++k) {
        sk[k] = axis_quadrature(tm[k], tn[k], pm.alfa, pn.alfa, ca[k], cb[k], one);
        tk[k] = axis_quadrature(tm[k], tn[k], pm.alfa, pn.alfa, ca[k], cb[k], one, true);
        mk[k] = axis_quadrature(tm[k], tn[k], pm.alfa, pn.alfa, ca[k], cb[k],
                                [&](double x) { return std::pow(x - c[k], e[k]); });
      }
      const double so = sk[0] * sk[1] * sk[2];
      // The kinetic operator is a sum over axes, so each term takes the kinetic factor on one axis
      // and plain overlaps on the other two.
      const double ke = tk[0] * sk[1] * sk[2] + sk[0] * tk[1] * sk[2] + sk[0] * sk[1] * tk[2];
      const double mo = mk[0] * mk[1] * mk[2];
      // The bound is absolute for small integrals and relative for large ones, so values near zero
      // do not demand impossible relative accuracy.
      EXPECT_NEAR(w.smunu(mu, nu), so, 1e-12 * (1.0 + std::fabs(so)));
      EXPECT_NEAR(w.ke_smunu(mu, nu), ke, 1e-11 * (1.0 + std::fabs(ke)));
      EXPECT_NEAR(w.msmunu(mu, nu), mo, 1e-11 * (1.0 + std::fabs(mo)));
    }
  // Exactly symmetric matrices.
  for (int mu = 0; mu < w.ngto; ++mu)
    for (int nu = 0; nu < mu; ++nu) {
      // Exact equality, not a tolerance: computing the two triangles separately with different
      // rounding would fail here.
      EXPECT_EQ(w.smunu(mu, nu), w.smunu(nu, mu));
      EXPECT_EQ(w.ke_smunu(mu, nu), w.ke_smunu(nu, mu));
      EXPECT_EQ(w.msmunu(mu, nu), w.msmunu(nu, mu));
    }
}

TEST(PairIntegrals, FarApartPairsKeepTheirTrueValue) {
  // Two unit s Gaussians 20 bohr apart: (pi/2)^(3/2) exp(-200), not a floor of exp(-100).
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}, {20.0, 0.0, 0.0, 1.0}}, {{0, 1, 1.0}, {1, 1, 1.0}}, {});
  overlap(s.general, s.wfn, 0, 0, 0, 0, 0, 0, 0);
  ke_overlap(s.general, s.wfn);
  const double exact = std::pow(3.141592653589793 / 2.0, 1.5) * std::exp(-200.0);
  // The tolerance scales with the value, about 1e-87; any fixed one would also accept zero.
  EXPECT_NEAR(s.wfn.smunu(0, 1), exact, 1e-13 * exact);
  // Kinetic integral of two s functions: (3 - 2 (ab/p) R^2) (ab/p) S.
  EXPECT_NEAR(s.wfn.ke_smunu(0, 1), (3.0 - 2.0 * 0.5 * 400.0) * 0.5 * exact, 1e-12 * 200.0 * exact);
}

TEST(PairIntegrals, ExtraPowersOnEitherSide) {
  // smunu(mu, nu) = <(x-A)^1 (z-A)^2 mu | (y-B)^1 nu>; with different extra powers on the two
  // sides the matrix is not symmetric and both orders are computed.
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}, {0.8, 0.3, -0.5, 1.0}}, {{0, 2, 0.9}, {1, 9, 0.6}}, {});
  // The powers come in pairs per axis, mu's side before nu's: x 1 and 0, y 0 and 1, z 2 and 0.
  overlap(s.general, s.wfn, 1, 0, 0, 1, 2, 0, 0);
  const wfn_record& w = s.wfn;
  auto one = [](double) { return 1.0; };
  const double a = 0.9, b = 0.6;
  const double A[3] = {0.0, 0.0, 0.0}, B[3] = {0.8, 0.3, -0.5};
  // mu = x (type 2) on A, nu = xz (type 9) on B.
  const double v01 = axis_quadrature(1 + 1, 1, a, b, A[0], B[0], one) * axis_quadrature(0, 0 + 1, a, b, A[1], B[1], one) *
                     axis_quadrature(0 + 2, 1, a, b, A[2], B[2], one);
  // The extra powers stay with the row and column, not with the primitive: here xz on B gains x
  // and z^2, while x on A gains y.
  const double v10 = axis_quadrature(1 + 1, 1, b, a, B[0], A[0], one) * axis_quadrature(0, 0 + 1, b, a, B[1], A[1], one) *
                     axis_quadrature(1 + 2, 0, b, a, B[2], A[2], one);
  EXPECT_NEAR(w.smunu(0, 1), v01, 1e-12);
  EXPECT_NEAR(w.smunu(1, 0), v10, 1e-12);
  // Guards the test itself: if both values were close, a routine that merely mirrored one triangle
  // would pass.
  EXPECT_GT(std::fabs(v01 - v10), 1e-3);
  EXPECT_THROW(overlap(s.general, s.wfn, -1, 0, 0, 0, 0, 0, 0), std::invalid_argument);
  EXPECT_THROW(multipole(s.general, s.wfn, 0.0, 0.0, 0.0, 0, 13, 0), std::invalid_argument);
}

TEST(PairIntegrals, OrbitalOverlaps) {
  // The orbitals of a file are orthonormal to the precision of its coefficients.
  run_state s;
  load_molecule(s, "h2o", true);
  overlap(s.general, s.wfn, 0, 0, 0, 0, 0, 0, 0);
  mo_overlap(s.wfn);
  // Fatal on purpose, since the loops below index smo up to nmol.
  ASSERT_EQ(s.wfn.smo.n, s.wfn.nmol);
  for (int i = 0; i < s.wfn.nmol; ++i)
    for (int j = 0; j < s.wfn.nmol; ++j) EXPECT_NEAR(s.wfn.smo(i, j), i == j ? 1.0 : 0.0, 1e-10);
  // The same matrix on several threads.
  const square_matrix<double> serial = s.wfn.smo;
  mo_overlap(s.wfn, 4);
  // Bitwise equality means the order in which contributions are added must not depend on the
  // thread count.
  EXPECT_EQ(s.wfn.smo.v, serial.v);

  // Complex coefficients enter through Re(conj(c_i) c_j); a second call with another orbital
  // count resizes.
  run_state t;
  make_wavefunction(t, {{0.0, 0.0, 0.0, 1.0}, {1.0, 0.0, 0.0, 1.0}}, {{0, 1, 0.7}, {1, 2, 0.4}},
                    {{1.0, {0.0, 0.0}}, {1.0, {0.0, 0.0}}, {1.0, {0.0, 0.0}}});
  const cplx c[3][2] = {{{0.5, 0.2}, {-0.3, 0.7}}, {{0.1, -0.4}, {0.8, 0.3}}, {{1.0, 0.0}, {0.0, 1.0}}};
  // Only creim is filled, so the reference below holds only if mo_overlap reads its coefficients
  // from there.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k) t.wfn.mos[static_cast<std::size_t>(i)].creim[static_cast<std::size_t>(k)] = c[i][k];
  overlap(t.general, t.wfn, 0, 0, 0, 0, 0, 0, 0);
  mo_overlap(t.wfn);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double ref = 0.0;
      // The conjugate matters: for i = 0, j = 1 and mu = nu = 0 the real part is 0.05 - 0.08 =
      // -0.03, but 0.13 without it.
      for (int mu = 0; mu < 2; ++mu)
        for (int nu = 0; nu < 2; ++nu) ref += (std::conj(c[i][mu]) * c[j][nu]).real() * t.wfn.smunu(mu, nu);
      EXPECT_NEAR(t.wfn.smo(i, j), ref, 1e-15);
    }
  // Only the count drops while mos keeps three entries, so the size of smo has to follow nmol.
  t.wfn.nmol = 2;
  mo_overlap(t.wfn);
  EXPECT_EQ(t.wfn.smo.n, 2);
}

// With no primitives and no orbitals each routine must still run and leave a matrix of dimension
// 0.
TEST(PairIntegrals, NoPrimitives) {
  run_state s;
  make_wavefunction(s, {{0.0, 0.0, 0.0, 1.0}}, {}, {});
  overlap(s.general, s.wfn, 0, 0, 0, 0, 0, 0, 0);
  ke_overlap(s.general, s.wfn);
  multipole(s.general, s.wfn, 0.0, 0.0, 0.0, 1, 0, 0);
  mo_overlap(s.wfn);
  EXPECT_EQ(s.wfn.smunu.n, 0);
  EXPECT_EQ(s.wfn.ke_smunu.n, 0);
  EXPECT_EQ(s.wfn.msmunu.n, 0);
  EXPECT_EQ(s.wfn.smo.n, 0);
  EXPECT_EQ(sweight(0.5), std::exp(-0.5));
}

}  // namespace
}  // namespace quorvin
