// The processor variants of the vector kernels (see vector_isa.hpp).
#include "numerics/vector_isa.hpp"

namespace quorvin {

bool isa_supported(vector_isa v) {
#ifdef QUORVIN_VARIANTS
  // The processor is asked at run time, so one program can carry all three variants and choose
  // among them.
  switch (v) {
    case vector_isa::plain:
      return true;
    case vector_isa::avx2:
      return __builtin_cpu_supports("x86-64-v3");
    case vector_isa::avx512:
      return __builtin_cpu_supports("x86-64-v4");
  }
  return false;
#else
  return v == vector_isa::plain;
#endif
}

vector_isa widest_isa() {
  // Tested from widest to narrowest, so the first match is the answer.
  if (isa_supported(vector_isa::avx512)) return vector_isa::avx512;
  if (isa_supported(vector_isa::avx2)) return vector_isa::avx2;
  return vector_isa::plain;
}

std::vector<vector_isa> supported_isas() {
  std::vector<vector_isa> v;
  // Plain is supported in both builds, so the list has at least one entry.
  for (vector_isa i : {vector_isa::plain, vector_isa::avx2, vector_isa::avx512})
    if (isa_supported(i)) v.push_back(i);
  return v;
}

}  // namespace quorvin
