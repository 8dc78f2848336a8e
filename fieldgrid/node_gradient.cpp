// Density gradient at single grid nodes (the gradient table of the off-grid paths).
#include <algorithm>
#include <cstring>

#include "fieldgrid/kernel_common.hpp"
#include "fieldgrid/screening.hpp"

namespace quorvin {

namespace {

using kernel_detail::compact;
using kernel_detail::tile;
using kernel_detail::vec4;

// psi, d_x psi, d_y psi, d_z psi of the columns col .. col + 4 TW from the compacted primitive
// quantities q[0..3] of a node, in screening order; the accumulators stay in registers.
template <int TW>
QUORVIN_INLINE void gradient_tile(const node_run* rg, int nr, const double* const* q, const double* C, int ncol, int col,
                                  double* const* out) {
  vec4 acc[4][TW];
#pragma GCC unroll 4
  for (int u = 0; u < 4; ++u)
#pragma GCC unroll 4
    for (int t = 0; t < TW; ++t) acc[u][t] = vec4{};
  int m = 0;
  for (int b = 0; b < nr; ++b) {
    const double* c = C + static_cast<std::size_t>(rg[b].r0) * ncol + col;
    const int len = rg[b].len;
    for (int s = 0; s < len; ++s, ++m, c += ncol) {
      const double x[4] = {q[0][m], q[1][m], q[2][m], q[3][m]};
#pragma GCC unroll 4
      for (int t = 0; t < TW; ++t) {
        vec4 cv;
        std::memcpy(&cv, c + 4 * t, sizeof cv);
#pragma GCC unroll 4
        for (int u = 0; u < 4; ++u) acc[u][t] += x[u] * cv;
      }
    }
  }
#pragma GCC unroll 4
  for (int u = 0; u < 4; ++u)
#pragma GCC unroll 4
    for (int t = 0; t < TW; ++t) std::memcpy(out[u] + col + 4 * t, &acc[u][t], sizeof(vec4));
}

QUORVIN_NODE_CLONES
int node_gradient(const grid_kernels& K, kernel_scratch& s, int i, int j, int kk, const std::uint8_t* counts,
                  double* grad) {
  grad[0] = grad[1] = grad[2] = 0.0;
  const int ngto = K.ngto;
  const double* X = K.x.data() + static_cast<std::size_t>(i) * ngto;
  const double* Y = K.y.data() + static_cast<std::size_t>(j) * ngto;
  const double* dX = K.dx.data() + static_cast<std::size_t>(i) * ngto;
  const double* dY = K.dy.data() + static_cast<std::size_t>(j) * ngto;
  node_run* rg = s.ranges.data();
  int nr = 0, L = 0;
  for (int b = 0; b < K.nblock; ++b) {
    if (counts[b] == 0) continue;
    const int r0 = K.block_begin[b], r1 = r0 + counts[b];
    for (int r = r0; r < r1; ++r) {
      s.xy[r] = X[r] * Y[r];
      s.dxy[r] = dX[r] * Y[r];
      s.xdy[r] = X[r] * dY[r];
    }
    rg[nr].r0 = r0;
    rg[nr].len = counts[b];
    L += counts[b];
    ++nr;
  }
  if (L == 0) return 0;
  const std::size_t zoff = static_cast<std::size_t>(kk) * ngto;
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
    for (; c + 2 * tile <= K.ncolh; c += 2 * tile) gradient_tile<2>(rg, nr, q, C, K.ncol, base + c, o);
    if (c < K.ncolh) gradient_tile<1>(rg, nr, q, C, K.ncol, base + c, o);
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
  return L;
}

}  // namespace

int rho_gradient_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, double grad[3]) {
  check_request(k, {node_field::g_grid});
  const std::uint8_t* counts = k.full.data();
  if (k.lists == list_source::kept) {
    counts = k.w->keep_count.data() +
             ((static_cast<std::size_t>(i) * k.npy + j) * static_cast<std::size_t>(k.npz) + kk) * k.nblock;
  } else if (k.lists == list_source::on_the_fly) {
    node_counts(*k.g, *k.w, *k.m, i, j, kk, s.counts.data());
    counts = s.counts.data();
  }
  return node_gradient(k, s, i, j, kk, counts, grad);
}

}  // namespace quorvin
