// Boys function: tabulated Taylor expansion below T = 36, erf and upward recursion above.
#include "integrals/boys.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace quorvin {
namespace {

constexpr double table_step = 0.1;
constexpr double table_end = 36.0;                  // upward recursion is stable above
constexpr int table_points = 361;                   // T = 0, 0.1, ..., 36
constexpr int taylor_terms = 8;                     // |dT| <= 0.05: error below 1e-15 F_n
constexpr int table_orders = boys_max_order + taylor_terms;  // orders 0..table_orders-1
constexpr double sqrt_pi = 1.7724538509055160273;

// F_n(T) by the series exp(-T) sum_k (2T)^k / ((2n+1)(2n+3)...(2n+2k+1)); all terms are
// positive, so it is accurate for any T (it needs about T + 40 terms).
double boys_series(int n, double t) {
  double term = 1.0 / (2 * n + 1);
  double sum = term;
  for (int k = 1; k < 100000; ++k) {
    term *= 2.0 * t / (2 * n + 2 * k + 1);
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return std::exp(-t) * sum;
}

// F_0(T) .. F_n(T) for large T by the upward recursion F_(k+1) = ((2k+1) F_k - e^-T) / (2T),
// which loses no accuracy while 2k + 1 < 2T.
void boys_upward(int n, double t, double* f) {
  const double e = std::exp(-t);
  f[0] = 0.5 * sqrt_pi / std::sqrt(t) * std::erf(std::sqrt(t));
  const double inv2t = 0.5 / t;
  for (int k = 0; k < n; ++k) f[k + 1] = ((2 * k + 1) * f[k] - e) * inv2t;
}

struct boys_table {
  // values[i * table_orders + m] = F_m(i * table_step)
  std::array<double, table_points * table_orders> values{};
  // 1/k! for the Taylor terms
  std::array<double, taylor_terms> inv_fact{};
};

boys_table make_table() {
  boys_table tb;
  for (int i = 0; i < table_points; ++i) {
    const double t = i * table_step;
    double* f = &tb.values[static_cast<std::size_t>(i) * table_orders];
    f[table_orders - 1] = boys_series(table_orders - 1, t);
    const double e = std::exp(-t);
    for (int m = table_orders - 2; m >= 0; --m) f[m] = (2.0 * t * f[m + 1] + e) / (2 * m + 1);
  }
  double fk = 1.0;
  for (int k = 0; k < taylor_terms; ++k) {
    if (k > 0) fk *= k;
    tb.inv_fact[static_cast<std::size_t>(k)] = 1.0 / fk;
  }
  return tb;
}

const boys_table& table() {
  static const boys_table tb = make_table();
  return tb;
}

// Taylor expansion of F_n about the nearest table point (0 <= t < table_end, n <= max).
inline double boys_taylor(int n, double t) {
  const boys_table& tb = table();
  const int i = static_cast<int>(t * (1.0 / table_step) + 0.5);
  const double dt = i * table_step - t;  // F_n(T) = sum_k F_(n+k)(T_i) (T_i - T)^k / k!
  const double* f = &tb.values[static_cast<std::size_t>(i) * table_orders + n];
  double r = f[taylor_terms - 1] * tb.inv_fact[taylor_terms - 1];
  for (int k = taylor_terms - 2; k >= 0; --k) r = r * dt + f[k] * tb.inv_fact[static_cast<std::size_t>(k)];
  return r;
}

// Orders above the table: series while T is not large against n, upward recursion beyond.
double boys_direct(int n, double t) {
  if (t >= table_end && t >= 2.0 * n) {
    // Upward recursion without storing the lower orders (stable: 2k + 1 < 2T here).
    const double e = std::exp(-t);
    double f = 0.5 * sqrt_pi / std::sqrt(t) * std::erf(std::sqrt(t));
    const double inv2t = 0.5 / t;
    for (int k = 0; k < n; ++k) f = ((2 * k + 1) * f - e) * inv2t;
    return f;
  }
  return boys_series(n, t);
}

}  // namespace

double boys(int n, double t) {
  if (n < 0) return std::numeric_limits<double>::quiet_NaN();
  if (t < 0.0) t = 0.0;
  if (n > boys_max_order) return boys_direct(n, t);
  if (t < table_end) return boys_taylor(n, t);
  if (!(t == t)) return t;  // NaN stays NaN
  std::array<double, boys_max_order + 1> f;
  boys_upward(n, t, f.data());
  return f[static_cast<std::size_t>(n)];
}

void boys_all(int nmax, double t, double* f) {
  if (nmax < 0) return;
  if (t < 0.0) t = 0.0;
  if (!(t == t)) {
    for (int m = 0; m <= nmax; ++m) f[m] = t;
    return;
  }
  if (t >= table_end && t >= 2.0 * nmax) {
    boys_upward(nmax, t, f);
    return;
  }
  // Highest order first, then the downward recursion F_m = (2T F_(m+1) + e^-T) / (2m + 1),
  // which is stable for every T.
  f[nmax] = (nmax <= boys_max_order && t < table_end) ? boys_taylor(nmax, t) : boys_direct(nmax, t);
  const double e = std::exp(-t);
  for (int m = nmax - 1; m >= 0; --m) f[m] = (2.0 * t * f[m + 1] + e) / (2 * m + 1);
}

}  // namespace quorvin
