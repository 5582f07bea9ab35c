/*
 * Stores and reads pixels for the 24-bit and 1-bit surface forms and also answers the display's
 * capability queries. Reads and writes outside the surface are ignored or read as white. A 1-bit
 * pixel is set to white when the integer mean of its colour's components is at least 128. Only the
 * buffer of the surface's own format is allocated; the other one stays empty.
 */
#include "ui/surface.h"

#include <algorithm>

#include "ui/display.h"

namespace platform::ui {
namespace {
// Example: 0x808080 averages 128 and is light; 0x7F7F80 averages (127 + 127 + 128) / 3 = 127 and
// is dark.
bool IsLight(Colour c) {
  return (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3 >= 128;
}
}  // namespace

Surface::Surface(int width, int height, Format format) : format_(format) {
  Resize(width, height);
}

// Negative sizes become 0. A 1-bit surface is filled with 0xFF because a set bit is white.
void Surface::Resize(int width, int height) {
  width_ = width < 0 ? 0 : width;
  height_ = height < 0 ? 0 : height;
  if (format_ == Format::Rgb24) {
    rgb_.assign(static_cast<size_t>(width_) * height_, kWhite);
  } else {
    mono_.assign(MonoStride() * height_, 0xFF);
  }
}

void Surface::Fill(Colour c) {
  if (format_ == Format::Rgb24) {
    std::fill(rgb_.begin(), rgb_.end(), c & 0xFFFFFF);
  } else {
    std::fill(mono_.begin(), mono_.end(), IsLight(c) ? 0xFF : 0x00);
  }
}

Colour Surface::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return kWhite;
  if (format_ == Format::Rgb24) return Row24(y)[x];
  // The leftmost pixel of each byte is its high bit.
  return ((RowMono(y)[x / 8] >> (7 - x % 8)) & 1) ? kWhite : kBlack;
}

void Surface::SetPixel(int x, int y, Colour c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (format_ == Format::Rgb24) {
    Row24(y)[x] = c & 0xFFFFFF;
    return;
  }
  uint8_t& b = RowMono(y)[x / 8];
  const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
  b = IsLight(c) ? (b | bit) : (b & ~bit);
}

// The rectangle is first cut to the surface; if nothing is left, nothing is written.
void Surface::FillRect(int left, int top, int right, int bottom, Colour c) {
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, width_), bottom = std::min(bottom, height_);
  if (left >= right || top >= bottom) return;
  if (format_ == Format::Rgb24) {
    for (int y = top; y < bottom; ++y) std::fill(Row24(y) + left, Row24(y) + right, c & 0xFFFFFF);
    return;
  }
  const bool light = IsLight(c);
  for (int y = top; y < bottom; ++y) {
    uint8_t* row = RowMono(y);
    for (int x = left; x < right; ++x) {
      const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
      row[x / 8] = light ? (row[x / 8] | bit) : (row[x / 8] & ~bit);
    }
  }
}

int DisplayInfo::DeviceCaps(int index) const {
  const bool palette = colours == Colours::Palette256;
  switch (index) {
    case HORZRES:
      return width;
    case VERTRES:
      return height;
    case BITSPIXEL:
      return palette ? 8 : 24;
    case NUMCOLORS:
      return palette ? 20 : -1;
    case LOGPIXELSX:
      return dpiX;
    case LOGPIXELSY:
      return dpiY;
    case SIZEPALETTE:
      return palette ? 256 : 0;
    default:
      return 0;
  }
}

// A palette display gives 256. True colour has no palette, and its NUMCOLORS value of -1 is
// reported as 4096.
int DisplayInfo::ColourCount() const {
  const int size = DeviceCaps(SIZEPALETTE);
  if (size != 0) return size;
  const int n = DeviceCaps(NUMCOLORS);
  return n < 0 ? 4096 : n;
}

}  // namespace platform::ui
