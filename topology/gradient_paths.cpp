// The tricubic sum of the path gradients (see gradient_paths.hpp, stencil_sum).
#include "topology/gradient_paths.hpp"

namespace quorvin {

// The tricubic sum, inlined into each compiled variant of its callers: the nodes (u, v, q) and
// (u + 1, v, q) in the two halves of one eight-float vector, lane for lane the operations of
// four-float vectors, so every variant gives the same bits.
inline __attribute__((always_inline)) v4f stencil_sum_body(const v4f* g, const float (*w)[4]) {
  using v8f = float __attribute__((vector_size(32)));
  const v8f* pair = reinterpret_cast<const v8f*>(g);  // pair[(u / 2 * 4 + v) * 4 + q]: u and u + 1
  v4f across_i = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int up = 0; up < 2; ++up) {
    v8f across_j = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (int v = 0; v < 4; ++v) {
      const v8f* row = pair + (up * 4 + v) * 4;
      across_j += w[1][v] * (w[2][0] * row[0] + w[2][1] * row[1] + w[2][2] * row[2] + w[2][3] * row[3]);
    }
    const v4f lower = __builtin_shufflevector(across_j, across_j, 0, 1, 2, 3);
    const v4f upper = __builtin_shufflevector(across_j, across_j, 4, 5, 6, 7);
    across_i += w[0][2 * up] * lower;
    across_i += w[0][2 * up + 1] * upper;
  }
  return across_i;
}

namespace {

// The plain code and its AVX2 variant (both give the same bits).
v4f plain_stencil_sum(const v4f* g, const float (*w)[4]) { return stencil_sum_body(g, w); }
QUORVIN_AVX2 v4f avx2_stencil_sum(const v4f* g, const float (*w)[4]) { return stencil_sum_body(g, w); }

}  // namespace

v4f stencil_sum(vector_isa isa, const v4f* g, const float (*w)[4]) {
  return isa == vector_isa::plain ? plain_stencil_sum(g, w) : avx2_stencil_sum(g, w);
}

v4f stencil_sum(const v4f* g, const float (*w)[4]) { return stencil_sum(widest_isa(), g, w); }

// The point's stencil and weights; the AVX2 variant has the same arithmetic (floors and the
// weights of the three axes in one register).
vec3 gradient_table::at_plain(stencils& cache, point_workspace& ws, const std::array<double, 3>& p, std::int64_t hint,
                              bool near_exact) {
  return at_body(cache, ws, p, hint, near_exact);
}

QUORVIN_AVX2 vec3 gradient_table::at_avx2(stencils& cache, point_workspace& ws, const std::array<double, 3>& p,
                                          std::int64_t hint, bool near_exact) {
  return at_body(cache, ws, p, hint, near_exact);
}

vec3 gradient_table::at_body(stencils& cache, point_workspace& ws, const std::array<double, 3>& p, std::int64_t hint,
                             bool near_exact) {
  if (!usable_) return exact_gradient(a_, ws, p, hint);
  const auto f = a_.grid.fractional(p);
  const int count[3] = {a_.grid.npx, a_.grid.npy, a_.grid.npz};
  if (near_exact) {
    // The nearest node (inside the grid: the interpolation nodes are clamped into it anyway).
    int at[3];
    for (int d = 0; d < 3; ++d) {
      const double r = std::floor(f[d] + 0.5);
      at[d] = !(r >= 0.0) ? 0 : (r > count[d] - 1 ? count[d] - 1 : static_cast<int>(r));
    }
    const auto n = static_cast<std::uint64_t>(a_.grid.node(at[0], at[1], at[2]));
    if ((near_[n / 64] >> (n % 64)) & 1) return near_nucleus(cache, ws, p, f, hint);
  }
  int first[3];
  double t[3];
  for (int d = 0; d < 3; ++d) {
    const double fl = std::floor(f[d]);
    const int base = !(fl >= 1.0) ? 1 : (fl > count[d] - 3 ? count[d] - 3 : static_cast<int>(fl));
    first[d] = base - 1;
    t[d] = f[d] - base;
  }
  float w[3][4];
  weights(t, w);
  // interpolate() on the grid's own table, with the sum inlined.
  const v4f sum = stencil_sum_body(stencil_of(cache, ws, main_, -1, first), w);
  return {sum[0], sum[1], sum[2]};
}

}  // namespace quorvin
