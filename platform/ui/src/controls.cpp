// The controls the layer draws itself (static, edit, button kinds, tree view, status bar), the drop-down
// menu and accelerator translation.
#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "window_record.h"

namespace platform::ui {
namespace {

// Side in pixels of the square that holds a check box's box or a radio button's disc; the label
// starts kBoxSize + 4 pixels from the left.
constexpr int kBoxSize = 12;  // check and radio marks

// Offsets come from the measured text size with integer halving, so an odd spare pixel falls to
// the right and below; text wider or taller than the rectangle gets a negative offset and starts
// left of or above it.
void DrawCentred(Canvas& dc, const Rect& r, std::string_view t, Colour ink) {
  const auto size = dc.Font().Measure(t);
  dc.TextOut(r.left + (r.Width() - size.width) / 2, r.top + (r.Height() - size.height) / 2, t, ink);
}

// A radio button's round mark: a white disc in a ring, a black dot inside when checked.
void DrawRadioMark(Canvas& dc, int top, Colour ink, bool checked) {
  // For 12 pixels the centre is 5.5 and the outer radius 6, so pixel (0,0) has d2 = 60.5 > 36 and
  // is skipped, leaving the corners to the background. Pixel (0,5) has d2 = 30.5 ≥ 4.8² and takes
  // the ring's ink. Pixel (5,5) has d2 = 0.5 ≤ 2.6² and turns black when checked.
  const double centre = (kBoxSize - 1) / 2.0;
  const double outer = kBoxSize / 2.0;
  for (int y = 0; y < kBoxSize; ++y) {
    for (int x = 0; x < kBoxSize; ++x) {
      const double dx = x - centre, dy = y - centre;
      const double d2 = dx * dx + dy * dy;
      if (d2 > outer * outer) continue;
      Colour c = kWhite;
      if (d2 >= (outer - 1.2) * (outer - 1.2)) c = ink;
      if (checked && d2 <= 2.6 * 2.6) c = kBlack;
      dc.FillRect({x, top + y, x + 1, top + y + 1}, c);
    }
  }
}

// A message box's icon in a square of `size` pixels: a blue disc with a white question mark, or a yellow
// triangle with a black exclamation mark.
void DrawIcon(Canvas& dc, int size, std::string_view glyph) {
  // Only the glyph "?" selects the blue disc; every other glyph gets the yellow triangle.
  const bool question = glyph == "?";
  const Colour fill = question ? Rgb(0, 0, 0xC0) : Rgb(0xFF, 0xD8, 0);
  const double half = size / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Each pixel is sampled at its centre (+0.5), so the shape is symmetric about the middle of
      // the square.
      const double dx = x + 0.5 - half, dy = y + 0.5 - half;
      // The triangle stands on the square's base with its apex at the top middle.
      const bool inside = question ? dx * dx + dy * dy <= half * half : y + 0.5 >= 2.0 * std::abs(dx);
      if (inside) dc.FillRect({x, y, x + 1, y + 1}, fill);
    }
  }
  const Colour ink = question ? kWhite : kBlack;
  const auto text = dc.Font().Measure(glyph);
  // The exclamation mark drops by size / 8 into the wider lower part of the triangle: 4 pixels for
  // a 32-pixel icon.
  const int x = (size - text.width) / 2, y = (size - text.height) / 2 + (question ? 0 : size / 8);
  // Drawn twice a pixel apart, so the mark reads bold at the system font's size.
  dc.TextOut(x, y, glyph, ink);
  dc.TextOut(x + 1, y, glyph, ink);
}

}  // namespace

