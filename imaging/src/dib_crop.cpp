// Edge search and in-place row move of the side cropper.
#include "imaging/dib_crop.h"

#include <algorithm>
#include <cstring>

#include "imaging/gray_tables.h"
#include "imaging/packed_dib.h"
#include "imaging_trace.h"
#include "platform/byte_order.h"
#include "qv6/image/dib_format.h"

namespace imaging {
namespace {

// Tells whether a pixel is at or below the threshold, with y indexing rows in stored order; 24-bit
// pixels are turned to gray from their red, green and blue bytes.
struct Sampler {
  const uint8_t* pixels;
  size_t stride;
  int bits;
  int threshold;
  bool Dark(int x, int y) const {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    int v = 0;
    if (bits == 8) {
      v = row[x];
    } else if (bits == 4) {
      v = row[x / 2];  // both pixels of the byte together
    } else {
      v = GetByteGrayTables().Gray(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
    return v <= threshold;
  }
};

struct Edges {
  int left, bottom, right, top;
};

// Probes 10 rows spaced H/12 apart from both sides and 10 columns spaced W/12 apart from bottom
// and top, walking inward while pixels are dark. Left and bottom can only shrink from their
// starting values W and 20, and right and top can only grow from 0 and limit. The bottom edge
// therefore never goes past row 20, and the top edge never falls below limit.
Edges FindEdges(const Sampler& s, int W, int H, int limit) {
  Edges e{W, 20, 0, limit};
  // A 4-bit sample reads a whole byte, so the walk moves two columns at a time.
  const int xStep = s.bits == 4 ? 2 : 1;
  for (int i = 0; i < 10; ++i) {
    const int y = (H / 12) * (i + 1);
    int x = 0;
    while (x < e.left && s.Dark(x, y)) x += xStep;
    e.left = std::min(e.left, x);
    x = W - 1;
    while (x > e.right && s.Dark(x, y)) x -= xStep;
    e.right = std::max(e.right, x);
  }
  for (int i = 0; i < 10; ++i) {
    const int x = (W / 12) * (i + 1);
    int y = 0;
    while (y < e.bottom && y < H && s.Dark(x, y)) ++y;
    e.bottom = std::min(e.bottom, y);
    y = H - 1;
    while (y > e.top && s.Dark(x, y)) --y;
    e.top = std::max(e.top, y);
  }
  return e;
}

// Matches one axis of a rear crop to the front's size: small excesses are taken off both sides, small
// shortfalls added (the low edge stops at 0 and the high edge takes the rest, up to the side).
void MatchAxis(int* low, int* high, int frontSize, int side) {
  // For example, low 10, high 220 and front 200 give d = 10, so the range becomes 15..215. Low 3,
  // high 190 and front 200 give e = 13; since 3 - 6 < 0, grow = 10, low = 0 and high = 200. A d of
  // 0 or ±1, or beyond ±99, leaves the range as it is.
  const int d = (*high - *low) - frontSize;
  if (d >= 2 && d <= 99) {
    *low += d / 2;
    *high -= d / 2;
  } else if (d >= -99 && d <= -2) {
    const int e = -d;
    int grow = e / 2;
    if (*low - e / 2 < 0) {
      grow = e - *low;
      *low = 0;
    } else {
      *low -= e / 2;
    }
    *high = std::min(*high + grow, side);
  }
}

}  // namespace

int DibCropper::Crop(int enable, int threshold, std::span<uint8_t> dib, int front) {
  // A front call clears the stored size before the enable check, so even a disabled front pass
  // keeps a later rear pass from matching an older front.
  if (front == 1) frontWidth_ = frontHeight_ = 0;
  if (enable < 1) return 0;
  const int T = std::clamp(threshold, 32, 112);
  PackedDibInfo info;
  if (const int rc = ReadPackedDib(dib, &info); rc != 0) return rc;
  const int bits = info.bitCount;
  if (bits != 4 && bits != 8 && bits != 24) return 0;
  const int W = info.width;
  const int H = info.height;
  uint8_t* pixels = dib.data() + info.pixelOffset;
  // Large images (W > 900 or H ≥ 451) let the top search stop at row 500 and others at 250, never
  // beyond H.
  const int limit = std::min((W > 900 || H >= 451) ? 500 : 250, H);

  Edges e = FindEdges(Sampler{pixels, info.stride, bits, T}, W, H, limit);
  if (bits == 24) {
    TraceAt(1, "DIBCrop24(%d,%d,%d,%d), Image %d,%d", e.left, e.bottom, e.right, e.top, W, H);
  } else {
    TraceAt(
        1,
        bits == 8 ? "DIBCrop8(%d,%d,%d,%d), Image %d,%d, T %d" : "DIBCrop4(%d,%d,%d,%d), Image %d,%d, T %d",
        e.left, e.bottom, e.right, e.top, W, H, T);
  }
  // Edges within 4 pixels of a border snap to that border.
  if (e.left < 4) e.left = 0;
  if (e.bottom < 4) e.bottom = 0;
  if (e.right > W - 4) e.right = W;
  if (e.top > H - 4) e.top = H;
  // A crop narrower than 400 pixels is dropped in favour of the full width.
  if (e.left + 400 > e.right) {
    e.left = 0;
    e.right = W;
    TraceAt(1, "%s", "********** OVERCROP *************");
  }
  if (e.bottom > e.top) {
    e.bottom = 0;
    e.top = H;
  }
  // Only a front pass records its size, and a rear pass is matched to it only when that size is at
  // least 1 by 1.
  if (front == 1) {
    frontWidth_ = e.right - e.left;
    frontHeight_ = e.top - e.bottom;
  } else if (frontWidth_ >= 1 && frontHeight_ >= 1) {
    MatchAxis(&e.left, &e.right, frontWidth_, W);
    MatchAxis(&e.bottom, &e.top, frontHeight_, H);
  }

  // When the crop still covers the whole image, the pixels and header are left alone.
  if (!(e.left < 1 && e.bottom < 1 && e.right >= W && e.top >= H)) {
    const int newWidth = e.right - e.left;
    const int newHeight = e.top - e.bottom;
    const size_t newStride =
        std::min<size_t>(static_cast<size_t>(qv6::DibBytesPerLine(newWidth, bits)), info.stride);
    int64_t offset = bits == 8 ? e.left : bits == 4 ? e.left / 2 : 3 * static_cast<int64_t>(e.left);
    // The offset is clamped so that offset plus newStride stays within the old stride; a 4-bit odd
    // left edge rounds down to its byte.
    offset = std::max<int64_t>(std::min<int64_t>(offset, static_cast<int64_t>(info.stride - newStride)), 0);
    // Rows move toward the start in ascending order, and each destination lies at or before its
    // source, so no row is overwritten before it is read.
    for (int y = e.bottom; y < e.top; ++y) {
      std::memmove(pixels + static_cast<size_t>(y - e.bottom) * newStride,
                   pixels + static_cast<size_t>(y) * info.stride + offset, newStride);
    }
    // Only the width and height are rewritten, in whichever header form the block uses; the colour
    // table and pixel offset stay where they were.
    if (info.coreHeader) {
      platform::bytes::PutLe16(dib.data() + 4, static_cast<uint16_t>(newWidth));
      platform::bytes::PutLe16(dib.data() + 6, static_cast<uint16_t>(newHeight));
    } else {
      platform::bytes::PutLe32(dib.data() + 4, static_cast<uint32_t>(newWidth));
      platform::bytes::PutLe32(dib.data() + 8, static_cast<uint32_t>(newHeight));
    }
  }
  TraceAt(2, "%s", "DIBCrop Done");
  return 0;
}

// Every call shares one static cropper, so the front size stored by a front call (front == 1) is
// what the next rear call is matched against.
int DIBCrop(int enable, int threshold, std::span<uint8_t> dib, int front) {
  static DibCropper cropper;
  return cropper.Crop(enable, threshold, dib, front);
}

}  // namespace imaging
