// One-dimensional B-spline building blocks: knots, interval search, basis
// values and derivatives, the band solver, status codes and texts, the cubic
// interpolant with end conditions, and the spline integrals.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "grid/bspline.hpp"

namespace quorvin {
namespace {

// Cubic test polynomial with its derivatives and antiderivative.
double p3(double x) { return 1.5 - 2.0 * x + 0.75 * x * x + 0.4 * x * x * x; }
double dp3(double x) { return -2.0 + 1.5 * x + 1.2 * x * x; }
double d2p3(double x) { return 1.5 + 2.4 * x; }
double ip3(double x) { return 1.5 * x - x * x + 0.25 * x * x * x + 0.1 * x * x * x * x; }

// Non-uniform strictly increasing abscissae.
std::vector<double> abscissae(int n, double a = -1.3) {
  std::vector<double> x(n);
  double v = a;
  for (int i = 0; i < n; ++i) {
    x[i] = v;
    v += 0.25 + 0.1 * std::sin(1.7 * i);
  }
  return x;
}

// A fitted 1D spline of order k through f at n non-uniform abscissae.
struct spline1 {
  std::vector<double> x, t, c;
  int n, k;
};
template <class F>
spline1 fit1(int n, int k, F f) {
  spline1 s{abscissae(n), std::vector<double>(n + k), std::vector<double>(n), n, k};
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = f(s.x[i]);
  int iflag = -99;
  db1ink_default(s.x, n, y, k, 0, s.t, s.c, iflag);
  EXPECT_EQ(iflag, 0);
  return s;
}

TEST(Bspline, DefaultKnotsOfACubicOnFivePoints) {
  const std::vector<double> x{0.0, 1.0, 2.5, 3.0, 4.0};
  std::vector<double> t(9);
  dbknot(x, 5, 4, t);
  const double r = 4.0 + 0.1 * (4.0 - 3.0);
  const std::vector<double> expect{0.0, 0.0, 0.0, 0.0, 2.5, r, r, r, r};
  EXPECT_EQ(t, expect);
  // Odd order: interior knots midway between abscissae.
  std::vector<double> t3(8);
  dbknot(x, 5, 3, t3);
  EXPECT_DOUBLE_EQ(t3[3], 0.5 * (1.0 + 2.5));
  EXPECT_DOUBLE_EQ(t3[4], 0.5 * (2.5 + 3.0));
}

TEST(Bspline, IntervalSearchFromAnySavedIndex) {
  const std::vector<double> xt{0.0, 0.0, 1.0, 2.0, 2.0, 3.5, 5.0, 5.0};
  const int lxt = static_cast<int>(xt.size());
  for (double x : {-1.0, 0.0, 0.5, 1.0, 1.99, 2.0, 3.0, 4.9, 5.0, 7.0}) {
    SCOPED_TRACE(x);
    int ref_left = -5, ref_flag = -5, ilo = 0;
    dintrv(xt, lxt, x, ilo, ref_left, ref_flag);
    if (x < 0.0) {
      EXPECT_EQ(ref_flag, -1);
      EXPECT_EQ(ref_left, 0);
    } else if (x >= 5.0) {
      EXPECT_EQ(ref_flag, -2);
      EXPECT_EQ(ref_left, lxt - 1);
    } else {
      EXPECT_EQ(ref_flag, 0);
      EXPECT_LE(xt[ref_left], x);
      EXPECT_LT(x, xt[ref_left + 1]);
    }
    for (int start = 0; start < lxt + 3; ++start) {
      int left = -5, flag = -5;
      ilo = start;
      dintrv(xt, lxt, x, ilo, left, flag);
      EXPECT_EQ(left, ref_left) << "start " << start;
      EXPECT_EQ(flag, ref_flag) << "start " << start;
    }
  }
  // With extrapolation a point beyond the range lands in the end intervals.
  int ilo = 0, left = 0, flag = 0;
  dintrv(xt, lxt, 9.0, ilo, left, flag, true);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(left, 5);
  dintrv(xt, lxt, -9.0, ilo, left, flag, true);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(left, 1);
}

TEST(Bspline, BasisValuesAndDerivativesAgree) {
  // Knots of a cubic on 9 non-uniform points; dbspvd against the fast
  // kernel, partition of unity, and finite differences of the values.
  const auto x = abscissae(9);
  std::vector<double> t(13);
  dbknot(x, 9, 4, t);
  for (double u : {x[0], x[0] + 0.05, x[3] + 0.11, x[6], x[8] - 0.02, x[8]}) {
    SCOPED_TRACE(u);
    const int l = bspline_interval(t, 9, 4, u);
    std::vector<double> v(16), w(15);
    int iflag = -1;
    dbspvd(t, 4, 4, u, l, 4, v, w, iflag);
    ASSERT_EQ(iflag, 0);
    double b[3][4];
    cubic_basis_d2(t.data(), l, u, b);
    double b0[4];
    cubic_basis(t.data(), l, u, b0);
    double sum = 0.0, dsum = 0.0;
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(b[0][r], v[r], 1e-14);
      EXPECT_NEAR(b0[r], v[r], 1e-14);
      EXPECT_NEAR(b[1][r], v[r + 4], 1e-11);
      EXPECT_NEAR(b[2][r], v[r + 8], 1e-9);
      sum += v[r];
      dsum += v[r + 4];
    }
    EXPECT_NEAR(sum, 1.0, 1e-14);
    EXPECT_NEAR(dsum, 0.0, 1e-12);
    // Third derivatives are constant on the interval.
    std::vector<double> v2(16);
    dbspvd(t, 4, 4, 0.5 * (t[l] + t[l + 1]), l, 4, v2, w, iflag);
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(v2[r + 12], v[r + 12], 1e-9);
  }
}

TEST(Bspline, BandSolverAgainstDenseSystem) {
  // A 6 x 6 matrix with one lower and two upper bands.
  const int n = 6, bl = 1, bu = 2, nroww = bl + bu + 1;
  std::vector<double> dense(n * n, 0.0), w(nroww * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int c = std::max(0, i - bl); c <= std::min(n - 1, i + bu); ++c) {
      const double a = (i == c) ? 4.0 + i : 1.0 / (1 + i + 2 * c);
      dense[i * n + c] = a;
      w[(i - c + bu) + c * nroww] = a;
    }
  const std::vector<double> xref{1.0, -2.0, 0.5, 3.0, -1.5, 2.25};
  std::vector<double> b(n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < n; ++c) b[i] += dense[i * n + c] * xref[c];
  int iflag = 0;
  dbnfac(w, nroww, n, bl, bu, iflag);
  ASSERT_EQ(iflag, 1);
  dbnslv(w, nroww, n, bl, bu, b);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], xref[i], 1e-13);
  // A zero pivot is reported, not divided by.
  std::vector<double> z(nroww * n, 1.0);
  for (int c = 0; c < n; ++c) z[bu + c * nroww] = (c == 3) ? 0.0 : 1.0;
  dbnfac(z, nroww, n, 0, bu, iflag);
  EXPECT_EQ(iflag, 2);
}

