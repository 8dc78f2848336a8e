#pragma once
// Pieces shared by the node-loop sources of the grid stage, node_kernels.cpp,
// node_derivatives.cpp and node_gradient.cpp (included by those only): the compilation variants
// of their node loops, the width of an orbital column block, the four-double vector and the
// compaction of primitive products over a node's runs.

#include "fieldgrid/node_kernels.hpp"
#include "fieldgrid/screening.hpp"

// The node loops are compiled for the baseline instruction set and, on x86-64, once more for
// AVX2 with FMA; the runtime picks the variant the processor runs. Only arithmetic lives in
// these functions: node positions and list membership are computed outside them, so every
// variant sees the same lists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVIN_NODE_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define QUORVIN_NODE_CLONES
#endif
#define QUORVIN_INLINE inline __attribute__((always_inline))

namespace quorvin::kernel_detail {

using vec4 = double __attribute__((vector_size(32)));
constexpr int tile = 4;  // orbital columns are padded to a multiple of this

// Compacted primitive products of one node: dst[m] = a[r] * b[r] over the node's runs.
QUORVIN_INLINE void compact(const node_run* rg, int nr, const double* __restrict a, const double* __restrict b,
                            double* __restrict dst) {
  int m = 0;
  for (int s = 0; s < nr; ++s) {
    const int r0 = rg[s].r0, len = rg[s].len;
#pragma omp simd
    for (int t = 0; t < len; ++t) dst[m + t] = a[r0 + t] * b[r0 + t];
    m += len;
  }
}

// The block counts of the primitive list of node (i, j, kk): the stored lists, the node's counts
// made in s.counts, or every primitive.
inline const std::uint8_t* node_list_counts(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk) {
  if (k.lists == list_source::kept)
    return k.w->keep_count.data() + ((static_cast<std::size_t>(i) * k.npy + j) * static_cast<std::size_t>(k.npz) + kk) * k.nblock;
  if (k.lists == list_source::on_the_fly) {
    node_counts(*k.g, *k.w, *k.m, i, j, kk, s.counts.data());
    return s.counts.data();
  }
  return k.full.data();
}

}  // namespace quorvin::kernel_detail
