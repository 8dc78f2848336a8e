// The tricubic sum of the path gradients (see gradient_paths.hpp, stencil_sum).
#include "topology/gradient_paths.hpp"

namespace quorvin {

// Compiled for the baseline instruction set and for AVX2: the wide variant sums the nodes (u, v,
// q) and (u + 1, v, q) in the two halves of one register, lane for lane the operations of the
// narrow one, so both give the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
v4f stencil_sum(const v4f* g, const float (*w)[4]) {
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

}  // namespace quorvin
