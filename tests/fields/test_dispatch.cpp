// The field dispatch: which source and which branch each front end takes, the spline path of
// cube runs against a cubic polynomial, node differences of `vfast`, and the fields that have a
// point evaluator of their own (Laplacian, ELFt, one orbital, NCI).
#include <gtest/gtest.h>

#include <cmath>

#include "driver/parser.hpp"
#include "fields/elf_point.hpp"
#include "fields/field_dispatch.hpp"
#include "fields/grid_stage.hpp"
#include "fields/wfn_point.hpp"
#include "fields_test_util.hpp"
#include "support/reference_fields.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::load_wavefunction;
using fields_test::probe_points;

// A cubic whose values stay inside (0, 1) on the test box, with its derivatives.
double poly(double x, double y, double z) {
  return 0.5 + 0.1 * x - 0.05 * y * y + 0.02 * x * y * z + 0.01 * z * z * z - 0.015 * x * x * y;
}
vec3 poly_grad(double x, double y, double z) {
  return {0.1 + 0.02 * y * z - 0.03 * x * y, -0.1 * y + 0.02 * x * z - 0.015 * x * x, 0.02 * x * y + 0.03 * z * z};
}
mat3 poly_hess(double x, double y, double z) {
  return {{{-0.03 * y, 0.02 * z - 0.03 * x, 0.02 * y}, {0.02 * z - 0.03 * x, -0.1, 0.02 * x}, {0.02 * y, 0.02 * x, 0.06 * z}}};
}

// A cube run on the polynomial: grid of 25^3 nodes, step 0.125, from -1.5; one neon atom (the
// cubic holds 14 electrons as a density, within the 22 that a neon atom's density can).
struct poly_cube {
  test::scratch_dir dir;
  run_state rs;
  explicit poly_cube(void (*switches)(general_record&)) {
    fields_test::write_cube_file("poly.cube", {25, 25, 25}, {-1.5, -1.5, -1.5}, 0.125, {{10, 0.1, 0.0, 0.0}}, poly);
    rs.general.okcube = true;
    rs.general.filecube = "poly.cube";
    switches(rs.general);
    report_file report;
    test::screen_of([&] {
      test::call_io io(rs.general);
      read_grid(rs.general, rs.wfn, rs.mgrid, rs.cube, report, io.screen(), io.memory(), report_services{},
                grid_stage_hooks{}, "", "", "");
    });
  }
};

TEST(Dispatch, SplineOfACubeReproducesACubicWithItsDerivatives) {
  poly_cube c([](general_record& g) { g.okrho = true; });
  const field_context ctx(c.rs);
  point_workspace ws(ctx);
  const double pts[][3] = {{0.3, -0.2, 0.45}, {-0.9, 0.77, -0.31}, {1.1, 1.05, -1.0}, {0.0, 0.0, 0.0}};
  for (const auto& p : pts) {
    SCOPED_TRACE(::testing::Message() << p[0] << " " << p[1] << " " << p[2]);
    EXPECT_NEAR(eval(ctx, ws, p[0], p[1], p[2]), poly(p[0], p[1], p[2]), 2e-7);
    EXPECT_NEAR(rho(ctx, ws, p[0], p[1], p[2]), poly(p[0], p[1], p[2]), 2e-7);
    const vec3 gr = gradient(ctx, ws, p[0], p[1], p[2]);
    const vec3 ex = poly_grad(p[0], p[1], p[2]);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(gr[a], ex[a], 2e-6);
    mat3 hs;
    vec3 g2;
    eval_hessian(ctx, ws, p[0], p[1], p[2], hs, g2);
    const mat3 eh = poly_hess(p[0], p[1], p[2]);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        EXPECT_NEAR(hs[a][b], eh[a][b], 5e-4);
        EXPECT_EQ(hs[a][b], hs[b][a]);
      }
    EXPECT_NEAR(laprho_num(ctx, ws, p[0], p[1], p[2]), eh[0][0] + eh[1][1] + eh[2][2], 1e-3);
  }
  // Within one step of a face the density gradient of the box-guarded form is exactly 0.
  EXPECT_EQ(gradient_rhov(ctx, ws, -1.45, 0.0, 0.0), (vec3{0.0, 0.0, 0.0}));
  const vec3 inside = gradient_rhov(ctx, ws, 0.3, -0.2, 0.45);
  EXPECT_NEAR(inside[0], poly_grad(0.3, -0.2, 0.45)[0], 2e-6);
  // Without a wavefunction: no kinetic energy density.
  EXPECT_EQ(fg(ctx, ws, 0.0, 0.0, 0.0), 1e-10);
}

