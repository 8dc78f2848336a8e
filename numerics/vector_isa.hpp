#pragma once
// The processor variants of the vector kernels.
//
// A kernel built for several instruction sets has one function per variant: the plain x86-64
// code, AVX2 (x86-64-v3) and, for some, AVX-512 (x86-64-v4). Its dispatch takes the variant as an
// argument: a run passes widest_isa(), the variant the processor runs, and the tests each
// supported variant, to compare its results with the plain code's (every variant of these
// kernels computes the same chain of rounded operations, so the same bits). A kernel without an
// AVX-512 function runs its AVX2 one for avx512.

#include <vector>

namespace quorvin {

enum class vector_isa { plain = 0, avx2 = 1, avx512 = 2 };

// Whether the processor runs the variant (plain always; off x86-64 nothing else).
bool isa_supported(vector_isa v);

// The widest variant the processor runs.
vector_isa widest_isa();

// Every variant the processor runs, plain first.
std::vector<vector_isa> supported_isas();

}  // namespace quorvin

// Function attributes of the variants (empty where the compiler cannot target them).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVIN_VARIANTS 1
#define QUORVIN_AVX2 __attribute__((target("arch=x86-64-v3")))
#define QUORVIN_AVX512 __attribute__((target("arch=x86-64-v4")))
#else
#define QUORVIN_AVX2
#define QUORVIN_AVX512
#endif
