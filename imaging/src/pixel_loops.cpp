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

// The source pixel at (x, y) as one 8-bit level: an 8-bit pixel as it is; a 4-bit pixel times 16 at full
// scale, and at half scale the whole source byte x / 2 (left pixel x 16 + right pixel), as the half-scale
// writers read it.
int Level(const ConstRecordView& v, int x, int y, int scale) {
  const uint8_t* row = v.Row(y);
  if (v.header.bits == 8) return row[x];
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
      const int level = bitCount == 8 ? in[x] : ((x & 1) ? (in[x / 2] & 0x0F) : (in[x / 2] >> 4)) * 16;
      if (level <= threshold) o[x / 8] = static_cast<uint8_t>(o[x / 8] | (0x80 >> (x & 7)));
    }
    if (out.rowBytes > 0) o[out.rowBytes - 1] &= mask;
  }
}

void ConvertRecordRows(const ConstRecordView& v, const RecordView& o, int scale, int outputDepth,
                       int threshold) {
  const int inBits = v.header.bits;
  for (int y = 0; y < o.header.height; ++y) {
    uint8_t* dst = o.Row(y);
    for (int x = 0; x < o.header.width; ++x) {
      const int level = Level(v, x * scale, y * scale, scale);
      if (outputDepth == 1) {
        if (level <= threshold) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else if (outputDepth == 4) {
        const int nibble = (inBits == 4 && scale == 2) ? (v.Row(y * 2)[x] >> 4) : level >> 4;
        dst[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? nibble << 4 : nibble);
      } else {
        dst[x] = static_cast<uint8_t>(level);
      }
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
  for (int x = 0; x < width; ++x)
    row[x] = static_cast<uint8_t>((x % 2 == 0 ? src[x / 2] >> 4 : src[x / 2]) & 0x0F);
}

}  // namespace imaging
