#pragma once
// B-spline interpolation on rectilinear grids: tensor-product fits and
// evaluations in one to six dimensions, the cubic interpolant with prescribed
// end derivatives, basis values and derivatives, and integrals of
// one-dimensional splines.
//
// Conventions of the whole module:
//  - An axis of n abscissae x[0..n-1] (strictly increasing) and order k
//    (polynomial degree k-1; 4 is cubic) has n coefficients and n+k knots
//    t[0..n+k-1]; the spline is defined on [t[k-1], t[n]].
//  - Multi-dimensional data and coefficients are flat arrays with the FIRST
//    index fastest (x, then y, z, q, r, s), carried with their extents
//    (nd_span / nd_cspan).
//  - Knot-interval indices (ileft) are 0-based: t[ileft] <= x < t[ileft+1].
//    The saved search words (inbv, ilo) are 0-based too; a caller starts
//    them at 0. They only speed up the searches: any value >= 0 gives the
//    same results.
//  - Every routine reports through an integer status (iflag; 0 = success,
//    the codes listed by get_status_message otherwise). Nothing prints,
//    stops or throws; a failed evaluation or integral returns 0, a failed
//    fit leaves partial coefficients. Only a failed allocation of a fit's
//    scratch (std::bad_alloc) leaves a routine abnormally.
//  - The routines keep no state: concurrent callers each pass their own
//    saved index words, evaluation scratch and status words; knots and
//    coefficients are only read by evaluations and integrals.

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace quorvin {

// A flat array with the extents of its dimensions, first index fastest.
template <std::size_t D>
struct nd_cspan {
  std::span<const double> v;
  std::array<int, D> ext{};
};

template <std::size_t D>
struct nd_span {
  std::span<double> v;
  std::array<int, D> ext{};
  operator nd_cspan<D>() const { return {v, ext}; }
};

// ---- status texts -------------------------------------------------------------

// Text of a status code (axis letters x, y, z, q, r, s for dimensions 1 to 6).
std::string get_status_message(int iflag);

// ---- one-dimensional building blocks -----------------------------------------

// Default knots of order k on n abscissae: k-fold knot at x[0], k right end
// knots one tenth of the last spacing beyond x[n-1], interior knots at the
// abscissae (even k) or midway between them (odd k). Writes nothing when
// n < 2, k < 1 or an array is too short.
void dbknot(std::span<const double> x, int n, int k, std::span<double> t);

// Interval search: ileft with xt[ileft] <= x < xt[ileft+1] among the first lxt
// knots, starting from the saved word ilo. mflag -1 (ileft = 0) when x is
// below xt[0], -2 (ileft = lxt-1) when x is at or above xt[lxt-1], else 0.
// With extrap, x below the range is searched as xt[0] and x above it just
// below xt[lxt-1].
void dintrv(std::span<const double> xt, int lxt, double x, int& ilo, int& ileft, int& mflag,
            bool extrap = false);

// Values of the jhigh B-splines of order jhigh that do not vanish on
// [t[ileft], t[ileft+1]), at x. index 1 starts from order 1; index 2 raises
// the order reached (kept in iwork) of the values already in vnikx.
// vnikx holds k values, work 2k.
void dbspvn(std::span<const double> t, int jhigh, int k, int index, double x, int ileft,
            std::span<double> vnikx, std::span<double> work, int& iwork, int& iflag);

// Values and derivatives of the k B-splines of order k that do not vanish on
// [t[ileft], t[ileft+1]): vnikx[i + m*ldvnik] is the m-th derivative
// (m = 0..nderiv-1) of spline ileft-k+1+i at x. work holds (k+1)(k+2)/2 values.
void dbspvd(std::span<const double> t, int k, int nderiv, double x, int ileft, int ldvnik,
            std::span<double> vnikx, std::span<double> work, int& iflag);

// Banded LU factorisation without pivoting, in place. W is nroww x nrow,
// column-major; A(i, c) lives in W(i - c + nbandu, c) (0-based), so row
// nbandu is the diagonal. iflag 1 on success, 2 on a zero pivot.
void dbnfac(std::span<double> w, int nroww, int nrow, int nbandl, int nbandu, int& iflag);

// Solves with the factors of dbnfac; b is overwritten by the solution.
void dbnslv(std::span<const double> w, int nroww, int nrow, int nbandl, int nbandu,
            std::span<double> b);

// Coefficients of nf data sets along one axis: data set m is
// fcn[m*ldf .. m*ldf+n-1]; the result is stored transposed,
// bcoef[m + i*nf] = coefficient i of data set m. work holds 2k(n+1) values.
// The collocation matrix is factored once and reused for every data set.
void dbtpcf(std::span<const double> x, int n, std::span<const double> fcn, int ldf, int nf,
            std::span<const double> t, int k, std::span<double> bcoef, std::span<double> work,
            int& iflag);

// Value of derivative ideriv of the spline (t, a, n, k) at x. work holds 3k
// values. With extrap a point outside [t[k-1], t[n]] is evaluated by the
// polynomial of the end interval. Arrays shorter than n+k knots or n
// coefficients are refused with 501 before any read.
double dbvalu(std::span<const double> t, std::span<const double> a, int n, int k, int ideriv,
              double x, int& inbv, std::span<double> work, int& iflag, bool extrap = false);

// ---- input checks -------------------------------------------------------------

// Tests of one axis (0-based axis number a): count, abscissae, order and
// knots; widen (0 or 2) enlarges the order and knot count (cubic interpolant
// with end conditions). Returns 0 or the axis's code.
int check(int axis, int n, int k, std::span<const double> x, std::span<const double> t, int iknot,
          int widen);

// Every axis, then the data extents, then the coefficient extents.
template <std::size_t D>
bool check_inputs(int iknot, int& iflag, const std::array<int, D>& n, const std::array<int, D>& k,
                  const std::array<std::span<const double>, D>& x,
                  const std::array<std::span<const double>, D>& t, nd_cspan<D> fcn,
                  nd_cspan<D> bcoef, bool widen = false);

// 0 when x lies in [t[0], t[last]] or extrap is set; 600 + dimension (1-based) otherwise.
int check_value(double x, std::span<const double> t, int dimension, bool extrap = false);

// ---- fits ---------------------------------------------------------------------

// iknot 0: knots computed by dbknot into t; 1: knots supplied in t.
void db1ink_default(std::span<const double> x, int nx, std::span<const double> fcn, int kx,
                    int iknot, std::span<double> tx, std::span<double> bcoef, int& iflag);

// Cubic interpolant with end conditions (kx must be 4): tx holds nx+6 knots,
// bcoef nx+2 coefficients; ibcl/ibcr 1 = first, 2 = second derivative
// prescribed (fbcl, fbcr); kntopt chooses the outer knots (dbint4).
void db1ink_alt(std::span<const double> x, int nx, std::span<const double> fcn, int kx, int ibcl,
                int ibcr, double fbcl, double fbcr, int kntopt, std::span<double> tx,
                std::span<double> bcoef, int& iflag);
// The same with the three outer knots at each end given (tleft, tright).
void db1ink_alt_2(std::span<const double> x, int nx, std::span<const double> fcn, int kx, int ibcl,
                  int ibcr, double fbcl, double fbcr, std::span<const double> tleft,
                  std::span<const double> tright, std::span<double> tx, std::span<double> bcoef,
                  int& iflag);

void db2ink(std::span<const double> x, int nx, std::span<const double> y, int ny, nd_cspan<2> fcn,
            int kx, int ky, int iknot, std::span<double> tx, std::span<double> ty, nd_span<2> bcoef,
            int& iflag);

void db3ink(std::span<const double> x, int nx, std::span<const double> y, int ny,
            std::span<const double> z, int nz, nd_cspan<3> fcn, int kx, int ky, int kz, int iknot,
            std::span<double> tx, std::span<double> ty, std::span<double> tz, nd_span<3> bcoef,
            int& iflag);

// Fit of dimension D (1..6) with the axes grouped: abscissae, counts, orders
// and knots per axis in the order x, y, z, q, r, s. The passes run in place
// in bcoef (no copy of the data besides the coefficients), one axis after
// the other, each in parallel over its lines.
template <std::size_t D>
void dbnink(const std::array<std::span<const double>, D>& x, const std::array<int, D>& n,
            nd_cspan<D> fcn, const std::array<int, D>& k, int iknot,
            const std::array<std::span<double>, D>& t, nd_span<D> bcoef, int& iflag);

inline void db4ink(const std::array<std::span<const double>, 4>& x, const std::array<int, 4>& n,
                   nd_cspan<4> fcn, const std::array<int, 4>& k, int iknot,
                   const std::array<std::span<double>, 4>& t, nd_span<4> bcoef, int& iflag) {
  dbnink<4>(x, n, fcn, k, iknot, t, bcoef, iflag);
}
inline void db5ink(const std::array<std::span<const double>, 5>& x, const std::array<int, 5>& n,
                   nd_cspan<5> fcn, const std::array<int, 5>& k, int iknot,
                   const std::array<std::span<double>, 5>& t, nd_span<5> bcoef, int& iflag) {
  dbnink<5>(x, n, fcn, k, iknot, t, bcoef, iflag);
}
inline void db6ink(const std::array<std::span<const double>, 6>& x, const std::array<int, 6>& n,
                   nd_cspan<6> fcn, const std::array<int, 6>& k, int iknot,
                   const std::array<std::span<double>, 6>& t, nd_span<6> bcoef, int& iflag) {
  dbnink<6>(x, n, fcn, k, iknot, t, bcoef, iflag);
}

// Solves the interpolation conditions along one axis of an array in place.
// The array a is viewed as (inner, n, outer) with inner fastest; each of the
// inner*outer lines along the middle index is replaced by the coefficients of
// the order-k spline on knots t interpolating it at x. Returns 0, the
// collocation statuses (100..104, 201..204), 301 for an empty array or 800
// when a does not hold inner*n*outer values. Parallel over lines (OpenMP, on
// nthreads threads, 0 = the runtime's default) when the array is large;
// results do not depend on the thread count.
int fit_axis_in_place(std::span<const double> x, int n, std::span<const double> t, int k,
                      std::span<double> a, std::size_t inner, std::size_t outer, int nthreads = 0);

// ---- evaluations ----------------------------------------------------------------

// Derivative idx of the 1D spline at xval (work: 3*kx values).
double db1val_default(double xval, int idx, std::span<const double> tx, int nx, int kx,
                      std::span<const double> bcoef, int& iflag, int& inbvx, std::span<double> work,
                      bool extrap = false);
// The same; the fourth argument (a knot count) is not used.
double db1val_alt(double xval, int idx, std::span<const double> tx, int unused, int nx, int kx,
                  std::span<const double> bcoef, int& iflag, int& inbvx, std::span<double> work,
                  bool extrap = false);

// temp1: ky values; work: 3*max(kx, ky).
double db2val(double xval, double yval, int idx, int idy, std::span<const double> tx,
              std::span<const double> ty, int nx, int ny, int kx, int ky, nd_cspan<2> bcoef,
              int& iflag, int& inbvx, int& inbvy, int& iloy, std::span<double> temp1,
              std::span<double> work, bool extrap = false);

// Partial derivative (idx, idy, idz) of the 3D spline at a point.
// temp1: ky*kz values, temp2: kz, work: 3*max(kx, ky, kz).
double db3val(double xval, double yval, double zval, int idx, int idy, int idz,
              std::span<const double> tx, std::span<const double> ty, std::span<const double> tz,
              int nx, int ny, int nz, int kx, int ky, int kz, nd_cspan<3> bcoef, int& iflag,
              int& inbvx, int& inbvy, int& inbvz, int& iloy, int& iloz, std::span<double> temp1,
              std::span<double> temp2, std::span<double> work, bool extrap = false);

// Evaluation of dimension D (1..6) with the axes grouped. temp[m] (m = 0..D-2)
// holds the product of the orders of the axes after axis m; work 3*max(k).
// Knot arrays shorter than n+k give 501..506 and coefficient extents other
// than the counts 800..805, before any read; scratch that is too small is
// replaced by the routine's own. A point between the end knots of an axis
// whose end knots are not repeated (supplied knots) is refused as dbvalu
// would refuse it (404, 405, 406) unless extrap is set.
template <std::size_t D>
double dbnval(const std::array<double, D>& val, const std::array<int, D>& id,
              const std::array<std::span<const double>, D>& t, const std::array<int, D>& n,
              const std::array<int, D>& k, nd_cspan<D> bcoef, int& iflag, std::array<int, D>& inbv,
              std::array<int, D - 1>& ilo, const std::array<std::span<double>, D - 1>& temp,
              std::span<double> work, bool extrap = false);

inline double db4val(const std::array<double, 4>& val, const std::array<int, 4>& id,
                     const std::array<std::span<const double>, 4>& t, const std::array<int, 4>& n,
                     const std::array<int, 4>& k, nd_cspan<4> bcoef, int& iflag,
                     std::array<int, 4>& inbv, std::array<int, 3>& ilo,
                     const std::array<std::span<double>, 3>& temp, std::span<double> work,
                     bool extrap = false) {
  return dbnval<4>(val, id, t, n, k, bcoef, iflag, inbv, ilo, temp, work, extrap);
}
inline double db5val(const std::array<double, 5>& val, const std::array<int, 5>& id,
                     const std::array<std::span<const double>, 5>& t, const std::array<int, 5>& n,
                     const std::array<int, 5>& k, nd_cspan<5> bcoef, int& iflag,
                     std::array<int, 5>& inbv, std::array<int, 4>& ilo,
                     const std::array<std::span<double>, 4>& temp, std::span<double> work,
                     bool extrap = false) {
  return dbnval<5>(val, id, t, n, k, bcoef, iflag, inbv, ilo, temp, work, extrap);
}
inline double db6val(const std::array<double, 6>& val, const std::array<int, 6>& id,
                     const std::array<std::span<const double>, 6>& t, const std::array<int, 6>& n,
                     const std::array<int, 6>& k, nd_cspan<6> bcoef, int& iflag,
                     std::array<int, 6>& inbv, std::array<int, 5>& ilo,
                     const std::array<std::span<double>, 5>& temp, std::span<double> work,
                     bool extrap = false) {
  return dbnval<6>(val, id, t, n, k, bcoef, iflag, inbv, ilo, temp, work, extrap);
}

// ---- fast cubic kernels (order 4) ----------------------------------------------

// Knot interval used to evaluate at x: the 0-based l in k-1..n-1 with
// t[l] <= x < t[l+1]; x at t[n] takes the last interval (left limit), points
// outside [t[k-1], t[n]] the end interval (its polynomial is extended).
// t holds n+k non-decreasing knots with t[k-1] < t[k] ... as a fit leaves them.
int bspline_interval(std::span<const double> t, int n, int k, double x) noexcept;
// The same result, found by walking from a guessed interval (cheap when the
// guess is within a few intervals, e.g. from the node index of a point).
inline int bspline_interval(std::span<const double> t, int n, int k, double x, int guess) noexcept {
  int l = guess < k - 1 ? k - 1 : (guess > n - 1 ? n - 1 : guess);
  while (l > k - 1 && x < t[l]) --l;
  while (l < n - 1 && x >= t[l + 1]) ++l;
  return l;
}

// Values b[r] of the four cubic B-splines l-3+r (r = 0..3) that do not vanish
// on [t[l], t[l+1]), at x (3 <= l, l+4 <= knot count): the Cox-de Boor
// recurrence through orders 2, 3 and 4 (the arithmetic of dbspvn).
inline void cubic_basis(const double* t, int l, double x, double (&b)[4]) noexcept {
  const double dr1 = t[l + 1] - x, dr2 = t[l + 2] - x, dr3 = t[l + 3] - x;
  const double dl1 = x - t[l], dl2 = x - t[l - 1], dl3 = x - t[l - 2];
  const double v = 1.0 / (dr1 + dl1);
  const double b0 = dr1 * v, b1 = dl1 * v;
  double s0 = b0 / (dr1 + dl2);
  double s1 = b1 / (dr2 + dl1);
  const double c0 = dr1 * s0, c1 = dl2 * s0 + dr2 * s1, c2 = dl1 * s1;
  s0 = c0 / (dr1 + dl3);
  s1 = c1 / (dr2 + dl2);
  const double s2 = c2 / (dr3 + dl1);
  b[0] = dr1 * s0;
  b[1] = dl3 * s0 + dr2 * s1;
  b[2] = dl2 * s1 + dr3 * s2;
  b[3] = dl1 * s2;
}

// The same with their first and second derivatives: b[d][r] is derivative d
// of spline l-3+r, from B'(i,m) = (m-1) [B(i,m-1)/(t(i+m-1)-t(i)) -
// B(i+1,m-1)/(t(i+m)-t(i+1))] applied once and twice.
inline void cubic_basis_d2(const double* t, int l, double x, double (&b)[3][4]) noexcept {
  const double dr1 = t[l + 1] - x, dr2 = t[l + 2] - x, dr3 = t[l + 3] - x;
  const double dl1 = x - t[l], dl2 = x - t[l - 1], dl3 = x - t[l - 2];
  // Order 2: splines l-1, l.
  const double v = 1.0 / (dr1 + dl1);
  const double n20 = dr1 * v, n21 = dl1 * v;
  // Order 3: splines l-2, l-1, l.
  double s0 = n20 / (dr1 + dl2);
  double s1 = n21 / (dr2 + dl1);
  const double n30 = dr1 * s0, n31 = dl2 * s0 + dr2 * s1, n32 = dl1 * s1;
  // Order 4: splines l-3..l.
  const double w0 = 1.0 / (dr1 + dl3), w1 = 1.0 / (dr2 + dl2), w2 = 1.0 / (dr3 + dl1);
  s0 = n30 * w0;
  s1 = n31 * w1;
  const double s2 = n32 * w2;
  b[0][0] = dr1 * s0;
  b[0][1] = dl3 * s0 + dr2 * s1;
  b[0][2] = dl2 * s1 + dr3 * s2;
  b[0][3] = dl1 * s2;
  // First derivatives: quotients of the order-3 values by their support
  // lengths t[l+1+r] - t[l-2+r] (= the denominators above).
  b[1][0] = -3.0 * s0;
  b[1][1] = 3.0 * (s0 - s1);
  b[1][2] = 3.0 * (s1 - s2);
  b[1][3] = 3.0 * s2;
  // Second derivatives: first derivatives of the order-3 splines from the
  // order-2 values, then the same quotients.
  const double q0 = n20 / (dr1 + dl2), q1 = n21 / (dr2 + dl1);
  const double p0 = -2.0 * q0 * w0, p1 = 2.0 * (q0 - q1) * w1, p2 = 2.0 * q1 * w2;
  b[2][0] = -3.0 * p0;
  b[2][1] = 3.0 * (p0 - p1);
  b[2][2] = 3.0 * (p1 - p2);
  b[2][3] = 3.0 * p2;
}

// ---- cubic interpolant with end conditions ------------------------------------------

// ndata points give n = ndata+2 coefficients of order k = 4 on ndata+6 knots;
// w is 5 x (ndata+2). Statuses 2001..2007 or those of dbspvd.
void dbint4(std::span<const double> x, std::span<const double> y, int ndata, int ibcl, int ibcr,
            double fbcl, double fbcr, int kntopt, std::span<const double> tleft,
            std::span<const double> tright, std::span<double> t, std::span<double> bcoef, int& n,
            int& k, std::span<double> w, int& iflag);

// ---- integrals ------------------------------------------------------------------

// Integral of the spline from x1 to x2 (Gauss-Legendre, exact on every
// polynomial piece). work: 3*kx values. Statuses 901..903 or those of dbvalu.
double db1sqad(std::span<const double> tx, std::span<const double> bcoef, int nx, int kx, double x1,
               double x2, int& iflag, std::span<double> work);

// Integral of fun(x) times derivative idx of the spline from x1 to x2,
// adaptive 8-point Gauss-Legendre on every knot interval to the relative
// tolerance tol. Statuses 1001..1005, 1101, 1102 or those of dbvalu.
double db1fqad(const std::function<double(double)>& fun, std::span<const double> tx,
               std::span<const double> bcoef, int nx, int kx, int idx, double x1, double x2,
               double tol, int& iflag, std::span<double> work);

}  // namespace quorvin
