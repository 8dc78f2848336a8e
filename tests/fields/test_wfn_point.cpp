// Density, orbitals, kinetic terms and the ELF family at a point, from real wavefunctions:
// independent reference values, finite-difference checks of every analytic derivative, and the
// package's density cube.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "fields/elf_point.hpp"
#include "fields/field_dispatch.hpp"
#include "fields/wfn_point.hpp"
#include "fieldgrid/screening.hpp"
#include "grid/grid_build.hpp"
#include "grid/grid_model.hpp"
#include "fields_test_util.hpp"
#include "support/reference_fields.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using test::load_wavefunction;
using fields_test::probe_points;

constexpr double h = 2e-5;  // step of the reference differences

template <class F>
vec3 central(F&& f, double x, double y, double z) {
  return {(f(x + h, y, z) - f(x - h, y, z)) / (2 * h), (f(x, y + h, z) - f(x, y - h, z)) / (2 * h),
          (f(x, y, z + h) - f(x, y, z - h)) / (2 * h)};
}

double norm3(const vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

const char* const molecules[] = {"h2o/h2o.wfn", "n2/n2.wfn", "ch3/ch3.wfn"};

TEST(WfnPoint, DensityAndOrbitalsMatchAnIndependentEvaluation) {
  for (const char* file : molecules) {
    SCOPED_TRACE(file);
    run_state s;
    load_wavefunction(s, file);
    const field_context ctx(s);
    point_workspace ws(ctx);
    ASSERT_TRUE(ctx.real);
    for (const auto& p : probe_points(s.general)) {
      const auto r = reference::orbitals_at(s, {p.x, p.y, p.z});
      const double rho = reference::density(s, r);
      EXPECT_NEAR(rho_wfn(ctx, ws, p.x, p.y, p.z), rho, 1e-7 * rho + 1e-10);
      double ra = 0.0, rb = 0.0;
      for (int q = 0; q < s.wfn.nmol; ++q) {
        ra += s.wfn.mos[q].alfa * std::norm(r.psi[q]);
        rb += s.wfn.mos[q].beta * std::norm(r.psi[q]);
      }
      EXPECT_NEAR(rhod_wfn(ctx, ws, p.x, p.y, p.z, 1), ra, 1e-7 * rho + 1e-10);
      EXPECT_NEAR(rhod_wfn(ctx, ws, p.x, p.y, p.z, 2), rb, 1e-7 * rho + 1e-10);
      EXPECT_NEAR(rhod_wfn(ctx, ws, p.x, p.y, p.z, 0), ra - rb, 1e-7 * rho + 1e-10);
      const int q = s.wfn.nmol - 1;
      EXPECT_NEAR(mo_wfn(ctx, ws, p.x, p.y, p.z, q), r.psi[q].real(), 1e-7 * std::abs(r.psi[q]) + 1e-10);
      EXPECT_NEAR(phi_wfn(ctx, ws, p.x, p.y, p.z, q).real(), r.psi[q].real(), 1e-6 * std::abs(r.psi[q]) + 1e-9);
      EXPECT_NEAR(rho_mo_wfn(ctx, ws, q, p.x, p.y, p.z), s.wfn.mos[q].occ * std::norm(r.psi[q]), 1e-7 * rho + 1e-10);
      // Kinetic term against the reference orbital gradients.
      double gk = 0.0;
      for (int k = 0; k < s.wfn.nmol; ++k)
        for (int a = 0; a < 3; ++a) gk += s.wfn.mos[k].occ * std::norm(r.grad[k][a]);
      EXPECT_NEAR(g(ctx, ws, p.x, p.y, p.z, 0), gk, 1e-7 * gk + 1e-10);
      EXPECT_NEAR(fg(ctx, ws, p.x, p.y, p.z), 0.5 * gk + 1e-10, 1e-7 * gk + 1e-10);
    }
  }
}

TEST(WfnPoint, DensityDerivativesAgreeWithDifferences) {
  for (const char* file : molecules) {
    SCOPED_TRACE(file);
    run_state s;
    load_wavefunction(s, file);
    const field_context ctx(s);
    point_workspace ws(ctx);
    auto f = [&](double x, double y, double z) { return rho_wfn(ctx, ws, x, y, z); };
    for (const auto& p : probe_points(s.general)) {
      const density_derivatives d = rho_wfn_d2(ctx, ws, p.x, p.y, p.z);
      const vec3 fd = central(f, p.x, p.y, p.z);
      const double scale = norm3(fd) + d.rho;
      const vec3 gr = drho_wfn(ctx, ws, p.x, p.y, p.z, 0);  // products rounded to single precision
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(d.grad[a], fd[a], 1e-7 * scale);
        EXPECT_NEAR(gr[a], fd[a], 2e-6 * scale);
      }
      // Hessian against differences of the analytic gradient.
      auto ga = [&](int a) {
        return [&, a](double x, double y, double z) { return rho_wfn_d2(ctx, ws, x, y, z).grad[a]; };
      };
      double hmax = 0.0;
      for (const auto& row : d.hess)
        for (double v : row) hmax = std::max(hmax, std::fabs(v));
      for (int a = 0; a < 3; ++a) {
        const vec3 row = central(ga(a), p.x, p.y, p.z);
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(d.hess[a][b], row[b], 1e-6 * hmax + 1e-10) << a << b;
      }
      EXPECT_EQ(d.hess[0][1], d.hess[1][0]);
      const mat3 h2 = drho2_wfn(ctx, ws, p.x, p.y, p.z);
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(h2[a][b], d.hess[a][b], 1e-12 * hmax);
      // Laplacian: trace of the Hessian, and the sum of its axis parts.
      const double lapl = laprho(ctx, ws, p.x, p.y, p.z, 0);
      EXPECT_NEAR(lapl, d.hess[0][0] + d.hess[1][1] + d.hess[2][2] + 1e-10, 1e-11 * hmax);
      const double parts = laprhoc(ctx, ws, p.x, p.y, p.z, 0) + laprhoc(ctx, ws, p.x, p.y, p.z, 1) +
                           laprhoc(ctx, ws, p.x, p.y, p.z, 2) - 2e-10;
      EXPECT_NEAR(parts, lapl, 2e-6 * hmax);
      EXPECT_NEAR(v(ctx, ws, p.x, p.y, p.z), lapl / 4 - g(ctx, ws, p.x, p.y, p.z, 0), 1e-12 * hmax);
      EXPECT_NEAR(gradient_norm_rho(ctx, ws, p.x, p.y, p.z), gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2], 1e-14);
    }
  }
}

