// Kernel of the inter-basin double quadrature (see pair_tiles.hpp).
#include "iqa/pair_tiles.hpp"

#include <cmath>
#include <cstring>

// The reciprocal-square-root estimate and the AVX2 clone are x86-64 features; elsewhere (or with
// QUORVIN_PORTABLE_KERNELS defined, to try that path on x86-64) the kernel takes 1 / sqrt lane by
// lane, which gives the same sums to rounding.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE__) && !defined(QUORVIN_PORTABLE_KERNELS)
#define QUORVIN_X86_TILES 1
#include <xmmintrin.h>
#else
#define QUORVIN_X86_TILES 0
#endif

namespace quorvin {

namespace {

using v4d = double __attribute__((vector_size(32)));
#if QUORVIN_X86_TILES
using v4f = float __attribute__((vector_size(16)));
#endif

// Helpers take and give vectors by reference: passing them by value would change with the
// instruction set of the caller.
#define QUORVIN_TILE_INLINE inline __attribute__((always_inline))
QUORVIN_TILE_INLINE void load(v4d& v, const double* p) { std::memcpy(&v, p, sizeof v); }
QUORVIN_TILE_INLINE double hsum(const v4d& v) { return (v[0] + v[1]) + (v[2] + v[3]); }
// r = 1 / sqrt(d2 + 1e-10), lane by lane. On x86: the single-precision estimate of the processor
// (relative error below 4e-4) refined by two Newton steps in double precision (below 1e-13),
// several times cheaper than a square root and a division.
QUORVIN_TILE_INLINE void inv_distance(v4d& r, const v4d& d2) {
  const v4d x = d2 + 1e-10;
#if QUORVIN_X86_TILES
  const v4f y = reinterpret_cast<v4f>(_mm_rsqrt_ps(reinterpret_cast<__m128>(__builtin_convertvector(x, v4f))));
  r = __builtin_convertvector(y, v4d);
  const v4d h = 0.5 * x;
  r = r * (1.5 - h * r * r);
  r = r * (1.5 - h * r * r);
#else
  for (int k = 0; k < 4; ++k) r[k] = 1.0 / std::sqrt(x[k]);
#endif
}

}  // namespace

#if QUORVIN_X86_TILES && defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
void pair_kernel(const pair_basin& A, std::size_t a0, std::size_t na, const pair_basin& B, std::size_t b0,
                 std::size_t b1, int norb, int nch, const double* const* aw, double* cs, double* const* xs) {
  const std::size_t npB = B.np;
  for (std::size_t p0 = 0; p0 < na; p0 += 4) {
    v4d xa[4], ya[4], za[4];
#pragma GCC unroll 4
    for (int p = 0; p < 4; ++p) {
      const std::size_t k = a0 + p0 + static_cast<std::size_t>(p);
      xa[p] = v4d{A.x[k], A.x[k], A.x[k], A.x[k]};
      ya[p] = v4d{A.y[k], A.y[k], A.y[k], A.y[k]};
      za[p] = v4d{A.z[k], A.z[k], A.z[k], A.z[k]};
    }
    v4d cacc[4] = {};
    v4d xacc[2][4] = {};
    // Four points of B at a time: 4 x 4 inverse distances, then the sums that use them.
    for (std::size_t q = b0; q < b1; q += 4) {
      v4d xb, yb, zb, wr;
      load(xb, &B.x[q]);
      load(yb, &B.y[q]);
      load(zb, &B.z[q]);
      load(wr, &B.wr[q]);
      v4d inv[4];
#pragma GCC unroll 4
      for (int p = 0; p < 4; ++p) {
        const v4d dx = xa[p] - xb, dy = ya[p] - yb, dz = za[p] - zb;
        inv_distance(inv[p], dx * dx + dy * dy + dz * dz);
        cacc[p] += wr * inv[p];
      }
      if (nch == 0) continue;
      v4d w;
      load(w, &B.w[q]);
      for (int c = 0; c < nch; ++c) {
        const double* a = aw[c] + p0;
        v4d g[4] = {};
        for (int m = 0; m < norb; ++m) {
          v4d f;
          load(f, &B.phi[static_cast<std::size_t>(m) * npB + q]);
          const double* am = a + static_cast<std::size_t>(m) * na;
#pragma GCC unroll 4
          for (int p = 0; p < 4; ++p) g[p] += v4d{am[p], am[p], am[p], am[p]} * f;
        }
#pragma GCC unroll 4
        for (int p = 0; p < 4; ++p) xacc[c][p] += w * g[p] * g[p] * inv[p];
      }
    }
    for (int p = 0; p < 4; ++p) {
      cs[p0 + static_cast<std::size_t>(p)] += hsum(cacc[p]);
      for (int c = 0; c < nch; ++c) xs[c][p0 + static_cast<std::size_t>(p)] += hsum(xacc[c][p]);
    }
  }
}

}  // namespace quorvin
