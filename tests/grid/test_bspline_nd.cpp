// Tensor-product B-spline fits and evaluations in two to six dimensions:
// polynomial reproduction with derivatives, node interpolation, the input
// checks and their status codes, and independence from the pass layout and
// the thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "grid/bspline.hpp"

namespace quorvin {
namespace {

// Cubic polynomial in one variable: value or derivative of order d.
struct cubic {
  // Coefficients run in ascending powers, so c[3] multiplies x cubed.
  double c[4];
  double operator()(double x, int d) const {
    switch (d) {
      case 0: return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
      case 1: return c[1] + x * (2.0 * c[2] + 3.0 * x * c[3]);
      case 2: return 2.0 * c[2] + 6.0 * x * c[3];
      case 3: return 6.0 * c[3];
      // A cubic has no derivative left from order 4 on, so the product it belongs to becomes zero.
      default: return 0.0;
    }
  }
};
// One cubic per axis, used by index. All six have a nonzero x cubed coefficient, so an order 4 fit
// is tested at its full degree along whichever axis is checked.
const cubic factors[6] = {{{1.0, 1.0, -0.5, 0.2}},  {{2.0, -1.0, 0.0, 0.3}},
                          {{0.5, 0.0, 1.0, -0.1}},  {{1.0, 0.3, 0.2, 0.1}},
                          {{-0.5, 1.0, 0.4, -0.2}}, {{1.2, -0.7, 0.1, 0.05}}};
// The identity, P(x) = x. Its derivatives from order 2 on are zero, so asking for order 2 on one
// axis removes the second product of poly().
const cubic linear = {{0.0, 1.0, 0.0, 0.0}};

// f = prod_a P_a(x_a) + prod_a x_a, cubic in every variable; derivative id.
template <std::size_t D>
double poly(const std::array<double, D>& p, const std::array<int, D>& id) {
  double t1 = 1.0, t2 = 1.0;
  for (std::size_t a = 0; a < D; ++a) {
    // Each factor depends on one variable alone, so a mixed derivative of the product is the
    // product of the one-dimensional derivatives.
    t1 *= factors[a](p[a], id[a]);
    t2 *= linear(p[a], id[a]);
  }
  return t1 + t2;
}

// Starts exactly at a. The steps stay between 0.18 and 0.42, so the values strictly increase, and
// seed shifts the phase of the sine so that axes with different seeds get different spacings.
std::vector<double> abscissae(int n, double a, int seed) {
  std::vector<double> x(n);
  double v = a;
  for (int i = 0; i < n; ++i) {
    x[i] = v;
    v += 0.3 + 0.12 * std::sin(1.3 * i + seed);
  }
  return x;
}

// A D-dimensional fit of order 4 of poly() (or of given data) on a
// non-uniform grid.
template <std::size_t D>
struct fitted {
  std::array<std::vector<double>, D> x, t;
  std::array<int, D> n{}, k{};
  std::vector<double> data, coef;
  int iflag = -99;

  // Runs the whole fit and keeps its status in iflag without asserting on it. Tests must look at
  // iflag before they trust eval(), and some pass counts that are meant to fail.
  explicit fitted(const std::array<int, D>& counts, bool random_data = false) : n(counts) {
    std::size_t total = 1;
    for (std::size_t a = 0; a < D; ++a) {
      x[a] = abscissae(n[a], -0.8 + 0.1 * a, static_cast<int>(a));
      // An axis with n coefficients of order 4 needs n + 4 knots.
      t[a].resize(n[a] + 4);
      k[a] = 4;
      total *= n[a];
    }
    data.resize(total);
    coef.resize(total);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Decodes the flat index m into one node per axis, first axis fastest. With counts {7, 6, 8},
    // m = 50 gives 50 % 7 = 1, then 7 % 6 = 1, then 1 % 8 = 1, and indeed 1 + 7 * (1 + 6 * 1) =
    // 50.
    for (std::size_t m = 0; m < total; ++m) {
      std::array<double, D> p{};
      std::size_t r = m;
      for (std::size_t a = 0; a < D; ++a) {
        p[a] = x[a][r % n[a]];
        r /= n[a];
      }
      // The empty braces give derivative order zero on all axes, so this is the plain value. The
      // generator has a fixed seed, so random data repeat from run to run.
      data[m] = random_data ? u(gen) : poly<D>(p, {});
    }
    std::array<std::span<const double>, D> xs;
    std::array<std::span<double>, D> ts;
    for (std::size_t a = 0; a < D; ++a) {
      xs[a] = x[a];
      ts[a] = t[a];
    }
    // The 0 asks for computed knots, which are written through ts into t; eval() later reads them
    // from there.
    dbnink<D>(xs, n, nd_cspan<D>{data, n}, k, 0, ts, nd_span<D>{coef, n}, iflag);
  }

