// Input: the cursor, mouse capture and key state, the mouse, keys, characters and closes the backend
// injects, routed to the window under the pointer or with the focus, and clicks on the menu bar and the
// scroll bars; also the beep and the profile file, which the layer passes on.
#include <algorithm>

#include "platform/ini.h"
#include "platform/thread.h"
#include "ui/window_system.h"
#include "window_record.h"

namespace platform::ui {

// ---- cursor, capture, keys, profile -------------------------------------------------------------------

void WindowSystem::MessageBeep(uint32_t type) {
  backend_->Beep(type);
}

// The backend is told about every change, and the previous cursor is returned.
Cursor WindowSystem::SetCursor(Cursor c) {
  const Cursor old = cursor_;
  cursor_ = c;
  backend_->SetCursor(c);
  return old;
}

// An unknown handle clears the capture, and the previous capture is still returned.
HWND WindowSystem::SetCapture(HWND h) {
  const HWND old = capture_;
  capture_ = Find(h) ? h : nullptr;
  return old;
}

void WindowSystem::ReleaseCapture() {
  capture_ = nullptr;
}

// The confinement is passed along with whichever window holds the capture at this moment.
void WindowSystem::ClipCursor(const Rect* screen) {
  backend_->ConfinePointer(capture_, screen);
}

// Only the high bit is set, so a key that is down reads negative as int16_t. Codes of 256 and
// above always read as up.
int16_t WindowSystem::GetKeyState(uint32_t vk) const {
  return vk < 256 && keys_[vk] ? static_cast<int16_t>(0x8000) : 0;
}

void WindowSystem::SetProfileFile(std::string path) {
  profileFile_ = std::move(path);
}

bool WindowSystem::WriteProfileString(const char* section, const char* key, const char* value) {
  return platform::WritePrivateProfileStringA(section, key, value, profileFile_.c_str());
}

// ---- input ----------------------------------------------------------------------------------------------

HWND WindowSystem::HitTest(Window* top, Point p, Point* client) {
  Window* w = top;
  Point origin{0, 0};  // w's window origin in the framebuffer
  for (;;) {
    const Rect a = ClientArea(w);
    const Point co{origin.x + a.left, origin.y + a.top};
    Window* next = nullptr;
    if (a.Offset(origin.x, origin.y).Contains(p)) {
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = Find(*it);
        if (c && c->visible && c->rect.Offset(co.x, co.y).Contains(p)) {
          next = c;
          break;
        }
      }
    }
    if (!next) {
      *client = {p.x - co.x, p.y - co.y};
      return w->handle;
    }
    origin = {co.x + next->rect.left, co.y + next->rect.top};
    w = next;
  }
}

// An open menu closes on a press in any other top-level, and that click is swallowed. A capture
// window gets every event in its own client coordinates, even if disabled. Otherwise a disabled or
// hidden top-level ignores input, a press outside the client area goes to NonClientClick, and the
// rest is posted to the window that was hit.
void WindowSystem::InjectMouse(HWND topLevel, Point p, uint32_t message) {
  Window* top = Find(topLevel);
  if (!top) return;
  const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN;
  if (menuPopup_ && press && topLevel != menuPopup_) {
    DestroyWindow(menuPopup_);  // a click elsewhere closes the open menu
    return;
  }
  if (capture_) {
    const Point o = ClientOriginInTopLevel(Find(capture_));
    // Every message except a move carries MK_LBUTTON, including the button release.
    PostMessage(capture_, message, message == WM_MOUSEMOVE ? 0 : MK_LBUTTON,
                MakeLParam(p.x - o.x, p.y - o.y));
    return;
  }
  if (!top->enabled || !top->visible) return;  // the owner of a modal dialog
  Point client;
  const HWND target = HitTest(top, p, &client);
  Window* w = Find(target);
  // A disabled innermost window swallows the event; it is not passed to its parent.
  if (!w->enabled) return;
  const Rect a = ClientArea(w);
  if (client.x < 0 || client.y < 0 || client.x >= a.Width() || client.y >= a.Height()) {
    // The client coordinates are turned back into window coordinates, which is what NonClientClick
    // expects.
    if (press) NonClientClick(w, {client.x + a.left, client.y + a.top});
    return;
  }
  PostMessage(target, message, press ? MK_LBUTTON : 0, MakeLParam(client.x, client.y));
}

// Keys and characters queue in the order they came; their window is chosen as each is taken (KeyboardTarget).
void WindowSystem::InjectKey(uint32_t vk, bool down) {
  // A key the queue cannot take still counts for GetKeyState.
  if (!PostInput(down ? WM_KEYDOWN : WM_KEYUP, vk) && vk < 256) keys_[vk] = down ? 1 : 0;
}

void WindowSystem::InjectChar(char c) {
  PostInput(WM_CHAR, static_cast<unsigned char>(c));
}