TEST(WfnPoint, ElfMatchesThePlainPairSumAndItsGradientTheDifferences) {
  for (const char* file : molecules) {
    SCOPED_TRACE(file);
    run_state s;
    load_wavefunction(s, file);
    s.general.okelf = true;
    const field_context ctx(s);
    point_workspace ws(ctx);
    auto f = [&](double x, double y, double z) { return elf_wfn(ctx, ws, x, y, z); };
    for (const auto& p : probe_points(s.general)) {
      const double e = elf_wfn(ctx, ws, p.x, p.y, p.z);
      EXPECT_NEAR(e, reference::elf_at(s, {p.x, p.y, p.z}), 1e-8);
      EXPECT_GT(e, 0.0);
      EXPECT_LE(e, 1.0);
      const vec3 gr = delf_wfn(ctx, ws, p.x, p.y, p.z);
      const vec3 fd = central(f, p.x, p.y, p.z);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(gr[a], fd[a], 2e-6 * (1.0 + norm3(fd))) << a;
      // The dispatch gradient is the same plus its offset; the Hessian of the value agrees with
      // differences of the analytic gradient.
      const vec3 disp = gradient(ctx, ws, p.x, p.y, p.z);
      for (int a = 0; a < 3; ++a) EXPECT_DOUBLE_EQ(disp[a], gr[a] + 1e-10);
      mat3 hs;
      vec3 g2;
      eval_hessian(ctx, ws, p.x, p.y, p.z, hs, g2);
      for (int a = 0; a < 3; ++a) {
        const vec3 row = central([&](double x, double y, double z) { return delf_wfn(ctx, ws, x, y, z)[a]; }, p.x, p.y,
                                 p.z);
        for (int b = 0; b < 3; ++b) {
          EXPECT_NEAR(hs[a][b], row[b], 2e-3 * (1.0 + std::fabs(row[b])));
          EXPECT_EQ(hs[a][b], hs[b][a]);
        }
      }
    }
  }
}

