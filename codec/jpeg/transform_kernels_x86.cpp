// SIMD kernels for x86-64: SSE2 (part of the x86-64 baseline) for the block fetch, forward DCT and
// quantisation, SSSE3 (chosen at run time) for the R, G, B de-interleave of the colour conversion, AVX2
// (chosen at run time) for its arithmetic, AVX-512 BW (chosen at run time) for the zig-zag store and
// AVX-512 VBMI (chosen at run time) for the whole colour conversion. Every kernel computes exactly what
// its scalar reference computes; only the instruction form differs.
#include "transform_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "block_fetch.h"
#include "color_convert.h"
#include "jpeg_tables.h"
#include "quantize.h"
#include "zigzag_reorder.h"

namespace codec::jpeg {
namespace {

// (x * k) >> 8 per 16-bit lane, arithmetic shift, low 16 bits of the result: the high and low halves of
// the 32-bit product put together.
inline __m128i MulShift8(__m128i x, __m128i k) {
  // lo holds the low 16 bits of each 32-bit product and hi the high 16; (hi << 8) | (lo >> 8)
  // keeps product bits 8..23. For example, x = -256 and k = 181 give 0xFFFF4B00, so hi = 0xFFFF,
  // lo = 0x4B00 and the result is 0xFF4B = -181.
  const __m128i lo = _mm_mullo_epi16(x, k);
  const __m128i hi = _mm_mulhi_epi16(x, k);
  return _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8));
}

// Three unpack stages (16-, 32-, then 64-bit) turn eight rows of eight words into eight columns:
// afterwards r[i] holds element i of every former row.
inline void Transpose8x8(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// One AAN pass over eight lines at once; d[i] holds element i of every line.
inline void DctPass(__m128i* d) {
  // The constants act through MulShift8 as multiples of 1/256.
  const __m128i c4 = _mm_set1_epi16(181), c6 = _mm_set1_epi16(98);
  const __m128i c2m6 = _mm_set1_epi16(139), c2p6 = _mm_set1_epi16(334);
  // First butterfly: sums and differences of mirrored elements 0/7, 1/6, 2/5 and 3/4.
  const __m128i t0 = _mm_add_epi16(d[0], d[7]), t7 = _mm_sub_epi16(d[0], d[7]);
  const __m128i t1 = _mm_add_epi16(d[1], d[6]), t6 = _mm_sub_epi16(d[1], d[6]);
  const __m128i t2 = _mm_add_epi16(d[2], d[5]), t5 = _mm_sub_epi16(d[2], d[5]);
  const __m128i t3 = _mm_add_epi16(d[3], d[4]), t4 = _mm_sub_epi16(d[3], d[4]);

  // Even part, giving outputs 0, 2, 4 and 6.
  const __m128i t10 = _mm_add_epi16(t0, t3), t13 = _mm_sub_epi16(t0, t3);
  const __m128i t11 = _mm_add_epi16(t1, t2), t12 = _mm_sub_epi16(t1, t2);
  d[0] = _mm_add_epi16(t10, t11);
  d[4] = _mm_sub_epi16(t10, t11);
  const __m128i z1 = MulShift8(_mm_add_epi16(t12, t13), c4);
  d[2] = _mm_add_epi16(t13, z1);
  d[6] = _mm_sub_epi16(t13, z1);

  // Odd part, giving outputs 1, 3, 5 and 7 from the four differences.
  const __m128i p10 = _mm_add_epi16(t4, t5), p11 = _mm_add_epi16(t5, t6), p12 = _mm_add_epi16(t6, t7);
  const __m128i z5 = MulShift8(_mm_sub_epi16(p10, p12), c6);
  const __m128i z2 = _mm_add_epi16(MulShift8(p10, c2m6), z5);
  const __m128i z4 = _mm_add_epi16(MulShift8(p12, c2p6), z5);
  const __m128i z3 = MulShift8(p11, c4);
  const __m128i z11 = _mm_add_epi16(t7, z3), z13 = _mm_sub_epi16(t7, z3);
  d[5] = _mm_add_epi16(z13, z2);
  d[3] = _mm_sub_epi16(z13, z2);
  d[1] = _mm_add_epi16(z11, z4);
  d[7] = _mm_sub_epi16(z11, z4);
}

// DctPass transforms across vectors, so the first transpose turns rows into lanes. The second
// transpose brings the rows back before the column pass, leaving the rows in natural order for the
// store. The tests require the output to be bit-identical to ForwardDctScalar.
void ForwardDctSse2(int16_t* block) {
  __m128i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
  Transpose8x8(r);  // r[i] = element i of every row
  DctPass(r);       // row transforms
  Transpose8x8(r);  // r[i] = row i
  DctPass(r);       // column transforms
  for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), r[i]);
}

