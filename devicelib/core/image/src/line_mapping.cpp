// Raw line to DIB pixel moves. The column moves are transposes, so they run over tiles that stay in cache
// instead of striding through the whole image per line.
#include "line_mapping.h"

#include <algorithm>
#include <cstring>

#include "cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace qv6::lines {
namespace {

constexpr int kTile = 64;

inline uint8_t Nibble(const uint8_t* line, int64_t q, NibbleOrder order) {
  const uint8_t b = line[q >> 1];
  const bool high = ((q & 1) == 0) == (order == NibbleOrder::kHighFirst);
  return high ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
}

}  // namespace

namespace {

#if defined(__SSE2__)
// Pixels j..j + 7 of eight lines, transposed: col[k] holds output rows 2k (low half) and 2k + 1 (high half)
// of the block, byte k of each row taken from src[k]. Read backwards, the block's rows come last first.
inline void TransposeBlock(const uint8_t* const src[8], int64_t j, int step, __m128i col[4]) {
  __m128i row[8];
  for (int k = 0; k < 8; ++k) {
    const uint8_t* p = step > 0 ? src[k] + j : src[k] - j - 7;
    row[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
  const __m128i a0 = _mm_unpacklo_epi8(row[0], row[1]);
  const __m128i a1 = _mm_unpacklo_epi8(row[2], row[3]);
  const __m128i a2 = _mm_unpacklo_epi8(row[4], row[5]);
  const __m128i a3 = _mm_unpacklo_epi8(row[6], row[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a1);
  const __m128i b1 = _mm_unpackhi_epi16(a0, a1);
  const __m128i b2 = _mm_unpacklo_epi16(a2, a3);
  const __m128i b3 = _mm_unpackhi_epi16(a2, a3);
  col[0] = _mm_unpacklo_epi32(b0, b2);
  col[1] = _mm_unpackhi_epi32(b0, b2);
  col[2] = _mm_unpacklo_epi32(b1, b3);
  col[3] = _mm_unpackhi_epi32(b1, b3);
}

// The output row of half h of col[k] for the block starting at pixel j.
inline int64_t BlockRow(int64_t j, int step, int k, int h) {
  return step > 0 ? j + 2 * k + h : j + 7 - 2 * k - h;
}

// Two pixels held as blue, green, red, 0 in the two halves of v: their six bytes, lowest first.
inline uint64_t PackPair(uint64_t v) {
  return (v & 0xFFFFFFu) | ((v >> 8) & 0xFFFFFF000000u);
}

// Eight pixels from the low halves of blue, green and red: 24 bytes blue, green, red per pixel.
inline void StoreBgr8(__m128i blue, __m128i green, __m128i red, uint8_t* out) {
  const __m128i bg = _mm_unpacklo_epi8(blue, green);
  const __m128i r0 = _mm_unpacklo_epi8(red, _mm_setzero_si128());
  const __m128i lo = _mm_unpacklo_epi16(bg, r0);
  const __m128i hi = _mm_unpackhi_epi16(bg, r0);
  const uint64_t c0 = PackPair(static_cast<uint64_t>(_mm_cvtsi128_si64(lo)));
  const uint64_t c1 = PackPair(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(lo, 8))));
  const uint64_t c2 = PackPair(static_cast<uint64_t>(_mm_cvtsi128_si64(hi)));
  const uint64_t c3 = PackPair(static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(hi, 8))));
  const uint64_t w[3] = {c0 | (c1 << 48), (c1 >> 16) | (c2 << 32), (c2 >> 32) | (c3 << 16)};
  std::memcpy(out, w, sizeof w);
}

// Lines that fill `repeat` columns each: one row of an 8-line block is 8 x repeat pixels of blue, green,
// red, 16 bytes at a time, each byte shuffled out of the row's interleaved blue and green or its red.
constexpr int kMaxShuffledRepeat = 4;

struct RepeatShuffle {
  int chunks = 0;  // 16-byte stores a row; the last holds 8 bytes when 24 x repeat is not a multiple
  bool halfLast = false;
  __m128i blueGreen[3 * kMaxShuffledRepeat / 2 + 1];
  __m128i red[2][3 * kMaxShuffledRepeat / 2 + 1];  // red of the block's low and high row
};

RepeatShuffle MakeRepeatShuffle(int repeat) {
  RepeatShuffle m;
  const int bytes = 24 * repeat;
  m.chunks = (bytes + 15) / 16;
  m.halfLast = bytes % 16 != 0;
  for (int u = 0; u < m.chunks; ++u) {
    alignas(16) uint8_t bg[16];
    alignas(16) uint8_t red[2][16];
    for (int t = 0; t < 16; ++t) {
      const int n = 16 * u + t;
      const int source = n / 3 / repeat;
      const int channel = n % 3;
      const bool inside = n < bytes;
      bg[t] = inside && channel < 2 ? static_cast<uint8_t>(2 * source + channel) : 0x80;
      for (int h = 0; h < 2; ++h)
        red[h][t] = inside && channel == 2 ? static_cast<uint8_t>(source + 8 * h) : 0x80;
    }
    m.blueGreen[u] = _mm_load_si128(reinterpret_cast<const __m128i*>(bg));
    for (int h = 0; h < 2; ++h) m.red[h][u] = _mm_load_si128(reinterpret_cast<const __m128i*>(red[h]));
  }
  return m;
}