TEST(Dispatch, FieldsWithoutAWavefunctionAreTheirGridNotZero) {
  // Laplacian, ELFt, one orbital, dual descriptor and MEP cubes: the value is the field grid.
  void (*cases[])(general_record&) = {
      [](general_record& g) { g.oklap = true; },  [](general_record& g) { g.okelft = true; },
      [](general_record& g) { g.okmo = true; },   [](general_record& g) { g.okdd = true; },
      [](general_record& g) { g.okmep = true; },  [](general_record& g) { g.okelf = true; },
  };
  int k = 0;
  for (auto sw : cases) {
    SCOPED_TRACE(k++);
    poly_cube c(sw);
    const field_context ctx(c.rs);
    point_workspace ws(ctx);
    const double extra = c.rs.general.okdd ? 1e-10 : 0.0;
    EXPECT_NEAR(eval(ctx, ws, 0.3, -0.2, 0.45), poly(0.3, -0.2, 0.45) + extra, 2e-7);
    // No density beside the field: rho is 0.
    EXPECT_EQ(rho(ctx, ws, 0.3, -0.2, 0.45), 0.0);
  }
}

TEST(Dispatch, VfastNodeDifferencesStayInsideTheGrid) {
  poly_cube c([](general_record& g) {
    g.okelf = true;
    g.okvfast = true;
  });
  const field_context ctx(c.rs);
  point_workspace ws(ctx);
  const mgrid_record& m = c.rs.mgrid;
  auto node = [&](int i, int j, int k) { return static_cast<double>(m.grf[(static_cast<std::size_t>(i) * 25 + j) * 25 + k]); };
  const double st = m.dx;
  // Interior point: central differences around the node below it.
  const vec3 gi = gradient(ctx, ws, -1.5 + 10.3 * 0.125, -1.5 + 7.6 * 0.125, -1.5 + 3.2 * 0.125);
  EXPECT_NEAR(gi[0], (node(11, 7, 3) - node(9, 7, 3)) / (2 * st) + 1e-10, 1e-6);
  // Points on or beyond the faces: one-sided differences of the face node, no read outside.
  const vec3 lo = gradient(ctx, ws, -1.5, -1.5, -1.5);
  EXPECT_NEAR(lo[0], (node(1, 0, 0) - node(0, 0, 0)) / st + 1e-10, 1e-6);
  EXPECT_NEAR(lo[2], (node(0, 0, 1) - node(0, 0, 0)) / st + 1e-10, 1e-6);
  const vec3 hi = gradient(ctx, ws, 9.0, 1.5, 40.0);
  EXPECT_NEAR(hi[0], (node(24, 24, 24) - node(23, 24, 24)) / st + 1e-10, 1e-6);
  const vec3 nan = gradient(ctx, ws, std::nan(""), 0.0, 0.0);
  EXPECT_TRUE(std::isfinite(nan[0]));
}