// Eight coefficients starting at k: rounded division through the reciprocal and one correction step.
inline __m128i Quantize8(__m128i x, const QuantDivisors& divisors, int k) {
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(divisors.divisor.data() + k));
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(divisors.reciprocal.data() + k));
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(divisors.half.data() + k));
  // sign is 0 or -1 in each lane. The xor and subtraction give |x|, read as unsigned so that
  // -32768 becomes 32768, and the same pair restores the sign at the end.
  const __m128i sign = _mm_srai_epi16(x, 15);
  const __m128i mag = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);  // |x| as unsigned 16 bits
  // Adding half the divisor makes the truncating division round to nearest.
  const __m128i n = _mm_add_epi16(mag, h);
  // The unsigned high multiply gives (n * recip) >> 16, which can fall one short. For example, n =
  // 7, d = 7 and recip 9362 give 65534 >> 16 = 0 with remainder 7.
  __m128i q = _mm_mulhi_epu16(n, m);
  const __m128i rem = _mm_sub_epi16(n, _mm_mullo_epi16(q, d));
  // q + 1 unless the remainder is already below the divisor (mask -1 there).
  q = _mm_add_epi16(q, _mm_add_epi16(_mm_set1_epi16(1), _mm_cmplt_epi16(rem, d)));
  return _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
}

// Eight coefficients per step with unaligned loads and stores, so the block arrays need no
// alignment.
void QuantizeSse2(const int16_t* in, const QuantDivisors& divisors, int16_t* out) {
  for (int k = 0; k < 64; k += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), Quantize8(x, divisors, k));
  }
}

// Row y of a full-resolution block, level-shifted.
inline __m128i FetchRow1x1(const uint8_t* plane, size_t stride, int y) {
  // Eight bytes are zero-extended to 16 bits and shifted by 128, giving values -128..127.
  const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + stride * y));
  return _mm_sub_epi16(_mm_unpacklo_epi8(s, _mm_setzero_si128()), _mm_set1_epi16(128));
}

// Row y of a block averaged over 2 x 2 samples with the alternating 1, 2 bias, level-shifted.
inline __m128i FetchRow2x2(const uint8_t* plane, size_t stride, int y) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
  // Output row y covers plane rows 2y and 2y + 1, 16 bytes of each.
  const uint8_t* p = plane + 2 * stride * y;
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride));
  // Vertical sums: lo covers columns 0..7 and hi columns 8..15, widened to 16 bits.
  const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero));
  const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero));
  // Multiplying by ones adds neighbouring column pairs into 32 bits, giving four-sample sums of at
  // most 1020. These pack back to 16 bits without saturating, lo giving outputs 0..3 and hi
  // outputs 4..7.
  const __m128i sums = _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
  // Even output columns add 1 and odd ones add 2 before the shift by 2. For example, a sum of 6
  // gives (6 + 1) >> 2 = 1 in an even column and (6 + 2) >> 2 = 2 in an odd one.
  const __m128i avg = _mm_srai_epi16(_mm_add_epi16(sums, _mm_setr_epi16(1, 2, 1, 2, 1, 2, 1, 2)), 2);
  return _mm_sub_epi16(avg, _mm_set1_epi16(128));
}

// Each row is stored as eight words at block + 8y, full resolution.
void FetchBlock1x1Sse2(const uint8_t* plane, size_t stride, int16_t* block) {
  for (int y = 0; y < 8; ++y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * y), FetchRow1x1(plane, stride, y));
  }
}

// Reads a 16 x 16 area of the plane for one 8 x 8 output block.
void FetchBlock2x2Sse2(const uint8_t* plane, size_t stride, int16_t* block) {
  for (int y = 0; y < 8; ++y) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * y), FetchRow2x2(plane, stride, y));
  }
}

// |v| >> al of eight coefficients at once: 0 - v and v give the magnitude by a signed maximum (-32768
// stays 0x8000, which the logical shift reads as 32768, as the scalar form does), and the counts of
// zero and one lanes become two 16-bit masks per pair of vectors.
void PointMasksSse2(const uint8_t* block, int al, uint64_t* nonzero, uint64_t* one) {
  // _mm_srl_epi16 takes its count from the low 64 bits of a vector and applies it to every lane.
  const __m128i shift = _mm_cvtsi32_si128(al);
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
  uint64_t nz = 0, on = 0;
  for (int i = 0; i < 4; ++i) {
    // Each iteration covers 16 stored coefficients (32 bytes) in two vectors, so four iterations
    // cover the block.
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32 * i + 16));
    a = _mm_srl_epi16(_mm_max_epi16(a, _mm_sub_epi16(zero, a)), shift);
    b = _mm_srl_epi16(_mm_max_epi16(b, _mm_sub_epi16(zero, b)), shift);
    // The saturating pack turns the -1/0 word masks into -1/0 bytes, a's eight before b's, so byte
    // j stands for coefficient 16i + j.
    const __m128i is_zero = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    const __m128i is_one = _mm_packs_epi16(_mm_cmpeq_epi16(a, ones), _mm_cmpeq_epi16(b, ones));
    // movemask yields one bit per byte. The nonzero mask is the inverse of the zero mask, cut to
    // 16 bits before it is shifted into group i.
    nz |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(is_zero))) << (16 * i);
    on |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(is_one))) << (16 * i);
  }
  *nonzero = nz;
  *one = on;
}