// Row h (0: low half, 1: high half) of blue, green and red, each pixel `repeat` times.
__attribute__((target("ssse3"))) inline void StoreBgrRepeated(__m128i blue, __m128i green, __m128i red, int h,
                                                              const RepeatShuffle& m, uint8_t* out) {
  const __m128i bg = h == 0 ? _mm_unpacklo_epi8(blue, green) : _mm_unpackhi_epi8(blue, green);
  for (int u = 0; u < m.chunks; ++u) {
    const __m128i v = _mm_or_si128(_mm_shuffle_epi8(bg, m.blueGreen[u]), _mm_shuffle_epi8(red, m.red[h][u]));
    if (u + 1 == m.chunks && m.halfLast)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16 * u), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * u), v);
  }
}

// Pixels j..j + 7 of eight lines of three planes into eight rows, each line `repeat` times.
__attribute__((target("ssse3"))) void Block24Repeated(const uint8_t* const blue[8],
                                                      const uint8_t* const green[8],
                                                      const uint8_t* const red[8], int64_t j, int step,
                                                      const RepeatShuffle& m, uint8_t* out, int64_t stride) {
  __m128i b[4];
  __m128i g[4];
  __m128i c[4];
  TransposeBlock(blue, j, step, b);
  TransposeBlock(green, j, step, g);
  TransposeBlock(red, j, step, c);
  for (int k = 0; k < 4; ++k) {
    for (int h = 0; h < 2; ++h)
      StoreBgrRepeated(b[k], g[k], c[k], h, m, out + BlockRow(j, step, k, h) * stride);
  }
}
#endif

// Eight pixels (from j on) of eight lines become eight output rows of eight bytes: row j + c (or j + 7 - c
// when the lines are read backwards) gets pixel j + c of src[0..7] in order.
inline void Transpose8x8(const uint8_t* const src[8], int64_t j, int step, uint8_t* out, int64_t stride) {
#if defined(__SSE2__)
  __m128i col[4];
  TransposeBlock(src, j, step, col);
  for (int k = 0; k < 4; ++k) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + BlockRow(j, step, k, 0) * stride), col[k]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + BlockRow(j, step, k, 1) * stride),
                     _mm_srli_si128(col[k], 8));
  }
#else
  for (int c = 0; c < 8; ++c)
    for (int k = 0; k < 8; ++k) out[(j + c) * stride + k] = step > 0 ? src[k][j + c] : src[k][-(j + c)];
#endif
}

}  // namespace

void LinesToColumns8(const LineRead& r, const DibView& dst) {
  const int rows = dst.height;
  for (int i0 = 0; i0 < r.numberOfLines; i0 += kTile) {
    const int i1 = std::min(i0 + kTile, r.numberOfLines);
    for (int j0 = 0; j0 < rows; j0 += kTile) {
      const int j1 = std::min(j0 + kTile, rows);
      int i = i0;
      // Eight lines at a time fill eight neighbouring bytes of each row, lowest position first.
      for (; i + 8 <= i1; i += 8) {
        const uint8_t* src[8];
        for (int k = 0; k < 8; ++k) {
          const int line = r.reverseLines ? i + 7 - k : i + k;
          src[k] = r.lines + line * r.bytesPerLine + r.start;
        }
        uint8_t* out = dst.bits + (r.reverseLines ? r.Position(i + 7) : r.Position(i));
        int j = j0;
        for (; j + 8 <= j1; j += 8) Transpose8x8(src, j, r.step, out, dst.stride);
        for (; j < j1; ++j)
          for (int k = 0; k < 8; ++k) out[j * dst.stride + k] = r.step > 0 ? src[k][j] : src[k][-j];
      }
      for (; i < i1; ++i) {
        const uint8_t* src = r.lines + i * r.bytesPerLine + r.start;
        uint8_t* out = dst.bits + r.Position(i);
        if (r.step > 0) {
          for (int j = j0; j < j1; ++j) out[j * dst.stride] = src[j];
        } else {
          for (int j = j0; j < j1; ++j) out[j * dst.stride] = src[-j];
        }
      }
    }
  }
}

