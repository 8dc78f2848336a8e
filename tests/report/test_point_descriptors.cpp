// Point descriptors on an analytic s-Gaussian density rho = C exp(-a r^2): the values
// and the report lines against formulas evaluated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/point_descriptors.hpp"
#include "state/errors.hpp"
#include "report_fixture.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using testing_support::rj;
using namespace test;

// Amplitude and exponent of the model density. Every expected value below follows from these two
// and the test point, so changing either one moves the numbers worked out in the comments.
constexpr double C = 0.6, alpha = 0.8;
constexpr double pi = 3.141592653589793;

struct gaussian {
  double rho(double x, double y, double z) const { return C * std::exp(-alpha * (x * x + y * y + z * z)); }
  vec3 grad(double x, double y, double z) const {
    const double r = rho(x, y, z);
    return {-2 * alpha * x * r, -2 * alpha * y * r, -2 * alpha * z * r};
  }
  mat3 hess(double x, double y, double z) const {
    const double r = rho(x, y, z);
    const double p[3] = {x, y, z};
    mat3 h{};
    // Differentiating -2 a x_i rho once more gives 4 a^2 x_i x_j rho, and the diagonal also loses
    // 2 a rho. At the test point the xx entry is rho (2.56 * 0.09 - 1.6) = -1.3696 rho; the trace
    // sums to rho (4 a^2 r^2 - 6 a), the Laplacian used in the tests.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) h[i][j] = r * (4 * alpha * alpha * p[i] * p[j] - (i == j ? 2 * alpha : 0.0));
    return h;
  }
  // von Weizsaecker density |grad rho|^2 / (8 rho): the kinetic energy density G of a
  // density made of one doubly occupied orbital.
  double vw(double x, double y, double z) const {
    const vec3 g = grad(x, y, z);
    // Divides by rho, so it holds only where the exponential has not underflowed to zero. For this
    // density it reduces to a^2 r^2 rho / 2, about 0.0644 at the test point.
    return (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / (8 * rho(x, y, z));
  }
  point_samples samples(double x, double y, double z) const {
    point_samples s;
    s.rho = rho(x, y, z);
    s.grad = grad(x, y, z);
    s.hess = hess(x, y, z);
    s.kinetic = vw(x, y, z);
    // Must equal the step by which the descriptors difference these samples. With another step the
    // kinetic gradient would come out scaled wrongly, and the cancellation checked in
    // PauliTermsVanishForOneOrbital would fail.
    const double h = 0.001;
    s.kinetic_plus = {vw(x + h, y, z), vw(x, y + h, z), vw(x, y, z + h)};
    s.kinetic_minus = {vw(x - h, y, z), vw(x, y - h, z), vw(x, y, z - h)};
    // Set by hand and not the integral of rho, which would be 0.6 (pi / 0.8)^1.5, about 4.67. The
    // expected shape function rho / 2 relies on this 2.
    s.n_electrons = 2.0;
    return s;
  }
};

// Off every axis and plane, with three different components, so a swapped axis or a lost sign
// changes the result.
constexpr double px = 0.3, py = -0.4, pz = 0.5;  // |r|^2 = 0.5

// Smallest run the descriptors accept here: a density and one hydrogen nucleus, whose coordinates
// are left at their defaults, the origin. Tests that need a wavefunction set okwfn themselves.
general_record density_run() {
  general_record g;
  g.okrho = true;
  g.natoms = 1;
  g.atoms.resize(1);
  g.atoms[0].z = 1;
  g.atoms[0].name = "H";
  return g;
}

TEST(PointDescriptors, GradientExpansionOnAnSGaussian) {
  const gaussian gs;
  const general_record g = density_run();
  const point_descriptors d = local_compute_descriptors(g, px, py, pz, gs.samples(px, py, pz));

  const double rho = C * std::exp(-alpha * 0.5);
  const double grad2 = 4 * alpha * alpha * 0.5 * rho * rho;
  // Trace of the Hessian: 0.402192 * (1.28 - 4.8) = -1.4157. It is negative, so the lap / 6 term
  // lowers G below the Thomas-Fermi term.
  const double lap = rho * (4 * alpha * alpha * 0.5 - 6 * alpha);
  const double cF = 0.3 * std::pow(3 * pi * pi, 2.0 / 3.0);  // Thomas-Fermi constant
  // Second-order gradient expansion; grad2 / (72 rho) is one ninth of the von Weizsaecker density.
  // In numbers 0.62920 + 0.00715 - 0.23595 = 0.40040.
  const double G = cF * std::pow(rho, 5.0 / 3.0) + grad2 / (72 * rho) + lap / 6;
  // Local virial theorem, lap / 4 = 2 G + V. Here V = -0.35393 - 0.80080 = -1.15473, and G + V is
  // then lap / 4 - G = -0.75433.
  const double V = lap / 4 - 2 * G;
  // Reduced density gradient |grad rho| / (2 (3 pi^2)^(1/3) rho^(4/3)), about 0.248 at this point.
  const double s = std::sqrt(grad2) / (2 * std::pow(3 * pi * pi, 1.0 / 3.0) * std::pow(rho, 4.0 / 3.0));

  // Relative tolerance with a small absolute floor, so that an expected value close to zero does
  // not demand an exact match.
  auto near = [](double got, double want) { EXPECT_NEAR(got, want, 1e-6 * std::fabs(want) + 1e-9); };
  near(d.rh, rho);
  near(d.grad[0], -2 * alpha * px * rho);
  near(d.grad[2], -2 * alpha * pz * rho);
  near(d.normgrad, std::sqrt(grad2));
  near(d.lap, lap);
  near(d.ke, G);
  near(d.ve, V);
  near(d.h, G + V);
  near(d.rdg, s);
  near(d.vwke, grad2 / (8 * rho));
  // Hessian eigenvalues: -2 a rho (twice) and rho (4 a^2 r^2 - 2 a), ascending.
  near(d.eigen[0], -2 * alpha * rho);
  near(d.eigen[1], -2 * alpha * rho);
  // The radial direction gives 0.402192 * (1.28 - 1.6) = -0.1287. That lies above the two
  // tangential values of -0.6435, hence the last place in ascending order.
  near(d.eigen[2], rho * (4 * alpha * alpha * 0.5 - 2 * alpha));
  near(d.shapef, rho / 2);
  near(d.radiald, 4 * pi * rho * 0.5);
  near(d.nedp, rho * std::sqrt(0.5));
  near(d.sed, -rho * std::log(rho));
  near(d.lt, 2 * G / (3 * rho));
  // Bare potential of one proton at the origin: (rho - 1)/|r|.
  near(d.mpn, (rho - 1) / std::sqrt(0.5));
  // Both need a wavefunction, which this run lacks; they must stay exactly 0, so no tolerance is
  // used.
  EXPECT_EQ(d.elf, 0.0);
  EXPECT_EQ(d.mep, 0.0);
}

// One doubly occupied orbital: G equals the von Weizsaecker density, so the Pauli kinetic
// energy density and its gradient vanish.
TEST(PointDescriptors, PauliTermsVanishForOneOrbital) {
  const gaussian gs;
  general_record g = density_run();
  g.okwfn = true;
  const point_descriptors d = local_compute_descriptors(g, px, py, pz, gs.samples(px, py, pz));
  // Only rounding separates the two energy densities at the point itself, so the bound is far
  // tighter than the one on the gradient, which also carries the truncation error of a finite
  // difference.
  EXPECT_NEAR(d.tkep, 0.0, 1e-14);
  const double force = std::sqrt(d.dgex * d.dgex + d.dgey * d.dgey + d.dgez * d.dgez);
  EXPECT_LT(force, 1e-6);
  // The kinetic-energy gradient itself is not small: the cancellation is real.
  EXPECT_GT(std::fabs(500.0 * (gs.vw(px + 0.001, py, pz) - gs.vw(px - 0.001, py, pz))), 0.01);
}

std::string f20_8(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8f", v);
  return rj(buf, 20);
}

class PointTable : public in_temp_dir {};

TEST_F(PointTable, DensityTableOfAPointValueRun) {
  const gaussian gs;
  general_record g = density_run();
  g.okval = true;
  const point_samples s = gs.samples(px, py, pz);
  const double rho = s.rho;
  const double lap = rho * (4 * alpha * alpha * 0.5 - 6 * alpha);
  const double grad2 = 4 * alpha * alpha * 0.5 * rho * rho;
  // 2.871234 is the Thomas-Fermi constant 0.3 (3 pi^2)^(2/3) in rounded form. The lines are
  // compared as text, so the constant has to be good enough not to disturb the eighth decimal of
  // G.
  const double G = 2.871234 * std::pow(rho, 5.0 / 3.0) + grad2 / (72 * rho) + lap / 6;

  report_file report;
  report.open("run.pop");
  ::testing::internal::CaptureStdout();
  print_function_cube(g, report, test::call_io(g).screen(), px, py, pz, "", 0, s);
  const std::string screen = ::testing::internal::GetCapturedStdout();
  // Closed before reading, so that buffered text has reached the file.
  report.close();
  const auto lines = lines_of(read_file("run.pop"));
  ASSERT_GT(lines.size(), 30u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_EQ(lines[1], "  xp,yp,zp : " + rj("0.300000", 15) + rj("-0.400000", 15) + rj("0.500000", 15));
  EXPECT_EQ(lines[2], std::string(69, '='));
  EXPECT_EQ(lines[3], "Electron Density             " + f20_8(rho));
  EXPECT_EQ(lines.back(), std::string(69, '='));
  // Looks for a whole line anywhere in the table: label, padding and number must all match, but
  // the position is free.
  auto has = [&](const std::string& line) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  };
  has("Kinetic ener G Kirzhnits     " + f20_8(G));
  has("Virial V                     " + f20_8(lap / 4 - 2 * G));
  has("Total energy H = G + V       " + f20_8(lap / 4 - G));
  has("Laplacian(rho)               " + f20_8(lap));
  // No wavefunction: no ELF line and no potential block.
  for (const auto& l : lines) EXPECT_EQ(l.find("Tot. Electr."), std::string::npos);
  const double V = lap / 4 - 2 * G;
  char k[64];
  // K = G - lap / 4 = 0.40040 + 0.35393 = 0.75433. The screen shows this one value with five
  // decimals in 21 columns, unlike its neighbours.
  std::snprintf(k, sizeof k, "%.5f", G - lap / 4);
  EXPECT_EQ(screen, "Electron Dens.:               " + f20_8(rho) + "\n" +
                        "Laplacian(rho):               " + f20_8(lap) + "\n" +
                        "KED G Kirzhnits:" + f20_8(G) + "\n" +
                        "Kinetic energy K:" + rj(k, 21) + "\n" +
                        "Total H = G + V:             " + f20_8(V + G) + "\n" +
                        "|V|/G:                       " + f20_8(std::fabs(V) / G) + "\n" +
                        "|V|/(2G):                    " + f20_8(std::fabs(V) / (2 * G)) + "\n");
}

TEST_F(PointTable, PointAtANucleusHasNoKineticBlock) {
  const gaussian gs;
  const general_record g = density_run();
  point_samples s = gs.samples(px, py, pz);
  // The flag alone marks the point as lying at a nucleus; the coordinates and the other samples
  // are unchanged. The bare potential must then be the last entry before the closing rule.
  s.near_atom = 1;
  report_file report;
  report.open("run.pop");
  print_function_cube(g, report, test::call_io(g).screen(), px, py, pz, "", 0, s);
  report.close();
  const auto lines = lines_of(read_file("run.pop"));
  EXPECT_EQ(lines[lines.size() - 2].substr(0, 29), "Bare   Potential             ");
  EXPECT_EQ(lines.back(), std::string(69, '='));
}

// The potential block of a wavefunction run on the potential V = c |r|^2, whose central
// differences give the gradient 2 c r and the Laplacian 6 c exactly: numbers with the nucleus two
// steps from the point; with it within the step, where the potential of the nuclei is infinite
// and has no derivative, every term built on it says "not defined" (the electrons' part keeps its
// value), in the table and in the summary's bare potential.
TEST_F(PointTable, PotentialTermsHaveNoValueAtANucleus) {
  const gaussian gs;
  constexpr double c = 0.7, h = descriptor_step;
  const auto v = [&](double x, double y, double z) { return c * (x * x + y * y + z * z); };
  // Exactly 20 columns wide, like the output of f20_8, so the text takes the place of a number
  // without shifting the table.
  const std::string none = "         not defined";
  // The nucleus is moved along x only. At 2 h it lies outside the differencing step, at 0.5 h
  // between the point and its plus-x sample.
  for (const double distance : {2.0 * h, 0.5 * h}) {
    SCOPED_TRACE(distance);
    general_record g = density_run();
    g.okwfn = true;
    g.atoms[0].xat = px + distance;
    g.atoms[0].yat = py;
    g.atoms[0].zat = pz;
    point_samples s = gs.samples(px, py, pz);
    s.mesp = v(px, py, pz);
    s.mesp_n = 2.5;
    // The total is split into a nuclear part of 2.5 and an electronic rest, 0.35 - 2.5 = -2.15, so
    // the test can tell which part loses its value near the nucleus.
    s.mesp_e = s.mesp - 2.5;
    s.mep_plus = {v(px + h, py, pz), v(px, py + h, pz), v(px, py, pz + h)};
    s.mep_minus = {v(px - h, py, pz), v(px, py - h, pz), v(px, py, pz - h)};
    report_file report;
    // The name is reused in both rounds; the line search needs a file holding the current round
    // alone.
    report.open("run.pop");
    print_function_cube(g, report, test::call_io(g).screen(), px, py, pz, "", 0, s);
    report.close();
    const auto lines = lines_of(read_file("run.pop"));
    auto has = [&](const std::string& line) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    };
    has("Electr. Pot. from Elec.      " + f20_8(s.mesp - 2.5));
    const std::string sum = print_function_sum(g, px, py, pz, s);
    if (distance > h) {
      has("Tot. Electr. Potential       " + f20_8(v(px, py, pz)));
      has("GrMEPx                       " + f20_8(2 * c * px));
      has("GrMEPz                       " + f20_8(2 * c * pz));
      has("MEP Hessian Trace            " + f20_8(6 * c));
      // Poisson's equation turns the Laplacian into a charge density: -4.2 / (4 pi) = -0.33423.
      has("Electrostatic charge         " + f20_8(-6 * c / (4 * pi)));
      EXPECT_EQ(sum.find("not defined"), std::string::npos);
      continue;
    }
    for (const char* head : {"Bare   Potential             ", "Tot. Electr. Potential       ",
                             "Electr. Pot. from Nuclei     ", "GrMEPx                       ",
                             "GrMEPy                       ", "GrMEPz                       ",
                             "|GrMEP|                      ", "MEP Hessian Trace            ",
                             "Average local Elec. Pot.     ", "Magnitude of electro. force  ",
                             "Electrostatic charge         "})
      has(head + none);
    // This label heads two lines, one plain and one converted to kcal/mol; both must give up their
    // number.
    has("Tot. Electr. Potential       " + none + " kcal/mol");
    // The newlines on both sides pin the whole line, so no unit or number may follow the text.
    EXPECT_NE(sum.find("\n CHARGE_POT" + std::string(14, ' ') + "not defined\n"), std::string::npos) << sum;
  }
}

