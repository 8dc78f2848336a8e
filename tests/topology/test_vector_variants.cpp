// The processor variants of the basin kernels (the gradient tables' lookups and tricubic sums,
// the steps of the node-to-node walks) give the plain code's bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "fieldgrid/fieldgrid_test_util.hpp"
#include "numerics/vector_isa.hpp"
#include "support/test_support.hpp"
#include "topology/gradient_paths.hpp"
#include "topology/grid_walk.hpp"

namespace quorvin {
namespace {

// The variants other than plain that the processor runs; the caller skips without any.
std::vector<vector_isa> other_variants() {
  std::vector<vector_isa> v = supported_isas();
  v.erase(v.begin());
  return v;
}

TEST(VectorVariants, StencilSumsGiveThePlainBits) {
  const std::vector<vector_isa> isas = other_variants();
  if (isas.empty()) GTEST_SKIP() << "the processor runs only the plain variant";
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(-2.0f, 2.0f), t(0.0f, 1.0f);
  alignas(32) v4f g[64];
  for (int trial = 0; trial < 200; ++trial) {
    for (v4f& e : g) e = v4f{u(rng), u(rng), u(rng), 1.0f};
    float w[3][4];
    for (auto& axis : w)
      for (float& x : axis) x = t(rng) - 0.2f;
    const v4f want = stencil_sum(vector_isa::plain, g, w);
    for (vector_isa isa : isas) {
      const v4f got = stencil_sum(isa, g, w);
      for (int c = 0; c < 4; ++c) ASSERT_EQ(got[c], want[c]) << static_cast<int>(isa) << " " << trial << " " << c;
    }
  }
}

TEST(VectorVariants, SteepestNeighboursGiveThePlainSteps) {
  const std::vector<vector_isa> isas = other_variants();
  if (isas.empty()) GTEST_SKIP() << "the processor runs only the plain variant";
  // A random field on a 12^3 block with plateaus (ties between neighbours, nodes with no rise).
  const int n = 12;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> level(0, 6);
  std::vector<float> f(static_cast<std::size_t>(n) * n * n);
  for (float& v : f) v = 0.25f * static_cast<float>(level(rng));
  std::int64_t offset[neightbour];
  double length[neightbour];
  for (int q = 0; q < neightbour; ++q) {
    const int dx = general_record::nearx[q], dy = general_record::neary[q], dz = general_record::nearz[q];
    offset[q] = (static_cast<std::int64_t>(dx) * n + dy) * n + dz;
    length[q] = std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz)) * 0.1 + 1e-10;
  }
  for (int i = 1; i < n - 1; ++i)
    for (int j = 1; j < n - 1; ++j) {
      const float* line = f.data() + (static_cast<std::size_t>(i) * n + j) * n;
      std::vector<std::uint8_t> want(n, 99);
      steepest_of_line(vector_isa::plain, line, 1, n - 1, offset, length, want.data());
      for (vector_isa isa : isas) {
        std::vector<std::uint8_t> got(n, 99);
        steepest_of_line(isa, line, 1, n - 1, offset, length, got.data());
        ASSERT_EQ(got, want) << static_cast<int>(isa) << " line " << i << " " << j;
      }
    }
}

TEST(VectorVariants, GradientTablesGiveThePlainBits) {
  const std::vector<vector_isa> isas = other_variants();
  if (isas.empty()) GTEST_SKIP() << "the processor runs only the plain variant";
  // Water on a grid of 0.1 bohr with its tables and node lists; the density's paths (code 0) and
  // the ELF's (code 1), between the nodes and, with the fine tables, next to the nuclei.
  run_state s;
  test::load_molecule(s, "h2o");
  fieldgrid_test::set_grid(s, {-3.0, -3.05, -2.95}, 0.1, {60, 62, 59});
  s.general.noquiet = false;
  s.general.okelf = true;
  fieldgrid_test::fill(s);
  const field_context ctx(s);
  std::ostringstream sink;
  console screen(sink, false);
  report_file report;
  assignment a(s.general, s.mgrid, s.qct, ctx, report, screen, 1);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1.5, 1.5), near(-0.3, 0.3);
  std::vector<std::array<double, 3>> points;
  for (int p = 0; p < 300; ++p) points.push_back({u(rng), u(rng), u(rng)});
  for (const atom& at : s.general.atoms)
    for (int p = 0; p < 100; ++p) points.push_back({at.xat + near(rng), at.yat + near(rng), at.zat + near(rng)});
  for (int code : {0, 1}) {
    SCOPED_TRACE(code == 0 ? "density" : "ELF");
    s.qct.codecalc = code;
    auto gradients = [&](vector_isa isa, std::vector<double>& r) {
      gradient_table table(a, true, isa);
      path_scratch ps(ctx);
      for (const auto& p : points) {
        node_index at;
        ASSERT_TRUE(a.grid.nearest(p, at));
        const std::int64_t hint = a.grid.node(at.i, at.j, at.k);
        for (bool fine : {false, true}) {
          const vec3 g = ps.gradient(table, p, hint, fine);
          r.insert(r.end(), g.begin(), g.end());
        }
      }
    };
    std::vector<double> want;
    gradients(vector_isa::plain, want);
    double size = 0.0;
    for (double g : want) size += g * g;
    EXPECT_GT(size, 0.0);
    for (vector_isa isa : isas) {
      std::vector<double> got;
      gradients(isa, got);
      EXPECT_EQ(got, want) << static_cast<int>(isa);
    }
  }
}

}  // namespace
}  // namespace quorvin