TEST(Dispatch, BranchOrderAndWavefunctionSources) {
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  for (auto& m : s.wfn.mos) m.w = 1.0;
  general_record& g = s.general;
  const field_context ctx(s);
  point_workspace ws(ctx);
  // A point whose density lies inside the NCI window.
  fields_test::point p{};
  for (const auto& q : probe_points(g)) {
    const double r0 = rho_wfn(ctx, ws, q.x, q.y, q.z);
    if (r0 > 0.01 && r0 < 0.04) p = q;
  }
  // No switch: value 0, gradient the offset alone.
  EXPECT_EQ(eval(ctx, ws, p.x, p.y, p.z), 0.0);
  EXPECT_EQ(gradient(ctx, ws, p.x, p.y, p.z), (vec3{1e-10, 1e-10, 1e-10}));
  g.okrho = true;
  EXPECT_EQ(eval(ctx, ws, p.x, p.y, p.z), rho_wfn(ctx, ws, p.x, p.y, p.z));
  g.okelf = true;
  EXPECT_EQ(eval(ctx, ws, p.x, p.y, p.z), elf_wfn(ctx, ws, p.x, p.y, p.z));
  g.oklap = true;
  EXPECT_EQ(eval(ctx, ws, p.x, p.y, p.z), laprho(ctx, ws, p.x, p.y, p.z, 0));
  EXPECT_NE(eval(ctx, ws, p.x, p.y, p.z), 0.0);
  g.okrho = g.okelf = g.oklap = false;
  g.okfm = g.okhomo = true;
  EXPECT_EQ(eval(ctx, ws, p.x, p.y, p.z), dd_wfn(ctx, ws, p.x, p.y, p.z) + 1e-10);
  g.okfm = g.okhomo = false;
  // One orbital: its real part.
  g.okmo = true;
  g.mo_number = 3;
  EXPECT_EQ(eval(ctx, ws, p.x, p.y, p.z), mo_wfn(ctx, ws, p.x, p.y, p.z, 2));
  EXPECT_NE(eval(ctx, ws, p.x, p.y, p.z), 0.0);
  g.okmo = false;
  // ELFt from the density, its gradient and Laplacian.
  g.okelft = true;
  const auto r = reference::orbitals_at(s, {p.x, p.y, p.z});
  const double rr = reference::density(s, r);
  vec3 gr{0, 0, 0};
  for (int q = 0; q < s.wfn.nmol; ++q)
    for (int a = 0; a < 3; ++a) gr[a] += 2.0 * s.wfn.mos[q].occ * (std::conj(r.psi[q]) * r.grad[q][a]).real();
  const double lapl = laprho(ctx, ws, p.x, p.y, p.z, 0) - 1e-10;
  const double chi = 1.0 + (0.16667 * (1e-10 + lapl) - 0.11111 * (gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2]) / (1e-10 + rr)) /
                               (1e-10 + 2.871234 * std::pow(rr, 1.66667));
  EXPECT_NEAR(eval(ctx, ws, p.x, p.y, p.z), 1.0 / (1.0 + chi * chi), 1e-9);
  const vec3 ge = gradient(ctx, ws, p.x, p.y, p.z);
  EXPECT_TRUE(ge[0] != 1e-10 || ge[1] != 1e-10 || ge[2] != 1e-10);
  g.okelft = false;
  // NCI: the reduced density gradient inside the density window, 100 outside it.
  g.oknci = true;
  const double rn = rhov(ctx, ws, p.x, p.y, p.z);
  ASSERT_GT(rn, 1e-5);
  ASSERT_LT(rn, 0.05);
  EXPECT_NEAR(eval(ctx, ws, p.x, p.y, p.z),
              0.16162 * std::sqrt(gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2]) * std::pow(rr, -1.3333), 2e-6);
  EXPECT_EQ(eval(ctx, ws, 0.0, 0.0, 0.3), 100.0);  // near the oxygen: density above the window
}

TEST(Dispatch, ElfOfAFrontierOrbitalOfOneAtomComesFromTheWavefunction) {
  // One atom, no grid spline: the value is the wavefunction's, never an unbuilt spline.
  run_state s;
  load_wavefunction(s, "fields/h_atom.wfn");
  s.general.okelfx = s.general.okhomo = true;
  for (auto& m : s.wfn.mos) m.w = 1.0;
  const field_context ctx(s);
  point_workspace ws(ctx);
  const double v = felfx(ctx, ws, 0.2, 0.1, 0.5);
  EXPECT_EQ(v, elfx_wfn(ctx, ws, 0.2, 0.1, 0.5));
  EXPECT_GT(v, 0.5);
  EXPECT_GE(ferd(ctx, ws, 0.2, 0.1, 0.5), 0.0);
}

TEST(Dispatch, FunctionLapSetsTheLaplacianSwitch) {
  run_state rs;
  driver_settings ds;
  test::screen_of([&] { test::parse_words(rs, ds, {"function:lap"}); });
  EXPECT_TRUE(rs.general.oklap);
  EXPECT_EQ(ds.function_type, field_lap);
}

}  // namespace
}  // namespace quorvin