// Window procedures of the built-in classes; friends of the window system.
struct Controls {
  // Only painting is handled here. The low four style bits select the icon form, drawn in a square
  // that fits the client's shorter side, with the window text as its glyph; any other static
  // prints its text at the client origin with mnemonic marks removed.
  static intptr_t Static(WindowSystem& ws, HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg != WM_PAINT) return ws.DefWindowProc(h, msg, wp, lp);
    PaintContext pc = ws.BeginPaint(h);
    if ((ws.GetStyle(h) & 0xF) == SS_ICON) {
      const Rect c = ws.GetClientRect(h);
      DrawIcon(*pc.canvas, std::min(c.Width(), c.Height()), ws.GetWindowText(h));
    } else {
      pc.canvas->TextOut(0, 0, StripMnemonic(ws.GetWindowText(h)), kBlack);
    }
    ws.EndPaint(h, pc);
    return 0;
  }

  // Holds its text in the window record. Find fails while the window is being torn down, and
  // messages that arrive then are ignored.
  static intptr_t Edit(WindowSystem& ws, HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    WindowSystem::Window* w = ws.Find(h);
    if (!w) return 0;  // being destroyed
    switch (msg) {
      case WM_LBUTTONDOWN:
        // Takes the focus on a click, so the characters typed next are routed to this control.
        ws.SetFocus(h);
        return 0;
      case WM_CHAR: {
        // Converting to unsigned char keeps bytes above 127 from turning negative, so they pass
        // the printable test.
        const auto c = static_cast<unsigned char>(wp);
        // Backspace removes one char. Other control codes and DEL return with no repaint and no
        // notification.
        if (c == VK_BACK) {
          if (!w->text.empty()) w->text.pop_back();
        } else if (c >= 32 && c != 127) {
          w->text += static_cast<char>(c);
        } else {
          return 0;
        }
        // Every accepted change repaints the whole control. The parent then gets EN_CHANGE, with
        // the control id in the low word and the handle's id in lParam.
        ws.InvalidateRect(h, nullptr, true);
        ws.SendMessage(w->parent, WM_COMMAND, MakeWParam(static_cast<uint32_t>(w->ctrlId), EN_CHANGE),
                       static_cast<intptr_t>(IdOf(h)));
        return 0;
      }
      case WM_PAINT: {
        PaintContext pc = ws.BeginPaint(h);
        const Rect c = ws.GetClientRect(h);
        pc.canvas->FillRect(c, w->enabled ? kWhite : kLightGray);
        // The text sits 2 pixels in and is centred vertically by the font height, clamped to 0
        // when the control is shorter than a line. Example: a height of 20 with a 13-pixel font
        // gives y = 3.
        pc.canvas->TextOut(2, std::max(0, (c.Height() - pc.canvas->Font().Metrics().height) / 2), w->text);
        ws.EndPaint(h, pc);
        return 0;
      }
      default:
        return ws.DefWindowProc(h, msg, wp, lp);
    }
  }

  // The mouse release, the space key and BM_CLICK all go through here. The state changes before
  // BN_CLICKED is sent, so the parent reads the new check. Kinds other than automatic check boxes
  // and radio buttons only notify.
  static void Click(WindowSystem& ws, WindowSystem::Window* w) {
    const uint32_t kind = w->style & 0xF;
    const HWND h = w->handle;
    if (kind == BS_AUTOCHECKBOX) {
      w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      ws.InvalidateRect(h, nullptr, true);
    } else if (kind == BS_AUTORADIOBUTTON) {
      // The other automatic radio buttons of the group lose their mark.
      if (WindowSystem::Window* p = ws.Find(w->parent)) {
        auto& sib = p->children;
        auto self = std::find(sib.begin(), sib.end(), h);
        // The walk goes back to the nearest sibling with WS_GROUP, or to the first child, then
        // forward up to the next WS_GROUP sibling. Example: with children A(WS_GROUP) B C
        // D(WS_GROUP), a click on C visits A, B and C. The clicked button may be cleared too and
        // is checked again below.
        auto first = self;
        while (first != sib.begin() && !(ws.GetStyle(*first) & WS_GROUP)) --first;
        for (auto it = first; it != sib.end(); ++it) {
          if (it != first && (ws.GetStyle(*it) & WS_GROUP)) break;
          WindowSystem::Window* s = ws.Find(*it);
          if (s && s->className == "button" && (s->style & 0xF) == BS_AUTORADIOBUTTON && s->check) {
            s->check = BST_UNCHECKED;
            ws.InvalidateRect(*it, nullptr, true);
          }
        }
      }
      w->check = BST_CHECKED;
      ws.InvalidateRect(h, nullptr, true);
    }
    ws.SendMessage(w->parent, WM_COMMAND, MakeWParam(static_cast<uint32_t>(w->ctrlId), BN_CLICKED),
                   static_cast<intptr_t>(IdOf(h)));
  }

  // The kind comes from the low four style bits. Group boxes ignore clicks, the space key and
  // BM_CLICK.
  static intptr_t Button(WindowSystem& ws, HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    WindowSystem::Window* w = ws.Find(h);
    if (!w) return 0;  // being destroyed
    const uint32_t kind = w->style & 0xF;
    switch (msg) {
      case WM_LBUTTONDOWN:
        if (kind == BS_GROUPBOX) return 0;
        // The capture delivers the release even when the pointer has left the button.
        w->pressed = true;
        ws.SetCapture(h);
        ws.SetFocus(h);
        ws.InvalidateRect(h, nullptr, true);
        return 0;
      case WM_LBUTTONUP: {
        // A release without a press here is ignored. A click counts only when the release point is
        // inside the client area, so dragging off the button cancels it.
        if (!w->pressed) return 0;
        w->pressed = false;
        if (ws.GetCapture() == h) ws.ReleaseCapture();
        ws.InvalidateRect(h, nullptr, true);
        if (ws.GetClientRect(h).Contains(PointFromLParam(lp))) Click(ws, w);
        return 0;
      }
      case WM_KEYDOWN:
        // The space key clicks once on key down, without showing the pressed look.
        if (wp == VK_SPACE && kind != BS_GROUPBOX) Click(ws, w);
        return 0;
      case BM_CLICK:
        if (kind != BS_GROUPBOX) Click(ws, w);
        return 0;
      case BM_GETCHECK:
        return w->check;
      case BM_SETCHECK:
        // Repaints only on a change. wParam is stored as given, and any nonzero value draws a
        // mark.
        if (w->check != static_cast<int>(wp)) {
          w->check = static_cast<int>(wp);
          ws.InvalidateRect(h, nullptr, true);
        }
        return 0;
      case WM_PAINT: {
        PaintContext pc = ws.BeginPaint(h);
        Canvas& dc = *pc.canvas;
        const Rect c = ws.GetClientRect(h);
        const std::string t = StripMnemonic(w->text);
        const Colour ink = w->enabled ? kBlack : kGray;
        const int textH = dc.Font().Metrics().height;
        if (kind == BS_GROUPBOX) {
          // The frame starts half a text line down, so the caption at x = 8 sits on the top edge.
          // The caption's light-gray background breaks the frame line behind it.
          dc.FrameRect({0, textH / 2, c.right, c.bottom}, kGray);
          const Colour bg = kLightGray;
          dc.TextOut(8, 0, t, ink, &bg);
        } else if (kind == BS_AUTOCHECKBOX || kind == BS_AUTORADIOBUTTON) {
          const int top = (c.Height() - kBoxSize) / 2;
          if (kind == BS_AUTORADIOBUTTON) {
            DrawRadioMark(dc, top, ink, w->check != 0);
          } else {
            const Rect box{0, top, kBoxSize, top + kBoxSize};
            dc.FillRect(box, kWhite);
            dc.FrameRect(box, ink);
            // The mark is a black square inset by 3 pixels; for a 12-pixel box it is 6 by 6.
            if (w->check) dc.FillRect({3, top + 3, kBoxSize - 3, top + kBoxSize - 3}, kBlack);
          }
          dc.TextOut(kBoxSize + 4, (c.Height() - textH) / 2, t, ink);
        } else {
          // Shows gray while pressed. The default button gets a second frame 1 pixel in, and the
          // focused button a dark-gray frame 3 pixels in.
          dc.FillRect(c, w->pressed ? kGray : kLightGray);
          dc.FrameRect(c, kBlack);
          if (kind == BS_DEFPUSHBUTTON) dc.FrameRect({1, 1, c.right - 1, c.bottom - 1}, kBlack);
          if (ws.GetFocus() == h) dc.FrameRect({3, 3, c.right - 3, c.bottom - 3}, kDarkGray);
          DrawCentred(dc, c, t, ink);
        }
        ws.EndPaint(h, pc);
        return 0;
      }
      case WM_ERASEBKGND: {
        // Fills with the parent's background so check boxes, radio buttons and group boxes blend
        // into their dialog; light gray is used when the parent is gone. Returning 1 reports the
        // background as erased.
        auto dc = ws.GetDC(h);
        const WindowSystem::Window* p = ws.Find(w->parent);
        dc->FillRect(ws.GetClientRect(h), p ? p->background : kLightGray);
        return 1;
      }
      default:
        return ws.DefWindowProc(h, msg, wp, lp);
    }
  }

  // Rows come depth-first from TreeRows, each indented 16 pixels per level and spaced by the font
  // height plus 2, starting at y = 2.
  static intptr_t Tree(WindowSystem& ws, HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg != WM_PAINT) return ws.DefWindowProc(h, msg, wp, lp);
    PaintContext pc = ws.BeginPaint(h);
    const int rowH = pc.canvas->Font().Metrics().height + 2;
    int y = 2;
    for (const auto& [depth, t] : ws.TreeRows(h)) {
      pc.canvas->TextOut(4 + depth * 16, y, t);
      y += rowH;
    }
    ws.EndPaint(h, pc);
    return 0;
  }

  // One line of text, 4 pixels in and centred vertically on a framed light-gray bar.
  static intptr_t StatusBar(WindowSystem& ws, HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg != WM_PAINT) return ws.DefWindowProc(h, msg, wp, lp);
    PaintContext pc = ws.BeginPaint(h);
    const Rect c = ws.GetClientRect(h);
    pc.canvas->FillRect(c, kLightGray);
    pc.canvas->FrameRect(c, kGray);
    pc.canvas->TextOut(4, std::max(0, (c.Height() - pc.canvas->Font().Metrics().height) / 2),
                       ws.GetWindowText(h));
    ws.EndPaint(h, pc);
    return 0;
  }

  // The drop-down of a menu bar: one row per item, separators as thin rows.
  static intptr_t DropDown(WindowSystem& ws, HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    // userData holds the MenuPopup that OpenDropDown set, taken from the frame's menu.
    WindowSystem::Window* w = ws.Find(h);
    if (!w) return 0;  // being destroyed
    const auto* popup = reinterpret_cast<const MenuPopup*>(w->userData);
    const int rowH = SystemFont()->Metrics().height + 6;
    switch (msg) {
      case WM_LBUTTONUP: {
        // The hit test mirrors the painting: minus 2 for the top margin, 6 per separator and the
        // font height plus 6 per item. Example: with a 13-pixel font and items Open, separator,
        // Exit, a click at y = 30 gives 28; Open covers 0–18, the separator 19–24 and Exit from
        // 25, so Exit is chosen.
        const int y = PointFromLParam(lp).y - 2;
        int top = 0;
        for (const auto& item : popup->items) {
          const int height = item.text.empty() ? 6 : rowH;
          if (y >= top && y < top + height) {
            if (item.text.empty()) return 0;
            // The frame is read before the drop-down is destroyed. The command is posted, so it is
            // dispatched after the drop-down is gone. Clicks on a separator or below the last item
            // leave the menu open.
            const HWND frame = ws.menuOwner_;
            ws.DestroyWindow(h);
            ws.PostMessage(frame, WM_COMMAND, MakeWParam(static_cast<uint32_t>(item.id), 0), 0);
            return 0;
          }
          top += height;
        }
        return 0;
      }
      case WM_PAINT: {
        PaintContext pc = ws.BeginPaint(h);
        const Rect c = ws.GetClientRect(h);
        pc.canvas->FillRect(c, kLightGray);
        pc.canvas->FrameRect(c, kBlack);
        int top = 2;
        for (const auto& item : popup->items) {
          if (item.text.empty()) {
            pc.canvas->FillRect({4, top + 2, c.right - 4, top + 3}, kGray);
            top += 6;
          } else {
            pc.canvas->TextOut(10, top + 3, StripMnemonic(item.text));
            top += rowH;
          }
        }
        ws.EndPaint(h, pc);
        return 0;
      }
      default:
        return ws.DefWindowProc(h, msg, wp, lp);
    }
  }
};

