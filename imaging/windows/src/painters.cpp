// The painters: a DIB band to the window, the strip painters for colour, mapped colour and gray, and the
// slot painter that picks one for the page shown.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/formats/color_map.h"
#include "codec/formats/line_scaler.h"
#include "platform/paths.h"
#include "window_state.h"

namespace imaging::windows {
namespace {

// Output size of the strip painters: the image from the pan at the zoom, within the window.
struct Output {
  // Width and height come out zero or negative when the pan is at or past the image's edge. Each
  // painter returns early then, and buffer counts a negative width as zero.
  int width = 0, height = 0, buffer = 0;  // buffer: the width rounded up to 16
};

// Each extent is the part of the image past the pan, scaled by the zoom, computed in 64 bits,
// capped at the window size and clamped back to int. For example, a width of 100 gives a buffer of
// (100 + 15) / 16 * 16 = 112, so scaled rows and DIB rows are 112 pixels wide while only 100
// columns are drawn.
Output OutputOf(const codec::ImageView& v) {
  Output o;
  o.height =
      Clamp32(std::min<int64_t>(((int64_t{v.length} - v.panY) * v.zoomY + 2047) / kOne, v.windowHeight));
  o.width = Clamp32(std::min<int64_t>(((int64_t{v.width} - v.panX) * v.zoomX + 2047) / kOne, v.windowWidth));
  o.buffer = (std::max(o.width, 0) + 15) / 16 * 16;
  return o;
}

// The painters' common walk: source bands from the pan, scaled, each output row handed on.
template <class RowFn>
int WalkScaled(DisplaySlot& slot, const Output& out, int sourceRows, RowFn row) {
  const codec::ImageView& v = slot.view;
  const int bpp = slot.bytesPerPixel;
  // The scaler's source height is capped at the rows the strips hold, so a page taller than the
  // strips stops at the last strip.
  const int length = std::min(v.length, static_cast<int>(slot.strips.size()) * kSlotStripRows);
  codec::ImgScaler sc{};
  sc.sourceWidth = static_cast<uint16_t>(v.width);
  sc.sourceHeight = static_cast<uint16_t>(length);
  // The factors must fit the scaler's 16-bit fields and are kept at least 1.
  sc.xFactor = static_cast<uint16_t>(std::clamp(v.zoomX, 1, 65535));
  sc.yFactor = static_cast<uint16_t>(std::clamp(v.zoomY, 1, 65535));
  sc.yStart = static_cast<uint16_t>(std::max(v.panY, 0));
  sc.xStart = static_cast<uint16_t>(std::max(v.panX, 0));
  // The scaler writes the full 16-rounded buffer width on each row. The columns past out.width are
  // cut off when a band is drawn.
  sc.outputWidth = static_cast<uint16_t>(out.buffer);
  sc.outputHeight = static_cast<uint16_t>(out.height);
  // 44 is returned both when the scaler can't be set up and when a band fails to scale. On the
  // later path the scaler is freed first.
  if (codec::funcScaleInit(&sc, bpp == 3 ? 3 : 1) < 0) return 44;
  const size_t inRow = slot.stripRowBytes;
  const size_t outRow = static_cast<size_t>(out.buffer) * bpp;
  // in holds sourceRows strip rows laid end to end. scaled holds what one band can produce
  // (sourceRows times the vertical factor over kOne, plus two rows). Both have 32 bytes of slack.
  std::vector<uint8_t> in(inRow * sourceRows + 32);
  std::vector<uint8_t> scaled(outRow * (static_cast<size_t>(sourceRows) * sc.yFactor / kOne + 2) + 32);
  int produced = 0;
  // The walk starts at the vertical pan and steps by sourceRows. It stops at the source's end or
  // once out.height rows have been handed on. The last band may hold fewer rows (n).
  for (int y = sc.yStart; y < length && produced < out.height; y += sourceRows) {
    const int n = std::min(sourceRows, length - y);
    for (int i = 0; i < n; ++i) {
      const int r = y + i;
      // Row r lives in strip r / 16 at row r % 16. The whole stripRowBytes row is copied, so the
      // scaler always sees the full source width.
      std::memcpy(in.data() + inRow * i, slot.strips[r / kSlotStripRows].get() + inRow * (r % kSlotStripRows),
                  inRow);
    }
    // got is how many output rows this band yielded, which depends on the zoom. Rows past
    // out.height are dropped by the loop below, and the running index keeps output rows numbered
    // across bands.
    const int got = bpp == 3 ? codec::funcScaleLineRGB(in.data(), scaled.data(), &sc, n)
                             : codec::funcScaleLines8(in.data(), scaled.data(), &sc, n);
    if (got < 0) {
      codec::funcScaleFree(&sc);
      return 44;
    }
    for (int k = 0; k < got && produced < out.height; ++k) row(produced++, scaled.data() + outRow * k);
  }
  codec::funcScaleFree(&sc);
  return 0;
}

// Source rows for a band: halved from 16 until both buffers fit.
int SourceRows(size_t inRowBytes, const Output& out, int zoomY, int bpp, size_t scaledExtra) {
  // Tries 16, 8, 4, 2 and 1 rows, returning the first count whose input copy and scaled output
  // both fit kBandLimit. It returns 0 when even one row doesn't fit, and the painters then draw
  // nothing.
  for (int rows = kSlotStripRows; rows >= 1; rows /= 2) {
    const size_t scaled = (static_cast<size_t>(rows) * zoomY / kOne + 1) * out.buffer * bpp + scaledExtra;
    if (inRowBytes * rows + 32 <= kBandLimit && scaled <= kBandLimit) return rows;
  }
  return 0;
}

// Fills the 256 four-byte entries that follow the 40-byte header. Each entry takes the colour's
// low, middle and high bytes and a zero. Indexes past the palette's end get black.
void WriteTable(DibBlock& dib, const std::vector<platform::ui::Colour>& palette) {
  uint8_t* table = dib.Bytes().data() + 40;
  for (size_t i = 0; i < 256; ++i) {
    const platform::ui::Colour c = i < palette.size() ? palette[i] : platform::ui::kBlack;
    table[4 * i] = static_cast<uint8_t>(c), table[4 * i + 1] = static_cast<uint8_t>(c >> 8);
    table[4 * i + 2] = static_cast<uint8_t>(c >> 16), table[4 * i + 3] = 0;
  }
}

// An 8-bit painter's band: rows stored bottom-up into a DIB of `bandRows`, drawn when full or at the end.
class IndexBands {
 public:
  IndexBands(platform::ui::Canvas& dc, const Output& out, std::vector<platform::ui::Colour> palette)
      : dc_(dc), out_(out), palette_(std::move(palette)) {}
  // Must return true before Row, Done or Flush are used, since they all write into the DIB made
  // here. stride_ is the buffer width rounded up to four bytes, as DIB rows are.
  bool Ready() {
    dib_ = funcCreateDIB(out_.buffer, kRows, 8);
    if (!dib_) {
      TraceAt(2, "Error: CreateDIB");
      return false;
    }
    WriteTable(*dib_, palette_);
    stride_ = (static_cast<size_t>(out_.buffer) + 3) / 4 * 4;
    Clear();
    return true;
  }
  // Rows are filled from the last memory row backwards because the DIB is stored bottom-up, so the
  // first row handed on lands at the band's top. top_ keeps that row's window position.
  uint8_t* Row(int outputRow) {
    if (filled_ == 0) top_ = outputRow;
    return Pixels() + static_cast<size_t>(kRows - 1 - filled_) * stride_;
  }
  void Done() {
    if (++filled_ == kRows) Flush();
  }
  void Flush() {
    if (filled_ == 0) return;
    // Only the filled rows are drawn. They occupy the band's top, so with 5 of 32 rows filled the
    // block's lower-left is 27 rows up from the DIB's bottom and the block lands at window rows
    // top_ to top_ + 5.
    funcDrawDIBBand(dc_, {0, top_, out_.width, top_ + filled_}, *dib_, {0, kRows - filled_, 0, 0}, &palette_);
    filled_ = 0;
    Clear();
  }

