// Row kernels of the colour resolution changes that widen an image: each output row is made from one or two
// source rows of `width` pixels of C bytes. The templates are the plain rule, pixel by pixel; the 24-bit
// kernels picked by Rows24() give the same bytes, faster where the processor allows.
#pragma once

#include <cstdint>

namespace qv6::resample {

// Pixel p gives two: p, and the mean of p and its right neighbour q (the last pixel is its own neighbour).
// Pixels from `from` on, written to out[2 C from] on.
template <int C>
void DoubleWidthRow(const uint8_t* __restrict a, int64_t from, int64_t width, uint8_t* __restrict out) {
  for (int64_t p = from; p < width; ++p) {
    const int64_t q = p + 1 < width ? p + 1 : p;
    for (int c = 0; c < C; ++c) {
      const int v = a[p * C + c];
      out[2 * p * C + c] = static_cast<uint8_t>(v);
      out[(2 * p + 1) * C + c] = static_cast<uint8_t>((v + a[q * C + c]) >> 1);
    }
  }
}

// The same over the means of two rows: (u + v) / 2, then the mean of the four pixels p and q of both.
template <int C>
void DoubleWidthMeanRow(const uint8_t* __restrict a1, const uint8_t* __restrict a2, int64_t from,
                        int64_t width, uint8_t* __restrict out) {
  for (int64_t p = from; p < width; ++p) {
    const int64_t q = p + 1 < width ? p + 1 : p;
    for (int c = 0; c < C; ++c) {
      const int u = a1[p * C + c];
      const int v = a2[p * C + c];
      out[2 * p * C + c] = static_cast<uint8_t>((u + v) >> 1);
      out[(2 * p + 1) * C + c] = static_cast<uint8_t>((u + a1[q * C + c] + v + a2[q * C + c]) >> 2);
    }
  }
}

// Pixel p with right neighbour q gives three: p, (2p + q) / 3, (p + 2q) / 3; the last pixel is repeated.
template <int C>
void TripleWidthRow(const uint8_t* __restrict a, int64_t from, int64_t width, uint8_t* __restrict out) {
  for (int64_t p = from; p < width; ++p) {
    const int64_t q = p + 1 < width ? p + 1 : p;
    for (int c = 0; c < C; ++c) {
      const int v = a[p * C + c];
      const int w = a[q * C + c];
      out[3 * p * C + c] = static_cast<uint8_t>(v);
      out[(3 * p + 1) * C + c] = static_cast<uint8_t>((2 * v + w) / 3);
      out[(3 * p + 2) * C + c] = static_cast<uint8_t>((v + 2 * w) / 3);
    }
  }
}

// One set of row kernels of one depth; each writes the whole output row of `width` source pixels.
struct WideningRows {
  void (*doubleWidth)(const uint8_t* a, int64_t width, uint8_t* out);
  void (*doubleWidthMean)(const uint8_t* a1, const uint8_t* a2, int64_t width, uint8_t* out);
  void (*tripleWidth)(const uint8_t* a, int64_t width, uint8_t* out);
};

// The plain rule for 8-bit and 24-bit rows.
const WideningRows& PortableRows8();
const WideningRows& PortableRows24();
// SSSE3 24-bit kernels (the rule for the last pixels of a row), or null where the processor has no SSSE3.
const WideningRows* Ssse3Rows24();
// The fastest 24-bit set this processor runs.
const WideningRows& FastRows24();

}  // namespace qv6::resample
