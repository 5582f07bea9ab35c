// The demonstration's resources: its three dialogs, the menu and the accelerator table.
#include "demo/lumivex.h"
#include "ui/resources.h"
#include "zarn/api_boxes.h"

namespace demo {
namespace {

using platform::ui::ControlKind;
using platform::ui::ControlTemplate;

ControlTemplate Static(int id, const char* text, platform::ui::Rect dlu) {
  return {ControlKind::Static, id, text, dlu, 0};
}
ControlTemplate Edit(int id, platform::ui::Rect dlu) {
  return {ControlKind::Edit, id, "", dlu, platform::ui::WS_BORDER | platform::ui::WS_TABSTOP};
}
ControlTemplate Push(int id, const char* text, platform::ui::Rect dlu) {
  return {ControlKind::Button, id, text, dlu, platform::ui::BS_PUSHBUTTON | platform::ui::WS_TABSTOP};
}
ControlTemplate Radio(int id, const char* text, platform::ui::Rect dlu) {
  return {ControlKind::Button, id, text, dlu, platform::ui::BS_AUTORADIOBUTTON};
}
ControlTemplate Check(int id, const char* text, platform::ui::Rect dlu) {
  return {ControlKind::Button, id, text, dlu, platform::ui::BS_AUTOCHECKBOX};
}
// Each group box starts a group, so an automatic radio button clears the marks of its own group only.
ControlTemplate Group(int id, const char* text, platform::ui::Rect dlu) {
  return {ControlKind::Button, id, text, dlu, platform::ui::BS_GROUPBOX | platform::ui::WS_GROUP};
}

platform::ui::ResourceModule Module() {
  platform::ui::ResourceModule m;
  m.dialogs.push_back(
      {"INITWAIT",
       platform::ui::WS_POPUP | platform::ui::WS_CAPTION,
       {0, 0, 260, 34},
       "Lumivex Finding and Initializing VEK Scanner",
       {Static(500, "Lumivex is attempting to find and initialize the VEK Check Scanner", {5, 4, 255, 14}),
        Static(501, "Please Wait up to a minute", {5, 18, 255, 28})}});
  // Visible: the modeless panel is created inside its host and never shown on its own. The controls end at
  // 62 units (93 pixels with the system font), inside the 100-pixel column the frame gives the panel from
  // its first resize on.
  m.dialogs.push_back(
      {"LUMIVEXMAIN",
       platform::ui::WS_CHILD | platform::ui::WS_VISIBLE,
       {0, 0, 100, 1200},
       "",
       {Static(IDC_SCANNUMBER_LABEL, "Scan Number", {4, 4, 60, 13}), Edit(IDC_SCANNUMBER, {4, 14, 58, 26}),
        Push(IDC_SCAN, "Scan", {4, 30, 30, 44}), Push(IDC_EXIT, "Exit", {32, 30, 58, 44}),
        Push(IDC_EJECT, "Eject", {4, 46, 30, 60}), Group(IDC_IMAGETYPE_GROUP, "Image Type", {2, 64, 62, 160}),
        Radio(IDC_BW, "B/W", {6, 74, 34, 84}), Edit(IDC_THRESHOLD, {36, 73, 58, 85}),
        Radio(IDC_GRAY, "Grayscale", {6, 86, 58, 96}), Radio(IDC_COLOR, "Color", {6, 98, 58, 108}),
        Radio(IDC_COLOR2, "Color2", {6, 110, 58, 120}), Radio(IDC_GRAYBW, "Gray-B/W", {6, 122, 58, 132}),
        Radio(IDC_COLORBW, "Color-B/W", {6, 134, 58, 144}),
        Radio(IDC_COLOR2BW, "Color2-B/W", {6, 146, 58, 156}),
        // The five options one under the other, 12 units apart, inside their box.
        Group(IDC_OPTIONS_GROUP, "Options", {2, 164, 62, 238}),
        Check(IDC_ENDORSE, "Endorse", {6, 174, 58, 184}), Check(IDC_SORT, "Sort", {6, 186, 58, 196}),
        Check(IDC_SCANBATCH, "ScanBatch", {6, 198, 58, 208}), Check(IDC_FRANK, "Frank", {6, 210, 58, 220}),
        Check(IDC_MICRLOG, "MICRLog", {6, 222, 58, 232}),
        Group(IDC_DOUBLEFEED_GROUP, "DoubleFeed", {2, 242, 62, 282}),
        Radio(IDC_DF_OFF, "Off", {6, 252, 58, 260}), Radio(IDC_DF_STOP, "Stop", {6, 262, 58, 270}),
        Radio(IDC_DF_NOSTOP, "No Stop", {6, 272, 58, 280}),
        Static(IDC_RATE_LABEL, "DocPerMinute", {4, 286, 62, 296}),
        Static(IDC_RATE, "DocPerMinute", {4, 298, 62, 308})}});
  std::vector<ControlTemplate> lines;
  for (int id = IDC_LINE1; id <= IDC_LINE5; ++id) {
    const int top = 6 + (id - IDC_LINE1) * 12;
    lines.push_back(Static(id, "", {5, top, 245, top + 10}));
  }
  lines.push_back({ControlKind::Button,
                   IDC_OK,
                   "OK",
                   {100, 72, 150, 88},
                   platform::ui::BS_DEFPUSHBUTTON | platform::ui::WS_TABSTOP});
  m.dialogs.push_back({"LUMIVEXABOUT",
                       platform::ui::WS_POPUP | platform::ui::WS_CAPTION,
                       {0, 0, 250, 100},
                       "About Ostrel Imaging Check Scanner Demonstration",
                       lines});
  // The API's own About dialog is looked up in the program's module.
  m.dialogs.push_back(zarn::DisplayAboutTemplate());
  m.menus.push_back({"LUMIVEX",
                     {{"&Help",
                       {{CMD_SCANNERINFO, "&Scanner Info"},
                        {0, ""},
                        {CMD_AUTOSCAN, "QV600 AutoScanMicr"},
                        {0, ""},
                        {CMD_ABOUT, "&About"},
                        {CMD_PATHS, "&Paths"}}}}});
  m.accelerators.push_back({"LUMIVEXACCE",
                            {{0, 1, CMD_ABOUT},
                             {0, 5, CMD_CTRL_E},
                             {platform::ui::FVIRTKEY, platform::ui::VK_F1, CMD_SCANNERINFO}}});
  return m;
}

}  // namespace

platform::ui::HINSTANCE DemoResources() {
  static const platform::ui::HINSTANCE module = platform::ui::RegisterResourceModule(Module());
  return module;
}

}  // namespace demo