// Fetch, DCT and quantisation with the block kept in registers throughout.
template <__m128i (*FetchRow)(const uint8_t*, size_t, int)>
void EncodeBlockSse2(const uint8_t* plane, size_t stride, const QuantDivisors& divisors, int16_t* out) {
  // Equals FetchBlock, ForwardDctSse2 and QuantizeSse2 in turn: the same transpose and pass order,
  // and row i is quantised with the divisors from 8i.
  __m128i r[8];
  for (int y = 0; y < 8; ++y) r[y] = FetchRow(plane, stride, y);
  Transpose8x8(r);
  DctPass(r);
  Transpose8x8(r);
  DctPass(r);
  for (int i = 0; i < 8; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), Quantize8(r[i], divisors, 8 * i));
  }
}

// Eight R, G, B triples (24 bytes) into three vectors of 16-bit samples.
__attribute__((target("ssse3"))) inline void LoadRgb8(const uint8_t* p, __m128i* r, __m128i* g, __m128i* b) {
  // Reads exactly 24 bytes: 16 from a and 8 from c. Shuffle index -1 writes zero, which clears
  // each lane's high byte and the lanes the other load fills, so the OR merges the two into 16-bit
  // samples.
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  const char z = -1;
  *r = _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(0, z, 3, z, 6, z, 9, z, 12, z, 15, z, z, z, z, z)),
                    _mm_shuffle_epi8(c, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 2, z, 5, z)));
  *g = _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(1, z, 4, z, 7, z, 10, z, 13, z, z, z, z, z, z, z)),
                    _mm_shuffle_epi8(c, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, z, 3, z, 6, z)));
  *b = _mm_or_si128(_mm_shuffle_epi8(a, _mm_setr_epi8(2, z, 5, z, 8, z, 11, z, 14, z, z, z, z, z, z, z)),
                    _mm_shuffle_epi8(c, _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 1, z, 4, z, 7, z)));
}

// Y from pairs: 19595 R + 22086 G and 7471 B + 16384 G (38470 = 22086 + 16384 does not fit 16 bits).
inline __m128i Luma4(__m128i rg, __m128i bg) {
  // Each multiply-add forms R * 19595 + G * 22086 and B * 7471 + G * 16384 in a 32-bit lane;
  // adding 32768 before the shift by 16 rounds to nearest.
  const __m128i w_rg = _mm_set1_epi32((22086 << 16) | 19595), w_bg = _mm_set1_epi32((16384 << 16) | 7471);
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rg, w_rg), _mm_madd_epi16(bg, w_bg));
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768)), 16);
}

// a x w0 + b x w1 + (c << 15) + 8421375, >> 16: Cb (R, G; B) and Cr (G, B; R).
inline __m128i Chroma4(__m128i ab, __m128i c32, __m128i w) {
  // c32 holds the third sample zero-extended to 32 bits, so the shift by 15 cannot overflow a
  // 16-bit lane.
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(ab, w), _mm_slli_epi32(c32, 15));
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(8421375)), 16);
}

inline void Store8(uint8_t* dst, __m128i lo, __m128i hi) {
  // The signed pack saturates to 16 bits and the unsigned pack to 0..255. Only the low 8 bytes
  // (eight pixels) are stored.
  const __m128i w = _mm_packs_epi32(lo, hi);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(w, w));
}

__attribute__((target("ssse3"))) void RgbToYccSsse3(const uint8_t* rgb, size_t count, uint8_t* y, uint8_t* cb,
                                                    uint8_t* cr) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w_cb = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(-21709) << 16) | 0xD4CD));
  const __m128i w_cr = _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(-5329) << 16) | 0x94D1));
  size_t i = 0;
  // Eight pixels (24 bytes) per step, with rgb advanced alongside. The fewer than eight pixels
  // left go to the scalar routine.
  for (; i + 8 <= count; i += 8, rgb += 24) {
    __m128i r, g, b;
    LoadRgb8(rgb, &r, &g, &b);
    // Interleaving puts each pixel's (R, G) pair in one 32-bit lane; lo holds pixels 0..3 and hi
    // pixels 4..7.
    const __m128i rg_lo = _mm_unpacklo_epi16(r, g), rg_hi = _mm_unpackhi_epi16(r, g);
    const __m128i bg_lo = _mm_unpacklo_epi16(b, g), bg_hi = _mm_unpackhi_epi16(b, g);
    const __m128i gb_lo = _mm_unpacklo_epi16(g, b), gb_hi = _mm_unpackhi_epi16(g, b);
    Store8(y + i, Luma4(rg_lo, bg_lo), Luma4(rg_hi, bg_hi));
    // Cb takes its (R, G) pair from rg_lo/rg_hi with w_cb, and B as the separate third term.
    Store8(cb + i, Chroma4(rg_lo, _mm_unpacklo_epi16(b, zero), w_cb),
           Chroma4(rg_hi, _mm_unpackhi_epi16(b, zero), w_cb));
    // Cr takes its (G, B) pair with w_cr, and R as the third term.
    Store8(cr + i, Chroma4(gb_lo, _mm_unpacklo_epi16(r, zero), w_cr),
           Chroma4(gb_hi, _mm_unpackhi_epi16(r, zero), w_cr));
  }
  // rgb already points past the converted pixels, so only the outputs need offsetting.
  RgbToYccScalar(rgb, count - i, y + i, cb + i, cr + i);
}

