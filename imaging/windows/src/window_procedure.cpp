// The image windows' scroll bars and window procedure: size, paint, keys, scrolling, the rubber band
// that zooms into the rectangle drawn and the right click that refits.
#include <cstdlib>

#include "codec/bilevel/view_transform.h"
#include "window_state.h"

namespace imaging {

using namespace windows;

// Each bar's range is the hidden part of the image along its axis, and its position is the pan. A
// range of 0 leaves the bar with nothing to scroll. Rotation swaps which axis a bar follows and
// reverses some bars. For example, width 1000, visible 400 and panX 100 give range 600 with
// position 100, or 500 reversed.
int funcSetSlotScrollBars(platform::ui::HWND h, DisplaySlot& slot) {
  platform::ui::WindowSystem& ws = *slot.ws;
  codec::ImageView& v = slot.view;
  codec::funcViewClampPan(&v);
  const int restX = std::max(v.width - v.visibleWidth, 0);
  const int restY = std::max(v.length - v.visibleHeight, 0);
  const bool wide = v.width > v.visibleWidth, tall = v.length > v.visibleHeight;
  // The range and position shown on the bar that moves along the image's x and y axes.
  struct Bar {
    int max, pos;
  };
  const Bar x{wide ? restX : 0, v.panX}, y{tall ? restY : 0, v.panY};
  const Bar xRev{x.max, restX - v.panX}, yRev{y.max, restY - v.panY};
  Bar horz, vert;
  switch (v.rotation) {
    case 1:
      horz = yRev, vert = x;
      break;
    case 2:
      horz = xRev, vert = yRev;
      break;
    case 3:
      horz = y, vert = xRev;
      break;
    default:
      horz = x, vert = y;
      break;
  }
  // Visibility is read before and after setting the ranges, so the caller learns whether the
  // client area changed.
  const bool hWas = ws.IsScrollBarShown(h, platform::ui::SB_HORZ),
             vWas = ws.IsScrollBarShown(h, platform::ui::SB_VERT);
  ws.SetScrollRange(h, platform::ui::SB_HORZ, 0, horz.max, false);
  if (horz.max > 0) ws.SetScrollPos(h, platform::ui::SB_HORZ, std::clamp(horz.pos, 0, horz.max), true);
  ws.SetScrollRange(h, platform::ui::SB_VERT, 0, vert.max, false);
  if (vert.max > 0) ws.SetScrollPos(h, platform::ui::SB_VERT, std::clamp(vert.pos, 0, vert.max), true);
  return hWas != ws.IsScrollBarShown(h, platform::ui::SB_HORZ) ||
                 vWas != ws.IsScrollBarShown(h, platform::ui::SB_VERT)
             ? 1
             : 0;
}

// The slot is found by window handle. During CreateWindow the handle isn't stored yet, so
// SlotIndexOf falls back to the slot being created, and WM_CREATE reaches it.
intptr_t ZARNImageWndProc(platform::ui::HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  platform::ui::WindowSystem* wsp = platform::ui::WindowSystem::Current();
  if (wsp == nullptr) return 0;
  platform::ui::WindowSystem& ws = *wsp;
  const int index = SlotIndexOf(h);
  if (index < 0) return ws.DefWindowProc(h, msg, wParam, lParam);
  DisplaySlot& slot = Slots()[index];
  ModuleState& st = State();
  codec::ImageView& v = slot.view;
  switch (msg) {
    case platform::ui::WM_CREATE:
      v.displayResX = ws.Display().dpiX;
      v.displayResY = ws.Display().dpiY;
      v.rotation = 0;
      return 0;
    case platform::ui::WM_SIZE: {
      // The width is rounded down to 16 and the height to 8. For example, 1000 by 603 becomes 992
      // by 600.
      const int w = static_cast<int>(platform::ui::LoWord(static_cast<uintptr_t>(lParam))) & ~15;
      const int hgt = static_cast<int>(platform::ui::HiWord(static_cast<uintptr_t>(lParam))) & ~7;
      const bool invalidate = (w != 0 && v.windowWidth < 65520) || (hgt != 0 && v.windowHeight < 65528);
      v.windowWidth = w;
      v.windowHeight = hgt;
      if (invalidate) ws.InvalidateRect(h, nullptr, false);
      return 0;
    }
    case platform::ui::WM_PAINT: {
      platform::ui::PaintContext pc = ws.BeginPaint(h);
      if (pc.canvas) {
        const platform::ui::Rect client = ws.GetClientRect(h);
        // repaint asks for one full white erase after the picture or window changed, and is
        // cleared once done.
        if (slot.repaint) {
          pc.canvas->FillRect(client, platform::ui::kWhite);
          slot.repaint = false;
        }
        if (slot.name.empty()) {
          pc.canvas->FillRect(client, platform::ui::kWhite);
        } else {
          // A bar shown or hidden changes the window size (and so the visible part and the other bar):
          // set them again until they hold, then paint with the new client area.
          for (int i = 0; i < 3 && funcSetSlotScrollBars(h, slot) == 1; ++i) {
          }
          // The painters draw through a fresh window canvas, taken after the bars may have resized
          // the client area.
          pc.canvas = ws.GetDC(h);
          funcPaintImageSlot(slot, *pc.canvas, h);
        }
      }
      ws.EndPaint(h, pc);
      return 0;
    }
    case platform::ui::WM_CLOSE:
      // The decoded data is freed before the window goes. slot.window is left for the caller or
      // IsOpen to clear.
      funcFreeImageSlot(slot);
      ws.DestroyWindow(h);
      return 0;
    case platform::ui::WM_KEYDOWN:
      PostKey(ws, h, static_cast<uint32_t>(wParam));
      return 0;
    case platform::ui::WM_HSCROLL:
    case platform::ui::WM_VSCROLL:
      if (!slot.name.empty())
        ScrollSlot(slot, msg == platform::ui::WM_HSCROLL, static_cast<int>(platform::ui::LoWord(wParam)),
                   static_cast<int>(platform::ui::HiWord(wParam)));
      return 0;
    case platform::ui::WM_LBUTTONDOWN: {
      // The drag state lives in the module state, so only one rubber band can be drawn across both
      // windows. The mouse is captured and the cursor confined to the client area in screen
      // coordinates.
      if (slot.name.empty() || st.dragging) return 0;
      st.anchor = st.current = platform::ui::PointFromLParam(lParam);
      st.dragging = true;
      ws.SetCapture(h);
      const platform::ui::Rect c = ws.GetClientRect(h);
      const platform::ui::Point o = ws.ClientToScreen(h, {0, 0});
      const platform::ui::Rect screen = c.Offset(o.x, o.y);
      ws.ClipCursor(&screen);
      return 0;
    }
    case platform::ui::WM_MOUSEMOVE: {
      if (!st.dragging) return 0;
      auto dc = ws.GetDC(h);
      if (dc) {
        // XOR drawing the old outline again erases it, and then the new outline is drawn.
        dc->XorOutline(BandRect(st.anchor, st.current));
        st.current = platform::ui::PointFromLParam(lParam);
        dc->XorOutline(BandRect(st.anchor, st.current));
      }
      return 0;
    }
    case platform::ui::WM_LBUTTONUP: {
      if (!st.dragging) return 0;
      if (auto dc = ws.GetDC(h)) dc->XorOutline(BandRect(st.anchor, st.current));
      st.current = platform::ui::PointFromLParam(lParam);
      st.dragging = false;
      ws.ClipCursor(nullptr);
      ws.ReleaseCapture();
      // Zooming happens only when the band spans more than 7 pixels in the window, and more than 7
      // image units, on either axis. A plain click therefore leaves the view alone.
      if (std::abs(st.current.x - st.anchor.x) > 7 || std::abs(st.current.y - st.anchor.y) > 7) {
        int x0, y0, x1, y1;
        codec::funcViewWindowToImage(&v, st.anchor.x, st.anchor.y, &x0, &y0);
        codec::funcViewWindowToImage(&v, st.current.x, st.current.y, &x1, &y1);
        if (std::abs(x1 - x0) > 7 || std::abs(y1 - y0) > 7) {
          codec::funcViewZoomToRect(&v, x0, y0, x1, y1);
          ws.InvalidateRect(h, nullptr, false);
        }
      }
      return 0;
    }
    case platform::ui::WM_RBUTTONDOWN:
      // A right click refits the whole image to the window.
      if (!slot.name.empty()) Refit(slot);
      return 0;
    default:
      return ws.DefWindowProc(h, msg, wParam, lParam);
  }
}

}  // namespace imaging
