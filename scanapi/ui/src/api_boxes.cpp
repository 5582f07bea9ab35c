// The API's About dialog and information boxes over the window layer.
#include "zarn/api_boxes.h"

#include <cstdio>

#include "ui/window_system.h"
#include "zarn/lifecycle.h"
#include "zarnbase/api_frame.h"

namespace zarn {

// Set by both entry hooks; ZARNDisplayAbout looks up the dialog in this module.
platform::ui::HINSTANCE hZarnInstance = nullptr;

namespace {

// The second copy a library build keeps of its instance.
platform::ui::HINSTANCE g_moduleInstance = nullptr;

// Shows nothing when no window system is current; a null caption or text becomes an empty string,
// and the box has no owner window.
void ShowMessageBox(const char* caption, const char* text) {
  if (platform::ui::WindowSystem* ws = platform::ui::WindowSystem::Current()) {
    ws->MessageBox(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "",
                   platform::ui::MB_OK);
  }
}

}  // namespace

// Runs inside ApiFrame, unlike funcSetModuleInstance, and ignores reason and reserved.
int ZARNSetAboutInstance(platform::ui::HINSTANCE instance, uint32_t, void*) {
  return ApiFrame("ZARNSetAboutInstance", [&] {
    hZarnInstance = instance;
    return 1;
  });
}

// Sets both instance copies; the three extra arguments are ignored.
int funcSetModuleInstance(platform::ui::HINSTANCE instance, intptr_t, intptr_t, intptr_t) {
  hZarnInstance = instance;
  g_moduleInstance = instance;
  return 1;
}

int funcModuleExitHook(int) {
  return 1;
}

// Gives 1 whether or not a window system is current and whatever the dialog returns.
int ZARNDisplayAbout() {
  return ApiFrame("ZARNDisplayAbout", [&] {
    if (platform::ui::WindowSystem* ws = platform::ui::WindowSystem::Current()) {
      ws->DialogBox(hZarnInstance, "DisplayAbout", nullptr, DisplayAboutDlgProc);
    }
    return 1;
  });
}

// Returns 1 for WM_INITDIALOG and for OK or Cancel, which end the dialog with 1; every other
// message gets 0 and is left to default handling.
intptr_t DisplayAboutDlgProc(platform::ui::HWND window, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == platform::ui::WM_INITDIALOG) return 1;
  if (message == platform::ui::WM_COMMAND) {
    const uint32_t id = platform::ui::LoWord(wParam);
    if (id == platform::ui::IDOK || id == platform::ui::IDCANCEL) {
      if (platform::ui::WindowSystem* ws = platform::ui::WindowSystem::Current()) ws->EndDialog(window, 1);
      return 1;
    }
  }
  return 0;
}

platform::ui::DialogTemplate DisplayAboutTemplate() {
  char version[64];
  char date[16] = {};
  funcGetApiDate(date, sizeof date);
  // snprintf bounds the version text to 64 bytes.
  std::snprintf(version, sizeof version, "Version %d, %s", funcGetApiVersion(), date);
  platform::ui::DialogTemplate t;
  t.name = "DisplayAbout";
  t.style = platform::ui::WS_POPUP | platform::ui::WS_CAPTION;
  t.dlu = {0, 0, 180, 70};
  t.caption = "About Zarn API";
  t.controls = {
      {platform::ui::ControlKind::Static, -1, "Zarn Scanner API", {10, 8, 170, 18}, 0},
      {platform::ui::ControlKind::Static, -1, version, {10, 22, 170, 32}, 0},
      {platform::ui::ControlKind::Button,
       platform::ui::IDOK,
       "OK",
       {30, 46, 80, 60},
       platform::ui::BS_DEFPUSHBUTTON | platform::ui::WS_TABSTOP},
      {platform::ui::ControlKind::Button,
       platform::ui::IDCANCEL,
       "Cancel",
       {100, 46, 150, 60},
       platform::ui::BS_PUSHBUTTON | platform::ui::WS_TABSTOP},
  };
  return t;
}

void ShowApiBoxesOnWindowSystem() {
  // Routes information boxes to ShowMessageBox, which looks up the current window system anew for
  // each box.
  SetInfoBoxHook(&ShowMessageBox);
}

}  // namespace zarn