__attribute__((target("ssse3"))) void RgbToYSsse3(const uint8_t* rgb, size_t count, uint8_t* y) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8, rgb += 24) {
    __m128i r, g, b;
    LoadRgb8(rgb, &r, &g, &b);
    Store8(y + i, Luma4(_mm_unpacklo_epi16(r, g), _mm_unpacklo_epi16(b, g)),
           Luma4(_mm_unpackhi_epi16(r, g), _mm_unpackhi_epi16(b, g)));
  }
  RgbToYScalar(rgb, count - i, y + i);
}

// AVX2: sixteen pixels a step, de-interleaved as two halves of eight, the arithmetic on 256-bit vectors.
// The eight-pixel de-interleave of LoadRgb8 done in both halves at once: pixels 0-7 in the low half,
// 8-15 in the high half.
__attribute__((target("avx2"))) inline void LoadRgb16(const uint8_t* p, __m256i* r, __m256i* g, __m256i* b) {
  // Pixels 0..7 (bytes 0..23) go to the low half and pixels 8..15 (bytes 24..47) to the high half.
  // a holds the first 16 bytes of each group and c the remaining 8 (bytes 16..23 and 40..47).
  const __m256i a =
      _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24)), 1);
  const __m256i c = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16))),
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 40)), 1);
  const char z = -1;
  // Each mask repeats the LoadRgb8 mask in both halves, because the 256-bit byte shuffle works
  // within each 128-bit half.
  const __m256i ra = _mm256_setr_epi8(0, z, 3, z, 6, z, 9, z, 12, z, 15, z, z, z, z, z, 0, z, 3, z, 6, z, 9,
                                      z, 12, z, 15, z, z, z, z, z);
  const __m256i rc = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 2, z, 5, z, z, z, z, z, z, z, z, z,
                                      z, z, z, z, 2, z, 5, z);
  const __m256i ga = _mm256_setr_epi8(1, z, 4, z, 7, z, 10, z, 13, z, z, z, z, z, z, z, 1, z, 4, z, 7, z, 10,
                                      z, 13, z, z, z, z, z, z, z);
  const __m256i gc = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, z, 3, z, 6, z, z, z, z, z, z, z, z, z,
                                      z, z, 0, z, 3, z, 6, z);
  const __m256i ba = _mm256_setr_epi8(2, z, 5, z, 8, z, 11, z, 14, z, z, z, z, z, z, z, 2, z, 5, z, 8, z, 11,
                                      z, 14, z, z, z, z, z, z, z);
  const __m256i bc = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, 1, z, 4, z, 7, z, z, z, z, z, z, z, z, z,
                                      z, z, 1, z, 4, z, 7, z);
  *r = _mm256_or_si256(_mm256_shuffle_epi8(a, ra), _mm256_shuffle_epi8(c, rc));
  *g = _mm256_or_si256(_mm256_shuffle_epi8(a, ga), _mm256_shuffle_epi8(c, gc));
  *b = _mm256_or_si256(_mm256_shuffle_epi8(a, ba), _mm256_shuffle_epi8(c, bc));
}

__attribute__((target("avx2"))) inline __m256i Luma8(__m256i rg, __m256i bg) {
  const __m256i w_rg = _mm256_set1_epi32((22086 << 16) | 19595),
                w_bg = _mm256_set1_epi32((16384 << 16) | 7471);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(rg, w_rg), _mm256_madd_epi16(bg, w_bg));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
}

__attribute__((target("avx2"))) inline __m256i Chroma8(__m256i ab, __m256i c32, __m256i w) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(ab, w), _mm256_slli_epi32(c32, 15));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8421375)), 16);
}

// lo holds pixels 0-3 and 8-11, hi 4-7 and 12-15 (the unpacks work within 128-bit lanes).
__attribute__((target("avx2"))) inline void Store16(uint8_t* dst, __m256i lo, __m256i hi) {
  const __m256i w = _mm256_packs_epi32(lo, hi);  // lane 0: pixels 0-7, lane 1: 8-15
  const __m256i b = _mm256_packus_epi16(w, w);
  // The low half's first 8 bytes give pixels 0..7 and the high half's give pixels 8..15, so the
  // two 8-byte stores put the sixteen outputs in order.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(b));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8), _mm256_extracti128_si256(b, 1));
}