TEST(Bspline, StatusCodesOfTheOneDimensionalBlocks) {
  const auto x = abscissae(6);
  std::vector<double> t(10);
  dbknot(x, 6, 4, t);
  std::vector<double> vn(4), wk(8), work(64), c(6, 1.0), out(6);
  int iflag = 0, iw = 0;
  dbspvn(t, 1, 0, 1, x[0], 3, vn, wk, iw, iflag);
  EXPECT_EQ(iflag, 201);
  dbspvn(t, 5, 4, 1, x[0], 3, vn, wk, iw, iflag);
  EXPECT_EQ(iflag, 202);
  dbspvn(t, 4, 4, 3, x[0], 3, vn, wk, iw, iflag);
  EXPECT_EQ(iflag, 203);
  dbspvn(t, 4, 4, 1, x[5], 3, vn, wk, iw, iflag);
  EXPECT_EQ(iflag, 204);

  dbtpcf(x, 6, c, 6, 0, t, 4, out, work, iflag);
  EXPECT_EQ(iflag, 301);
  dbtpcf(x, 6, c, 6, 1, t, 0, out, work, iflag);
  EXPECT_EQ(iflag, 100);
  dbtpcf(x, 3, c, 6, 1, t, 4, out, work, iflag);
  EXPECT_EQ(iflag, 101);
  const std::vector<double> xbad{0.0, 1.0, 1.0, 2.0, 3.0, 4.0};
  dbtpcf(xbad, 6, c, 6, 1, t, 4, out, work, iflag);
  EXPECT_EQ(iflag, 102);
  // Knots that leave an abscissa outside its basis functions' support.
  std::vector<double> tbad = t;
  for (int i = 4; i < 6; ++i) tbad[i] = x[5] - 1e-3;
  dbtpcf(x, 6, c, 6, 1, tbad, 4, out, work, iflag);
  EXPECT_EQ(iflag, 103);

  int inbv = 0;
  dbvalu(t, c, 6, 0, 0, x[1], inbv, work, iflag);
  EXPECT_EQ(iflag, 401);
  dbvalu(t, c, 3, 4, 0, x[1], inbv, work, iflag);
  EXPECT_EQ(iflag, 402);
  dbvalu(t, c, 6, 4, 4, x[1], inbv, work, iflag);
  EXPECT_EQ(iflag, 403);
  EXPECT_EQ(dbvalu(t, c, 6, 4, 0, x[0] - 1.0, inbv, work, iflag), 0.0);
  EXPECT_EQ(iflag, 404);
  EXPECT_EQ(dbvalu(t, c, 6, 4, 0, t[9] + 1.0, inbv, work, iflag), 0.0);
  EXPECT_EQ(iflag, 405);
  // Every knot from t(k) to t(n+1) at the point: no left limit exists.
  const std::vector<double> tz{0.0, 0.0, 0.0, 0.0};
  dbvalu(tz, std::vector<double>{1.0, 1.0}, 2, 2, 0, 0.0, inbv, work, iflag);
  EXPECT_EQ(iflag, 406);
  // At the right end t(n+1) the left limit is taken: constant data give 1.
  EXPECT_NEAR(dbvalu(t, c, 6, 4, 0, t[6], inbv, work, iflag), 1.0, 1e-14);
  EXPECT_EQ(iflag, 0);
  // The last abscissa lies inside the last interval.
  EXPECT_LT(x[5], t[6]);
}