TEST(WfnPoint, ElfIsOneForOneOrbitalAndHalfWherePauliEqualsTheUniformGas) {
  {
    run_state s;
    load_wavefunction(s, "h2/h2.wfn");
    const field_context ctx(s);
    point_workspace ws(ctx);
    for (const auto& p : probe_points(s.general)) {
      const double r = rho_wfn(ctx, ws, p.x, p.y, p.z);
      const double expected = 1.0 / (1.0000000001 + 9.998370103921651e-11 / std::pow(r, 10.0 / 3.0));
      EXPECT_NEAR(elf_wfn(ctx, ws, p.x, p.y, p.z), expected, 1e-9);
      if (r > 0.05) {
        EXPECT_GT(elf_wfn(ctx, ws, p.x, p.y, p.z), 1.0 - 1e-5);
      }
    }
  }
  // Along a line from a hydrogen of water through its oxygen and beyond, the ratio of the Pauli
  // term to its uniform-gas value crosses 1: there the ELF is 1/2 (the low-density term being
  // negligible at these densities).
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  const field_context ctx(s);
  point_workspace ws(ctx);
  const atom& o = s.general.atoms[0];
  const atom& hy = s.general.atoms[1];
  auto at = [&](double u) {
    return fields_test::point{hy.xat + u * (o.xat - hy.xat), hy.yat + u * (o.yat - hy.yat), hy.zat + u * (o.zat - hy.zat)};
  };
  auto excess = [&](double u) {
    const auto p = at(u);
    const auto r = reference::orbitals_at(s, {p.x, p.y, p.z});
    const double rho = reference::density(s, r);
    return reference::pauli(s, r) / rho / (2.871234 * std::pow(rho, 5.0 / 3.0)) - 1.0;
  };
  int found = 0;
  const int steps = 200;
  for (int i = 0; i < steps; ++i) {
    double a = 0.05 + 1.6 * i / steps, b = 0.05 + 1.6 * (i + 1) / steps;
    if ((excess(a) > 0) == (excess(b) > 0)) continue;
    for (int it = 0; it < 60; ++it) {
      const double m = 0.5 * (a + b);
      ((excess(m) > 0) == (excess(a) > 0) ? a : b) = m;
    }
    const auto p = at(0.5 * (a + b));
    EXPECT_NEAR(elf_wfn(ctx, ws, p.x, p.y, p.z), 0.5, 1e-6);
    ++found;
  }
  EXPECT_GE(found, 2);
}

TEST(WfnPoint, ComplexOrbitalsGiveTheSameFieldsAsTheirRealForm) {
  // A phase per orbital changes no density, pair term or Laplacian: the complex path (pair sums,
  // current term) must reproduce the real path (pair sums as density-gradient identities).
  run_state s;
  load_wavefunction(s, "ch3/ch3.wfn");
  run_state c;
  load_wavefunction(c, "ch3/ch3.wfn");
  for (int q = 0; q < c.wfn.nmol; ++q)
    for (auto& v : c.wfn.mos[q].creim) v *= std::polar(1.0, 0.7 + 0.9 * q);
  for (bool td : {false, true}) {
    for (bool nat : {false, true}) {
      SCOPED_TRACE(std::string(td ? "td " : "") + (nat ? "nat" : "spin"));
      s.wfn.oktd = c.wfn.oktd = td;
      s.wfn.oknat = c.wfn.oknat = nat;
      const field_context cr(s), cc(c);
      ASSERT_TRUE(cr.real);
      ASSERT_FALSE(cc.real);
      point_workspace wr(cr), wc(cc);
      for (const auto& p : probe_points(s.general)) {
        EXPECT_NEAR(rho_wfn(cc, wc, p.x, p.y, p.z), rho_wfn(cr, wr, p.x, p.y, p.z), 1e-12);
        const value_gradient er = elf_wfn_gradient(cr, wr, p.x, p.y, p.z);
        const value_gradient ec = elf_wfn_gradient(cc, wc, p.x, p.y, p.z);
        EXPECT_NEAR(ec.f, er.f, 1e-9);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(ec.g[a], er.g[a], 1e-7 * (1 + std::fabs(er.g[a])));
        EXPECT_NEAR(laprho(cc, wc, p.x, p.y, p.z, 0), laprho(cr, wr, p.x, p.y, p.z, 0), 1e-9);
        EXPECT_NEAR(elft_wfn(cc, wc, p.x, p.y, p.z), elft_wfn(cr, wr, p.x, p.y, p.z), 1e-9);
      }
    }
  }
}