 private:
  static constexpr int kRows = 32;
  // Pixel rows begin after the 40-byte header and the 1024-byte table of 256 four-byte entries.
  uint8_t* Pixels() { return dib_->Bytes().data() + 40 + 1024; }
  // 0xFF fills every pixel, padding included, with index 255 until rows overwrite it.
  void Clear() { std::memset(Pixels(), 0xFF, stride_ * kRows); }
  platform::ui::Canvas& dc_;
  Output out_;
  std::vector<platform::ui::Colour> palette_;
  std::optional<DibBlock> dib_;
  size_t stride_ = 0;
  int filled_ = 0;
  int top_ = 0;
};

}  // namespace
}  // namespace imaging::windows

namespace imaging {

using namespace windows;

void funcDrawDIBBand(platform::ui::Canvas& dc, const platform::ui::Rect& target, const DibBlock& dib,
                     const platform::ui::Rect& source, const std::vector<platform::ui::Colour>* palette) {
  if (palette != nullptr) dc.SelectPalette(*palette);
  dc.SetDIBitsToDevice(target.left, target.top, target.Width(), target.Height(), source.left, source.top,
                       dib.Bytes().data(), dib.Size());
  if (palette != nullptr) dc.SelectPalette({});
}

// The scaler's rows come as R, G, B and are written reversed into the DIB's B, G, R order. They go
// into an 8-row 24-bit band that is drawn when full and once more after the walk for the rest.
// Each row overwrites its DIB row across out.buffer pixels, so the band isn't cleared between
// draws.
int funcSlotPaintRGB(DisplaySlot& slot, platform::ui::Canvas& dc) {
  const Output out = OutputOf(slot.view);
  if (out.width <= 0 || out.height <= 0) return 0;
  const int rows = SourceRows(slot.stripRowBytes, out, slot.view.zoomY, 3, 32);
  if (rows == 0) return 0;
  constexpr int kRows = 8;
  std::optional<DibBlock> dib = funcCreateDIB(out.buffer, kRows, 24);
  if (!dib) {
    TraceAt(2, "Error: CreateDIB");
    return 0;
  }
  // A 24-bit row is padded to four bytes. For example, 112 pixels take 336 bytes, already a
  // multiple of four, and there is no colour table after the 40-byte header.
  const size_t stride = (static_cast<size_t>(out.buffer) * 3 + 3) / 4 * 4;
  uint8_t* pixels = dib->Bytes().data() + 40;
  std::memset(pixels, 0xFF, stride * kRows);
  int filled = 0, top = 0;
  auto flush = [&] {
    if (filled == 0) return;
    funcDrawDIBBand(dc, {0, top, out.width, top + filled}, *dib, {0, kRows - filled, 0, 0}, nullptr);
    filled = 0;
  };
  const int r = WalkScaled(slot, out, rows, [&](int outputRow, const uint8_t* rgb) {
    if (filled == 0) top = outputRow;
    uint8_t* dst = pixels + stride * (kRows - 1 - filled);
    for (int x = 0; x < out.buffer; ++x) {
      dst[3 * x] = rgb[3 * x + 2];
      dst[3 * x + 1] = rgb[3 * x + 1];
      dst[3 * x + 2] = rgb[3 * x];
    }
    if (++filled == kRows) flush();
  });
  flush();
  return r;
}

// The codec builds a colour map of up to 256 entries into cube, and each scaled RGB row is mapped
// to indexes. A reduction of 0 maps to the nearest entry, 1 uses the RGB mapping, and any other
// value dithers. Diffusion is set on the map only for 2.
int funcSlotPaintMapped(DisplaySlot& slot, platform::ui::Canvas& dc) {
  const Output out = OutputOf(slot.view);
  if (out.width <= 0 || out.height <= 0) return 0;
  const int rows = SourceRows(slot.stripRowBytes, out, slot.view.zoomY, 3, 32);
  if (rows == 0) return 0;
  std::array<uint8_t, 768> cube{};
  codec::ImgColorMap map{};
  map.components = 3;
  map.ditherMode = static_cast<uint8_t>(slot.reduction == 2 ? codec::kDitherDiffusion : codec::kDitherNone);
  map.colors = 256;
  map.palette = cube.data();
  map.lineWidth = out.buffer;
  if (codec::funcInitColorMap(&map) < 0) {
    TraceAt(2, "Error: funcInitColorMap");
    return 0;
  }
  // Only map.colors entries are taken, at most 256. WriteTable blacks out the remaining table
  // entries.
  std::vector<platform::ui::Colour> palette;
  for (int i = 0; i < map.colors && i < 256; ++i)
    palette.push_back(platform::ui::Rgb(cube[3 * i], cube[3 * i + 1], cube[3 * i + 2]));
  IndexBands bands(dc, out, palette);
  int r = 0;
  if (bands.Ready()) {
    r = WalkScaled(slot, out, rows, [&](int outputRow, const uint8_t* rgb) {
      uint8_t* dst = bands.Row(outputRow);
      switch (slot.reduction) {
        case 0:
          codec::funcMapLineNearest(&map, 1, rgb, dst);
          break;
        case 1:
          codec::funcMapLineRGB(&map, 1, rgb, dst);
          break;
        default:
          codec::funcMapLineDither(&map, 1, rgb, dst);
          break;
      }
      bands.Done();
    });
    bands.Flush();
  }
  // The map is freed whether or not the band DIB could be made.
  codec::funcFreeColorMap(&map);
  return r;
}

int funcSlotPaintGray(DisplaySlot& slot, platform::ui::Canvas& dc) {
  const Output out = OutputOf(slot.view);
  if (out.width <= 0 || out.height <= 0) return 0;
  // Rows are halved from 16 until a band's input is at most 32768 bytes and its scaled output plus
  // 128 fits kBandLimit. At 0 rows nothing is drawn.
  int rows = kSlotStripRows;
  while (rows > 0 &&
         (slot.stripRowBytes * rows > 32768 ||
          (static_cast<size_t>(rows) * slot.view.zoomY / kOne + 1) * out.buffer + 128 > kBandLimit))
    rows /= 2;
  if (rows == 0) return 0;
  std::vector<platform::ui::Colour> palette;
  for (int i = 0; i < 256; ++i) {
    // The slot's palette is used only when it holds all 768 bytes. Otherwise index i is shown as
    // gray level i.
    if (slot.palette.size() >= 768) {
      palette.push_back(
          platform::ui::Rgb(slot.palette[3 * i], slot.palette[3 * i + 1], slot.palette[3 * i + 2]));
    } else {
      palette.push_back(platform::ui::Rgb(i, i, i));
    }
  }
  IndexBands bands(dc, out, palette);
  if (!bands.Ready()) return 0;
  const int r = WalkScaled(slot, out, rows, [&](int outputRow, const uint8_t* line) {
    // The scaled 8-bit row already holds the indexes, so it is copied straight into the band.
    std::memcpy(bands.Row(outputRow), line, out.buffer);
    bands.Done();
  });
  bands.Flush();
  return r;
}

// The name, view and window are kept, and only decoded data is dropped. The next paint therefore
// decodes again and starts with a white fill.
void funcFreeImageSlot(DisplaySlot& slot) {
  slot.palette.clear();
  slot.strips.clear();
  slot.decoded = false;
  slot.repaint = true;
}

// The areas right of and below the view's window size are whitened first. The file is reopened by
// name on every paint and closed on each path once opened, and the wait cursor is restored on
// every return.
void funcPaintImageSlot(DisplaySlot& slot, platform::ui::Canvas& dc, platform::ui::HWND h) {
  platform::ui::WindowSystem& ws = *slot.ws;
  const platform::ui::Cursor previous = ws.SetCursor(platform::ui::Cursor::Wait);
  const platform::ui::Rect client = ws.GetClientRect(h);
  codec::ImageView& v = slot.view;
  dc.FillRect({v.windowWidth, 0, client.right, client.bottom}, platform::ui::kWhite);
  dc.FillRect({0, v.windowHeight, client.right, client.bottom}, platform::ui::kWhite);
  const int file = platform::OpenFileDescriptor(slot.name, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    TopLeftText(dc, "Error Opening Image File");
    ws.SetCursor(previous);
    return;
  }
  if (v.width <= 0 || v.length <= 0 || v.windowWidth <= 0 || v.windowHeight <= 0) {
    dc.FillRect(client, platform::ui::kWhite);
  } else if (v.decoderMode < 1024) {
    PaintBilevel(slot, dc, file);
  } else if (slot.decoded || DecodeIntoStrips(slot, dc, file)) {
    const Output out = OutputOf(v);
    // Three-byte pixels with no reduction draw straight in 24 bits. Three-byte pixels with a
    // reduction go through the colour map. One-byte pixels are drawn as palette indexes or gray.
    if (slot.bytesPerPixel == 3 && slot.reduction == 0)
      funcSlotPaintRGB(slot, dc);
    else if (slot.bytesPerPixel == 3)
      funcSlotPaintMapped(slot, dc);
    else
      funcSlotPaintGray(slot, dc);
    // Everything past the drawn output is whitened, so a smaller picture leaves no old pixels
    // behind.
    const int w = std::max(out.width, 0), hgt = std::max(out.height, 0);
    dc.FillRect({w, 0, client.right, client.bottom}, platform::ui::kWhite);
    dc.FillRect({0, hgt, client.right, client.bottom}, platform::ui::kWhite);
  }
  ::close(file);
  ws.SetCursor(previous);
}

}  // namespace imaging
