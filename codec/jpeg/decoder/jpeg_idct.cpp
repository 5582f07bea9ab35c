// Integer AAN inverse DCT with prepared quantisation tables (ITU-T T.81 A.3.3; Arai, Agui and Nakajima's
// scaled factorisation with 8-bit multipliers).
#include "codec/jpeg/decoder/jpeg_idct.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZC_JPEGDEC_IDCT_AVX2 1
#endif

#include "codec/jpeg/decoder/jpeg_simd.h"

namespace codec::jpeg::decoder {
namespace {

// AAN scale factors S[u][v] = 16384 * a(u) * a(v), a(0) = 1, a(k) = sqrt(2) * cos(k * pi / 16).
constexpr int32_t kAanScale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725,
    17855, 12299, 6270,  21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722,
    25172, 22654, 19266, 15137, 10426, 5315,  16384, 22725, 21407, 19266, 16384, 12873, 8867,
    4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,  8867,  12299, 11585, 10426,
    8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

constexpr int32_t kFix1414 = 362;  // sqrt(2) * 256
constexpr int32_t kFix1847 = 473;  // 1.847759065 * 256
constexpr int32_t kFix1082 = 277;  // 1.082392200 * 256
constexpr int32_t kFix2613 = 669;  // 2.613125930 * 256

// Dequantised inputs are clamped to the signed 16-bit range that coefficients are stored in, which also
// keeps every intermediate of both passes inside 32 bits for hostile coefficients.
constexpr int32_t kInputLimit = 32767;

inline int32_t Mul(int32_t x, int32_t k) {
  return x * k / 256;
}

struct RangeTable {
  uint8_t t[1024];
  constexpr RangeTable() : t{} {
    for (int i = 0; i < 1024; ++i) {
      int v = i < 512 ? i : i - 1024;  // -512..511
      v += 128;
      t[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
};
constexpr RangeTable kRange;

// The 1-D AAN inverse transform applied to eight lanes at once: in[k][lane] is input k of lane `lane`.
// Written lane-wise so that the compiler can keep the eight lanes in vector registers; every lane does
// exactly the scalar arithmetic.
inline void IdctLanes(const int32_t in[8][8], int32_t out[8][8]) {
  for (int l = 0; l < 8; ++l) {
    const int32_t i0 = in[0][l], i1 = in[1][l], i2 = in[2][l], i3 = in[3][l];
    const int32_t i4 = in[4][l], i5 = in[5][l], i6 = in[6][l], i7 = in[7][l];
    const int32_t tmp10 = i0 + i4;
    const int32_t tmp11 = i0 - i4;
    const int32_t tmp13 = i2 + i6;
    const int32_t tmp12 = Mul(i2 - i6, kFix1414) - tmp13;
    const int32_t t0 = tmp10 + tmp13;
    const int32_t t3 = tmp10 - tmp13;
    const int32_t t1 = tmp11 + tmp12;
    const int32_t t2 = tmp11 - tmp12;

    const int32_t z13 = i5 + i3;
    const int32_t z10 = i5 - i3;
    const int32_t z11 = i1 + i7;
    const int32_t z12 = i1 - i7;
    const int32_t t7 = z11 + z13;
    const int32_t o11 = Mul(z11 - z13, kFix1414);
    const int32_t z5 = Mul(z10 + z12, kFix1847);
    const int32_t o10 = Mul(z12, kFix1082) - z5;
    const int32_t o12 = Mul(z10, -kFix2613) + z5;
    const int32_t t6 = o12 - t7;
    const int32_t t5 = o11 - t6;
    const int32_t t4 = o10 + t5;
    out[0][l] = t0 + t7;
    out[7][l] = t0 - t7;
    out[1][l] = t1 + t6;
    out[6][l] = t1 - t6;
    out[2][l] = t2 + t5;
    out[5][l] = t2 - t5;
    out[4][l] = t3 + t4;
    out[3][l] = t3 - t4;
  }
}

// The range table as arithmetic: index ((x + 16) >> 5) & 0x3FF read as -512..511, shifted by 128 and
// clamped to 0..255.
inline int32_t RangeArith(int32_t x) {
  int32_t i = (((x + 16) >> 5) & 0x3FF) ^ 0x200;
  int32_t v = i - 0x200 + 128;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

PreparedQuant PrepareQuant(const std::array<uint16_t, 64>& q) {
  PreparedQuant p{};
  for (int i = 0; i < 64; ++i) {
    int64_t v = (static_cast<int64_t>(q[i]) * kAanScale[i] + 2048) >> 12;
    p[i] = static_cast<int32_t>(std::min<int64_t>(v, kInputLimit));
  }
  return p;
}

uint8_t RangeLimit(int index) {
  return kRange.t[index & 0x3FF];
}

// Scalar reference: the two passes one lane at a time.
void InverseDctScalar(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride) {
  int32_t in[8][8];
  int32_t cols[8][8];
  int32_t rows[8][8];
  int32_t res[8][8];
  for (int i = 0; i < 64; ++i) {
    int32_t v = coef[i] * q[i];
    in[i >> 3][i & 7] = v < -kInputLimit ? -kInputLimit : (v > kInputLimit ? kInputLimit : v);
  }
  IdctLanes(in, cols);  // columns: lanes are the eight columns
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) rows[c][r] = cols[r][c];
  }
  IdctLanes(rows, res);  // rows: lanes are the eight rows; res[k][r] is column k of row r
  for (int r = 0; r < 8; ++r) {
    uint8_t* o = out + r * stride;
    for (int k = 0; k < 8; ++k) o[k] = static_cast<uint8_t>(RangeArith(res[k][r]));
  }
}

// The vector helpers below are internal and always inlined into their callers, so the AVX calling
// convention note that GCC gives for 32-byte vector arguments does not concern any interface.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

// Eight 32-bit lanes (one AVX2 register, or two SSE2 registers).
typedef int32_t V8 __attribute__((vector_size(32)));
typedef int16_t V8s __attribute__((vector_size(16)));

// x * k / 256 rounded toward zero, as Mul.
// Vectors travel by reference (or through a macro): passing 32-byte vectors by value would depend on
// the AVX calling convention, which the baseline build of InverseDct does not have.
#define ZC_MUL_V(x, k) ((((x) * (k)) + ((((x) * (k)) >> 31) & 255)) >> 8)

// The odd half of the 1-D transform: t[0..3] are t4..t7 of the butterflies.
[[gnu::always_inline]] inline void OddPartV(const V8 in[8], V8 t[4]) {
  const V8 z13 = in[5] + in[3];
  const V8 z10 = in[5] - in[3];
  const V8 z11 = in[1] + in[7];
  const V8 z12 = in[1] - in[7];
  t[3] = z11 + z13;
  const V8 o11 = ZC_MUL_V(z11 - z13, kFix1414);
  const V8 z5 = ZC_MUL_V(z10 + z12, kFix1847);
  const V8 o10 = ZC_MUL_V(z12, kFix1082) - z5;
  const V8 o12 = ZC_MUL_V(z10, -kFix2613) + z5;
  t[2] = o12 - t[3];
  t[1] = o11 - t[2];
  t[0] = o10 + t[1];
}

[[gnu::always_inline]] inline void IdctV(const V8 in[8], V8 out[8]) {
  const V8 tmp10 = in[0] + in[4];
  const V8 tmp11 = in[0] - in[4];
  const V8 tmp13 = in[2] + in[6];
  const V8 tmp12 = ZC_MUL_V(in[2] - in[6], kFix1414) - tmp13;
  const V8 t0 = tmp10 + tmp13;
  const V8 t3 = tmp10 - tmp13;
  const V8 t1 = tmp11 + tmp12;
  const V8 t2 = tmp11 - tmp12;

  V8 odd[4];
  OddPartV(in, odd);
  const V8 &t4 = odd[0], &t5 = odd[1], &t6 = odd[2], &t7 = odd[3];
  out[0] = t0 + t7;
  out[7] = t0 - t7;
  out[1] = t1 + t6;
  out[6] = t1 - t6;
  out[2] = t2 + t5;
  out[5] = t2 - t5;
  out[4] = t3 + t4;
  out[3] = t3 - t4;
}

#undef ZC_MUL_V

// 8x8 transpose: r[i] lane j becomes t[j] lane i.
[[gnu::always_inline]] inline void Transpose(const V8 r[8], V8 t[8]) {
  V8 s[8], u[8];
  for (int i = 0; i < 4; ++i) {
    s[2 * i] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    s[2 * i + 1] = __builtin_shufflevector(r[2 * i], r[2 * i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int h = 0; h < 2; ++h) {
    const int b = 4 * h;
    u[b + 0] = __builtin_shufflevector(s[b + 0], s[b + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[b + 1] = __builtin_shufflevector(s[b + 0], s[b + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[b + 2] = __builtin_shufflevector(s[b + 1], s[b + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[b + 3] = __builtin_shufflevector(s[b + 1], s[b + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int c = 0; c < 4; ++c) {
    t[c] = __builtin_shufflevector(u[c], u[c + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    t[c + 4] = __builtin_shufflevector(u[c], u[c + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

[[gnu::always_inline]] inline void RangeV(const V8& x, V8& out) {
  V8 v = ((((x + 16) >> 5) & 0x3FF) ^ 0x200) - 0x200 + 128;
  v = v < 0 ? V8{} : v;
  out = v > 255 ? V8{} + 255 : v;
}

}  // namespace

namespace {

// The eight rows of a block dequantised and clamped to the transform's input range, one row a vector.
[[gnu::always_inline]] inline void LoadDequantisedV(const int16_t coef[64], const PreparedQuant& q,
                                                    V8 in[8]) {
  for (int r = 0; r < 8; ++r) {
    V8s c;
    V8 qr;
    std::memcpy(&c, coef + 8 * r, sizeof(c));
    std::memcpy(&qr, q.data() + 8 * r, sizeof(qr));
    V8 v = __builtin_convertvector(c, V8) * qr;
    v = v < -kInputLimit ? V8{} - kInputLimit : v;
    in[r] = v > kInputLimit ? V8{} + kInputLimit : v;
  }
}

// With `kTopLeft` the caller promises that every coefficient outside rows 0-3 and columns 0-3 is zero:
// the column pass's inputs 4-7 are then zero vectors the compiler knows of, and so are the row pass's
// inputs 4-7 (the column pass of a zero column is zero). Every term they feed folds away (adding or
// multiplying an exact integer zero), so the samples are the full transform's.
//
// Both passes of the vector transform: res[k] lane r is column k of row r.
template <bool kTopLeft>
[[gnu::always_inline]] inline void BothPassesV(V8 in[8], V8 res[8]) {
  if constexpr (kTopLeft) {
    for (int r = 4; r < 8; ++r) in[r] = V8{};
  }
  V8 cols[8], t[8];
  IdctV(in, cols);  // columns: lanes are the eight columns
  Transpose(cols, t);
  if constexpr (kTopLeft) {
    for (int r = 4; r < 8; ++r) t[r] = V8{};
  }
  IdctV(t, res);  // rows: lanes are the eight rows
}

// The same arithmetic as the scalar reference on whole rows of eight lanes, built for the baseline
// instruction set and, where the processor has it, AVX2; the samples are identical on every path.
template <bool kTopLeft>
[[gnu::always_inline]] inline void InverseDctVectorBody(const int16_t coef[64], const PreparedQuant& q,
                                                        uint8_t* out, int stride) {
  V8 in[8], res[8], rows[8];
  LoadDequantisedV(coef, q, in);
  BothPassesV<kTopLeft>(in, res);
  Transpose(res, rows);
  typedef uint8_t V32b __attribute__((vector_size(32)));
  typedef uint8_t V8b __attribute__((vector_size(8)));
  for (int r = 0; r < 8; ++r) {
    // Samples are 0..255, so each lane's low byte is the sample.
    V8 samples;
    RangeV(rows[r], samples);
    const V32b bytes = reinterpret_cast<V32b>(samples);
    const V8b b = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(out + r * stride, &b, 8);
  }
}

void InverseDctVectorPortable(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride) {
  InverseDctVectorBody<false>(coef, q, out, stride);
}

void InverseDctTopLeftPortable(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride) {
  InverseDctVectorBody<true>(coef, q, out, stride);
}

#if defined(ZC_JPEGDEC_IDCT_AVX2)
// Dequantised and clamped inputs, each row of coefficients widened in one instruction.
__attribute__((target("avx2"), always_inline)) inline void LoadAvx2(const int16_t coef[64],
                                                                    const PreparedQuant& q, V8 in[8]) {
  const __m256i lo = _mm256_set1_epi32(-kInputLimit), hi = _mm256_set1_epi32(kInputLimit);
  for (int r = 0; r < 8; ++r) {
    const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r)));
    const __m256i v =
        _mm256_mullo_epi32(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q.data() + 8 * r)));
    in[r] = reinterpret_cast<V8>(_mm256_min_epi32(_mm256_max_epi32(v, lo), hi));
  }
}

// The vector transform with AVX2 loads and stores: each row of coefficients widened in one instruction,
// and the range step as shifts (the low ten bits of (x + 16) >> 5 sign-extended, plus 128) followed by
// saturating packs, which clamp to 0..255 exactly as RangeArith does. The row pass leaves the samples
// column by column; the packs and one byte shuffle turn them into rows, in place of a second transpose.
template <bool kTopLeft>
__attribute__((target("avx2"), always_inline)) inline void InverseDctAvx2Body(const int16_t coef[64],
                                                                              const PreparedQuant& q,
                                                                              uint8_t* out, int stride) {
  V8 in[8], res[8];
  LoadAvx2(coef, q, in);
  BothPassesV<kTopLeft>(in, res);
  const __m256i c16 = _mm256_set1_epi32(16), c128 = _mm256_set1_epi32(128);
  __m256i s[8];
  for (int k = 0; k < 8; ++k) {
    const __m256i x = _mm256_add_epi32(reinterpret_cast<__m256i>(res[k]), c16);
    s[k] = _mm256_add_epi32(_mm256_srai_epi32(_mm256_slli_epi32(x, 17), 22), c128);
  }
  // Per 128-bit half (rows 0-3, rows 4-7), the packs leave dword j of `left` as rows 0-3 (4-7) of
  // column j, and of `right` of column 4 + j; the shuffle transposes each 4x4 of bytes, so dword i holds
  // row i's four samples, and the unpacks join each row's two halves.
  const __m256i left = _mm256_packus_epi16(_mm256_packs_epi32(s[0], s[1]), _mm256_packs_epi32(s[2], s[3]));
  const __m256i right = _mm256_packus_epi16(_mm256_packs_epi32(s[4], s[5]), _mm256_packs_epi32(s[6], s[7]));
  const __m256i byte_transpose = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4,
                                                  8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i l = _mm256_shuffle_epi8(left, byte_transpose);
  const __m256i r = _mm256_shuffle_epi8(right, byte_transpose);
  const __m256i rows0145 = _mm256_unpacklo_epi32(l, r);  // rows 0, 1 | rows 4, 5
  const __m256i rows2367 = _mm256_unpackhi_epi32(l, r);  // rows 2, 3 | rows 6, 7
  const __m128i pairs[4] = {_mm256_castsi256_si128(rows0145), _mm256_castsi256_si128(rows2367),
                            _mm256_extracti128_si256(rows0145, 1), _mm256_extracti128_si256(rows2367, 1)};
  for (int i = 0; i < 4; ++i) {
    uint8_t* o = out + static_cast<std::ptrdiff_t>(2 * i) * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), pairs[i]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + stride), _mm_unpackhi_epi64(pairs[i], pairs[i]));
  }
}

__attribute__((target("avx2"))) void InverseDctAvx2(const int16_t coef[64], const PreparedQuant& q,
                                                    uint8_t* out, int stride) {
  InverseDctAvx2Body<false>(coef, q, out, stride);
}

__attribute__((target("avx2"))) void InverseDctTopLeftAvx2(const int16_t coef[64], const PreparedQuant& q,
                                                           uint8_t* out, int stride) {
  InverseDctAvx2Body<true>(coef, q, out, stride);
}

#endif

}  // namespace

void InverseDct(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride) {
#if defined(ZC_JPEGDEC_IDCT_AVX2)
  if (UseAvx2()) {
    InverseDctAvx2(coef, q, out, stride);
    return;
  }
#endif
  InverseDctVectorPortable(coef, q, out, stride);
}

void InverseDctTopLeft(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride) {
#if defined(ZC_JPEGDEC_IDCT_AVX2)
  if (UseAvx2()) {
    InverseDctTopLeftAvx2(coef, q, out, stride);
    return;
  }
#endif
  InverseDctTopLeftPortable(coef, q, out, stride);
}

namespace {

// The two-block transform works in 16-bit lanes. Sums and differences there are exact modulo 2^16, and the
// final step reads only bits 5-14 of its input, so the samples are InverseDct's as long as every input of a
// multiplier (x * k / 256 needs the whole x) lies within 16 bits and no input was clamped. Each multiplier
// input is a linear form of the 64 dequantised inputs, so sum(weight[i] * |in[i]|) bounds all of them, with
// weight[i] the largest coefficient input i has in any of them; kNarrowSlack covers what the first pass's
// roundings add (each output of a 1-D pass is off by less than 5, a second-pass multiplier input sums four).
constexpr int kNarrowSlack = 32;
constexpr int kNarrowLimit = 32767 - kNarrowSlack;

// One 1-D pass on exact values in 1/256 (the multipliers are in 1/256 and no multiplier output feeds a
// multiplier in the same pass, so every multiplier input is exact), noting the largest multiplier input.
constexpr void NarrowPass(const int64_t in[8], int64_t out[8], int64_t& largest) {
  const auto mul = [&](int64_t x, int64_t k) {
    largest = std::max(largest, x < 0 ? -x : x);
    return x * k / 256;
  };
  const int64_t tmp10 = in[0] + in[4], tmp11 = in[0] - in[4], tmp13 = in[2] + in[6];
  const int64_t tmp12 = mul(in[2] - in[6], kFix1414) - tmp13;
  const int64_t t0 = tmp10 + tmp13, t3 = tmp10 - tmp13, t1 = tmp11 + tmp12, t2 = tmp11 - tmp12;
  const int64_t z13 = in[5] + in[3], z10 = in[5] - in[3], z11 = in[1] + in[7], z12 = in[1] - in[7];
  const int64_t t7 = z11 + z13;
  const int64_t o11 = mul(z11 - z13, kFix1414);
  const int64_t z5 = mul(z10 + z12, kFix1847);
  const int64_t o10 = mul(z12, kFix1082) - z5;
  const int64_t o12 = z5 - mul(z10, kFix2613);
  const int64_t t6 = o12 - t7, t5 = o11 - t6, t4 = o10 + t5;
  out[0] = t0 + t7;
  out[7] = t0 - t7;
  out[1] = t1 + t6;
  out[6] = t1 - t6;
  out[2] = t2 + t5;
  out[5] = t2 - t5;
  out[4] = t3 + t4;
  out[3] = t3 - t4;
}

// weight[i] in 1/256: the largest multiplier input of both passes for input i alone at 1, and at least 1.
struct NarrowWeights {
  int64_t w[64] = {};
  constexpr NarrowWeights() {
    for (int i = 0; i < 64; ++i) {
      int64_t in[8][8] = {};
      in[i >> 3][i & 7] = 256;
      int64_t largest = 256;
      int64_t cols[8][8] = {};  // cols[c][m]: output m of column c
      for (int c = 0; c < 8; ++c) {
        const int64_t col[8] = {in[0][c], in[1][c], in[2][c], in[3][c],
                                in[4][c], in[5][c], in[6][c], in[7][c]};
        NarrowPass(col, cols[c], largest);
      }
      for (int m = 0; m < 8; ++m) {
        const int64_t row[8] = {cols[0][m], cols[1][m], cols[2][m], cols[3][m],
                                cols[4][m], cols[5][m], cols[6][m], cols[7][m]};
        int64_t unused[8];
        NarrowPass(row, unused, largest);
      }
      w[i] = largest;
    }
  }
};
constexpr NarrowWeights kNarrowWeights;

}  // namespace

NarrowQuant PrepareNarrowQuant(const PreparedQuant& q) {
  NarrowQuant n;
  for (int i = 0; i < 64; ++i) {
    n.q[i] = static_cast<int16_t>(q[i]);  // PrepareQuant keeps entries within 32767
    // Rounded up, and kept within 32..32767: the guard takes magnitudes limited to 1023, and any larger
    // one then weighs above the limit as it must (1023 * 32), while no sum leaves 32 bits.
    const int64_t w = (kNarrowWeights.w[i] * q[i] + 255) / 256;
    n.weight[i] = static_cast<int16_t>(std::clamp<int64_t>(w, 32, 32767));
  }
  return n;
}

#if defined(ZC_JPEGDEC_IDCT_AVX2)
namespace {

// x * k / 256 rounded toward zero (Mul) for x within 16 bits, k = 256 * kWhole + kFrac: on the magnitude,
// whose fraction part one high multiply gives, then the sign back. The result is right modulo 2^16.
template <int kWhole, int kFrac>
__attribute__((target("avx2"), always_inline)) inline __m256i Mul16(__m256i x) {
  const __m256i a = _mm256_abs_epi16(x);
  __m256i m = _mm256_mulhi_epu16(a, _mm256_set1_epi16(static_cast<int16_t>(kFrac << 8)));
  for (int i = 0; i < kWhole; ++i) m = _mm256_add_epi16(m, a);
  return _mm256_sign_epi16(m, x);
}
static_assert(kFix1414 == 256 + 106 && kFix1847 == 256 + 217 && kFix1082 == 256 + 21 &&
              kFix2613 == 512 + 157);

// The odd half of IdctV in 16-bit lanes: its t4 to t7, which every output takes.
__attribute__((target("avx2"), always_inline)) inline void OddPart16(const __m256i in[8], __m256i& t4,
                                                                     __m256i& t5, __m256i& t6, __m256i& t7) {
  const __m256i z13 = _mm256_add_epi16(in[5], in[3]);
  const __m256i z10 = _mm256_sub_epi16(in[5], in[3]);
  const __m256i z11 = _mm256_add_epi16(in[1], in[7]);
  const __m256i z12 = _mm256_sub_epi16(in[1], in[7]);
  t7 = _mm256_add_epi16(z11, z13);
  const __m256i o11 = Mul16<1, 106>(_mm256_sub_epi16(z11, z13));
  const __m256i z5 = Mul16<1, 217>(_mm256_add_epi16(z10, z12));
  const __m256i o10 = _mm256_sub_epi16(Mul16<1, 21>(z12), z5);
  const __m256i o12 = _mm256_sub_epi16(z5, Mul16<2, 157>(z10));
  t6 = _mm256_sub_epi16(o12, t7);
  t5 = _mm256_sub_epi16(o11, t6);
  t4 = _mm256_add_epi16(o10, t5);
}

// IdctV in 16-bit lanes.
__attribute__((target("avx2"), always_inline)) inline void Idct16(const __m256i in[8], __m256i out[8]) {
  const __m256i tmp10 = _mm256_add_epi16(in[0], in[4]);
  const __m256i tmp11 = _mm256_sub_epi16(in[0], in[4]);
  const __m256i tmp13 = _mm256_add_epi16(in[2], in[6]);
  const __m256i tmp12 = _mm256_sub_epi16(Mul16<1, 106>(_mm256_sub_epi16(in[2], in[6])), tmp13);
  const __m256i t0 = _mm256_add_epi16(tmp10, tmp13);
  const __m256i t3 = _mm256_sub_epi16(tmp10, tmp13);
  const __m256i t1 = _mm256_add_epi16(tmp11, tmp12);
  const __m256i t2 = _mm256_sub_epi16(tmp11, tmp12);
  __m256i t4, t5, t6, t7;
  OddPart16(in, t4, t5, t6, t7);
  out[0] = _mm256_add_epi16(t0, t7);
  out[7] = _mm256_sub_epi16(t0, t7);
  out[1] = _mm256_add_epi16(t1, t6);
  out[6] = _mm256_sub_epi16(t1, t6);
  out[2] = _mm256_add_epi16(t2, t5);
  out[5] = _mm256_sub_epi16(t2, t5);
  out[4] = _mm256_add_epi16(t3, t4);
  out[3] = _mm256_sub_epi16(t3, t4);
}

// 8x8 transposes of 16-bit values in each 128-bit half: r[i] word j becomes t[j] word i.
__attribute__((target("avx2"), always_inline)) inline void Transpose16(const __m256i r[8], __m256i t[8]) {
  __m256i a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  for (int h = 0; h < 2; ++h) {
    const int s = 4 * h;
    b[s + 0] = _mm256_unpacklo_epi32(a[s + 0], a[s + 2]);
    b[s + 1] = _mm256_unpackhi_epi32(a[s + 0], a[s + 2]);
    b[s + 2] = _mm256_unpacklo_epi32(a[s + 1], a[s + 3]);
    b[s + 3] = _mm256_unpackhi_epi32(a[s + 1], a[s + 3]);
  }
  for (int c = 0; c < 4; ++c) {
    t[2 * c] = _mm256_unpacklo_epi64(b[c], b[c + 4]);
    t[2 * c + 1] = _mm256_unpackhi_epi64(b[c], b[c + 4]);
  }
}

// Eight values from lo in the low half, eight from hi in the high half.
__attribute__((target("avx2"), always_inline)) inline __m256i Halves(const int16_t* lo, const int16_t* hi) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lo))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Row r of a table's entries for both halves: one broadcast load when both blocks have the same table.
template <bool kSameTable>
__attribute__((target("avx2"), always_inline)) inline __m256i TableRow(const int16_t* a, const int16_t* b,
                                                                       int r) {
  if constexpr (kSameTable) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * r)));
  } else {
    return Halves(a + 8 * r, b + 8 * r);
  }
}

// Blocks whose values could leave 16 bits, one at a time (rare, so kept out of the pair's code).
[[gnu::noinline]] __attribute__((target("avx2"))) void PairFallbackAvx2(
    const int16_t coef_a[64], const PreparedQuant& qa, uint8_t* out_a, const int16_t coef_b[64],
    const PreparedQuant& qb, uint8_t* out_b, int stride) {
  InverseDctAvx2Body<false>(coef_a, qa, out_a, stride);
  InverseDctAvx2Body<false>(coef_b, qb, out_b, stride);
}

// Block a in the low half of every vector, block b in the high half, row r in vector r.
template <bool kSameTable>
__attribute__((target("avx2"))) void InverseDctPairAvx2(const int16_t coef_a[64], const PreparedQuant& qa,
                                                        const NarrowQuant& na, uint8_t* out_a,
                                                        const int16_t coef_b[64], const PreparedQuant& qb,
                                                        const NarrowQuant& nb, uint8_t* out_b, int stride) {
  __m256i bound = _mm256_setzero_si256();
  const __m256i cap = _mm256_set1_epi16(1023);
  for (int r = 0; r < 8; ++r) {
    const __m256i mag = _mm256_min_epu16(_mm256_abs_epi16(Halves(coef_a + 8 * r, coef_b + 8 * r)), cap);
    bound = _mm256_add_epi32(
        bound, _mm256_madd_epi16(mag, TableRow<kSameTable>(na.weight.data(), nb.weight.data(), r)));
  }
  bound = _mm256_add_epi32(bound, _mm256_shuffle_epi32(bound, 0x4E));
  bound = _mm256_add_epi32(bound, _mm256_shuffle_epi32(bound, 0xB1));
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(bound, _mm256_set1_epi32(kNarrowLimit)))) [[unlikely]] {
    PairFallbackAvx2(coef_a, qa, out_a, coef_b, qb, out_b, stride);
    return;
  }
  __m256i in[8], cols[8], t[8], res[8];
  for (int r = 0; r < 8; ++r) {
    in[r] = _mm256_mullo_epi16(Halves(coef_a + 8 * r, coef_b + 8 * r),
                               TableRow<kSameTable>(na.q.data(), nb.q.data(), r));
  }
  in[0] = _mm256_add_epi16(in[0], _mm256_setr_epi16(16, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0));
  Idct16(in, cols);  // columns: lanes are the columns
  Transpose16(cols, t);
  Idct16(t, res);  // rows: lanes are the rows, res[k] is column k
  // Bits 5-14 of each output sign-extended; the packs clamp them to -128..127 (flipping each byte's top bit
  // then adds 128), two columns a vector. Three rounds of byte and dword interleaves turn the columns into
  // rows, two rows a vector, fewer shuffles than a transpose of the 16-bit outputs.
  __m256i s[8];
  for (int k = 0; k < 8; ++k) s[k] = _mm256_srai_epi16(_mm256_slli_epi16(res[k], 1), 6);
  const __m256i p01 = _mm256_packs_epi16(s[0], s[1]);  // columns 0 and 1, rows 0-7 (per half)
  const __m256i p23 = _mm256_packs_epi16(s[2], s[3]);
  const __m256i p45 = _mm256_packs_epi16(s[4], s[5]);
  const __m256i p67 = _mm256_packs_epi16(s[6], s[7]);
  const __m256i c02 = _mm256_unpacklo_epi8(p01, p23);  // columns 0, 2 by row
  const __m256i c13 = _mm256_unpackhi_epi8(p01, p23);
  const __m256i c46 = _mm256_unpacklo_epi8(p45, p67);
  const __m256i c57 = _mm256_unpackhi_epi8(p45, p67);
  const __m256i left03 = _mm256_unpacklo_epi8(c02, c13);  // columns 0-3 of rows 0-3
  const __m256i left47 = _mm256_unpackhi_epi8(c02, c13);  // columns 0-3 of rows 4-7
  const __m256i right03 = _mm256_unpacklo_epi8(c46, c57);
  const __m256i right47 = _mm256_unpackhi_epi8(c46, c57);
  const __m256i flip = _mm256_set1_epi8(-128);
  const __m256i pairs[4] = {_mm256_xor_si256(_mm256_unpacklo_epi32(left03, right03), flip),   // rows 0, 1
                            _mm256_xor_si256(_mm256_unpackhi_epi32(left03, right03), flip),   // rows 2, 3
                            _mm256_xor_si256(_mm256_unpacklo_epi32(left47, right47), flip),   // rows 4, 5
                            _mm256_xor_si256(_mm256_unpackhi_epi32(left47, right47), flip)};  // rows 6, 7
  for (int i = 0; i < 4; ++i) {
    const __m128i lo = _mm256_castsi256_si128(pairs[i]), hi = _mm256_extracti128_si256(pairs[i], 1);
    uint8_t* oa = out_a + static_cast<std::ptrdiff_t>(2 * i) * stride;
    uint8_t* ob = out_b + static_cast<std::ptrdiff_t>(2 * i) * stride;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(oa), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(oa + stride), _mm_castsi128_ps(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ob), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(ob + stride), _mm_castsi128_ps(hi));
  }
}

}  // namespace
#endif

void InverseDctPair(const int16_t coef_a[64], const PreparedQuant& qa, const NarrowQuant& na, uint8_t* out_a,
                    const int16_t coef_b[64], const PreparedQuant& qb, const NarrowQuant& nb, uint8_t* out_b,
                    int stride) {
#if defined(ZC_JPEGDEC_IDCT_AVX2)
  if (UseAvx2()) {
    if (&na == &nb) {
      InverseDctPairAvx2<true>(coef_a, qa, na, out_a, coef_b, qb, nb, out_b, stride);
    } else {
      InverseDctPairAvx2<false>(coef_a, qa, na, out_a, coef_b, qb, nb, out_b, stride);
    }
    return;
  }
#endif
  InverseDctVectorPortable(coef_a, qa, out_a, stride);
  InverseDctVectorPortable(coef_b, qb, out_b, stride);
}

namespace {

#define ZC_MUL_V(x, k) ((((x) * (k)) + ((((x) * (k)) >> 31) & 255)) >> 8)

typedef int32_t V4 __attribute__((vector_size(16)));

// Outputs 0 and 4 of the 1-D transform of eight lines held lane-wise, with IdctV's arithmetic.
[[gnu::always_inline]] inline void Outputs0And4V(const V8 in[8], V8& out0, V8& out4) {
  const V8 tmp10 = in[0] + in[4];
  const V8 tmp13 = in[2] + in[6];
  V8 odd[4];
  OddPartV(in, odd);
  const V8 &t4 = odd[0], &t7 = odd[3];
  out0 = tmp10 + tmp13 + t7;
  out4 = tmp10 - tmp13 + t4;
}

// Outputs 0 and 4 of the 1-D transform of two lines a and b (eight inputs each, one a lane), as
// {a0, a4, b0, b4}. The two lines travel side by side in lane pairs, so the butterflies of both take one
// vector operation each; the arithmetic is IdctV's.
[[gnu::always_inline]] inline V4 TwoLinesOutputs0And4(const V8& a, const V8& b) {
  const V4 i01 = __builtin_shufflevector(a, b, 0, 8, 1, 9);  // {a0, b0, a1, b1}
  const V4 i23 = __builtin_shufflevector(a, b, 2, 10, 3, 11);
  const V4 i45 = __builtin_shufflevector(a, b, 4, 12, 5, 13);
  const V4 i67 = __builtin_shufflevector(a, b, 6, 14, 7, 15);
  const V4 e = i01 + i45;                                                        // {tmp10, i1 + i5}
  const V4 f = i23 + i67;                                                        // {tmp13, i3 + i7}
  const V4 g = __builtin_shufflevector(i45, i01, 2, 3, 6, 7);                    // {i5, i1}
  const V4 h = __builtin_shufflevector(i23, i67, 2, 3, 6, 7);                    // {i3, i7}
  const V4 sum = g + h;                                                          // {z13, z11}
  const V4 diff = g - h;                                                         // {z10, z12}
  const V4 sum_x = __builtin_shufflevector(sum, sum, 2, 3, 0, 1);                // {z11, z13}
  const V4 diff_x = __builtin_shufflevector(diff, diff, 2, 3, 0, 1);             // {z12, z10}
  const V4 t7 = sum + sum_x;                                                     // low pair
  const V4 x = __builtin_shufflevector(sum_x - sum, diff + diff_x, 0, 1, 4, 5);  // {z11 - z13, z10 + z12}
  const V4 p = ZC_MUL_V(x, (V4{kFix1414, kFix1414, kFix1847, kFix1847}));        // {o11, z5}
  const V4 m = ZC_MUL_V(diff, (V4{-kFix2613, -kFix2613, kFix1082, kFix1082}));   // {z10 *, z12 *}
  const V4 z5 = __builtin_shufflevector(p, p, 2, 3, 2, 3);
  const V4 o12 = m + z5;
  const V4 o10 = __builtin_shufflevector(m, m, 2, 3, 0, 1) - z5;
  const V4 t6 = o12 - t7;
  const V4 t5 = p - t6;
  const V4 t4 = o10 + t5;
  const V4 ef = e + f;
  const V4 out0 = ef + __builtin_shufflevector(ef, ef, 2, 3, 0, 1);
  const V4 out4 = e - f + t4;
  return __builtin_shufflevector(out0, out4, 0, 4, 1, 5);
}

#undef ZC_MUL_V

// The quarter-scale samples of a block from its dequantised inputs: rows 0 and 4 of the column pass,
// then columns 0 and 4 of those two rows.
[[gnu::always_inline]] inline void Quarter(const V8 in[8], uint8_t* out, int stride) {
  V8 row0, row4;
  Outputs0And4V(in, row0, row4);
  V4 v = TwoLinesOutputs0And4(row0, row4);
  v = ((((v + 16) >> 5) & 0x3FF) ^ 0x200) - 0x200 + 128;
  v = v < 0 ? V4{} : v;
  v = v > 255 ? V4{} + 255 : v;
  out[0] = static_cast<uint8_t>(v[0]);
  out[1] = static_cast<uint8_t>(v[1]);
  out[stride] = static_cast<uint8_t>(v[2]);
  out[stride + 1] = static_cast<uint8_t>(v[3]);
}

#if defined(ZC_JPEGDEC_IDCT_AVX2)
// Quarter with the range step of InverseDctAvx2Body (shifts, then saturating packs that clamp to 0..255)
// and each row's two samples stored as one 16-bit word.
__attribute__((target("avx2"))) void QuarterAvx2(const int16_t coef[64], const PreparedQuant& q, uint8_t* out,
                                                 int stride) {
  V8 in[8];
  LoadAvx2(coef, q, in);
  V8 row0, row4;
  Outputs0And4V(in, row0, row4);
  const __m128i v = reinterpret_cast<__m128i>(TwoLinesOutputs0And4(row0, row4));
  __m128i x = _mm_add_epi32(v, _mm_set1_epi32(16));
  x = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 17), 22), _mm_set1_epi32(128));
  x = _mm_packus_epi16(_mm_packs_epi32(x, x), x);
  const uint32_t samples = static_cast<uint32_t>(_mm_cvtsi128_si32(x));
  const uint16_t top = static_cast<uint16_t>(samples), bottom = static_cast<uint16_t>(samples >> 16);
  std::memcpy(out, &top, 2);
  std::memcpy(out + stride, &bottom, 2);
}
#endif

}  // namespace

