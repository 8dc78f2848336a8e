// Primitive-pair tables and the slab-restricted overlaps.
#include <gtest/gtest.h>

#include <cmath>

#include "independent.hpp"
#include "wavefunction/box_overlap.hpp"
#include "wavefunction/pair_tables.hpp"

namespace quorvin {
namespace {

using testing_support::trapezoid_overlap_1d;

struct prim {
  int atom;
  int itype;
  double alfa;
};

// Atoms at fixed places; primitives as given; pmatrix zero.
void setup(general_record& g, wfn_record& w, const std::vector<prim>& ps) {
  const double pos[4][3] = {{0.0, 0.0, 0.0}, {0.9, -0.4, 1.3}, {-1.1, 0.6, 0.2}, {40.0, 0.0, 0.0}};
  g.natoms = 4;
  g.atoms.resize(4);
  for (int i = 0; i < 4; ++i) {
    g.atoms[static_cast<std::size_t>(i)].xat = pos[i][0];
    g.atoms[static_cast<std::size_t>(i)].yat = pos[i][1];
    g.atoms[static_cast<std::size_t>(i)].zat = pos[i][2];
  }
  w.ngto = static_cast<int>(ps.size());
  w.gtos.assign(ps.size(), cgto{});
  for (std::size_t k = 0; k < ps.size(); ++k) {
    w.gtos[k].icent = ps[k].atom;
    w.gtos[k].itype = ps[k].itype;
    w.gtos[k].alfa = ps[k].alfa;
  }
  w.pmatrix.resize(w.ngto);
}

TEST(PairTables, ProductParametersAndLists) {
  general_record g;
  wfn_record w;
  setup(g, w, {{0, 1, 1.2}, {0, 9, 0.4}, {1, 21, 0.8}, {3, 1, 2.0}});
  gto_product_parameters(g, w);
  // Same atom: no separation, unit prefactor, P on the atom.
  EXPECT_EQ(w.ab(0, 0, 1), 0.0);
  EXPECT_EQ(w.kau(1, 0, 1), 1.0 + 1e-10);
  EXPECT_DOUBLE_EQ(w.ap(0, 1), 1.6 + 1e-10);
  EXPECT_DOUBLE_EQ(w.au(0, 1), 1.2 * 0.4 / (1.6 + 1e-10) + 1e-10);
  EXPECT_EQ(w.xxp(2, 0, 1), 0.0);
  EXPECT_NEAR(w.pa(0, 0, 1), 1e-10, 1e-25);
  // Different atoms: the Gaussian product theorem.
  const double a = 0.4, b = 0.8, ab = a + b;
  const double A[3] = {0.0, 0.0, 0.0}, B[3] = {0.9, -0.4, 1.3};
  for (int k = 0; k < 3; ++k) {
    // The exponent sum carries its 1e-10 into P; pa and pb carry their own.
    const double P = (a * A[k] + b * B[k]) / (ab + 1e-10);
    EXPECT_NEAR(w.xxp(k, 1, 2), P, 1e-15);
    EXPECT_NEAR(w.pa(k, 1, 2), P - A[k] + 1e-10, 1e-15);
    EXPECT_NEAR(w.pb(k, 1, 2), P - B[k] + 1e-10, 1e-15);
    EXPECT_EQ(w.ab(k, 1, 2), A[k] - B[k]);
    EXPECT_NEAR(w.kau(k, 1, 2), std::exp(-a * b / ab * (A[k] - B[k]) * (A[k] - B[k])), 1e-9);
    EXPECT_EQ(w.ab(k, 2, 1), -w.ab(k, 1, 2));
  }
  EXPECT_DOUBLE_EQ(w.eab(1, 2), w.kau(0, 1, 2) * w.kau(1, 1, 2) * w.kau(2, 1, 2));
  // Far apart: the capped prefactor, about 1e-10.
  EXPECT_NEAR(w.kau(0, 0, 3), std::exp(-100.0) + 1e-10, 1e-25);
  EXPECT_EQ(w.pprimi, 4);  // type 21 is xxxx
  // Every unordered pair once, mu outer.
  ASSERT_EQ(w.keep_number_n, 10);
  const int expect_mu[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
  const int expect_nu[] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(w.keepmu[static_cast<std::size_t>(k)], expect_mu[k]);
    EXPECT_EQ(w.keepnu[static_cast<std::size_t>(k)], expect_nu[k]);
  }
  // Zero density matrix: empty screened list.
  EXPECT_EQ(w.keep_number_nc, 0);
  // Binomial products.
  EXPECT_EQ(wfn_record::bin[3][2][1][2], 3.0);
  EXPECT_EQ(wfn_record::bin[2][3][3][0], 0.0);
}

TEST(PairTables, ScreenedListFollowsTheDensityMatrix) {
  general_record g;
  wfn_record w;
  setup(g, w, {{0, 1, 1.0}, {1, 2, 0.5}, {3, 1, 1.0}});
  gto_product_parameters(g, w);
  w.pmatrix(0, 1) = cplx(1e-7, 0.0);   // exactly at the threshold: out
  w.pmatrix(0, 0) = cplx(0.0, 3.0);    // purely imaginary: out
  w.pmatrix(1, 1) = cplx(-2e-7, 0.0);  // in
  w.pmatrix(0, 2) = cplx(5.0, 0.0);    // prefactor about 1e-30: out
  w.pmatrix(1, 2) = cplx(1.0, 0.0);    // in? far apart: out
  w.pmatrix(2, 2) = cplx(0.5, 0.0);    // in
  screen_coulomb_pairs(w);
  ASSERT_EQ(w.keep_number_nc, 2);
  EXPECT_EQ(w.keepmuc[0], 1);
  EXPECT_EQ(w.keepnuc[0], 1);
  EXPECT_EQ(w.keepmuc[1], 2);
  EXPECT_EQ(w.keepnuc[1], 2);
}

TEST(PairTables, TablesFollowAGrowingPrimitiveCount) {
  general_record g;
  wfn_record w;
  setup(g, w, {{0, 1, 1.0}, {1, 1, 1.0}});
  gto_product_parameters(g, w);
  setup(g, w, {{0, 1, 1.0}, {1, 1, 1.0}, {2, 4, 0.3}, {1, 36, 0.6}, {0, 56, 0.9}});
  gto_product_parameters(g, w);
  EXPECT_EQ(w.ap.n, 5);
  EXPECT_EQ(w.kau.n, 5);
  EXPECT_EQ(w.keep_number_n, 15);
  EXPECT_DOUBLE_EQ(w.ap(4, 3), 1.5 + 1e-10);
  EXPECT_EQ(w.pprimi, 5);
  // An empty wavefunction.
  setup(g, w, {});
  gto_product_parameters(g, w);
  EXPECT_EQ(w.keep_number_n, 0);
  EXPECT_EQ(w.keep_number_nc, 0);
  EXPECT_EQ(w.pprimi, 0);
}

// Integral over [lo, hi] of (t-A)^la (t-B)^lb (t-C)^lc exp(-a (t-A)^2 - b (t-B)^2) by the
// composite Simpson rule.
double simpson_slab(int la, int lb, int lc, double a, double b, double A, double B, double C, double lo,
                    double hi) {
  const int n = 20000;
  const double h = (hi - lo) / n;
  double s = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double t = lo + i * h;
    const double v = std::pow(t - A, la) * std::pow(t - B, lb) * std::pow(t - C, lc) *
                     std::exp(-a * (t - A) * (t - A) - b * (t - B) * (t - B));
    s += (i == 0 || i == n) ? v : (i % 2 ? 4 * v : 2 * v);
  }
  return s * h / 3;
}

TEST(BoxOverlap, SlabFactorsAgreeWithQuadrature) {
  general_record g;
  wfn_record w;
  setup(g, w, {{0, 1, 0.9}, {1, 56, 0.45}, {2, 36, 1.3}, {1, 20, 0.7}});
  gto_product_parameters(g, w);
  const struct {
    int mu, nu, lmu, lnu, lc, axis;
    double x, xc, dx;
  } cases[] = {
      {0, 1, 0, 5, 0, 0, 0.4, 0.0, 0.5},   {1, 2, 6, 6, 0, 0, -0.2, 0.0, 0.8},  // h shifted: 12
      {1, 2, 5, 4, 2, 2, 0.9, 0.3, 1.1},   {3, 3, 1, 1, 0, 1, -0.4, 0.0, 0.3},
      {0, 2, 0, 0, 7, 2, 0.1, -0.5, 2.0},  {2, 1, 6, 5, 3, 1, 0.0, 0.2, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mu) + "," + std::to_string(c.nu) + " powers " + std::to_string(c.lmu) + "," +
                 std::to_string(c.lnu) + "," + std::to_string(c.lc));
    const cgto& pm = w.gtos[static_cast<std::size_t>(c.mu)];
    const cgto& pn = w.gtos[static_cast<std::size_t>(c.nu)];
    const atom& A = g.atoms[static_cast<std::size_t>(pm.icent)];
    const atom& B = g.atoms[static_cast<std::size_t>(pn.icent)];
    const double ca = c.axis == 0 ? A.xat : (c.axis == 1 ? A.yat : A.zat);
    const double cb = c.axis == 0 ? B.xat : (c.axis == 1 ? B.yat : B.zat);
    const double ref = simpson_slab(c.lmu, c.lnu, c.lc, pm.alfa, pn.alfa, ca, cb, c.xc, c.x - 0.5 * c.dx,
                                    c.x + 0.5 * c.dx);
    const double v = poverlap(w, c.axis, c.mu, c.nu, c.lmu, c.lnu, c.lc, c.x, c.xc, c.dx);
    // The 1e-10 guard terms of the tables and of every moment, spread by the binomial
    // expansion, allow some 1e-8 for the highest powers.
    EXPECT_NEAR(v, ref, 1e-7 * (1.0 + std::fabs(ref)));
  }
}