TEST(WfnPoint, ElfGradientFollowsTheValueWithNaturalOrbitalsAndCoreFunctions) {
  // Unrestricted methyl: the natural-orbital Pauli term differs from the spin one, and two core
  // s functions on carbon add a core density and the core-region term.
  run_state s;
  load_wavefunction(s, "ch3/ch3.wfn");
  s.general.okelf = true;
  s.wfn.oknat = true;
  test::add_core_functions(s);
  const field_context ctx(s);
  point_workspace ws(ctx);
  for (const auto& p : probe_points(s.general)) {
    const double spin_form = [&] {
      run_state t;
      load_wavefunction(t, "ch3/ch3.wfn");
      const field_context c2(t);
      point_workspace w2(c2);
      return elf_wfn(c2, w2, p.x, p.y, p.z);
    }();
    const double e = elf_wfn(ctx, ws, p.x, p.y, p.z);
    EXPECT_NE(e, spin_form);
    const vec3 fd = central([&](double x, double y, double z) { return elf_wfn(ctx, ws, x, y, z); }, p.x, p.y, p.z);
    const vec3 gr = delf_wfn(ctx, ws, p.x, p.y, p.z);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(gr[a], fd[a], 2e-6 * (1 + norm3(fd)));
    // The dispatch: value felf (core term included before the clamp) and its gradient.
    const double f = felf(ctx, ws, p.x, p.y, p.z);
    if (f > 0.0 && f < 1.0) {
      const vec3 fdf = central([&](double x, double y, double z) { return felf(ctx, ws, x, y, z); }, p.x, p.y, p.z);
      const vec3 dg = gradient(ctx, ws, p.x, p.y, p.z);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(dg[a], fdf[a], 2e-6 * (1 + norm3(fdf)));
    }
    // Density with its core term and the density gradient of the dispatch.
    const double core = rho_edf_wfn(ctx, ws, p.x, p.y, p.z);
    EXPECT_GT(core, 0.0);
    EXPECT_DOUBLE_EQ(rho(ctx, ws, p.x, p.y, p.z), rho_wfn(ctx, ws, p.x, p.y, p.z) + 1e-10 + core);
    const vec3 dc = drho_edf_wfn(ctx, ws, p.x, p.y, p.z);
    const vec3 fdc = central([&](double x, double y, double z) { return rho_edf_wfn(ctx, ws, x, y, z); }, p.x, p.y, p.z);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(dc[a], fdc[a], 1e-7 * (1 + norm3(fdc)));
  }
}

// The closed-shell ELF of the reference: 1 / (1 + 1e-10 + chi^2),
// chi^2 = 0.121300565 ((P/rho)^2 + 2.871e-5^2) / rho^(10/3), P the alpha plus beta pair sums.
double closed_form_reference(const run_state& s, double x, double y, double z) {
  const reference::orbitals o = reference::orbitals_at(s, {x, y, z});
  const double rho = reference::density(s, o), P = reference::pauli(s, o);
  return 1.0 / (1.0 + 1e-10 + 0.121300565 * ((P / rho) * (P / rho) + 2.871e-5 * 2.871e-5) / std::pow(rho, 10.0 / 3.0));
}

TEST(WfnPoint, OpenShellElfIsTheSpinPolarisedForm) {
  // O2 (triplet) and CH3 (doublet): the value is the spin-polarised ELF of the reference, built
  // from each spin's density, gradient and kinetic term; the analytic gradient (critical points,
  // ascent paths over a node list holding every primitive) follows it.
  for (const char* file : {"o2/o2.wfn", "ch3/ch3.wfn"}) {
    SCOPED_TRACE(file);
    run_state s;
    load_wavefunction(s, file, true);
    wfn_record& w = s.wfn;
    w.mu_keep_ngto.clear();
    for (int mu = 0; mu < w.ngto; ++mu) w.mu_keep_ngto.push_back(mu);
    w.begin_keep_ngto = {0};
    w.end_keep_ngto = {w.ngto - 1};
    const field_context ctx(s);
    point_workspace ws(ctx);
    int differ = 0;
    for (const auto& p : probe_points(s.general)) {
      const double e = elf_wfn(ctx, ws, p.x, p.y, p.z);
      EXPECT_NEAR(e, reference::elf_at(s, {p.x, p.y, p.z}), 1e-8);
      if (std::fabs(e - closed_form_reference(s, p.x, p.y, p.z)) > 1e-3) ++differ;
      const vec3 fd = central([&](double x, double y, double z) { return elf_wfn(ctx, ws, x, y, z); }, p.x, p.y, p.z);
      const value_gradient vg = elf_wfn_gradient(ctx, ws, p.x, p.y, p.z);
      EXPECT_EQ(vg.f, e);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(vg.g[a], fd[a], 2e-6 * (1.0 + norm3(fd))) << a;
      const vec3 path = gradient_descent_wfn(ctx, ws, p.x, p.y, p.z, 1, 0);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(path[a], vg.g[a], 1e-9 * (1.0 + std::fabs(vg.g[a]))) << a;
    }
    EXPECT_GT(differ, 5);  // the closed-shell formula is another field here
  }
}