[[gnu::always_inline]] inline void InverseDctReducedBody(const int16_t coef[64], const PreparedQuant& q,
                                                         int factor, uint8_t* out, int stride) {
  V8 in[8];
  LoadDequantisedV(coef, q, in);
  if (factor == 8) {
    // Output 0 of the 1-D transform is the plain sum of its inputs (t0 + t7 takes each once), so the
    // top-left sample is the sum of all 64 dequantised inputs.
    V8 sum = in[0];
    for (int r = 1; r < 8; ++r) sum += in[r];
    int32_t total = 0;
    for (int l = 0; l < 8; ++l) total += sum[l];
    out[0] = static_cast<uint8_t>(RangeArith(total));
    return;
  }
  if (factor == 4) {
    Quarter(in, out, stride);
    return;
  }
  V8 cols[8];
  IdctV(in, cols);  // cols[k] lane l: row k of column l
  V8 t[8], res[8];
  Transpose(cols, t);
  IdctV(t, res);  // res[k] lane r: column k of row r
  // Rows 0, 2, 4, 6 of columns 0, 2, 4, 6, gathered two output rows to a vector, then clamped and
  // narrowed to bytes.
  const V8 a = __builtin_shufflevector(res[0], res[2], 0, 8, 2, 10, 4, 12, 6, 14);
  const V8 b = __builtin_shufflevector(res[4], res[6], 0, 8, 2, 10, 4, 12, 6, 14);
  V8 rows01 = __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11);
  V8 rows23 = __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15);
  RangeV(rows01, rows01);
  RangeV(rows23, rows23);
  typedef uint8_t V32b __attribute__((vector_size(32)));
  typedef uint8_t V8b __attribute__((vector_size(8)));
  const V32b b01 = reinterpret_cast<V32b>(rows01), b23 = reinterpret_cast<V32b>(rows23);
  const V8b s01 = __builtin_shufflevector(b01, b01, 0, 4, 8, 12, 16, 20, 24, 28);
  const V8b s23 = __builtin_shufflevector(b23, b23, 0, 4, 8, 12, 16, 20, 24, 28);
  std::memcpy(out, &s01, 4);
  std::memcpy(out + stride, reinterpret_cast<const uint8_t*>(&s01) + 4, 4);
  std::memcpy(out + 2 * stride, &s23, 4);
  std::memcpy(out + 3 * stride, reinterpret_cast<const uint8_t*>(&s23) + 4, 4);
}