void LinesToColumns24(const LineRead& r, int64_t planeBytes, const DibView& dst) {
  const int rows = dst.height;
  // Line i's pixel j (one byte in each plane) goes to row j, bytes 3 Position(i) on: blue, green, red, as
  // many times as the line repeats.
  auto pixel = [&](int i, int j) {
    const uint8_t* red = r.lines + i * r.bytesPerLine + r.start;
    const int64_t q = int64_t{r.step} * j;
    uint8_t* px = dst.bits + j * dst.stride + int64_t{3} * r.Position(i);
    for (int c = 0; c < r.repeat; ++c, px += 3) {
      px[0] = red[2 * planeBytes + q];
      px[1] = red[planeBytes + q];
      px[2] = red[q];
    }
  };
#if defined(__SSE2__)
  const bool shuffled = r.repeat > 1 && r.repeat <= kMaxShuffledRepeat && image::HasSsse3();
  const RepeatShuffle shuffle = shuffled ? MakeRepeatShuffle(r.repeat) : RepeatShuffle{};
#endif
  for (int i0 = 0; i0 < r.numberOfLines; i0 += kTile) {
    const int i1 = std::min(i0 + kTile, r.numberOfLines);
    for (int j0 = 0; j0 < rows; j0 += kTile) {
      const int j1 = std::min(j0 + kTile, rows);
      int i = i0;
#if defined(__SSE2__)
      // Eight lines at a time: each plane's block is transposed, then the three are interleaved into 24
      // neighbouring bytes of each row (24 x repeat), lowest position first.
      for (; (r.repeat == 1 || shuffled) && i + 8 <= i1; i += 8) {
        const uint8_t* red[8];
        const uint8_t* green[8];
        const uint8_t* blue[8];
        for (int k = 0; k < 8; ++k) {
          const int line = r.reverseLines ? i + 7 - k : i + k;
          red[k] = r.lines + line * r.bytesPerLine + r.start;
          green[k] = red[k] + planeBytes;
          blue[k] = green[k] + planeBytes;
        }
        uint8_t* out = dst.bits + int64_t{3} * (r.reverseLines ? r.Position(i + 7) : r.Position(i));
        int j = j0;
        if (shuffled) {
          for (; j + 8 <= j1; j += 8) Block24Repeated(blue, green, red, j, r.step, shuffle, out, dst.stride);
        }
        for (; j + 8 <= j1; j += 8) {
          __m128i b[4];
          __m128i g[4];
          __m128i c[4];
          TransposeBlock(blue, j, r.step, b);
          TransposeBlock(green, j, r.step, g);
          TransposeBlock(red, j, r.step, c);
          for (int k = 0; k < 4; ++k) {
            StoreBgr8(b[k], g[k], c[k], out + BlockRow(j, r.step, k, 0) * dst.stride);
            StoreBgr8(_mm_srli_si128(b[k], 8), _mm_srli_si128(g[k], 8), _mm_srli_si128(c[k], 8),
                      out + BlockRow(j, r.step, k, 1) * dst.stride);
          }
        }
        for (; j < j1; ++j)
          for (int k = 0; k < 8; ++k) pixel(i + k, j);
      }
#endif
      for (; i < i1; ++i)
        for (int j = j0; j < j1; ++j) pixel(i, j);
    }
  }
}

void LinesToColumns4(const LineRead& r, NibbleOrder order, const DibView& dst) {
  const int columns = r.numberOfLines;
  // Each output byte is two neighbouring columns, so two lines: the nibble row j takes is the same in every
  // line, and the lines are walked in column order (from the last when reversed). A line fills one column
  // (no repeat at this depth).
  const int pairs = columns / 2;
  const int64_t step = r.reverseLines ? -r.bytesPerLine : r.bytesPerLine;
  const int64_t firstLine = r.reverseLines ? int64_t{columns - 1} * r.bytesPerLine : 0;
  for (int j = 0; j < dst.height; ++j) {
    const int64_t q = r.start + int64_t{r.step} * j;
    const bool high = ((q & 1) == 0) == (order == NibbleOrder::kHighFirst);
    const int shift = high ? 4 : 0;
    const uint8_t* pixel = r.lines + (q >> 1);
    uint8_t* out = dst.Row(j);
    int64_t at = firstLine;
    for (int k = 0; k < pairs; ++k, at += 2 * step)
      out[k] = static_cast<uint8_t>((pixel[at] >> shift & 0x0F) << 4 | (pixel[at + step] >> shift & 0x0F));
    if ((columns & 1) != 0) out[pairs] = static_cast<uint8_t>((pixel[at] >> shift & 0x0F) << 4);
  }
}

void LinesToRows8(const LineRead& r, const DibView& dst) {
  for (int i = 0; i < r.numberOfLines; ++i) {
    const uint8_t* src = r.lines + i * r.bytesPerLine + r.start;
    uint8_t* out = dst.Row(r.Position(i));
    if (r.step > 0) {
      std::memcpy(out, src, static_cast<size_t>(dst.width));
    } else {
      for (int x = 0; x < dst.width; ++x) out[x] = src[-x];
    }
  }
}

void LinesToRows4(const LineRead& r, NibbleOrder order, bool swapNibbles, const DibView& dst) {
  for (int i = 0; i < r.numberOfLines; ++i) {
    const uint8_t* line = r.lines + i * r.bytesPerLine;
    uint8_t* out = dst.Row(r.Position(i));
    for (int x = 0; x < dst.width; x += 2) {
      const uint8_t hi = Nibble(line, r.start + int64_t{r.step} * x, order);
      const uint8_t lo = x + 1 < dst.width ? Nibble(line, r.start + int64_t{r.step} * (x + 1), order) : 0;
      out[x >> 1] = static_cast<uint8_t>(swapNibbles ? (lo << 4) | hi : (hi << 4) | lo);
    }
  }
}

}  // namespace qv6::lines