TEST(Bspline, StatusTexts) {
  struct {
    int code;
    const char* text;
  } const cases[] = {
      {0, "Successful execution"},
      {2, "Error in db*ink: iknot out of range"},
      {3, "Error in db*ink: nx out of range"},
      {8, "Error in db*ink: ky out of range"},
      {13, "Error in db*ink: z not strictly increasing"},
      {26, "Error in db*ink: ts not non-decreasing"},
      {104,
       "Error in dbintk: the system of solver detects a singular system although the theoretical "
       "conditions for a solution were satisfied"},
      {503, "Error in initialize_*d_specify_knots: tz is not the correct size (kz+nz)"},
      {604, "Error in db*val: q value out of bounds"},
      {702, "Error in db*ink: size(z) /= size(fcn,3)"},
      {707, "Error in db*ink: size(y) /= ny"},
      {715, "Error in db*ink: size(tq) /= nq+kq"},
      {805, "Error in db*ink: size(s) /= size(bcoef,6)"},
      {1101, "Warning in dbsgq8: a and b are too nearly equal to allow normal integration."},
      {2006, "Error in dbint4: knot input through tleft, tright is not ordered properly"},
      {-2, "Error in dintrv: x >= xt(lxt)"},
      {27, "Unknown status flag: 27"},
      {-123456, "Unknown status flag: -123456"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(get_status_message(c.code), c.text);
  }
}

TEST(Bspline, OneDimensionalFitReproducesCubicsAndNodes) {
  const spline1 s = fit1(11, 4, p3);
  std::vector<double> work(12);
  int iflag = -1, inbv = 0;
  for (double u = s.x.front(); u <= s.x.back(); u += 0.0371) {
    EXPECT_NEAR(db1val_default(u, 0, s.t, s.n, s.k, s.c, iflag, inbv, work), p3(u), 1e-12);
    EXPECT_NEAR(db1val_default(u, 1, s.t, s.n, s.k, s.c, iflag, inbv, work), dp3(u), 1e-10);
    EXPECT_NEAR(db1val_alt(u, 2, s.t, 99, s.n, s.k, s.c, iflag, inbv, work), d2p3(u), 1e-9);
    EXPECT_EQ(iflag, 0);
  }
  // Out of range: refused without extrapolation, the cubic extended with it.
  const double out = s.x.back() + 0.5;
  EXPECT_EQ(db1val_default(out, 0, s.t, s.n, s.k, s.c, iflag, inbv, work), 0.0);
  EXPECT_EQ(iflag, 601);
  EXPECT_NEAR(db1val_default(out, 0, s.t, s.n, s.k, s.c, iflag, inbv, work, true), p3(out), 1e-11);
  EXPECT_NEAR(db1val_default(-3.0, 1, s.t, s.n, s.k, s.c, iflag, inbv, work, true), dp3(-3.0),
              1e-9);
  EXPECT_EQ(iflag, 0);
  // Arbitrary data are interpolated at the nodes, for every order.
  for (int k : {2, 3, 4, 5, 6}) {
    SCOPED_TRACE(k);
    const spline1 r = fit1(9, k, [](double u) { return std::cos(3.0 * u) + u; });
    std::vector<double> wk(3 * k);
    for (double xi : r.x)
      EXPECT_NEAR(db1val_default(xi, 0, r.t, r.n, r.k, r.c, iflag, inbv, wk),
                  std::cos(3.0 * xi) + xi, 1e-12);
  }
}

TEST(Bspline, CubicInterpolantWithEndConditions) {
  const auto x = abscissae(8);
  const int nx = 8;
  std::vector<double> y(nx);
  for (int i = 0; i < nx; ++i) y[i] = p3(x[i]);
  std::vector<double> tx(nx + 6), bc(nx + 2), work(12);
  int iflag = -1, inbv = 0;
  // Prescribed end slopes of the cubic reproduce it, for every knot option.
  for (int kntopt : {1, 2}) {
    SCOPED_TRACE(kntopt);
    db1ink_alt(x, nx, y, 4, 1, 1, dp3(x.front()), dp3(x.back()), kntopt, tx, bc, iflag);
    ASSERT_EQ(iflag, 0);
    for (double u = x.front(); u <= x.back(); u += 0.05) {
      EXPECT_NEAR(db1val_default(u, 0, tx, nx + 2, 4, bc, iflag, inbv, work), p3(u), 1e-12);
      EXPECT_NEAR(db1val_default(u, 1, tx, nx + 2, 4, bc, iflag, inbv, work), dp3(u), 1e-10);
    }
  }
  // Natural end conditions: zero curvature at both ends, data interpolated.
  const std::vector<double> yw{0.0, 1.0, -0.5, 2.0, 0.3, 0.0, 1.5, -1.0};
  db1ink_alt(x, nx, yw, 4, 2, 2, 0.0, 0.0, 1, tx, bc, iflag);
  ASSERT_EQ(iflag, 0);
  for (int i = 0; i < nx; ++i)
    EXPECT_NEAR(db1val_default(x[i], 0, tx, nx + 2, 4, bc, iflag, inbv, work), yw[i], 1e-12);
  EXPECT_NEAR(db1val_default(x.front(), 2, tx, nx + 2, 4, bc, iflag, inbv, work), 0.0, 1e-10);
  EXPECT_NEAR(db1val_default(x.back(), 2, tx, nx + 2, 4, bc, iflag, inbv, work), 0.0, 1e-10);
  // Given outer knots (kntopt 3) that enclose the data.
  const std::vector<double> tl{x[0] - 0.3, x[0] - 0.2, x[0] - 0.1};
  const std::vector<double> tr{x[7] + 0.1, x[7] + 0.2, x[7] + 0.3};
  db1ink_alt_2(x, nx, y, 4, 1, 2, dp3(x.front()), d2p3(x.back()), tl, tr, tx, bc, iflag);
  ASSERT_EQ(iflag, 0);
  EXPECT_NEAR(db1val_default(0.3, 0, tx, nx + 2, 4, bc, iflag, inbv, work), p3(0.3), 1e-12);

  // Status codes.
  db1ink_alt(x, nx, y, 3, 1, 1, 0.0, 0.0, 1, tx, bc, iflag);
  EXPECT_EQ(iflag, 806);
  std::vector<double> t6(12), b6(8);
  db1ink_alt(std::vector<double>(x.begin(), x.begin() + 6), 6,
             std::vector<double>(y.begin(), y.begin() + 6), 4, 1, 1, 0.0, 0.0, 1, t6, b6, iflag);
  EXPECT_EQ(iflag, 4);
  db1ink_alt(x, nx, y, 4, 1, 1, 0.0, 0.0, 3, tx, bc, iflag);  // six zero outer knots
  EXPECT_EQ(iflag, 2006);
  int n = 0, k = 0;
  std::vector<double> w(5 * (nx + 2));
  const std::vector<double> none(3, 0.0);
  struct {
    int ndata, ibcl, ibcr, kntopt, code;
  } const bad[] = {{1, 1, 1, 1, 2001}, {8, 0, 1, 1, 2003}, {8, 1, 3, 1, 2004}, {8, 1, 1, 4, 2005}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.code);
    dbint4(x, y, b.ndata, b.ibcl, b.ibcr, 0.0, 0.0, b.kntopt, none, none, tx, bc, n, k, w, iflag);
    EXPECT_EQ(iflag, b.code);
  }
  const std::vector<double> xdup{0.0, 1.0, 1.0, 2.0};
  dbint4(xdup, y, 4, 1, 1, 0.0, 0.0, 1, none, none, tx, bc, n, k, w, iflag);
  EXPECT_EQ(iflag, 2002);
}