#if defined(ZC_JPEGDEC_IDCT_AVX2)
ZC_JPEGDEC_TARGET_AVX2 void InverseDctReducedAvx2(const int16_t coef[64], const PreparedQuant& q, int factor,
                                                  uint8_t* out, int stride) {
  if (factor == 4) {
    QuarterAvx2(coef, q, out, stride);
    return;
  }
  InverseDctReducedBody(coef, q, factor, out, stride);
}
#endif

void InverseDctReduced(const int16_t coef[64], const PreparedQuant& q, int factor, uint8_t* out, int stride) {
#if defined(ZC_JPEGDEC_IDCT_AVX2)
  if (UseAvx2()) {
    InverseDctReducedAvx2(coef, q, factor, out, stride);
    return;
  }
#endif
  InverseDctReducedBody(coef, q, factor, out, stride);
}

#if defined(ZC_JPEGDEC_IDCT_AVX2)
namespace {

// Outputs 0 and 4 of Idct16, the rest left out.
__attribute__((target("avx2"), always_inline)) inline void Outputs0And4x16(const __m256i in[8], __m256i& out0,
                                                                           __m256i& out4) {
  const __m256i tmp10 = _mm256_add_epi16(in[0], in[4]);
  const __m256i tmp13 = _mm256_add_epi16(in[2], in[6]);
  __m256i t4, t5, t6, t7;
  OddPart16(in, t4, t5, t6, t7);
  out0 = _mm256_add_epi16(_mm256_add_epi16(tmp10, tmp13), t7);
  out4 = _mm256_add_epi16(_mm256_sub_epi16(tmp10, tmp13), t4);
}

// Mul16 with a multiplier of its own in each 64-bit quarter (whole and fraction parts, fraction << 8).
__attribute__((target("avx2"), always_inline)) inline __m128i Mul16x(__m128i x, __m128i whole, __m128i frac) {
  const __m128i a = _mm_abs_epi16(x);
  return _mm_sign_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, frac), _mm_mullo_epi16(a, whole)), x);
}

