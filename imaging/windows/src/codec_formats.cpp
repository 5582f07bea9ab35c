// The codec's formats: decoded once into strips of 16 rows through the display callbacks, then scaled
// band by band on every paint.
#include <memory>
#include <new>

#include "codec/core/img_dispatch.h"
#include "codec/core/img_error.h"
#include "imaging/mcu_callbacks.h"
#include "window_state.h"

namespace imaging::windows {

void TopLeftText(platform::ui::Canvas& dc, const char* text) {
  dc.TextOut(0, 0, text);
}

// Decodes the whole file into the slot's strips: true, or false with the codec's error text written.
bool DecodeIntoStrips(DisplaySlot& slot, platform::ui::Canvas& dc, int file) {
  ModuleState& st = State();
  funcFreeImageSlot(slot);
  slot.repaint = false;  // freeing marks it; this paint has already whitened what it had to
  codec::ImgDecompDesc d;
  auto fail = [&dc] {
    TopLeftText(dc, codec::funcImgErrorText(codec::funcGetImgError()));
    return false;
  };
  if (codec::funcInitDecompDesc(&d) < 0) return fail();
  d.handle = file;
  d.mcuAlloc = cbMcuAlloc;
  d.mcuGetPtr = cbMcuGetPtr;
  d.mcuFree = cbMcuFree;
  st.paletteBuffer.fill(0);
  d.palette = st.paletteBuffer.data();
  if (codec::funcInitDecomp(&d) < 0) return fail();
  const int mode = slot.view.decoderMode;
  slot.colourForm = st.displayForm;
  slot.reduction = st.displayReduction;
  if (d.bitsPerPixel <= 8) slot.colourForm = 0, slot.reduction = 2;
  if (mode == 1028 || (mode == 1029 && d.bitsPerPixel <= 8)) slot.colourForm = 1, slot.reduction = 0;
  slot.bytesPerPixel = d.bitsPerPixel > 8 && slot.colourForm == 3 ? 3 : 1;
  const int width = d.width;
  const int rows = std::min<int>(d.height, kSlotStripRows * kSlotMaxStrips);
  slot.stripRowBytes = static_cast<size_t>(width) * slot.bytesPerPixel;
  const int strips = (rows + kSlotStripRows - 1) / kSlotStripRows;
  for (int i = 0; i < strips; ++i) {
    std::unique_ptr<uint8_t[]> strip(new (std::nothrow) uint8_t[slot.stripRowBytes * kSlotStripRows + 32]());
    if (!strip) {
      slot.strips.clear();
      codec::imgFail(codec::kImgErrNoMemory);
      return fail();
    }
    slot.strips.push_back(std::move(strip));
  }
  d.outputColorMode = static_cast<uint8_t>(slot.colourForm);
  d.ditherMode = static_cast<uint8_t>(slot.reduction);
  d.display = slot.bytesPerPixel == 3 ? cbSlotStoreRowsRGB : cbSlotStoreRows8;
  d.scaleX = d.scaleY = kOne;
  d.windowLeft = d.windowTop = 0;
  d.windowWidth = d.width;
  d.windowHeight = d.height;
  SetSlotBeingFilled(&slot);
  const int r = codec::funcDecomp(&d);
  SetSlotBeingFilled(nullptr);
  if (r < 0) return fail();
  slot.decoded = true;
  if (slot.bytesPerPixel == 1) {
    try {
      slot.palette.assign(st.paletteBuffer.begin(), st.paletteBuffer.end());
    } catch (const std::bad_alloc&) {
      TraceAt(1, "Error: No memory for palette");
    }
  }
  return true;
}

}  // namespace imaging::windows
