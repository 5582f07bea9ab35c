/*
 * Draws into a Surface through a Canvas that adds an origin to every coordinate and clips to a
 * rectangle held in surface pixels and clamped to the surface at construction. On a 256-colour
 * display each colour first goes to the nearest entry of the selected palette, or of the 20 static
 * colours when none is selected. Text uses a process-wide rasterizer made on first use under a
 * mutex. SetDIBitsToDevice reads a packed DIB (header, colour table, bottom-up or top-down rows)
 * and copies a source window of it into the clip.
 */
#include "ui/canvas.h"

#include <algorithm>
#include <mutex>

#include "platform/byte_order.h"

namespace platform::ui {
namespace {

// Guards g_systemFont; ResetSystemFont drops it so the next SystemFont call builds a new one,
// while canvases made earlier keep the rasterizer they already share.
std::mutex g_fontMutex;
std::shared_ptr<const platform::text::TextRasterizer> g_systemFont;

// The static colours of a palette screen (the 20 reserved entries).
const std::vector<Colour>& DefaultPalette() {
  static const std::vector<Colour> p = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                        0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                        0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return p;
}

// The offsets [first, last) of `count` pixels drawn from `at` that land in [low, high).
struct ClipSpan {
  int64_t first, last;
};
// Worked in 64 bits so that low - at cannot overflow. Example: at = -3, count = 10, low = 0, high
// = 5 gives [3, 8), offsets that land on 0..4.
ClipSpan Span(int at, int count, int low, int high) {
  return {std::max<int64_t>(0, int64_t{low} - at), std::min<int64_t>(count, int64_t{high} - at)};
}

}  // namespace

std::shared_ptr<const platform::text::TextRasterizer> SystemFont() {
  std::lock_guard lock(g_fontMutex);
  if (!g_systemFont) g_systemFont = platform::text::CreateTextRasterizer({"MS Sans Serif", -11});
  return g_systemFont;
}

void ResetSystemFont() {
  std::lock_guard lock(g_fontMutex);
  g_systemFont.reset();
}

// The clip is cut to the surface, so any pixel inside the clip is also inside the surface;
// SetDIBitsToDevice relies on this when it writes rows directly.
Canvas::Canvas(Surface& surface, const DisplayInfo& display, Point origin, Rect clip)
    : surface_(surface),
      display_(display),
      origin_(origin),
      clip_(clip.Intersect({0, 0, surface.Width(), surface.Height()})),
      font_(SystemFont()) {}

Canvas::Canvas(Surface& surface, const DisplayInfo& display)
    : Canvas(surface, display, {0, 0}, {0, 0, surface.Width(), surface.Height()}) {}

// Nearest palette entry by squared RGB distance; a tie keeps the earlier entry. Example: 0x7F0000
// is 1 from 0x800000 and maps to it. The palette in use is never empty, so the result is always a
// palette colour.
Colour Canvas::MapColour(Colour c) const {
  if (display_.colours != DisplayInfo::Colours::Palette256) return c;
  const auto& pal = palette_.empty() ? DefaultPalette() : palette_;
  Colour best = c;
  long bestDist = -1;
  for (Colour p : pal) {
    const long dr = long((p >> 16) & 0xFF) - long((c >> 16) & 0xFF);
    const long dg = long((p >> 8) & 0xFF) - long((c >> 8) & 0xFF);
    const long db = long(p & 0xFF) - long(c & 0xFF);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist) bestDist = d, best = p;
  }
  return best;
}

// Draws the colour as given, without MapColour; callers map it first.
void Canvas::Put(int x, int y, Colour c) {
  const Point p{x + origin_.x, y + origin_.y};
  if (clip_.Contains(p)) surface_.SetPixel(p.x, p.y, c);
}

// A rectangle fully outside the clip becomes {0,0,0,0}, which the surface fill treats as empty.
void Canvas::FillRect(const Rect& r, Colour c) {
  const Rect s = r.Offset(origin_.x, origin_.y).Intersect(clip_);
  surface_.FillRect(s.left, s.top, s.right, s.bottom, MapColour(c));
}

