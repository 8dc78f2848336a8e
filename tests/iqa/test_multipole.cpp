// Multipole estimates against the exact Coulomb energy of point charges, and the pair-list window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "iqa/multipole.hpp"

namespace quorvin {
namespace {

struct charge {
  double q, x, y, z;
};

// Moments of point charges about c.
multipole moments(const std::vector<charge>& cs, const std::array<double, 3>& c) {
  multipole m;
  for (int k = 0; k < 3; ++k) m.centre[k] = c[static_cast<std::size_t>(k)];
  for (const charge& p : cs) {
    const double s[3] = {p.x - c[0], p.y - c[1], p.z - c[2]};
    m.q += p.q;
    for (int k = 0; k < 3; ++k) m.d[k] += p.q * s[k];
    const double Q[6] = {s[0] * s[0], s[1] * s[1], s[2] * s[2], s[0] * s[1], s[0] * s[2], s[1] * s[2]};
    for (int k = 0; k < 6; ++k) m.Q[k] += p.q * Q[k];
  }
  return m;
}

double exact_energy(const std::vector<charge>& a, const std::vector<charge>& b) {
  double e = 0.0;
  for (const charge& p : a)
    for (const charge& s : b)
      e += p.q * s.q / std::sqrt((p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y) + (p.z - s.z) * (p.z - s.z));
  return e;
}

// A point charge, a dipole (+q and -q at c +- s: no second moments) and a neutral quadrupole (+q
// at c +- s, -2q at c: no odd moments).
std::vector<charge> point(double q, const std::array<double, 3>& c) { return {{q, c[0], c[1], c[2]}}; }
std::vector<charge> dipole(double q, const std::array<double, 3>& c, const std::array<double, 3>& s) {
  return {{q, c[0] + s[0], c[1] + s[1], c[2] + s[2]}, {-q, c[0] - s[0], c[1] - s[1], c[2] - s[2]}};
}
std::vector<charge> quadrupole(double q, const std::array<double, 3>& c, const std::array<double, 3>& s) {
  return {{q, c[0] + s[0], c[1] + s[1], c[2] + s[2]}, {q, c[0] - s[0], c[1] - s[1], c[2] - s[2]}, {-2.0 * q, c[0], c[1], c[2]}};
}

TEST(IqaMultipole, EachTermAgainstPointCharges) {
  // Each case isolates one term of the expansion; the moments left out are two orders of 1/R
  // smaller, so the estimate holds to a few (size / R)^2, here 4e-4 each.
  const std::array<double, 3> ca = {0.1, -0.2, 0.3}, cb = {7.0, 4.5, -8.75};  // 12 bohr apart
  const std::array<double, 3> sa = {0.12, -0.2, 0.1}, sb = {-0.05, 0.15, 0.22};
  struct row {
    const char* name;
    std::vector<charge> a, b;
  };
  const row rows[] = {
      {"charge-charge", point(-1.3, ca), point(0.8, cb)},
      {"charge-dipole", point(-1.3, ca), dipole(0.8, cb, sb)},
      {"dipole-charge", dipole(0.8, ca, sa), point(-1.3, cb)},
      {"dipole-dipole", dipole(0.8, ca, sa), dipole(-0.6, cb, sb)},
      {"charge-quadrupole", point(-1.3, ca), quadrupole(0.8, cb, sb)},
      {"quadrupole-charge", quadrupole(0.8, ca, sa), point(-1.3, cb)},
      {"dipole-quadrupole", dipole(0.8, ca, sa), quadrupole(-0.6, cb, sb)},
      {"quadrupole-dipole", quadrupole(0.8, ca, sa), dipole(-0.6, cb, sb)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const double exact = exact_energy(r.a, r.b);
    const multipole ma = moments(r.a, ca), mb = moments(r.b, cb);
    EXPECT_NEAR(inter_multipole(ma, mb), exact, 3e-3 * std::fabs(exact));
    EXPECT_NEAR(inter_multipole(mb, ma), inter_multipole(ma, mb), 1e-14 * std::fabs(exact));
  }
  // Coincident centres: R = 1e-10.
  multipole p, s;
  p.q = 1.0;
  s.q = 2.0;
  EXPECT_DOUBLE_EQ(inter_multipole(p, s), 2e10);
}

TEST(IqaMultipole, OrbitalPairTables) {
  // Monopoles only: p_A p_B / R for every pair i <= j, 0 below the diagonal.
  qct_record q;
  q.bas.assign(3, basin{});
  q.bas[2].zbas = 4.0;
  iqa_qct_record iqa;
  const int n = 2;
  for (auto* t : {&iqa.popie, &iqa.mxie, &iqa.myie, &iqa.mzie}) t->assign(3, std::vector<double>(4, 0.0));
  iqa.popie[1] = {-2.0, -0.5, 0.0, -1.0};
  iqa.popie[2] = {-1.0, 0.25, 0.0, -3.0};
  std::vector<double> out(4, 9.0);
  inter_multipole_pairs(iqa, q, 1, 2, n, out);
  EXPECT_NEAR(out[0], 2.0 / 4.0, 1e-10);
  EXPECT_NEAR(out[1], -0.125 / 4.0, 1e-10);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_NEAR(out[3], 3.0 / 4.0, 1e-10);
  // Tables that do not cover a basin give 0.
  inter_multipole_pairs(iqa, q, 1, 3, n, out);
  EXPECT_EQ(out[0], 0.0);
}

TEST(IqaMultipole, PairListWindow) {
  std::vector<int> indx(6, -1);
  EXPECT_EQ(dimsizet(indx, 5, 4, 6), 2);
  EXPECT_EQ(indx, (std::vector<int>{5, 6, 0, 0, 0, 0}));
  EXPECT_EQ(dimsizet(indx, 1, 500, 1001), 6);  // no more than the room
  EXPECT_EQ(dimsizet(indx, 7, 4, 6), 0);
  EXPECT_EQ(dimsizet(indx, 1, 0, 6), 0);
}

}  // namespace
}  // namespace quorvin