__attribute__((target("avx2"))) void RgbToYccAvx2(const uint8_t* rgb, size_t count, uint8_t* y, uint8_t* cb,
                                                  uint8_t* cr) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w_cb = _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(-21709) << 16) | 0xD4CD));
  const __m256i w_cr = _mm256_set1_epi32(static_cast<int>((static_cast<uint32_t>(-5329) << 16) | 0x94D1));
  size_t i = 0;
  // Sixteen pixels (48 bytes) per step; the remainder goes to the SSSE3 routine, which converts
  // eight at a time and leaves the rest to the scalar one.
  for (; i + 16 <= count; i += 16, rgb += 48) {
    __m256i r, g, b;
    LoadRgb16(rgb, &r, &g, &b);
    const __m256i rg_lo = _mm256_unpacklo_epi16(r, g), rg_hi = _mm256_unpackhi_epi16(r, g);
    const __m256i bg_lo = _mm256_unpacklo_epi16(b, g), bg_hi = _mm256_unpackhi_epi16(b, g);
    const __m256i gb_lo = _mm256_unpacklo_epi16(g, b), gb_hi = _mm256_unpackhi_epi16(g, b);
    Store16(y + i, Luma8(rg_lo, bg_lo), Luma8(rg_hi, bg_hi));
    Store16(cb + i, Chroma8(rg_lo, _mm256_unpacklo_epi16(b, zero), w_cb),
            Chroma8(rg_hi, _mm256_unpackhi_epi16(b, zero), w_cb));
    Store16(cr + i, Chroma8(gb_lo, _mm256_unpacklo_epi16(r, zero), w_cr),
            Chroma8(gb_hi, _mm256_unpackhi_epi16(r, zero), w_cr));
  }
  RgbToYccSsse3(rgb, count - i, y + i, cb + i, cr + i);
}

__attribute__((target("avx2"))) void RgbToYAvx2(const uint8_t* rgb, size_t count, uint8_t* y) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16, rgb += 48) {
    __m256i r, g, b;
    LoadRgb16(rgb, &r, &g, &b);
    Store16(y + i, Luma8(_mm256_unpacklo_epi16(r, g), _mm256_unpacklo_epi16(b, g)),
            Luma8(_mm256_unpackhi_epi16(r, g), _mm256_unpackhi_epi16(b, g)));
  }
  // Same chain as the full conversion: 16 pixels at a time here, then 8, then the scalar tail.
  RgbToYSsse3(rgb, count - i, y + i);
}

// AVX-512 VBMI: sixteen pixels a step, one 32-bit lane each. A byte permutation of the 48 input bytes
// puts each pixel's two samples of a product pair in the two 16-bit halves of its lane (the other bytes
// zeroed), so that one multiply-add gives the pair's share of the sum: Y from (R, G) and (B, G), Cb from
// (R, G) and (B, B), Cr from (G, B) and (R, R), with 32768 = 16384 + 16384. The tail of under sixteen
// pixels goes through masked loads and stores.
struct RgbPairIndices {
  alignas(64) uint8_t rg[64], bg[64], bb[64], gb[64], rr[64];
};
// For pixel j, bytes 4j and 4j + 2 of each table name input bytes 3j + first and 3j + second; the
// other bytes stay 0 and are zeroed by the mask. For example, in rg, lane 1 takes bytes 3 and 4,
// the R and G of pixel 1.
constexpr RgbPairIndices kRgbPairIndices = [] {
  RgbPairIndices t{};
  const auto set = [](uint8_t* idx, int first, int second) {
    for (int j = 0; j < 16; ++j) {
      idx[4 * j] = static_cast<uint8_t>(3 * j + first);
      idx[4 * j + 2] = static_cast<uint8_t>(3 * j + second);
    }
  };
  set(t.rg, 0, 1);
  set(t.bg, 2, 1);
  set(t.bb, 2, 2);
  set(t.gb, 1, 2);
  set(t.rr, 0, 0);
  return t;
}();
// Only even bytes (the low byte of each 16-bit word) are kept; the odd ones are zeroed, so each
// selected sample is zero-extended to 16 bits.
constexpr __mmask64 kLowBytesOfWords = 0x5555555555555555ULL;

__attribute__((target("avx512bw,avx512vbmi"))) inline __m512i Pair16(const uint8_t* idx, __m512i px) {
  // The aligned load relies on the tables' alignas(64).
  return _mm512_maskz_permutexvar_epi8(kLowBytesOfWords, _mm512_load_si512(idx), px);
}

__attribute__((target("avx512bw,avx512vbmi"))) inline __m512i Luma16(__m512i px) {
  const __m512i sum = _mm512_add_epi32(
      _mm512_madd_epi16(Pair16(kRgbPairIndices.rg, px), _mm512_set1_epi32((22086 << 16) | 19595)),
      _mm512_madd_epi16(Pair16(kRgbPairIndices.bg, px), _mm512_set1_epi32((16384 << 16) | 7471)));
  return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(32768)), 16);
}

// (first x w_lo + second x w_hi) + (third x 32768) + 8421375, >> 16.
__attribute__((target("avx512bw,avx512vbmi"))) inline __m512i Chroma16(__m512i ab, __m512i cc, __m512i w) {
  // cc holds the third sample in both halves of a lane, so multiplying by 16384 twice adds c *
  // 32768, the same term as c << 15 in Chroma4.
  const __m512i sum = _mm512_add_epi32(_mm512_madd_epi16(ab, w),
                                       _mm512_madd_epi16(cc, _mm512_set1_epi32((16384 << 16) | 16384)));
  return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(8421375)), 16);
}