TEST_F(PointTable, PotentialFieldWithoutDensity) {
  general_record g;
  g.okmep = true;
  point_samples s;
  s.field = 0.25;
  s.field_grad = {0.0, 0.0, 0.0};
  // Distinct diagonal entries fix the order of the eigenvalues and make each eigenvector a
  // coordinate axis; equal ones would leave the directions arbitrary.
  s.field_hess = {vec3{1.0, 0.0, 0.0}, vec3{0.0, 2.0, 0.0}, vec3{0.0, 0.0, 3.0}};
  report_file report;
  report.open("run.pop");
  print_function_cube(g, report, test::call_io(g).screen(), 0.0, 0.0, 0.0, "", 0, s);
  report.close();
  const auto lines = lines_of(read_file("run.pop"));
  ASSERT_EQ(lines.size(), 2u + 13u);
  // One hartree is about 627.51 kcal/mol, so 0.25 becomes 156.88, written with a mantissa below
  // one as 0.15688E+03.
  EXPECT_EQ(lines[2], " Tot. Electr. Potential " + rj("0.25000E+00", 20) + rj("0.15688E+03", 20) + " kcal/mol");
  EXPECT_EQ(lines[7], "Hessian EigenValues " + rj("0.10000E+01", 15) + rj("0.20000E+01", 15) + rj("0.30000E+01", 15));
  EXPECT_EQ(lines[8], "Hessian Trace       " + rj("6.00000", 20));
  EXPECT_EQ(lines[11], rj("0.10000E+01", 15) + rj("0.00000E+00", 15) + rj("0.00000E+00", 15));
  EXPECT_EQ(lines[13], rj("0.00000E+00", 15) + rj("0.00000E+00", 15) + rj("0.10000E+01", 15));
  EXPECT_EQ(lines[14], " ==");

  // A summary of the same point has no density: the potential per electron reads 0.
  const std::string sum = print_function_sum(g, 0.0, 0.0, 0.0, s);
  const auto sl = lines_of(sum);
  ASSERT_EQ(sl.size(), 10u);
  EXPECT_EQ(sl[0], "MEP" + rj("0.2500", 25));
  EXPECT_EQ(sl[6], "MEP HESSIAN" + rj("6.0000", 15));
  EXPECT_EQ(sl[7], "AMEP" + rj("0.0000", 25));
  // Charge from the Hessian trace by Poisson's equation: -6 / (4 pi) = -0.4775.
  EXPECT_EQ(sl[9], "EC" + rj("-0.4775", 25));
}

