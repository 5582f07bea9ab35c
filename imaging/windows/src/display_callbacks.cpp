// The codec's display callbacks: decoded rows stored into the strips of the slot being filled.
#include <cstring>

#include "window_state.h"

namespace imaging {

using namespace windows;

namespace {

// Rows beyond the 256 strips are dropped and each row is cut to the strip's row, so a tall picture or a
// band wider than the image cannot write past the strips.
int StoreRows(int bpp, int x0, int y0, int x1, int y1, const uint8_t* rows) {
  DisplaySlot* slot = State().filling;
  if (slot == nullptr || rows == nullptr || x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0) return 0;
  const size_t length = static_cast<size_t>(x1 - x0) * bpp;
  const size_t at = static_cast<size_t>(x0) * bpp;
  if (at >= slot->stripRowBytes) return 0;
  const size_t copy = std::min(length, slot->stripRowBytes - at);
  for (int y = y0; y < y1; ++y) {
    const size_t strip = static_cast<size_t>(y) / kSlotStripRows;
    if (y >= kSlotStripRows * kSlotMaxStrips || strip >= slot->strips.size()) break;
    uint8_t* dst = slot->strips[strip].get() + slot->stripRowBytes * (y % kSlotStripRows) + at;
    std::memcpy(dst, rows + length * static_cast<size_t>(y - y0), copy);
  }
  return 0;
}

}  // namespace

int cbSlotStoreRows8(int x0, int y0, int x1, int y1, const uint8_t* rows, uintptr_t) {
  return StoreRows(1, x0, y0, x1, y1, rows);
}

int cbSlotStoreRowsRGB(int x0, int y0, int x1, int y1, const uint8_t* rows, uintptr_t) {
  return StoreRows(3, x0, y0, x1, y1, rows);
}

}  // namespace imaging
