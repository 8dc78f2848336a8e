// Tricubic spline of the grid fields: cubic reproduction with derivatives on
// orthogonal and skewed grids, node values, clamping, the coarse-grid node
// average, the density selector and the failures of the fit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "grid/bspline.hpp"
#include "grid/spline_grid.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

using vec3 = std::array<double, 3>;

// A cubic in Cartesian coordinates with dyadic coefficients: on nodes with
// dyadic coordinates its values are exact in single precision, so the float
// grid holds the polynomial itself.
double cubic_f(const vec3& p) {
  const double x = p[0], y = p[1], z = p[2];
  return 0.5 * x * x * x - x * x + 0.25 * x + 0.25 * y * y * y - 0.5 * y + z * z -
         0.125 * z * z * z + 0.5 * x * y * z + 0.25 * x * x * z;
}
vec3 cubic_grad(const vec3& p) {
  const double x = p[0], y = p[1], z = p[2];
  return {1.5 * x * x - 2.0 * x + 0.25 + 0.5 * y * z + 0.5 * x * z,
          0.75 * y * y - 0.5 + 0.5 * x * z, 2.0 * z - 0.375 * z * z + 0.5 * x * y + 0.25 * x * x};
}
std::array<vec3, 3> cubic_hess(const vec3& p) {
  const double x = p[0], y = p[1], z = p[2];
  return {{{3.0 * x - 2.0 + 0.5 * z, 0.5 * z, 0.5 * y + 0.5 * x},
           {0.5 * z, 1.5 * y, 0.5 * x},
           {0.5 * y + 0.5 * x, 0.5 * x, 2.0 - 0.75 * z}}};
}

// A grid as the cell routine leaves it: step vectors, lengths (+1e-10),
// frame steps and limits; fields filled from functions of the node position.
struct grid_case {
  general_record general;
  mgrid_record mgrid;
  cube_record cube;

  grid_case(std::array<int, 3> n, vec3 origin, vec3 sx, vec3 sy, vec3 sz) {
    mgrid.npx = n[0];
    mgrid.npy = n[1];
    mgrid.npz = n[2];
    mgrid.npxyz = static_cast<std::int64_t>(n[0]) * n[1] * n[2];
    mgrid.sx = sx;
    mgrid.sy = sy;
    mgrid.sz = sz;
    const auto len = [](const vec3& v) {
      return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    mgrid.dx = len(sx) + 1e-10;
    mgrid.dy = len(sy) + 1e-10;
    mgrid.dz = len(sz) + 1e-10;
    mgrid.fdx = sx[0];
    mgrid.fdy = sy[1];
    mgrid.fdz = sz[2];
    general.xorigin = general.fxmin = origin[0];
    general.yorigin = general.fymin = origin[1];
    general.zorigin = general.fzmin = origin[2];
    general.fxmax = origin[0] + n[0] * sx[0];
    general.fymax = origin[1] + n[1] * sy[1];
    general.fzmax = origin[2] + n[2] * sz[2];
  }

  vec3 node(int i, int j, int k) const {
    vec3 p{};
    const vec3 o{general.xorigin, general.yorigin, general.zorigin};
    for (int a = 0; a < 3; ++a) p[a] = o[a] + i * mgrid.sx[a] + j * mgrid.sy[a] + k * mgrid.sz[a];
    return p;
  }
  std::size_t index(int i, int j, int k) const {
    return (static_cast<std::size_t>(i) * mgrid.npy + j) * mgrid.npz + k;
  }
  std::vector<float> sample(const std::function<double(const vec3&)>& f) const {
    std::vector<float> g(static_cast<std::size_t>(mgrid.npxyz));
    for (int i = 0; i < mgrid.npx; ++i)
      for (int j = 0; j < mgrid.npy; ++j)
        for (int k = 0; k < mgrid.npz; ++k)
          g[index(i, j, k)] = static_cast<float>(f(node(i, j, k)));
    return g;
  }
  double value(const vec3& p, int fct = spline_field) const {
    return eval_spline(general, mgrid, cube, p[0], p[1], p[2], fct);
  }
  spline_point derivs(const vec3& p, int fct = spline_field) const {
    return eval_spline_d2(general, mgrid, cube, p[0], p[1], p[2], fct);
  }
  // A point with fractional node indices u (0-based).
  vec3 at(double u, double v, double w) const {
    vec3 p{};
    const vec3 o{general.xorigin, general.yorigin, general.zorigin};
    for (int a = 0; a < 3; ++a) p[a] = o[a] + u * mgrid.sx[a] + v * mgrid.sy[a] + w * mgrid.sz[a];
    return p;
  }
};

std::string failure_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const fatal_error& e) {
    return e.text();
  }
  return "no failure";
}

