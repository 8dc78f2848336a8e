// Atomic partition weights: the published values of simple geometries, the sum rule at every
// point, the nucleus and coincident-nucleus rules, and the single- and double-precision Becke
// forms against each other.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "numerics/partition_weights.hpp"

namespace quorvin {
namespace {

// Fills in just the coordinates and the atom count; other fields keep their defaults. natoms is
// stored apart from the vector, so the two must be kept equal.
general_record molecule(const std::vector<std::array<double, 3>>& xyz) {
  general_record g;
  for (const auto& p : xyz) {
    atom a;
    a.xat = p[0], a.yat = p[1], a.zat = p[2];
    g.atoms.push_back(a);
  }
  g.natoms = static_cast<int>(xyz.size());
  return g;
}

// Lays the coordinates out as x, y, z of atom 1, then atom 2, and so on, the layout
// becke_weights_point is given.
std::vector<double> flat(const std::vector<std::array<double, 3>>& xyz) {
  std::vector<double> v;
  for (const auto& p : xyz) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Becke weights at r in double (and, for `single`, in single precision).
std::vector<double> becke(const std::vector<std::array<double, 3>>& xyz, std::array<double, 3> r,
                          const std::vector<double>& radii = {}, bool single = false) {
  const std::size_t n = xyz.size();
  std::vector<double> w(n), da(n);
  if (!single) {
    // An empty radii list also switches the size adjustment off through the flag. da is a second
    // buffer of one entry per atom that the call needs and these tests do not look at.
    becke_weights_point(flat(xyz), r.data(), radii, !radii.empty(), w, da);
    return w;
  }
  // Inputs are narrowed before the call, so the whole evaluation runs on floats; the result is
  // widened only so that both forms can be compared as doubles.
  std::vector<float> ra, rf, wf(n), df(n);
  for (double v : flat(xyz)) ra.push_back(static_cast<float>(v));
  for (double v : radii) rf.push_back(static_cast<float>(v));
  const float p[3] = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
  becke_weights_point(ra, p, rf, !radii.empty(), wf, df);
  return std::vector<double>(wf.begin(), wf.end());
}

const std::vector<std::array<double, 3>> pair = {{0, 0, 0}, {2, 0, 0}};

TEST(PartitionWeights, ValuesOfSimpleGeometries) {
  struct expected {
    const char* what;
    std::vector<double> w, ref;
    double tol;
  };
  const general_record g = molecule(pair);
  std::vector<double> ta(2), ssfm(2);
  compute_ta_weights(g, 0.5, 0, 0, ta);
  compute_ssfm_weights(g, 0.5, 0, 0, ssfm);
  // Tolerances follow how each reference is known: rounded decimals get 1e-5 or 1e-4, exact binary
  // fractions such as 27/32 and 99/128 get 1e-15, and a point on a nucleus must give exactly 0 and
  // 1. In the last case two atoms have zero separation, by which mu cannot be divided, and they
  // must share the point evenly.
  const std::vector<expected> cases = {
      {"Becke at 0.5", becke(pair, {0.5, 0, 0}), {0.98765, 0.01235}, 1e-5},
      {"Becke single at 0.5", becke(pair, {0.5, 0, 0}, {}, true), {0.98765, 0.01235}, 1e-5},
      {"Becke at the midpoint", becke(pair, {1, 0, 0}), {0.5, 0.5}, 1e-15},
      {"Becke, radii 2 and 1, midpoint", becke(pair, {1, 0, 0}, {2.0, 1.0}), {0.0742, 0.9258}, 1e-4},
      {"TA step at 0.5", ta, {0.84375, 0.15625}, 1e-15},
      {"SSFM step at 0.5", ssfm, {0.7734375, 0.2265625}, 1e-15},
      {"Becke on nucleus 2 of 3", becke({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {2, 0, 0}), {0, 1, 0}, 0.0},
      {"coincident pair and a far atom", becke({{0, 0, 0}, {0, 0, 0}, {30, 0, 0}}, {0.4, 0.3, 0}), {0.5, 0.5, 0}, 1e-12},
  };
  for (const expected& c : cases) {
    SCOPED_TRACE(c.what);
    // Stops the test on a size mismatch before the loop indexes ref.
    ASSERT_EQ(c.w.size(), c.ref.size());
    for (std::size_t a = 0; a < c.w.size(); ++a) EXPECT_NEAR(c.w[a], c.ref[a], c.tol) << a;
  }
  EXPECT_GT(becke(pair, {0.1, 0, 0})[0], 0.9999999);
}

// With no second atom there is no pair to compare, so the weight must be exactly 1, even at the
// third point, which lies on the nucleus.
TEST(PartitionWeights, OneAtomOwnsEveryPoint) {
  const std::vector<std::array<double, 3>> one = {{0.3, -0.2, 0.1}};
  const general_record g = molecule(one);
  for (const std::array<double, 3>& r : {std::array<double, 3>{0, 0, 0}, {5, -3, 2}, {0.3, -0.2, 0.1}}) {
    std::vector<double> ta(1), ssfm(1);
    compute_ta_weights(g, r[0], r[1], r[2], ta);
    compute_ssfm_weights(g, r[0], r[1], r[2], ssfm);
    EXPECT_EQ(becke(one, r)[0], 1.0);
    EXPECT_EQ(becke(one, r, {}, true)[0], 1.0);
    EXPECT_EQ(ta[0], 1.0);
    EXPECT_EQ(ssfm[0], 1.0);
  }
}

TEST(PartitionWeights, WeightsSumToOneAtEveryPoint) {
  // A water-like molecule with one atom far away, probed all around.
  const std::vector<std::array<double, 3>> mol = {{0, 0, 0.22}, {0, 1.43, -0.89}, {0, -1.43, -0.89}, {4, 4, 4}};
  const general_record g = molecule(mol);
  // The fixed seed repeats the same 2000 points on each run with a given standard library.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-6.0, 8.0);
  for (int k = 0; k < 2000; ++k) {
    const std::array<double, 3> r = {u(rng), u(rng), u(rng)};
    std::vector<double> ta(4), ssfm(4);
    compute_ta_weights(g, r[0], r[1], r[2], ta);
    compute_ssfm_weights(g, r[0], r[1], r[2], ssfm);
    // Radii move the boundaries between atoms, but the sum rule must hold with them as well.
    const std::vector<double> bd = becke(mol, r), bs = becke(mol, r, {}, true), br = becke(mol, r, {1.2, 0.6, 0.6, 1.0});
    double sums[5] = {0, 0, 0, 0, 0};
    for (int a = 0; a < 4; ++a) {
      for (double w : {bd[a], bs[a], br[a], ta[a], ssfm[a]}) {
        EXPECT_GE(w, 0.0);
        // The slack covers double rounding only. The next float above 1 is about 1 + 1.19e-7, so a
        // single-precision weight may not exceed 1 at all.
        EXPECT_LE(w, 1.0 + 1e-7);
      }
      sums[0] += bd[a], sums[1] += bs[a], sums[2] += br[a], sums[3] += ta[a], sums[4] += ssfm[a];
      EXPECT_NEAR(bs[a], bd[a], 2e-6);
    }
    // Doubles must add up to 1 near rounding level; the single-precision sum gets 1e-6.
    EXPECT_NEAR(sums[0], 1.0, 1e-14);
    EXPECT_NEAR(sums[1], 1.0, 1e-6);
    EXPECT_NEAR(sums[2], 1.0, 1e-14);
    EXPECT_NEAR(sums[3], 1.0, 1e-14);
    EXPECT_NEAR(sums[4], 1.0, 1e-14);
  }
}

TEST(PartitionWeights, StepFunctions) {
  EXPECT_EQ(smoothstep01(0.5), 0.5);
  EXPECT_EQ(smoothstep01(-0.2), 0.0);
  EXPECT_EQ(smoothstep01(1.3), 1.0);
  // 3 * 0.25^2 - 2 * 0.25^3 = 0.1875 - 0.03125 = 0.15625, the same number as the smaller TA weight
  // at x = 0.5 above.
  EXPECT_EQ(smoothstep01(0.25), 0.15625);
  // The reflection rule makes the shares of two atoms in a pair add up to 1, and forces 0.5 at x =
  // 0. Points beyond -1 and 1 check that it also holds where the steps have levelled off.
  for (double x : {-1.5, -1.0, -0.7, -0.2, 0.0, 0.3, 0.9, 1.0, 2.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(smooth_step(-x), 1.0 - smooth_step(x), 1e-15);
    EXPECT_NEAR(ta_smooth_step(-x), 1.0 - ta_smooth_step(x), 1e-15);
  }
  EXPECT_EQ(smooth_step(-1.0), 0.0);
  EXPECT_EQ(ta_smooth_step(1.0), 1.0);
}

}  // namespace
}  // namespace quorvin
