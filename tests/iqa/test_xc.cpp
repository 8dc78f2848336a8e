// Exchange-correlation functionals of the IQA stage against direct Libxc calls.
#include <gtest/gtest.h>

#include <xc.h>
#include <xc_version.h>

#include <cmath>
#include <vector>

#include "iqa/xc.hpp"

namespace quorvin {
namespace {

// Energy per particle of Libxc functional `id` at one spin-polarised point, called directly.
double direct(int id, const double rho[2], const double sigma[3], const double tau[2]) {
  // The functional must be initialised before any evaluation and released by xc_func_end
  // afterwards. The check here is non-fatal, so a failed init is reported and the function still
  // runs on.
  xc_func_type f;
  EXPECT_EQ(xc_func_init(&f, id, XC_POLARIZED), 0);
  double zk = 0.0;
  const double lapl[2] = {0.0, 0.0};
  // The family fixes which inputs Libxc takes: an LDA sees only the densities, a GGA or hybrid GGA
  // also the three gradient products. Whatever remains goes to the meta-GGA call, which adds tau
  // and a Laplacian held at zero.
  switch (f.info->family) {
    case XC_FAMILY_LDA: xc_lda_exc(&f, 1, rho, &zk); break;
    case XC_FAMILY_GGA:
    case XC_FAMILY_HYB_GGA: xc_gga_exc(&f, 1, rho, sigma, &zk); break;
    default: xc_mgga_exc(&f, 1, rho, sigma, lapl, tau, &zk); break;
  }
  xc_func_end(&f);
  return zk;
}

TEST(IqaXc, NamesExactExchangeAndFractions) {
  struct row {
    const char* name;
    bool known, exact;
    std::size_t parts;
    double a0;
  };
  // Lookup is case-sensitive: "b3lyp" is unknown and yields no parts, with a0 left at 1.0. Two
  // parts mean two Libxc functionals whose values are added; B3LYP and PBE0 need one combined id
  // each.
  const row rows[] = {
      {"HF", true, true, 0, 1.0},       {"LDA", true, false, 2, 1.0},    {"PBE", true, false, 2, 1.0},
      {"revPBE", true, false, 2, 1.0},  {"PW91", true, false, 2, 1.0},   {"BLYP", true, false, 2, 1.0},
      {"B3LYP", true, true, 1, 0.20},   {"PBE0", true, true, 1, 0.25},   {"M062X", true, true, 2, 0.54},
      {"wB97D", false, false, 0, 1.0},  {"b3lyp", false, false, 0, 1.0}, {"", false, false, 0, 1.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(known_xc_name(r.name), r.known);
    EXPECT_EQ(exact_exchange_name(r.name), r.exact);
    const xc_model m = make_xc_model(r.name);
    EXPECT_EQ(m.parts.size(), r.parts);
    EXPECT_NEAR(m.a0, r.a0, 1e-12);
  }
  EXPECT_EQ(xc_names_text(), "HF/LDA/PBE/revPBE/PW91/BLYP/B3LYP/PBE0/M062X");
  // The PBE entries name the Gaussian-parameter functionals only where Libxc has them, and say so.
  const xc_model pbe = make_xc_model("PBE");
  const xc_model rev = make_xc_model("revPBE");
  // The ids follow the Libxc headers this test is compiled against. Before version 6 the fallback
  // text must be filled in and name the pair used instead.
  if (XC_MAJOR_VERSION >= 6) {
    EXPECT_EQ(pbe.parts[0].id(), 321);
    EXPECT_TRUE(pbe.fallback.empty());
  } else {
    EXPECT_EQ(pbe.parts[0].id(), 101);
    EXPECT_EQ(pbe.parts[1].id(), 130);
    EXPECT_EQ(rev.parts[0].id(), 102);
    EXPECT_EQ(rev.parts[1].id(), 130);
    EXPECT_NE(pbe.fallback.find("101 and 130"), std::string::npos);
  }
}

TEST(IqaXc, PointValuesAreTheSumsOfDirectLibxcCalls) {
  // Slater exchange of the unpolarised density 1: -(3/4)(3/pi)^(1/3) per particle.
  const double half[2] = {0.5, 0.5}, s0[3] = {0.0, 0.0, 0.0}, t0[2] = {0.0, 0.0};
  // LDA is the sum of two functionals, so taking away a direct call of functional 7 leaves the
  // exchange part alone.
  EXPECT_NEAR(xc_libxc(make_xc_model("LDA"), {0.5, 0.5}) - direct(7, half, s0, t0), -0.7385587663820224, 5e-14);

  // An open-shell point: sigma_ab is negative and reaches Libxc unchanged.
  const xc_point p{0.31, 0.07, 0.42, 0.05, -0.11, 0.9, 0.2, 0.0, 0.0};
  // xc_point lists the gradient products as aa, bb, ab, whereas Libxc expects aa, ab, bb, so they
  // are reordered here.
  const double rho[2] = {p.rhoa, p.rhob}, sigma[3] = {p.sigmaaa, p.sigmaab, p.sigmabb}, tau[2] = {p.taua, p.taub};
  // This is what Libxc would receive if the floor for small inputs were also applied to the
  // negative sigma_ab.
  const double floored[3] = {p.sigmaaa, 1e-30, p.sigmabb};
  struct row {
    const char* name;
    std::vector<int> ids;
    bool uses_sigma_ab = true;  // M06-2X takes only the same-spin gradients
  };
  const int pbe_x = XC_MAJOR_VERSION >= 6 ? 321 : 101, pbe_c = XC_MAJOR_VERSION >= 6 ? 322 : 130;
  const row rows[] = {{"PBE", {pbe_x, pbe_c}}, {"revPBE", {102, pbe_c}}, {"PW91", {109, 134}}, {"BLYP", {106, 131}},
                      {"B3LYP", {402}},        {"PBE0", {406}},          {"M062X", {450, 236}, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    double sum = 0.0, sum_floored = 0.0;
    for (const int id : r.ids) {
      sum += direct(id, rho, sigma, tau);
      sum_floored += direct(id, rho, floored, tau);
    }
    const double v = xc_libxc(make_xc_model(r.name), p);
    EXPECT_NEAR(v, sum, 1e-13 * std::fabs(sum));
    if (r.uses_sigma_ab) {
      // The value has to differ visibly from the floored one; otherwise agreement with the direct
      // sum would not show that the sign of sigma_ab survived.
      EXPECT_GT(std::fabs(v - sum_floored), 1e-6);
    }
  }
  // Vanishing inputs are raised to the floor: a finite, vanishing energy; HF has no functional.
  EXPECT_NEAR(xc_libxc(make_xc_model("M062X"), {}), 0.0, 1e-8);
  EXPECT_EQ(xc_libxc(make_xc_model("HF"), p), 0.0);
}

TEST(IqaXc, BasinEnergyIsTheWeightedSumOfThePointValues) {
  basin_points pts;
  double expect = 0.0;
  for (int k = 0; k < 600; ++k) {  // more than two Libxc blocks
    // The weights cycle through 1e-3 to 7e-3 while the density grows with k, so pairing a weight
    // with the wrong point changes the sum.
    const double ra = 0.01 + 0.001 * k, rb = 0.5 * ra, w = 1e-3 * (1 + k % 7);
    const xc_point p{ra, rb, 0.3 * ra * ra, 0.3 * rb * rb, -0.1 * ra * rb, ra, rb, 0.0, 0.0};
    pts.sdbas.push_back(w);
    pts.srbasa.push_back(ra);
    pts.srbasb.push_back(rb);
    pts.sgrbasa.push_back(p.sigmaaa);
    pts.sgrbasb.push_back(p.sigmabb);
    pts.sgrbasc.push_back(p.sigmaab);
    pts.staubasa.push_back(ra);
    pts.staubasb.push_back(rb);
    // Libxc returns energy per particle, hence the factor ra + rb, the total density, before
    // weighting.
    expect += w * xc_libxc(make_xc_model("PBE0"), p) * (ra + rb);
  }
  // The factor equals 4 pi; xc_basin_energy applies it on top of the stored weights.
  expect *= 12.566370614359172;
  const xc_model m = make_xc_model("PBE0");
  const double one = xc_basin_energy(m, pts, 1), many = xc_basin_energy(m, pts, 5);
  EXPECT_NEAR(one, expect, 1e-12 * std::fabs(expect));
  // Exact equality is intended: floating-point sums depend on the order of addition, so the last
  // argument must not alter how the partial sums are grouped.
  EXPECT_EQ(one, many);
}

}  // namespace
}  // namespace quorvin
