// Per-pixel loops of the DIB and record conversions.
#include "pixel_loops.h"

#include <cstring>

namespace imaging {
namespace {

// Mask of the real pixels in the last byte of a 1-bit row.
uint8_t LastByteMask(int width) {
  const int rest = width % 8;
  return rest == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - rest));
}

// The source pixel x of a source row as one 8-bit level: an 8-bit pixel as it is; a 4-bit pixel times 16
// at full scale, and at half scale the whole source byte x / 2 (left pixel x 16 + right pixel), as the
// half-scale writers read it.
inline int Level(const uint8_t* row, int bits, int x, int scale) {
  if (bits == 8) return row[x];
  if (scale == 2) return row[x / 2];
  return ((x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 0x0F) * 16;
}

}  // namespace

void ThresholdDibRows(const uint8_t* pixels, size_t stride, int width, int height, int bitCount,
                      int threshold, const RecordView& out) {
  const uint8_t mask = LastByteMask(width);
  for (int r = 0; r < height; ++r) {
    const uint8_t* in = pixels + static_cast<size_t>(height - 1 - r) * stride;
    uint8_t* o = out.Row(r);
    std::memset(o, 0, out.rowBytes);
    for (int x = 0; x < width; ++x) {
      if (Level(in, bitCount, x, 1) <= threshold)
        o[x / 8] = static_cast<uint8_t>(o[x / 8] | (0x80 >> (x & 7)));
    }
    if (out.rowBytes > 0) o[out.rowBytes - 1] &= mask;
  }
}

void ConvertRecordRows(const ConstRecordView& v, const RecordView& o, int scale, int outputDepth,
                       int threshold) {
  const int inBits = v.header.bits;
  const int width = o.header.width;
  for (int y = 0; y < o.header.height; ++y) {
    uint8_t* dst = o.Row(y);
    const uint8_t* row = v.Row(y * scale);
    // One loop per output depth, so the pixel loop carries no depth test.
    if (outputDepth == 1) {
      for (int x = 0; x < width; ++x) {
        if (Level(row, inBits, x * scale, scale) <= threshold)
          dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    } else if (outputDepth == 4) {
      const bool halfOf4 = inBits == 4 && scale == 2;
      for (int x = 0; x < width; ++x) {
        const int nibble = halfOf4 ? (row[x] >> 4) : Level(row, inBits, x * scale, scale) >> 4;
        dst[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? nibble << 4 : nibble);
      }
    } else {
      for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(Level(row, inBits, x * scale, scale));
    }
  }
}

void SwapRedBlue(const uint8_t* src, int width, uint8_t* row) {
  for (int x = 0; x < width; ++x) {
    row[3 * x] = src[3 * x + 2];
    row[3 * x + 1] = src[3 * x + 1];
    row[3 * x + 2] = src[3 * x];
  }
}

void UnpackNibbles(const uint8_t* src, int width, uint8_t* row) {
  // A source byte at a time: its two pixels.
  const int pairs = width / 2;
  for (int i = 0; i < pairs; ++i) {
    row[2 * i] = static_cast<uint8_t>(src[i] >> 4);
    row[2 * i + 1] = static_cast<uint8_t>(src[i] & 0x0F);
  }
  if (width > 0 && width % 2 != 0) row[width - 1] = static_cast<uint8_t>(src[pairs] >> 4);
}

}  // namespace imaging
