// Scroll bars: range and position of a window's horizontal and vertical bar, and whether it shows.
#include <algorithm>

#include "ui/window_system.h"
#include "window_record.h"

namespace platform::ui {

// bar is used as an index, so only SB_HORZ and SB_VERT are accepted. The position is clamped into
// the new range whichever way round min and max are given. If the client area changed because a
// bar appeared or vanished, WM_SIZE is sent and the whole window invalidated. Otherwise only the
// frame is repainted, and only when asked and the window is visible.
bool WindowSystem::SetScrollRange(HWND h, int bar, int min, int max, bool redraw) {
  Window* w = Find(h);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return false;
  const Rect before = GetClientRect(h);
  auto& b = w->bars[bar];
  b.min = min;
  b.max = max;
  b.pos = std::clamp(b.pos, std::min(min, max), std::max(min, max));
  if (!(GetClientRect(h) == before)) {
    SendSize(w);
    InvalidateRect(h, nullptr, true);
  } else if (redraw && w->visible) {
    PaintNonClient(w);
  }
  return true;
}

// Returns the previous position. With range 0..10, a request for 15 stores 10 and returns the old
// value.
int WindowSystem::SetScrollPos(HWND h, int bar, int pos, bool redraw) {
  Window* w = Find(h);
  if (!w || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  auto& b = w->bars[bar];
  const int old = b.pos;
  b.pos = std::clamp(pos, std::min(b.min, b.max), std::max(b.min, b.max));
  if (redraw && w->BarShown(bar)) PaintNonClient(w);
  return old;
}

int WindowSystem::GetScrollPos(HWND h, int bar) const {
  const Window* w = Find(h);
  return w && (bar == SB_HORZ || bar == SB_VERT) ? w->bars[bar].pos : 0;
}

// Returns false for an unknown window or an invalid bar value.
bool WindowSystem::IsScrollBarShown(HWND h, int bar) const {
  const Window* w = Find(h);
  return w && (bar == SB_HORZ || bar == SB_VERT) && w->BarShown(bar);
}

}  // namespace platform::ui