void expect_cubic_reproduced(const grid_case& g, std::mt19937& gen) {
  // Points whose node indices lie in [1, n-1]: the region the evaluator
  // interpolates without clamping.
  std::uniform_real_distribution<double> u(1.0, g.mgrid.npx - 1.0), v(1.0, g.mgrid.npy - 1.0),
      w(1.0, g.mgrid.npz - 1.0);
  for (int trial = 0; trial < 400; ++trial) {
    const vec3 p = g.at(u(gen), v(gen), w(gen));
    EXPECT_NEAR(g.value(p) - 1e-10, cubic_f(p), 1e-10);
    const spline_point d = g.derivs(p);
    ASSERT_TRUE(d.smooth);
    EXPECT_NEAR(d.f - 1e-10, cubic_f(p), 1e-10);
    const vec3 gr = cubic_grad(p);
    const auto h = cubic_hess(p);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(d.grad[a], gr[a], 1e-8);
      for (int b = 0; b < 3; ++b) EXPECT_NEAR(d.hess[a][b], h[a][b], 1e-8);
    }
  }
}

TEST(BsplineGrid, CubicReproducedWithDerivativesOnAnOrthogonalGrid) {
  grid_case g({17, 11, 19}, {-1.0, -1.25, -1.0}, {0.125, 0, 0}, {0, 0.25, 0}, {0, 0, 0.125});
  g.mgrid.grf = g.sample(cubic_f);
  for (int i = 0; i < 17; ++i)  // the premise: the float grid holds the cubic exactly
    ASSERT_EQ(static_cast<double>(g.mgrid.grf[g.index(i, 3, 18)]), cubic_f(g.node(i, 3, 18)));
  build_spline_f(g.general, g.mgrid, g.cube);
  EXPECT_EQ(g.cube.iflag[2], 0);
  EXPECT_EQ(g.cube.fscoef.size(), 17u * 11u * 19u);
  EXPECT_EQ(g.cube.tx.size(), 21u);
  EXPECT_EQ(g.cube.rtz.size(), 23u);  // density knots allocated by every build
  EXPECT_TRUE(g.cube.rfscoef.empty());
  EXPECT_EQ(g.cube.hf[0][0], 0.001);
  EXPECT_EQ(g.cube.hf[1][1], 0.001);
  EXPECT_EQ(g.cube.hf[0][1], 0.0);
  std::mt19937 gen(1);
  expect_cubic_reproduced(g, gen);
}

TEST(BsplineGrid, CubicReproducedWithCartesianDerivativesOnASkewedGrid) {
  grid_case g({14, 13, 15}, {-1.0, -1.0, -1.0}, {0.125, 0, 0}, {0.0625, 0.125, 0},
              {0, 0.0625, 0.125});
  g.mgrid.grf = g.sample(cubic_f);
  build_spline_f(g.general, g.mgrid, g.cube);
  ASSERT_EQ(g.cube.iflag[2], 0);
  std::mt19937 gen(2);
  // The evaluator clamps with the step lengths (longer than the frame steps
  // here), so stay two nodes inside the lower faces.
  std::uniform_real_distribution<double> u(2.0, 12.5), v(2.0, 11.5), w(2.0, 13.5);
  for (int trial = 0; trial < 300; ++trial) {
    const vec3 p = g.at(u(gen), v(gen), w(gen));
    EXPECT_NEAR(g.value(p) - 1e-10, cubic_f(p), 1e-10);
    const spline_point d = g.derivs(p);
    const vec3 gr = cubic_grad(p);
    const auto h = cubic_hess(p);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR(d.grad[a], gr[a], 1e-8);
      for (int b = 0; b < 3; ++b) EXPECT_NEAR(d.hess[a][b], h[a][b], 1e-8);
    }
  }
}

