// The image windows' module state and their two display slots, and the window class they share.
#include "window_state.h"

namespace imaging::windows {

ModuleState& State() {
  static ModuleState s;
  return s;
}

std::array<DisplaySlot, 2>& Slots() {
  static std::array<DisplaySlot, 2> slots;
  return slots;
}

bool ValidNumber(int window) {
  return window == 1 || window == 2;
}

// The slot's window, when it still exists in the current window system.
bool IsOpen(DisplaySlot& slot) {
  platform::ui::WindowSystem* ws = platform::ui::WindowSystem::Current();
  if (slot.window == nullptr || ws == nullptr || slot.ws != ws || !ws->IsWindow(slot.window)) {
    if (slot.window != nullptr) funcFreeImageSlot(slot);
    slot.window = nullptr;
    return false;
  }
  return true;
}

// The class is registered once in each window system (a process may make more than one, one after the
// other), and the display measured then.
void RegisterClassOnce(platform::ui::WindowSystem& ws) {
  ModuleState& st = State();
  const bool registered =
      ws.RegisterClass({kImageWindowClass,
                        [](platform::ui::HWND h, uint32_t m, uintptr_t wp, intptr_t lp) {
                          return ZARNImageWndProc(h, m, wp, lp);
                        },
                        platform::ui::kWhite, "",
                        platform::ui::CS_HREDRAW | platform::ui::CS_VREDRAW | platform::ui::CS_DBLCLKS});
  if (!registered) return;
  const int colours = ws.Display().ColourCount();
  st.displayForm = 3;
  st.displayReduction = colours <= 256 ? 2 : 0;
}

int SlotIndexOf(platform::ui::HWND h) {
  for (int i = 0; i < 2; ++i)
    if (Slots()[i].window == h && h != nullptr) return i;
  return State().creating;
}

}  // namespace imaging::windows

namespace imaging {

using namespace windows;

DisplaySlot& ImageSlot(int index) {
  return Slots()[index];
}

void SetSlotBeingFilled(DisplaySlot* slot) {
  State().filling = slot;
}

}  // namespace imaging
