/*
 * Shows each diagnostics view as a modeless dialog with a tree, a row of buttons and a status bar.
 * A view may report changes from any thread: Changed records it and posts a refresh to a hidden
 * host window. On the window thread, Refresh creates the dialog when it is missing and copies the
 * rows, status, button states and visibility into it. Presses and closes go back to the view
 * outside the mutex that guards dialogs_ and pressing_. Detach waits for a press to finish, then
 * removes the view and closes its dialog.
 */
#include "ui/diagnostics_dialog_host.h"

#include <algorithm>

namespace platform::ui {
namespace {

// The view pointer in lParam is looked up in dialogs_ before use, so a refresh for a detached view
// does nothing.
constexpr uint32_t kRefresh = WM_USER + 2;  // lParam: the view
constexpr int kStatusBar = 1026;
// Same order as the labels in Template.
constexpr int kButtons[] = {1016, 1018, 1019, 1021, 1022, 1023, 1024};

}  // namespace

// Built once on first use, in dialog units. The first button is 70 wide and the rest 38, spaced 3
// apart, so they start at x = 4, 77, 118, 159 and so on.
const DialogTemplate& DiagnosticsDialogHost::Template() {
  static const DialogTemplate t = [] {
    DialogTemplate d{"1005", WS_POPUP | WS_CAPTION, {40, 40, 360, 250}, "Scanner Diagnostic Information", {}};
    d.controls.push_back({ControlKind::TreeView, 1025, "", {4, 4, 316, 170}, WS_BORDER});
    const char* labels[] = {
        "&Copy to Clipboard", "Close", "Realtime Monitor", "Diagnostics", "Clean", "Eject", "Clear"};
    int x = 4;
    for (size_t i = 0; i < std::size(kButtons); ++i) {
      const int w = i == 0 ? 70 : 38;
      d.controls.push_back(
          {ControlKind::Button, kButtons[i], labels[i], {x, 174, x + w, 188}, BS_PUSHBUTTON});
      x += w + 3;
    }
    d.controls.push_back({ControlKind::StatusBar, kStatusBar, "", {0, 196, 320, 210}});
    return d;
  }();
  return t;
}

// The class is registered before the window is made. Becoming the diagnostics host comes last, so
// reports arrive only once hostWindow_ exists.
DiagnosticsDialogHost::DiagnosticsDialogHost(WindowSystem& ws)
    : ws_(ws), uiThread_(std::this_thread::get_id()) {
  ws_.RegisterClass({"DiagnosticsHost", [this](HWND h, uint32_t m, uintptr_t wp, intptr_t lp) -> intptr_t {
                       if (m == kRefresh) {
                         std::lock_guard lock(m_);
                         Refresh(reinterpret_cast<platform::DiagnosticsView*>(lp));
                         return 0;
                       }
                       return ws_.DefWindowProc(h, m, wp, lp);
                     }});
  hostWindow_ = ws_.CreateWindow("DiagnosticsHost", "", WS_POPUP, {0, 0, 1, 1}, nullptr);
  platform::SetDiagnosticsHost(this);
}

// Stops being the host first, so no new changes are recorded while the windows go.
DiagnosticsDialogHost::~DiagnosticsDialogHost() {
  platform::SetDiagnosticsHost(nullptr);
  std::lock_guard lock(m_);
  for (auto& [view, dlg] : dialogs_) ws_.DestroyWindow(dlg);
  dialogs_.clear();
  ws_.DestroyWindow(hostWindow_);
}

bool DiagnosticsDialogHost::ShiftDown() {
  return ws_.GetKeyState(VK_SHIFT) < 0;
}

void DiagnosticsDialogHost::Changed(platform::DiagnosticsView& view) {
  {
    std::lock_guard lock(m_);
    // emplace leaves an existing entry alone, so repeated changes keep the dialog already made.
    dialogs_.emplace(&view, nullptr);  // known from now on; its dialog is made on the window thread
  }
  ws_.PostMessage(hostWindow_, kRefresh, 0, reinterpret_cast<intptr_t>(&view));
}

void DiagnosticsDialogHost::Detach(platform::DiagnosticsView& view) {
  std::unique_lock lock(m_);
  // Blocks while the window thread runs this view's Press.
  pressDone_.wait(lock, [&] { return pressing_ != &view; });
  auto it = dialogs_.find(&view);
  if (it == dialogs_.end()) return;
  const HWND dlg = it->second;
  dialogs_.erase(it);
  // A refresh still queued finds the view gone; the window itself goes on the window thread.
  if (!dlg) return;
  if (std::this_thread::get_id() == uiThread_) {
    ws_.DestroyWindow(dlg);
  } else {
    // Off the window thread only a close is posted. OnDialog then finds no view and destroys the
    // dialog.
    ws_.PostMessage(dlg, WM_CLOSE);
  }
}

void DiagnosticsDialogHost::Pump() {
  if (std::this_thread::get_id() == uiThread_) ws_.PumpPending();
}

HWND DiagnosticsDialogHost::DialogOf(const platform::DiagnosticsView& view) {
  std::lock_guard lock(m_);
  auto it = dialogs_.find(const_cast<platform::DiagnosticsView*>(&view));
  return it == dialogs_.end() ? nullptr : it->second;
}

void DiagnosticsDialogHost::Layout(HWND dlg) {
  // The buttons keep their size along the bottom, above the status bar; the tree takes the rest.
  const Rect client = ws_.GetClientRect(dlg);
  // A 4-dialog-unit margin in pixels: right is the horizontal margin and bottom the vertical one.
  const Rect margin = ws_.DialogUnitsToPixels({0, 0, 4, 4});
  const HWND status = ws_.GetDlgItem(dlg, kStatusBar);
  const HWND tree = ws_.GetDlgItem(dlg, 1025);
  if (!status || !tree) return;
  const int statusHeight = ws_.GetWindowRect(status).Height();
  const int statusTop = client.bottom - statusHeight;
  ws_.MoveWindow(status, {0, statusTop, client.right, client.bottom});
  int buttonsTop = statusTop;
  for (int id : kButtons) {
    const HWND b = ws_.GetDlgItem(dlg, id);
    if (!b) continue;
    const Rect r = ws_.GetWindowRect(b);
    const int top = statusTop - margin.bottom - r.Height();
    ws_.MoveWindow(b, {r.left, top, r.right, top + r.Height()});
    buttonsTop = std::min(buttonsTop, top);
  }
  // The tree fills the area between the margins and the top button; its right and bottom never
  // fall below the margin, so the size never goes negative.
  ws_.MoveWindow(tree, {margin.right, margin.bottom, std::max(margin.right, client.right - margin.right),
                        std::max(margin.bottom, buttonsTop - margin.bottom)});
}

// Returns 1 for messages it handles. Any other message returns 0, except WM_INITDIALOG, which
// returns 1.
intptr_t DiagnosticsDialogHost::OnDialog(HWND dlg, uint32_t msg, uintptr_t wp) {
  if (msg == WM_SIZE) {
    Layout(dlg);
    return 0;
  }
  int id = 0;
  if (msg == WM_COMMAND && HiWord(wp) == BN_CLICKED) id = static_cast<int>(LoWord(wp));
  // Never enabled, so only a command sent by code reaches these two.
  if (id == 1019 || id == 1021) {
    ws_.MessageBox(dlg, "Not implemented", "Scanner Diagnostic Information", MB_OK);
    return 1;
  }
  // The window's close and IDCANCEL both reach the view as the Close button.
  if (msg == WM_CLOSE) id = 1018;  // the window's close is the Close button
  if (id == 0) return msg == WM_INITDIALOG;
  std::unique_lock lock(m_);
  for (auto& [view, h] : dialogs_)
    if (h == dlg) {
      // The press runs outside the lock (it reaches the connection, whose threads report here), with the
      // view held so a Detach waits for it.
      platform::DiagnosticsView* pressed = view;
      // pressing_ lets Detach wait until Press returns.
      pressing_ = pressed;
      lock.unlock();
      pressed->Press(id == IDCANCEL ? 1018 : id);  // Close hides the dialog
      lock.lock();
      pressing_ = nullptr;
      pressDone_.notify_all();
      return 1;
    }
  // A dialog whose model is gone closes for good.
  if (msg == WM_CLOSE || id == IDCANCEL) ws_.DestroyWindow(dlg);
  return 1;
}

// Runs with m_ held, from the host window's procedure. A dialog that is missing or already
// destroyed is made again.
void DiagnosticsDialogHost::Refresh(platform::DiagnosticsView* view) {
  auto it = dialogs_.find(view);
  if (it == dialogs_.end()) return;  // detached meanwhile
  HWND& dlg = it->second;
  if (!ws_.IsWindow(dlg)) {
    dlg = ws_.CreateDialogIndirect(Template(), nullptr, [this](HWND h, uint32_t m, uintptr_t wp, intptr_t) {
      return OnDialog(h, m, wp);
    });
    if (!dlg) return;
    Layout(dlg);
  }
  const HWND tree = ws_.GetDlgItem(dlg, 1025);
  const auto rows = view->Rows();
  // Rebuilt only when the rows differ, since TreeClear repaints. parents[d] is the last item at
  // depth d. Example: rows (0,A), (1,B), (1,C), (0,D) put B and C under A, and D at the root.
  if (ws_.TreeRows(tree) != rows) {
    ws_.TreeClear(tree);
    std::vector<uintptr_t> parents;  // the last item at each depth
    for (const auto& [depth, text] : rows) {
      parents.resize(static_cast<size_t>(depth));
      parents.push_back(ws_.TreeInsert(tree, depth == 0 ? 0 : parents[static_cast<size_t>(depth) - 1], text));
    }
  }
  const std::string status = view->StatusText();
  // The status text and button states change only when they differ, so an unchanged refresh
  // invalidates nothing.
  if (ws_.GetDlgItemText(dlg, kStatusBar) != status) ws_.SetDlgItemText(dlg, kStatusBar, status);
  for (int id : kButtons) {
    const HWND b = ws_.GetDlgItem(dlg, id);
    if (ws_.IsWindowEnabled(b) != view->ButtonEnabled(id)) ws_.EnableWindow(b, view->ButtonEnabled(id));
  }
  const bool shown = view->Shown();
  if (ws_.IsWindowVisible(dlg) != shown) ws_.ShowWindow(dlg, shown ? SW_SHOW : SW_HIDE);
}

}  // namespace platform::ui
