// Atomic partition weights.
#include "numerics/partition_weights.hpp"

#include <algorithm>
#include <cmath>

namespace quorvin {

namespace {

// Shares a point among nuclei by multiplying, for each nucleus, one step factor per other nucleus
// and dividing by the sum of the products. One template serves both precisions of the Becke form,
// and a second takes the step function as an argument for the two variants that read the atom
// record. They differ when the products vanish: the first falls back on the nearest nucleus, the
// second returns zeros. The distances must be filled in before the products, which reuse them.
template <class T>
void becke(std::span<const T> ra, const T* r, std::span<const T> radii, bool use_radii, std::span<T> w,
           std::span<T> da) {
  const std::size_t nat = w.size();
  if (nat == 0) return;
  auto centre = [&ra](std::size_t a, int c) { return ra[3 * a + static_cast<std::size_t>(c)]; };
  // 1.-2. Distances to the nuclei and the nearest one (a strictly smaller distance replaces it).
  T dmin = T(1e30);
  std::size_t nearest = 0;
  for (std::size_t a = 0; a < nat; ++a) {
    const T dx = r[0] - centre(a, 0), dy = r[1] - centre(a, 1), dz = r[2] - centre(a, 2);
    da[a] = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (da[a] < dmin) {
      dmin = da[a];
      nearest = a;
    }
  }
  auto all_to_nearest = [&] {
    std::fill(w.begin(), w.end(), T(0));
    w[nearest] = T(1);
  };
  // 3. On a nucleus.
  if (dmin < T(1e-10)) {
    all_to_nearest();
    return;
  }
  // 4. Cell products.
  const T one = T(1), half = T(0.5), tiny = T(1e-30);
  // p keeps -1, 0 and 1 fixed and pushes other values outward, so three passes sharpen the cell
  // border: 0.5 becomes 0.6875, 0.869, then 0.975, giving s of about 0.012.
  auto p = [](T m) { return T(1.5) * m - T(0.5) * m * m * m; };
  for (std::size_t a = 0; a < nat; ++a) {
    T prod = one;
    for (std::size_t b = 0; b < nat; ++b) {
      if (b == a) continue;
      const T dx = centre(a, 0) - centre(b, 0), dy = centre(a, 1) - centre(b, 1), dz = centre(a, 2) - centre(b, 2);
      const T r2 = dx * dx + dy * dy + dz * dz;
      // Skipping the pair leaves both nuclei with equal products instead of dividing by a
      // vanishing distance.
      if (r2 == T(0)) continue;  // coincident nuclei
      T mu = (da[a] - da[b]) / (std::sqrt(r2) + tiny);
      if (use_radii) mu = mu + (one - mu * mu) * (radii[a] - radii[b]) / (radii[a] + radii[b] + tiny);
      // Rounding or a strong radius shift can carry mu past 1 in magnitude, where p would turn
      // back.
      mu = std::clamp(mu, -one, one);
      const T s = std::clamp(half * (one - p(p(p(mu)))), T(0), one);
      prod = prod * s;
    }
    w[a] = prod;
  }
  // 5. Normalisation.
  T sumw = T(0);
  for (std::size_t a = 0; a < nat; ++a) sumw += w[a];
  if (sumw > tiny) {
    for (std::size_t a = 0; a < nat; ++a) w[a] = w[a] / sumw;
  } else {
    all_to_nearest();
  }
}

// Takes the step as a parameter so that both public variants share the pair loop and
// normalisation. Entries of w beyond the atom count are not written.
template <class Step>
void cell_weights(const general_record& g, double x, double y, double z, std::span<double> w, Step step) {
  // A negative natoms is raised to 0 before the cast, which would otherwise make it a huge count.
  const std::size_t n = std::min({static_cast<std::size_t>(std::max(g.natoms, 0)), g.atoms.size(), w.size()});
  if (n == 0) return;
  auto dist = [](double ax, double ay, double az, double bx, double by, double bz) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
  };
  // The cell products go straight into w.
  for (std::size_t a = 0; a < n; ++a) {
    const atom& A = g.atoms[a];
    const double ra = dist(x, y, z, A.xat, A.yat, A.zat);
    double prod = 1.0;
    for (std::size_t b = 0; b < n; ++b) {
      if (b == a) continue;
      const atom& B = g.atoms[b];
      const double rab = dist(A.xat, A.yat, A.zat, B.xat, B.yat, B.zat);
      if (rab * rab <= 1e-20) continue;
      const double rb = dist(x, y, z, B.xat, B.yat, B.zat);
      // The argument is the negative of mu_AB, so a rising step favours the nearer nucleus. With
      // atoms at 0 and 2 and the point at 0.5, the first atom gets step(0.5) and the second
      // step(-0.5).
      prod *= step((rb - ra) / rab);
    }
    w[a] = prod;
  }
  double sum = 0.0;
  for (std::size_t a = 0; a < n; ++a) sum += w[a];
  // The sum is tested before dividing, so a point where all products vanish gets zeros rather than
  // NaN.
  for (std::size_t a = 0; a < n; ++a) w[a] = sum > 1e-12 ? w[a] / sum : 0.0;
}

}  // namespace

void becke_weights_point(std::span<const float> ra, const float* r, std::span<const float> radii, bool use_radii,
                         std::span<float> w, std::span<float> da) {
  becke(ra, r, radii, use_radii, w, da);
}

void becke_weights_point(std::span<const double> ra, const double* r, std::span<const double> radii,
                         bool use_radii, std::span<double> w, std::span<double> da) {
  becke(ra, r, radii, use_radii, w, da);
}

double smooth_step(double x) {
  // The cut-offs also catch arguments that rounding has pushed just past the ends, where the
  // polynomial no longer applies.
  if (x <= -1.0) return 0.0;
  if (x >= 1.0) return 1.0;
  return 0.5 * (1.0 + x + 0.5 * x * x * x * (1.0 - x * x));
}

// At x = 0.5 this gives 0.5 + 0.375 - 0.03125 = 0.84375, and 0.15625 at -0.5, so a pair's two
// factors add up to 1.
double ta_smooth_step(double x) {
  if (x <= -1.0) return 0.0;
  if (x >= 1.0) return 1.0;
  return 0.5 + 0.75 * x - 0.25 * x * x * x;
}

void compute_ssfm_weights(const general_record& general, double x, double y, double z, std::span<double> w) {
  cell_weights(general, x, y, z, w, smooth_step);
}

void compute_ta_weights(const general_record& general, double x, double y, double z, std::span<double> w) {
  cell_weights(general, x, y, z, w, ta_smooth_step);
}

// This is the cubic of ta_smooth_step with x = 2u - 1: u = 0.25 gives 0.0625 * 2.5 = 0.15625.
double smoothstep01(double u) {
  if (u <= 0.0) return 0.0;
  if (u >= 1.0) return 1.0;
  return u * u * (3.0 - 2.0 * u);
}

}  // namespace quorvin