// Each built-in procedure is wrapped in a lambda that captures this, so it receives the window
// system. The colour given is the class background.
void WindowSystem::RegisterControlClasses() {
  auto reg = [this](const char* name, Colour bg,
                    intptr_t (*fn)(WindowSystem&, HWND, uint32_t, uintptr_t, intptr_t)) {
    RegisterClass(
        {name, [this, fn](HWND h, uint32_t m, uintptr_t wp, intptr_t lp) { return fn(*this, h, m, wp, lp); },
         bg});
  };
  reg("STATIC", kLightGray, &Controls::Static);
  reg("EDIT", kWhite, &Controls::Edit);
  reg("BUTTON", kLightGray, &Controls::Button);
  reg("SysTreeView32", kWhite, &Controls::Tree);
  reg("msctls_statusbar32", kLightGray, &Controls::StatusBar);
  reg("#32768", kLightGray, &Controls::DropDown);
}

// Only one drop-down exists at a time. Its left edge starts at x = 6 and moves by each earlier
// title's width plus 12, then back 6. Example: earlier titles 24 and 30 wide put popup 2 at x =
// 84, so its edge is 78 pixels from the frame's left.
void WindowSystem::OpenDropDown(Window* frame, size_t popupIndex) {
  if (menuPopup_) DestroyWindow(menuPopup_);
  const MenuPopup& popup = frame->menu->popups[popupIndex];
  const auto font = SystemFont();
  int x = 6;
  for (size_t i = 0; i < popupIndex; ++i)
    x += font->Measure(StripMnemonic(frame->menu->popups[i].text)).width + 12;
  // At least 60 pixels wide, or the widest item plus 24. The height uses the same row sizes as
  // DropDown, plus 4 for the margins.
  int width = 60, height = 4;
  for (const auto& item : popup.items) {
    width = std::max(width, font->Measure(StripMnemonic(item.text)).width + 24);
    height += item.text.empty() ? 6 : font->Metrics().height + 6;
  }
  // Placed in screen coordinates just below the frame's menu bar. The zero right and bottom of r
  // are never used.
  const Rect r{frame->rect.left + x - 6, frame->rect.top + MenuBarHeight(), 0, 0};
  menuOwner_ = frame->handle;
  const HWND h =
      CreateWindow("#32768", "", WS_POPUP, {r.left, r.top, r.left + width, r.top + height}, frame->handle);
  // The popup pointer is set after CreateWindow yet before any paint, since WM_PAINT is generated
  // only from the loop.
  SetUserData(h, reinterpret_cast<intptr_t>(&popup));
  ShowWindow(h, SW_SHOW);
  menuPopup_ = h;
}

