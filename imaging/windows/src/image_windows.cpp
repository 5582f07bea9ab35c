// Image windows: two display slots, the window class and procedure, and the painters. Bilevel pages are
// decoded on every paint at the view's zoom (below 1:1 at two or four times the zoom, counted down into
// gray cells); the codec's formats are decoded once into strips of 16 rows and scaled on every paint.
//
// This file holds the API's calls; the rest sits beside it in files named after their parts.
#include "imaging/image_windows.h"

#include "imaging/image_files.h"
#include "imaging/tiff_read.h"
#include "window_state.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/status.h"

namespace imaging {

using namespace windows;

int ZARNStartImageWindow(platform::ui::HWND parent, int window) {
  return zarn::ApiFrame("ZARNStartImageWindow", [&] {
    TraceAt(1, "ZARNStartImageWindow(%d)", window);
    if (!ValidNumber(window)) return zarn::kInvalidWindow;
    platform::ui::WindowSystem* ws = platform::ui::WindowSystem::Current();
    if (ws == nullptr) return zarn::kCreateWindowError;
    RegisterClassOnce(*ws);
    DisplaySlot& slot = Slots()[window - 1];
    if (IsOpen(slot)) return zarn::kOpenWindowError;
    slot = DisplaySlot{};
    slot.ws = ws;
    slot.view.fileHandle = -1;
    ModuleState& st = State();
    st.creating = window - 1;
    try {
      const platform::ui::Rect area = ws->IsWindow(parent) ? ws->GetClientRect(parent) : platform::ui::Rect{};
      const platform::ui::HWND h =
          ws->CreateWindow(kImageWindowClass, kImageWindowClass,
                           platform::ui::WS_CHILD | platform::ui::WS_HSCROLL | platform::ui::WS_VSCROLL |
                               platform::ui::WS_CLIPSIBLINGS | platform::ui::WS_CLIPCHILDREN,
                           area, parent);
      if (h == nullptr) {
        st.creating = -1;
        return zarn::kCreateWindowError;
      }
      slot.window = h;
      ws->SetScrollRange(h, platform::ui::SB_HORZ, 0, 0, false);
      ws->SetScrollRange(h, platform::ui::SB_VERT, 0, 0, false);
      slot.parent = parent;
      slot.repaint = true;
      ws->ShowWindow(h, platform::ui::SW_SHOW);
      ws->UpdateWindow(h);
    } catch (...) {
      // The entry frame turns the failure (an allocation) into a status: leave neither the message routing
      // nor a half-made window behind, so that the start can be tried again.
      st.creating = -1;
      if (IsOpen(slot)) slot.ws->SendMessage(slot.window, platform::ui::WM_CLOSE);
      throw;
    }
    st.creating = -1;
    return 0;
  });
}

int ZARNCloseImageWindow(int window) {
  return zarn::ApiFrame("ZARNCloseImageWindow", [&] {
    TraceAt(1, "ZARNlose(%d)", window);
    if (!ValidNumber(window)) return zarn::kInvalidWindow;
    DisplaySlot& slot = Slots()[window - 1];
    if (!IsOpen(slot)) return zarn::kCloseWindowError;
    slot.ws->SendMessage(slot.window, platform::ui::WM_CLOSE);
    slot.window = nullptr;
    return 0;
  });
}

int ZARNSizeImageWindow(int window) {
  return zarn::ApiFrame("ZARNSizeImageWindow", [&] {
    TraceAt(1, "ZARNSizeImageWindow(%d)", window);
    if (!ValidNumber(window)) return zarn::kInvalidWindow;
    DisplaySlot& slot = Slots()[window - 1];
    if (!IsOpen(slot)) return zarn::kInvalidWindow;
    platform::ui::WindowSystem& ws = *slot.ws;
    const platform::ui::Rect parent =
        ws.IsWindow(slot.parent) ? ws.GetClientRect(slot.parent) : platform::ui::Rect{};
    const platform::ui::Rect at = ws.GetWindowRect(slot.window);
    ws.MoveWindow(slot.window, {at.left, at.top, at.left + parent.Width(), at.top + parent.Height()}, true);
    return 0;
  });
}

int ZARNSetImageMultPage(const char* fileName, int page, int window) {
  return zarn::ApiFrame("ZARNSetImageMultPage", [&] {
    TraceAt(2, "ZARNSetImageMultPage(%s,%d,%d)", fileName ? fileName : "", page, window);
    if (!ValidNumber(window)) return zarn::kInvalidWindow;
    DisplaySlot& slot = Slots()[window - 1];
    if (!IsOpen(slot)) return zarn::kInvalidWindow;
    platform::ui::WindowSystem& ws = *slot.ws;
    slot.decoded = false;
    if (fileName == nullptr || fileName[0] == '\0') {
      slot.name.clear();
      ws.InvalidateRect(slot.window, nullptr, true);
      slot.repaint = true;
      return 0;
    }
    slot.name = funcApplyFileNameRule(fileName);
    slot.page = page;
    if (slot.name.empty() || funcOpenImageFile(nullptr, slot.name.c_str(), &slot.view, page) != 0) {
      slot.name.clear();
      return zarn::kDisplayImageError;
    }
    Refit(slot);
    return 0;
  });
}

}  // namespace imaging
