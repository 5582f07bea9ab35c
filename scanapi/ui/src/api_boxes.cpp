// The API's About dialog and information boxes over the window layer.
#include "zarn/api_boxes.h"

#include <cstdio>

#include "ui/window_system.h"
#include "zarnbase/api_frame.h"
#include "zarn/lifecycle.h"

namespace zarn {

plat::ui::HINSTANCE hZarnInstance = nullptr;

namespace {

// The second copy a library build keeps of its instance.
plat::ui::HINSTANCE g_moduleInstance = nullptr;

void ShowMessageBox(const char* caption, const char* text) {
  if (plat::ui::WindowSystem* ws = plat::ui::WindowSystem::Current()) {
    ws->MessageBox(nullptr, text != nullptr ? text : "", caption != nullptr ? caption : "", plat::ui::MB_OK);
  }
}

}  // namespace

int ZARNSetAboutInstance(plat::ui::HINSTANCE instance, uint32_t, void*) {
  return ApiFrame("ZARNSetAboutInstance", [&] {
    hZarnInstance = instance;
    return 1;
  });
}

int funcSetModuleInstance(plat::ui::HINSTANCE instance, intptr_t, intptr_t, intptr_t) {
  hZarnInstance = instance;
  g_moduleInstance = instance;
  return 1;
}

int funcModuleExitHook(int) { return 1; }

int ZARNDisplayAbout() {
  return ApiFrame("ZARNDisplayAbout", [&] {
    if (plat::ui::WindowSystem* ws = plat::ui::WindowSystem::Current()) {
      ws->DialogBox(hZarnInstance, "DisplayAbout", nullptr, DisplayAboutDlgProc);
    }
    return 1;
  });
}

intptr_t DisplayAboutDlgProc(plat::ui::HWND window, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == plat::ui::WM_INITDIALOG) return 1;
  if (message == plat::ui::WM_COMMAND) {
    const uint32_t id = plat::ui::LoWord(wParam);
    if (id == plat::ui::IDOK || id == plat::ui::IDCANCEL) {
      if (plat::ui::WindowSystem* ws = plat::ui::WindowSystem::Current()) ws->EndDialog(window, 1);
      return 1;
    }
  }
  return 0;
}

plat::ui::DialogTemplate DisplayAboutTemplate() {
  char version[64];
  char date[16] = {};
  funcGetApiDate(date, sizeof date);
  std::snprintf(version, sizeof version, "Version %d, %s", funcGetApiVersion(), date);
  plat::ui::DialogTemplate t;
  t.name = "DisplayAbout";
  t.style = plat::ui::WS_POPUP | plat::ui::WS_CAPTION;
  t.dlu = {0, 0, 180, 70};
  t.caption = "About Zarn API";
  t.controls = {
      {plat::ui::ControlKind::Static, -1, "Zarn Scanner API", {10, 8, 170, 18}, 0},
      {plat::ui::ControlKind::Static, -1, version, {10, 22, 170, 32}, 0},
      {plat::ui::ControlKind::Button, plat::ui::IDOK, "OK", {30, 46, 80, 60}, plat::ui::BS_DEFPUSHBUTTON | plat::ui::WS_TABSTOP},
      {plat::ui::ControlKind::Button, plat::ui::IDCANCEL, "Cancel", {100, 46, 150, 60}, plat::ui::BS_PUSHBUTTON | plat::ui::WS_TABSTOP},
  };
  return t;
}

void ShowApiBoxesOnWindowSystem() { SetInfoBoxHook(&ShowMessageBox); }

}  // namespace zarn