TEST(BoxOverlap, AdjacentSlabsSumToTheFullOverlap) {
  general_record g;
  wfn_record w;
  setup(g, w, {{0, 4, 0.9}, {1, 52, 0.45}, {2, 13, 1.3}});
  gto_product_parameters(g, w);
  for (int mu = 0; mu < 3; ++mu)
    for (int nu = 0; nu < 3; ++nu)
      for (int axis = 0; axis < 3; ++axis) {
        const int lmu = default_ptype[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(mu)].itype - 1)][static_cast<std::size_t>(axis)];
        const int lnu = default_ptype[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(nu)].itype - 1)][static_cast<std::size_t>(axis)];
        // 64 slabs of 0.25 bohr cover [-8, 8]; the pair lives well inside.
        double sum = 0.0;
        for (int k = 0; k < 64; ++k) sum += poverlap(w, axis, mu, nu, lmu, lnu, 0, -8.0 + 0.125 + 0.25 * k, 0.0, 0.25);
        const double whole = poverlap(w, axis, mu, nu, lmu, lnu, 0, 0.0, 0.0, 16.0);
        const atom& A = g.atoms[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(mu)].icent)];
        const atom& B = g.atoms[static_cast<std::size_t>(w.gtos[static_cast<std::size_t>(nu)].icent)];
        const double ca = axis == 0 ? A.xat : (axis == 1 ? A.yat : A.zat);
        const double cb = axis == 0 ? B.xat : (axis == 1 ? B.yat : B.zat);
        const double full = trapezoid_overlap_1d(lmu, lnu, w.gtos[static_cast<std::size_t>(mu)].alfa,
                                                 w.gtos[static_cast<std::size_t>(nu)].alfa, ca, cb);
        EXPECT_NEAR(sum, whole, 1e-7) << mu << nu << axis;
        EXPECT_NEAR(whole, full, 1e-9 * (1.0 + std::fabs(full))) << mu << nu << axis;
      }
}

