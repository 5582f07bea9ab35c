// Block stores with replication and decimation for scaled JPEG decoding.
#include "codec/jpeg/decoder/jpeg_block_store.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstring>

#include "codec/jpeg/decoder/jpeg_error.h"

namespace codec::jpeg::decoder {

// Factors are in 1/2048, so 2048 is 1:1 and keeps the default copy store; 4096 is 2x and gets the
// dedicated double mode.
AxisStore ChooseAxisStore(uint32_t f, int error_code) {
  AxisStore s;
  if (f == 2048) return s;
  if (f == 4096) {
    s.mode = StoreMode::kDouble;
    s.factor = 2;
    return s;
  }
  // n stays 0 when f is outside 256..16384, so the check below rejects it.
  uint32_t n = 0;
  if (f >= 256 && f < 2048) {
    s.mode = StoreMode::kReduce;
    // The division truncates: 512 gives 4, but 1536 gives 1 and is rejected below.
    n = 2048 / f;
  } else if (f > 2048 && f <= 16384) {
    s.mode = StoreMode::kMultiply;
    // 8192 gives 4; 3072 gives 1 and is rejected below.
    n = f >> 11;
  }
  if (n != 2 && n != 4 && n != 8) Fail(error_code);
  s.factor = static_cast<uint8_t>(n);
  return s;
}

void StoreBlock(const AxisStore& h, const AxisStore& v, const uint8_t block[64], uint8_t* dst, int stride) {
  // The chroma stores of 4:2:0 and 4:2:2 pictures, written directly.
  if (h.mode == StoreMode::kDouble && v.mode != StoreMode::kReduce && v.mode != StoreMode::kMultiply) {
    // In this branch v is either copy or double, so each block row fills one or two output rows.
    const int rep = v.mode == StoreMode::kDouble ? 2 : 1;
    for (int r = 0; r < 8; ++r) {
      const uint8_t* s = block + r * 8;
      uint8_t* d = dst + static_cast<ptrdiff_t>(r * rep) * stride;
#if defined(__SSE2__)
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
      // Interleaving the eight bytes with themselves repeats each sample twice, giving 16 bytes.
      const __m128i doubled = _mm_unpacklo_epi8(x, x);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), doubled);
      if (rep == 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + stride), doubled);
#else
      for (int i = 0; i < 8; ++i) d[2 * i] = d[2 * i + 1] = s[i];
      if (rep == 2) std::memcpy(d + stride, d, 16);
#endif
    }
    return;
  }
  // One output row from one block row.
  int out_w = h.OutSize();
  // 64 bytes hold the widest row: 8 samples times factor 8.
  uint8_t row[64];
  auto make_row = [&](const uint8_t* src) -> const uint8_t* {
    switch (h.mode) {
      case StoreMode::kCopy:
        return src;
      case StoreMode::kReduce:
        // With factor 4, out_w is 2 and samples 0 and 4 are kept.
        for (int i = 0; i < out_w; ++i) row[i] = src[i * h.factor];
        return row;
      default:
        for (int i = 0, o = 0; i < 8; ++i) {
          for (int k = 0; k < h.factor; ++k) row[o++] = src[i];
        }
        return row;
    }
  };
  if (v.mode == StoreMode::kReduce) {
    // Keeps block rows 0, v.factor, 2 * v.factor, and so on, while o counts output rows.
    for (int r = 0, o = 0; r < 8; r += v.factor, ++o) {
      std::memcpy(dst + o * stride, make_row(block + r * 8), out_w);
    }
    return;
  }
  // Double mode has factor 2, so any non-copy mode repeats each row v.factor times.
  int rep = v.mode == StoreMode::kCopy ? 1 : v.factor;
  for (int r = 0; r < 8; ++r) {
    const uint8_t* src = make_row(block + r * 8);
    for (int k = 0; k < rep; ++k) std::memcpy(dst + (r * rep + k) * stride, src, out_w);
  }
}

}  // namespace codec::jpeg::decoder