// Four one-pixel bands. The corners are painted twice, which is harmless because a fill is opaque.
void Canvas::FrameRect(const Rect& r, Colour c) {
  if (r.Empty()) return;
  FillRect({r.left, r.top, r.right, r.top + 1}, c);
  FillRect({r.left, r.bottom - 1, r.right, r.bottom}, c);
  FillRect({r.left, r.top, r.left + 1, r.bottom}, c);
  FillRect({r.right - 1, r.top, r.right, r.bottom}, c);
}

// Every outline pixel is inverted exactly once: the side loop skips the top and bottom rows, and
// the Height and Width tests stop a 1-pixel-high or 1-pixel-wide rectangle from inverting a pixel
// twice, which would cancel out. Drawing the same outline again restores the pixels.
void Canvas::XorOutline(const Rect& r) {
  if (r.Empty()) return;
  auto invert = [&](int x, int y) {
    const Point p{x + origin_.x, y + origin_.y};
    if (clip_.Contains(p)) surface_.SetPixel(p.x, p.y, ~surface_.Pixel(p.x, p.y) & 0xFFFFFF);
  };
  for (int x = r.left; x < r.right; ++x) {
    invert(x, r.top);
    if (r.Height() > 1) invert(x, r.bottom - 1);
  }
  for (int y = r.top + 1; y < r.bottom - 1; ++y) {
    invert(r.left, y);
    if (r.Width() > 1) invert(r.right - 1, y);
  }
}

void Canvas::TextOut(int x, int y, std::string_view line, Colour ink, const Colour* background) {
  const platform::text::TextSize size = font_->Measure(line);
  if (background) FillRect({x, y, x + size.width, y + size.height}, *background);
  // Glyphs may reach a little past their advance (italics, overhangs): render with a margin.
  const int margin = size.height / 2 + 2;
  const int w = size.width + 2 * margin, h = size.height;
  // A zero text height leaves nothing to render.
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> bits(static_cast<size_t>((w + 7) / 8) * h);
  platform::text::MonoRows rows{bits.data(), w, h, static_cast<size_t>((w + 7) / 8)};
  // The line is drawn margin pixels in, so bitmap column c lands at x - margin + c.
  font_->Render(line, rows, margin, 0);
  const Colour m = MapColour(ink);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c)
      if (rows.Get(c, r)) Put(x - margin + c, y + r, m);
}

// A set bit draws white and a clear bit black, the same convention as a 1-bit Surface. Columns are
// clipped once as source offsets and rows one at a time; bit c of a row is bit 7 - c % 8 of byte c
// / 8.
void Canvas::BlitMono(const uint8_t* bits, int width, int height, size_t stride, int x, int y) {
  const Colour white = MapColour(kWhite), black = MapColour(kBlack);
  const ClipSpan cols = Span(x, width, clip_.left - origin_.x, clip_.right - origin_.x);
  for (int r = 0; r < height; ++r) {
    const int64_t dy = int64_t{y} + r + origin_.y;
    if (dy < clip_.top || dy >= clip_.bottom) continue;
    const uint8_t* row = bits + r * stride;
    for (int64_t c = cols.first; c < cols.last; ++c)
      surface_.SetPixel(static_cast<int>(x + c + origin_.x), static_cast<int>(dy),
                        ((row[c / 8] >> (7 - c % 8)) & 1) ? white : black);
  }
}

// An empty vector returns MapColour to the 20 static colours.
void Canvas::SelectPalette(std::vector<Colour> palette) {
  palette_ = std::move(palette);
}