TEST(BoxOverlap, EdgeCases) {
  general_record g;
  wfn_record w;
  setup(g, w, {{0, 1, 1.0}, {1, 2, 0.5}});
  gto_product_parameters(g, w);
  // Shifted powers below zero contribute nothing; beyond the binomial tables: NaN.
  EXPECT_EQ(poverlapx(w, 0, 1, -1, 1, 0, 0.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(poverlapy(w, 0, 1, 0, -1, 0, 0.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(poverlapz(w, 0, 1, 0, 0, -1, 0.0, 0.0, 1.0), 0.0);
  EXPECT_TRUE(std::isnan(poverlapx(w, 0, 1, 8, 0, 0, 0.0, 0.0, 1.0)));
  // A slab of width 0 gives the guard terms only.
  slab_moments f;
  int_gauss(w, 0.3, 0.0, 0, 1, 4, 0, f.data());
  EXPECT_EQ(f[0], 1e-10);
  EXPECT_EQ(f[1], 1e-10);
  EXPECT_LT(std::fabs(f[4]), 1e-9);
  // l = 0 still writes f(1); a slab symmetric about P has a vanishing first moment.
  f.fill(-7.0);
  int_gauss(w, w.xxp(0, 0, 0), 2.0, 0, 0, 0, 0, f.data());
  EXPECT_EQ(f[1], 1e-10);
  // One s primitive with itself over a wide slab: kau sqrt(pi / p) plus the guards.
  const double v = poverlapx(w, 0, 0, 0, 0, 0, 0.0, 0.0, 100.0);
  EXPECT_NEAR(v, w.kau(0, 0, 0) * std::sqrt(3.141592653589793 / w.ap(0, 0)), 1e-9);
  // Helpers of the family.
  EXPECT_EQ(fact(0), 1);
  EXPECT_EQ(fact(-3), 1);
  EXPECT_EQ(fact(12), 479001600);
  square_matrix<cplx> m;
  EXPECT_EQ(trace(m), 0.0);
  m.resize(2);
  m(0, 0) = cplx(1.5, 9.0);
  m(1, 1) = cplx(-0.5, 1.0);
  m(0, 1) = cplx(100.0, 0.0);
  EXPECT_EQ(trace(m), 1.0);
  // Pair product at a point: the two factors multiplied (for the s-p pair on x).
  const double x = 0.37;
  const double direct = std::exp(-1.0 * x * x) * (x - 0.9) * std::exp(-0.5 * (x - 0.9) * (x - 0.9));
  EXPECT_NEAR(gto_productx(g, w, x, 0, 1), direct, 1e-9);
}

}  // namespace
}  // namespace quorvin
