/*
 * Converts between packed DIB blocks and RGB device bitmaps. funcDIBHandleToDeviceBitmap expands
 * 1-, 4-, 8- and 24-bit pixels through the block's colour table into a top-down surface.
 * funcConvertBitmapDepth builds a new block with funcCreateDIB, fills its colour table from a
 * given or default palette, and maps each pixel to the nearest entry. The remaining entry points
 * route through these two, with funcConvertDIBDepth making a round trip through a surface that
 * keeps the block's own palette.
 */
#include "imaging/dib_device.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/packed_dib.h"

namespace imaging {
namespace {

// The 20 static colours of the default palette: ten at the start, ten at the end of a 256-entry palette.
constexpr std::array<PaletteEntry, 20> kStaticColours = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};

// The 16 colours of a 4-bit screen.
constexpr std::array<PaletteEntry, 16> kSixteenColours = {{
    {0, 0, 0, 0},
    {128, 0, 0, 0},
    {0, 128, 0, 0},
    {128, 128, 0, 0},
    {0, 0, 128, 0},
    {128, 0, 128, 0},
    {0, 128, 128, 0},
    {192, 192, 192, 0},
    {128, 128, 128, 0},
    {255, 0, 0, 0},
    {0, 255, 0, 0},
    {255, 255, 0, 0},
    {0, 0, 255, 0},
    {255, 0, 255, 0},
    {0, 255, 255, 0},
    {255, 255, 255, 0},
}};

// 1 bit gives black and white and 4 bits gives the sixteen colours; any other depth gets 256
// entries with the static colours at 0..9 and 246..255 and value-initialised entries in between.
std::vector<PaletteEntry> DefaultPalette(int bits) {
  if (bits == 1) return {{0, 0, 0, 0}, {255, 255, 255, 0}};
  if (bits == 4) return {kSixteenColours.begin(), kSixteenColours.end()};
  std::vector<PaletteEntry> p(256);
  for (size_t i = 0; i < 10; ++i) {
    p[i] = kStaticColours[i];
    p[246 + i] = kStaticColours[10 + i];
  }
  return p;
}

// Index of the entry nearest to the colour; the first of equals.
class NearestEntry {
 public:
  explicit NearestEntry(std::vector<PaletteEntry> entries) : entries_(std::move(entries)) {}
  // Colours hold red in bits 16..23, green in 8..15 and blue in 0..7. The squared distance picks
  // the entry, and the search stops on an exact match. For example, (130, 0, 0) against the 4-bit
  // table matches entry 1 at distance 4. A repeat of the previous colour returns the cached index.
  int operator()(platform::ui::Colour c) {
    if (c == lastColour_ && lastIndex_ >= 0) return lastIndex_;
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (size_t i = 0; i < entries_.size() && bestDistance > 0; ++i) {
      const int dr = r - entries_[i].red, dg = g - entries_[i].green, db = b - entries_[i].blue;
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<int>(i);
      }
    }
    lastColour_ = c;
    lastIndex_ = best;
    return best;
  }

 private:
  std::vector<PaletteEntry> entries_;
  platform::ui::Colour lastColour_ = 0;
  // A value of -1 means nothing is cached yet, so the initial lastColour_ of 0 is never taken for
  // a lookup that already happened.
  int lastIndex_ = -1;
};

}  // namespace

// The palette argument is ignored; colours come from the block's own table, 3-byte entries for
// core headers and 4-byte entries otherwise.
std::optional<DeviceBitmap> funcDIBHandleToDeviceBitmap(const DibBlock& dib, const LogPalette*) {
  PackedDibInfo info;
  if (ReadPackedDib(dib.Bytes(), &info) != 0) return std::nullopt;
  const int bits = info.bitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return std::nullopt;
  const uint8_t* base = dib.Bytes().data();
  std::vector<platform::ui::Colour> colours;
  const size_t entryBytes = info.coreHeader ? 3 : 4;
  for (int i = 0; i < info.colors; ++i) {
    const uint8_t* q = base + info.headerSize + i * entryBytes;  // blue, green, red
    colours.push_back(platform::ui::Rgb(q[2], q[1], q[0]));
  }
  DeviceBitmap s(info.width, info.height, platform::ui::Surface::Format::Rgb24);
  const uint8_t* pixels = base + info.pixelOffset;
  for (int y = 0; y < info.height; ++y) {
    // Source rows are bottom-up, so surface row y reads stored row height - 1 - y.
    const uint8_t* row = pixels + static_cast<size_t>(info.height - 1 - y) * info.stride;
    platform::ui::Colour* out = s.Row24(y);
    for (int x = 0; x < info.width; ++x) {
      if (bits == 24) {
        out[x] = platform::ui::Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        continue;
      }
      int index = 0;
      // 1-bit pixels are taken most significant bit first and 4-bit pixels high nibble first; an
      // index past the table becomes black.
      if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
      if (bits == 4) index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
      if (bits == 8) index = row[x];
      out[x] = index < static_cast<int>(colours.size()) ? colours[index] : platform::ui::kBlack;
    }
  }
  return s;
}