TEST(WfnPoint, SpinPolarisedElfLimits) {
  // A closed shell written as alpha and beta copies of its orbitals: the same ELF and gradient.
  {
    run_state closed, open;
    load_wavefunction(closed, "h2o/h2o.wfn");
    load_wavefunction(open, "h2o/h2o.wfn");
    reference::as_open_shell(open);
    const field_context cc(closed), co(open);
    point_workspace wc(cc), wo(co);
    for (const auto& p : probe_points(closed.general)) {
      const value_gradient a = elf_wfn_gradient(cc, wc, p.x, p.y, p.z);
      const value_gradient b = elf_wfn_gradient(co, wo, p.x, p.y, p.z);
      EXPECT_NEAR(b.f, a.f, 1e-12);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(b.g[c], a.g[c], 1e-10 * (1.0 + std::fabs(a.g[c])));
    }
  }
  // One electron of one spin (the orbital of H2 with occupation 1, alpha only): no pair, no beta
  // density, so the ELF is 1 / (1 + 1e-10 + 0.121300565 2^(-4/3) 2.871e-5^2 / rho^(10/3)).
  {
    run_state s;
    load_wavefunction(s, "h2/h2.wfn");
    mo& m = s.wfn.mos[0];
    m.occ = 1.0f;
    m.alfa = 1.0f;
    m.beta = 0.0f;
    const field_context ctx(s);
    point_workspace ws(ctx);
    for (const auto& p : probe_points(s.general)) {
      const double r = rho_wfn(ctx, ws, p.x, p.y, p.z);
      const double k = 0.121300565 * std::pow(2.0, -4.0 / 3.0) * 2.871e-5 * 2.871e-5;
      const value_gradient vg = elf_wfn_gradient(ctx, ws, p.x, p.y, p.z);
      EXPECT_NEAR(vg.f, 1.0 / (1.0 + 1e-10 + k / std::pow(r, 10.0 / 3.0)), 1e-12);
      const vec3 fd = central([&](double x, double y, double z) { return elf_wfn(ctx, ws, x, y, z); }, p.x, p.y, p.z);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(vg.g[a], fd[a], 1e-7 * (1.0 + norm3(fd))) << a;
    }
  }
}

TEST(WfnPoint, OpenShellElfWithCoreFunctionsAndTheVariantsWithoutASpinSplit) {
  // Core functions on the carbon of CH3: their density is shared between the spins; the
  // gradient follows the value.
  run_state s;
  load_wavefunction(s, "ch3/ch3.wfn");
  test::add_core_functions(s);
  const field_context ctx(s);
  point_workspace ws(ctx);
  run_state plain;
  load_wavefunction(plain, "ch3/ch3.wfn");
  const field_context cp(plain);
  point_workspace wp(cp);
  int moved = 0;
  for (const auto& p : probe_points(s.general)) {
    const double e = elf_wfn(ctx, ws, p.x, p.y, p.z);
    if (std::fabs(e - elf_wfn(cp, wp, p.x, p.y, p.z)) > 1e-6) ++moved;
    const vec3 fd = central([&](double x, double y, double z) { return elf_wfn(ctx, ws, x, y, z); }, p.x, p.y, p.z);
    const vec3 gr = delf_wfn(ctx, ws, p.x, p.y, p.z);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(gr[a], fd[a], 2e-6 * (1.0 + norm3(fd))) << a;
  }
  EXPECT_GE(moved, 4);  // the probes near the carbon
  // Orbital weights (elx) weight the density without a spin split: that ELF keeps the closed
  // form, here with weights equal to the occupations.
  plain.general.okelfexc = true;
  for (auto& m : plain.wfn.mos) m.w = m.occ;
  const field_context cx(plain);
  point_workspace wx(cx);
  for (const auto& p : probe_points(plain.general))
    EXPECT_NEAR(elf_wfn(cx, wx, p.x, p.y, p.z), closed_form_reference(plain, p.x, p.y, p.z), 1e-8);
  // The ELF of aNCI outside the NCI density window is the spin-polarised ELF.
  run_state a;
  load_wavefunction(a, "ch3/ch3.wfn");
  a.general.okanci = true;
  const field_context ca(a);
  point_workspace wa(ca);
  int outside = 0;
  for (const auto& p : probe_points(a.general)) {
    if (!(rho_wfn(ca, wa, p.x, p.y, p.z) > 0.06)) continue;
    ++outside;
    EXPECT_NEAR(anci_wfn(ca, wa, p.x, p.y, p.z), reference::elf_at(a, {p.x, p.y, p.z}), 1e-8);
  }
  EXPECT_GT(outside, 5);
}

