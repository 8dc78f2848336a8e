#pragma once
// Pieces shared by the node-loop sources of the grid stage, node_kernels.cpp,
// node_derivatives.cpp and node_gradient.cpp (included by those only): the compilation variants
// of their node loops, the width of an orbital column block, the four-double vector, a node's
// runs, the compaction of primitive products over them and the orbital sums of the compacted
// quantities.
//
// The templates below are instantiated in each including file and compiled with that file's
// options (node_gradient.cpp is built without fused multiply-adds, the others are not).

#include <cstring>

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

// out_u[col .. col + TW * sizeof(V) / 8) = sum over the node's primitives (compacted quantities
// q_u[m], u < NQ) of q_u[m] * C[r][col ..), in screening order (V: a vector of four or eight
// doubles); the accumulators stay in registers. Every column is the same chain of rounded
// products and additions whatever V and TW.
template <class V, int NQ, int TW>
QUORVIN_INLINE void column_sums(const node_run* rg, int nr, const double* const* q, const double* C, int ncol, int col,
                                double* const* out) {
  constexpr int width = static_cast<int>(sizeof(V) / sizeof(double));
  V acc[NQ][TW];
#pragma GCC unroll 10
  for (int u = 0; u < NQ; ++u)
#pragma GCC unroll 4
    for (int t = 0; t < TW; ++t) acc[u][t] = V{};
  int m = 0;
  for (int b = 0; b < nr; ++b) {
    const double* c = C + static_cast<std::size_t>(rg[b].r0) * ncol + col;
    const int len = rg[b].len;
    for (int s = 0; s < len; ++s, ++m, c += ncol) {
      double x[NQ];
#pragma GCC unroll 10
      for (int u = 0; u < NQ; ++u) x[u] = q[u][m];
#pragma GCC unroll 4
      for (int t = 0; t < TW; ++t) {
        V cv;
        std::memcpy(&cv, c + width * t, sizeof cv);
#pragma GCC unroll 10
        for (int u = 0; u < NQ; ++u) acc[u][t] += x[u] * cv;
      }
    }
  }
#pragma GCC unroll 10
  for (int u = 0; u < NQ; ++u)
#pragma GCC unroll 4
    for (int t = 0; t < TW; ++t) std::memcpy(out[u] + col + width * t, &acc[u][t], sizeof(V));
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

// The runs of a node's list from its block counts (the blocks with a nonzero count, in order)
// into rg; their number in nr, their total length returned.
QUORVIN_INLINE int node_list_runs(const grid_kernels& k, const std::uint8_t* counts, node_run* rg, int& nr) {
  const int nb = k.nblock;
  const int* begin = k.block_begin.data();
  int n = 0, len = 0;
  for (int b = 0; b < nb; ++b) {
    if (counts[b] == 0) continue;
    rg[n].r0 = begin[b];
    rg[n].len = counts[b];
    len += counts[b];
    ++n;
  }
  nr = n;
  return len;
}

}  // namespace quorvin::kernel_detail