std::optional<DibBlock> funcConvertBitmapDepth(const DeviceBitmap& bitmap, int bits, int compression,
                                               const LogPalette* palette) {
  if (compression != 0 || bitmap.Width() < 1 || bitmap.Height() < 1) return std::nullopt;
  auto dib = funcCreateDIB(bitmap.Width(), bitmap.Height(), bits);
  if (!dib) return std::nullopt;
  // Byte 14 is the low byte of the bit count funcCreateDIB wrote, which is the rounded depth:
  // asking for 16 gives 24, and asking for 2 gives 4.
  const int b = dib->Bytes()[14];  // the bit count as the block was made
  std::vector<PaletteEntry> entries;
  if (b != 24) {
    const size_t n = size_t{1} << b;
    if (palette) {
      // A palette with no entries fails the conversion; a longer one is cut to 2^b entries, and a
      // shorter one is padded below.
      if (palette->entries.empty()) return std::nullopt;
      entries.assign(palette->entries.begin(),
                     palette->entries.begin() + std::min(n, palette->entries.size()));
    } else {
      entries = DefaultPalette(b);
    }
    entries.resize(n);  // unused entries are black
  }
  uint8_t* base = dib->Bytes().data();
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t* q = base + kDibInfoHeaderBytes + 4 * i;
    q[0] = entries[i].blue;
    q[1] = entries[i].green;
    q[2] = entries[i].red;
  }
  NearestEntry nearest(entries);
  // This is the same stride formula funcCreateDIB used, so the rows line up with the space the
  // block reserved.
  const size_t stride = ((static_cast<size_t>(b) * bitmap.Width() + 31) / 32) * 4;
  // Pixels start right after the 2^b-entry colour table, matching the layout funcCreateDIB sized.
  uint8_t* pixels = base + kDibInfoHeaderBytes + 4 * entries.size();
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = pixels + static_cast<size_t>(bitmap.Height() - 1 - y) * stride;
    for (int x = 0; x < bitmap.Width(); ++x) {
      const platform::ui::Colour c = bitmap.Pixel(x, y);
      if (b == 24) {
        row[3 * x] = c & 0xFF;
        row[3 * x + 1] = (c >> 8) & 0xFF;
        row[3 * x + 2] = (c >> 16) & 0xFF;
        continue;
      }
      const int index = nearest(c);
      // Bits are ORed into bytes the block zero-filled at creation; for example, 1-bit x = 9 sets
      // bit 6 of byte 1.
      if (b == 1) row[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8));
      if (b == 4) row[x / 2] |= static_cast<uint8_t>(x % 2 == 0 ? index << 4 : index);
      if (b == 8) row[x] = static_cast<uint8_t>(index);
    }
  }
  return dib;
}

std::optional<DibBlock> funcDeviceBitmapToDIBHandle(const DeviceBitmap& bitmap, const LogPalette* palette) {
  const bool mono = bitmap.GetFormat() == platform::ui::Surface::Format::Mono1;
  // A monochrome bitmap reads back as black and white whatever palette is selected.
  return funcConvertBitmapDepth(bitmap, mono ? 1 : 24, 0, mono ? nullptr : palette);
}

std::optional<DibBlock> funcConvertDIBDepth(const DibBlock& dib, int bits, int compression) {
  const auto surface = funcDIBHandleToDeviceBitmap(dib, nullptr);
  if (!surface) return std::nullopt;
  // When funcMakeDIBLogPalette yields no palette, the new block falls back to the default palette
  // for its depth.
  const auto palette = funcMakeDIBLogPalette(dib.Bytes());
  return funcConvertBitmapDepth(*surface, bits, compression, palette ? &*palette : nullptr);
}

std::optional<DibBlock> funcAllocDIBFromBitmap(int bitCount, int compression, const DeviceBitmap& bitmap) {
  return funcConvertBitmapDepth(bitmap, bitCount, compression, nullptr);
}

int funcDeviceColorCount(const platform::ui::DisplayInfo& display) {
  return display.ColourCount();
}

LogPalette funcSnapshotSystemPalette(const platform::ui::DisplayInfo& display) {
  LogPalette p;
  // Only a device with a 256-entry palette reports one, and it is the default 8-bit palette; other
  // devices give an empty palette.
  if (display.DeviceCaps(platform::ui::SIZEPALETTE) == 256) p.entries = DefaultPalette(8);
  return p;
}

}  // namespace imaging
