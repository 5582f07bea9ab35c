// The zig-zag reorder of a quantised block together with the mask of its non-zero values, as the
// sequential coder walks it: the portable loop and, on x86-64, the AVX-512 BW form (two 32-lane word
// permutations across both halves of the block), whose permutation the progressive store shares.
#pragma once

#include <cstdint>

#include "jpeg_tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace codec::jpeg {

// natural: 64 values in natural order; zigzag: 64 values written in zig-zag order. Bit k of the result is
// set when zigzag[k] is not 0.
inline uint64_t ZigzagWithMask(const int16_t* natural, int16_t* zigzag) {
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) {
    zigzag[k] = natural[kZigzagToNatural[k]];
    mask |= static_cast<uint64_t>(zigzag[k] != 0) << k;
  }
  return mask;
}

#if defined(__x86_64__)
// ZigzagWithMask with the mask from SSE2 compares of the reordered block; zigzag 16-byte aligned.
inline uint64_t ZigzagWithMaskSse2(const int16_t* natural, int16_t* zigzag) {
  for (int k = 0; k < 64; ++k) zigzag[k] = natural[kZigzagToNatural[k]];
  const __m128i zero = _mm_setzero_si128();
  uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(zigzag + 16 * i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(zigzag + 16 * i + 8));
    const __m128i eq = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(eq))) << (16 * i);
  }
  return mask;
}

// Word permutation indices of the zig-zag positions 0..31 (lo) and 32..63 (hi) over the block's two
// halves (0..31 the first, 32..63 the second).
struct ZigzagPermutation {
  alignas(64) uint16_t lo[32];
  alignas(64) uint16_t hi[32];
};
inline constexpr ZigzagPermutation kZigzagPermutation = [] {
  ZigzagPermutation z{};
  for (int k = 0; k < 32; ++k) {
    z.lo[k] = kZigzagToNatural[k];
    z.hi[k] = kZigzagToNatural[32 + k];
  }
  return z;
}();

// ZigzagWithMask with AVX-512 BW; any alignment.
__attribute__((target("avx512bw"))) inline uint64_t ZigzagWithMaskAvx512(const int16_t* natural,
                                                                         int16_t* zigzag) {
  const __m512i a = _mm512_loadu_si512(natural);
  const __m512i b = _mm512_loadu_si512(natural + 32);
  const __m512i lo = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzagPermutation.lo), b);
  const __m512i hi = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzagPermutation.hi), b);
  _mm512_storeu_si512(zigzag, lo);
  _mm512_storeu_si512(zigzag + 32, hi);
  return static_cast<uint64_t>(_mm512_test_epi16_mask(lo, lo)) |
         (static_cast<uint64_t>(_mm512_test_epi16_mask(hi, hi)) << 32);
}
#endif

}  // namespace codec::jpeg
