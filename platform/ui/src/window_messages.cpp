// Sends and posts: the posted queue, peeking and getting, dispatch, the message loops, key messages
// translated into characters, and the default window procedure.
#include "platform/thread.h"
#include "ui/window_system.h"
#include "window_record.h"

namespace platform::ui {

intptr_t WindowSystem::SendMessage(HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Window* w = Find(h);
  if (!w) return 0;
  const WndProc proc = w->proc;  // the window may go away during the call
  return proc(h, msg, wParam, lParam);
}

bool WindowSystem::PostMessage(HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard lock(queue_->m);
    if (h && !queue_->live.count(IdOf(h))) return false;
    if (queue_->posted.size() >= platform::kMaxPostedMessages) return false;
    queue_->posted.push_back({h, msg, wParam, lParam});
  }
  backend_->Wake();
  return true;
}

void WindowSystem::PostQuitMessage(int exitCode) {
  {
    std::lock_guard lock(queue_->m);
    queue_->quit = true;
    queue_->quitCode = exitCode;
  }
  backend_->Wake();
}

bool WindowSystem::PeekMessage(Msg* m, bool remove) {
  backend_->PollInput();
  {
    std::lock_guard lock(queue_->m);
    while (!queue_->posted.empty()) {
      Msg front = queue_->posted.front();
      if (front.hwnd == KeyboardInput()) {
        front.hwnd = KeyboardTarget(front.message);
        if (!front.hwnd) {
          // No window takes it: a key still counts for GetKeyState.
          queue_->posted.pop_front();
          if (front.message != WM_CHAR && front.wParam < 256)
            keys_[front.wParam] = front.message == WM_KEYDOWN ? 1 : 0;
          continue;
        }
      }
      if (front.hwnd && !queue_->live.count(IdOf(front.hwnd))) {
        queue_->posted.pop_front();  // its window was destroyed after the post
        continue;
      }
      *m = front;
      if (remove) {
        queue_->posted.pop_front();
        // Key state is the state as of the key message last taken, as GetKeyState reports it.
        if ((front.message == WM_KEYDOWN || front.message == WM_KEYUP) && front.wParam < 256)
          keys_[front.wParam] = front.message == WM_KEYDOWN ? 1 : 0;
      }
      return true;
    }
    if (queue_->quit) {
      *m = {nullptr, WM_QUIT, static_cast<uintptr_t>(queue_->quitCode), 0};
      if (remove) queue_->quit = false;
      return true;
    }
  }
  if (Window* w = FirstInvalid()) {
    *m = {w->handle, WM_PAINT, 0, 0};
    return true;
  }
  PresentDirty();
  return false;
}

bool WindowSystem::GetMessage(Msg* m) {
  while (!PeekMessage(m, true)) backend_->WaitInput(-1);
  return m->message != WM_QUIT;
}

intptr_t WindowSystem::DispatchMessage(const Msg& m) {
  Window* w = Find(m.hwnd);
  if (!w) return 0;
  if (m.message != WM_PAINT) return SendMessage(m.hwnd, m.message, m.wParam, m.lParam);
  if (!w->invalid) return 0;
  PaintNonClient(w);
  const intptr_t r = SendMessage(m.hwnd, WM_PAINT, 0, 0);
  // A handler that never began painting would otherwise be asked again for ever.
  if (Window* again = Find(m.hwnd)) again->invalid = false;
  return r;
}

void WindowSystem::PumpPending() {
  Msg m;
  while (PeekMessage(&m, true)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));  // left for the loop that owns the quit
      return;
    }
    const HWND dlg = DialogWindowOf(m.hwnd);
    if (dlg && IsDialogMessage(dlg, m)) continue;
    TranslateMessage(m);
    DispatchMessage(m);
  }
}

int WindowSystem::Run(HWND accelWindow, const AcceleratorTable* accel) {
  Msg m;
  while (GetMessage(&m)) {
    if (accel && TranslateAccelerator(accelWindow, accel, m)) continue;
    const HWND dlg = DialogWindowOf(m.hwnd);
    if (dlg && IsDialogMessage(dlg, m)) continue;
    TranslateMessage(m);
    DispatchMessage(m);
  }
  return static_cast<int>(m.wParam);
}

void WindowSystem::TranslateMessage(const Msg& m) {
  if (m.message != WM_KEYDOWN) return;
  const auto vk = static_cast<uint32_t>(m.wParam);
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  int c = -1;
  if (vk >= 'A' && vk <= 'Z') {
    c = ctrl ? static_cast<int>(vk - 'A' + 1) : static_cast<int>(shift ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9' && !ctrl) {
    c = static_cast<int>(vk);
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE || vk == VK_TAB) {
    c = static_cast<int>(vk);
  } else if (vk >= 0x100 && vk <= 0x1FF) {
    c = static_cast<int>(vk - 0x100);  // a character the backend typed directly
  }
  if (c < 0) return;
  std::lock_guard lock(queue_->m);
  queue_->posted.push_front({m.hwnd, WM_CHAR, static_cast<uintptr_t>(c), 1});
}

intptr_t WindowSystem::DefWindowProc(HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  (void)wParam;
  (void)lParam;
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_PAINT: {
      PaintContext pc = BeginPaint(h);
      EndPaint(h, pc);
      return 0;
    }
    case WM_ERASEBKGND: {
      Window* w = Find(h);
      if (!w) return 0;
      auto dc = GetDC(h);
      dc->FillRect(GetClientRect(h), w->background);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace platform::ui
