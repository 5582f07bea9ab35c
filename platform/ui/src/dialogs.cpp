// Dialogs from templates (modeless and modal with its own loop), dialog keys, and message boxes built as
// dialogs.
#include <algorithm>

#include "window_record.h"

namespace platform::ui {
namespace {

// Maps a template control kind to the class name it is created with. A kind outside the switch
// falls back to a static control.
const char* ClassFor(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static:
      return "STATIC";
    case ControlKind::Edit:
      return "EDIT";
    case ControlKind::Button:
      return "BUTTON";
    case ControlKind::TreeView:
      return "SysTreeView32";
    case ControlKind::StatusBar:
      return "msctls_statusbar32";
  }
  return "STATIC";
}

// The class is registered on the first call to CreateDialogIndirect, and every dialog window after
// that shares it.
constexpr const char* kDialogClass = "#32770";

}  // namespace

// Dialog base units are the system font's average character width and height. Each is held to at
// least 1, so the divisions by them elsewhere never divide by zero.
Point WindowSystem::DialogBaseUnits() const {
  const auto m = SystemFont()->Metrics();
  return {std::max(1, m.averageCharWidth), std::max(1, m.height)};
}

// One horizontal dialog unit is a quarter of base x and one vertical unit an eighth of base y.
// With base {8,16}, the rect {10,10,50,30} becomes {20,20,100,60}. Each edge is truncated on its
// own.
Rect WindowSystem::DialogUnitsToPixels(const Rect& dlu) const {
  const Point b = DialogBaseUnits();
  return {dlu.left * b.x / 4, dlu.top * b.y / 8, dlu.right * b.x / 4, dlu.bottom * b.y / 8};
}

// Walks up the parent chain starting at h itself and returns the first window marked as a dialog.
// It returns null when h is unknown or no ancestor is a dialog.
HWND WindowSystem::DialogWindowOf(HWND h) const {
  for (const Window* w = Find(h); w; w = w->parent ? Find(w->parent) : nullptr)
    if (w->isDialog) return w->handle;
  return nullptr;
}

// Returns null when the module has no template by that name.
HWND WindowSystem::CreateDialog(HINSTANCE module, std::string_view name, HWND owner, DlgProc proc,
                                intptr_t param) {
  const DialogTemplate* t = FindDialog(module, name);
  return t ? CreateDialogIndirect(*t, owner, std::move(proc), param) : nullptr;
}

