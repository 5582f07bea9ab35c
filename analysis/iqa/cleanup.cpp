// The clean-up passes on the IQA image: cleared borders and the smoothing before the result is written.
// Pure pixel loops, kept apart from the loaders so that fuzz builds can drop their comparison tracing.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "analysis/iqa/iqa_image.h"

namespace analysis::iqa {
namespace {

IQAImage& gImage = detail::gImage;

}  // namespace

int IQACleanBorders(int mode) {
  if (!gImage.held()) return 1;
  IQAImage& im = gImage;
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

void IQASmoothImage() {
  if (!gImage.held()) return;
  const int w = gImage.width, h = gImage.height;
  auto P = IQAGetPixel;
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = gImage.Row(r);
    const uint8_t* above = r > 0 ? gImage.Row(r - 1) : nullptr;
    const uint8_t* below = r + 1 < h ? gImage.Row(r + 1) : nullptr;
    for (int c = 0; c < w; ++c) {
      // Skip white bytes whose neighbourhood is white: none of the rules can change them.
      if ((c & 7) == 0) {
        const int b = c >> 3;
        const bool quiet = row[b] == 0 && (above == nullptr || above[b] == 0) &&
                           (below == nullptr || below[b] == 0) && (b == 0 || (row[b - 1] & 1) == 0) &&
                           (b + 1 >= gImage.rowBytes || (row[b + 1] & 0x80) == 0);
        if (quiet) {
          c += 7;
          continue;
        }
      }
      const int up = P(c, r - 1), left = P(c - 1, r), right = P(c + 1, r), down = P(c, r + 1);
      int p = P(c, r);
      const int n = up + left + right + down;
      if (p == 0 && n >= 3) {
        IQASetPixel(c, r);
        p = 1;
      } else if (p == 1 && n == 0) {
        IQAClearPixel(c, r);
        p = 0;
      }
      if (p == 0) continue;
      const bool leftBlock = P(c - 1, r - 1) && P(c - 1, r) && P(c - 1, r + 1) && P(c - 2, r - 1) &&
                             P(c - 2, r) && P(c - 2, r + 1) && !P(c, r - 1) && !P(c, r + 1) &&
                             !P(c + 1, r - 1) && !P(c + 1, r) && !P(c + 1, r + 1);
      const bool rightBlock = P(c + 1, r - 1) && P(c + 1, r) && P(c + 1, r + 1) && P(c + 2, r - 1) &&
                              P(c + 2, r) && P(c + 2, r + 1) && !P(c, r - 1) && !P(c, r + 1) &&
                              !P(c - 1, r - 1) && !P(c - 1, r) && !P(c - 1, r + 1);
      const bool belowBlock = P(c - 1, r + 1) && P(c, r + 1) && P(c + 1, r + 1) && P(c - 1, r + 2) &&
                              P(c, r + 2) && P(c + 1, r + 2) && !P(c - 1, r) && !P(c + 1, r) &&
                              !P(c - 1, r - 1) && !P(c, r - 1) && !P(c + 1, r - 1);
      const bool aboveBlock = P(c - 1, r - 1) && P(c, r - 1) && P(c + 1, r - 1) && P(c - 1, r - 2) &&
                              P(c, r - 2) && P(c + 1, r - 2) && !P(c - 1, r) && !P(c + 1, r) &&
                              !P(c - 1, r + 1) && !P(c, r + 1) && !P(c + 1, r + 1);
      if (leftBlock || rightBlock || belowBlock || aboveBlock) IQAClearPixel(c, r);
    }
  }
}

}  // namespace analysis::iqa