__attribute__((target("avx512bw,avx512vbmi"))) void RgbToYccAvx512(const uint8_t* rgb, size_t count,
                                                                   uint8_t* y, uint8_t* cb, uint8_t* cr) {
  const __m512i w_cb = _mm512_set1_epi32(static_cast<int>((static_cast<uint32_t>(-21709) << 16) | 0xD4CD));
  const __m512i w_cr = _mm512_set1_epi32(static_cast<int>((static_cast<uint32_t>(-5329) << 16) | 0x94D1));
  size_t i = 0;
  // 64-byte loads while they stay inside the row (22 pixels hold them), 48 of them used.
  for (; i + 22 <= count; i += 16) {
    const __m512i px = _mm512_loadu_si512(rgb + 3 * i);
    // The 32-to-8 conversion keeps the low byte of each lane, where Store8 and Store16 saturate.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm512_cvtepi32_epi8(Luma16(px)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(cb + i),
        _mm512_cvtepi32_epi8(Chroma16(Pair16(kRgbPairIndices.rg, px), Pair16(kRgbPairIndices.bb, px), w_cb)));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(cr + i),
        _mm512_cvtepi32_epi8(Chroma16(Pair16(kRgbPairIndices.gb, px), Pair16(kRgbPairIndices.rr, px), w_cr)));
  }
  // The AVX2 routine gets pointers advanced by the converted pixels.
  RgbToYccAvx2(rgb + 3 * i, count - i, y + i, cb + i, cr + i);
}

__attribute__((target("avx512bw,avx512vbmi"))) void RgbToYAvx512(const uint8_t* rgb, size_t count,
                                                                 uint8_t* y) {
  size_t i = 0;
  for (; i + 22 <= count; i += 16) {
    const __m512i px = _mm512_loadu_si512(rgb + 3 * i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm512_cvtepi32_epi8(Luma16(px)));
  }
  RgbToYAvx2(rgb + 3 * i, count - i, y + i);
}

// AVX2: two blocks side by side, one in each 128-bit half. The transpose, transform and quantisation
// work within halves exactly as the SSE2 kernels do on one block, so each block's result is the same.
__attribute__((target("avx2"))) inline __m256i MulShift8x2(__m256i x, __m256i k) {
  // Same arithmetic as MulShift8, in both halves at once.
  const __m256i lo = _mm256_mullo_epi16(x, k);
  const __m256i hi = _mm256_mulhi_epi16(x, k);
  return _mm256_or_si256(_mm256_slli_epi16(hi, 8), _mm256_srli_epi16(lo, 8));
}

// The 256-bit unpacks work within 128-bit halves, so each half's block is transposed on its own,
// exactly as Transpose8x8 does.
__attribute__((target("avx2"))) inline void Transpose8x8x2(__m256i* r) {
  const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(r[4], r[5]), a5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(r[6], r[7]), a7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
  r[0] = _mm256_unpacklo_epi64(b0, b4);
  r[1] = _mm256_unpackhi_epi64(b0, b4);
  r[2] = _mm256_unpacklo_epi64(b1, b5);
  r[3] = _mm256_unpackhi_epi64(b1, b5);
  r[4] = _mm256_unpacklo_epi64(b2, b6);
  r[5] = _mm256_unpackhi_epi64(b2, b6);
  r[6] = _mm256_unpacklo_epi64(b3, b7);
  r[7] = _mm256_unpackhi_epi64(b3, b7);
}

__attribute__((target("avx2"))) inline void DctPassx2(__m256i* d) {
  const __m256i c4 = _mm256_set1_epi16(181), c6 = _mm256_set1_epi16(98);
  const __m256i c2m6 = _mm256_set1_epi16(139), c2p6 = _mm256_set1_epi16(334);
  const __m256i t0 = _mm256_add_epi16(d[0], d[7]), t7 = _mm256_sub_epi16(d[0], d[7]);
  const __m256i t1 = _mm256_add_epi16(d[1], d[6]), t6 = _mm256_sub_epi16(d[1], d[6]);
  const __m256i t2 = _mm256_add_epi16(d[2], d[5]), t5 = _mm256_sub_epi16(d[2], d[5]);
  const __m256i t3 = _mm256_add_epi16(d[3], d[4]), t4 = _mm256_sub_epi16(d[3], d[4]);

  const __m256i t10 = _mm256_add_epi16(t0, t3), t13 = _mm256_sub_epi16(t0, t3);
  const __m256i t11 = _mm256_add_epi16(t1, t2), t12 = _mm256_sub_epi16(t1, t2);
  d[0] = _mm256_add_epi16(t10, t11);
  d[4] = _mm256_sub_epi16(t10, t11);
  const __m256i z1 = MulShift8x2(_mm256_add_epi16(t12, t13), c4);
  d[2] = _mm256_add_epi16(t13, z1);
  d[6] = _mm256_sub_epi16(t13, z1);

  const __m256i p10 = _mm256_add_epi16(t4, t5), p11 = _mm256_add_epi16(t5, t6),
                p12 = _mm256_add_epi16(t6, t7);
  const __m256i z5 = MulShift8x2(_mm256_sub_epi16(p10, p12), c6);
  const __m256i z2 = _mm256_add_epi16(MulShift8x2(p10, c2m6), z5);
  const __m256i z4 = _mm256_add_epi16(MulShift8x2(p12, c2p6), z5);
  const __m256i z3 = MulShift8x2(p11, c4);
  const __m256i z11 = _mm256_add_epi16(t7, z3), z13 = _mm256_sub_epi16(t7, z3);
  d[5] = _mm256_add_epi16(z13, z2);
  d[3] = _mm256_sub_epi16(z13, z2);
  d[1] = _mm256_add_epi16(z11, z4);
  d[7] = _mm256_sub_epi16(z11, z4);
}