TEST(BsplineGrid, NodeValuesAndAgreementWithTheReferenceEvaluation) {
  grid_case g({9, 12, 10}, {0.3, -0.7, 1.1}, {0.15, 0, 0}, {0, 0.12, 0}, {0, 0, 0.18});
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> r(0.0, 2.0);
  g.mgrid.grf.resize(9 * 12 * 10);
  for (float& v : g.mgrid.grf) v = static_cast<float>(r(gen));
  build_spline_f(g.general, g.mgrid, g.cube);
  ASSERT_EQ(g.cube.iflag[2], 0);
  // Interior nodes give the grid value plus 1e-10 (the second and the last
  // node of an axis sit on the clamp, 1e-10 inside the node).
  for (int i = 2; i < 8; ++i)
    for (int j = 2; j < 11; ++j)
      for (int k = 2; k < 9; ++k)
        EXPECT_NEAR(g.value(g.node(i, j, k)), g.mgrid.grf[g.index(i, j, k)] + 1e-10, 1e-12);
  // The same data through db3ink/db3val (x fastest, its own knots) agree
  // anywhere, for values and derivatives.
  std::vector<double> x(9), y(12), z(10), data(9 * 12 * 10), coef(9 * 12 * 10);
  for (int i = 0; i < 9; ++i) x[i] = g.node(i, 0, 0)[0];
  for (int j = 0; j < 12; ++j) y[j] = g.node(0, j, 0)[1];
  for (int k = 0; k < 10; ++k) z[k] = g.node(0, 0, k)[2];
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 12; ++j)
      for (int k = 0; k < 10; ++k) data[i + 9 * (j + 12 * k)] = g.mgrid.grf[g.index(i, j, k)];
  std::vector<double> tx(13), ty(16), tz(14);
  int iflag = -1;
  db3ink(x, 9, y, 12, z, 10, {data, {9, 12, 10}}, 4, 4, 4, 0, tx, ty, tz, {coef, {9, 12, 10}},
         iflag);
  ASSERT_EQ(iflag, 0);
  std::uniform_real_distribution<double> u(1.0, 8.0), v(1.0, 11.0), w(1.0, 9.0);
  std::vector<double> t1(16), t2(4), work(12);
  for (int trial = 0; trial < 200; ++trial) {
    const vec3 p = g.at(u(gen), v(gen), w(gen));
    const auto ref = [&](int ix, int iy, int iz) {
      int a = 0, b = 0, c = 0, d = 0, e = 0, st = -1;
      const double f = db3val(p[0], p[1], p[2], ix, iy, iz, tx, ty, tz, 9, 12, 10, 4, 4, 4,
                              {coef, {9, 12, 10}}, st, a, b, c, d, e, t1, t2, work, true);
      EXPECT_EQ(st, 0);
      return f;
    };
    EXPECT_NEAR(g.value(p), ref(0, 0, 0) + 1e-10, 1e-12);
    const spline_point s = g.derivs(p);
    EXPECT_NEAR(s.grad[0], ref(1, 0, 0), 1e-9);
    EXPECT_NEAR(s.grad[2], ref(0, 0, 1), 1e-9);
    EXPECT_NEAR(s.hess[1][1], ref(0, 2, 0), 1e-7);
    EXPECT_NEAR(s.hess[0][2], ref(1, 0, 1), 1e-7);
  }
}

