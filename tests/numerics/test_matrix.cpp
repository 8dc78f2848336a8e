// Small matrix helpers and the field-grid helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "numerics/grid_helpers.hpp"
#include "numerics/matrix.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

using matrix = std::vector<double>;  // column by column

// Element (i, j) sits at i + j * n, so this sums a(i, l) * b(l, j) over l. c must start at zero
// because the innermost loop only adds to it.
matrix product(const matrix& a, const matrix& b, int n) {
  matrix c(n * n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int l = 0; l < n; ++l)
      for (int i = 0; i < n; ++i) c[i + j * n] += a[i + l * n] * b[l + j * n];
  return c;
}

// Exact equality pins where the 1e-10 goes: it is added to the pivot before the division, so the
// inverse of the identity is 1 / (1 + 1e-10) on the diagonal and not 1.
TEST(Inverse, PivotShiftOfTheDiagonalCases) {
  const matrix id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  matrix c(9);
  inverse(id, c, 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c[i + 3 * j], i == j ? 1.0 / (1.0 + 1e-10) : 0.0);
  // Unequal pivots show that the shift is absolute: 2, 4 and 8 each grow by the same 1e-10. c
  // still holds the previous result, so old contents of the output must not leak into the new one.
  const matrix d = {2, 0, 0, 0, 4, 0, 0, 0, 8};
  inverse(d, c, 3);
  EXPECT_EQ(c[0], 1.0 / (2.0 + 1e-10));
  EXPECT_EQ(c[4], 1.0 / (4.0 + 1e-10));
  EXPECT_EQ(c[8], 1.0 / (8.0 + 1e-10));
  EXPECT_EQ(d, (matrix{2, 0, 0, 0, 4, 0, 0, 0, 8})) << "input unchanged";
}

TEST(Inverse, GeneralMatricesSmallAndLarge) {
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int n : {2, 3, 8, 12}) {
    SCOPED_TRACE(n);
    matrix a(n * n);
    for (auto& x : a) x = unit(gen);
    // Off-diagonal entries lie in [-1, 1), so a row's other entries add up to at most n - 1 in
    // magnitude, while the diagonal ends up at n - 1 or more.
    for (int i = 0; i < n; ++i) a[i + i * n] += n;  // diagonally dominant: no pivoting needed
    matrix c(n * n);
    inverse(a, c, n);
    const matrix p = product(a, c, n);
    // The pivot shift keeps a times its inverse about 1e-10 away from the identity, so the bound
    // is 1e-9 and not rounding level.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) EXPECT_NEAR(p[i + j * n], i == j ? 1.0 : 0.0, 1e-9);
    // The copy keeps a intact, and the in-place result must match the two-buffer result bit for
    // bit.
    matrix same = a;
    inverse(same, same, n);  // output over the input
    EXPECT_EQ(same, c);
  }
}

// The 1e-10 is added once to the finished determinant, after the sign of any swaps. Shifting each
// pivot would give about 1 + 2e-10 for the 2 x 2 identity, and the swapped matrix gives -1 +
// 1e-10. A singular matrix therefore returns 1e-10, not zero.
TEST(Determinant, FullPivotingAndSingularMatrices) {
  EXPECT_EQ(dmgt(1e-12, 2, matrix{1, 0, 0, 1}), 1.0 + 1e-10);
  EXPECT_EQ(dmgt(1e-12, 2, matrix{0, 1, 1, 0}), -1.0 + 1e-10);
  EXPECT_EQ(dmgt(1e-12, 2, matrix{0, 0, 0, 0}), 1e-10);
  EXPECT_EQ(dmgt(1e-12, 3, matrix{1, 2, 3, 2, 4, 6, 0, 1, 5}), 1e-10) << "two equal-direction columns";
  // Cofactor expansion of a 3 x 3 (rows (2,-1,3), (0.5,4,1), (-2,1,7)).
  const matrix a = {2, 0.5, -2, -1, 4, 1, 3, 1, 7};
  // The terms are 54 + 5.5 + 25.5 = 85. The tolerance of 1e-12 is tighter than the shift, so
  // leaving out the 1e-10 would still fail.
  const double det = 2 * (4 * 7 - 1 * 1) - (-1) * (0.5 * 7 - 1 * (-2)) + 3 * (0.5 * 1 - 4 * (-2));
  EXPECT_NEAR(dmgt(1e-12, 3, a), det + 1e-10, 1e-12);
  std::vector<double> c(9);
  std::vector<int> kp(3), lp(3);
  // Starting at -1 makes the later check prove that the call wrote it. The pivot positions in kp
  // and lp count from 0.
  int it = -1;
  tsrgt(1e-12, 3, a, it, c, kp, lp);
  EXPECT_EQ(it, 1);
  EXPECT_EQ(lp[0], 2);  // 7 at row 2, column 2 is the largest entry
  EXPECT_EQ(kp[0], 2);
}

TEST(ClassCodes, FoundingValuesAndStrictTolerances) {
  // Rows (0.005, 1.0) and (1.005, 2.0), column by column.
  std::vector<int> codes(4, -1);
  code_identiques(matrix{0.005, 1.005, 1.0, 2.0}, codes, 2, 2);
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 1, 2}));
  std::vector<int> row(4, -1);
  // 1.008 lies within 0.01 of 1.0 and shares its code. 1.016 is just as close to 1.008 but 0.016
  // from 1.0, so it opens code 2: values are compared with the one that founded the class, not
  // with its latest member. 0.01 itself still gets code 0.
  code_identiques(matrix{0.01, 1.0, 1.008, 1.016}, row, 1, 4);
  EXPECT_EQ(row, (std::vector<int>{0, 1, 1, 2}));
  // Code 0 goes by magnitude; a signed comparison would put both of these negative values there.
  std::vector<int> negative(2, -1);
  code_identiques(matrix{-0.5, -0.505}, negative, 1, 2);
  EXPECT_EQ(negative, (std::vector<int>{1, 1}));
}