// The quarter samples of two blocks in 16-bit lanes, under InverseDctPairAvx2's bound (the quarter's
// multiplier inputs are among the full transform's): outputs 0 and 4 of the column pass for both blocks at
// once, then outputs 0 and 4 of those four lines, each 64-bit quarter of a vector one input of the four.
template <bool kSameTable>
__attribute__((target("avx2"))) void QuarterPairAvx2(const int16_t coef_a[64], const PreparedQuant& qa,
                                                     const NarrowQuant& na, uint8_t* out_a,
                                                     const int16_t coef_b[64], const PreparedQuant& qb,
                                                     const NarrowQuant& nb, uint8_t* out_b, int stride) {
  __m256i bound = _mm256_setzero_si256();
  const __m256i cap = _mm256_set1_epi16(1023);
  __m256i in[8];
  for (int r = 0; r < 8; ++r) {
    const __m256i c = Halves(coef_a + 8 * r, coef_b + 8 * r);
    const __m256i mag = _mm256_min_epu16(_mm256_abs_epi16(c), cap);
    bound = _mm256_add_epi32(
        bound, _mm256_madd_epi16(mag, TableRow<kSameTable>(na.weight.data(), nb.weight.data(), r)));
    in[r] = _mm256_mullo_epi16(c, TableRow<kSameTable>(na.q.data(), nb.q.data(), r));
  }
  bound = _mm256_add_epi32(bound, _mm256_shuffle_epi32(bound, 0x4E));
  bound = _mm256_add_epi32(bound, _mm256_shuffle_epi32(bound, 0xB1));
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(bound, _mm256_set1_epi32(kNarrowLimit)))) [[unlikely]] {
    QuarterAvx2(coef_a, qa, out_a, stride);
    QuarterAvx2(coef_b, qb, out_b, stride);
    return;
  }
  in[0] = _mm256_add_epi16(in[0], _mm256_setr_epi16(16, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0));
  __m256i row0, row4;  // lanes: columns of block a, then of block b
  Outputs0And4x16(in, row0, row4);
  // Input k of the four lines (a row 0, a row 4, b row 0, b row 4) as one 64-bit quarter: i01 holds
  // inputs 0 and 1, and so on.
  const __m256i lo = _mm256_unpacklo_epi16(row0, row4);  // inputs 0-3 as (row 0, row 4) pairs, a | b
  const __m256i hi = _mm256_unpackhi_epi16(row0, row4);  // inputs 4-7
  const __m128i i01 = _mm_unpacklo_epi32(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
  const __m128i i23 = _mm_unpackhi_epi32(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1));
  const __m128i i45 = _mm_unpacklo_epi32(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
  const __m128i i67 = _mm_unpackhi_epi32(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1));
  const __m128i e = _mm_add_epi16(i01, i45);             // {tmp10, i1 + i5}
  const __m128i f = _mm_add_epi16(i23, i67);             // {tmp13, i3 + i7}
  const __m128i g = _mm_unpackhi_epi64(i45, i01);        // {i5, i1}
  const __m128i h = _mm_unpackhi_epi64(i23, i67);        // {i3, i7}
  const __m128i sum = _mm_add_epi16(g, h);               // {z13, z11}
  const __m128i diff = _mm_sub_epi16(g, h);              // {z10, z12}
  const __m128i sum_x = _mm_shuffle_epi32(sum, 0x4E);    // {z11, z13}
  const __m128i diff_x = _mm_shuffle_epi32(diff, 0x4E);  // {z12, z10}
  const __m128i t7 = _mm_add_epi16(sum, sum_x);          // both halves
  const __m128i x = _mm_unpacklo_epi64(_mm_sub_epi16(sum_x, sum), _mm_add_epi16(diff, diff_x));
  const __m128i p = Mul16x(x, _mm_set1_epi16(1),  // {o11, z5}
                           _mm_setr_epi16(106 << 8, 106 << 8, 106 << 8, 106 << 8,
                                          static_cast<int16_t>(217 << 8), static_cast<int16_t>(217 << 8),
                                          static_cast<int16_t>(217 << 8), static_cast<int16_t>(217 << 8)));
  const __m128i m = Mul16x(diff, _mm_setr_epi16(2, 2, 2, 2, 1, 1, 1, 1),  // {z10 * 2.613, z12 * 1.082}
                           _mm_setr_epi16(static_cast<int16_t>(157 << 8), static_cast<int16_t>(157 << 8),
                                          static_cast<int16_t>(157 << 8), static_cast<int16_t>(157 << 8),
                                          21 << 8, 21 << 8, 21 << 8, 21 << 8));
  const __m128i z5 = _mm_unpackhi_epi64(p, p);
  const __m128i o10 = _mm_sub_epi16(_mm_unpackhi_epi64(m, m), z5);
  const __m128i o12 = _mm_sub_epi16(z5, m);
  const __m128i t6 = _mm_sub_epi16(o12, t7);
  const __m128i t5 = _mm_sub_epi16(p, t6);
  const __m128i t4 = _mm_add_epi16(o10, t5);
  const __m128i ef = _mm_add_epi16(e, f);
  const __m128i out0 = _mm_add_epi16(ef, _mm_unpackhi_epi64(ef, ef));  // low quarter: tmp10 + tmp13 + t7
  const __m128i out4 = _mm_add_epi16(_mm_sub_epi16(e, f), t4);         // low quarter
  // Samples (a row 0: out0, out4; a row 4; b row 0; b row 4) as words, then the range step of the pair
  // transform: bits 5-14 sign-extended, packed with saturation, the top bit flipped.
  __m128i v = _mm_unpacklo_epi16(out0, out4);
  v = _mm_srai_epi16(_mm_slli_epi16(v, 1), 6);
  v = _mm_xor_si128(_mm_packs_epi16(v, v), _mm_set1_epi8(-128));
  const uint64_t samples = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
  const uint16_t words[4] = {static_cast<uint16_t>(samples), static_cast<uint16_t>(samples >> 16),
                             static_cast<uint16_t>(samples >> 32), static_cast<uint16_t>(samples >> 48)};
  std::memcpy(out_a, &words[0], 2);
  std::memcpy(out_a + stride, &words[1], 2);
  std::memcpy(out_b, &words[2], 2);
  std::memcpy(out_b + stride, &words[3], 2);
}