// Registers the class if needed, places a non-child dialog on screen and creates it hidden. It
// then adds the controls, picks a focus candidate and sends WM_INITDIALOG, and shows the dialog
// last, only if the template asks. It returns null if any step destroys or fails to create the
// dialog.
HWND WindowSystem::CreateDialogIndirect(const DialogTemplate& t, HWND owner, DlgProc proc, intptr_t param) {
  if (!classes_.count(kDialogClass)) {
    RegisterClass({kDialogClass,
                   [this](HWND h, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
                     Window* w = Find(h);
                     const DlgProc dp = w ? w->dlgProc : DlgProc{};
                     if (dp && dp(h, msg, wp, lp)) return msg == WM_ERASEBKGND ? 1 : 0;
                     if (msg == WM_CLOSE) {
                       SendMessage(h, WM_COMMAND, MakeWParam(IDCANCEL, 0), 0);
                       return 0;
                     }
                     return DefWindowProc(h, msg, wp, lp);
                   },
                   kLightGray});
  }
  // A child dialog keeps its template rect as coordinates in its parent's client area, with no
  // frame and no screen placement.
  const bool child = t.style & WS_CHILD;
  Rect r = DialogUnitsToPixels(t.dlu);
  if (!child) {
    // The template gives the client area; a captioned pop-up's frame and caption bar come around it.
    const bool framed = (t.style & WS_POPUP) && (t.style & WS_CAPTION) == WS_CAPTION;
    const int width = r.Width() + (framed ? 2 * kDialogFrame : 0);
    const int height = r.Height() + (framed ? 2 * kDialogFrame + CaptionHeight() : 0);
    const DisplayInfo d = Display();
    Point at{r.left, r.top};
    // DS_CENTER takes precedence over placing the dialog relative to its owner.
    if (t.style & DS_CENTER) {
      at = {(d.width - width) / 2, (d.height - height) / 2};
    } else if (owner != nullptr && Find(owner)) {
      // The template's position counts from the owner's client area, below its menu bar.
      const HWND top = GetTopLevel(owner);
      const Point origin = ClientToScreen(top, {0, 0});
      at = {origin.x + r.left, origin.y + r.top};
    }
    // Kept on the screen.
    at.x = std::max(0, std::min(at.x, d.width - width));
    at.y = std::max(0, std::min(at.y, d.height - height));
    r = {at.x, at.y, at.x + width, at.y + height};
  }
  // The window is created without WS_VISIBLE so the controls and WM_INITDIALOG are done before it
  // appears.
  const HWND h = CreateWindow(kDialogClass, t.caption, t.style & ~WS_VISIBLE, r, owner);
  if (!h) return nullptr;
  Window* w = Find(h);
  // This mark is what lets DialogWindowOf, EndDialog and IsDialogMessage recognise the window.
  w->isDialog = true;
  w->dlgProc = std::move(proc);
  for (const ControlTemplate& c : t.controls) {
    uint32_t style = WS_CHILD | (c.hidden ? 0 : WS_VISIBLE) | c.style;
    // An edit control always gets a border and a tab stop, whatever the template says.
    if (c.kind == ControlKind::Edit) style |= WS_BORDER | WS_TABSTOP;
    HWND ch = CreateWindow(ClassFor(c.kind), c.text, style, DialogUnitsToPixels(c.dlu), h, c.id);
    // If one control fails, the whole dialog is destroyed, so no partly built dialog is returned.
    if (!ch) {
      DestroyWindow(h);
      return nullptr;
    }
  }
  // The first control that takes input gets the focus when the procedure leaves it to the dialog.
  HWND first = nullptr;
  // Children are scanned in creation order. The first enabled edit, or the first enabled button
  // that is not a group box, becomes the candidate.
  for (HWND c : w->children) {
    const Window* cw = Find(c);
    if (cw && cw->enabled &&
        (cw->className == "edit" || (cw->className == "button" && (cw->style & 0xF) != BS_GROUPBOX))) {
      first = c;
      break;
    }
  }
  const DlgProc dp = w->dlgProc;
  // WM_INITDIALOG carries the candidate as wParam and the caller's param as lParam. A nonzero
  // return, or having no procedure at all, lets the dialog set the focus itself.
  const intptr_t focusDefault = dp ? dp(h, WM_INITDIALOG, reinterpret_cast<uintptr_t>(first), param) : 1;
  // The procedure may destroy the dialog while handling WM_INITDIALOG, so the handle is checked
  // again before it is used.
  if (!Find(h)) return nullptr;
  if (focusDefault && first) SetFocus(first);
  if (t.style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

// A missing template gives -1, the same value RunModal returns when the dialog does not end
// normally.
intptr_t WindowSystem::DialogBox(HINSTANCE module, std::string_view name, HWND owner, DlgProc proc,
                                 intptr_t param) {
  const DialogTemplate* t = FindDialog(module, name);
  return t ? DialogBoxIndirect(*t, owner, std::move(proc), param) : -1;
}

intptr_t WindowSystem::DialogBoxIndirect(const DialogTemplate& t, HWND owner, DlgProc proc, intptr_t param) {
  // The copy is forced to a hidden pop-up. That way CreateDialogIndirect places it on screen but
  // does not show it, and RunModal shows it.
  DialogTemplate modal = t;
  modal.style &= ~(WS_VISIBLE | WS_CHILD);
  modal.style |= WS_POPUP;
  const HWND dlg = CreateDialogIndirect(modal, owner, std::move(proc), param);
  if (!dlg) return -1;
  return RunModal(dlg);
}

// Shows the dialog, disables its owner and pumps messages until EndDialog marks it or it is
// destroyed. It then restores the owner, destroys the dialog and returns the result. The result is
// -1 unless EndDialog ran.
intptr_t WindowSystem::RunModal(HWND dlg) {
  Window* w = Find(dlg);
  // A dialog ended during WM_INITDIALOG is never shown.
  if (!w->ended) ShowWindow(dlg, SW_SHOW);
  const HWND owner = w->owner;
  // The owner's earlier state is recorded so that only an owner this call disabled is enabled
  // again.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, false);
  Msg m;
  // The handle is looked up again on every pass because any dispatched message may destroy the
  // dialog.
  while (Find(dlg) && !Find(dlg)->ended) {
    if (!GetMessage(&m)) {
      PostQuitMessage(static_cast<int>(m.wParam));  // the outer loop ends too
      break;
    }
    // IsDialogMessage declines only messages for windows outside this dialog. Those are translated
    // and dispatched here, so the owner and other windows still paint and receive input.
    if (!IsDialogMessage(dlg, m)) {
      TranslateMessage(m);
      DispatchMessage(m);
    }
  }
  intptr_t result = -1;
  if (Window* done = Find(dlg)) {
    // After a quit the dialog still exists but is not ended, so the result is -1 and the dialog is
    // destroyed.
    result = done->ended ? done->result : -1;
    if (ownerWasEnabled) EnableWindow(owner, true);
    DestroyWindow(dlg);
  } else if (ownerWasEnabled) {
    EnableWindow(owner, true);
  }
  return result;
}

// This only marks the dialog and hides it; RunModal's loop notices the mark and destroys the
// dialog. A modeless dialog is left hidden, not destroyed. The call returns false for a window
// that is not a dialog.
bool WindowSystem::EndDialog(HWND dlg, intptr_t result) {
  Window* w = Find(dlg);
  if (!w || !w->isDialog) return false;
  w->ended = true;
  w->result = result;
  ShowWindow(dlg, SW_HIDE);
  return true;
}

// Returns false only when the dialog is gone or the message is for a window outside it. Otherwise
// it consumes the message: Enter, Escape and Tab are handled here, and everything else is
// translated and dispatched here. Callers must not dispatch the message again.
bool WindowSystem::IsDialogMessage(HWND dlg, const Msg& m) {
  if (!Find(dlg) || DialogWindowOf(m.hwnd) != dlg) return false;
  if (m.message == WM_KEYDOWN) {
    const Window* w = Find(dlg);
    if (m.wParam == VK_RETURN) {
      // The focused push button, else the default push button, else IDOK.
      int id = IDOK;
      HWND ctrl = nullptr;
      const Window* f = Find(focus_);
      // Only a direct child with the focus counts. The mask requires button style bits 1 to 3 to
      // be clear, so the low type value is 0 or 1.
      if (f && f->parent == dlg && f->className == "button" && (f->style & 0xE) == 0) {
        id = f->ctrlId;
        ctrl = f->handle;
      } else {
        for (HWND c : w->children)
          if (const Window* cw = Find(c);
              cw && cw->className == "button" && (cw->style & 0xF) == BS_DEFPUSHBUTTON) {
            id = cw->ctrlId;
            ctrl = c;
            break;
          }
      }
      // lParam holds IdOf the chosen control. When the default falls back to IDOK, that is
      // IdOf(nullptr).
      SendMessage(dlg, WM_COMMAND, MakeWParam(static_cast<uint32_t>(id), BN_CLICKED),
                  static_cast<intptr_t>(IdOf(ctrl)));
      return true;
    }
    if (m.wParam == VK_ESCAPE) {
      SendMessage(dlg, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
      return true;
    }
    if (m.wParam == VK_TAB) {
      // A stop is a visible, enabled child with WS_TABSTOP, or any edit, or any button that is not
      // a group box. Shift is not consulted, so focus always moves forward.
      std::vector<HWND> stops;
      for (HWND c : w->children)
        if (const Window* cw = Find(c); cw && cw->visible && cw->enabled &&
                                        (cw->style & WS_TABSTOP || cw->className == "edit" ||
                                         (cw->className == "button" && (cw->style & 0xF) != BS_GROUPBOX)))
          stops.push_back(c);
      if (!stops.empty()) {
        auto it = std::find(stops.begin(), stops.end(), focus_);
        // If the focus is not on a stop, or is on the last one, it wraps to the first. With stops
        // A, B, C: focus on B moves to C, and focus on C moves to A.
        SetFocus(it == stops.end() || ++it == stops.end() ? stops.front() : *it);
      }
      return true;
    }
  }
  TranslateMessage(m);
  DispatchMessage(m);
  return true;
}

bool WindowSystem::SetDlgItemText(HWND dlg, int id, std::string_view text) {
  return SetWindowText(GetDlgItem(dlg, id), text);
}

// size counts a terminator slot, so at most size-1 characters come back, and size 0 gives an empty
// string. For example, "Hello" with size 3 gives "He".
std::string WindowSystem::GetDlgItemText(HWND dlg, int id, size_t size) const {
  std::string t = GetWindowText(GetDlgItem(dlg, id));
  if (size == 0) return {};
  if (t.size() > size - 1) t.resize(size - 1);
  return t;
}

// Returns false only when no control has that id. BM_SETCHECK is sent whatever the control's class
// is.
bool WindowSystem::CheckDlgButton(HWND dlg, int id, int check) {
  const HWND b = GetDlgItem(dlg, id);
  if (!b) return false;
  SendMessage(b, BM_SETCHECK, static_cast<uintptr_t>(check), 0);
  return true;
}

int WindowSystem::IsDlgButtonChecked(HWND dlg, int id) const {
  const Window* b = Find(GetDlgItem(dlg, id));
  return b ? b->check : 0;
}

// Checks the button whose id is check and unchecks the others in [first, last], skipping ids that
// have no control. It returns true only if check is in the range and exists. When first > last,
// nothing happens and it returns false.
bool WindowSystem::CheckRadioButton(HWND dlg, int first, int last, int check) {
  bool found = false;
  for (int id = first; id <= last; ++id) {
    if (!GetDlgItem(dlg, id)) continue;
    CheckDlgButton(dlg, id, id == check ? BST_CHECKED : BST_UNCHECKED);
    found = found || id == check;
  }
  return found;
}

int WindowSystem::MessageBox(HWND owner, std::string_view text, std::string_view caption, uint32_t flags) {
  const MessageBoxRecord record{owner, std::string(text), std::string(caption), flags};
  // When the backend supplies an answer, it is returned at once and no window is made.
  if (auto answer = backend_->AnswerMessageBox(record)) return *answer;
  std::vector<std::pair<int, const char*>> buttons;
  // The low four bits choose the buttons. Any value not listed gets a single OK.
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
      break;
    case MB_YESNO:
      buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}};
      break;
    default:
      buttons = {{IDOK, "OK"}};
      break;
  }
  // Lay the box out in dialog units from the text's size.
  const Point base = DialogBaseUnits();
  std::vector<std::string> lines;
  // The text is split on '\n'. Empty text gives one empty line, a trailing newline adds an empty
  // last line, and "a\nb" gives "a" and "b".
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    lines.emplace_back(
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  int textW = 0;
  for (const auto& l : lines) textW = std::max(textW, SystemFont()->Measure(l).width);
  // The icon the flags ask for, 32 pixels square, left of the text.
  const uint32_t icon = flags & 0xF0;
  const char* glyph = icon == MB_ICONQUESTION ? "?" : icon == MB_ICONEXCLAMATION ? "!" : nullptr;
  constexpr int kIconPixels = 32;
  // The icon's size in dialog units is rounded up, so converting back covers at least 32 pixels.
  // With base {8,16}, it is (128+7)/8 = 16 by (256+15)/16 = 16.
  const Point iconDlu = glyph != nullptr ? Point{(kIconPixels * 4 + base.x - 1) / base.x,
                                                 (kIconPixels * 8 + base.y - 1) / base.y}
                                         : Point{0, 0};
  // There is an 8-unit left margin, plus the icon's width and another 8-unit gap when an icon is
  // shown.
  const int textLeft = 8 + (glyph != nullptr ? iconDlu.x + 8 : 0);
  const int lineH = 8;
  // The width of the widest line is converted to dialog units with 4 units of slack. With base x
  // 8, 200 pixels gives 100+4 = 104.
  const int textDluW = textW * 4 / base.x + 4;
  // Each button takes 56 units: 50 wide plus a 6-unit gap, matching the loop below.
  const int buttonsW = static_cast<int>(buttons.size()) * 56;
  // For example, with no icon, a text width of 104 and two buttons: max(8+104+8, 112+16, 120) =
  // 128.
  const int width = std::max({textLeft + textDluW + 8, buttonsW + 16, 120});
  const int textH = std::max(static_cast<int>(lines.size()) * lineH, iconDlu.y);
  DialogTemplate t;
  t.name = "#messagebox";
  // A message box comes up in the middle of the screen.
  t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER;
  t.caption = std::string(caption);
  // The buttons span textH+18 to textH+32, which leaves 8 units under them in the textH+40 height.
  t.dlu = {0, 0, width, textH + 40};
  if (glyph != nullptr)
    t.controls.push_back({ControlKind::Static, -1, glyph, {8, 8, 8 + iconDlu.x, 8 + iconDlu.y}, SS_ICON});
  int y = 8;
  for (const auto& l : lines) {
    t.controls.push_back({ControlKind::Static, -1, l, {textLeft, y, width - 8, y + lineH}});
    y += lineH;
  }
  // The +3 splits the trailing 6-unit gap that buttonsW includes. With width 128 and two buttons,
  // x = 8+3 = 11, so the buttons cover 11 to 61 and 67 to 117.
  int x = (width - buttonsW) / 2 + 3;
  bool first = true;
  for (const auto& [id, label] : buttons) {
    t.controls.push_back({ControlKind::Button,
                          id,
                          label,
                          {x, textH + 18, x + 50, textH + 32},
                          (first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP});
    first = false;
    x += 56;
  }
  const bool hasCancel =
      std::any_of(buttons.begin(), buttons.end(), [](auto& b) { return b.first == IDCANCEL; });
  const bool okOnly = buttons.size() == 1;
  return static_cast<int>(DialogBoxIndirect(
      t, owner, [this, hasCancel, okOnly](HWND h, uint32_t msg, uintptr_t wp, intptr_t) -> intptr_t {
        // Returning 1 for WM_INITDIALOG lets the first button take the focus. Other non-command
        // messages return 0 and fall through to the class procedure.
        if (msg != WM_COMMAND) return msg == WM_INITDIALOG;
        const int id = static_cast<int>(LoWord(wp));
        // Escape or the close box: Cancel when the box has it, OK on an OK-only box, else nothing.
        if (id == IDCANCEL && !hasCancel) {
          if (okOnly) EndDialog(h, IDOK);
          return 1;
        }
        // Any positive command id ends the box, and that id becomes MessageBox's return value.
        if (id > 0) EndDialog(h, id);
        return 1;
      }));
}

}  // namespace platform::ui
