/*
 * Runs the window system without a screen. Input waits are driven by a queue of scripted steps and
 * by a wake flag with a condition variable. WaitInput runs at most one step per call, on the
 * waiting thread, after releasing the lock. With nothing scripted, an unbounded wait throws after
 * stallLimit instead of hanging. Every message box is recorded and answered from a queue, then
 * from the answerRest callback, or else left for a real dialog. The click, drag, key and typing
 * helpers inject input through the window system, and DumpPpm writes a top-level framebuffer out.
 */
#include "ui/headless_backend.h"

#include <cctype>
#include <stdexcept>

#include "platform/pnm_writer.h"
#include "ui/window_system.h"

namespace platform::ui {

HeadlessBackend::HeadlessBackend(DisplayInfo display) : display_(display) {}

// A pending wake is consumed first and runs no step. The step runs after the lock is released, so
// it can call Script or Wake, which take the same mutex.
void HeadlessBackend::WaitInput(int timeoutMs) {
  std::function<void()> step;
  {
    std::unique_lock lock(m_);
    if (woken_) {
      woken_ = false;
      return;
    }
    if (!script_.empty()) {
      step = std::move(script_.front());
      script_.pop_front();
    } else {
      // A negative timeout means wait without limit, but the wait here is still bounded by
      // stallLimit.
      const auto limit = timeoutMs >= 0 ? std::chrono::milliseconds(timeoutMs) : stallLimit;
      if (!cv_.wait_for(lock, limit, [this] { return woken_; })) {
        // A timed wait that expires simply returns, like an idle poll.
        if (timeoutMs >= 0) return;
        throw std::runtime_error("headless window loop waiting with nothing scripted");
      }
      woken_ = false;
      return;
    }
  }
  step();
}

void HeadlessBackend::Wake() {
  {
    std::lock_guard lock(m_);
    woken_ = true;
  }
  cv_.notify_all();
}

void HeadlessBackend::ConfinePointer(HWND, const Rect* screen) {
  // A null rect clears the confinement to an empty Rect.
  confinement_ = screen ? *screen : Rect{};
}

// The box is recorded even when no answer comes back. Queued answers go first, then answerRest;
// nullopt makes MessageBox build a real dialog.
std::optional<int> HeadlessBackend::AnswerMessageBox(const MessageBoxRecord& box) {
  boxes_.push_back(box);
  if (answers_.empty()) {
    if (answerRest) return answerRest(box);
    return std::nullopt;
  }
  const int a = answers_.front();
  answers_.pop_front();
  return a;
}

void HeadlessBackend::Script(std::function<void()> step) {
  std::lock_guard lock(m_);
  script_.push_back(std::move(step));
}

void HeadlessBackend::AnswerBoxes(std::vector<int> answers) {
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void HeadlessBackend::ClickControl(HWND dialog, int id) {
  const HWND c = Ws().GetDlgItem(dialog, id);
  if (!c) throw std::runtime_error("no control " + std::to_string(id));
  const Rect r = Ws().ClientRectInTopLevel(c);
  // Clicks the centre of the control, in its top-level window's coordinates.
  ClickAt(Ws().GetTopLevel(c), {r.left + r.Width() / 2, r.top + r.Height() / 2});
}

void HeadlessBackend::ClickAt(HWND topLevel, Point p) {
  Ws().InjectMouse(topLevel, p, WM_LBUTTONDOWN);
  Ws().InjectMouse(topLevel, p, WM_LBUTTONUP);
}

void HeadlessBackend::Drag(HWND topLevel, Point from, Point to) {
  Ws().InjectMouse(topLevel, from, WM_LBUTTONDOWN);
  // The drag passes through the midpoint, so there are two moves between the press and the
  // release.
  Ws().InjectMouse(topLevel, {(from.x + to.x) / 2, (from.y + to.y) / 2}, WM_MOUSEMOVE);
  Ws().InjectMouse(topLevel, to, WM_MOUSEMOVE);
  Ws().InjectMouse(topLevel, to, WM_LBUTTONUP);
}

void HeadlessBackend::Key(uint32_t vk) {
  Ws().InjectKey(vk, true);
  Ws().InjectKey(vk, false);
}

void HeadlessBackend::Chord(bool ctrl, bool shift, uint32_t vk) {
  if (ctrl) Ws().InjectKey(VK_CONTROL, true);
  if (shift) Ws().InjectKey(VK_SHIFT, true);
  Ws().InjectKey(vk, true);
  Ws().InjectKey(vk, false);
  // Modifiers are released in reverse order of pressing.
  if (shift) Ws().InjectKey(VK_SHIFT, false);
  if (ctrl) Ws().InjectKey(VK_CONTROL, false);
}

void HeadlessBackend::Type(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // An uppercase letter is typed as Shift plus its key, and a lowercase letter as the uppercase
    // key code without Shift. Any other byte is sent as its own key code. For example, "aB" gives
    // Key('A') and then Chord(false, true, 'B').
    if (std::isupper(c)) {
      Chord(false, true, c);
    } else if (std::islower(c)) {
      Key(static_cast<uint32_t>(std::toupper(c)));
    } else {
      Key(c);
    }
  }
}

bool HeadlessBackend::DumpPpm(HWND topLevel, const std::string& path) const {
  const Surface* s = Ws().Framebuffer(topLevel);
  if (!s) return false;
  std::vector<uint8_t> raster;
  raster.reserve(static_cast<size_t>(s->Width()) * s->Height() * 3);
  for (int y = 0; y < s->Height(); ++y)
    for (int x = 0; x < s->Width(); ++x) {
      const Colour c = s->Pixel(x, y);
      // Red is taken from bits 16 to 23, green from bits 8 to 15 and blue from the low byte,
      // giving three bytes per pixel in row order.
      raster.insert(raster.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  return platform::WritePnm(path, platform::PnmFormat::kColor, s->Width(), s->Height(), raster);
}

}  // namespace platform::ui
