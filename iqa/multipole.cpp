// Multipole estimates of basin-pair interactions (see multipole.hpp).
#include "iqa/multipole.hpp"

#include <algorithm>
#include <cmath>

namespace quorvin {

namespace {

using vec = std::array<double, 3>;

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Q s for the packed second moments (xx, yy, zz, xy, xz, yz).
vec times(const double* Q, const double* s) {
  return {Q[0] * s[0] + Q[3] * s[1] + Q[4] * s[2], Q[3] * s[0] + Q[1] * s[1] + Q[5] * s[2],
          Q[4] * s[0] + Q[5] * s[1] + Q[2] * s[2]};
}

// Theta(s) = sum_ab Q_ab (3 s_a s_b - s^2 delta_ab); the potential of the second moments at s is
// Theta / (2 s^5).
double theta(const double* Q, const double* s, double s2) {
  const vec qs = times(Q, s);
  return 3.0 * dot(qs.data(), s) - s2 * (Q[0] + Q[1] + Q[2]);
}

// Gradient of the second moments' potential at s: (3 Q s - s tr Q) / s^5 - 5 s Theta / (2 s^7).
vec quadrupole_field(const double* Q, const double* s, double R) {
  const vec qs = times(Q, s);
  const double tr = Q[0] + Q[1] + Q[2], R2 = R * R, R5 = R2 * R2 * R;
  const double t = theta(Q, s, R2);
  vec g;
  for (int c = 0; c < 3; ++c) g[static_cast<std::size_t>(c)] = (3.0 * qs[static_cast<std::size_t>(c)] - s[c] * tr) / R5 - 2.5 * s[c] * t / (R5 * R2);
  return g;
}

// Charge-charge, charge-dipole and dipole-dipole terms.
double low_orders(double qa, const double* da, double qb, const double* db, const double* r, double R) {
  const double R3 = R * R * R;
  return qa * qb / R + (qa * dot(db, r) - qb * dot(da, r)) / R3 +
         (dot(da, db) - 3.0 * dot(da, r) * dot(db, r) / (R * R)) / R3;
}

}  // namespace

double inter_multipole(const multipole& a, const multipole& b) {
  const double r[3] = {a.centre[0] - b.centre[0], a.centre[1] - b.centre[1], a.centre[2] - b.centre[2]};
  const double R = std::sqrt(dot(r, r)) + 1e-10;
  const double R2 = R * R, R5 = R2 * R2 * R;
  double e = low_orders(a.q, a.d, b.q, b.d, r, R);
  // Each charge in the potential of the other's second moments (Theta is even in r).
  e += (a.q * theta(b.Q, r, R2) + b.q * theta(a.Q, r, R2)) / (2.0 * R5);
  // Each dipole in the field of the other's second moments: d . grad phi, the field of A's
  // moments at B being the opposite of that at r.
  const vec fb = quadrupole_field(b.Q, r, R), fa = quadrupole_field(a.Q, r, R);
  e += dot(a.d, fb.data()) - dot(b.d, fa.data());
  return e;
}

void inter_multipole_pairs(const iqa_qct_record& iqa, const qct_record& qct, int a, int b, int nmol,
                           std::span<double> out) {
  std::fill(out.begin(), out.end(), 0.0);
  const auto n = static_cast<std::size_t>(std::max(nmol, 0));
  const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
  auto covers = [&](const std::vector<std::vector<double>>& t) {
    return a >= 1 && b >= 1 && t.size() > std::max(ua, ub) && t[ua].size() >= n * n && t[ub].size() >= n * n;
  };
  if (out.size() < n * n || !covers(iqa.popie) || !covers(iqa.mxie) || !covers(iqa.myie) || !covers(iqa.mzie) ||
      qct.bas.size() <= std::max(ua, ub))
    return;
  const basin& A = qct.bas[ua];
  const basin& B = qct.bas[ub];
  const double r[3] = {A.xbas - B.xbas, A.ybas - B.ybas, A.zbas - B.zbas};
  const double R = std::sqrt(dot(r, r)) + 1e-10;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      const std::size_t u = i * n + j;
      const double ea[3] = {iqa.mxie[ua][u], iqa.myie[ua][u], iqa.mzie[ua][u]};
      const double eb[3] = {iqa.mxie[ub][u], iqa.myie[ub][u], iqa.mzie[ub][u]};
      out[u] = low_orders(iqa.popie[ua][u], ea, iqa.popie[ub][u], eb, r, R);
    }
}

int dimsizet(std::span<int> indx, int begin, int dkeep_number_n, int keep_number_n) {
  std::fill(indx.begin(), indx.end(), 0);
  int filled = 0;
  for (int t = begin; t < begin + dkeep_number_n && t <= keep_number_n && static_cast<std::size_t>(filled) < indx.size(); ++t)
    indx[static_cast<std::size_t>(filled++)] = t;
  return filled;
}

}  // namespace quorvin