TEST(Bspline, SplineIntegralsAreExactOnPolynomials) {
  std::vector<double> work(64);
  int iflag = -1;
  // Order 4 (2-point rule), 6 (6-point rule) and 14 (10-point rule) splines of
  // polynomials of degree 3, 5 and 13.
  struct {
    int k, n;
  } const orders[] = {{4, 9}, {6, 12}, {14, 18}};
  for (const auto& o : orders) {
    SCOPED_TRACE(o.k);
    const int deg = o.k - 1;
    const auto f = [deg](double u) { return std::pow(0.3 * u + 0.1, deg) + u; };
    const auto fi = [deg](double u) {
      return std::pow(0.3 * u + 0.1, deg + 1) / (0.3 * (deg + 1)) + 0.5 * u * u;
    };
    const spline1 s = fit1(o.n, o.k, f);
    const double a = s.x[0] + 0.13, b = s.x[o.n - 2] + 0.07;
    EXPECT_NEAR(db1sqad(s.t, s.c, s.n, s.k, a, b, iflag, work), fi(b) - fi(a), 1e-11);
    EXPECT_EQ(iflag, 0);
    EXPECT_NEAR(db1sqad(s.t, s.c, s.n, s.k, b, a, iflag, work), fi(a) - fi(b), 1e-11);
  }
  const spline1 s = fit1(9, 4, p3);
  const double a = s.x[1] - 0.1, b = s.x[7];
  EXPECT_EQ(db1sqad(s.t, s.c, s.n, s.k, a, a, iflag, work), 0.0);
  EXPECT_EQ(iflag, 0);
  // The whole range up to the right end knot.
  EXPECT_NEAR(db1sqad(s.t, s.c, s.n, s.k, s.t[3], s.t[9], iflag, work), ip3(s.t[9]) - ip3(s.t[3]),
              1e-11);
  db1sqad(s.t, s.c, s.n, 21, a, b, iflag, work);
  EXPECT_EQ(iflag, 901);
  db1sqad(s.t, s.c, 3, 4, a, b, iflag, work);
  EXPECT_EQ(iflag, 902);
  db1sqad(s.t, s.c, s.n, s.k, a, s.t[9] + 0.1, iflag, work);
  EXPECT_EQ(iflag, 903);

  // Function times spline derivative: 1 x spline, x x spline', and limits.
  const auto one = [](double) { return 1.0; };
  const auto ident = [](double u) { return u; };
  EXPECT_NEAR(db1fqad(one, s.t, s.c, s.n, s.k, 0, a, b, 1e-12, iflag, work), ip3(b) - ip3(a),
              1e-10);
  EXPECT_EQ(iflag, 0);
  // Integral of u p'(u) = [u p(u)] - integral of p.
  const double exact = (b * p3(b) - a * p3(a)) - (ip3(b) - ip3(a));
  EXPECT_NEAR(db1fqad(ident, s.t, s.c, s.n, s.k, 1, a, b, 1e-12, iflag, work), exact, 1e-10);
  EXPECT_NEAR(db1fqad(ident, s.t, s.c, s.n, s.k, 1, b, a, 1e-12, iflag, work), -exact, 1e-10);
  // Upper limit exactly on an interior knot.
  EXPECT_NEAR(db1fqad(one, s.t, s.c, s.n, s.k, 0, a, s.t[6], 1e-12, iflag, work),
              ip3(s.t[6]) - ip3(a), 1e-10);
  // A first piece too short to integrate (its ends agree to 1e-14) adds
  // nothing; the rest of the range is integrated as usual.
  const double kt = s.t[8];
  ASSERT_GT(std::abs(kt), 0.05);
  EXPECT_NEAR(
      db1fqad(one, s.t, s.c, s.n, s.k, 0, kt - 1e-14 * std::abs(kt), s.x[8], 1e-12, iflag, work),
      ip3(s.x[8]) - ip3(kt), 1e-10);
  EXPECT_EQ(iflag, 0);
  // A smooth non-polynomial weight against a fine reference quadrature.
  const auto ex = [](double u) { return std::exp(-u * u); };
  double ref = 0.0;
  const int m = 2000;  // composite Simpson, error far below the tolerance
  const double h = (b - a) / m;
  for (int i = 0; i <= m; ++i) {
    const double u = a + i * h;
    ref += (i == 0 || i == m ? 1.0 : (i % 2 ? 4.0 : 2.0)) * ex(u) * p3(u) * h / 3.0;
  }
  EXPECT_NEAR(db1fqad(ex, s.t, s.c, s.n, s.k, 0, a, b, 1e-10, iflag, work), ref, 1e-8);
  EXPECT_EQ(iflag, 0);

  struct {
    int k, n, idx;
    double x2, tol;
    int code;
  } const bad[] = {{0, 9, 0, 1.0, 1e-8, 1001}, {4, 3, 0, 1.0, 1e-8, 1002},
                   {4, 9, 4, 1.0, 1e-8, 1003}, {4, 9, -1, 1.0, 1e-8, 1003},
                   {4, 9, 0, 1.0, 0.2, 1005},  {4, 9, 0, 1.0, 1e-17, 1005},
                   {4, 9, 0, 99.0, 1e-8, 1004}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(db1fqad(one, s.t, s.c, c.n, c.k, c.idx, a, c.x2, c.tol, iflag, work), 0.0);
    EXPECT_EQ(iflag, c.code);
  }
}

}  // namespace
}  // namespace quorvin
