// Kernel of the inter-basin double quadrature (see pair_tiles.hpp).
#include "iqa/pair_tiles.hpp"

#include <cmath>
#include <cstring>

namespace quorvin {

namespace {

using v4d = double __attribute__((vector_size(32)));

// Helpers take and give vectors by reference: passing them by value would change with the
// instruction set of the caller.
#define QUORVIN_TILE_INLINE inline __attribute__((always_inline))
QUORVIN_TILE_INLINE void load(v4d& v, const double* p) { std::memcpy(&v, p, sizeof v); }
QUORVIN_TILE_INLINE double hsum(const v4d& v) { return (v[0] + v[1]) + (v[2] + v[3]); }
// r = 1 / sqrt(d2 + 1e-10), lane by lane.
QUORVIN_TILE_INLINE void inv_distance(v4d& r, const v4d& d2) {
  for (int l = 0; l < 4; ++l) r[l] = std::sqrt(d2[l] + 1e-10);
  r = 1.0 / r;
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
void pair_kernel(const pair_basin& A, std::size_t a0, std::size_t na, const pair_basin& B, std::size_t b0,
                 std::size_t b1, int norb, int nch, const double* const* aw, double* cs, double* const* xs) {
  const std::size_t npB = B.np;
  for (std::size_t p0 = 0; p0 < na; p0 += 4) {
    double xa[4], ya[4], za[4];
    for (int p = 0; p < 4; ++p) {
      xa[p] = A.x[a0 + p0 + static_cast<std::size_t>(p)];
      ya[p] = A.y[a0 + p0 + static_cast<std::size_t>(p)];
      za[p] = A.z[a0 + p0 + static_cast<std::size_t>(p)];
    }
    v4d cacc[4] = {};
    v4d xacc[2][4] = {};
    for (std::size_t q = b0; q < b1; q += 8) {
      v4d xb0, xb1, yb0, yb1, zb0, zb1, wr0, wr1;
      load(xb0, &B.x[q]);
      load(xb1, &B.x[q + 4]);
      load(yb0, &B.y[q]);
      load(yb1, &B.y[q + 4]);
      load(zb0, &B.z[q]);
      load(zb1, &B.z[q + 4]);
      load(wr0, &B.wr[q]);
      load(wr1, &B.wr[q + 4]);
      v4d inv[4][2];
      for (int p = 0; p < 4; ++p) {
        const v4d xs4 = v4d{xa[p], xa[p], xa[p], xa[p]}, ys4 = v4d{ya[p], ya[p], ya[p], ya[p]},
                  zs4 = v4d{za[p], za[p], za[p], za[p]};
        const v4d dx0 = xs4 - xb0, dy0 = ys4 - yb0, dz0 = zs4 - zb0;
        const v4d dx1 = xs4 - xb1, dy1 = ys4 - yb1, dz1 = zs4 - zb1;
        inv_distance(inv[p][0], dx0 * dx0 + dy0 * dy0 + dz0 * dz0);
        inv_distance(inv[p][1], dx1 * dx1 + dy1 * dy1 + dz1 * dz1);
        cacc[p] += wr0 * inv[p][0] + wr1 * inv[p][1];
      }
      if (nch == 0) continue;
      v4d w0, w1;
      load(w0, &B.w[q]);
      load(w1, &B.w[q + 4]);
      for (int c = 0; c < nch; ++c) {
        const double* a = aw[c] + p0;
        v4d g[4][2] = {};
        for (int m = 0; m < norb; ++m) {
          const double* f = &B.phi[static_cast<std::size_t>(m) * npB + q];
          v4d f0, f1;
          load(f0, f);
          load(f1, f + 4);
          const double* am = a + static_cast<std::size_t>(m) * na;
          for (int p = 0; p < 4; ++p) {
            const v4d s = v4d{am[p], am[p], am[p], am[p]};
            g[p][0] += s * f0;
            g[p][1] += s * f1;
          }
        }
        for (int p = 0; p < 4; ++p)
          xacc[c][p] += w0 * g[p][0] * g[p][0] * inv[p][0] + w1 * g[p][1] * g[p][1] * inv[p][1];
      }
    }
    for (int p = 0; p < 4; ++p) {
      cs[p0 + static_cast<std::size_t>(p)] += hsum(cacc[p]);
      for (int c = 0; c < nch; ++c) xs[c][p0 + static_cast<std::size_t>(p)] += hsum(xacc[c][p]);
    }
  }
}

}  // namespace quorvin