// Returns the number of destination rows whose source row exists, clipped or not; 0 when the DIB
// is rejected. A 12-byte core header gives 16-bit sizes and 3-byte colour entries; a header of 40
// or more bytes gives signed 32-bit sizes, 4-byte entries and a used-colour count.
int Canvas::SetDIBitsToDevice(int x, int y, int w, int h, int srcX, int srcY, const uint8_t* dib,
                              size_t dibSize) {
  using platform::bytes::GetLe16;
  using platform::bytes::GetLe32;
  // Twelve bytes is the smallest header, the core one.
  if (!dib || dibSize < 12 || w <= 0 || h <= 0 || srcX < 0 || srcY < 0) return 0;
  const uint32_t headerSize = GetLe32(dib);
  int64_t width = 0, height = 0;
  int bits = 0;
  uint32_t used = 0;
  size_t entrySize = 4;
  if (headerSize == 12) {
    width = GetLe16(dib + 4);
    height = GetLe16(dib + 6);
    bits = GetLe16(dib + 10);
    entrySize = 3;
  } else if (headerSize >= 40 && dibSize >= headerSize) {
    width = static_cast<int32_t>(GetLe32(dib + 4));
    height = static_cast<int32_t>(GetLe32(dib + 8));
    bits = GetLe16(dib + 14);
    if (GetLe32(dib + 16) != 0) return 0;  // compressed
    used = GetLe32(dib + 32);
  } else {
    return 0;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
  // A negative height marks rows stored top-down.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return 0;
  // A used count from 1 to 2^bits is taken as given, otherwise the full 2^bits. For 8 bits: 0
  // gives 256, 16 gives 16, 300 gives 256.
  const size_t colours = bits == 24 ? 0 : (used != 0 && used <= (1u << bits) ? used : (1u << bits));
  // Rows are padded to 4 bytes: 10 pixels at 4 bits are 40 bits, so (40 + 31) / 32 = 2 words, 8
  // bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  const size_t paletteOffset = headerSize;
  const size_t pixelsOffset = paletteOffset + colours * entrySize;
  // Dividing instead of multiplying stride by height keeps the size test from overflowing.
  if (dibSize < pixelsOffset || (dibSize - pixelsOffset) / stride < static_cast<size_t>(height)) return 0;
  std::vector<Colour> table(colours);
  for (size_t i = 0; i < colours; ++i) {
    const uint8_t* e = dib + paletteOffset + i * entrySize;
    // Colour table entries are stored blue, green, red.
    table[i] = Rgb(e[2], e[1], e[0]);
  }
  const uint8_t* pixels = dib + pixelsOffset;
  // On a true-colour display with a 24-bit surface, colours go straight into the row without
  // mapping.
  const bool direct =
      display_.colours != DisplayInfo::Colours::Palette256 && surface_.GetFormat() == Surface::Format::Rgb24;
  ClipSpan cols = Span(x, w, clip_.left - origin_.x, clip_.right - origin_.x);
  // Columns past the source's right edge are dropped; with srcX at or past the width no column is
  // drawn, but rows are still counted.
  cols.last = std::min<int64_t>(cols.last, width - srcX);
  int drawn = 0;
  for (int j = 0; j < h; ++j) {
    // srcY counts from the bottom: with h = 3 and srcY = 0, destination row 0 takes the third row
    // from the bottom and row 2 takes the bottom row.
    const int64_t fromBottom = srcY + (h - 1 - j);
    if (fromBottom >= height) continue;
    ++drawn;
    const int64_t dy = int64_t{y} + j + origin_.y;
    if (dy < clip_.top || dy >= clip_.bottom) continue;
    const int64_t stored = topDown ? height - 1 - fromBottom : fromBottom;
    const uint8_t* row = pixels + static_cast<size_t>(stored) * stride;
    Colour* out = direct ? surface_.Row24(static_cast<int>(dy)) : nullptr;
    for (int64_t i = cols.first; i < cols.last; ++i) {
      const int64_t sx = srcX + i;
      Colour c;
      if (bits == 24) {
        const uint8_t* p = row + sx * 3;
        c = Rgb(p[2], p[1], p[0]);
      } else {
        const int perByte = 8 / bits;
        const uint8_t byte = row[sx / perByte];
        // Example at 4 bits: sx = 3 is in byte 1 with shift 0 (low nibble), and sx = 2 has shift 4
        // (high nibble).
        const int shift = 8 - bits * (1 + static_cast<int>(sx % perByte));
        const size_t index = (byte >> shift) & ((1u << bits) - 1);
        // An index beyond the table, as happens when a used count below 2^bits is given, draws
        // black.
        c = index < table.size() ? table[index] : kBlack;
      }
      const auto dx = static_cast<int>(x + i + origin_.x);
      if (out != nullptr) {
        out[dx] = c;
      } else {
        surface_.SetPixel(dx, static_cast<int>(dy), MapColour(c));
      }
    }
  }
  return drawn;
}

}  // namespace platform::ui
