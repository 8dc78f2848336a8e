// The processor variants of the point evaluator's listed orbital sums give the plain code's bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fields/products.hpp"
#include "numerics/vector_isa.hpp"

namespace quorvin {
namespace {

TEST(VectorVariants, PlainIsAlwaysThereAndTheWidestIsSupported) {
  const std::vector<vector_isa> v = supported_isas();
  ASSERT_FALSE(v.empty());
  // The next test relies on this order: with plain first, a list of fewer than two entries leaves
  // no other variant to compare.
  EXPECT_EQ(v.front(), vector_isa::plain);
  EXPECT_TRUE(isa_supported(widest_isa()));
  for (vector_isa i : v) EXPECT_TRUE(isa_supported(i));
}

TEST(VectorVariants, ListedRowSumsGiveThePlainBits) {
  const std::vector<vector_isa> isas = supported_isas();
  if (isas.size() < 2) GTEST_SKIP() << "the processor runs only the plain variant";
  // The fixed seed repeats the same coefficients and rows on each run, so a mismatch can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Orbital counts around the vector widths (masked last blocks), row counts 1..11, lists with
  // repeated and scattered primitives, and an empty one.
  for (std::size_t nm : {1u, 3u, 4u, 7u, 8u, 9u, 21u, 81u}) {
    const std::size_t ngto = 60;
    std::vector<double> ct(ngto * nm);
    for (double& c : ct) c = u(rng);
    std::vector<std::vector<double>> rows(11, std::vector<double>(ngto));
    for (auto& r : rows)
      for (double& x : r) x = u(rng) * 1e-3;
    for (int nrows = 1; nrows <= 11; ++nrows)
      for (std::size_t len : {0u, 1u, 5u, 37u}) {
        SCOPED_TRACE(testing::Message() << nm << " orbitals, " << nrows << " rows, " << len << " primitives");
        std::vector<std::int32_t> list;
        // For len 5 this gives 3, 20, 37, 54, 11: unsorted, and the modulo keeps each index below
        // ngto.
        for (std::size_t t = 0; t < len; ++t) list.push_back(static_cast<std::int32_t>((t * 17 + 3) % ngto));
        const double* in[11];
        // Only the first nrows pointers are set, here and in o; the rest stay uninitialised.
        for (int r = 0; r < nrows; ++r) in[r] = rows[static_cast<std::size_t>(r)].data();
        auto sums = [&](vector_isa isa) {
          // Each call starts from the same -7.0 fill, so an element that one variant skips and
          // plain writes shows up as a difference.
          std::vector<std::vector<double>> out(static_cast<std::size_t>(nrows), std::vector<double>(nm, -7.0));
          double* o[11];
          for (int r = 0; r < nrows; ++r) o[r] = out[static_cast<std::size_t>(r)].data();
          point_kernels::listed_row_sums(isa, ct.data(), nm, list, in, nrows, o);
          return out;
        };
        const auto want = sums(vector_isa::plain);
        // The vectors are compared with ==, without a tolerance, so a last-digit rounding
        // difference fails; plain is in the list too and must repeat its own result.
        for (vector_isa isa : isas) EXPECT_EQ(sums(isa), want) << static_cast<int>(isa);
      }
  }
}

}  // namespace
}  // namespace quorvin
