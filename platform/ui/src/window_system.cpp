// The window tree: classes, creation and destruction, parents and children, text, geometry, visibility,
// enabling and focus. Messages and loops, painting, scroll bars and input have their own files
// (window_messages.cpp, window_painting.cpp, scroll_bars.cpp, window_input.cpp).
#include "ui/window_system.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/thread.h"
#include "window_record.h"

namespace platform::ui {
namespace {

// The most recently constructed WindowSystem. The constructor swaps itself in, and the destructor
// puts the previous one back only if it is still current.
std::atomic<WindowSystem*> g_current{nullptr};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int MenuBarHeight() {
  // The system font height plus 6 px of padding. For example, a 13 px font gives a 19 px bar.
  // CaptionHeight uses the same formula.
  return SystemFont()->Metrics().height + 6;
}

int CaptionHeight() {
  return SystemFont()->Metrics().height + 6;
}

std::string StripMnemonic(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An '&' is dropped and the character after it kept, so "A&&B" gives "A&B". An '&' at the very
    // end stays.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

WindowSystem::WindowSystem(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)), queue_(std::make_unique<Queue>()) {
  backend_->Attach(*this);
  RegisterControlClasses();
  previous_ = g_current.exchange(this);
  const auto owner = std::this_thread::get_id();
  // The pump is called through platform code. It pumps messages only on the thread that built the
  // system; calls from other threads do nothing.
  platform::SetMessagePump([this, owner] {
    if (std::this_thread::get_id() == owner) PumpPending();
  });
}

WindowSystem::~WindowSystem() {
  platform::SetMessagePump(nullptr);
  // The loop runs over a copy because DestroyWindow edits topOrder_. The count check skips owned
  // windows already destroyed along with their owner earlier in the loop.
  for (uint64_t id : std::vector<uint64_t>(topOrder_))
    if (windows_.count(id)) DestroyWindow(HandleOf(id));
  WindowSystem* self = this;
  g_current.compare_exchange_strong(self, previous_);
}

WindowSystem* WindowSystem::Current() {
  return g_current.load();
}

WindowSystem::Window* WindowSystem::Find(HWND h) const {
  auto it = windows_.find(IdOf(h));
  // Records flagged as destroying count as gone. From WM_DESTROY onwards, every handle-based call
  // treats the window and its subtree as invalid.
  return it == windows_.end() || it->second->destroying ? nullptr : it->second.get();
}

bool WindowSystem::RegisterClass(const WindowClass& cls) {
  if (cls.name.empty() || !cls.proc) return false;
  // Class names are compared in lower case, so names differing only in case match. A second
  // registration under the same name fails.
  return classes_.emplace(Lower(cls.name), cls).second;
}

HWND WindowSystem::CreateWindow(std::string_view className, std::string_view text, uint32_t style,
                                const Rect& rect, HWND parent, int id, HINSTANCE instance,
                                intptr_t createParam) {
  auto cls = classes_.find(Lower(className));
  if (cls == classes_.end()) return nullptr;
  Window* parentWindow = nullptr;
  if (style & WS_CHILD) {
    parentWindow = Find(parent);
    if (!parentWindow) return nullptr;
  }
  auto w = std::make_unique<Window>();
  w->id = nextId_++;
  w->handle = HandleOf(w->id);
  w->className = cls->first;
  w->proc = cls->second.proc;
  w->background = cls->second.background;
  w->text = std::string(text);
  w->style = style;
  // Only child windows keep a control id; for a top-level the id argument is ignored.
  w->ctrlId = (style & WS_CHILD) ? id : 0;
  w->rect = rect;
  w->enabled = !(style & WS_DISABLED);
  if (parentWindow) {
    w->parent = parent;
  } else {
    // For a top-level, the parent argument names the owner, stored as that window's top-level. An
    // unknown handle means no owner.
    w->owner = Find(parent) ? GetTopLevel(parent) : nullptr;
    if (!cls->second.menuName.empty()) w->menu = FindMenu(instance, cls->second.menuName);
    // The framebuffer covers the whole outer rect, since the frame, caption and menu are drawn
    // into it too.
    w->framebuffer = std::make_unique<Surface>(rect.Width(), rect.Height());
  }
  const HWND h = w->handle;
  Window* raw = w.get();
  // The record exists before WM_CREATE, so the procedure can already use the handle.
  windows_.emplace(w->id, std::move(w));
  try {
    {
      std::lock_guard lock(queue_->m);
      queue_->live.insert(raw->id);
    }
    if (parentWindow) {
      parentWindow->children.push_back(h);
    } else {
      topOrder_.push_back(raw->id);
      // Only a pop-up without a caption is passed to the backend as a pop-up.
      backend_->TopLevelCreated(h, rect, text, (style & WS_POPUP) && !(style & WS_CAPTION));
    }
    // A WM_CREATE result of -1 cancels creation, and the caller gets null.
    if (SendMessage(h, WM_CREATE, 0, createParam) == -1) {
      DestroyWindow(h);
      return nullptr;
    }
    // The procedure may have destroyed the window itself during WM_CREATE.
    if (!Find(h)) return nullptr;
    SendSize(raw);
    if (style & WS_VISIBLE) {
      // The flag is set back to false so that ShowWindow sees a change and sends WM_SHOWWINDOW;
      // with the flag still true it would return at once.
      raw->visible = false;
      ShowWindow(h, SW_SHOW);
    }
  } catch (...) {
    // A window procedure or the display failed on the way (out of memory): the caller never gets the
    // handle, so no half-made window may stay behind.
    if (Find(h)) DestroyWindow(h);
    throw;
  }
  return h;
}

void WindowSystem::DestroyTree(Window* w) {
  w->destroying = true;
  {
    std::lock_guard lock(queue_->m);
    queue_->live.erase(w->id);
  }
  // The window hears WM_DESTROY before its children, as on Windows.
  const WndProc proc = w->proc;
  proc(w->handle, WM_DESTROY, 0, 0);
  // The loop runs over a copy, because procedures running during destruction may change the child
  // list.
  for (HWND c : std::vector<HWND>(w->children)) {
    auto it = windows_.find(IdOf(c));
    if (it != windows_.end() && !it->second->destroying) DestroyTree(it->second.get());
  }
}

bool WindowSystem::DestroyWindow(HWND h) {
  Window* w = Find(h);
  if (!w) return false;
  // Owned top-level windows (dialogs, boxes, menus) go first.
  if (w->IsTopLevel()) {
    for (uint64_t id : std::vector<uint64_t>(topOrder_)) {
      auto it = windows_.find(id);
      if (it != windows_.end() && it->second->owner == h) DestroyWindow(it->second->handle);
    }
  }
  // This is read before teardown, since Find stops returning the window once DestroyTree flags it.
  const bool wasVisible = IsEffectivelyVisible(w);
  const Rect area = w->rect;
  const HWND parent = w->parent;
  if (w->IsTopLevel()) backend_->TopLevelShown(h, false);
  DestroyTree(w);
  // Remove the records, children first.
  std::vector<uint64_t> gone;
  // This walks windows_ directly, because Find hides flagged records. Post-order puts every child
  // before its parent.
  std::function<void(uint64_t)> collect = [&](uint64_t id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    for (HWND c : it->second->children) collect(IdOf(c));
    gone.push_back(id);
  };
  collect(IdOf(h));
  for (uint64_t id : gone) {
    const HWND gh = HandleOf(id);
    // References held by the system to windows that are going away are cleared here.
    if (focus_ == gh) focus_ = nullptr;
    if (capture_ == gh) ReleaseCapture();
    if (menuPopup_ == gh) menuPopup_ = nullptr;
    if (windows_[id]->IsTopLevel()) {
      backend_->TopLevelDestroyed(gh);
      topOrder_.erase(std::remove(topOrder_.begin(), topOrder_.end(), id), topOrder_.end());
    }
    windows_.erase(id);
  }
  if (Window* p = Find(parent)) {
    p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
    // The parent is not flagged, so it is still found. Its area is repainted only if the window
    // was showing, using the old rect in the parent's client coordinates.
    if (wasVisible) InvalidateRect(parent, &area, true);
  }
  return true;
}

bool WindowSystem::IsWindow(HWND h) const {
  return Find(h) != nullptr;
}
HWND WindowSystem::GetParent(HWND h) const {
  const Window* w = Find(h);
  // A top-level reports its owner as its parent.
  return w ? (w->parent ? w->parent : w->owner) : nullptr;
}
HWND WindowSystem::GetTopLevel(HWND h) const {
  const Window* w = Find(h);
  while (w && w->parent) w = Find(w->parent);
  return w ? w->handle : nullptr;
}
std::vector<HWND> WindowSystem::Children(HWND h) const {
  const Window* w = Find(h);
  return w ? w->children : std::vector<HWND>{};
}
std::vector<HWND> WindowSystem::TopLevels() const {
  std::vector<HWND> out;
  for (uint64_t id : topOrder_) out.push_back(HandleOf(id));
  return out;
}
HWND WindowSystem::GetDlgItem(HWND h, int id) const {
  const Window* w = Find(h);
  if (!w) return nullptr;
  for (HWND c : w->children)
    if (const Window* cw = Find(c); cw && cw->ctrlId == id) return c;
  return nullptr;
}
int WindowSystem::GetDlgCtrlID(HWND h) const {
  const Window* w = Find(h);
  return w ? w->ctrlId : 0;
}
std::string WindowSystem::GetWindowText(HWND h) const {
  const Window* w = Find(h);
  return w ? w->text : std::string();
}
bool WindowSystem::SetWindowText(HWND h, std::string_view text) {
  Window* w = Find(h);
  if (!w) return false;
  w->text = std::string(text);
  if (w->IsTopLevel()) backend_->CaptionChanged(h, text);
  SendMessage(h, WM_SETTEXT, 0, 0);
  InvalidateRect(h, nullptr, true);
  return true;
}
uint32_t WindowSystem::GetStyle(HWND h) const {
  const Window* w = Find(h);
  return w ? w->style : 0;
}
void WindowSystem::SetUserData(HWND h, intptr_t v) {
  if (Window* w = Find(h)) w->userData = v;
}

Rect WindowSystem::ClientArea(const Window* w) const {
  // The rectangle is in the window's own coordinates. For example, a 200x100 child with WS_BORDER
  // and a shown vertical bar gives (1,1,199,99), then (1,1,183,99).
  Rect r{0, 0, w->rect.Width(), w->rect.Height()};
  if (w->style & WS_BORDER && !w->IsTopLevel()) r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  if (w->HasDialogFrame()) {
    r = {r.left + kDialogFrame, r.top + kDialogFrame + CaptionHeight(), r.right - kDialogFrame,
         r.bottom - kDialogFrame};
  }
  if (w->menu) r.top += MenuBarHeight();
  if (w->BarShown(SB_VERT)) r.right -= kScrollBarSize;
  if (w->BarShown(SB_HORZ)) r.bottom -= kScrollBarSize;
  // The clamp keeps width and height at or above zero when the decorations are larger than the
  // window.
  r.right = std::max(r.left, r.right);
  r.bottom = std::max(r.top, r.bottom);
  return r;
}

Rect WindowSystem::GetClientRect(HWND h) const {
  const Window* w = Find(h);
  if (!w) return {};
  const Rect a = ClientArea(w);
  return {0, 0, a.Width(), a.Height()};
}

Rect WindowSystem::GetWindowRect(HWND h) const {
  const Window* w = Find(h);
  return w ? w->rect : Rect{};
}

// For example, a top-level whose client area starts at (3,22), holding a child at (10,5) with a
// one-pixel border, gives (3+10+1, 22+5+1) = (14,28).
Point WindowSystem::ClientOriginInTopLevel(const Window* w) const {
  const Rect a = ClientArea(w);
  if (w->IsTopLevel()) return {a.left, a.top};
  const Point p = ClientOriginInTopLevel(Find(w->parent));
  return {p.x + w->rect.left + a.left, p.y + w->rect.top + a.top};
}

Rect WindowSystem::ClientRectInTopLevel(HWND h) const {
  const Window* w = Find(h);
  if (!w) return {};
  const Point o = ClientOriginInTopLevel(w);
  const Rect a = ClientArea(w);
  return {o.x, o.y, o.x + a.Width(), o.y + a.Height()};
}

Point WindowSystem::ClientToScreen(HWND h, Point p) const {
  const Window* w = Find(h);
  if (!w) return p;
  const Point o = ClientOriginInTopLevel(w);
  const Window* top = Find(GetTopLevel(h));
  // A top-level's rect is in screen coordinates, so its corner finishes the translation.
  return {p.x + o.x + top->rect.left, p.y + o.y + top->rect.top};
}

void WindowSystem::SendSize(Window* w) {
  const Rect c = GetClientRect(w->handle);
  SendMessage(w->handle, WM_SIZE, SIZE_RESTORED, MakeLParam(c.Width(), c.Height()));
}

bool WindowSystem::MoveWindow(HWND h, const Rect& rect, bool repaint) {
  Window* w = Find(h);
  if (!w) return false;
  const Rect oldClient = GetClientRect(h);
  const Rect oldRect = w->rect;
  w->rect = rect;
  if (w->IsTopLevel()) {
    // The framebuffer is reallocated only when the size changes; a pure move just informs the
    // backend.
    if (rect.Width() != oldRect.Width() || rect.Height() != oldRect.Height())
      w->framebuffer->Resize(rect.Width(), rect.Height());
    backend_->TopLevelMoved(h, rect);
  }
  // The old rect is invalidated in the parent, so the uncovered area repaints.
  if (Window* p = Find(w->parent); p && repaint) InvalidateRect(w->parent, &oldRect, true);
  // A top-level is always repainted, since its framebuffer may have been resized.
  if (repaint || w->IsTopLevel()) InvalidateRect(h, nullptr, true);
  // WM_SIZE is sent only if the client size actually changed.
  if (!(GetClientRect(h) == oldClient)) SendSize(w);
  return true;
}

bool WindowSystem::IsEffectivelyVisible(const Window* w) const {
  while (w) {
    if (!w->visible) return false;
    w = w->parent ? Find(w->parent) : nullptr;
  }
  return true;
}

bool WindowSystem::ShowWindow(HWND h, int cmd) {
  Window* w = Find(h);
  if (!w) return false;
  const bool was = w->visible;
  const bool show = cmd != SW_HIDE;
  // Returns the previous visibility; a repeated show or hide does nothing.
  if (was == show) return was;
  w->visible = show;
  SendMessage(h, WM_SHOWWINDOW, show ? 1 : 0, 0);
  // The procedure may have destroyed the window during WM_SHOWWINDOW.
  if (!Find(h)) return was;
  if (w->IsTopLevel()) backend_->TopLevelShown(h, show);
  if (show) {
    InvalidateRect(h, nullptr, true);
  } else if (w->parent) {
    InvalidateRect(w->parent, &w->rect, true);
  }
  return was;
}

bool WindowSystem::IsWindowVisible(HWND h) const {
  const Window* w = Find(h);
  return w && IsEffectivelyVisible(w);
}

bool WindowSystem::EnableWindow(HWND h, bool enable) {
  Window* w = Find(h);
  if (!w) return false;
  const bool wasDisabled = !w->enabled;
  if (w->enabled != enable) {
    w->enabled = enable;
    // A disabled window drops the focus without receiving WM_KILLFOCUS.
    if (!enable && focus_ == h) focus_ = nullptr;
    SendMessage(h, WM_ENABLE, enable ? 1 : 0, 0);
    InvalidateRect(h, nullptr, true);
  }
  // Returns whether the window was disabled before the call.
  return wasDisabled;
}

bool WindowSystem::IsWindowEnabled(HWND h) const {
  const Window* w = Find(h);
  return w && w->enabled;
}

HWND WindowSystem::SetFocus(HWND h) {
  const HWND old = focus_;
  // Focus on an unknown handle is refused. Null is allowed and clears the focus.
  if (h == old || (h && !Find(h))) return old;
  // focus_ is updated before either message, so both handlers already see the new focus.
  focus_ = h;
  if (Find(old)) {
    SendMessage(old, WM_KILLFOCUS, reinterpret_cast<uintptr_t>(h), 0);
    // Both windows repaint without erase, so focus cues are redrawn.
    InvalidateRect(old, nullptr, false);
  }
  if (Find(h)) {
    SendMessage(h, WM_SETFOCUS, reinterpret_cast<uintptr_t>(old), 0);
    InvalidateRect(h, nullptr, false);
  }
  return old;
}

}  // namespace platform::ui