// Both blocks share the divisors, so the same eight values fill both halves.
__attribute__((target("avx2"))) inline __m256i Broadcast8(const uint16_t* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline __m256i Quantize8x2(__m256i x, const QuantDivisors& divisors, int k) {
  const __m256i d = Broadcast8(divisors.divisor.data() + k);
  const __m256i m = Broadcast8(divisors.reciprocal.data() + k);
  const __m256i h = Broadcast8(divisors.half.data() + k);
  const __m256i sign = _mm256_srai_epi16(x, 15);
  const __m256i mag = _mm256_sub_epi16(_mm256_xor_si256(x, sign), sign);
  const __m256i n = _mm256_add_epi16(mag, h);
  __m256i q = _mm256_mulhi_epu16(n, m);
  const __m256i rem = _mm256_sub_epi16(n, _mm256_mullo_epi16(q, d));
  // cmpgt(d, rem) is the same test as cmplt(rem, d) in Quantize8, with the same -1 meaning no
  // correction.
  q = _mm256_add_epi16(q, _mm256_add_epi16(_mm256_set1_epi16(1), _mm256_cmpgt_epi16(d, rem)));
  return _mm256_sub_epi16(_mm256_xor_si256(q, sign), sign);
}

// Row y of two full-resolution blocks, level-shifted.
__attribute__((target("avx2"))) inline __m256i FetchRow1x1x2(const uint8_t* a, const uint8_t* b,
                                                             size_t stride, int y) {
  const __m128i ra = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + stride * y));
  const __m128i rb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + stride * y));
  // The 64-bit unpack puts a's eight bytes before b's, and the zero extension widens all sixteen,
  // so block a lands in the low half.
  const __m256i s = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(ra, rb));
  return _mm256_sub_epi16(s, _mm256_set1_epi16(128));
}

// Row y of two blocks averaged over 2 x 2 samples with the alternating 1, 2 bias, level-shifted.
__attribute__((target("avx2"))) inline __m256i FetchRow2x2x2(const uint8_t* a, const uint8_t* b,
                                                             size_t stride, int y) {
  const __m256i zero = _mm256_setzero_si256(), ones = _mm256_set1_epi16(1);
  // Offset of plane row 2y in both blocks, which share the stride.
  const size_t at = 2 * stride * y;
  const __m256i r0 = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)), 1);
  const __m256i r1 = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at + stride))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + stride)), 1);
  const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(r0, zero), _mm256_unpacklo_epi8(r1, zero));
  const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(r0, zero), _mm256_unpackhi_epi8(r1, zero));
  // The pack works within halves, so each block keeps its own output order, as in FetchRow2x2.
  const __m256i sums = _mm256_packs_epi32(_mm256_madd_epi16(lo, ones), _mm256_madd_epi16(hi, ones));
  const __m256i avg = _mm256_srai_epi16(
      _mm256_add_epi16(sums, _mm256_setr_epi16(1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2)), 2);
  return _mm256_sub_epi16(avg, _mm256_set1_epi16(128));
}

template <__m256i (*FetchRow)(const uint8_t*, const uint8_t*, size_t, int)>
__attribute__((target("avx2"))) void EncodePairAvx2(const uint8_t* a, const uint8_t* b, size_t stride,
                                                    const QuantDivisors& divisors, int16_t* out_a,
                                                    int16_t* out_b) {
  __m256i r[8];
  // The row fetch fills both halves at once; the transform and quantisation then follow
  // EncodeBlockSse2 step for step.
  for (int y = 0; y < 8; ++y) r[y] = FetchRow(a, b, stride, y);
  Transpose8x8x2(r);
  DctPassx2(r);
  Transpose8x8x2(r);
  DctPassx2(r);
  for (int i = 0; i < 8; ++i) {
    const __m256i q = Quantize8x2(r[i], divisors, 8 * i);
    // The low half is block a's row i and the high half block b's.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_a + 8 * i), _mm256_castsi256_si128(q));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_b + 8 * i), _mm256_extracti128_si256(q, 1));
  }
}

__attribute__((target("avx512bw"))) void ZigzagStoreAvx512(const int16_t* natural, uint8_t* out) {
  const __m512i a = _mm512_loadu_si512(natural);
  const __m512i b = _mm512_loadu_si512(natural + 32);
  // The aligned 512-bit loads need both permutation tables 64-byte aligned. Two-source permutes
  // select words from either loaded half: the first gives stored positions 0..31 and the second
  // 32..63, with unaligned stores to `out`.
  const __m512i lo = _mm512_load_si512(kZigzagPermutation.lo);
  const __m512i hi = _mm512_load_si512(kZigzagPermutation.hi);
  _mm512_storeu_si512(out, _mm512_permutex2var_epi16(a, lo, b));
  _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi16(a, hi, b));
}