TEST_F(PointTable, DensityLinesOfTheSummary) {
  const gaussian gs;
  const general_record g = density_run();
  const point_samples s = gs.samples(px, py, pz);
  // Most lines are checked by label and position only, which guards the order of the summary for
  // whoever reads it by line number.
  const auto lines = lines_of(print_function_sum(g, px, py, pz, s));
  const double rho = s.rho;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.8f", rho);
  EXPECT_EQ(lines[0], " RHO" + rj(buf, 25));
  EXPECT_EQ(lines[14].substr(0, 6), " VW_KE");
  EXPECT_EQ(lines[15].substr(0, 12), " APPROX_ELF ");
  EXPECT_EQ(lines[16].substr(0, 7), " G_ KIR");
  EXPECT_EQ(lines.back().substr(0, 6), " LOC_T");
  EXPECT_EQ(lines.size(), 24u);
}

}  // namespace
}  // namespace quorvin

namespace quorvin {
namespace {

TEST(PointSampling, TheRunsSwitchesChooseTheEvaluators) {
  const gaussian gs;
  general_record g = density_run();
  g.okwfn = true;
  g.total_charge = 2.0;
  mgrid_record m;
  point_evaluators e;
  int kinetic_calls = 0;
  e.rhov = [&](double x, double y, double z) { return gs.rho(x, y, z); };
  e.gradient_rhov = [&](double x, double y, double z) { return gs.grad(x, y, z); };
  // Returns the gradient together with the Hessian through its reference arguments, so both must
  // be filled.
  e.eval_hessian = [&](double x, double y, double z, mat3& h, vec3& gr) {
    h = gs.hess(x, y, z);
    gr = gs.grad(x, y, z);
  };
  e.fg = [&](double x, double y, double z) {
    ++kinetic_calls;
    return gs.vw(x, y, z);
  };
  e.felfv = [](double, double, double) { return 0.9; };
  // Three different values, so a mix-up of the entries shows; the last one is expected back as the
  // electrons' part.
  e.mesp = [](double, double, double) { return std::array<double, 3>{0.1, 0.3, 0.2}; };
  // Varies with x, unlike the constant mesp above, so mep_plus[0] = 2 * 0.301 = 0.602 proves that
  // the displaced potentials come from this evaluator.
  e.fmep = [](double x, double, double) { return 2.0 * x; };
  e.search_atom = [](double, double, double) { return 0; };
  const point_samples s = sample_point(g, m, e, px, py, pz);
  const point_samples want = gs.samples(px, py, pz);
  // One call at the point and two displaced calls along each of three axes: 1 + 3 * 2 = 7.
  EXPECT_EQ(kinetic_calls, 7);
  EXPECT_DOUBLE_EQ(s.rho, want.rho);
  EXPECT_DOUBLE_EQ(s.kinetic_plus[1], want.kinetic_plus[1]);
  EXPECT_DOUBLE_EQ(s.kinetic_minus[2], want.kinetic_minus[2]);
  EXPECT_DOUBLE_EQ(s.mep_plus[0], 2.0 * (px + 0.001));
  EXPECT_DOUBLE_EQ(s.mesp_e, 0.2);
  EXPECT_DOUBLE_EQ(s.elf, 0.9);
  EXPECT_DOUBLE_EQ(s.n_electrons, 2.0);

  // Without a wavefunction the kinetic energy density is not asked for.
  g.okwfn = false;
  // The counter is captured by reference and still holds the 7 from the first sampling.
  kinetic_calls = 0;
  sample_point(g, m, e, px, py, pz);
  EXPECT_EQ(kinetic_calls, 0);
  // A Fukui run without its evaluator ends with a message instead of a made-up value.
  g.okfukui = g.okhomo = true;
  EXPECT_THROW(sample_point(g, m, e, px, py, pz), fatal_error);
}

}  // namespace
}  // namespace quorvin
