#pragma once
// Code of other libraries (ISA-L's inflater, and whatever else the process
// runs: the window's own pictures pass through AVX code of Qt's and
// libjpeg-turbo's) may return with the upper halves of the vector registers
// in use. The SSE code that runs next then pays on each instruction for
// keeping them (a transition stall, or a false dependence on them, on many
// processors): our SSE loops clear them first, which costs a cycle. Nothing
// happens on processors without AVX, which lack the instruction.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace base {

#if defined(__x86_64__) || defined(__i386__)
namespace detail {
__attribute__((target("avx"))) inline void ZeroUpper() { _mm256_zeroupper(); }
inline bool HasAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
}  // namespace detail

inline void ClearUpperHalves() {
  static const bool avx = detail::HasAvx();
  if (avx) detail::ZeroUpper();
}
#else
inline void ClearUpperHalves() {}
#endif

}  // namespace base
