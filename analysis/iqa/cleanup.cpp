// The clean-up passes on the IQA image: cleared borders and the smoothing before the result is written.
// Pure pixel loops, kept apart from the loaders so that fuzz builds can drop their comparison tracing.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "analysis/iqa/iqa_image.h"

namespace analysis::iqa {

int IQACleanBorders(int mode) {
  IQAImage& im = Image();
  if (!im.held()) return 1;
  const size_t rowBytes = static_cast<size_t>(im.rowBytes);
  const size_t side = std::min<size_t>(5, rowBytes);
  if (mode == 1) {
    // Only bytes inside each row are counted, however narrow the image.
    int64_t black = 0;
    for (int y = 0; y < im.height; ++y) {
      const uint8_t* row = im.Row(y);
      for (size_t i = 0; i < side; ++i)
        black += __builtin_popcount(row[i]) + __builtin_popcount(row[rowBytes - 1 - i]);
    }
    if (black < int64_t{40} * im.height) return 0;
  }
  if (im.width < 100 || im.height < 100) return 2;
  for (int y = 0; y < im.height; ++y) {
    uint8_t* row = im.Row(y);
    if (mode == 0 && (y < 40 || y > im.height - 25)) {
      std::memset(row, 0, rowBytes);
    } else {
      std::memset(row, 0, side);
      std::memset(row + rowBytes - side, 0, side);
    }
  }
  return 0;
}

namespace {

// The smoothed value of one pixel from five-pixel fields of rows r-2..r+2 centred on it (bit 4 is column
// c-2, bit 0 column c+2; the row's own field already holds the smoothed pixels to its left).
[[gnu::always_inline]] inline unsigned SmoothedPixel(unsigned m2, unsigned m1, unsigned c0, unsigned p1,
                                                     unsigned p2) {
  unsigned p = (c0 >> 2) & 1;
  const unsigned n = ((m1 >> 2) & 1) + ((c0 >> 3) & 1) + ((c0 >> 1) & 1) + ((p1 >> 2) & 1);
  if (p == 0 && n >= 3) {
    p = 1;
  } else if (p == 1 && n == 0) {
    p = 0;
  }
  if (p == 0) return 0;
  // A one-pixel spur beside a block three long and two deep, the pixels around it white, is cleared.
  const bool leftBlock = (m1 & 0x1E) == 0x18 && (c0 & 0x1A) == 0x18 && (p1 & 0x1E) == 0x18;
  const bool rightBlock = (m1 & 0x0F) == 0x03 && (c0 & 0x0B) == 0x03 && (p1 & 0x0F) == 0x03;
  const bool belowBlock = (p1 & 0x0E) == 0x0E && (p2 & 0x0E) == 0x0E && (c0 & 0x0A) == 0 && (m1 & 0x0E) == 0;
  const bool aboveBlock = (m1 & 0x0E) == 0x0E && (m2 & 0x0E) == 0x0E && (c0 & 0x0A) == 0 && (p1 & 0x0E) == 0;
  return leftBlock || rightBlock || belowBlock || aboveBlock ? 0 : 1;
}

// Byte b of a row, white past the row's end or for a row outside the image (null).
[[gnu::always_inline]] inline uint32_t ByteOf(const uint8_t* row, int b, int bytes) {
  return row != nullptr && b < bytes ? row[b] : 0;
}

}  // namespace

// The rules run in place in raster order, so a pixel sees its earlier neighbours already smoothed: rows
// above are final, rows below untouched. Each row is walked a byte at a time with 24-bit windows (the
// byte before, the byte, the byte after) of rows r-2..r+2; the row's own window carries the pixels
// smoothed so far. White outside the image.
void IQASmoothImage() {
  IQAImage& im = Image();
  if (!im.held()) return;
  const int h = im.height, bytes = im.rowBytes;
  for (int r = 0; r < h; ++r) {
    const uint8_t* rows[5];
    for (int k = 0; k < 5; ++k) rows[k] = r - 2 + k >= 0 && r - 2 + k < h ? im.Row(r - 2 + k) : nullptr;
    uint8_t* row = im.Row(r);
    uint32_t m2 = ByteOf(rows[0], 0, bytes), m1 = ByteOf(rows[1], 0, bytes), c0 = ByteOf(row, 0, bytes),
             p1 = ByteOf(rows[3], 0, bytes), p2 = ByteOf(rows[4], 0, bytes);
    for (int b = 0; b < bytes; ++b) {
      m2 = (m2 << 8 | ByteOf(rows[0], b + 1, bytes)) & 0xFFFFFF;
      m1 = (m1 << 8 | ByteOf(rows[1], b + 1, bytes)) & 0xFFFFFF;
      c0 = (c0 << 8 | ByteOf(row, b + 1, bytes)) & 0xFFFFFF;
      p1 = (p1 << 8 | ByteOf(rows[3], b + 1, bytes)) & 0xFFFFFF;
      p2 = (p2 << 8 | ByteOf(rows[4], b + 1, bytes)) & 0xFFFFFF;
      // Eight white pixels with white above and below have at most two black neighbours: none changes.
      if (((m1 | c0 | p1) & 0xFF00) == 0) continue;
      for (int i = 0; i < 8; ++i) {
        const int shift = 13 - i;
        const uint32_t bit = 0x8000u >> i;
        const unsigned v = SmoothedPixel((m2 >> shift) & 0x1F, (m1 >> shift) & 0x1F, (c0 >> shift) & 0x1F,
                                         (p1 >> shift) & 0x1F, (p2 >> shift) & 0x1F);
        c0 = v != 0 ? c0 | bit : c0 & ~bit;
      }
      row[b] = static_cast<uint8_t>(c0 >> 8);
    }
  }
}

}  // namespace analysis::iqa