  // Builds its views and work arrays anew for each call, so no search state carries over from one
  // point to the next. The status goes to st, and callers check it after the call.
  double eval(const std::array<double, D>& p, const std::array<int, D>& id, int& st,
              bool extrap = false) const {
    std::array<std::span<const double>, D> ts;
    for (std::size_t a = 0; a < D; ++a) ts[a] = t[a];
    std::array<int, D> inbv{};
    std::array<int, D - 1> ilo{};
    std::array<std::vector<double>, D - 1> tmp;
    std::array<std::span<double>, D - 1> tsp;
    for (std::size_t m = 0; m + 1 < D; ++m) {
      // Work array m holds 4^(D-1-m) values. For D = 3 that is 16 and 4, the same sizes the direct
      // db3val call below uses for temp1 and temp2.
      tmp[m].resize(static_cast<std::size_t>(std::pow(4, D - 1 - m)));
      tsp[m] = tmp[m];
    }
    std::vector<double> work(12);
    return dbnval<D>(p, id, ts, n, k, nd_cspan<D>{coef, n}, st, inbv, ilo, tsp, work, extrap);
  }

  // Draws each coordinate between the first and last node of its axis, so the points need no
  // extrapolation.
  std::array<double, D> random_point(std::mt19937& gen) const {
    std::array<double, D> p{};
    for (std::size_t a = 0; a < D; ++a)
      p[a] = std::uniform_real_distribution<double>(x[a].front(), x[a].back())(gen);
    return p;
  }
};

TEST(BsplineNd, ThreeDimensionalFitReproducesCubicsWithDerivatives) {
  fitted<3> s({7, 6, 8});
  ASSERT_EQ(s.iflag, 0);
  std::mt19937 gen(11);
  // Every derivative order up to 2 in total, plus the mixed third xyz.
  const std::array<std::array<int, 3>, 11> orders = {{{0, 0, 0},
                                                      {1, 0, 0},
                                                      {0, 1, 0},
                                                      {0, 0, 1},
                                                      {2, 0, 0},
                                                      {0, 2, 0},
                                                      {0, 0, 2},
                                                      {1, 1, 0},
                                                      {1, 0, 1},
                                                      {0, 1, 1},
                                                      {1, 1, 1}}};
  for (int trial = 0; trial < 200; ++trial) {
    const auto p = s.random_point(gen);
    for (const auto& id : orders) {
      int st = -1;
      const double v = s.eval(p, id, st);
      ASSERT_EQ(st, 0);
      // Derivatives get a tolerance a hundred times wider, because differentiating a spline
      // divides differences of coefficients by knot distances and so magnifies rounding.
      const double tol = (id[0] + id[1] + id[2] == 0) ? 1e-10 : 1e-8;
      EXPECT_NEAR(v, poly<3>(p, id), tol) << id[0] << id[1] << id[2];
    }
  }
  // The faces and corners of the box, and the flat db3val entry.
  std::vector<double> temp1(16), temp2(4), work(12);
  // Unlike in eval(), these variables persist over the eight calls, so each corner starts from the
  // state the previous one left.
  int inbvx = 0, inbvy = 0, inbvz = 0, iloy = 0, iloz = 0, st = -1;
  // The bits of c choose the end of each axis: c = 5 is binary 101 and takes the last x, the first
  // y and the last z.
  for (int c = 0; c < 8; ++c) {
    const std::array<double, 3> p{c & 1 ? s.x[0].back() : s.x[0].front(),
                                  c & 2 ? s.x[1].back() : s.x[1].front(),
                                  c & 4 ? s.x[2].back() : s.x[2].front()};
    const double v =
        db3val(p[0], p[1], p[2], 1, 0, 1, s.t[0], s.t[1], s.t[2], 7, 6, 8, 4, 4, 4,
               {s.coef, {7, 6, 8}}, st, inbvx, inbvy, inbvz, iloy, iloz, temp1, temp2, work);
    EXPECT_EQ(st, 0);
    EXPECT_NEAR(v, poly<3>(p, {1, 0, 1}), 1e-8);
  }
}

TEST(BsplineNd, NodesAreInterpolatedInEveryDimension) {
  // Random values do not come from a cubic, so agreement at the nodes must come from interpolation
  // and not from polynomial reproduction.
  fitted<2> s2({6, 9}, true);
  fitted<3> s3({5, 7, 6}, true);
  ASSERT_EQ(s2.iflag, 0);
  ASSERT_EQ(s3.iflag, 0);
  int st = -1;
  for (int j = 0; j < 9; ++j)
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(s2.eval({s2.x[0][i], s2.x[1][j]}, {0, 0}, st), s2.data[i + 6 * j], 1e-12);
  for (int l = 0; l < 6; ++l)
    for (int j = 0; j < 7; ++j)
      for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(s3.eval({s3.x[0][i], s3.x[1][j], s3.x[2][l]}, {0, 0, 0}, st),
                    s3.data[i + 5 * (j + 7 * l)], 1e-12);
}

TEST(BsplineNd, HigherDimensionsReproduceCubics) {
  std::mt19937 gen(5);
  // Five is the smallest count used for order 4, since four points are refused in the input checks
  // below. It keeps the six-dimensional fit at 5^5 * 6 = 18750 coefficients.
  fitted<2> s2({6, 7});
  fitted<4> s4({5, 6, 5, 5});
  fitted<5> s5({5, 5, 6, 5, 5});
  fitted<6> s6({5, 5, 5, 5, 5, 6});
  ASSERT_EQ(s2.iflag, 0);
  ASSERT_EQ(s4.iflag, 0);
  ASSERT_EQ(s5.iflag, 0);
  ASSERT_EQ(s6.iflag, 0);
  int st = -1;
  for (int trial = 0; trial < 30; ++trial) {
    const auto p2 = s2.random_point(gen);
    EXPECT_NEAR(s2.eval(p2, {0, 0}, st), poly<2>(p2, {}), 1e-10);
    // Order 2 on the second axis removes the product of the plain variables, so this compares
    // against the product of the cubics alone.
    EXPECT_NEAR(s2.eval(p2, {1, 2}, st), poly<2>(p2, {1, 2}), 1e-8);
    const auto p4 = s4.random_point(gen);
    EXPECT_NEAR(s4.eval(p4, {}, st), poly<4>(p4, {}), 1e-10);
    EXPECT_NEAR(s4.eval(p4, {0, 1, 0, 2}, st), poly<4>(p4, {0, 1, 0, 2}), 1e-8);
    const auto p5 = s5.random_point(gen);
    EXPECT_NEAR(s5.eval(p5, {}, st), poly<5>(p5, {}), 1e-10);
    EXPECT_NEAR(s5.eval(p5, {1, 0, 0, 0, 1}, st), poly<5>(p5, {1, 0, 0, 0, 1}), 1e-8);
    const auto p6 = s6.random_point(gen);
    EXPECT_NEAR(s6.eval(p6, {}, st), poly<6>(p6, {}), 1e-10);
    EXPECT_NEAR(s6.eval(p6, {0, 0, 2, 0, 0, 1}, st), poly<6>(p6, {0, 0, 2, 0, 0, 1}), 1e-8);
    EXPECT_EQ(st, 0);
  }
}

TEST(BsplineNd, EvaluationOutsideTheKnots) {
  fitted<3> s({6, 6, 6});
  int st = -1;
  // Refused without extrapolation, with the dimension of the first bad axis.
  const std::array<double, 3> in{0.0, 0.1, 0.2};
  // Each round starts again from the inner point and moves a single axis out of range, giving 601
  // for x, 602 for y and 603 for z.
  for (int a = 0; a < 3; ++a) {
    auto p = in;
    p[a] = s.t[a].back() + 1.0;
    EXPECT_EQ(s.eval(p, {}, st), 0.0);
    EXPECT_EQ(st, 601 + a);
  }
  // The last knot itself passes the range check but has no interval on y.
  EXPECT_EQ(s.eval({0.0, s.t[1].back(), 0.0}, {}, st), 0.0);
  EXPECT_EQ(st, -2);
  // With extrapolation the end polynomials extend: the cubic is reproduced.
  const std::array<double, 3> out{s.x[0].front() - 0.4, s.x[1].back() + 0.7, s.x[2].back() + 0.3};
  EXPECT_NEAR(s.eval(out, {}, st, true), poly<3>(out, {}), 1e-9);
  EXPECT_EQ(st, 0);
  EXPECT_NEAR(s.eval(out, {0, 1, 1}, st, true), poly<3>(out, {0, 1, 1}), 1e-8);
}

TEST(BsplineNd, SuppliedKnotsBeyondTheDataAreNeverReadOutOfRange) {
  // y knots that are not repeated at the ends: t[0..2] below y0 and
  // t[7..9] above t[6]. Points there pass the range check of the knots but
  // have no k coefficients of their own interval.
  const auto x = abscissae(6, 0.0, 1), y = abscissae(6, 0.0, 2);
  std::vector<double> tx(10);
  dbknot(x, 6, 4, tx);
  const std::vector<double> ty{y[0] - 0.3, y[0] - 0.2, y[0] - 0.1, y[0],       y[2],
                               y[3],       y[5] + 0.1, y[5] + 0.2, y[5] + 0.3, y[5] + 0.4};
  std::vector<double> data(36), coef(36);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) data[i + 6 * j] = poly<2>({x[i], y[j]}, {});
  // The fit gets copies, so the evaluations below use tx and ty exactly as they were set up.
  std::vector<double> txs = tx, tys = ty;
  int iflag = -1;
  // The 1 selects the supplied knots. With 6 coefficients of order 4, the spline's own range on y
  // runs from ty[3] = y[0] to ty[6] = y[5] + 0.1.
  db2ink(x, 6, y, 6, {data, {6, 6}}, 4, 4, 1, txs, tys, {coef, {6, 6}}, iflag);
  ASSERT_EQ(iflag, 0);
  std::vector<double> temp1(4), work(12);
  // Overwrites the captured iflag on each call, so a status must be read before the next
  // evaluation.
  const auto eval = [&](double yv, bool extrap) {
    int inbvx = 0, inbvy = 0, iloy = 0;
    return db2val(x[2], yv, 0, 0, tx, ty, 6, 6, 4, 4, {coef, {6, 6}}, iflag, inbvx, inbvy, iloy,
                  temp1, work, extrap);
  };
  // y[0] - 0.15 lies between ty[1] and ty[2]: inside the knot array, but below ty[3].
  EXPECT_EQ(eval(y[0] - 0.15, false), 0.0);
  EXPECT_EQ(iflag, 404);
  // y[5] + 0.25 lies between ty[7] and ty[8], above ty[6]. This side has its own code.
  EXPECT_EQ(eval(y[5] + 0.25, false), 0.0);
  EXPECT_EQ(iflag, 405);
  // The right end of the spline's range takes the left limit.
  EXPECT_NEAR(eval(ty[6], false), poly<2>({x[2], ty[6]}, {}), 1e-10);
  EXPECT_EQ(iflag, 0);
  // With extrapolation the end polynomials (here the cubic itself) extend.
  EXPECT_NEAR(eval(y[0] - 0.15, true), poly<2>({x[2], y[0] - 0.15}, {}), 1e-10);
  EXPECT_NEAR(eval(y[5] + 0.25, true), poly<2>({x[2], y[5] + 0.25}, {}), 1e-10);
}

TEST(BsplineNd, InputChecksAndTheirStatusCodes) {
  // A valid 3D problem, then one defect at a time.
  struct problem {
    std::vector<double> x = abscissae(6, 0.0, 1), y = abscissae(5, 0.0, 2),
                        z = abscissae(7, 0.0, 3);
    int nx = 6, ny = 5, nz = 7, kx = 4, ky = 4, kz = 4, iknot = 0;
    // The lengths are count plus order: 6 + 4, 5 + 4 and 7 + 4.
    std::vector<double> tx = std::vector<double>(10), ty = std::vector<double>(9),
                        tz = std::vector<double>(11);
    // 210 = 6 * 5 * 7, one value per node.
    std::vector<double> fcn = std::vector<double>(210, 1.0), bcoef = std::vector<double>(210);
    // The extents are stored apart from nx, ny and nz so that a case can make them disagree.
    std::array<int, 3> fext{6, 5, 7}, bext{6, 5, 7};
    // Starts from -99, so a call that left the flag untouched could not pass for success.
    int run() {
      int iflag = -99;
      db3ink(x, nx, y, ny, z, nz, {fcn, fext}, kx, ky, kz, iknot, tx, ty, tz, {bcoef, bext}, iflag);
      return iflag;
    }
  };
  ASSERT_EQ(problem{}.run(), 0);
  // The codes step by 4 from axis to axis: 3, 7, 11 for too few points, 8 and 12 for the order, 5,
  // 9, 13 for abscissae that do not increase, 6 and 10 for decreasing knots. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  struct {
    const char* what;
    void (*defect)(problem&);
    int code;
  } const cases[] = {
      {"iknot 2 before anything else",
       [](problem& p) {
         // Both values are bad, and expecting 2 pins down that iknot is tested before the point
         // count.
         p.iknot = 2;
         p.nx = 1;
       },
       2},
      {"two x points", [](problem& p) { p.nx = 2; }, 3},
      {"two y points", [](problem& p) { p.ny = 2; }, 7},
      {"two z points", [](problem& p) { p.nz = 2; }, 11},
      {"four y points for order 4",
       [](problem& p) {
         // The array shrinks together with ny, so the order check is met and not a length
         // mismatch.
         p.y.resize(4);
         p.ny = 4;
       },
       8},
      {"order 1 on z", [](problem& p) { p.kz = 1; }, 12},
      {"x array shorter than nx", [](problem& p) { p.x.pop_back(); }, 706},
      {"coincident x", [](problem& p) { p.x[3] = p.x[2]; }, 5},
      {"decreasing y", [](problem& p) { std::swap(p.y[0], p.y[1]); }, 9},
      {"coincident z", [](problem& p) { p.z[6] = p.z[5]; }, 13},
      {"supplied tx decreasing",
       [](problem& p) {
         // The knot arrays start as zeros, so valid knots are filled in first and a single entry
         // is then spoiled.
         p.iknot = 1;
         dbknot(p.x, 6, 4, p.tx);
         dbknot(p.y, 5, 4, p.ty);
         dbknot(p.z, 7, 4, p.tz);
         p.tx[5] = p.tx[4] - 1.0;
       },
       6},
      {"supplied ty decreasing",
       [](problem& p) {
         p.iknot = 1;
         dbknot(p.x, 6, 4, p.tx);
         dbknot(p.y, 5, 4, p.ty);
         dbknot(p.z, 7, 4, p.tz);
         // The y nodes start at 0.0, so a last knot of 0.0 falls below the ones before it.
         p.ty[8] = 0.0;
       },
       10},
      {"supplied tz too short",
       [](problem& p) {
         p.iknot = 1;
         p.tz.pop_back();
       },
       714},
      {"computed ty array too short", [](problem& p) { p.ty.pop_back(); }, 713},
      {"data z extent differs",
       [](problem& p) {
         // 6 * 5 * 6 = 180 values still fit in the 210 stored, so the extent itself is what gets
         // reported, not the length.
         p.fext = {6, 5, 6};
       },
       702},
      {"data shorter than extents", [](problem& p) { p.fcn.pop_back(); }, 700},
      {"coefficient x extent",
       [](problem& p) {
         p.bext = {5, 5, 7};
       },
       800},
      {"coefficient y extent",
       [](problem& p) {
         p.bext = {6, 4, 7};
       },
       801},
      {"coefficient z extent",
       [](problem& p) {
         // 6 * 5 * 8 = 240 exceeds the 210 stored values, yet the extent code is the one expected.
         p.bext = {6, 5, 8};
       },
       802},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh problem for each case keeps one defect from reaching the next.
    problem p;
    c.defect(p);
    EXPECT_EQ(p.run(), c.code);
  }
  // Axes q, r, s of the higher dimensions use their own codes.
  {
    // The constructor runs the fit, so the status is ready at once. Two points on q fail the count
    // check; four on r pass it but are too few for order 4.
    fitted<4> s4({5, 5, 5, 2});
    EXPECT_EQ(s4.iflag, 15);
    fitted<5> s5({5, 5, 5, 5, 4});
    EXPECT_EQ(s5.iflag, 20);
    fitted<6> s6({5, 5, 5, 5, 5, 1});
    EXPECT_EQ(s6.iflag, 23);
  }
  // Supplied knots that make the collocation system singular stop the pass.
  problem p;
  p.iknot = 1;
  dbknot(p.x, 6, 4, p.tx);
  dbknot(p.y, 5, 4, p.ty);
  dbknot(p.z, 7, 4, p.tz);
  // Of the 11 knots, indices 4 to 6 are the interior ones. Once they coincide just below z[6], the
  // last three basis functions are zero at z[0] to z[5]. Three unknowns then depend on the single
  // node z[6], and the matrix is singular.
  for (int i = 4; i < 7; ++i) p.tz[i] = p.z[6] - 1e-3;  // interior knots crowd at the end
  EXPECT_EQ(p.run(), 103);
}

