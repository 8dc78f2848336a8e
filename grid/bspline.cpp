// B-spline fits, evaluations, basis values and integrals (see bspline.hpp).
#include "grid/bspline.hpp"

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "numerics/formatted_io.hpp"

namespace quorvin {

namespace {

// Fits B-splines to data on grids of one to six axes, evaluates them and their derivatives, and
// integrates one-dimensional splines, alone or times a function. A fit checks its input, computes
// knots if asked, builds a banded matrix of basis values, factors it once per axis and solves all
// grid lines with it. An evaluation finds the knot interval with dintrv and lets dbvalu reduce the
// coefficients axis by axis. Failures travel as integer codes that get_status_message turns into
// text. Search hints such as ilo and inbv belong to the caller and carry the last interval from
// one call to the next.
constexpr char axis_letter[] = "xyzqrs";

// Fortran SPACING of a double: distance to the next representable number
// of the same exponent, 2^(e-53) with the mantissa in [0.5, 1).
double spacing(double x) {
  // Zero has no exponent to work from (frexp would give e = 0 and a result of 2^-53), so the
  // smallest normal number stands in.
  if (x == 0.0) return DBL_MIN;
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  int e = 0;
  std::frexp(x, &e);
  // For x = 1.0 frexp gives 0.5 and e = 1, so the result is 2^-52. The lower limit of -1022 keeps
  // the result from falling below DBL_MIN when x is tiny.
  return std::ldexp(1.0, std::max(e - 53, -1022));
}

// Negative extents count as zero. The product then becomes 0 instead of wrapping to a huge
// unsigned value, and the size comparisons that use it see a mismatch with a non-empty array.
template <std::size_t D>
std::size_t product(const std::array<int, D>& a) {
  std::size_t p = 1;
  for (int v : a) p *= static_cast<std::size_t>(std::max(v, 0));
  return p;
}

// Band entry W(row, col) of an nroww-row column-major band (0-based).
inline double& band(std::span<double> w, int nroww, int row, int col) {
  // The row here is a row of the band, not of the matrix: matrix entry (r, c) is found at band row
  // r - c + (number of upper bands).
  return w[static_cast<std::size_t>(row) + static_cast<std::size_t>(col) * nroww];
}
inline double band(std::span<const double> w, int nroww, int row, int col) {
  return w[static_cast<std::size_t>(row) + static_cast<std::size_t>(col) * nroww];
}

// Collocation matrix of order k on knots t at the abscissae x, in band form
// ((2k-1) x n, diagonal in row k-1), factored by dbnfac. vnik holds k values,
// spvn 2k. Returns 0 or the status of the failing step.
int collocation_factor(std::span<const double> x, int n, std::span<const double> t, int k,
                       std::span<double> w, std::span<double> vnik, std::span<double> spvn) {
  if (k < 1) return 100;
  if (n < k) return 101;
  // The negated comparison also rejects NaN abscissae, for which x[i-1] < x[i] is false.
  for (int i = 1; i < n; ++i)
    if (!(x[i - 1] < x[i])) return 102;
  const int nroww = 2 * k - 1;
  // Each row receives just k basis values below, but the factorization reads the whole band, so
  // leftovers from a reused work array must be cleared first.
  std::fill(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(nroww) * n, 0.0);
  // Since x increases, left never has to move back between rows, and the knot search over all rows
  // together is one forward sweep.
  int left = k - 1;
  for (int i = 0; i < n; ++i) {
    const double taui = x[i];
    // Basis function i must be non-zero at x[i], which confines the interval to i..i+k-1. The cap
    // at n keeps it among the intervals that have k coefficients.
    const int ilp1mx = std::min(i + k, n);
    left = std::max(left, i);
    if (taui < t[left]) return 103;
    // left in i..i+k-1 with t[left] <= taui < t[left+1]; singular when impossible.
    while (taui >= t[left + 1]) {
      ++left;
      // The search has run past the last permitted interval, so it steps back by one. An abscissa
      // equal to that interval's right end is still accepted and gets the left limit of the basis;
      // one beyond it would make the matrix singular.
      if (left >= ilp1mx) {
        --left;
        if (taui > t[left + 1]) return 103;
        break;
      }
    }
    int iwork = 0, st = 0;
    dbspvn(t, k, k, 1, taui, left, vnik, spvn, iwork, st);
    if (st != 0) return st;
    for (int j = 0; j < k; ++j) {
      // The k values belong to columns left-k+1..left of row i. With k = 4, i = 3 and left = 5 the
      // columns are 2..5 and the band rows 4, 3, 2, 1; the diagonal, column 3, lands in row k-1 =
      // 3. The limits on left keep the band row within 0..2k-2.
      const int c = left - k + 1 + j;
      band(w, nroww, i - c + k - 1, c) = vnik[j];
    }
  }
  int fl = 0;
  dbnfac(w, nroww, n, k - 1, k - 1, fl);
  return fl == 2 ? 104 : 0;
}

// Solves the factored band system (order k, n unknowns) for len columns at
// once: row i of the right-hand sides is rows[i*stride .. i*stride+len-1].
// Per element the operations are those of dbnslv, in the same order.
void solve_rows(std::span<const double> w, int n, int k, double* rows, std::size_t stride,
                std::size_t len) {
  const int nroww = 2 * k - 1;
  const int mid = k - 1;
  const auto band_at = [&](int r, int c) {
    return w[static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * nroww];
  };
  // Forward elimination with the unit lower factor.
  for (int i = 0; i + 1 < n; ++i) {
    // The last rows have fewer than k-1 rows below them, so the elimination is cut off at the
    // bottom of the matrix.
    const int jmax = std::min(k - 1, n - 1 - i);
    const double* ri = rows + static_cast<std::size_t>(i) * stride;
    for (int j = 1; j <= jmax; ++j) {
      const double l = band_at(mid + j, i);
      double* rj = rows + static_cast<std::size_t>(i + j) * stride;
      // The loop over p is innermost, so one multiplier is applied to len adjacent values. The
      // right-hand sides do not mix, which lets separate column ranges be solved independently.
      for (std::size_t p = 0; p < len; ++p) rj[p] -= ri[p] * l;
    }
  }
  // Back substitution with the upper factor.
  for (int i = n - 1; i >= 1; --i) {
    double* ri = rows + static_cast<std::size_t>(i) * stride;
    const double d = band_at(mid, i);
    // Row i must be divided by its pivot before it is subtracted from the rows above, because
    // those updates use the finished solution values.
    for (std::size_t p = 0; p < len; ++p) ri[p] /= d;
    const int jmax = std::min(k - 1, i);
    for (int j = 1; j <= jmax; ++j) {
      const double l = band_at(mid - j, i);
      double* rij = rows + static_cast<std::size_t>(i - j) * stride;
      for (std::size_t p = 0; p < len; ++p) rij[p] -= ri[p] * l;
    }
  }
  // Row 0 has nothing above it to update, so just its division remains. This also covers n = 1,
  // where both loops are skipped.
  const double d0 = band_at(mid, 0);
  for (std::size_t p = 0; p < len; ++p) rows[p] /= d0;
}

// Solves for all lines of an (inner, n, outer) array. A unit of work is one
// outer block and a chunk of contiguous inner columns, so the row operations
// run on contiguous memory; lines that are themselves contiguous (inner = 1)
// are gathered in groups into a small transposed buffer for the same effect.
void solve_lines(std::span<const double> w, int n, int k, double* a, std::size_t inner,
                 std::size_t outer, int nthreads) {
  constexpr std::size_t chunk = 256;  // columns per unit
  constexpr std::size_t group = 16;   // contiguous lines per unit
  const bool gather = inner == 1;
  // With inner = 600 there are 3 chunks per outer block, of 256, 256 and 88 columns. Rounding up
  // keeps the short remainder as a unit of its own.
  const std::size_t nchunks = gather ? 1 : (inner + chunk - 1) / chunk;
  const std::size_t nblocks = gather ? (outer + group - 1) / group : outer;
  const long long units = static_cast<long long>(nblocks * nchunks);
  // Small jobs stay on one thread, judged by the number of values times the order. The product is
  // formed in double so that it cannot overflow an integer type.
  const bool parallel = static_cast<double>(inner) * static_cast<double>(outer) * n * k > 2.0e5;
  const int nt = nthreads > 0 ? nthreads : omp_get_max_threads();
  const std::size_t nn = static_cast<std::size_t>(n);
  // Gather buffers of every thread, allocated before the region.
  std::vector<double> bufs(gather ? nn * group * static_cast<std::size_t>(parallel ? nt : 1) : 0);
#pragma omp parallel num_threads(nt) if (parallel)
  {
    // Each thread owns one slice of nn * group values. When the region runs serially the team has
    // one thread, numbered 0, which matches the single slice allocated for that case.
    double* buf = bufs.data() + (gather ? nn * group * omp_get_thread_num() : 0);
#pragma omp for schedule(dynamic, 2)
    // Units cover disjoint elements of a and share w read-only, so they may run in any order
    // without locking.
    for (long long u = 0; u < units; ++u) {
      if (gather) {
        const std::size_t o0 = static_cast<std::size_t>(u) * group;
        // The last group may hold fewer than 16 lines. The buffer keeps its stride of 16 and just
        // the first len columns are solved and copied back.
        const std::size_t len = std::min(group, outer - o0);
        double* lines = a + o0 * nn;
        for (std::size_t g = 0; g < len; ++g)
          for (std::size_t i = 0; i < nn; ++i) buf[i * group + g] = lines[g * nn + i];
        solve_rows(w, n, k, buf, group, len);
        for (std::size_t g = 0; g < len; ++g)
          for (std::size_t i = 0; i < nn; ++i) lines[g * nn + i] = buf[i * group + g];
      } else {
        // The unit number encodes both the block and the chunk. With 3 chunks per block, unit 4 is
        // outer block 1 and the chunk that starts at column 256.
        const std::size_t o = static_cast<std::size_t>(u) / nchunks;
        const std::size_t p0 = (static_cast<std::size_t>(u) % nchunks) * chunk;
        solve_rows(w, n, k, a + o * inner * nn + p0, inner, std::min(chunk, inner - p0));
      }
    }
  }
}

}  // namespace

// ---- status texts -------------------------------------------------------------

std::string get_status_message(int iflag) {
  const auto letter = [](int a) { return std::string(1, axis_letter[a]); };
  const auto digit = [](int a) { return std::string(1, static_cast<char>('1' + a)); };
  // Codes with a fixed text are matched first. The range tests after the switch decode the codes
  // that carry an axis number.
  switch (iflag) {
    case 0: return "Successful execution";
    case 1: return "Error in evaluate_*d: class is not initialized";
    case 2: return "Error in db*ink: iknot out of range";
    case 100: return "Error in dbintk: k does not satisfy k>=1";
    case 101: return "Error in dbintk: n does not satisfy n>=k";
    case 102: return "Error in dbintk: x(i) does not satisfy x(i)<x(i+1) for some i";
    case 103:
      return "Error in dbintk: some abscissa was not in the support of the corresponding basis "
             "function and the system is singular";
    case 104:
      return "Error in dbintk: the system of solver detects a singular system although the "
             "theoretical conditions for a solution were satisfied";
    case 201: return "Error in dbspvn: k does not satisfy k>=1";
    case 202: return "Error in dbspvn: jhigh does not satisfy 1<=jhigh<=k";
    case 203: return "Error in dbspvn: index is not 1 or 2";
    case 204: return "Error in dbspvn: x does not satisfy t(ileft)<=x<=t(ileft+1)";
    case 301: return "Error in dbtpcf: n should be > 0";
    case 401: return "Error in dbvalu: k does not satisfy k>=1";
    case 402: return "Error in dbvalu: n does not satisfy n>=k";
    case 403: return "Error in dbvalu: ideriv does not satisfy 0<=ideriv<k";
    case 404: return "Error in dbvalu: x is not greater than or equal to t(k)";
    case 405: return "Error in dbvalu: x is not less than or equal to t(n+1)";
    case 406: return "Error in dbvalu: a left limiting value cannot be obtained at t(k)";
    case 806: return "Error in dbint4: currently, only k=4 can be used";
    case 901: return "Error in dbsqad: k does not satisfy 1<=k<=20";
    case 902: return "Error in dbsqad: n does not satisfy n>=k";
    case 903: return "Error in dbsqad: x1 or x2 or both do not satisfy t(k)<=x<=t(n+1)";
    case 1001: return "Error in dbfqad: k does not satisfy k>=1";
    case 1002: return "Error in dbfqad: n does not satisfy n>=k";
    case 1003: return "Error in dbfqad: d does not satisfy 0<=id<k";
    case 1004: return "Error in dbfqad: x1 or x2 or both do not satisfy t(k)<=x<=t(n+1)";
    case 1005: return "Error in dbfqad: tol is less than dtol or greater than 0.1";
    case 1101:
      return "Warning in dbsgq8: a and b are too nearly equal to allow normal integration.";
    case 1102: return "Error in dbsgq8: ans is probably insufficiently accurate.";
    case 2001: return "Error in dbint4: ndata is less than 2";
    case 2002: return "Error in dbint4: x values are not distinct or not ordered";
    case 2003: return "Error in dbint4: ibcl is not 1 or 2";
    case 2004: return "Error in dbint4: ibcr is not 1 or 2";
    case 2005: return "Error in dbint4: kntopt is not 1, 2, or 3";
    case 2006: return "Error in dbint4: knot input through tleft, tright is not ordered properly";
    case 2007: return "Error in dbint4: the system of equations is singular";
    case 3001: return "Error in dbspvd: k does not satisfy k>=1";
    case 3002: return "Error in dbspvd: nderiv does not satisfy 1<=nderiv<=k";
    case 3003: return "Error in dbspvd: ldvnik does not satisfy ldvnik>=k";
    case -1: return "Error in dintrv: x < xt(1_ip)";
    case -2: return "Error in dintrv: x >= xt(lxt)";
    default: break;
  }
  // Each axis owns four consecutive codes, in the order n, k, x, t. Code 12 gives (12-3)/4 = 2,
  // the letter z, and (12-3)%4 = 1, the order, so it reads as kz out of range. The function check
  // produces the same numbering.
  if (iflag >= 3 && iflag <= 26) {
    const int a = (iflag - 3) / 4;
    const std::string c = letter(a);
    switch ((iflag - 3) % 4) {
      case 0: return "Error in db*ink: n" + c + " out of range";
      case 1: return "Error in db*ink: k" + c + " out of range";
      case 2: return "Error in db*ink: " + c + " not strictly increasing";
      default: return "Error in db*ink: t" + c + " not non-decreasing";
    }
  }
  if (iflag >= 501 && iflag <= 506) {
    const std::string c = letter(iflag - 501);
    return "Error in initialize_*d_specify_knots: t" + c + " is not the correct size (k" + c +
           "+n" + c + ")";
  }
  // These codes come from check_value, which adds a dimension counted from 1 to 600, whereas the
  // 700 and 800 groups count axes from 0.
  if (iflag >= 601 && iflag <= 606)
    return "Error in db*val: " + letter(iflag - 601) + " value out of bounds";
  if (iflag >= 700 && iflag <= 705)
    return "Error in db*ink: size(" + letter(iflag - 700) + ") /= size(fcn," + digit(iflag - 700) +
           ")";
  if (iflag >= 706 && iflag <= 711) {
    const std::string c = letter(iflag - 706);
    return "Error in db*ink: size(" + c + ") /= n" + c;
  }
  if (iflag >= 712 && iflag <= 717) {
    const std::string c = letter(iflag - 712);
    return "Error in db*ink: size(t" + c + ") /= n" + c + "+k" + c;
  }
  if (iflag >= 800 && iflag <= 805)
    return "Error in db*ink: size(" + letter(iflag - 800) + ") /= size(bcoef," +
           digit(iflag - 800) + ")";
  // The code in a 10-character integer field, trimmed.
  const std::string code = fmt_i(iflag, 10);
  return "Unknown status flag: " + code.substr(code.find_first_not_of(' '));
}

// ---- one-dimensional building blocks -----------------------------------------

void dbknot(std::span<const double> x, int n, int k, std::span<double> t) {
  // Bad sizes leave t untouched and report nothing, so callers must validate first, as dbnink does
  // through check_inputs.
  if (n < 2 || k < 1 || x.size() < static_cast<std::size_t>(n) ||
      t.size() < static_cast<std::size_t>(n + k))
    return;
  // The end knot is placed a tenth of the last spacing beyond the data, so the last abscissa lies
  // strictly inside the final interval. For data ending in 3, 4 it is 4.1.
  const double rnot = x[n - 1] + 0.1 * (x[n - 1] - x[n - 2]);
  for (int j = 0; j < k; ++j) {
    t[j] = x[0];
    t[n + j] = rnot;
  }
  if (n == k) return;
  // Interior knots are data points for even orders and midpoints for odd ones. With n = 6 and k =
  // 4, t[4] = x[2] and t[5] = x[3]. With k = 3 the first interior knot is t[3] = (x[1] + x[2]) /
  // 2. Both choices keep every abscissa inside the support of its own basis function.
  if (k % 2 == 0) {
    // t(i) = x(i - k/2), i = k+1..n (1-based).
    for (int i = k; i < n; ++i) t[i] = x[i - k / 2];
  } else {
    // t(i) = (x(i - (k+1)/2) + x(i - (k+1)/2 + 1)) / 2 (1-based).
    for (int i = k; i < n; ++i) t[i] = 0.5 * (x[i - (k + 1) / 2] + x[i - (k + 1) / 2 + 1]);
  }
}

// Finds ileft with xt[ileft] <= x < xt[ileft+1] in a non-decreasing array and sets mflag to 0.
// Below the first value mflag is -1 and ileft 0; at or above the last one mflag is -2 and ileft
// lxt-1. The argument ilo is read as a starting guess and updated, so a run of nearby points costs
// few comparisons. A poor guess affects the speed but not the result.
void dintrv(std::span<const double> xt, int lxt, double x_in, int& ilo, int& ileft, int& mflag,
            bool extrap) {
  double x = x_in;
  if (extrap && lxt >= 1) {
    if (x < xt[0]) {
      x = xt[0];
    } else if (x > xt[lxt - 1]) {
      // The last value itself would be flagged -2 because intervals are closed on the left alone.
      // Stepping back two spacings puts x inside the last non-empty interval.
      x = xt[lxt - 1] - 2.0 * spacing(xt[lxt - 1]);
    }
  }
  // Bracket x between xt[ilo] and xt[ihi] by steps that double, starting from
  // the saved ilo, then bisect.
  ilo = std::max(ilo, 0);
  int ihi = ilo + 1;
  // The saved guess sits at or past the last interval, perhaps because it was left by a longer
  // array. The search restarts from the last interval, after the cases where x is above the range
  // or no interval exists.
  if (ihi >= lxt - 1) {
    if (lxt >= 1 && x >= xt[lxt - 1]) {
      mflag = -2;
      ileft = lxt - 1;
      return;
    }
    if (lxt <= 1) {
      mflag = -1;
      ileft = 0;
      return;
    }
    ilo = lxt - 2;
    ihi = lxt - 1;
  }
  if (x >= xt[ihi]) {
    // Increase ihi until x < xt[ihi].
    int istep = 1;
    // Steps of 1, 2, 4 and so on move the bracket upwards. From ilo = 2 with x in interval 9 the
    // bracket goes (3,4), (4,6), (6,10), and bisection then tries 8 and 9. Reaching the end of the
    // array stops the doubling before an index runs out of range.
    for (;;) {
      ilo = ihi;
      ihi = ilo + istep;
      if (ihi >= lxt - 1) break;
      if (x < xt[ihi]) goto bisect;
      istep *= 2;
    }
    if (x >= xt[lxt - 1]) {
      mflag = -2;
      ileft = lxt - 1;
      return;
    }
    ihi = lxt - 1;
  } else {
    // The guess is still right, which is the common case when successive points lie close
    // together.
    if (x >= xt[ilo]) {
      mflag = 0;
      ileft = ilo;
      return;
    }
    // Decrease ilo until xt[ilo] <= x.
    int istep = 1;
    for (;;) {
      ihi = ilo;
      ilo = ihi - istep;
      // The step may carry ilo below zero, so the loop ends before xt[ilo] is read and the index
      // is reset to 0.
      if (ilo <= 0) break;
      if (x >= xt[ilo]) goto bisect;
      istep *= 2;
    }
    ilo = 0;
    if (x < xt[0]) {
      mflag = -1;
      ileft = 0;
      return;
    }
  }
// On entry xt[ilo] <= x < xt[ihi], and each halving keeps that true. The loop ends when the two
// indices are neighbours. Among repeated knots the upper one is chosen, so the interval found is
// never empty.
bisect:
  for (;;) {
    const int middle = (ilo + ihi) / 2;
    if (middle == ilo) {
      mflag = 0;
      ileft = ilo;
      return;
    }
    if (x >= xt[middle])
      ilo = middle;
    else
      ihi = middle;
  }
}

// Computes the jhigh basis functions that can be non-zero on interval ileft. Index 1 starts from
// order 1; index 2 continues from the order stored in iwork and needs vnikx, work, t, x and ileft
// exactly as the preceding call left them. Here work holds 2k values, with right distances in the
// first half and left distances in the second.
void dbspvn(std::span<const double> t, int jhigh, int k, int index, double x, int ileft,
            std::span<double> vnikx, std::span<double> work, int& iwork, int& iflag) {
  if (k < 1) {
    iflag = 201;
    return;
  }
  if (jhigh < 1 || jhigh > k) {
    iflag = 202;
    return;
  }
  if (index != 1 && index != 2) {
    iflag = 203;
    return;
  }
  // The right end of the interval is allowed, so a caller can obtain left limits there by passing
  // the interval below the knot. The negated test also rejects NaN.
  if (!(x >= t[ileft] && x <= t[ileft + 1])) {
    iflag = 204;
    return;
  }
  iflag = 0;
  int j;  // order reached
  if (index == 1) {
    j = 1;
    vnikx[0] = 1.0;
    if (j >= jhigh) {
      iwork = j;
      return;
    }
  } else {
    j = iwork;
  }
  // Cox-de Boor recurrence raising the order by one per pass:
  // work[j-1] = t(ileft+j) - x (right distances), work[k+j-1] = x - t(ileft+1-j).
  while (j < jhigh) {
    work[j - 1] = t[ileft + j] - x;
    work[k + j - 1] = x - t[ileft + 1 - j];
    double vmprev = 0.0;
    for (int l = 0; l < j; ++l) {
      // The two distances add up to a knot difference that spans interval ileft, so the divisor is
      // positive whenever that interval is not empty. On unit-spaced knots with x a quarter into
      // the interval, raising order 1 to order 2 gives 0.75 and 0.25; the values of each order sum
      // to one.
      const double vm = vnikx[l] / (work[l] + work[k + j - 1 - l]);
      vnikx[l] = vm * work[l] + vmprev;
      vmprev = vm * work[k + j - 1 - l];
    }
    vnikx[j] = vmprev;
    ++j;
    // Storing the order reached is what allows a later call with index 2 to continue from here.
    iwork = j;
  }
}

// Fills column m of vnikx with the m-th derivatives of the k basis functions on interval ileft,
// for m below nderiv. It first collects basis values of the orders needed, then combines each
// lower-order column with differenced coefficients. The interval must not be empty. The array work
// must have room for both the 2k distances of dbspvn and a triangle of k(k+1)/2 values.
void dbspvd(std::span<const double> t, int k, int nderiv, double x, int ileft, int ldvnik,
            std::span<double> vnikx, std::span<double> work, int& iflag) {
  if (k < 1) {
    iflag = 3001;
    return;
  }
  if (nderiv < 1 || nderiv > k) {
    iflag = 3002;
    return;
  }
  if (ldvnik < k) {
    iflag = 3003;
    return;
  }
  iflag = 0;
  const auto v = [&](int i, int m) -> double& {
    return vnikx[static_cast<std::size_t>(i) + static_cast<std::size_t>(m) * ldvnik];
  };
  int ideriv = nderiv;
  int iwork = 0;
  // Values of order k+1-nderiv, then raised one order at a time; column c
  // keeps the values of order k+1-c (rows c..k, 1-based) before the raise.
  std::span<double> col0 = vnikx.subspan(0, static_cast<std::size_t>(k));
  dbspvn(t, k + 1 - ideriv, k, 1, x, ileft, col0, work, iwork, iflag);
  if (iflag != 0 || nderiv == 1) return;
  // Column 0 is about to be overwritten by the next higher order, so its current values are saved
  // first. They are shifted down to the row of the matching spline, because a lower order has
  // fewer non-zero splines. For k = 4 and nderiv = 3 the order 2 values go to rows 2..3 of column
  // 2, then the order 3 values to rows 1..3 of column 1.
  for (int m = 2; m <= nderiv; ++m) {
    // vnikx(ideriv..k, ideriv) = vnikx(1..k+1-ideriv, 1) (1-based).
    for (int j = ideriv - 1, src = 0; j < k; ++j, ++src) v(j, ideriv - 1) = v(src, 0);
    --ideriv;
    dbspvn(t, k + 1 - ideriv, k, 2, x, ileft, col0, work, iwork, iflag);
    if (iflag != 0) return;
  }
  // Packed lower triangle A (row i, 1-based, entries 1..i at i(i-1)/2), the
  // identity at first; row 0 is implicitly zero.
  const auto a = [&](int i, int j) -> double& {
    // The triangle reuses the storage of dbspvn's distances, so it may be set up only after the
    // last order has been raised.
    return work[static_cast<std::size_t>(i * (i - 1) / 2 + j - 1)];
  };
  for (int i = 1; i <= k; ++i)
    for (int j = 1; j <= i; ++j) a(i, j) = (i == j) ? 1.0 : 0.0;
  for (int m = 2; m <= nderiv; ++m) {
    const int kp1mm = k + 1 - m;
    const double fkp1mm = kp1mm;
    int il = ileft;
    // Rows are processed from the bottom up because row i needs row i-1 as it was after the
    // previous derivative. Going down would mix two derivative orders.
    for (int i = k; i >= m; --i, --il) {
      const double factor = fkp1mm / (t[il + kp1mm] - t[il]);
      for (int j = 1; j <= i; ++j) {
        const double above = (j <= i - 1) ? a(i - 1, j) : 0.0;
        a(i, j) = (a(i, j) - above) * factor;
      }
    }
    for (int i = 1; i <= k; ++i) {
      double s = 0.0;
      // Entries above the diagonal of A are zero and the saved values of column m-1 begin at row
      // m-1, so the sum can start at the larger of i and m.
      for (int j = std::max(i, m); j <= k; ++j) s = a(j, i) * v(j - 1, m - 1) + s;
      // The result replaces an input of the same column. That works because i increases and later
      // sums read rows below this one.
      v(i - 1, m - 1) = s;
    }
  }
}

// LU factorization in place without row exchanges, a scheme that suits the totally positive
// matrices of B-spline collocation. The unit lower factor replaces the bands below the diagonal
// and the upper factor the rest. The status iflag is 1 on success and 2 when a pivot is exactly
// zero, in which case w may be left partly factored.
void dbnfac(std::span<double> w, int nroww, int nrow, int nbandl, int nbandu, int& iflag) {
  iflag = 1;
  const int middle = nbandu;
  if (nrow < 1) return;
  if (nrow == 1) {
    if (band(w, nroww, middle, 0) == 0.0) iflag = 2;
    return;
  }
  if (nbandl == 0) {
    // Upper triangular: only the diagonal needs to be non-zero.
    for (int i = 0; i < nrow; ++i)
      if (band(w, nroww, middle, i) == 0.0) {
        iflag = 2;
        return;
      }
    return;
  }
  for (int i = 0; i + 1 < nrow; ++i) {
    const double pivot = band(w, nroww, middle, i);
    if (pivot == 0.0) {
      iflag = 2;
      return;
    }
    const int jmax = std::min(nbandl, nrow - 1 - i);
    // The multipliers are stored where the eliminated entries were. The solvers read them from
    // there, and the update of the following columns needs them already divided.
    for (int j = 1; j <= jmax; ++j) band(w, nroww, middle + j, i) /= pivot;
    const int kmax = std::min(nbandu, nrow - 1 - i);
    for (int kk = 1; kk <= kmax; ++kk) {
      const int ipk = i + kk;
      const int midmk = middle - kk;
      // Matrix entry (i+j, i+kk) is at band row middle + j - kk of column i+kk, so the update runs
      // down that column starting just below row midmk.
      const double factor = band(w, nroww, midmk, ipk);
      for (int j = 1; j <= jmax; ++j)
        band(w, nroww, midmk + j, ipk) -= band(w, nroww, middle + j, i) * factor;
    }
  }
  // The loop stops before the last row, whose pivot is used for division by the solver but not
  // here, so it is tested separately.
  if (band(w, nroww, middle, nrow - 1) == 0.0) iflag = 2;
}

// Solves one system with the factors left by dbnfac, overwriting b with the solution. The band
// dimensions must equal those used for the factorization. No status is returned, so the caller
// must have seen iflag = 1 from dbnfac.
void dbnslv(std::span<const double> w, int nroww, int nrow, int nbandl, int nbandu,
            std::span<double> b) {
  const int middle = nbandu;
  if (nrow < 1) return;
  if (nrow > 1 && nbandl > 0) {
    for (int i = 0; i + 1 < nrow; ++i) {
      const int jmax = std::min(nbandl, nrow - 1 - i);
      for (int j = 1; j <= jmax; ++j) b[i + j] -= b[i] * band(w, nroww, middle + j, i);
    }
  }
  // Without upper bands the diagonal is band row 0 and the forward pass leaves just the divisions
  // to do.
  if (nbandu <= 0) {
    for (int i = 0; i < nrow; ++i) b[i] /= band(w, nroww, 0, i);
    return;
  }
  for (int i = nrow - 1; i >= 1; --i) {
    b[i] /= band(w, nroww, middle, i);
    const int jmax = std::min(nbandu, i);
    for (int j = 1; j <= jmax; ++j) b[i - j] -= b[i] * band(w, nroww, middle - j, i);
  }
  b[0] /= band(w, nroww, middle, 0);
}

// Solves nf data columns that share one set of abscissae, factoring the matrix once. The result is
// transposed: coefficient i of column m goes to bcoef[m + i*nf], while the input is read from
// fcn[m*ldf + i].
void dbtpcf(std::span<const double> x, int n, std::span<const double> fcn, int ldf, int nf,
            std::span<const double> t, int k, std::span<double> bcoef, std::span<double> work,
            int& iflag) {
  if (nf < 1) {
    iflag = 301;
    return;
  }
  if (k < 1) {
    iflag = 100;
    return;
  }
  if (n < k) {
    iflag = 101;
    return;
  }
  // Layout of work: right-hand side (n), band ((2k-1)*n), dbspvn distances (2k);
  // the basis values of a row go into the right-hand side area, free then.
  const std::size_t nband = static_cast<std::size_t>(2 * k - 1) * n;
  // The parts add up to n + (2k-1)n + 2k = 2k(n+1); with k = 4 and n = 10 that is 10 + 70 + 8 =
  // 88. A shorter buffer is replaced by a local one that lives until the function returns, as the
  // spans below point into it.
  const std::size_t need = 2 * static_cast<std::size_t>(k) * (n + 1);
  std::vector<double> own;
  if (work.size() < need) {
    own.resize(need);
    work = own;
  }
  std::span<double> rhs = work.subspan(0, static_cast<std::size_t>(n));
  std::span<double> w = work.subspan(static_cast<std::size_t>(n), nband);
  std::span<double> spvn =
      work.subspan(static_cast<std::size_t>(n) + nband, 2 * static_cast<std::size_t>(k));
  // Passing rhs as space for the k basis values works because n >= k has been checked and the data
  // are copied in after the matrix is complete.
  iflag = collocation_factor(x, n, t, k, w, rhs, spvn);
  if (iflag != 0) return;
  for (int m = 0; m < nf; ++m) {
    const std::size_t off = static_cast<std::size_t>(m) * ldf;
    std::copy_n(fcn.begin() + static_cast<std::ptrdiff_t>(off), n, rhs.begin());
    dbnslv(w, 2 * k - 1, n, k - 1, k - 1, rhs);
    for (int i = 0; i < n; ++i)
      bcoef[static_cast<std::size_t>(m) + static_cast<std::size_t>(i) * nf] = rhs[i];
  }
}

// Evaluates a derivative of order ideriv at x by differencing the k coefficients that act on the
// interval and then applying de Boor's recurrence to the rest. The hint inbv is updated by the
// search. Passing at least 3k values of work avoids an allocation on each call. On failure the
// result is 0.0, so iflag must be read to tell it from a true zero.
double dbvalu(std::span<const double> t, std::span<const double> a, int n, int k, int ideriv,
              double x, int& inbv, std::span<double> work, int& iflag, bool extrap) {
  if (k < 1) {
    iflag = 401;
    return 0.0;
  }
  if (n < k) {
    iflag = 402;
    return 0.0;
  }
  if (ideriv < 0 || ideriv >= k) {
    iflag = 403;
    return 0.0;
  }
  if (t.size() < static_cast<std::size_t>(n + k) || a.size() < static_cast<std::size_t>(n)) {
    iflag = 501;  // arrays shorter than their counts say
    return 0.0;
  }
  std::vector<double> own;
  if (work.size() < 3 * static_cast<std::size_t>(k)) {
    own.resize(3 * static_cast<std::size_t>(k));
    work = own;
  }
  // The clamped copy xs serves to choose the interval; the recurrence further down uses x itself.
  double xs = x;
  if (extrap) {
    if (xs < t[k - 1])
      xs = t[k - 1];
    else if (xs > t[n])
      xs = t[n];
  }
  int i = 0, mflag = 0;
  dintrv(t, n + 1, xs, inbv, i, mflag);
  // Written as a negation so that NaN is refused here. dintrv would return interval 0 with mflag 0
  // for it, and the coefficient index would then become negative for k > 1.
  if (!(xs >= t[k - 1])) {
    iflag = 404;
    return 0.0;
  }
  // Points below the range are already gone, so a non-zero mflag means xs >= t[n].
  if (mflag != 0) {
    if (xs > t[i]) {
      iflag = 405;
      return 0.0;
    }
    // xs equals t[n]: take the left limit, the last non-empty interval.
    do {
      // Interval k-1 is the lowest that has k coefficients. Stepping below it would read before
      // the start of a.
      if (i == k - 1) {
        iflag = 406;
        return 0.0;
      }
      --i;
    } while (xs == t[i]);
  }
  // i (0-based) is the interval; the k coefficients a[i-k+1 .. i] act on it.
  for (int j = 0; j < k; ++j) work[j] = a[i - k + 1 + j];
  // Differentiate the coefficients ideriv times.
  for (int j = 1; j <= ideriv; ++j) {
    const int kmj = k - j;
    const double fkmj = kmj;
    for (int jj = 0; jj < kmj; ++jj) {
      const int ihi = i + 1 + jj;  // 0-based index of t(i+jj) with 1-based i, jj
      // Each pass turns the coefficients into those of the derivative, one order lower and one
      // fewer in number. For k = 2 with coefficients 3 and 7 on the interval from 1 to 2 the
      // result is (7 - 3) / 1 * 1 = 4, the slope. Moving upwards through jj is safe to do in place
      // because work[jj+1] is still the old value.
      work[jj] = (work[jj + 1] - work[jj]) / (t[ihi] - t[ihi - kmj]) * fkmj;
    }
  }
  // The derivative of order k-1 is constant on the interval, and its one remaining coefficient is
  // already the answer.
  if (ideriv != k - 1) {
    // De Boor's recurrence with the distances to x itself (so a point outside
    // the knot range extends the polynomial of the end interval).
    const int kmider = k - ideriv;
    for (int j = 1; j <= kmider; ++j) {
      work[k + j - 1] = t[i + j] - x;
      work[2 * k + j - 1] = x - t[i + 1 - j];
    }
    for (int j = ideriv + 1; j <= k - 1; ++j) {
      const int kmj = k - j;
      int ilo = kmj;
      // Every pass blends neighbouring coefficients and leaves one fewer, until work[0] holds the
      // value. In the divisor x cancels and a knot difference around the interval remains.
      for (int jj = 1; jj <= kmj; ++jj, --ilo) {
        const double wl = work[2 * k + ilo - 1];
        const double wr = work[k + jj - 1];
        work[jj - 1] = (work[jj] * wl + work[jj - 1] * wr) / (wl + wr);
      }
    }
  }
  iflag = 0;
  return work[0];
}

// ---- input checks -------------------------------------------------------------

int check(int axis, int n, int k, std::span<const double> x, std::span<const double> t, int iknot,
          int widen) {
  // The first failing test decides the code. The sizes of x and t are compared with the counts
  // before either array is indexed.
  if (n < 3) return 3 + 4 * axis;
  if (x.size() != static_cast<std::size_t>(n)) return 706 + axis;
  // For an ordinary fit the order must lie between 2 and n-1, so at least one interior knot
  // exists.
  if (k + widen < 2 || k + widen > n - 1) return 4 + 4 * axis;
  for (int i = 1; i < n; ++i)
    if (!(x[i - 1] < x[i])) return 5 + 4 * axis;
  // The knot array must hold n + k (+ widen) values whether it is read
  // (supplied knots) or written (computed knots).
  if (t.size() != static_cast<std::size_t>(n + k + widen)) return 712 + axis;
  // Order is tested just for knots the caller supplies. Computed knots, and the widened array of
  // the end-condition fit, have yet to be written at this point.
  if (iknot != 0 && widen == 0) {
    for (std::size_t i = 1; i < t.size(); ++i)
      if (t[i - 1] > t[i]) return 6 + 4 * axis;
  }
  return 0;
}

// All axes are checked before the array extents, and the first failure sets iflag and returns
// false. The two extent codes tell the data (700 and up) from the coefficients (800 and up), each
// plus the axis number from 0.
template <std::size_t D>
bool check_inputs(int iknot, int& iflag, const std::array<int, D>& n, const std::array<int, D>& k,
                  const std::array<std::span<const double>, D>& x,
                  const std::array<std::span<const double>, D>& t, nd_cspan<D> fcn,
                  nd_cspan<D> bcoef, bool widen) {
  if (iknot != 0 && iknot != 1) {
    iflag = 2;
    return false;
  }
  // A fit with end conditions has two more coefficients than data points, one for each end, as
  // dbint4 sets n = ndata + 2.
  const int w = widen ? 2 : 0;
  for (std::size_t a = 0; a < D; ++a) {
    const int st = check(static_cast<int>(a), n[a], k[a], x[a], t[a], iknot, w);
    if (st != 0) {
      iflag = st;
      return false;
    }
  }
  for (std::size_t a = 0; a < D; ++a)
    if (fcn.ext[a] != n[a]) {
      iflag = 700 + static_cast<int>(a);
      return false;
    }
  // A data array that does not hold the values its extents promise.
  if (fcn.v.size() != product(fcn.ext)) {
    iflag = 700;
    return false;
  }
  for (std::size_t a = 0; a < D; ++a)
    if (bcoef.ext[a] != n[a] + w) {
      iflag = 800 + static_cast<int>(a);
      return false;
    }
  if (bcoef.v.size() != product(bcoef.ext)) {
    iflag = 800;
    return false;
  }
  iflag = 0;
  return true;
}

// Accepts the whole closed knot range, including the part outside t[k-1]..t[n]; the evaluation
// deals with that part itself. Empty knots and NaN fail the test. With extrap set nothing is
// tested.
int check_value(double x, std::span<const double> t, int dimension, bool extrap) {
  if (extrap) return 0;
  if (!t.empty() && x >= t.front() && x <= t.back()) return 0;
  return 600 + dimension;
}

// ---- fits ---------------------------------------------------------------------

int fit_axis_in_place(std::span<const double> x, int n, std::span<const double> t, int k,
                      std::span<double> a, std::size_t inner, std::size_t outer, int nthreads) {
  if (inner == 0 || outer == 0) return 301;
  // The array is seen as (inner, n, outer) with the first index fastest, so its length must match
  // exactly before pointers into it are formed.
  if (a.size() != inner * static_cast<std::size_t>(std::max(n, 0)) * outer) return 800;
  if (k < 1) return 100;
  if (n < k) return 101;
  std::vector<double> w(static_cast<std::size_t>(2 * k - 1) * n);
  std::vector<double> scratch(3 * static_cast<std::size_t>(k));
  // The 3k scratch values are split into k basis values and 2k distances, which must not overlap
  // because dbspvn reads both while it writes.
  const int st = collocation_factor(x, n, t, k, w, std::span<double>(scratch).subspan(0, k),
                                    std::span<double>(scratch).subspan(k, 2 * k));
  if (st != 0) return st;
  solve_lines(w, n, k, a.data(), inner, outer, nthreads);
  return 0;
}

template <std::size_t D>
void dbnink(const std::array<std::span<const double>, D>& x, const std::array<int, D>& n,
            nd_cspan<D> fcn, const std::array<int, D>& k, int iknot,
            const std::array<std::span<double>, D>& t, nd_span<D> bcoef, int& iflag) {
  // An array of mutable spans does not convert to an array of constant ones as a whole, so the
  // views are copied element by element for the check.
  std::array<std::span<const double>, D> tc;
  for (std::size_t a = 0; a < D; ++a) tc[a] = t[a];
  if (!check_inputs<D>(iknot, iflag, n, k, x, tc, fcn, bcoef)) return;
  if (iknot == 0)
    for (std::size_t a = 0; a < D; ++a) dbknot(x[a], n[a], k[a], t[a]);
  if constexpr (D == 1) {
    std::vector<double> work(2 * static_cast<std::size_t>(k[0]) * (n[0] + 1));
    dbtpcf(x[0], n[0], fcn.v, n[0], 1, t[0], k[0], bcoef.v, work, iflag);
    return;
  } else {
    // The passes solve along one axis at a time in place; per line the
    // arithmetic is that of dbtpcf, so no transposed copy is needed.
    std::copy(fcn.v.begin(), fcn.v.end(), bcoef.v.begin());
    // The variable inner is the number of values before the current axis and outer the number
    // after it. For extents 10, 20, 30 the passes use (1, 600), (10, 30) and (200, 1).
    std::size_t inner = 1;
    const std::size_t total = product(n);
    for (std::size_t a = 0; a < D; ++a) {
      const std::size_t outer = total / (inner * static_cast<std::size_t>(n[a]));
      iflag = fit_axis_in_place(x[a], n[a], t[a], k[a], bcoef.v, inner, outer);
      // A failure in a later axis leaves bcoef holding the data after the earlier passes, so it
      // must not be used as coefficients.
      if (iflag != 0) return;
      inner *= static_cast<std::size_t>(n[a]);
    }
  }
}

void db1ink_default(std::span<const double> x, int nx, std::span<const double> fcn, int kx,
                    int iknot, std::span<double> tx, std::span<double> bcoef, int& iflag) {
  // The extents are taken from the actual span lengths, not from nx, so that check_inputs can
  // detect a disagreement between them.
  dbnink<1>({x}, {nx}, nd_cspan<1>{fcn, {static_cast<int>(fcn.size())}}, {kx}, iknot, {tx},
            nd_span<1>{bcoef, {static_cast<int>(bcoef.size())}}, iflag);
}

namespace {

void db1ink_with_ends(std::span<const double> x, int nx, std::span<const double> fcn, int kx,
                      int ibcl, int ibcr, double fbcl, double fbcr, int kntopt,
                      std::span<const double> tleft, std::span<const double> tright,
                      std::span<double> tx, std::span<double> bcoef, int& iflag) {
  if (kx != 4) {
    iflag = 806;
    return;
  }
  if (!check_inputs<1>(1, iflag, {nx}, {kx}, {x}, {std::span<const double>(tx)},
                       nd_cspan<1>{fcn, {static_cast<int>(fcn.size())}},
                       nd_cspan<1>{bcoef, {static_cast<int>(bcoef.size())}}, true))
    return;
  // The matrix has nx + 2 unknowns and two bands on each side of the diagonal, hence five values
  // per column.
  std::vector<double> w(5 * static_cast<std::size_t>(nx + 2));
  int n = 0, k = 0;
  dbint4(x, fcn, nx, ibcl, ibcr, fbcl, fbcr, kntopt, tleft, tright, tx, bcoef, n, k, w, iflag);
}

}  // namespace

void db1ink_alt(std::span<const double> x, int nx, std::span<const double> fcn, int kx, int ibcl,
                int ibcr, double fbcl, double fbcr, int kntopt, std::span<double> tx,
                std::span<double> bcoef, int& iflag) {
  const std::array<double, 3> zeros{};
  // dbint4 reads these outer knots just for kntopt 3; options 1 and 2 derive them from the
  // abscissae.
  db1ink_with_ends(x, nx, fcn, kx, ibcl, ibcr, fbcl, fbcr, kntopt, zeros, zeros, tx, bcoef, iflag);
}

void db1ink_alt_2(std::span<const double> x, int nx, std::span<const double> fcn, int kx, int ibcl,
                  int ibcr, double fbcl, double fbcr, std::span<const double> tleft,
                  std::span<const double> tright, std::span<double> tx, std::span<double> bcoef,
                  int& iflag) {
  db1ink_with_ends(x, nx, fcn, kx, ibcl, ibcr, fbcl, fbcr, 3, tleft, tright, tx, bcoef, iflag);
}

void db2ink(std::span<const double> x, int nx, std::span<const double> y, int ny, nd_cspan<2> fcn,
            int kx, int ky, int iknot, std::span<double> tx, std::span<double> ty, nd_span<2> bcoef,
            int& iflag) {
  dbnink<2>({x, y}, {nx, ny}, fcn, {kx, ky}, iknot, {tx, ty}, bcoef, iflag);
}

void db3ink(std::span<const double> x, int nx, std::span<const double> y, int ny,
            std::span<const double> z, int nz, nd_cspan<3> fcn, int kx, int ky, int kz, int iknot,
            std::span<double> tx, std::span<double> ty, std::span<double> tz, nd_span<3> bcoef,
            int& iflag) {
  dbnink<3>({x, y, z}, {nx, ny, nz}, fcn, {kx, ky, kz}, iknot, {tx, ty, tz}, bcoef, iflag);
}

// ---- evaluations ----------------------------------------------------------------

template <std::size_t D>
double dbnval(const std::array<double, D>& val, const std::array<int, D>& id,
              const std::array<std::span<const double>, D>& t, const std::array<int, D>& n,
              const std::array<int, D>& k, nd_cspan<D> bcoef, int& iflag, std::array<int, D>& inbv,
              std::array<int, D - 1>& ilo, const std::array<std::span<double>, D - 1>& temp,
              std::span<double> work, bool extrap) {
  for (std::size_t a = 0; a < D; ++a) {
    const int st = check_value(val[a], t[a], static_cast<int>(a) + 1, extrap);
    if (st != 0) {
      iflag = st;
      return 0.0;
    }
  }
  // Arrays that do not hold what their counts say are refused before any read.
  for (std::size_t a = 0; a < D; ++a) {
    if (n[a] < 1 || k[a] < 1 || t[a].size() < static_cast<std::size_t>(n[a] + k[a])) {
      iflag = 501 + static_cast<int>(a);
      return 0.0;
    }
    if (bcoef.ext[a] != n[a]) {
      iflag = 800 + static_cast<int>(a);
      return 0.0;
    }
  }
  if (bcoef.v.size() != product(n)) {
    iflag = 800;
    return 0.0;
  }
  if constexpr (D == 1) {
    // For one axis dbvalu does all the work. In more dimensions the first axis is left to it as
    // well, and just the other axes need their interval in advance.
    return dbvalu(t[0], bcoef.v, n[0], k[0], id[0], val[0], inbv[0], work, iflag, extrap);
  } else {
    // Interval of every axis but the first.
    std::array<int, D> left{};
    for (std::size_t a = 1; a < D; ++a) {
      int mflag = 0;
      dintrv(t[a], n[a] + k[a], val[a], ilo[a - 1], left[a], mflag, extrap);
      if (mflag != 0) {
        iflag = mflag;
        return 0.0;
      }
      // The k coefficients of the interval must exist: an interval before
      // t[k-1] or after t[n] (possible only with supplied knots that are not
      // repeated at the ends) is treated as the one-dimensional evaluation
      // along that axis would treat it.
      if (left[a] < k[a] - 1) {
        if (!extrap) {
          iflag = 404;
          return 0.0;
        }
        // Extrapolation below the first full interval continues the polynomial of that interval.
        left[a] = k[a] - 1;
      } else if (left[a] > n[a] - 1) {
        if (!extrap && val[a] > t[a][n[a]]) {
          iflag = 405;
          return 0.0;
        }
        left[a] = n[a] - 1;
        // Empty intervals at the upper end have no polynomial, so the search moves down to the
        // last one with a positive length, but not below k-1, where coefficients would be missing.
        while (t[a][left[a]] == t[a][left[a] + 1]) {
          if (left[a] == k[a] - 1) {
            iflag = 406;
            return 0.0;
          }
          --left[a];
        }
      }
    }
    std::size_t kmax = 0;
    for (int kk : k) kmax = std::max(kmax, static_cast<std::size_t>(kk));
    std::vector<double> own_work;
    // One work array serves all the axes in turn, so it is sized for the largest order.
    if (work.size() < 3 * kmax) {
      own_work.resize(3 * kmax);
      work = own_work;
    }
    // Scratch of each stage: the product of the orders after its axis.
    std::array<std::span<double>, D - 1> tmp = temp;
    std::vector<double> own_temp;
    {
      std::size_t need_total = 0;
      std::array<std::size_t, D - 1> need{};
      for (std::size_t m = 0; m + 1 < D; ++m) {
        // Stage m leaves one value per combination of the axes after it. With all orders 4 in
        // three dimensions, tmp[0] needs 16 values and tmp[1] needs 4.
        need[m] = 1;
        for (std::size_t a = m + 1; a < D; ++a) need[m] *= static_cast<std::size_t>(k[a]);
        if (tmp[m].size() < need[m]) need_total += need[m];
      }
      if (need_total > 0) {
        // The storage for all the short buffers is reserved in one step before spans are cut from
        // it, since a later resize could move the memory under them.
        own_temp.resize(need_total);
        std::size_t off = 0;
        for (std::size_t m = 0; m + 1 < D; ++m)
          if (tmp[m].size() < need[m]) {
            tmp[m] = std::span<double>(own_temp).subspan(off, need[m]);
            off += need[m];
          }
      }
    }
    std::array<std::size_t, D> stride{};
    stride[0] = 1;
    for (std::size_t a = 1; a < D; ++a)
      stride[a] = stride[a - 1] * static_cast<std::size_t>(n[a - 1]);
    // Stage 1: one 1D evaluation along x per combination of band positions of
    // the other axes (the second axis fastest).
    {
      std::array<int, D> j{};
      std::size_t idx = 0;
      for (;;) {
        // Gives the start of one coefficient line along the first axis. With n = (10, 20), k[1] =
        // 4, left[1] = 7 and j[1] = 1 it is (7 - 4 + 1 + 1) * 10 = 50.
        std::size_t off = 0;
        for (std::size_t a = 1; a < D; ++a)
          off += static_cast<std::size_t>(left[a] - k[a] + 1 + j[a]) * stride[a];
        int st = 0;
        tmp[0][idx] = dbvalu(t[0], bcoef.v.subspan(off, static_cast<std::size_t>(n[0])), n[0], k[0],
                             id[0], val[0], inbv[0], work, st, extrap);
        if (st != 0) {
          iflag = st;
          return 0.0;
        }
        ++idx;
        // Advances the positions like an odometer: an axis that reaches its order returns to 0 and
        // carries into the next. When the carry leaves the last axis, every combination has been
        // visited.
        std::size_t a = 1;
        while (a < D && ++j[a] == k[a]) j[a++] = 0;
        if (a == D) break;
      }
    }
    // Stages 2..D: contract one more axis each time over the previous stage's
    // values, which lie contiguous along that axis.
    for (std::size_t m = 1; m < D; ++m) {
      const int km = k[m];
      // Shifts the knots so that the chosen interval becomes number km-1 of a small spline with km
      // coefficients. dbvalu then works on that local piece, and its hint inbv[m] counts from the
      // shifted start.
      const std::span<const double> tm = t[m].subspan(static_cast<std::size_t>(left[m] - km + 1));
      std::size_t count = 1;
      for (std::size_t a = m + 1; a < D; ++a) count *= static_cast<std::size_t>(k[a]);
      for (std::size_t c = 0; c < count; ++c) {
        int st = 0;
        const double v = dbvalu(tm, std::span<const double>(tmp[m - 1]).subspan(c * km, km), km, km,
                                id[m], val[m], inbv[m], work, st, extrap);
        if (st != 0) {
          iflag = st;
          return 0.0;
        }
        // After the last axis one value is left, and that is the result.
        if (m + 1 == D) {
          iflag = 0;
          return v;
        }
        tmp[m][c] = v;
      }
    }
    iflag = 0;
    return 0.0;
  }
}

double db1val_default(double xval, int idx, std::span<const double> tx, int nx, int kx,
                      std::span<const double> bcoef, int& iflag, int& inbvx, std::span<double> work,
                      bool extrap) {
  // The hints are copied into an array for the call and written back afterwards, also after a
  // failure, so the next evaluation starts from the interval found last.
  std::array<int, 1> inbv{inbvx};
  std::array<int, 0> ilo{};
  const double f = dbnval<1>({xval}, {idx}, {tx}, {nx}, {kx},
                             nd_cspan<1>{bcoef, {static_cast<int>(bcoef.size())}}, iflag, inbv, ilo,
                             {}, work, extrap);
  inbvx = inbv[0];
  return f;
}

double db1val_alt(double xval, int idx, std::span<const double> tx, int /*unused*/, int nx, int kx,
                  std::span<const double> bcoef, int& iflag, int& inbvx, std::span<double> work,
                  bool extrap) {
  return db1val_default(xval, idx, tx, nx, kx, bcoef, iflag, inbvx, work, extrap);
}

double db2val(double xval, double yval, int idx, int idy, std::span<const double> tx,
              std::span<const double> ty, int nx, int ny, int kx, int ky, nd_cspan<2> bcoef,
              int& iflag, int& inbvx, int& inbvy, int& iloy, std::span<double> temp1,
              std::span<double> work, bool extrap) {
  std::array<int, 2> inbv{inbvx, inbvy};
  std::array<int, 1> ilo{iloy};
  const double f = dbnval<2>({xval, yval}, {idx, idy}, {tx, ty}, {nx, ny}, {kx, ky}, bcoef, iflag,
                             inbv, ilo, {temp1}, work, extrap);
  inbvx = inbv[0];
  inbvy = inbv[1];
  iloy = ilo[0];
  return f;
}

double db3val(double xval, double yval, double zval, int idx, int idy, int idz,
              std::span<const double> tx, std::span<const double> ty, std::span<const double> tz,
              int nx, int ny, int nz, int kx, int ky, int kz, nd_cspan<3> bcoef, int& iflag,
              int& inbvx, int& inbvy, int& inbvz, int& iloy, int& iloz, std::span<double> temp1,
              std::span<double> temp2, std::span<double> work, bool extrap) {
  std::array<int, 3> inbv{inbvx, inbvy, inbvz};
  std::array<int, 2> ilo{iloy, iloz};
  const double f = dbnval<3>({xval, yval, zval}, {idx, idy, idz}, {tx, ty, tz}, {nx, ny, nz},
                             {kx, ky, kz}, bcoef, iflag, inbv, ilo, {temp1, temp2}, work, extrap);
  inbvx = inbv[0];
  inbvy = inbv[1];
  inbvz = inbv[2];
  iloy = ilo[0];
  iloz = ilo[1];
  return f;
}

// ---- fast cubic kernels ------------------------------------------------------------

int bspline_interval(std::span<const double> t, int n, int k, double x) noexcept {
  // First knot among t[k..n-1] above x; the interval starts one before it.
  const auto first = t.begin() + k;
  // Searching just t[k..n-1] confines the result to k-1..n-1, even for x outside the range. With k
  // = 4 and n = 10 a point below t[4] gives 3 and a point at or above t[9] gives 9, so k
  // coefficients exist in both cases. It needs n >= k.
  const auto last = t.begin() + n;
  const auto it = std::upper_bound(first, last, x);
  return static_cast<int>(it - t.begin()) - 1;
}

// ---- cubic interpolant with end conditions ------------------------------------------

void dbint4(std::span<const double> x, std::span<const double> y, int ndata, int ibcl, int ibcr,
            double fbcl, double fbcr, int kntopt, std::span<const double> tleft,
            std::span<const double> tright, std::span<double> t, std::span<double> bcoef, int& n,
            int& k, std::span<double> w, int& iflag) {
  if (ndata < 2) {
    iflag = 2001;
    return;
  }
  for (int i = 0; i + 1 < ndata; ++i)
    if (!(x[i] < x[i + 1])) {
      iflag = 2002;
      return;
    }
  if (ibcl != 1 && ibcl != 2) {
    iflag = 2003;
    return;
  }
  if (ibcr != 1 && ibcr != 2) {
    iflag = 2004;
    return;
  }
  if (kntopt < 1 || kntopt > 3) {
    iflag = 2005;
    return;
  }
  iflag = 0;
  k = 4;
  // There is one equation per data point plus one per end condition. With order 4 the knot array
  // therefore holds ndata + 6 values.
  n = ndata + 2;
  // Knots: the abscissae at t[3 .. ndata+2], three outer knots at each end.
  for (int i = 0; i < ndata; ++i) t[3 + i] = x[i];
  if (kntopt == 1) {
    for (int j = 0; j < 3; ++j) {
      // Together with the abscissa itself each end knot then occurs four times, so the spline
      // starts and stops at the data ends.
      t[j] = x[0];
      t[ndata + 3 + j] = x[ndata - 1];
    }
  } else if (kntopt == 2 && ndata < 4) {
    // Mirroring needs three neighbours of each end point, which fewer than four data points cannot
    // supply, so equal steps of a third of the range are used. For x = 0, 3 the knots are -3, -2,
    // -1, 0, 3, 4, 5, 6.
    const double step = (x[ndata - 1] - x[0]) / 3.0;
    t[2] = t[3] - step;
    t[1] = t[2] - step;
    t[0] = t[1] - step;
    for (int j = 1; j <= 3; ++j) t[ndata + 2 + j] = t[ndata + 1 + j] + step;
  } else if (kntopt == 2) {
    for (int j = 1; j <= 3; ++j) {
      // The spacings next to each end are reflected outwards. For x = 0, 1, 3, 6 the outer knots
      // are -6, -3, -1 on the left and 9, 11, 12 on the right.
      t[3 - j] = 2.0 * x[0] - x[j];
      t[ndata + 2 + j] = 2.0 * x[ndata - 1] - x[ndata - 1 - j];
    }
  } else {
    for (int j = 0; j < 3; ++j) {
      t[j] = tleft[j];
      t[ndata + 3 + j] = tright[j];
    }
    for (int j = 0; j < 3; ++j)
      if (!(t[j] <= t[j + 1]) || !(t[ndata + 2 + j] <= t[ndata + 3 + j])) {
        iflag = 2006;
        return;
      }
  }
  // Band system of 5 rows (row 2 the diagonal): A(r, c) in W(r - c + 2, c).
  std::fill(w.begin(), w.begin() + 5 * static_cast<std::ptrdiff_t>(n), 0.0);
  // Valid for entries at most two columns from the diagonal; the equations below are ordered so
  // that they stay within that limit.
  const auto a = [&](int r, int c) -> double& { return band(w, 5, r - c + 2, c); };
  std::array<double, 16> vnikx{};
  std::array<double, 15> scratch{};
  const auto v = [&](int i, int m) { return vnikx[static_cast<std::size_t>(i + 4 * m)]; };
  // Rows 0 and 1: interpolation at x[0] and the left end condition (splines 0..2).
  dbspvd(t, 4, ibcl + 1, x[0], 3, 4, vnikx, scratch, iflag);
  if (iflag != 0) return;
  // The fourth spline of the interval begins at x[0], a simple knot of that spline, so its value
  // and first two derivatives vanish there and need no column. The number ibcl is also the order
  // of the derivative that is prescribed.
  for (int c = 0; c < 3; ++c) {
    a(0, c) = v(c, 0);
    a(1, c) = v(c, ibcl);
  }
  // Rows 2..ndata-1: interpolation at x[1..ndata-2] (splines i-1..i+1).
  for (int i = 1; i + 1 < ndata; ++i) {
    dbspvd(t, 4, 1, x[i], i + 3, 4, vnikx, scratch, iflag);
    if (iflag != 0) return;
    // At an interior abscissa the spline that starts there is zero, so three values remain, in
    // columns i..i+2 around the diagonal i+1.
    for (int j = 0; j < 3; ++j) a(i + 1, i + j) = v(j, 0);
  }
  // Rows n-2 and n-1: the right end condition and interpolation at x[ndata-1]
  // (splines n-3..n-1, the left limits on the last interval).
  dbspvd(t, 4, ibcr + 1, x[ndata - 1], n - 1, 4, vnikx, scratch, iflag);
  if (iflag != 0) return;
  // The first spline of the last interval ends at x[ndata-1] and contributes nothing, so the loop
  // begins at 1.
  for (int j = 1; j < 4; ++j) {
    a(n - 2, n - 4 + j) = v(j, ibcr);
    a(n - 1, n - 4 + j) = v(j, 0);
  }
  // The right-hand side is assembled in bcoef in the order of the matrix rows, with the end
  // conditions in rows 1 and n-2. The solver then replaces it by the coefficients.
  bcoef[0] = y[0];
  bcoef[1] = fbcl;
  for (int i = 1; i + 1 < ndata; ++i) bcoef[i + 1] = y[i];
  bcoef[n - 2] = fbcr;
  bcoef[n - 1] = y[ndata - 1];
  int fl = 0;
  dbnfac(w, 5, n, 2, 2, fl);
  if (fl == 2) {
    iflag = 2007;
    return;
  }
  iflag = 0;
  dbnslv(w, 5, n, 2, 2, bcoef);
}

// ---- integrals ------------------------------------------------------------------

double db1sqad(std::span<const double> tx, std::span<const double> bcoef, int nx, int kx, double x1,
               double x2, int& iflag, std::span<double> work) {
  // Positive nodes of three Gauss-Legendre rules stored one after another: index 0 for 2 points,
  // 1..3 for 6 points and 4..8 for 10 points. The weights use the same layout, and each node also
  // stands for its mirror image.
  static constexpr double gpts[9] = {0.5773502691896257, 0.2386191860831969,  0.6612093864662645,
                                     0.932469514203152,  0.14887433898163122, 0.4333953941292472,
                                     0.6794095682990244, 0.8650633666889845,  0.9739065285171717};
  static constexpr double gwts[9] = {1.0,
                                     0.46791393457269104,
                                     0.3607615730481386,
                                     0.17132449237917036,
                                     0.29552422471475287,
                                     0.26926671930999635,
                                     0.21908636251598204,
                                     0.1494513491505806,
                                     0.06667134430868814};
  iflag = 0;
  if (kx < 1 || kx > 20) {
    iflag = 901;
    return 0.0;
  }
  if (nx < kx) {
    iflag = 902;
    return 0.0;
  }
  const double aa = std::min(x1, x2);
  const double bb = std::max(x1, x2);
  // Integration is limited to the range where k splines act. The negated tests refuse limits that
  // are NaN.
  if (!(aa >= tx[kx - 1]) || !(bb <= tx[nx])) {
    iflag = 903;
    return 0.0;
  }
  if (aa == bb) return 0.0;
  int npt = 0, mf = 0;  // points of the half rule and the first of them
  // The smallest rule that is exact for the polynomial pieces is chosen. Two points integrate
  // degree 3, enough for order 4; six points reach degree 11, enough for order 12; ten points
  // reach degree 19, enough for order 20.
  if (kx <= 4) {
    npt = 1;
    mf = 0;
  } else if (kx <= 12) {
    npt = 3;
    mf = 1;
  } else {
    npt = 5;
    mf = 4;
  }
  std::array<double, 5> q{};
  int ilo = 0, il1 = 0, il2 = 0, mflag = 0;
  dintrv(tx, nx + kx, aa, ilo, il1, mflag);
  dintrv(tx, nx + kx, bb, ilo, il2, mflag);
  // An upper limit equal to tx[nx] is found at or beyond that knot, so the last interval that has
  // coefficients is used instead.
  if (il2 >= nx) il2 = nx - 1;
  int inbv = 0;
  for (int left = il1; left <= il2; ++left) {
    const double ta = tx[left], tb = tx[left + 1];
    // Repeated knots enclose no length. The other intervals are clipped to the limits, so the
    // first and last may be covered in part.
    if (ta == tb) continue;
    const double a = std::max(aa, ta), b = std::min(bb, tb);
    const double bma = 0.5 * (b - a), bpa = 0.5 * (b + a);
    for (int m = 0; m < npt; ++m) {
      const double c = bma * gpts[mf + m];
      int st = 0;
      const double f1 = dbvalu(tx, bcoef, nx, kx, 0, bpa + c, inbv, work, st);
      if (st != 0) {
        iflag = st;
        return 0.0;
      }
      const double f2 = dbvalu(tx, bcoef, nx, kx, 0, bpa - c, inbv, work, st);
      if (st != 0) {
        iflag = st;
        return 0.0;
      }
      // Values are summed per node over all intervals, scaled by half the interval length, and the
      // weights are applied once at the end. For a constant 5 on 1..3 bma is 1, and the two-point
      // rule gives (5 + 5) * 1 * 1 = 10.
      q[m] += (f1 + f2) * bma;
    }
  }
  double f = 0.0;
  for (int m = 0; m < npt; ++m) f += gwts[mf + m] * q[m];
  return x1 > x2 ? -f : f;
}

namespace {

// What the adaptive rule integrates: fun(x) times derivative idx of a spline.
struct fqad_context {
  // Held by reference, so the function object must outlive the context.
  const std::function<double(double)>& fun;
  std::span<const double> t;
  std::span<const double> bcoef;
  int n;
  int k;
  int idx;
  // A reference as well, so the search hint keeps moving from one evaluation to the next although
  // the context is passed as constant.
  int& inbv;
  std::span<double> work;
};

// 8-point Gauss-Legendre value of the integrand on [c - h, c + h]; the spline
// values first, then fun at the same points. Returns 0 or a dbvalu status.
int g8(const fqad_context& ctx, double c, double h, double& result) {
  static constexpr double pts[4] = {0.1834346424956498, 0.525532409916329, 0.7966664774136267,
                                    0.9602898564975363};
  static constexpr double wts[4] = {0.362683783378362, 0.31370664587788727, 0.22238103445337448,
                                    0.10122853629037626};
  double s[8];
  double u[8];
  for (int p = 0; p < 4; ++p) {
    u[2 * p] = c - pts[p] * h;
    u[2 * p + 1] = c + pts[p] * h;
  }
  for (int i = 0; i < 8; ++i) {
    int st = 0;
    s[i] = dbvalu(ctx.t, ctx.bcoef, ctx.n, ctx.k, ctx.idx, u[i], ctx.inbv, ctx.work, st);
    // Returning here means fun is not called for this piece, and result keeps its former value.
    if (st != 0) return st;
  }
  for (int i = 0; i < 8; ++i) s[i] *= ctx.fun(u[i]);
  double sum = 0.0;
  for (int p = 0; p < 4; ++p) sum += wts[p] * (s[2 * p] + s[2 * p + 1]);
  result = h * sum;
  return 0;
}

// Adaptive 8-point Gauss-Legendre integral over [a, b] by bisection with
// error estimates (levels up to 33). Status 0, 1101 (ends too close), 1102
// (accuracy not reached) or a dbvalu status.
int dbsgq8(const fqad_context& ctx, double a, double b, double err, double& ans) {
  constexpr int nlmx = 33;
  constexpr int kmx = 5000;
  constexpr int kml = 6;
  constexpr double sq2 = 1.4142135623730951;
  ans = 0.0;
  if (a == b) return 0;
  int lmx = nlmx;
  // When both ends have the same sign and lie within a tenth of each other, fewer halvings are
  // possible before the points coincide in double precision. With a relative distance of 2^-20,
  // nib is 20 and the depth limit 26; at 2^-46 it drops to 0 and the interval is refused.
  if (b != 0.0 && std::copysign(1.0, b) * a > 0.0) {
    const double c = std::abs(1.0 - a / b);
    if (c <= 0.1) {
      if (c <= 0.0) return 0;
      const int nib = static_cast<int>(0.5 - std::log(c) / 0.6931471805599453);
      lmx = 46 - nib;
      if (lmx < 1) return 1101;
      lmx = std::min(lmx, nlmx);
    }
  }
  // Half the requested error is used, with a floor that stops the rule from chasing rounding
  // noise. A request of zero selects a default instead.
  double tol = std::max(std::abs(err), 3.552713678800501e-15) / 2.0;
  if (err == 0.0) tol = 1.4901161193847656e-08;
  double eps = tol;
  // Saved state per bisection level, counted from 1: quarter width, left end, finished left half
  // and estimate of the right half. The array lr marks whether the level is in a left (-1) or
  // right (1) half. They take the place of recursion.
  std::array<double, nlmx + 2> hh{}, aa{}, vl{}, gr{};
  std::array<int, nlmx + 2> lr{};
  int l = 1;
  // Storing a quarter of the width gives all centres by small multiples. For 0..8 it is 2: the
  // whole interval has centre 4 and half width 4, its halves have centres 2 and 6 and half width
  // 2.
  hh[l] = (b - a) / 4.0;
  aa[l] = a;
  lr[l] = 1;
  double est = 0.0;
  if (int st = g8(ctx, aa[l] + 2.0 * hh[l], 2.0 * hh[l], est); st != 0) return st;
  int kount = 8;
  double area = std::abs(est);
  double ef = 0.5;
  int mxl = 0;
  double be = 0.0;
  double vr = 0.0;
  double glr = 0.0;
  for (;;) {
    // Refine the current half: two half-width estimates against est.
    double gl = 0.0;
    if (int st = g8(ctx, aa[l] + hh[l], hh[l], gl); st != 0) return st;
    if (int st = g8(ctx, aa[l] + 3.0 * hh[l], hh[l], gr[l]); st != 0) return st;
    kount += 16;
    // Keeps a running estimate of the integral of the absolute value by exchanging the coarse
    // estimate for its two parts. The error limits are measured against it, so cancellation in the
    // integral does not make them needlessly strict.
    area += std::abs(gl) + std::abs(gr[l]) - std::abs(est);
    glr = gl + gr[l];
    const double ee = std::abs(est - glr) * ef;
    const double ae = std::max(eps * area, tol * std::abs(glr));
    if (ee > ae) {
      // After too many function evaluations the depth limit falls to 6, so the remaining pieces
      // are accepted early and the loop comes to an end.
      if (kount > kmx) lmx = kml;
      if (l < lmx) {
        // One level down, into the left half.
        ++l;
        // The tolerance is split between the halves, and ef scales the error estimate with depth.
        // Both steps are undone one for one when the climb goes back up a level.
        eps *= 0.5;
        ef /= sq2;
        hh[l] = hh[l - 1] * 0.5;
        lr[l] = -1;
        aa[l] = aa[l - 1];
        est = gl;
        continue;
      }
      // The piece is accepted at the depth limit without having converged; the final test needs to
      // know that this happened.
      mxl = 1;
    }
    // Accept this half.
    be += est - glr;
    // A finished left half is stored until its right half is done. A finished right half completes
    // its parent, which may complete the parent's parent in turn.
    if (lr[l] <= 0) {
      vl[l] = glr;
    } else {
      // A right half: climb until a left half is found or level 1 is done.
      vr = glr;
      bool done = false;
      for (;;) {
        if (l <= 1) {
          done = true;
          break;
        }
        --l;
        eps *= 2.0;
        ef *= sq2;
        if (lr[l] <= 0) {
          // Adds the two halves one level down and stores the sum as a finished left half here. If
          // this level is a right half too, the sum is carried further up.
          vl[l] = vl[l + 1] + vr;
          break;
        }
        vr = vl[l + 1] + vr;
      }
      if (done) break;
    }
    // Move to the right half of level l.
    est = gr[l - 1];
    // The right half takes over the level of the left one: same width, start moved by the full
    // width of four quarters, and the estimate already computed by the parent.
    lr[l] = 1;
    aa[l] += 4.0 * hh[l];
  }
  // The summed differences decide only if some piece hit the depth limit. On failure ans stays 0.
  if (mxl != 0 && std::abs(be) > 2.0 * tol * area) return 1102;
  ans = vr;
  return 0;
}

}  // namespace

double db1fqad(const std::function<double(double)>& fun, std::span<const double> tx,
               std::span<const double> bcoef, int nx, int kx, int idx, double x1, double x2,
               double tol, int& iflag, std::span<double> work) {
  iflag = 0;
  if (kx < 1) {
    iflag = 1001;
    return 0.0;
  }
  if (nx < kx) {
    iflag = 1002;
    return 0.0;
  }
  if (idx < 0 || idx >= kx) {
    iflag = 1003;
    return 0.0;
  }
  // Too small a tolerance cannot be met in double precision. NaN is refused as well by the negated
  // test.
  if (!(tol >= 2.220446049250313e-16 && tol <= 0.1)) {
    iflag = 1005;
    return 0.0;
  }
  const double aa = std::min(x1, x2);
  const double bb = std::max(x1, x2);
  if (!(aa >= tx[kx - 1]) || !(bb <= tx[nx])) {
    iflag = 1004;
    return 0.0;
  }
  if (aa == bb) return 0.0;
  int ilo = 0, il1 = 0, il2 = 0, mflag = 0;
  dintrv(tx, nx + kx, aa, ilo, il1, mflag);
  dintrv(tx, nx + kx, bb, ilo, il2, mflag);
  if (il2 >= nx) il2 = nx - 1;
  int inbv = 0;
  // The context refers to the local inbv, so all pieces share one search hint; it must not outlive
  // this function.
  const fqad_context ctx{fun, tx, bcoef, nx, kx, idx, inbv, work};
  double q = 0.0;
  // Integrating knot interval by knot interval keeps the kinks of the spline at the ends of the
  // pieces, where they do not slow the adaptive rule. The tolerance is applied to each piece
  // separately, not to the sum.
  for (int left = il1; left <= il2; ++left) {
    const double ta = tx[left], tb = tx[left + 1];
    if (ta == tb) continue;
    const double a = std::max(aa, ta), b = std::min(bb, tb);
    // A limit that falls exactly on a knot leaves a neighbouring interval with nothing to
    // integrate.
    if (a == b) continue;
    double ans = 0.0;
    const int st = dbsgq8(ctx, a, b, tol, ans);
    if (st == 1101) continue;  // piece too short to integrate: adds nothing
    if (st != 0) {
      iflag = st;
      return 0.0;
    }
    q += ans;
  }
  // The integral was taken from the smaller to the larger limit, so reversed limits change the
  // sign.
  return x1 > x2 ? -q : q;
}

// ---- explicit instantiations ---------------------------------------------------------

#define QUORVIN_BSPLINE_INSTANTIATE(D)                                                            \
  template bool check_inputs<D>(int, int&, const std::array<int, D>&, const std::array<int, D>&,  \
                                const std::array<std::span<const double>, D>&,                    \
                                const std::array<std::span<const double>, D>&, nd_cspan<D>,       \
                                nd_cspan<D>, bool);                                               \
  template void dbnink<D>(const std::array<std::span<const double>, D>&,                          \
                          const std::array<int, D>&, nd_cspan<D>, const std::array<int, D>&, int, \
                          const std::array<std::span<double>, D>&, nd_span<D>, int&);             \
  template double dbnval<D>(const std::array<double, D>&, const std::array<int, D>&,              \
                            const std::array<std::span<const double>, D>&,                        \
                            const std::array<int, D>&, const std::array<int, D>&, nd_cspan<D>,    \
                            int&, std::array<int, D>&, std::array<int, D - 1>&,                   \
                            const std::array<std::span<double>, D - 1>&, std::span<double>, bool);

// The template bodies are compiled here, so other translation units can link to these functions
// for one to six axes. Another dimension needs a line here and a letter in axis_letter for its
// messages.
QUORVIN_BSPLINE_INSTANTIATE(1)
QUORVIN_BSPLINE_INSTANTIATE(2)
QUORVIN_BSPLINE_INSTANTIATE(3)
QUORVIN_BSPLINE_INSTANTIATE(4)
QUORVIN_BSPLINE_INSTANTIATE(5)
QUORVIN_BSPLINE_INSTANTIATE(6)

#undef QUORVIN_BSPLINE_INSTANTIATE

}  // namespace quorvin