TEST(WfnPoint, NodeListGradients) {
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  wfn_record& w = s.wfn;
  // Node 0: every primitive; node 1: one primitive; node 2: empty.
  w.mu_keep_ngto.clear();
  for (int mu = 0; mu < w.ngto; ++mu) w.mu_keep_ngto.push_back(mu);
  w.mu_keep_ngto.push_back(3);
  w.begin_keep_ngto = {0, w.ngto, w.ngto + 1};
  w.end_keep_ngto = {w.ngto - 1, w.ngto, w.ngto};
  const field_context ctx(s);
  point_workspace ws(ctx);
  for (const auto& p : probe_points(s.general)) {
    const density_derivatives d = rho_wfn_d2(ctx, ws, p.x, p.y, p.z);
    const vec3 g0 = gradient_descent_wfn(ctx, ws, p.x, p.y, p.z, 0, 0);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(g0[a], d.grad[a], 1e-12 * (1 + std::fabs(d.grad[a])));
    const vec3 g1 = gradient_descent_wfn(ctx, ws, p.x, p.y, p.z, 1, 0);
    const vec3 ge = delf_wfn(ctx, ws, p.x, p.y, p.z);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(g1[a], ge[a], 1e-9 * (1 + std::fabs(ge[a])));
    // One primitive is a list, not an empty one: its density gradient is that of the primitive.
    const vec3 one = gradient_descent_wfn(ctx, ws, p.x, p.y, p.z, 0, 1);
    EXPECT_TRUE(one[0] != 0.0 || one[1] != 0.0 || one[2] != 0.0);
    const vec3 none = gradient_descent_wfn(ctx, ws, p.x, p.y, p.z, 0, 2);
    EXPECT_EQ(none, (vec3{0.0, 0.0, 0.0}));
    EXPECT_EQ(gradient_descent_wfn(ctx, ws, p.x, p.y, p.z, 1, 2), (vec3{0.0, 0.0, 0.0}));
    // phi_radius_wfn over the full list is phi_wfn; over one primitive its single term.
    EXPECT_EQ(phi_radius_wfn(ctx, ws, p.x, p.y, p.z, 2, 0), phi_wfn(ctx, ws, p.x, p.y, p.z, 2));
    EXPECT_NE(phi_radius_wfn(ctx, ws, p.x, p.y, p.z, 0, 1), 0.0);
    EXPECT_EQ(phi_radius_wfn(ctx, ws, p.x, p.y, p.z, 0, 2), 0.0);
  }
}

TEST(WfnPoint, NodeListBuiltOnDemandWhenListsAreOff) {
  // Without stored lists the node's list follows the screening radii: here the oxygen primitives
  // reach every node and the hydrogen ones none, so the gradient is that of the orbitals without
  // their hydrogen terms.
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  s.general.okkeepngto = false;
  s.general.okedge = true;
  s.general.param_edge = "-1.0,-1.0,-1.0,1.0,1.0,1.0";
  test::screen_of([&] {
    test::call_io io(s.general);
    make_grid(s.general, s.wfn, s.mgrid, io.screen(), io.memory());
  });
  run_state o;
  load_wavefunction(o, "h2o/h2o.wfn");
  for (int mu = 0; mu < s.wfn.ngto; ++mu) {
    const bool oxygen = s.wfn.gtos[mu].icent == 0;
    s.wfn.gtos[mu].radius = oxygen ? 100.0 : 1e-3;
    if (!oxygen)
      for (auto& m : o.wfn.mos) m.creim[mu] = 0.0;
  }
  const field_context ctx(s), cto(o);
  point_workspace ws(ctx), wo(cto);
  for (std::int64_t n : {std::int64_t{0}, s.mgrid.npxyz / 2, s.mgrid.npxyz - 1}) {
    const double x = grx(s.general, s.mgrid, n), y = gry(s.general, s.mgrid, n), z = grz(s.general, s.mgrid, n);
    const vec3 got = gradient_descent_wfn(ctx, ws, x + 0.01, y, z, 0, n);
    const vec3 want = rho_wfn_d2(cto, wo, x + 0.01, y, z).grad;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-12 * (1 + std::fabs(want[a])));
  }
}

