// Orbital sums over a node's primitive list (see products.hpp, listed_row_sums).
#include "fields/products.hpp"

#include <cstring>

#include "numerics/vector_isa.hpp"

#ifdef QUORVIN_VARIANTS
#include <immintrin.h>
// Gates both the AVX-512 code and the choice of variant in listed_row_sums; without it every isa
// value ends in plain_sums.
#define QUORVIN_WIDE_SUMS 1
#endif

// Inlining is forced so that the shared body is compiled with the instruction set of each function
// that calls it; as a separate function it would keep the baseline one.
#define QUORVIN_INLINE_SUMS inline __attribute__((always_inline))

namespace quorvin::point_kernels {

namespace {

using v4d = double __attribute__((vector_size(32)));

// The sums of R rows (1..4) for the orbitals q .. q + 3, four at once, then one by one.
template <int R>
__attribute__((always_inline)) inline void row_block(const double* ct, std::size_t nm, std::span<const std::int32_t> list, const double* const* rows,
                      double* const* out) {
  // Declared outside the loop because the scalar tail resumes where the blocks stop: nm = 10 gives
  // blocks at 0 and 4, then orbitals 8 and 9 singly.
  std::size_t q = 0;
  for (; q + 4 <= nm; q += 4) {
    v4d acc[R];
    for (int r = 0; r < R; ++r) acc[r] = v4d{0.0, 0.0, 0.0, 0.0};
    // The whole list is walked again for each block. The transposed layout puts the block's
    // coefficients side by side: mu = 2, nm = 10, q = 4 reads ct[24] to ct[27].
    for (const std::int32_t m : list) {
      const auto mu = static_cast<std::size_t>(m);
      v4d c;
      // Copied with memcpy because this address need not have the 32-byte alignment that
      // dereferencing a v4d pointer would assume.
      std::memcpy(&c, ct + mu * nm + q, sizeof(c));
      // Rows are indexed by primitive number, not by position in the list, so each row must reach
      // the largest listed mu.
      for (int r = 0; r < R; ++r) acc[r] += c * rows[r][mu];
    }
    // Overwrites the output instead of adding to it; an empty list therefore stores zeros.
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

#ifdef QUORVIN_WIDE_SUMS
// The same sums with AVX-512: eight orbitals at once, the last block masked.
template <int R>
__attribute__((target("arch=x86-64-v4"), always_inline)) inline void wide_block(const double* ct, std::size_t nm,
                                                                                   std::span<const std::int32_t> list,
                                                                                   const double* const* rows,
                                                                                   double* const* out) {
  for (std::size_t q = 0; q < nm; q += 8) {
    // With nm = 10 and q = 8, two orbitals remain and the mask is (1 << 2) - 1 = 3. Full blocks
    // are handled apart, as the shift would be undefined for large remainders.
    const __mmask8 lanes = nm - q >= 8 ? static_cast<__mmask8>(0xff) : static_cast<__mmask8>((1u << (nm - q)) - 1u);
    __m512d acc[R];
    for (int r = 0; r < R; ++r) acc[r] = _mm512_setzero_pd();
    for (const std::int32_t m : list) {
      const auto mu = static_cast<std::size_t>(m);
      // Masked-off lanes are not read, so the last block of the last primitive stays within ct.
      const __m512d c = _mm512_maskz_loadu_pd(lanes, ct + mu * nm + q);
      // Multiply and add stay separate: a fused operation rounds once and could change the last
      // bits against the narrower variants.
      for (int r = 0; r < R; ++r) acc[r] = _mm512_add_pd(acc[r], _mm512_mul_pd(c, _mm512_set1_pd(rows[r][mu])));
    }
    // Masked-off lanes are not written, so nothing past out[r][nm - 1] is touched.
    for (int r = 0; r < R; ++r) _mm512_mask_storeu_pd(out[r] + q, lanes, acc[r]);
  }
}

QUORVIN_AVX512 void wide_sums(const double* ct, std::size_t nm, std::span<const std::int32_t> list,
                                                        const double* const* rows, int nrows, double* const* out) {
  for (int r = 0; r < nrows; r += 4) {
    // The loop condition leaves at least one row here, so default means exactly one. Eleven rows,
    // the most orbital_sums passes, run as 4, 4 and 3; zero rows write nothing.
    switch (std::min(4, nrows - r)) {
      case 4:
        wide_block<4>(ct, nm, list, rows + r, out + r);
        break;
      case 3:
        wide_block<3>(ct, nm, list, rows + r, out + r);
        break;
      case 2:
        wide_block<2>(ct, nm, list, rows + r, out + r);
        break;
      default:
        wide_block<1>(ct, nm, list, rows + r, out + r);
        break;
    }
  }
}
#endif

// The plain and AVX2 variants, without fused multiply-adds (the file's build options): every
// orbital's sum is the same chain of rounded products and additions on any processor.
QUORVIN_INLINE_SUMS void narrow_body(const double* ct, std::size_t nm, std::span<const std::int32_t> list,
                                     const double* const* rows, int nrows, double* const* out) {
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

void plain_sums(const double* ct, std::size_t nm, std::span<const std::int32_t> list, const double* const* rows,
                int nrows, double* const* out) {
  narrow_body(ct, nm, list, rows, nrows, out);
}

QUORVIN_AVX2 void avx2_sums(const double* ct, std::size_t nm, std::span<const std::int32_t> list,
                            const double* const* rows, int nrows, double* const* out) {
  narrow_body(ct, nm, list, rows, nrows, out);
}

}  // namespace

// The isa argument is not checked against the processor, so a caller must name a variant that it
// can run.
void listed_row_sums(vector_isa isa, const double* ct, std::size_t nm, std::span<const std::int32_t> list,
                     const double* const* rows, int nrows, double* const* out) {
#ifdef QUORVIN_WIDE_SUMS
  if (isa == vector_isa::avx512) return wide_sums(ct, nm, list, rows, nrows, out);
  if (isa == vector_isa::avx2) return avx2_sums(ct, nm, list, rows, nrows, out);
#endif
  plain_sums(ct, nm, list, rows, nrows, out);
}

void listed_row_sums(const double* ct, std::size_t nm, std::span<const std::int32_t> list, const double* const* rows,
                     int nrows, double* const* out) {
  listed_row_sums(widest_isa(), ct, nm, list, rows, nrows, out);
}

}  // namespace quorvin::point_kernels