// Virtual-key entries match WM_KEYDOWN with exactly the recorded Ctrl and Shift state; other
// entries match WM_CHAR by character alone. Example: a Ctrl+O entry fires on Ctrl+O but not on
// Ctrl+Shift+O. The first match sends WM_COMMAND with 1 in the high word and returns true, so the
// caller skips translating and dispatching.
bool WindowSystem::TranslateAccelerator(HWND h, const AcceleratorTable* table, const Msg& m) {
  if (!table || !Find(h) || (m.message != WM_KEYDOWN && m.message != WM_CHAR)) return false;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  for (const Accelerator& a : table->entries) {
    bool hit;
    if (a.flags & FVIRTKEY) {
      hit = m.message == WM_KEYDOWN && m.wParam == a.key && ctrl == bool(a.flags & FCONTROL) &&
            shift == bool(a.flags & FSHIFT);
    } else {
      hit = m.message == WM_CHAR && m.wParam == a.key;
    }
    if (hit) {
      SendMessage(h, WM_COMMAND, MakeWParam(static_cast<uint32_t>(a.command), 1), 0);
      return true;
    }
  }
  return false;
}

// Item ids come from one counter shared by every tree and start at 1, so 0 is left for the root
// and for failure. An item whose parent id is not in this tree never appears in TreeRows.
uintptr_t WindowSystem::TreeInsert(HWND tree, uintptr_t parentItem, std::string_view text) {
  Window* w = Find(tree);
  if (!w) return 0;
  const uintptr_t id = nextTreeItem_++;
  w->items.push_back({id, parentItem, std::string(text)});
  InvalidateRect(tree, nullptr, true);
  return id;
}

// The counter is not reset, so ids stay unique after a clear.
void WindowSystem::TreeClear(HWND tree) {
  if (Window* w = Find(tree)) {
    w->items.clear();
    InvalidateRect(tree, nullptr, true);
  }
}

// Pre-order from the root id 0, siblings in insertion order. Example: items 1(0,"A"), 2(1,"B") and
// 3(0,"C") give (0,A), (1,B), (0,C).
std::vector<std::pair<int, std::string>> WindowSystem::TreeRows(HWND tree) const {
  std::vector<std::pair<int, std::string>> rows;
  const Window* w = Find(tree);
  if (!w) return rows;
  std::function<void(uintptr_t, int)> visit = [&](uintptr_t parent, int depth) {
    for (const auto& item : w->items)
      if (item.parent == parent) {
        rows.emplace_back(depth, item.text);
        visit(item.id, depth + 1);
      }
  };
  visit(0, 0);
  return rows;
}

}  // namespace platform::ui