TEST(WfnPoint, NodeKernelsUseTheListsTheFieldGridKept) {
  // With the per-node lists of the field grid kept (the compact storage of the grid stage), the
  // node-screened evaluators sum over the node's list: the primitives whose screening radius
  // exceeds their nucleus's distance to the node. Reference: the same orbitals with the
  // coefficients of every other primitive set to 0, evaluated over all primitives.
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  s.general.noquiet = false;
  s.general.okedge = true;
  s.general.param_edge = "-9.0,-9.0,-9.0,9.0,9.0,9.0";
  s.wfn.sizegrid = "vlow";
  test::screen_of([&] {
    test::call_io io(s.general);
    make_grid(s.general, s.wfn, s.mgrid, io.screen(), io.memory());
  });
  std::ostringstream sink;
  console quiet(sink, true);
  memory_log memory;
  init_needed_gto(s.general, s.wfn, s.mgrid, quiet);
  allocate_init_grid(s.general, s.wfn, s.mgrid, quiet, memory);
  ASSERT_TRUE(s.general.okkeepngto);
  ASSERT_FALSE(s.wfn.keep_count.empty());
  const field_context ctx(s);
  point_workspace ws(ctx);
  run_state o;
  load_wavefunction(o, "h2o/h2o.wfn");
  int partial = 0;
  for (std::int64_t n = 0; n < s.mgrid.npxyz && partial < 6; n += 211) {
    const double x = grx(s.general, s.mgrid, n), y = gry(s.general, s.mgrid, n), z = grz(s.general, s.mgrid, n);
    for (std::size_t q = 0; q < o.wfn.mos.size(); ++q) o.wfn.mos[q].creim = s.wfn.mos[q].creim;
    int kept = 0;
    for (int mu = 0; mu < s.wfn.ngto; ++mu) {
      const atom& a = s.general.atoms[s.wfn.gtos[mu].icent];
      const double d = std::sqrt((x - a.xat) * (x - a.xat) + (y - a.yat) * (y - a.yat) + (z - a.zat) * (z - a.zat));
      if (s.wfn.gtos[mu].radius > d) {
        ++kept;
      } else {
        for (auto& m : o.wfn.mos) m.creim[mu] = 0.0;
      }
    }
    if (kept == 0 || kept == s.wfn.ngto) continue;
    ++partial;
    SCOPED_TRACE("node " + std::to_string(n));
    const field_context cto(o);
    point_workspace wo(cto);
    const double px = x + 0.013, py = y - 0.021, pz = z + 0.007;  // a point near the node
    for (int q = 0; q < 5; ++q) {
      const std::complex<double> got = phi_radius_wfn(ctx, ws, px, py, pz, q, n);
      const std::complex<double> want = phi_wfn(cto, wo, px, py, pz, q);
      EXPECT_NEAR(got.real(), want.real(), 1e-13 * (1e-8 + std::abs(want)));
      EXPECT_NEAR(got.imag(), want.imag(), 1e-13 * (1e-8 + std::abs(want)));
    }
    const vec3 g0 = gradient_descent_wfn(ctx, ws, px, py, pz, 0, n);
    const vec3 gw = rho_wfn_d2(cto, wo, px, py, pz).grad;
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(g0[a], gw[a], 1e-12 * (1e-8 + std::fabs(gw[a])));
  }
  EXPECT_GT(partial, 3);  // nodes whose lists leave some primitives out
}

TEST(WfnPoint, AnciAtAPointIsTheElfOrTheReducedGradientCoupling) {
  // The aNCI field at a point (what plot: samples before any grid exists): the ELF, replaced by
  // 1/(1 + s^2) inside the NCI density window where the ELF is below 0.5. Reference: the plain
  // ELF and the reduced gradient of the reference orbitals.
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  s.general.okanci = true;
  const field_context ctx(s);
  point_workspace ws(ctx);
  int replaced = 0, elf_kept = 0;
  const double dirs[4][3] = {{1, 0.2, 0.1}, {-0.3, 1, 0.2}, {0.1, -0.2, 1}, {-0.6, -0.6, -0.5}};
  for (const auto& d : dirs)
    for (double r = 0.3; r < 7.0; r += 0.23) {
      const double nd = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double x = r * d[0] / nd, y = r * d[1] / nd, z = r * d[2] / nd;
      const reference::orbitals o = reference::orbitals_at(s, {x, y, z});
      const double rho = reference::density(s, o);
      double g[3] = {0.0, 0.0, 0.0};
      for (int q = 0; q < s.wfn.nmol; ++q)
        for (int a = 0; a < 3; ++a) g[a] += s.wfn.mos[q].occ * 2.0 * std::real(std::conj(o.psi[q]) * o.grad[q][a]);
      const double elf = reference::elf_at(s, {x, y, z});
      double want = elf;
      const bool window = 1e-5 < rho && rho < 0.05000000074505806;
      if (window && elf < 0.5 - 1e-6) {
        const double sr = 0.16162 * std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) * std::pow(rho, -1.3333);
        want = 1.0 / (1.0 + sr * sr);
        ++replaced;
      } else if (window && elf < 0.5 + 1e-6) {
        continue;  // too close to the switch for a reference of another rounding
      } else {
        ++elf_kept;
      }
      EXPECT_NEAR(eval(ctx, ws, x, y, z), want, 1e-7) << x << " " << y << " " << z;
    }
  EXPECT_GT(replaced, 10);
  EXPECT_GT(elf_kept, 10);
  // Once the aNCI grid has set okelf, the later phases take the ELF branch.
  s.general.okelf = true;
  EXPECT_EQ(eval(ctx, ws, 2.5, 0.5, 0.25), felf(ctx, ws, 2.5, 0.5, 0.25));
  EXPECT_NE(eval(ctx, ws, 2.5, 0.5, 0.25), fanci(ctx, ws, 2.5, 0.5, 0.25));
}

