// Density gradient and the orbital sums of the ELF gradient at single grid nodes (the gradient
// tables of the off-grid paths).
#include <algorithm>
#include <cstring>

#include "fieldgrid/kernel_common.hpp"
#include "fieldgrid/node_derivatives.hpp"
#include "fieldgrid/screening.hpp"
#include "fields/products.hpp"

namespace quorvin {

namespace {

using kernel_detail::column_sums;
using kernel_detail::compact;
using kernel_detail::tile;
using kernel_detail::vec4;


// The node's list into nr runs in s.ranges and the x-y products of the tables over it: values
// and first derivatives, with `second` the second derivatives too; its length.
QUORVIN_INLINE int node_runs(const grid_kernels& K, kernel_scratch& s, int i, int j, const std::uint8_t* counts, int& nr,
                             bool second, double* dxdy) {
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
    if (!second) continue;
    const double* d2X = K.d2x.data() + static_cast<std::size_t>(i) * ngto;
    const double* d2Y = K.d2y.data() + static_cast<std::size_t>(j) * ngto;
    for (int r = r0; r < r1; ++r) {
      s.d2xy[r] = d2X[r] * Y[r];
      s.xd2y[r] = X[r] * d2Y[r];
      dxdy[r] = dX[r] * dY[r];
    }
  }
  return L;
}

// The orbital sums of NQ compacted quantities q over the node's runs into the column arrays out
// (real parts, then imaginary parts for a complex wavefunction), in register tiles: eight-double
// vectors when `wide`, four-double vectors otherwise.
template <bool wide, int NQ>
QUORVIN_INLINE void tiled_sums(const grid_kernels& K, const node_run* rg, int nr, const double* const* q, double* const* out) {
  using vec8 = double __attribute__((vector_size(64)));
  // Accumulators: up to 24 of the 32 vector registers of AVX-512, 12 of the 16 of AVX2.
  constexpr int tw8 = std::clamp(24 / NQ, 1, 3), tw4 = std::clamp(12 / NQ, 1, 3);
  const double* C = K.coef.data();
  for (int part = 0; part < (K.real ? 1 : 2); ++part) {
    const int base = part * K.ncolh;
    int c = 0;
    if constexpr (wide) {
      for (; c + 8 * tw8 <= K.ncolh; c += 8 * tw8) column_sums<vec8, NQ, tw8>(rg, nr, q, C, K.ncol, base + c, out);
      for (; c + 8 <= K.ncolh; c += 8) column_sums<vec8, NQ, 1>(rg, nr, q, C, K.ncol, base + c, out);
    } else {
      for (; c + tile * tw4 <= K.ncolh; c += tile * tw4) column_sums<vec4, NQ, tw4>(rg, nr, q, C, K.ncol, base + c, out);
    }
    for (; c < K.ncolh; c += tile) column_sums<vec4, NQ, 1>(rg, nr, q, C, K.ncol, base + c, out);
  }
}

// The compacted values of the primitives of node kk (nr runs in s.ranges, x-y products made)
// into s.v; their first derivatives into s.vx, vy, vz.
QUORVIN_INLINE void compact_values(const grid_kernels& K, kernel_scratch& s, int nr, int kk) {
  compact(s.ranges.data(), nr, s.xy.data(), K.z.data() + static_cast<std::size_t>(kk) * K.ngto, s.v.data());
}
QUORVIN_INLINE void compact_first(const grid_kernels& K, kernel_scratch& s, int nr, int kk) {
  const node_run* rg = s.ranges.data();
  const std::size_t zoff = static_cast<std::size_t>(kk) * K.ngto;
  const double* Z = K.z.data() + zoff;
  compact(rg, nr, s.dxy.data(), Z, s.vx.data());
  compact(rg, nr, s.xdy.data(), Z, s.vy.data());
  compact(rg, nr, s.xy.data(), K.dz.data() + zoff, s.vz.data());
}

// The gradient of a node (see rho_gradient_g) with `nr` runs of the node's list in s.ranges:
// the primitive quantities, the orbital sums and the weighted density gradient.
template <bool wide>
QUORVIN_INLINE void node_gradient(const grid_kernels& K, kernel_scratch& s, int kk, int nr, double* grad) {
  const node_run* rg = s.ranges.data();
  compact_values(K, s, nr, kk);
  compact_first(K, s, nr, kk);
  const double* q[4] = {s.v.data(), s.vx.data(), s.vy.data(), s.vz.data()};
  double* o[4] = {s.psi.data(), s.gx.data(), s.gy.data(), s.gz.data()};
  tiled_sums<wide, 4>(K, rg, nr, q, o);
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

// The compacted primitive values of a node (runs in s.base.ranges, x-y products made) into
// s.base.v, or (`derivatives`) its nine derivatives into vx .. vzz and vxy .. vyz.
QUORVIN_INLINE void node_quantities(const grid_kernels& K, derivative_scratch& s, int kk, bool derivatives) {
  kernel_scratch& b = s.base;
  const node_run* rg = b.ranges.data();
  const int nr = s.nr;
  if (!derivatives) return compact_values(K, b, nr, kk);
  compact_first(K, b, nr, kk);
  const std::size_t zoff = static_cast<std::size_t>(kk) * K.ngto;
  const double* Z = K.z.data() + zoff;
  const double* dZ = K.dz.data() + zoff;
  const double* d2Z = K.d2z.data() + zoff;
  compact(rg, nr, b.d2xy.data(), Z, b.vxx.data());
  compact(rg, nr, b.xd2y.data(), Z, b.vyy.data());
  compact(rg, nr, b.xy.data(), d2Z, b.vzz.data());
  compact(rg, nr, s.dxdy.data(), Z, s.vxy.data());
  compact(rg, nr, b.dxy.data(), dZ, s.vxz.data());
  compact(rg, nr, b.xdy.data(), dZ, s.vyz.data());
}

// The orbital sums of the compacted quantities of s (runs in s.base.ranges): the values into
// s.base.psi, or (`derivatives`) the nine derivatives into gx .. hz and hxy .. hyz.
template <bool wide>
QUORVIN_INLINE void compacted_sums(const grid_kernels& K, derivative_scratch& s, bool derivatives) {
  kernel_scratch& b = s.base;
  const node_run* rg = b.ranges.data();
  const int nr = s.nr;
  if (!derivatives) {
    const double* q[1] = {b.v.data()};
    double* o[1] = {b.psi.data()};
    tiled_sums<wide, 1>(K, rg, nr, q, o);
    return;
  }
  const double* q[9] = {b.vx.data(), b.vy.data(), b.vz.data(), b.vxx.data(), b.vyy.data(),
                        b.vzz.data(), s.vxy.data(), s.vxz.data(), s.vyz.data()};
  double* o[9] = {b.gx.data(), b.gy.data(), b.gz.data(), b.hx.data(), b.hy.data(),
                  b.hz.data(), s.hxy.data(), s.hxz.data(), s.hyz.data()};
  tiled_sums<wide, 9>(K, rg, nr, q, o);
}

// The variants (numerics/vector_isa.hpp): the plain code and AVX2 with four-double vectors,
// AVX-512 with eight-double vectors, the same bits (no fused multiply-adds in this file).
void plain_gradient(const grid_kernels& K, kernel_scratch& s, int kk, int nr, double* grad) {
  node_gradient<false>(K, s, kk, nr, grad);
}
QUORVIN_AVX2 void avx2_gradient(const grid_kernels& K, kernel_scratch& s, int kk, int nr, double* grad) {
  node_gradient<false>(K, s, kk, nr, grad);
}
QUORVIN_AVX512 void avx512_gradient(const grid_kernels& K, kernel_scratch& s, int kk, int nr, double* grad) {
  node_gradient<true>(K, s, kk, nr, grad);
}

void plain_compacted_sums(const grid_kernels& K, derivative_scratch& s, bool derivatives) {
  compacted_sums<false>(K, s, derivatives);
}
QUORVIN_AVX2 void avx2_compacted_sums(const grid_kernels& K, derivative_scratch& s, bool derivatives) {
  compacted_sums<false>(K, s, derivatives);
}
QUORVIN_AVX512 void avx512_compacted_sums(const grid_kernels& K, derivative_scratch& s, bool derivatives) {
  compacted_sums<true>(K, s, derivatives);
}

}  // namespace

int rho_gradient_g(const grid_kernels& k, kernel_scratch& s, int i, int j, int kk, double grad[3]) {
  check_request(k, {node_field::g_grid});
  const std::uint8_t* counts = kernel_detail::node_list_counts(k, s, i, j, kk);
  grad[0] = grad[1] = grad[2] = 0.0;
  int nr = 0;
  const int L = node_runs(k, s, i, j, counts, nr, false, nullptr);
  if (L == 0) return 0;
  switch (k.isa) {
    case vector_isa::avx512: avx512_gradient(k, s, kk, nr, grad); break;
    case vector_isa::avx2: avx2_gradient(k, s, kk, nr, grad); break;
    default: plain_gradient(k, s, kk, nr, grad); break;
  }
  return L;
}

namespace {

// The orbital sums of the compacted quantities of s (the derivatives with `derivatives`).
void node_sums_g(const grid_kernels& k, derivative_scratch& s, bool derivatives) {
  if (s.len == 0) return;
  switch (k.isa) {
    case vector_isa::avx512: avx512_compacted_sums(k, s, derivatives); break;
    case vector_isa::avx2: avx2_compacted_sums(k, s, derivatives); break;
    default: plain_compacted_sums(k, s, derivatives); break;
  }
}

}  // namespace

int node_values_g(const grid_kernels& k, derivative_scratch& s, int i, int j, int kk) {
  check_request(k, {node_field::elft});  // the second-derivative tables
  const std::uint8_t* counts = kernel_detail::node_list_counts(k, s.base, i, j, kk);
  s.len = node_runs(k, s.base, i, j, counts, s.nr, true, s.dxdy.data());
  if (s.len == 0) return 0;
  node_quantities(k, s, kk, false);
  node_sums_g(k, s, false);
  return s.len;
}

void node_derivatives_g(const grid_kernels& k, derivative_scratch& s, int kk) {
  if (s.len == 0) return;
  node_quantities(k, s, kk, true);
  node_sums_g(k, s, true);
}

int point_values_g(const grid_kernels& k, const field_context& ctx, point_workspace& ws, derivative_scratch& s,
                   double x, double y, double z, int i, int j, int kk) {
  kernel_scratch& b = s.base;
  const std::uint8_t* counts = kernel_detail::node_list_counts(k, b, i, j, kk);
  s.len = kernel_detail::node_list_runs(k, counts, b.ranges.data(), s.nr);
  if (s.len == 0) return 0;
  const std::vector<int>& order = k.w->keep_order;
  ws.node_list.clear();
  for (int r = 0; r < s.nr; ++r)
    for (int t = b.ranges[r].r0; t < b.ranges[r].r0 + b.ranges[r].len; ++t) ws.node_list.push_back(order[static_cast<std::size_t>(t)]);
  point_kernels::listed_products(ctx, ws, x, y, z, n_products, ws.node_list);
  double* dst[n_products] = {b.v.data(), b.vx.data(), b.vy.data(), b.vz.data(), b.vxx.data(),
                             b.vyy.data(), b.vzz.data(), s.vxy.data(), s.vxz.data(), s.vyz.data()};
  for (int p = 0; p < n_products; ++p) {
    const double* chi = ws.chi[static_cast<std::size_t>(p)].data();
    double* d = dst[p];
    for (std::size_t m = 0; m < ws.node_list.size(); ++m) d[m] = chi[ws.node_list[m]];
  }
  node_sums_g(k, s, false);
  return s.len;
}

void point_derivatives_g(const grid_kernels& k, derivative_scratch& s) { node_sums_g(k, s, true); }

}  // namespace quorvin