TEST(BsplineNd, InPlacePassesEqualTransposedPassesForAnyThreadCount) {
  // The reference algorithm: three dbtpcf passes that rotate the index order.
  const int nx = 23, ny = 31, nz = 80;
  const auto x = abscissae(nx, 0.0, 1), y = abscissae(ny, 0.0, 2), z = abscissae(nz, 0.0, 3);
  std::vector<double> tx(nx + 4), ty(ny + 4), tz(nz + 4);
  dbknot(x, nx, 4, tx);
  dbknot(y, ny, 4, ty);
  dbknot(z, nz, 4, tz);
  std::vector<double> data(nx * ny * nz);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double& d : data) d = u(gen);
  // Sized for the longest axis, nz = 80, so the three passes can share it.
  std::vector<double> a(data.size()), b(data.size()), work(2 * 4 * (nz + 1));
  int iflag = -1;
  // Each pass solves along the first index and moves it to the end: (x, y, z) becomes (y, z, x),
  // then (z, x, y), then (x, y, z) again. The final a can therefore be compared with coef element
  // by element.
  dbtpcf(x, nx, data, nx, ny * nz, tx, 4, a, work, iflag);
  ASSERT_EQ(iflag, 0);
  dbtpcf(y, ny, a, ny, nz * nx, ty, 4, b, work, iflag);
  ASSERT_EQ(iflag, 0);
  dbtpcf(z, nz, b, nz, nx * ny, tz, 4, a, work, iflag);
  ASSERT_EQ(iflag, 0);

  // The thread count is a global OpenMP setting, so it is put back at the end for the tests that
  // follow.
  const int saved = omp_get_max_threads();
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    // New arrays per round, so the second thread count cannot pass on results left by the first.
    std::vector<double> coef(data.size()), t1(nx + 4), t2(ny + 4), t3(nz + 4);
    db3ink(x, nx, y, ny, z, nz, {data, {nx, ny, nz}}, 4, 4, 4, 0, t1, t2, t3, {coef, {nx, ny, nz}},
           iflag);
    ASSERT_EQ(iflag, 0);
    // Exact equality needs the same knots and the same floating-point operations in the same order
    // on both routes. A change that merely regroups the arithmetic can fail here while staying
    // accurate.
    EXPECT_EQ(coef, a);  // bit for bit
  }
  omp_set_num_threads(saved);
}

}  // namespace
}  // namespace quorvin
