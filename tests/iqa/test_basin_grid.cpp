// Basin quadrature and the electron-nucleus attraction on one spherical Gaussian density, whose
// integrals are known in closed form.
#include <gtest/gtest.h>

#include <cmath>

#include "iqa/basin_grid.hpp"
#include "iqa/basin_symmetry.hpp"
#include "iqa/one_electron_terms.hpp"
#include "iqa_fixtures.hpp"

namespace quorvin {
namespace {

using test::pi;

constexpr double alpha = 0.8;  // orbital exponent; the density exponent is 2 alpha
constexpr double R = 3.0;      // distance of the ghost nucleus

// Two electrons in one normalised s Gaussian on a nucleus of charge 2, a nucleus of charge 1
// without functions at distance R, and one basin over the grid of `p` (its attractor and
// attached atomic number set here).
void gaussian_atom(run_state& rs, test::partition_spec p = {}) {
  test::load_s_wavefunction(rs, {{"He", {0, 0, 0}, 2.0}, {"H", {0, 0, R}, 1.0}}, {{0, alpha}},
                            {{2.0, {test::s_norm(alpha)}}});
  p.attractors = {{0, 0, 0}};
  p.z = {2};
  p.margin = 6.0;
  test::voronoi_partition(rs, p);
}

double population(const basin_points& p) {
  double s = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) s += p.sdbas[k] * (p.srbasa[k] + p.srbasb[k]);
  return 4.0 * pi * s;
}

void build(run_state& rs, int threads, bool orbitals = false) {
  const field_context ctx(rs);
  quadrature_settings s;
  s.nradial = 99;
  s.nangular = 110;
  s.nthreads = threads;
  s.orbitals = orbitals;
  quadrature_two(rs.general, rs.mgrid, rs.qct, ctx, s, rs.iqa_qct);
}

TEST(IqaBasinGrid, OneGaussianBasin) {
  test::scratch_dir dir;
  run_state rs;
  gaussian_atom(rs);
  build(rs, 3, true);
  const basin_points& pts = rs.iqa_qct.points[1];
  EXPECT_EQ(rs.iqa_qct.nkbas[1], static_cast<int>(pts.size()));
  EXPECT_NEAR(population(pts), 2.0, 5e-6);
  // Closed shell: equal spin densities, tau of the s orbital 1/2 |grad phi|^2.
  for (std::size_t k = 0; k < pts.size(); k += 97) {
    EXPECT_EQ(pts.srbasa[k], pts.srbasb[k]);
    EXPECT_EQ(pts.sgrbasa[k], pts.sgrbasc[k]);
    const double r2 = pts.xbas[k] * pts.xbas[k] + pts.ybas[k] * pts.ybas[k] + pts.zbas[k] * pts.zbas[k];
    EXPECT_NEAR(pts.staubasa[k], 2.0 * alpha * alpha * r2 * pts.srbasa[k], 1e-10 + 1e-8 * pts.staubasa[k]);
    EXPECT_NEAR(pts.sphi[k] * pts.sphi[k], pts.srbasa[k], 1e-14);
  }

  // Electron-nucleus attraction: -Z N erf(sqrt(a) d) / d, the limit 2 sqrt(a / pi) at d = 0.
  rs.general.nbproc = 2;
  onecoulomb(rs.general, symmetry_of(rs.qct, 1, false), 2, rs.qct, rs.iqa_qct);
  const double a = 2.0 * alpha;
  EXPECT_NEAR(rs.iqa_qct.ven[1][0], -2.0 * 2.0 * 2.0 * std::sqrt(a / pi), 2e-5);
  EXPECT_NEAR(rs.iqa_qct.ven[1][1], -1.0 * 2.0 * std::erf(std::sqrt(a) * R) / R, 1e-5);
  EXPECT_NEAR(rs.qct.bas[1].ven, rs.iqa_qct.ven[1][0] + rs.iqa_qct.ven[1][1], 1e-14);

  // The same points, in the same order, on one thread.
  const basin_points many = pts;
  build(rs, 1, true);
  EXPECT_EQ(rs.iqa_qct.points[1].xbas, many.xbas);
  EXPECT_EQ(rs.iqa_qct.points[1].sdbas, many.sdbas);
  EXPECT_EQ(rs.iqa_qct.points[1].sphi, many.sphi);
}

TEST(IqaBasinGrid, PointsBeyondTheGridBelongToNoBasin) {
  // The grid covers x >= 0 only: points whose nearest node would lie before its first plane
  // are dropped, not wrapped onto nodes elsewhere, so the basin holds the electrons of x >= -h/2.
  test::scratch_dir dir;
  run_state rs;
  test::partition_spec p;
  p.box = true;
  p.h = 0.25;
  p.lo = {0.0, -6.0, -6.0};
  p.hi = {6.0, 6.0, 6.0};
  gaussian_atom(rs, p);
  build(rs, 2);
  const double expect = 1.0 + std::erf(std::sqrt(2.0 * alpha) * 0.5 * p.h);
  EXPECT_NEAR(population(rs.iqa_qct.points[1]), expect, 0.02);
  // No wrapped point lies at x < -h/2.
  for (const double x : rs.iqa_qct.points[1].xbas) EXPECT_GE(x, -0.5 * p.h - 1e-12);
}

TEST(IqaBasinGrid, NoBasinCodesNoPoints) {
  test::scratch_dir dir;
  run_state rs;
  gaussian_atom(rs);
  rs.mgrid.gr.clear();
  build(rs, 2);
  EXPECT_EQ(rs.iqa_qct.nkbas[1], 0);
  EXPECT_EQ(rs.iqa_qct.points[1].size(), 0u);
}

}  // namespace
}  // namespace quorvin
