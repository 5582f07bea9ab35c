// The 24-bit widening row kernels: the plain rule, and SSSE3 twins that make four pixels at a time. A twin
// computes the same integer means (floor of the sum over 2, 4 or 3) on 16 bytes of a row and its right
// neighbours, then shuffles the two or three resulting pixels of each source pixel into place.
#include "resample_rows.h"

#include <cstring>

#include "cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace qv6::resample {
namespace {

template <int C>
constexpr WideningRows kPortable = {
    [](const uint8_t* a, int64_t width, uint8_t* out) { DoubleWidthRow<C>(a, 0, width, out); },
    [](const uint8_t* a1, const uint8_t* a2, int64_t width, uint8_t* out) {
      DoubleWidthMeanRow<C>(a1, a2, 0, width, out);
    },
    [](const uint8_t* a, int64_t width, uint8_t* out) { TripleWidthRow<C>(a, 0, width, out); },
};

#if defined(__SSE2__)
// Four source pixels (12 bytes) per step; the loads read 16 bytes at the pixel and at its right neighbour,
// so a step at p needs bytes up to 3p + 18 and always has a real neighbour for its last pixel.
constexpr int64_t kStepPixels = 4;
inline bool StepFits(int64_t p, int64_t width) {
  return 3 * p + 19 <= 3 * width;
}

// Shuffle masks that spread phase k of K (the k-th output pixel each source pixel makes) over the 12 K
// output bytes of a step, 16 at a time: output pixel K j + k takes bytes 3j..3j + 2 of phase k.
template <int K>
struct Spread {
  static constexpr int kChunks = (12 * K + 15) / 16;
  __m128i mask[kChunks][K];
  Spread() {
    for (int u = 0; u < kChunks; ++u)
      for (int k = 0; k < K; ++k) {
        alignas(16) uint8_t m[16];
        for (int t = 0; t < 16; ++t) {
          const int n = 16 * u + t;
          const int j = n / (3 * K);
          const bool mine = n < 12 * K && (n % (3 * K)) / 3 == k;
          m[t] = mine ? static_cast<uint8_t>(3 * j + n % 3) : 0x80;
        }
        mask[u][k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
      }
  }
};

__attribute__((target("ssse3"))) inline __m128i Chunk2(const Spread<2>& s, int u, __m128i p0, __m128i p1) {
  return _mm_or_si128(_mm_shuffle_epi8(p0, s.mask[u][0]), _mm_shuffle_epi8(p1, s.mask[u][1]));
}

__attribute__((target("ssse3"))) inline __m128i Chunk3(const Spread<3>& s, int u, __m128i p0, __m128i p1,
                                                       __m128i p2) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(p0, s.mask[u][0]), _mm_shuffle_epi8(p1, s.mask[u][1])),
                      _mm_shuffle_epi8(p2, s.mask[u][2]));
}

// 24 output bytes of two phases.
__attribute__((target("ssse3"))) inline void Store2(const Spread<2>& s, __m128i p0, __m128i p1,
                                                    uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Chunk2(s, 0, p0, p1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), Chunk2(s, 1, p0, p1));
}

// 36 output bytes of three phases.
__attribute__((target("ssse3"))) inline void Store3(const Spread<3>& s, __m128i p0, __m128i p1, __m128i p2,
                                                    uint8_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Chunk3(s, 0, p0, p1, p2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), Chunk3(s, 1, p0, p1, p2));
  const int32_t tail = _mm_cvtsi128_si32(Chunk3(s, 2, p0, p1, p2));
  std::memcpy(out + 32, &tail, sizeof tail);
}

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// floor((x + y) / 2) per byte: the rounded-up mean less the carry-in of an odd sum.
inline __m128i FloorMean(__m128i x, __m128i y) {
  return _mm_sub_epi8(_mm_avg_epu8(x, y), _mm_and_si128(_mm_xor_si128(x, y), _mm_set1_epi8(1)));
}

// floor((w + x + y + z) / 4) per byte, in 16 bits.
inline __m128i FloorMean4(__m128i w, __m128i x, __m128i y, __m128i z) {
  const __m128i zero = _mm_setzero_si128();
  auto half = [&](auto unpack) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(unpack(w, zero), unpack(x, zero)),
                                      _mm_add_epi16(unpack(y, zero), unpack(z, zero)));
    return _mm_srli_epi16(sum, 2);
  };
  return _mm_packus_epi16(half([](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }),
                          half([](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); }));
}

// floor((2x + y) / 3) per byte: the sum (at most 765) times 21846 / 65536 has the same floor.
inline __m128i FloorThird(__m128i x, __m128i y) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i third = _mm_set1_epi16(21846);
  auto half = [&](__m128i a, __m128i b) {
    return _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(a, a), b), third);
  };
  return _mm_packus_epi16(half(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero)),
                          half(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero)));
}

const Spread<2>& Spread2() {
  static const Spread<2> s;
  return s;
}
const Spread<3>& Spread3() {
  static const Spread<3> s;
  return s;
}

__attribute__((target("ssse3"))) void DoubleWidthSsse3(const uint8_t* a, int64_t width, uint8_t* out) {
  const Spread<2>& s = Spread2();
  int64_t p = 0;
  for (; StepFits(p, width); p += kStepPixels) {
    const __m128i x = Load(a + 3 * p);
    Store2(s, x, FloorMean(x, Load(a + 3 * p + 3)), out + 6 * p);
  }
  DoubleWidthRow<3>(a, p, width, out);
}

__attribute__((target("ssse3"))) void DoubleWidthMeanSsse3(const uint8_t* a1, const uint8_t* a2,
                                                           int64_t width, uint8_t* out) {
  const Spread<2>& s = Spread2();
  int64_t p = 0;
  for (; StepFits(p, width); p += kStepPixels) {
    const __m128i u = Load(a1 + 3 * p);
    const __m128i v = Load(a2 + 3 * p);
    Store2(s, FloorMean(u, v), FloorMean4(u, Load(a1 + 3 * p + 3), v, Load(a2 + 3 * p + 3)), out + 6 * p);
  }
  DoubleWidthMeanRow<3>(a1, a2, p, width, out);
}

__attribute__((target("ssse3"))) void TripleWidthSsse3(const uint8_t* a, int64_t width, uint8_t* out) {
  const Spread<3>& s = Spread3();
  int64_t p = 0;
  for (; StepFits(p, width); p += kStepPixels) {
    const __m128i x = Load(a + 3 * p);
    const __m128i y = Load(a + 3 * p + 3);
    Store3(s, x, FloorThird(x, y), FloorThird(y, x), out + 9 * p);
  }
  TripleWidthRow<3>(a, p, width, out);
}

const WideningRows kSsse3 = {DoubleWidthSsse3, DoubleWidthMeanSsse3, TripleWidthSsse3};
#endif

}  // namespace

const WideningRows& PortableRows8() {
  return kPortable<1>;
}

const WideningRows& PortableRows24() {
  return kPortable<3>;
}

const WideningRows* Ssse3Rows24() {
#if defined(__SSE2__)
  if (image::HasSsse3()) return &kSsse3;
#endif
  return nullptr;
}

const WideningRows& FastRows24() {
  const WideningRows* fast = Ssse3Rows24();
  return fast ? *fast : kPortable<3>;
}

}  // namespace qv6::resample
