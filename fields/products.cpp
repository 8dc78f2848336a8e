// Orbital sums over a node's primitive list (see products.hpp, listed_row_sums).
#include "fields/products.hpp"

#include <cstring>

namespace quorvin::point_kernels {

namespace {

using v4d = double __attribute__((vector_size(32)));

// The sums of R rows (1..4) for the orbitals q .. q + 3, four at once, then one by one.
template <int R>
__attribute__((always_inline)) inline void row_block(const double* ct, std::size_t nm, std::span<const std::int32_t> list, const double* const* rows,
                      double* const* out) {
  std::size_t q = 0;
  for (; q + 4 <= nm; q += 4) {
    v4d acc[R];
    for (int r = 0; r < R; ++r) acc[r] = v4d{0.0, 0.0, 0.0, 0.0};
    for (const std::int32_t m : list) {
      const auto mu = static_cast<std::size_t>(m);
      v4d c;
      std::memcpy(&c, ct + mu * nm + q, sizeof(c));
      for (int r = 0; r < R; ++r) acc[r] += c * rows[r][mu];
    }
    for (int r = 0; r < R; ++r) std::memcpy(out[r] + q, &acc[r], sizeof(v4d));
  }
  for (; q < nm; ++q) {
    double acc[R];
    for (int r = 0; r < R; ++r) acc[r] = 0.0;
    for (const std::int32_t m : list) {
      const auto mu = static_cast<std::size_t>(m);
      const double c = ct[mu * nm + q];
      for (int r = 0; r < R; ++r) acc[r] += c * rows[r][mu];
    }
    for (int r = 0; r < R; ++r) out[r][q] = acc[r];
  }
}

}  // namespace

// Compiled for the baseline instruction set and for AVX2, without fused multiply-adds (the file's
// build options): every orbital's sum is the same chain of rounded products and additions on any
// processor.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("default", "arch=x86-64-v3")))
#endif
void listed_row_sums(const double* ct, std::size_t nm, std::span<const std::int32_t> list, const double* const* rows,
                     int nrows, double* const* out) {
  for (int r = 0; r < nrows; r += 4) {
    switch (std::min(4, nrows - r)) {
      case 4:
        row_block<4>(ct, nm, list, rows + r, out + r);
        break;
      case 3:
        row_block<3>(ct, nm, list, rows + r, out + r);
        break;
      case 2:
        row_block<2>(ct, nm, list, rows + r, out + r);
        break;
      default:
        row_block<1>(ct, nm, list, rows + r, out + r);
        break;
    }
  }
}

}  // namespace quorvin::point_kernels
