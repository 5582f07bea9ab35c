// Scrolling the image windows: the scroll-bar codes and the keys that post them, the rubber band's
// rectangle, and the refit that a right click asks for.
#include "codec/bilevel/view_transform.h"
#include "window_state.h"

namespace imaging::windows {

// Saturates at the int limits instead of wrapping.
int Clamp32(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A line step moves a tenth of the window's extent along the bar and a page step moves half. For
// example, a 400-pixel extent gives 40 and 200. Top and bottom drag by 16000 times the zoom over
// kOne, and the zoom used is never below kOne.
void ScrollSlot(DisplaySlot& slot, bool horizontal, int code, int position) {
  codec::ImageView& v = slot.view;
  const int extent = horizontal ? v.windowWidth : v.windowHeight;
  const int zoom = std::max(horizontal ? v.zoomX : v.zoomY, kOne);
  const int far = Clamp32(int64_t{16000} * zoom / kOne);
  int delta = 0;
  switch (code) {
    case platform::ui::SB_LINEUP:
      delta = -extent / 10;
      break;
    case platform::ui::SB_LINEDOWN:
      delta = extent / 10;
      break;
    case platform::ui::SB_PAGEUP:
      delta = -extent / 2;
      break;
    case platform::ui::SB_PAGEDOWN:
      delta = extent / 2;
      break;
    case platform::ui::SB_TOP:
      delta = -far;
      break;
    case platform::ui::SB_BOTTOM:
      delta = far;
      break;
    case platform::ui::SB_THUMBPOSITION: {
      // The thumb position is in the bar's own units, which funcSetSlotScrollBars chose by
      // rotation. For a reversed bar, the pan is the rest minus the position, so position 0 on a
      // rotation-2 horizontal bar puts panX at width - visibleWidth.
      codec::funcViewClampPan(&v);  // the visible extent of the current window size
      const int restX = v.width - v.visibleWidth - position;
      const int restY = v.length - v.visibleHeight - position;
      if (horizontal) {
        switch (v.rotation) {
          case 1:
            v.panY = restY;
            break;
          case 2:
            v.panX = restX;
            break;
          case 3:
            v.panY = position;
            break;
          default:
            v.panX = position;
            break;
        }
      } else {
        switch (v.rotation) {
          case 1:
            v.panX = position;
            break;
          case 2:
            v.panY = restY;
            break;
          case 3:
            v.panX = restX;
            break;
          default:
            v.panY = position;
            break;
        }
      }
      // A position beyond the rest gives a negative pan, which is raised to 0 before the final
      // clamp.
      v.panX = std::max(v.panX, 0);
      v.panY = std::max(v.panY, 0);
      codec::funcViewClampPan(&v);
      slot.ws->InvalidateRect(slot.window, nullptr, false);
      return;
    }
    default:
      return;  // thumb tracking and the rest
  }
  if (horizontal)
    codec::funcViewDragPan(&v, delta, 0);
  else
    codec::funcViewDragPan(&v, 0, delta);
  slot.ws->InvalidateRect(slot.window, nullptr, false);
}

// Page Up, Page Down, Home and End go to the vertical bar, or to the horizontal one while Control
// is held. The arrows ignore Control. The message is posted, so the scroll runs later in the
// window procedure.
void PostKey(platform::ui::WindowSystem& ws, platform::ui::HWND h, uint32_t vk) {
  const bool ctrl = ws.GetKeyState(platform::ui::VK_CONTROL) < 0;
  uint32_t msg = platform::ui::WM_VSCROLL;
  int code = -1;
  switch (vk) {
    case platform::ui::VK_PRIOR:
      code = platform::ui::SB_PAGEUP;
      break;
    case platform::ui::VK_NEXT:
      code = platform::ui::SB_PAGEDOWN;
      break;
    case platform::ui::VK_HOME:
      code = platform::ui::SB_TOP;
      break;
    case platform::ui::VK_END:
      code = platform::ui::SB_BOTTOM;
      break;
    case platform::ui::VK_LEFT:
      msg = platform::ui::WM_HSCROLL, code = platform::ui::SB_LINEUP;
      break;
    case platform::ui::VK_RIGHT:
      msg = platform::ui::WM_HSCROLL, code = platform::ui::SB_LINEDOWN;
      break;
    case platform::ui::VK_UP:
      code = platform::ui::SB_LINEUP;
      break;
    case platform::ui::VK_DOWN:
      code = platform::ui::SB_LINEDOWN;
      break;
    default:
      return;
  }
  if (ctrl && vk != platform::ui::VK_LEFT && vk != platform::ui::VK_RIGHT && vk != platform::ui::VK_UP &&
      vk != platform::ui::VK_DOWN)
    msg = platform::ui::WM_HSCROLL;
  ws.PostMessage(h, msg, static_cast<uintptr_t>(code), 0);
}

// Accepts the corners in either order. It ends one past the larger coordinates so both points lie
// inside.
platform::ui::Rect BandRect(platform::ui::Point a, platform::ui::Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}

// The bars go first: hiding them changes the window size, and the fit is for the size without them.
void Refit(DisplaySlot& slot) {
  slot.ws->SetScrollRange(slot.window, platform::ui::SB_HORZ, 0, 0, false);
  slot.ws->SetScrollRange(slot.window, platform::ui::SB_VERT, 0, 0, false);
  codec::funcViewFitImage(&slot.view);
  slot.ws->InvalidateRect(slot.window, nullptr, true);
  slot.repaint = true;
}

}  // namespace imaging::windows
