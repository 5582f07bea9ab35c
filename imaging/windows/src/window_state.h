// What the image windows' files share: the module state, the two slots, and the helpers of one section
// that another uses (scrolling and refitting for the window procedure, the bilevel painter and the strip
// decoder for the slot painter). Internal to the image windows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

}  // namespace imaging::windows