// The SSE2 set keeps the scalar colour conversion, since LoadRgb8 needs the SSSE3 byte shuffle.
const TransformKernels kSse2Kernels = {"sse2",
                                       RgbToYccScalar,
                                       RgbToYScalar,
                                       FetchBlock1x1Sse2,
                                       FetchBlock2x2Sse2,
                                       ForwardDctSse2,
                                       QuantizeSse2,
                                       EncodeBlockSse2<FetchRow1x1>,
                                       EncodeBlockSse2<FetchRow2x2>,
                                       nullptr,
                                       nullptr,
                                       PointMasksSse2,
                                       ZigzagStoreScalar};
// Differs from the SSE2 set only in the colour conversion.
const TransformKernels kSsse3Kernels = {"ssse3",
                                        RgbToYccSsse3,
                                        RgbToYSsse3,
                                        FetchBlock1x1Sse2,
                                        FetchBlock2x2Sse2,
                                        ForwardDctSse2,
                                        QuantizeSse2,
                                        EncodeBlockSse2<FetchRow1x1>,
                                        EncodeBlockSse2<FetchRow2x2>,
                                        nullptr,
                                        nullptr,
                                        PointMasksSse2,
                                        ZigzagStoreScalar};

// Adds the AVX2 colour conversion and the pair kernels to the SSE2 block kernels.
const TransformKernels kAvx2Kernels = {"avx2",
                                       RgbToYccAvx2,
                                       RgbToYAvx2,
                                       FetchBlock1x1Sse2,
                                       FetchBlock2x2Sse2,
                                       ForwardDctSse2,
                                       QuantizeSse2,
                                       EncodeBlockSse2<FetchRow1x1>,
                                       EncodeBlockSse2<FetchRow2x2>,
                                       EncodePairAvx2<FetchRow1x1x2>,
                                       EncodePairAvx2<FetchRow2x2x2>,
                                       PointMasksSse2,
                                       ZigzagStoreScalar};

// The AVX2 set with the zig-zag store of AVX-512 BW: two 32-lane word permutations across both halves of
// the block.
const TransformKernels kAvx512Kernels = {"avx512",
                                         RgbToYccAvx2,
                                         RgbToYAvx2,
                                         FetchBlock1x1Sse2,
                                         FetchBlock2x2Sse2,
                                         ForwardDctSse2,
                                         QuantizeSse2,
                                         EncodeBlockSse2<FetchRow1x1>,
                                         EncodeBlockSse2<FetchRow2x2>,
                                         EncodePairAvx2<FetchRow1x1x2>,
                                         EncodePairAvx2<FetchRow2x2x2>,
                                         PointMasksSse2,
                                         ZigzagStoreAvx512};

// The AVX-512 set with the colour conversion of AVX-512 VBMI.
const TransformKernels kAvx512VbmiKernels = {"avx512vbmi",
                                             RgbToYccAvx512,
                                             RgbToYAvx512,
                                             FetchBlock1x1Sse2,
                                             FetchBlock2x2Sse2,
                                             ForwardDctSse2,
                                             QuantizeSse2,
                                             EncodeBlockSse2<FetchRow1x1>,
                                             EncodeBlockSse2<FetchRow2x2>,
                                             EncodePairAvx2<FetchRow1x1x2>,
                                             EncodePairAvx2<FetchRow2x2x2>,
                                             PointMasksSse2,
                                             ZigzagStoreAvx512};

}  // namespace

std::vector<const TransformKernels*> SupportedSimdKernels() {
  // Fills the data __builtin_cpu_supports reads, which is needed when this runs before static
  // constructors.
  __builtin_cpu_init();
  std::vector<const TransformKernels*> sets;
  // Each set is tested on its own and appended best first; for example, an AVX2 processor without
  // AVX-512 gets avx2, ssse3 and sse2. The VBMI set calls the AVX2 routines for its tails, and it
  // is chosen only with AVX2 present.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    sets.push_back(&kAvx512VbmiKernels);
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw")) sets.push_back(&kAvx512Kernels);
  if (__builtin_cpu_supports("avx2")) sets.push_back(&kAvx2Kernels);
  if (__builtin_cpu_supports("ssse3")) sets.push_back(&kSsse3Kernels);
  if (__builtin_cpu_supports("sse2")) sets.push_back(&kSse2Kernels);
  return sets;
}

const TransformKernels* SimdKernels() {
  // Chosen once on the first call (thread-safe static initialisation); later calls return the same
  // pointer.
  static const TransformKernels* const chosen = [] {
    const auto sets = SupportedSimdKernels();
    return sets.empty() ? nullptr : sets.front();
  }();
  return chosen;
}

}  // namespace codec::jpeg

#else

namespace codec::jpeg {
// Builds for other processors have no SIMD sets, so the tests skip and callers use the scalar set.
std::vector<const TransformKernels*> SupportedSimdKernels() {
  return {};
}
const TransformKernels* SimdKernels() {
  return nullptr;
}
}  // namespace codec::jpeg

#endif
