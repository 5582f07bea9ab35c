// What the image windows' files share: the module state, the two slots, and the helpers of one section
// that another uses (scrolling and refitting for the window procedure, the bilevel and strip painters for
// the slot painter). Internal to the image windows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "codec/formats/line_scaler.h"
#include "image_window_slots.h"
#include "imaging/dib_block.h"
#include "ui/canvas.h"
#include "ui/window_system.h"
#include "zarnbase/trace.h"

namespace imaging::windows {

using zarn::TraceAt;

inline constexpr int kOne = 2048;
inline constexpr size_t kBandLimit = 65536;  // the painters' working buffers stay within this

struct ModuleState {
  int displayForm = 3;
  int displayReduction = 0;
  int creating = -1;
  DisplaySlot* filling = nullptr;
  // The rubber band, shared by both windows.
  platform::ui::Point anchor, current;
  bool dragging = false;
  std::array<uint8_t, 768> paletteBuffer{};
};

ModuleState& State();
std::array<DisplaySlot, 2>& Slots();
bool ValidNumber(int window);
// The slot's window, when it still exists in the current window system.
bool IsOpen(DisplaySlot& slot);
// The class is registered once in each window system, and the display measured then.
void RegisterClassOnce(platform::ui::WindowSystem& ws);
int SlotIndexOf(platform::ui::HWND h);

// Scrolling (scrolling.cpp).
int Clamp32(int64_t v);
void ScrollSlot(DisplaySlot& slot, bool horizontal, int code, int position);
void PostKey(platform::ui::WindowSystem& ws, platform::ui::HWND h, uint32_t vk);
platform::ui::Rect BandRect(platform::ui::Point a, platform::ui::Point b);
// The bars go first: hiding them changes the window size, and the fit is for the size without them.
void Refit(DisplaySlot& slot);

// Bilevel pages, decoded on every paint (bilevel_pages.cpp).
void PaintBilevel(DisplaySlot& slot, platform::ui::Canvas& dc, int file);

// The codec's formats, decoded once into strips and scaled on every paint (codec_formats.cpp).
void TopLeftText(platform::ui::Canvas& dc, const char* text);
// Decodes the whole file into the slot's strips: true, or false with the codec's error text written.
bool DecodeIntoStrips(DisplaySlot& slot, platform::ui::Canvas& dc, int file);

// Output size of the strip painters: the image from the pan at the zoom, within the window.
struct Output {
  int width = 0, height = 0, buffer = 0;  // buffer: the width rounded up to 16
};

Output OutputOf(const codec::ImageView& v);

// The painters' common walk: source bands from the pan, scaled, each output row handed on.
template <class RowFn>
int WalkScaled(DisplaySlot& slot, const Output& out, int sourceRows, RowFn row) {
  const codec::ImageView& v = slot.view;
  const int bpp = slot.bytesPerPixel;
  const int length = std::min(v.length, static_cast<int>(slot.strips.size()) * kSlotStripRows);
  codec::ImgScaler sc{};
  sc.sourceWidth = static_cast<uint16_t>(v.width);
  sc.sourceHeight = static_cast<uint16_t>(length);
  sc.xFactor = static_cast<uint16_t>(std::clamp(v.zoomX, 1, 65535));
  sc.yFactor = static_cast<uint16_t>(std::clamp(v.zoomY, 1, 65535));
  sc.yStart = static_cast<uint16_t>(std::max(v.panY, 0));
  sc.xStart = static_cast<uint16_t>(std::max(v.panX, 0));
  sc.outputWidth = static_cast<uint16_t>(out.buffer);
  sc.outputHeight = static_cast<uint16_t>(out.height);
  if (codec::funcScaleInit(&sc, bpp == 3 ? 3 : 1) < 0) return 44;
  const size_t inRow = slot.stripRowBytes;
  const size_t outRow = static_cast<size_t>(out.buffer) * bpp;
  std::vector<uint8_t> in(inRow * sourceRows + 32);
  std::vector<uint8_t> scaled(outRow * (static_cast<size_t>(sourceRows) * sc.yFactor / kOne + 2) + 32);
  int produced = 0;
  for (int y = sc.yStart; y < length && produced < out.height; y += sourceRows) {
    const int n = std::min(sourceRows, length - y);
    for (int i = 0; i < n; ++i) {
      const int r = y + i;
      std::memcpy(in.data() + inRow * i, slot.strips[r / kSlotStripRows].get() + inRow * (r % kSlotStripRows),
                  inRow);
    }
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
int SourceRows(size_t inRowBytes, const Output& out, int zoomY, int bpp, size_t scaledExtra);
void WriteTable(DibBlock& dib, const std::vector<platform::ui::Colour>& palette);

// An 8-bit painter's band: rows stored bottom-up into a DIB of `bandRows`, drawn when full or at the end.
class IndexBands {
 public:
  IndexBands(platform::ui::Canvas& dc, const Output& out, std::vector<platform::ui::Colour> palette)
      : dc_(dc), out_(out), palette_(std::move(palette)) {}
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
  uint8_t* Row(int outputRow) {
    if (filled_ == 0) top_ = outputRow;
    return Pixels() + static_cast<size_t>(kRows - 1 - filled_) * stride_;
  }
  void Done() {
    if (++filled_ == kRows) Flush();
  }
  void Flush() {
    if (filled_ == 0) return;
    funcDrawDIBBand(dc_, {0, top_, out_.width, top_ + filled_}, *dib_, {0, kRows - filled_, 0, 0}, &palette_);
    filled_ = 0;
    Clear();
  }

 private:
  static constexpr int kRows = 32;
  uint8_t* Pixels() { return dib_->Bytes().data() + 40 + 1024; }
  void Clear() { std::memset(Pixels(), 0xFF, stride_ * kRows); }
  platform::ui::Canvas& dc_;
  Output out_;
  std::vector<platform::ui::Colour> palette_;
  std::optional<DibBlock> dib_;
  size_t stride_ = 0;
  int filled_ = 0;
  int top_ = 0;
};

}  // namespace imaging::windows