// The message is queued with the KeyboardInput() marker in place of a window and lParam 1. It
// returns false without waking the backend when the queue already holds kMaxPostedMessages.
bool WindowSystem::PostInput(uint32_t msg, uintptr_t wParam) {
  {
    std::lock_guard lock(queue_->m);
    if (queue_->posted.size() >= platform::kMaxPostedMessages) return false;
    queue_->posted.push_back({KeyboardInput(), msg, wParam, 1});
  }
  backend_->Wake();
  return true;
}

// The focus window wins if it exists. A character with no focus goes nowhere, and a key goes to
// the last visible, enabled window in topOrder_.
HWND WindowSystem::KeyboardTarget(uint32_t msg) const {
  if (Find(focus_)) return focus_;
  if (msg == WM_CHAR) return nullptr;
  // A key with no focus goes to the topmost enabled window in view.
  for (auto it = topOrder_.rbegin(); it != topOrder_.rend(); ++it) {
    Window* w = Find(HandleOf(*it));
    if (w && w->visible && w->enabled) return w->handle;
  }
  return nullptr;
}

void WindowSystem::InjectClose(HWND topLevel) {
  Window* w = Find(topLevel);
  // A disabled top-level, such as the owner of a modal dialog, ignores the close.
  if (w && w->enabled) PostMessage(topLevel, WM_CLOSE, 0, 0);
}

void WindowSystem::InjectResize(HWND topLevel, const Rect& screen) {
  Window* w = Find(topLevel);
  // Ignored for child windows, for an unchanged rect, and for an empty or inverted size. The
  // framebuffer takes the new outer size, and WM_SIZE is sent only when the client size actually
  // changed.
  if (!w || !w->IsTopLevel() || w->rect == screen || screen.Width() <= 0 || screen.Height() <= 0) return;
  const Rect oldClient = GetClientRect(topLevel);
  w->rect = screen;
  w->framebuffer->Resize(screen.Width(), screen.Height());
  InvalidateRect(topLevel, nullptr, true);
  if (!(GetClientRect(topLevel) == oldClient)) SendSize(w);
}

// wp is in window coordinates. The menu bar is tested first: titles start at x 6, each is its text
// width plus 12 wide, and the hit range is shifted 6 left. With text widths 30 and 40, the first
// title covers 0 to 41 and the second 42 to 93. It returns true only when a drop-down opened or a
// scroll bar was hit.
bool WindowSystem::NonClientClick(Window* w, Point wp) {
  const Rect client = ClientArea(w);
  if (w->menu && wp.y < MenuBarHeight()) {
    int x = 6;
    for (size_t i = 0; i < w->menu->popups.size(); ++i) {
      const int width = SystemFont()->Measure(StripMnemonic(w->menu->popups[i].text)).width + 12;
      if (wp.x >= x - 6 && wp.x < x + width - 6) {
        OpenDropDown(w, i);
        return true;
      }
      x += width;
    }
    return false;
  }
  // The vertical bar is checked first. Each bar lies beyond the client area's right or bottom
  // edge, across the client's extent.
  for (int bar : {SB_VERT, SB_HORZ}) {
    if (!w->BarShown(bar)) continue;
    const bool vert = bar == SB_VERT;
    const bool inBar = vert ? (wp.x >= client.right && wp.y >= client.top && wp.y < client.bottom)
                            : (wp.y >= client.bottom && wp.x >= client.left && wp.x < client.right);
    if (!inBar) continue;
    const int along = vert ? wp.y - client.top : wp.x - client.left;
    const int length = vert ? client.Height() : client.Width();
    const auto& b = w->bars[bar];
    // inner is the track minus two arrows and the thumb, and the thumb starts one arrow in plus
    // pos's share of inner. With a bar size of 10, a length of 100, range 0..100 and pos 50: inner
    // is 70 and the thumb starts at 45. Clicks at 0–9 scroll a line up, 90–99 a line down, 10–44 a
    // page up, 55–89 a page down, and 45–54 send nothing.
    const int inner = length - 3 * kScrollBarSize;
    const int thumb = kScrollBarSize + (inner > 0 ? (b.pos - b.min) * inner / std::max(1, b.max - b.min) : 0);
    int code = along < kScrollBarSize             ? SB_LINEUP
               : along >= length - kScrollBarSize ? SB_LINEDOWN
               : along < thumb                    ? SB_PAGEUP
               : along >= thumb + kScrollBarSize  ? SB_PAGEDOWN
                                                  : -1;
    // A click on the thumb sends no message but still counts as handled.
    if (code >= 0) SendMessage(w->handle, vert ? WM_VSCROLL : WM_HSCROLL, static_cast<uintptr_t>(code), 0);
    return true;
  }
  return false;
}

}  // namespace platform::ui