// Positive angles turn x to y, y to z and z to x. The cosine of the double nearest pi / 2 is about
// 6e-17, hence a tolerance instead of equality, while the component along the z axis must pass
// through unchanged.
TEST(Rotations, QuarterTurnsAboutTheAxes) {
  const double q = std::numbers::pi / 2;
  double x, y, z;
  eulerz(1, 0, 0, q, x, y, z);
  EXPECT_NEAR(x, 0, 1e-16);
  EXPECT_NEAR(y, 1, 1e-16);
  EXPECT_EQ(z, 0);
  eulerx(0, 1, 0, q, x, y, z);
  EXPECT_NEAR(y, 0, 1e-16);
  EXPECT_NEAR(z, 1, 1e-16);
  eulery(0, 0, 1, q, x, y, z);
  EXPECT_NEAR(x, 1, 1e-16);
  EXPECT_NEAR(z, 0, 1e-16);
}

TEST(SinglePrecisionProduct, ShapesAndMismatch) {
  const float_matrix a{2, 3, {1, 4, 2, 5, 3, 6}};  // rows (1,2,3), (4,5,6)
  const float_matrix b{3, 1, {1, 0, -1}};
  // Left empty on purpose: the product sets the shape itself. Row (1,2,3) times (1,0,-1) gives -2,
  // and so does (4,5,6).
  float_matrix c;
  mixmatrixmultiply(a, b, c);
  EXPECT_EQ(c.rows, 2);
  EXPECT_EQ(c.cols, 1);
  EXPECT_EQ(c.v, (std::vector<float>{-2, -2}));
  try {
    // The left factor has 3 columns and the right one 2 rows. The message is compared whole, with
    // its leading blank and newline.
    mixmatrixmultiply(a, a, c);
    FAIL() << "inner dimensions differ";
  } catch (const fatal_error& e) {
    EXPECT_STREQ(e.text(), " input array size not match\n");
  }
}

// k runs fastest, then j, then i, the node order the grid helpers are tested against. In the 8 x 6
// x 7 grid below, node (1, 0, 0) is entry 42.
mgrid_record grid(int nx, int ny, int nz, auto value) {
  mgrid_record g;
  g.npx = nx, g.npy = ny, g.npz = nz;
  g.npxyz = static_cast<std::int64_t>(nx) * ny * nz;
  g.grf.resize(g.npxyz);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) g.grf[(i * ny + j) * nz + k] = value(i, j, k);
  return g;
}

TEST(GridHelpers, ExtremesAndSevenPointMean) {
  // Each axis has its own growth, so swapped indices change the result, and the values are small
  // integers that float holds exactly.
  const auto f = [](int i, int j, int k) { return static_cast<float>(i * i + 10 * j - 3 * k * k); };
  const auto g = grid(8, 6, 7, f);
  // The second argument is how many leading entries are searched; with 1, just the first node
  // counts.
  EXPECT_EQ(minv(g, 1), g.grf[0]);
  EXPECT_EQ(maxv(g, 1), g.grf[0]);
  EXPECT_EQ(minv(g, g.npxyz), -108.0);  // k = 6, j = i = 0
  EXPECT_EQ(maxv(g, g.npxyz), 99.0);    // i = 7, j = 5, k = 0
  EXPECT_EQ(maxv(g, 7), 0.0) << "only the first row of nodes";

  const auto ones = grid(5, 5, 5, [](int, int, int) { return 1.0f; });
  EXPECT_DOUBLE_EQ(fsc(ones, 2.5, 2.5, 2.5), 1.0);

  // Fractional indices (5.7, 3.2, 4.9) average node (5, 3, 4) and its face neighbours.
  const double expect = (f(5, 3, 3) + f(5, 3, 5) + f(5, 3, 4) + f(4, 3, 4) + f(6, 3, 4) +
                         f(5, 2, 4) + f(5, 4, 4)) / 7.0;
  // Indices are cut down, not rounded: 5.7 becomes 5 and 4.9 becomes 4. The seven values add up to
  // 45, so the mean is 45 / 7, while the centre node alone holds 7.
  EXPECT_NEAR(fsc(g, 5.7, 3.2, 4.9), expect, 1e-12);

  // At a face the missing neighbour is the boundary node itself; nothing outside is read.
  const double corner = (f(0, 0, 0) + f(0, 0, 1) + f(0, 0, 0) + f(0, 0, 0) + f(1, 0, 0) +
                         f(0, 0, 0) + f(0, 1, 0)) / 7.0;
  // Three neighbours fall back on the corner, which then counts four times: (4 * 0 - 3 + 1 + 10) /
  // 7 = 8 / 7. Negative indices clamp to the same node.
  EXPECT_NEAR(fsc(g, 0.2, 0.0, 0.0), corner, 1e-12);
  EXPECT_NEAR(fsc(g, -3.0, -1.0, -0.5), corner, 1e-12);
  const double far = (f(7, 5, 5) + f(7, 5, 6) + f(7, 5, 6) + f(6, 5, 6) + f(7, 5, 6) +
                      f(7, 4, 6) + f(7, 5, 6)) / 7.0;
  // 40 and 9 clamp to the last nodes 7 and 5, and 6.5 cuts to 6, giving (24 - 4 * 9 - 22 - 19) / 7
  // = -53 / 7.
  EXPECT_NEAR(fsc(g, 40.0, 9.0, 6.5), far, 1e-12);
}

}  // namespace
}  // namespace quorvin
