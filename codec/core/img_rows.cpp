// Row-length rule and band clipping.
#include "codec/core/img_rows.h"

#include <algorithm>
#include <cstring>

namespace codec {

// Works in 64 bits so that 3 * width cannot overflow. Example, width 10: 1 bit gives 2, 4 or 2
// bytes for padding 0, 1 or 2; 8 bits gives 10, 12 or 10; 24 bits with padding 1 or 2 gives 32.
int funcImgRowBytes(int width, int bitsPerPixel, int padding) {
  if (width < 0 || padding < 0 || padding > 2) return 0;
  const int64_t w = width;
  int64_t bytes;
  switch (bitsPerPixel) {
    case 1:
      bytes = padding == 0 ? (w + 7) / 8 : padding == 1 ? ((w + 7) / 8 + 3) & ~3LL : ((w + 7) / 8 + 1) & ~1LL;
      break;
    case 4:
      // The PCX layout at 4 bits rounds up to whole 8-byte groups of 16 pixels, so width 17 gives
      // 9, 12 and 16 bytes for paddings 0, 1 and 2.
      bytes = padding == 0 ? (w + 1) / 2 : padding == 1 ? ((w + 1) / 2 + 3) & ~3LL : ((w + 15) / 16) * 8;
      break;
    case 8:
      bytes = padding == 0 ? w : padding == 1 ? (w + 3) & ~3LL : (w + 1) & ~1LL;
      break;
    case 24:
      bytes = padding == 0 ? 3 * w : (3 * w + 3) & ~3LL;
      break;
    default:
      return 0;
  }
  // The descriptors keep row lengths in 16 bits.
  return bytes > 65535 ? 0 : static_cast<int>(bytes);
}

int funcClipBandToWindow(ImgDecompDesc* desc, int rows) {
  return funcClipBandToWindow(desc, rows, desc->outputColorMode == 3 ? 3 : 1);
}

// Band rows above the window are skipped. Example: window rows 10 to 14 and a band of 4 rows at
// row 8 give end 12, first 2, firstRowInWindow 0 and count 2, which are image rows 10 and 11.
int funcClipBandToWindow(ImgDecompDesc* desc, int rows, int bytesPerPixel) {
  if (rows <= 0 || desc->bandBuffer == nullptr) return 0;
  const int64_t r = desc->currentRow;
  const int64_t top = desc->windowTop;
  const int64_t end = std::min<int64_t>(top + desc->windowHeight, r + rows);
  const size_t stride = desc->bandStride;
  const size_t left = static_cast<size_t>(desc->windowLeft) * bytesPerPixel;
  const size_t width = static_cast<size_t>(desc->windowWidth) * bytesPerPixel;
  int64_t first;  // first band row inside the window
  // A band that starts inside the window keeps all its rows down to the window's bottom. A band
  // that starts below the window, or ends above it, gives 0 and leaves the buffer untouched.
  if (r >= top && r < end) {
    first = 0;
    desc->firstRowInWindow = static_cast<uint16_t>(r - top);
  } else if (r < top && r + rows > top && top < end) {
    first = top - r;
    desc->firstRowInWindow = 0;
  } else {
    return 0;
  }
  const int64_t count = end - r - first;
  // Packing runs forward with memmove because each destination lies at or before its source. A
  // band that is already packed is left in place.
  if (stride != width || left != 0 || first != 0) {
    for (int64_t i = 0; i < count; ++i) {
      std::memmove(desc->bandBuffer + width * i, desc->bandBuffer + stride * (first + i) + left, width);
    }
  }
  return static_cast<int>(count);
}

}  // namespace codec