TEST(BsplineGrid, PointsOutsideAreClampedOneStepInside) {
  grid_case g({17, 11, 19}, {-1.0, -1.25, -1.0}, {0.125, 0, 0}, {0, 0.25, 0}, {0, 0, 0.125});
  g.mgrid.grf = g.sample(cubic_f);
  build_spline_f(g.general, g.mgrid, g.cube);
  const double lo[3] = {g.general.fxmin + g.mgrid.dx, g.general.fymin + g.mgrid.dy,
                        g.general.fzmin + g.mgrid.dz};
  const double hi[3] = {g.general.fxmax - g.mgrid.dx, g.general.fymax - g.mgrid.dy,
                        g.general.fzmax - g.mgrid.dz};
  struct {
    vec3 p, clamped;
  } const cases[] = {
      {{-5.0, 0.1, 0.2}, {lo[0], 0.1, 0.2}},
      {{0.3, 9.0, 0.2}, {0.3, hi[1], 0.2}},
      {{0.3, 0.1, -1.0}, {0.3, 0.1, lo[2]}},  // on the lower face
      {{7.0, -7.0, 7.0}, {hi[0], lo[1], hi[2]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p[0]);
    EXPECT_NEAR(g.value(c.p) - 1e-10, cubic_f(c.clamped), 1e-10);
    EXPECT_NEAR(g.derivs(c.p).grad[1], cubic_grad(c.clamped)[1], 1e-8);
  }
}

TEST(BsplineGrid, CoarseGridsUseTheClampedNodeAverageOfTheSelectedGrid) {
  // Steps of 0.25 bohr: 0.75 >= 0.6, no spline on evaluation.
  grid_case g({6, 5, 7}, {0.0, 0.0, 0.0}, {0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25});
  const auto field = [&](const vec3& p) { return 4.0 * p[0] + 16.0 * p[1] * p[1] + 8.0 * p[2]; };
  g.mgrid.grf = g.sample(field);
  g.mgrid.grho = g.sample([&](const vec3& p) { return 100.0 + field(p); });
  g.general.okrho2 = true;
  build_spline_f(g.general, g.mgrid, g.cube);
  EXPECT_EQ(g.cube.iflag[2], 0);  // the spline is still built
  EXPECT_EQ(g.cube.riflag[2], 0);
  const auto mean7 = [&](int i, int j, int k, double shift) {
    double s = 0.0;
    const int nb[7][3] = {{0, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0},
                          {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (const auto& d : nb) s += shift + field(g.node(i + d[0], j + d[1], k + d[2]));
    return s / 7.0;
  };
  struct {
    const char* what;
    vec3 u;
    int i, j, k;
  } const cases[] = {
      {"interior", {2.7, 1.2, 3.9}, 2, 1, 3},
      {"below every face", {-3.0, -0.5, -9.0}, 1, 1, 1},
      {"beyond every face", {5.9, 8.0, 6.5}, 4, 3, 5},
      {"first node", {0.0, 0.0, 0.0}, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const vec3 p = g.at(c.u[0], c.u[1], c.u[2]);
    EXPECT_NEAR(g.value(p), mean7(c.i, c.j, c.k, 0.0), 1e-5);
    EXPECT_NEAR(g.value(p, spline_density), mean7(c.i, c.j, c.k, 100.0), 1e-4);
    const spline_point d = g.derivs(p);
    EXPECT_FALSE(d.smooth);
    EXPECT_EQ(d.f, g.value(p));
    EXPECT_EQ(d.grad[0], 0.0);
  }
  EXPECT_EQ(g.value(g.at(2.5, 2.5, 2.5), 2), 0.0);

  // An axis of two nodes: the neighbours repeat the nodes of that axis.
  grid_case thin({5, 5, 2}, {0.0, 0.0, 0.0}, {0.3, 0, 0}, {0, 0.3, 0}, {0, 0, 0.3});
  thin.mgrid.grf.assign(50, 2.0f);
  EXPECT_NEAR(thin.value(thin.at(2.2, 2.2, 5.0)), 2.0, 1e-6);
}

TEST(BsplineGrid, CoarseNodeAverageIsOneSinglePrecisionSumInItsOrder) {
  // The seven values are added one after the other in single precision,
  // starting with the k-1 neighbour: 2^24 + 1 rounds back to 2^24 at every
  // step, so the six ones are lost (a pairwise sum would keep four of them).
  grid_case g({5, 5, 5}, {0.0, 0.0, 0.0}, {0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25});
  g.mgrid.grf.assign(125, 1.0f);
  g.mgrid.grf[g.index(2, 2, 1)] = 16777216.0f;
  build_spline_f(g.general, g.mgrid, g.cube);
  EXPECT_DOUBLE_EQ(g.value(g.at(2.3, 2.4, 2.5)), 16777216.0 * 0.14285714285714285);
}

TEST(BsplineGrid, CoarseThresholdIsTheSinglePrecisionSixTenths) {
  grid_case g({8, 8, 8}, {0.0, 0.0, 0.0}, {0.2, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2});
  g.mgrid.grf = g.sample([](const vec3& p) { return p[0] * p[0] * p[0] + p[1]; });
  build_spline_f(g.general, g.mgrid, g.cube);
  g.mgrid.dx = g.mgrid.dy = g.mgrid.dz = 0.2;  // double sum 0.6000000000000001
  const vec3 p = g.at(3.4, 3.3, 3.2);
  EXPECT_TRUE(g.derivs(p).smooth);
  EXPECT_NEAR(g.value(p), p[0] * p[0] * p[0] + p[1], 1e-6);
  g.mgrid.dz = 0.2000001;  // sum above 0.6000000089406967
  EXPECT_FALSE(g.derivs(p).smooth);
}

TEST(BsplineGrid, UnfittableGridsAndMissingGrids) {
  // A grid that fits, then a grid of as many nodes with an axis of four
  // nodes, which cannot carry a cubic, built into the same record: the status
  // is kept and the evaluation falls back to the node average instead of
  // evaluating the stale or unfitted coefficients.
  grid_case ok({8, 9, 6}, {0.0, 0.0, 0.0}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1});
  ok.mgrid.grf.assign(8 * 9 * 6, 1.5f);
  build_spline_f(ok.general, ok.mgrid, ok.cube);
  EXPECT_EQ(ok.cube.iflag[2], 0);
  EXPECT_NEAR(ok.value(ok.at(3.5, 4.5, 1.5)), 1.5 + 1e-10, 1e-12);
  grid_case g({12, 9, 4}, {0.0, 0.0, 0.0}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1});
  g.mgrid.grf.assign(12 * 9 * 4, 1.5f);
  g.mgrid.grf[g.index(3, 4, 1)] = 8.5f;
  g.cube = ok.cube;
  build_spline_f(g.general, g.mgrid, g.cube);
  EXPECT_EQ(g.cube.iflag[2], 12);
  EXPECT_NEAR(g.value(g.at(3.5, 4.5, 1.5)), (6 * 1.5 + 8.5) / 7.0, 1e-6);
  EXPECT_FALSE(g.derivs(g.at(3.5, 4.5, 1.5)).smooth);
  // Two nodes along x: status 3.
  grid_case two({2, 9, 6}, {0.0, 0.0, 0.0}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1});
  two.mgrid.grf.assign(2 * 9 * 6, 0.5f);
  build_spline_f(two.general, two.mgrid, two.cube);
  EXPECT_EQ(two.cube.iflag[2], 3);
  EXPECT_NEAR(two.value(two.at(0.5, 4.0, 3.0)), 0.5, 1e-7);

  // A density request without a density grid, and a field grid that does not
  // match its node counts, end the run with a message.
  EXPECT_EQ(failure_text([&] { ok.value(ok.at(3.0, 3.0, 3.0), spline_density); }),
            " ERROR: The electron density grid is not available for interpolation.\n");
  grid_case bad({8, 9, 6}, {0.0, 0.0, 0.0}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1});
  bad.mgrid.grf.assign(10, 1.0f);
  EXPECT_EQ(failure_text([&] { build_spline_f(bad.general, bad.mgrid, bad.cube); }),
            " ERROR: The field grid is not available for the spline.\n");
  bad.general.okrho2 = true;
  bad.mgrid.grf.assign(8 * 9 * 6, 1.0f);
  EXPECT_EQ(failure_text([&] { build_spline_f(bad.general, bad.mgrid, bad.cube); }),
            " ERROR: The electron density grid is not available for the spline.\n");
  // A frame step that does not increase the abscissae.
  grid_case neg({8, 9, 6}, {0.0, 0.0, 0.0}, {0.1, 0, 0}, {0, -0.1, 0}, {0, 0, 0.1});
  neg.mgrid.grf.assign(8 * 9 * 6, 1.0f);
  EXPECT_EQ(failure_text([&] { build_spline_f(neg.general, neg.mgrid, neg.cube); }),
            " ERROR: The spline of the field grid cannot be fitted: Error in db*ink: y not "
            "strictly increasing\n");
}

