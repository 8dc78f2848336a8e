// Density gradient at single grid nodes (the gradient table of the off-grid paths).
#include <algorithm>
#include <cstring>

#include "fieldgrid/kernel_common.hpp"
#include "fieldgrid/screening.hpp"

namespace quorvin {

namespace {

using kernel_detail::column_sums;
using kernel_detail::compact;
using kernel_detail::tile;
using kernel_detail::vec4;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVIN_WIDE_GRADIENT 1
#endif

// The node's list into nr runs in s.ranges (and the x-y products of the tables over it); its length.
QUORVIN_INLINE int node_runs(const grid_kernels& K, kernel_scratch& s, int i, int j, const std::uint8_t* counts, int& nr) {
  const int ngto = K.ngto;
  const double* X = K.x.data() + static_cast<std::size_t>(i) * ngto;
  const double* Y = K.y.data() + static_cast<std::size_t>(j) * ngto;
  const double* dX = K.dx.data() + static_cast<std::size_t>(i) * ngto;
  const double* dY = K.dy.data() + static_cast<std::size_t>(j) * ngto;
  const node_run* rg = s.ranges.data();
  const int L = kernel_detail::node_list_runs(K, counts, s.ranges.data(), nr);
  for (int b = 0; b < nr; ++b) {
    const int r0 = rg[b].r0, r1 = r0 + rg[b].len;
    for (int r = r0; r < r1; ++r) {
      s.xy[r] = X[r] * Y[r];
      s.dxy[r] = dX[r] * Y[r];
      s.xdy[r] = X[r] * dY[r];
    }
  }
  return L;
}

// The gradient of a node (see rho_gradient_g) with `nr` runs of the node's list in s.ranges:
// the primitive quantities, the orbital sums (eight-double vectors when `wide`, three at a time;
// four-double vectors two at a time otherwise) and the weighted density gradient.
template <bool wide>
QUORVIN_INLINE void node_gradient(const grid_kernels& K, kernel_scratch& s, int kk, int nr, double* grad) {
  using vec8 = double __attribute__((vector_size(64)));
  const node_run* rg = s.ranges.data();
  const std::size_t zoff = static_cast<std::size_t>(kk) * K.ngto;
  const double* Z = K.z.data() + zoff;
  const double* dZ = K.dz.data() + zoff;
  compact(rg, nr, s.xy.data(), Z, s.v.data());
  compact(rg, nr, s.dxy.data(), Z, s.vx.data());
  compact(rg, nr, s.xdy.data(), Z, s.vy.data());
  compact(rg, nr, s.xy.data(), dZ, s.vz.data());
  const double* q[4] = {s.v.data(), s.vx.data(), s.vy.data(), s.vz.data()};
  double* o[4] = {s.psi.data(), s.gx.data(), s.gy.data(), s.gz.data()};
  const double* C = K.coef.data();
  for (int part = 0; part < (K.real ? 1 : 2); ++part) {
    const int base = part * K.ncolh;
    int c = 0;
    if constexpr (wide) {
      for (; c + 24 <= K.ncolh; c += 24) column_sums<vec8, 4, 3>(rg, nr, q, C, K.ncol, base + c, o);
      if (c + 16 <= K.ncolh) {
        column_sums<vec8, 4, 2>(rg, nr, q, C, K.ncol, base + c, o);
        c += 16;
      } else if (c + 8 <= K.ncolh) {
        column_sums<vec8, 4, 1>(rg, nr, q, C, K.ncol, base + c, o);
        c += 8;
      }
    } else {
      for (; c + 2 * tile <= K.ncolh; c += 2 * tile) column_sums<vec4, 4, 2>(rg, nr, q, C, K.ncol, base + c, o);
    }
    if (c < K.ncolh) column_sums<vec4, 4, 1>(rg, nr, q, C, K.ncol, base + c, o);
  }
  // 2 sum_q a_q Re(conj(psi_q) d psi_q), real and imaginary parts in separate lanes.
  const double* a = K.elf_weight.data();
  const double* d[3] = {s.gx.data(), s.gy.data(), s.gz.data()};
  for (int e = 0; e < 3; ++e) {
    vec4 sum = vec4{};
    for (int part = 0; part < (K.real ? 1 : 2); ++part) {
      const int base = part * K.ncolh;
      for (int c = 0; c < K.ncolh; c += tile) {
        vec4 w, p, g;
        std::memcpy(&w, a + c, sizeof w);
        std::memcpy(&p, s.psi.data() + base + c, sizeof p);
        std::memcpy(&g, d[e] + base + c, sizeof g);
        sum += w * (p * g);
      }
    }
    grad[e] = 2.0 * ((sum[0] + sum[1]) + (sum[2] + sum[3]));
  }
}

QUORVIN_NODE_CLONES
void narrow_gradient(const grid_kernels& K, kernel_scratch& s, int kk, int nr, double* grad) {
  node_gradient<false>(K, s, kk, nr, grad);
}

#ifdef QUORVIN_WIDE_GRADIENT
__attribute__((target("arch=x86-64-v4"))) void wide_gradient(const grid_kernels& K, kernel_scratch& s, int kk, int nr,
                                                             double* grad) {
  node_gradient<true>(K, s, kk, nr, grad);
}
#endif

}  // namespace

int rho_gradient_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, double grad[3]) {
  check_request(k, {node_field::g_grid});
  const std::uint8_t* counts = kernel_detail::node_list_counts(k, s, i, j, kk);
  grad[0] = grad[1] = grad[2] = 0.0;
  int nr = 0;
  const int L = node_runs(k, s, i, j, counts, nr);
  if (L == 0) return 0;
  // AVX-512 where the processor has it, otherwise the AVX2 or baseline variant: the same bits.
#ifdef QUORVIN_WIDE_GRADIENT
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512dq")) {
    wide_gradient(k, s, kk, nr, grad);
    return L;
  }
#endif
  narrow_gradient(k, s, kk, nr, grad);
  return L;
}

}  // namespace quorvin
