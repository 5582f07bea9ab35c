// Bilevel pages, decoded on every paint at the view's zoom: at 1:1 and above straight to the window,
// below it at two or four times the zoom and counted down into gray cells.
#include <cstring>
#include <optional>

#include "codec/bilevel/bit_ops.h"
#include "codec/bilevel/fax_decoder.h"
#include "codec/bilevel/view_transform.h"
#include "window_state.h"

namespace imaging::windows {

namespace {

// Per byte: the black pixels of its two nibbles (high count in the high nibble) and of its four bit pairs.
struct CountTables {
  std::array<uint8_t, 256> nibbles{};
  std::array<uint8_t, 256> pairs{};
  CountTables() {
    for (int b = 0; b < 256; ++b) {
      nibbles[b] = static_cast<uint8_t>((__builtin_popcount(b >> 4) << 4) | __builtin_popcount(b & 15));
      uint8_t p = 0;
      for (int k = 0; k < 4; ++k)
        p |= static_cast<uint8_t>(__builtin_popcount((b >> (2 * k)) & 3) << (2 * k));
      pairs[b] = p;
    }
  }
};

const CountTables& Counts() {
  static const CountTables t;
  return t;
}

// Adds the black pixels of one decoded row (window row `y`, first pixel at `x`) into the cells of the
// reduced window.
void CountRow(const uint8_t* bits, int width, int x, int y, int factor, int cellsWide, int cellsHigh,
              std::vector<uint8_t>& counts) {
  const int cy = y / factor;
  if (y < 0 || cy >= cellsHigh) return;
  uint8_t* row = counts.data() + static_cast<size_t>(cy) * cellsWide;
  const int bytes = (width + 7) / 8;
  if (x >= 0 && x % 8 == 0 && width % 8 == 0) {
    const CountTables& t = Counts();
    for (int b = 0; b < bytes; ++b) {
      const uint8_t v = bits[b];
      if (v == 0) continue;
      const int cx = (x + 8 * b) / factor;
      if (factor == 4) {
        const uint8_t n = t.nibbles[v];
        if (cx < cellsWide) row[cx] = static_cast<uint8_t>(row[cx] + (n >> 4));
        if (cx + 1 < cellsWide) row[cx + 1] = static_cast<uint8_t>(row[cx + 1] + (n & 15));
      } else {
        const uint8_t p = t.pairs[v];
        for (int k = 0; k < 4; ++k) {
          const int c = cx + k;
          if (c < cellsWide) row[c] = static_cast<uint8_t>(row[c] + ((p >> (6 - 2 * k)) & 3));
        }
      }
    }
    return;
  }
  for (int i = 0; i < width; ++i) {
    if ((bits[i / 8] & (0x80 >> (i % 8))) == 0) continue;
    const int px = x + i;
    if (px < 0) continue;
    const int cx = px / factor;
    if (cx < cellsWide) ++row[cx];
  }
}

// The counted cells as a packed DIB band by band: 8 bits with 17 grays (4 x 4 cells) or 4 bits with five
// levels (2 x 2 cells).
void DrawCells(platform::ui::Canvas& dc, const std::vector<uint8_t>& counts, int cellsWide, int cellsHigh,
               int factor) {
  const int bits = factor == 4 ? 8 : 4;
  std::vector<platform::ui::Colour> palette;
  if (factor == 4) {
    palette.push_back(platform::ui::kWhite);
    for (int i = 1; i <= 16; ++i) {
      const uint8_t g = static_cast<uint8_t>(256 - 16 * i);
      palette.push_back(platform::ui::Rgb(g, g, g));
    }
  } else {
    for (uint8_t g : {255, 128, 64, 0, 0}) palette.push_back(platform::ui::Rgb(g, g, g));
  }
  const size_t stride = ((static_cast<size_t>(bits) * cellsWide + 31) / 32) * 4;
  const int bandRows =
      std::max(1, static_cast<int>(std::min<size_t>(32, kBandLimit / std::max<size_t>(stride, 1))));
  std::optional<DibBlock> dib;
  int dibRows = 0;
  for (int top = 0; top < cellsHigh; top += bandRows) {
    const int rows = std::min(bandRows, cellsHigh - top);
    if (!dib || dibRows != rows) {
      dib = funcCreateDIB(cellsWide, rows, bits);
      dibRows = rows;
      if (!dib) {
        TraceAt(2, "Error: CreateDIB");
        return;
      }
      uint8_t* table = dib->Bytes().data() + 40;
      for (size_t i = 0; i < (size_t{1} << bits); ++i) {
        const platform::ui::Colour c = i < palette.size() ? palette[i] : platform::ui::kBlack;
        table[4 * i] = static_cast<uint8_t>(c), table[4 * i + 1] = static_cast<uint8_t>(c >> 8);
        table[4 * i + 2] = static_cast<uint8_t>(c >> 16), table[4 * i + 3] = 0;
      }
    }
    uint8_t* pixels = dib->Bytes().data() + 40 + 4 * (size_t{1} << bits);
    for (int r = 0; r < rows; ++r) {
      const uint8_t* src = counts.data() + static_cast<size_t>(top + r) * cellsWide;
      uint8_t* dst = pixels + static_cast<size_t>(rows - 1 - r) * stride;
      if (bits == 8) {
        std::memcpy(dst, src, cellsWide);
      } else {
        std::memset(dst, 0, stride);
        for (int c = 0; c < cellsWide; ++c)
          dst[c / 2] |= static_cast<uint8_t>((c % 2 ? src[c] : src[c] << 4));
      }
    }
    funcDrawDIBBand(dc, {0, top, cellsWide, top + rows}, *dib, {0, 0, cellsWide, rows}, &palette);
  }
}

}  // namespace

void PaintBilevel(DisplaySlot& slot, platform::ui::Canvas& dc, int file) {
  codec::ImageView v = slot.view;
  v.fileHandle = file;
  v.optionFlags = codec::kViewOptStart;
  const bool full = v.zoomX >= kOne && v.zoomY >= kOne;
  const int factor = full ? 1 : (v.zoomX < kOne / 2 || v.zoomY < kOne / 2) ? 4 : 2;
  const int cellsWide = v.windowWidth, cellsHigh = v.windowHeight;
  if (factor > 1) {
    v.zoomX *= factor;
    v.zoomY *= factor;
    v.windowWidth *= factor;
    v.windowHeight *= factor;
  }
  std::vector<uint8_t> counts;
  if (factor > 1) counts.assign(static_cast<size_t>(cellsWide) * cellsHigh, 0);
  std::vector<uint8_t> band;
  // The decoder delivers at most one strip per 16 window lines; anything beyond is a decoder that no
  // longer advances.
  int budget = (std::max(v.windowWidth, v.windowHeight) / 16 + 8) * 4;
  int result = 0;
  while (budget-- > 0) {
    result = codec::funcFaxDecodeLines(&v);
    if (result != codec::kFaxStripReady) {
      if (result < codec::kFaxCannotStart) continue;
      break;
    }
    codec::ViewStripPlacement p{};
    codec::funcViewGetState(&v, &p);
    if (p.width <= 0 || p.height <= 0) continue;
    const size_t stride = (static_cast<size_t>(p.width) + 7) / 8;
    const size_t available =
        static_cast<size_t>(std::max(v.linesInStrip, 0)) * std::max(v.outBytesPerLine, 0);
    const int rows = static_cast<int>(std::min<size_t>(p.height, available / stride));
    if (factor == 1) {
      band.assign(v.stripBuffer, v.stripBuffer + stride * rows);
      codec::funcInvertBytes(band.data(), band.size());
      dc.BlitMono(band.data(), p.width, rows, stride, p.x, p.y);
    } else {
      for (int r = 0; r < rows; ++r)
        CountRow(v.stripBuffer + stride * r, p.width, p.x, p.y + r, factor, cellsWide, cellsHigh, counts);
    }
  }
  if (result == codec::kFaxStripReady ||
      (result != codec::kFaxAllDelivered && result != codec::kFaxCannotStart))
    codec::funcFaxDecodeFree(&v);
  if (factor > 1) DrawCells(dc, counts, cellsWide, cellsHigh, factor);
}

}  // namespace imaging::windows