TEST(BsplineGrid, DensitySplineAndThreadCount) {
  grid_case g({31, 29, 33}, {-2.0, -2.0, -2.0}, {0.125, 0, 0}, {0, 0.125, 0}, {0, 0, 0.125});
  g.mgrid.grf = g.sample([](const vec3& p) { return std::exp(-p[0] * p[0] - 0.5 * p[1] * p[1]); });
  g.mgrid.grho = g.sample(cubic_f);
  g.general.okrho2 = true;
  g.general.nbproc = 1;
  build_spline_f(g.general, g.mgrid, g.cube);
  ASSERT_EQ(g.cube.riflag[2], 0);
  const vec3 p = g.at(10.3, 12.7, 20.1);
  EXPECT_NEAR(g.value(p, spline_density) - 1e-10, cubic_f(p), 1e-10);
  EXPECT_NEAR(g.derivs(p, spline_density).grad[2], cubic_grad(p)[2], 1e-8);
  // The coefficients do not depend on the thread count.
  cube_record again;
  g.general.nbproc = 4;
  build_spline_f(g.general, g.mgrid, again);
  EXPECT_EQ(again.fscoef, g.cube.fscoef);
  EXPECT_EQ(again.rfscoef, g.cube.rfscoef);
}

// The logarithmic spline (the density search of cube input): exp of a cubic is reproduced with its
// derivatives (the chain rule, also through a skewed cell), node values come back, values down to
// zero stay finite, and between two nitrogen-like cusps two bohr apart on a 0.15-bohr grid it
// follows the density, rising towards both nuclei, where the spline of the values rings.
TEST(BsplineGrid, LogarithmicSplineOfPositiveFields) {
  auto f = [](const vec3& p) { return std::exp(0.25 * cubic_f(p)); };
  for (const bool skewed : {false, true}) {
    SCOPED_TRACE(skewed ? "skewed" : "orthogonal");
    grid_case g({21, 19, 23}, {-1.5, -1.25, -1.5}, {0.125, 0, 0}, {skewed ? 0.0625 : 0.0, 0.125, 0},
                {0, 0, 0.125});
    g.mgrid.grf = g.sample(f);
    g.general.nbproc = 2;
    build_log_spline(g.general, g.mgrid, g.cube);
    ASSERT_EQ(g.cube.iflag[2], 0);
    EXPECT_TRUE(g.cube.field_log);
    EXPECT_NEAR(g.value(g.node(7, 9, 11)) - 1e-10, g.mgrid.grf[g.index(7, 9, 11)], 1e-6);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(2.0, 18.0);
    for (int trial = 0; trial < 100; ++trial) {
      const vec3 p = g.at(u(gen), u(gen), u(gen));
      const double v = f(p);
      const vec3 gc = cubic_grad(p);
      const auto hc = cubic_hess(p);
      // Grid values in single precision: relative errors of 1e-7 in ln f.
      EXPECT_NEAR(g.value(p) - 1e-10, v, 1e-6 * v);
      const spline_point d = g.derivs(p);
      EXPECT_NEAR(d.f - 1e-10, v, 1e-6 * v);
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(d.grad[a], 0.25 * gc[a] * v, 1e-5 * v);
        for (int b = 0; b < 3; ++b)
          EXPECT_NEAR(d.hess[a][b], v * (0.25 * hc[a][b] + 0.0625 * gc[a] * gc[b]), 1e-4 * v);
      }
    }
  }

  // Zeros and tiny values: ln of 1e-8.
  grid_case flat({8, 8, 8}, {0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}, {0, 0, 0.1});
  flat.mgrid.grf.assign(512, 0.0f);
  build_log_spline(flat.general, flat.mgrid, flat.cube);
  EXPECT_NEAR(flat.value(flat.at(3.3, 4.1, 2.7)), 1e-8 + 1e-10, 1e-15);

  // Two cusps 200 exp(-14 r) with valence tails 0.5 exp(-2 r), nuclei at z = +-1.
  auto pair = [](const vec3& p) {
    const double a = std::sqrt(p[0] * p[0] + p[1] * p[1] + (p[2] - 1.0) * (p[2] - 1.0));
    const double b = std::sqrt(p[0] * p[0] + p[1] * p[1] + (p[2] + 1.0) * (p[2] + 1.0));
    return 200.0 * (std::exp(-14.0 * a) + std::exp(-14.0 * b)) + 0.5 * (std::exp(-2.0 * a) + std::exp(-2.0 * b));
  };
  grid_case g({27, 27, 41}, {-2.03, -1.97, -3.04}, {0.15, 0, 0}, {0, 0.15, 0}, {0, 0, 0.15});
  g.mgrid.grf = g.sample(pair);
  g.general.nbproc = 1;
  build_log_spline(g.general, g.mgrid, g.cube);
  grid_case plain = g;
  build_spline_f(plain.general, plain.mgrid, plain.cube);
  double worst_log = 0.0, worst_plain = 0.0;
  for (double z = -0.4; z <= 0.4; z += 0.01) {
    const vec3 p{0.02, -0.01, z};
    const double v = pair(p);
    worst_log = std::max(worst_log, std::fabs(g.value(p) - v) / v);
    worst_plain = std::max(worst_plain, std::fabs(plain.value(p) - v) / v);
    // The density rises towards both nuclei: no extremum along the bond but at its middle.
    if (std::fabs(z) > 0.05) {
      EXPECT_GT(g.derivs(p).grad[2] * z, 0.0) << z;
    }
  }
  // Within 0.6 bohr of a nucleus the core and valence slopes of ln rho meet (0.5 % here); the
  // spline of the values is off by 80 % there.
  EXPECT_LT(worst_log, 1e-2);
  EXPECT_GT(worst_plain, 0.5);
  cube_record again;
  g.general.nbproc = 4;
  build_log_spline(g.general, g.mgrid, again);
  EXPECT_EQ(again.fscoef, g.cube.fscoef);
}

}  // namespace
}  // namespace quorvin