TEST(WfnPoint, DensityEqualsThePackagesDensityCube) {
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  const field_context ctx(s);
  point_workspace ws(ctx);
  std::ifstream in(test::data_path("h2o/h2o_density.cube"));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  int natoms;
  double o[3];
  in >> natoms >> o[0] >> o[1] >> o[2];
  int n[3];
  double step[3][3];
  for (int a = 0; a < 3; ++a) in >> n[a] >> step[a][0] >> step[a][1] >> step[a][2];
  for (int i = 0; i < natoms; ++i) {
    double skip;
    for (int k = 0; k < 5; ++k) in >> skip;
  }
  int checked = 0;
  for (long long node = 0; node < static_cast<long long>(n[0]) * n[1] * n[2]; ++node) {
    double value;
    in >> value;
    if (node % 211 != 0 || value < 1e-3) continue;
    const long long i = node / (n[1] * n[2]), j = (node / n[2]) % n[1], k = node % n[2];
    const double x = o[0] + i * step[0][0], y = o[1] + j * step[1][1], z = o[2] + k * step[2][2];
    EXPECT_NEAR(rho(ctx, ws, x, y, z), value, 5e-5 * value) << i << " " << j << " " << k;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}

TEST(WfnPoint, FrontierDescriptors) {
  run_state s;
  load_wavefunction(s, "h2o/h2o.wfn");
  for (auto& m : s.wfn.mos) m.w = 1.0;
  const field_context ctx(s);
  point_workspace ws(ctx);
  const int homo = s.wfn.homo;
  ASSERT_EQ(homo, s.wfn.nmol - 1);  // no virtual orbital in the file
  for (const auto& p : probe_points(s.general)) {
    const auto r = reference::orbitals_at(s, {p.x, p.y, p.z});
    double fminus = 0.0;
    for (int q = 0; q <= homo; ++q) fminus += s.wfn.mos[q].occ * std::norm(r.psi[q]);
    s.general.okhomo = true;
    s.general.oklumo = false;
    EXPECT_NEAR(dd_wfn(ctx, ws, p.x, p.y, p.z), fminus, (1e-7 * fminus + 1e-10));
    // HOMO side with every weight 1: the frontier fraction is 1 and ELFx the ELF form of rho.
    const double ex = elfx_wfn(ctx, ws, p.x, p.y, p.z);
    s.general.okhomo = false;
    EXPECT_NEAR(ex, reference::elf_at(s, {p.x, p.y, p.z}), 2e-7);
    s.general.oklumo = true;
    EXPECT_EQ(dd_wfn(ctx, ws, p.x, p.y, p.z), 0.0);  // no orbital above the HOMO
    EXPECT_EQ(elfx_wfn(ctx, ws, p.x, p.y, p.z), 0.0);
    s.general.okhomo = true;
    EXPECT_NEAR(dd_wfn(ctx, ws, p.x, p.y, p.z), -fminus, (1e-7 * fminus + 1e-10));
    s.general.okhomo = s.general.oklumo = false;
    const double erd = erd_wfn(ctx, ws, p.x, p.y, p.z);
    EXPECT_GE(erd, 0.0);
    EXPECT_LE(erd, 1.0);
  }
}

TEST(WfnPoint, ConcurrentEvaluationsAgreeWithSerialOnes) {
  run_state s;
  load_wavefunction(s, "n2/n2.wfn");
  s.general.okelf = true;
  const field_context ctx(s);
  std::vector<fields_test::point> pts;
  for (int i = 0; i < 400; ++i) pts.push_back({0.01 * i - 2.0, 0.3 * std::sin(i), 0.005 * i - 1.0});
  std::vector<double> serial(pts.size()), parallel(pts.size());
  {
    point_workspace ws(ctx);
    for (std::size_t i = 0; i < pts.size(); ++i)
      serial[i] = eval(ctx, ws, pts[i].x, pts[i].y, pts[i].z) + gradient(ctx, ws, pts[i].x, pts[i].y, pts[i].z)[2];
  }
#pragma omp parallel num_threads(4)
  {
    point_workspace ws(ctx);
#pragma omp for schedule(dynamic)
    for (std::size_t i = 0; i < pts.size(); ++i)
      parallel[i] = eval(ctx, ws, pts[i].x, pts[i].y, pts[i].z) + gradient(ctx, ws, pts[i].x, pts[i].y, pts[i].z)[2];
  }
  EXPECT_EQ(serial, parallel);
}

}  // namespace
}  // namespace quorvin