__attribute__((target("avx2"))) void QuarterPairAvx2Any(const int16_t coef_a[64], const PreparedQuant& qa,
                                                        const NarrowQuant& na, uint8_t* out_a,
                                                        const int16_t coef_b[64], const PreparedQuant& qb,
                                                        const NarrowQuant& nb, uint8_t* out_b, int stride) {
  if (&na == &nb) {
    QuarterPairAvx2<true>(coef_a, qa, na, out_a, coef_b, qb, nb, out_b, stride);
  } else {
    QuarterPairAvx2<false>(coef_a, qa, na, out_a, coef_b, qb, nb, out_b, stride);
  }
}

}  // namespace
#endif

QuarterPairTransform ChooseQuarterPairTransform() {
#if defined(ZC_JPEGDEC_IDCT_AVX2)
  if (UseAvx2()) return QuarterPairAvx2Any;
#endif
  return nullptr;
}

void InverseDctQuarterPair(const int16_t coef_a[64], const PreparedQuant& qa, const NarrowQuant& na,
                           uint8_t* out_a, const int16_t coef_b[64], const PreparedQuant& qb,
                           const NarrowQuant& nb, uint8_t* out_b, int stride) {
  if (const QuarterPairTransform pair = ChooseQuarterPairTransform()) {
    pair(coef_a, qa, na, out_a, coef_b, qb, nb, out_b, stride);
    return;
  }
  InverseDctReduced(coef_a, qa, 4, out_a, stride);
  InverseDctReduced(coef_b, qb, 4, out_b, stride);
}

QuarterTransform ChooseQuarterTransform() {
#if defined(ZC_JPEGDEC_IDCT_AVX2)
  if (UseAvx2()) return QuarterAvx2;
#endif
  return nullptr;
}

void InverseDctDcOnly(int16_t dc, const PreparedQuant& q, uint8_t* out, int stride, int side) {
  const uint8_t s = DcOnlySample(dc, q);
  // Whole rows as single stores of the sample repeated (a call to memset per row costs more than the
  // block).
  const uint64_t fill = 0x0101010101010101ull * s;
  switch (side) {
    case 8:
      for (int r = 0; r < 8; ++r) std::memcpy(out + static_cast<std::ptrdiff_t>(r) * stride, &fill, 8);
      break;
    case 4:
      for (int r = 0; r < 4; ++r) std::memcpy(out + static_cast<std::ptrdiff_t>(r) * stride, &fill, 4);
      break;
    case 2:
      std::memcpy(out, &fill, 2);
      std::memcpy(out + stride, &fill, 2);
      break;
    default:
      for (int r = 0; r < side; ++r) {
        for (int k = 0; k < side; ++k) out[r * stride + k] = s;
      }
      break;
  }
}

}  // namespace codec::jpeg::decoder
