// Pipek-Mezey localisation over primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "numerics/pipek_mezey.hpp"

namespace quorvin {
namespace {

using matrix = std::vector<double>;  // column by column

double s_dot(const matrix& c, const matrix& s, int ngto, int i, int j) {
  double v = 0;
  for (int k = 0; k < ngto; ++k)
    for (int l = 0; l < ngto; ++l) v += c[k + i * ngto] * s[k + l * ngto] * c[l + j * ngto];
  return v;
}

TEST(PipekMezey, SingleOrbitalIsOnlyNormalised) {
  const matrix c = {1.0, 2.0};
  const matrix s = {1.0, 0.5, 0.5, 2.0};  // c^T s c = 1 + 2 + 8 = 11
  matrix out(2);
  std::ostringstream msg;
  EXPECT_EQ(pipek_mezey(c, 2, 1, out, s, msg), 0);
  EXPECT_NEAR(out[0], 1.0 / std::sqrt(11.0), 1e-15);
  EXPECT_NEAR(out[1], 2.0 / std::sqrt(11.0), 1e-15);
  EXPECT_EQ(msg.str(), "");
}

TEST(PipekMezey, OrbitalsWithoutSharedPrimitivesAreNotRotated) {
  // Orbital 1 on primitives 1-2, orbital 2 on primitive 3; s the identity.
  const matrix c = {3.0, 4.0, 0.0, 0.0, 0.0, -2.0};
  const matrix s = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  matrix out(6);
  std::ostringstream msg;
  EXPECT_EQ(pipek_mezey(c, 3, 2, out, s, msg), 1);
  const matrix expect = {0.6, 0.8, 0.0, 0.0, 0.0, -1.0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], expect[k], 1e-15);
}

TEST(PipekMezey, ZeroOrbitalIsReportedAndLeftZero) {
  const matrix c = {1.0, 0.0, 0.0, 0.0};
  const matrix s = {1, 0, 0, 1};
  matrix out(4, 9.0);
  std::ostringstream msg;
  pipek_mezey(c, 2, 2, out, s, msg);
  EXPECT_EQ(out, (matrix{1.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(msg.str(), " \u26a0 Avertissement : Orbitale            2  a une norme proche de z\u00e9ro !\n");
}

// Two orthonormal orbitals turned by 0.3 rad away from the primitives: the
// rotations bring them back onto the primitives (the most localised pair).
TEST(PipekMezey, RotatedPairIsLocalisedBack) {
  const double a = 0.3;
  const matrix c = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a)};
  const matrix s = {1, 0, 0, 1};
  matrix out(4);
  std::ostringstream msg;
  const int sweeps = pipek_mezey(c, 2, 2, out, s, msg);
  EXPECT_GT(sweeps, 1);
  EXPECT_LT(sweeps, 101);
  EXPECT_NEAR(std::fabs(out[0]), 1.0, 1e-9);
  EXPECT_NEAR(out[1], 0.0, 1e-9);
  EXPECT_NEAR(out[2], 0.0, 1e-9);
  EXPECT_NEAR(std::fabs(out[3]), 1.0, 1e-9);
}

// Orbitals orthonormal in a non-trivial overlap metric stay orthonormal: the
// result is an orthogonal transformation of the input.
TEST(PipekMezey, OrthonormalOrbitalsStayOrthonormal) {
  const int ngto = 6, nmol = 4;
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> unit(-1, 1);
  matrix s(ngto * ngto, 0.0);  // s = B^T B + I, symmetric positive definite
  matrix b(ngto * ngto);
  for (auto& x : b) x = 0.3 * unit(gen);
  for (int i = 0; i < ngto; ++i)
    for (int j = 0; j < ngto; ++j) {
      for (int k = 0; k < ngto; ++k) s[i + j * ngto] += b[k + i * ngto] * b[k + j * ngto];
      if (i == j) s[i + j * ngto] += 1.0;
    }
  matrix c(ngto * nmol);
  for (auto& x : c) x = unit(gen);
  for (int i = 0; i < nmol; ++i) {  // Gram-Schmidt in the s metric
    for (int j = 0; j < i; ++j) {
      const double p = s_dot(c, s, ngto, i, j);
      for (int k = 0; k < ngto; ++k) c[k + i * ngto] -= p * c[k + j * ngto];
    }
    const double n = std::sqrt(s_dot(c, s, ngto, i, i));
    for (int k = 0; k < ngto; ++k) c[k + i * ngto] /= n;
  }
  matrix out(ngto * nmol);
  std::ostringstream msg;
  pipek_mezey(c, ngto, nmol, out, s, msg);
  for (int i = 0; i < nmol; ++i)
    for (int j = 0; j < nmol; ++j) EXPECT_NEAR(s_dot(out, s, ngto, i, j), i == j ? 1.0 : 0.0, 1e-12);
  EXPECT_EQ(msg.str(), "");
}

}  // namespace
}  // namespace quorvin
