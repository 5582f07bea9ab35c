// Painting: invalid regions, paint and device contexts clipped to the client areas, the top-level
// framebuffers handed to the backend, and the border, menu bar and scroll bars drawn around a client area.
#include <algorithm>
#include <functional>

#include "ui/window_system.h"
#include "window_record.h"

namespace platform::ui {

// Tracks what needs repainting and turns it into pixels in each top-level window's framebuffer.
// InvalidateRect collects an invalid rectangle and an erase flag per window and passes them on to
// the visible children it overlaps. FirstInvalid and UpdateWindow find windows with pending paint,
// and UpdateWindow sends them WM_PAINT. BeginPaint gives the procedure the collected rectangle,
// clears the flags and returns a canvas clipped to the client area and every ancestor's; EndPaint
// drops the canvas and marks the top-level dirty. PaintNonClient draws the border, caption, menu
// bar and scroll bars into the same framebuffer, and PresentDirty hands each dirty, visible
// top-level's framebuffer to the backend.
bool WindowSystem::InvalidateRect(HWND h, const Rect* rect, bool erase) {
  Window* w = Find(h);
  if (!w) return false;
  const Rect client = GetClientRect(h);
  // A null rect means the whole client area; a given rect is first cut down to the client area.
  const Rect area = rect ? rect->Intersect(client) : client;
  // BeginPaint clears the flag but leaves invalidRect as it was, so the first invalidation after a
  // paint must start from an empty rectangle or the old area would be painted again.
  if (!w->invalid) w->invalidRect = {};
  w->invalidRect = w->invalidRect.Union(area.Empty() && !rect ? client : area);
  w->invalid = true;
  // Erase requests add up: once any caller asks for erase, it stays set until BeginPaint takes it.
  w->erase = w->erase || erase;
  // Painting the parent covers its children, so they repaint afterwards.
  for (HWND c : w->children) {
    const Window* cw = Find(c);
    if (!cw || !cw->visible) continue;
    // With no rect, every visible child is invalidated whole. With a rect, only children whose
    // window rect overlaps the area are invalidated, and always with erase. The recursive call
    // reaches grandchildren in turn.
    if (!rect || !cw->rect.Intersect(area).Empty()) InvalidateRect(c, nullptr, true);
  }
  return true;
}

WindowSystem::Window* WindowSystem::FirstInvalid() {
  // Depth first, a parent before its children. A hidden window hides its whole subtree, even parts
  // that are marked invalid.
  std::function<Window*(Window*)> visit = [&](Window* w) -> Window* {
    if (!w || !w->visible) return nullptr;
    if (w->invalid) return w;
    for (HWND c : w->children)
      if (Window* found = visit(Find(c))) return found;
    return nullptr;
  };
  for (uint64_t id : topOrder_)
    if (Window* found = visit(Find(HandleOf(id)))) return found;
  return nullptr;
}

void WindowSystem::UpdateWindow(HWND h) {
  std::function<void(HWND)> paint = [&](HWND x) {
    Window* w = Find(x);
    if (!w || !w->visible) return;
    // The paint handler is expected to call BeginPaint, which clears the flag. Children are
    // visited after their parent, so their pixels land on top of the parent's.
    if (w->invalid) DispatchMessage({x, WM_PAINT, 0, 0});
    for (HWND c : Children(x)) paint(c);
  };
  paint(h);
}

PaintContext WindowSystem::BeginPaint(HWND h) {
  PaintContext pc;
  Window* w = Find(h);
  if (!w) return pc;
  // A WM_PAINT that arrives while nothing is invalid, such as one sent directly, paints the whole
  // client rectangle.
  pc.paint = w->invalid ? w->invalidRect : GetClientRect(h);
  pc.erase = w->erase;
  // The flags are cleared before WM_ERASEBKGND and the paint code run, so an invalidation raised
  // while painting schedules another pass and is not lost.
  w->invalid = false;
  w->erase = false;
  pc.canvas = GetDC(h);
  if (pc.erase) SendMessage(h, WM_ERASEBKGND, 0, 0);
  return pc;
}

void WindowSystem::EndPaint(HWND h, PaintContext& pc) {
  pc.canvas.reset();
  // EndPaint only marks the top-level; nothing is shown until PresentDirty runs.
  if (Window* top = Find(GetTopLevel(h))) top->dirty = true;
}

std::unique_ptr<Canvas> WindowSystem::GetDC(HWND h) {
  Window* w = Find(h);
  if (!w) return nullptr;
  Window* top = Find(GetTopLevel(h));
  // Clip to this client area and every ancestor's.
  Rect clip = ClientRectInTopLevel(h);
  for (const Window* a = w->parent ? Find(w->parent) : nullptr; a; a = a->parent ? Find(a->parent) : nullptr)
    clip = clip.Intersect(ClientRectInTopLevel(a->handle));
  // With this origin, the canvas draws in this window's client coordinates, so (0,0) is its client
  // area's top-left corner.
  const Point o = ClientOriginInTopLevel(w);
  // Drawing through the returned DC is not tracked, so the top-level is marked dirty now.
  top->dirty = true;
  return std::make_unique<Canvas>(*top->framebuffer, backend_->Display(), o, clip);
}

const Surface* WindowSystem::Framebuffer(HWND topLevel) const {
  const Window* w = Find(topLevel);
  // Returns null for child windows, which own no framebuffer, and for unknown handles.
  return w && w->framebuffer ? w->framebuffer.get() : nullptr;
}

void WindowSystem::PresentDirty() {
  for (uint64_t id : topOrder_) {
    Window* w = Find(HandleOf(id));
    // A hidden top-level stays dirty, so it is presented on the first pass after it is shown.
    if (w && w->dirty && w->visible) {
      w->dirty = false;
      backend_->Present(w->handle, *w->framebuffer);
    }
  }
}

// The border, the menu bar and the scroll bars, drawn in the window's own rectangle.
void WindowSystem::PaintNonClient(Window* w) {
  // The origin is the window's outer corner in framebuffer coordinates. For a top-level this is
  // (0,0). For a child it is the parent's client origin plus the child's rect offset.
  Window* top = Find(GetTopLevel(w->handle));
  Point origin{0, 0};
  if (!w->IsTopLevel()) {
    const Point po = ClientOriginInTopLevel(Find(w->parent));
    origin = {po.x + w->rect.left, po.y + w->rect.top};
  }
  Rect clip{origin.x, origin.y, origin.x + w->rect.Width(), origin.y + w->rect.Height()};
  // A child's frame is clipped to its parent's client area only, not to further ancestors.
  if (!w->IsTopLevel()) clip = clip.Intersect(ClientRectInTopLevel(w->parent));
  Canvas dc(*top->framebuffer, backend_->Display(), origin, clip);
  const Rect whole{0, 0, w->rect.Width(), w->rect.Height()};
  // The one-pixel border matches the 1-pixel inset that ClientArea applies to bordered child
  // windows.
  if (w->style & WS_BORDER && !w->IsTopLevel()) dc.FrameRect(whole, kBlack);
  // The three one-pixel lines fill the kDialogFrame inset of 3 that ClientArea removes. The
  // caption bar sits inside them, CaptionHeight tall.
  if (w->HasDialogFrame()) {
    // A dark outer line that stands out against any window behind, a light bevel, and the caption bar.
    dc.FrameRect(whole, kBlack);
    dc.FrameRect({1, 1, whole.right - 1, whole.bottom - 1}, kWhite);
    dc.FrameRect({2, 2, whole.right - 2, whole.bottom - 2}, kLightGray);
    const Rect bar{kDialogFrame, kDialogFrame, whole.right - kDialogFrame, kDialogFrame + CaptionHeight()};
    dc.FillRect(bar, kCaption);
    dc.TextOut(bar.left + 4, bar.top + 3, w->text, kWhite);
  }
  const Rect client = ClientArea(w);
  if (w->menu) {
    const int h = MenuBarHeight();
    dc.FillRect({0, 0, whole.right, h}, kLightGray);
    // Each title starts 6 px in, and the next one follows after the measured width plus a 12 px
    // gap. For example, a 30 px "File" puts the next title at x=48.
    int x = 6;
    for (const auto& popup : w->menu->popups) {
      const std::string t = StripMnemonic(popup.text);
      dc.TextOut(x, 3, t);
      x += dc.Font().Measure(t).width + 12;
    }
  }
  for (int bar : {SB_VERT, SB_HORZ}) {
    if (!w->BarShown(bar)) continue;
    const auto& b = w->bars[bar];
    const bool vert = bar == SB_VERT;
    // The tracks fill the strips that ClientArea took off the client's right and bottom edges.
    const Rect track = vert ? Rect{client.right, client.top, client.right + kScrollBarSize, client.bottom}
                            : Rect{client.left, client.bottom, client.right, client.bottom + kScrollBarSize};
    dc.FillRect(track, kLightGray);
    dc.FrameRect(track, kGray);
    // Space is kept for a 16 px gap at each end plus the 16 px thumb. For example, a 200 px track
    // gives length 152; with min 0, max 100 and pos 50, the offset is 16+76=92.
    const int length = (vert ? track.Height() : track.Width()) - 3 * kScrollBarSize;
    // The span is kept at least 1 so the division below can never divide by zero.
    const int span = std::max(1, b.max - b.min);
    const int offset = kScrollBarSize + (length > 0 ? (b.pos - b.min) * length / span : 0);
    const Rect thumb =
        vert ? Rect{track.left, track.top + offset, track.right, track.top + offset + kScrollBarSize}
             : Rect{track.left + offset, track.top, track.left + offset + kScrollBarSize, track.bottom};
    dc.FillRect(thumb, kGray);
    // When both bars are shown, this fills the square where they meet, beyond both tracks.
    if (vert && w->BarShown(SB_HORZ))
      dc.FillRect(
          {client.right, client.bottom, client.right + kScrollBarSize, client.bottom + kScrollBarSize},
          kLightGray);
  }
  top->dirty = true;
}

}  // namespace platform::ui
