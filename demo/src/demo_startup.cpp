// The demonstration's start: window classes, the frame (whose creation starts the scanner), the panel host,
// the two image windows, the menu commands and the scanner set-up that fixes the demonstration's defaults.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "demo/lumivex.h"
#include "demo_window_system.h"
#include "imaging/image_windows.h"
#include "platform/debug_output.h"
#include "platform/thread.h"
#include "ui/window_system.h"
#include "zarn/api_boxes.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/scan.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"

namespace demo {
namespace {

constexpr const char* kFrameClass = "Brevants's Orvisca Demonstration";
constexpr const char* kImageClass = "Brevant's LUMIVEX Child Image";
constexpr const char* kPanelClass = "Brevant's LUMIVEX Child Dialog";

DemoWindows g_windows;
DemoObserver g_observer;
// The observer was told of a stop during this start-up.
bool g_stopTold = false;
// The start-up shows a box that waits for the user (the storage check's, its retry question, its failure
// box).
bool g_inStartBox = false;

// The current directory with a final separator (empty when it is longer than a path may be). It is a
// POSIX path, so the names built on it go on with "/": the boxes that show them then read as one path.
std::string CurrentFolder() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
  std::string folder = cwd;
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '/';
  return folder;
}

// At a wait step of the API's start: whether a stop was asked for; the observer is told once. The API's
// call cannot be cut short, so a program may end here.
bool StopAtWaitStep() {
  if (!StopRequested()) return false;
  if (!g_stopTold) {
    g_stopTold = true;
    if (g_observer.stoppedDuringStart) g_observer.stoppedDuringStart();
  }
  return true;
}

// A step of the start-up that may show a box, which a stop answers (see EndStartBox).
template <class Step>
auto InStartBox(Step step) {
  g_inStartBox = true;
  const auto result = step();
  g_inStartBox = false;
  return result;
}

// A stop while a box of the start-up waits for the user answers it, No to the question, so that the start
// ends at once, as a headless run's does (it answers its boxes as they come). Besides the frame, only that
// box is a top-level window then: the wait box goes before each box, and the panel comes after the start.
void EndStartBox() {
  if (!g_inStartBox) return;
  for (const platform::ui::HWND h : Ws().TopLevels()) {
    if (h != g_windows.frame) Ws().EndDialog(h, platform::ui::IDNO);
  }
}

// The wait box, painted and on the screen before the start: the API's first attempts to reach a scanner
// take seconds without a message pumped.
platform::ui::HWND ShowWaitBox(platform::ui::HWND frame) {
  const platform::ui::HWND wait = Ws().CreateDialog(DemoResources(), "INITWAIT", frame, InitWaitDlgProc);
  if (wait != nullptr) {
    Ws().ShowWindow(wait, platform::ui::SW_SHOW);
    Ws().UpdateWindow(wait);
    Ws().PresentDirty();
  }
  return wait;
}

// One start of the API under the wait box, which goes with it. The start pumps messages while it waits
// for the scanner to come on line, which keeps the box painted; at each of those steps a stop asked for
// meanwhile is told.
int InitUnderWaitBox(platform::ui::HWND wait) {
  std::function<void()> pump = platform::SetMessagePump(nullptr);
  const auto owner = std::this_thread::get_id();
  platform::SetMessagePump([pump, owner] {
    if (pump) pump();
    if (std::this_thread::get_id() == owner) StopAtWaitStep();
  });
  const int r = zarn::ZARNInit();
  platform::SetMessagePump(std::move(pump));
  if (wait != nullptr) Ws().DestroyWindow(wait);
  return r;
}

bool RetryWanted(platform::ui::HWND frame) {
  return InStartBox([frame] {
           return Ws().MessageBox(frame, "Try Initializing scanner with local firmware?", "Quit Lumivex?",
                                  platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION);
         }) == platform::ui::IDYES;
}

// The frame's creation: the images folder, the trace level, the scanner start with one retry offer. A
// stop asked for during it ends the start after the step in progress; once the API's call has returned,
// the frame closes, which shuts the API down when it started.
intptr_t OnCreate(platform::ui::HWND frame) {
  g_windows.frame = frame;
  g_stopTold = false;
  if (g_observer.startBegun) g_observer.startBegun();
  std::string images = CurrentFolder() + "Images/";
  InStartBox([&images] { return funcCheckStoragePath(nullptr, images); });
  zarn::ZARNSetParam(zarn::param::kApiTraceLevel, 2);
  const platform::ui::HWND wait = ShowWaitBox(frame);
  zarn::ZARNSetParamString(zarn::param::kIniPath, "NOINI");
  zarn::ZARNSetParamString(zarn::param::kScannerType, "200");
  int r = InitUnderWaitBox(wait);
  if (r < 0 && !StopRequested() && RetryWanted(frame) && !StopRequested()) {
    const std::string firmware = CurrentFolder() + "QV620Firmware.bin";
    zarn::ZARNSetParamString(zarn::param::kFirmwareFile, firmware.c_str());
    r = InitUnderWaitBox(ShowWaitBox(frame));
  }
  if (StopRequested()) {
    Ws().SendMessage(frame, platform::ui::WM_CLOSE);
    return 0;
  }
  if (r < 0) {
    char text[96];
    std::snprintf(text, sizeof text, "ZARNInit => %d.  Is the ZARN on and connected?", r);
    InStartBox([&text] { return Ws().MessageBox(nullptr, text, "CREATE", platform::ui::MB_OK); });
    Ws().SendMessage(frame, platform::ui::WM_CLOSE);
    return 0;
  }
  zarn::ZARNSetParam(zarn::param::kInkJetPrinter, 0);
  zarn::ZARNSetParam(zarn::param::kSorter, 0);
  zarn::ZARNSetParam(zarn::param::kScanBatchEnable, 1);
  Panel().scanBatch = zarn::ZARNGetParam(zarn::param::kScanBatchEnable);
  funcSetupScanner();
  return 0;
}

void OnSize(platform::ui::HWND frame) {
  const platform::ui::Rect c = Ws().GetClientRect(frame);
  const int half = c.bottom / 2;
  if (g_windows.front != nullptr)
    Ws().MoveWindow(g_windows.front, {c.left + 100, c.top, c.right, c.top + half});
  if (g_windows.rear != nullptr) Ws().MoveWindow(g_windows.rear, {c.left + 100, half, c.right, half + half});
  if (g_windows.panelHost != nullptr) Ws().MoveWindow(g_windows.panelHost, {0, 0, 100, c.bottom});
}

void OnFrameCommand(platform::ui::HWND frame, int id) {
  switch (id) {
    case CMD_AUTOSCAN:
      if (g_windows.scannerKind <= kKindType314) {
        Ws().MessageBox(frame, "Scanner Does Not Support Callbacks", "Warning", platform::ui::MB_OK);
        break;
      }
      zarn::ZARNSetParam(zarn::param::kEnableScan, 1);
      zarn::ZARNSetParam(zarn::param::kImageWait, 5000);
      zarn::funcSetUpCallBack(zarn::kStMicrReady, [](uint32_t status) { QV600_MICRCallBack(status); });
      break;
    case CMD_SCANNERINFO:
      Ws().DialogBox(DemoResources(), "LUMIVEXABOUT", frame, ScannerInfoDlgProc);
      Ws().InvalidateRect(frame, nullptr, true);
      break;
    case CMD_ABOUT:
      Ws().DialogBox(DemoResources(), "LUMIVEXABOUT", frame, AboutDlgProc);
      Ws().InvalidateRect(frame, nullptr, true);
      break;
    case CMD_PATHS:
      Ws().DialogBox(DemoResources(), "LUMIVEXABOUT", frame, PathsDlgProc);
      Ws().InvalidateRect(frame, nullptr, true);
      break;
    case CMD_NEXTSTEP:
      // Posted by a program at a stop while the scanner starts.
      if (StopRequested()) EndStartBox();
      break;
    default:
      break;
  }
}

}  // namespace

DemoWindows& Windows() {
  return g_windows;
}

void SetDemoObserver(DemoObserver observer) {
  g_observer = std::move(observer);
}

void funcSetStatusText(const char* text) {
  if (g_windows.frame != nullptr) Ws().SetWindowText(g_windows.frame, text != nullptr ? text : "");
  if (g_observer.status) g_observer.status(text != nullptr ? text : "");
}

bool StopRequested() {
  return g_observer.stopRequested && g_observer.stopRequested();
}

bool FeederDone() {
  return g_observer.feederDone && g_observer.feederDone();
}

void NotifyLoopEnded() {
  if (g_observer.loopEnded) g_observer.loopEnded();
}

void NotifyDocumentScanned(int imageType) {
  if (g_observer.documentScanned) g_observer.documentScanned(imageType);
}

int ClassifyScanner(const char* product, size_t size, int typeCode) {
  struct Pattern {
    const char* text;
    int kind;
    bool secondEitherCase;
  };
  static constexpr Pattern kPatterns[] = {
      {"Tq62", kKindTq62, false},   {"Tq68", kKindTq68, false},   {"QV800", kKindQv800, false},
      {"QV810", kKindQv800, false}, {"QV700", kKindQv800, false}, {"QV600", kKindQv600, true},
      {"QV605", kKindQv600, true},  {"QV620", kKindQv620, true},  {"QV630", kKindQv630, true},
      {"QV840", kKindQv840, true},  {"RM 70", kKindRm70, true},   {"QV640", kKindQv640, true},
  };
  // Matches are compared within the text; the walk starts at most 20 positions in.
  const size_t n = product != nullptr ? strnlen(product, size) : 0;
  for (size_t i = 0; i < n && i < 20; ++i) {
    int kind = -1;
    for (const Pattern& p : kPatterns) {
      const size_t len = std::strlen(p.text);
      if (i + len > n) continue;
      bool match = true;
      for (size_t j = 0; j < len && match; ++j) {
        const char c = product[i + j];
        const char want = p.text[j];
        if (j == 1 && p.secondEitherCase)
          match = c == want || c == static_cast<char>(want | 0x20);
        else
          match = c == want;
      }
      if (match) kind = p.kind;
    }
    if (typeCode == 314) kind = kKindType314;
    if (kind >= 0) return kind;
  }
  return kKindTq62;
}

void funcSetupScanner() {
  unsigned char adapter = 0, target = 0;
  // The whole model text: the kinds are told apart by the model name after the maker's words ("Orvisca
  // Scanner Qv630"), which a 16-character product field would cut off.
  char vendor[zarn::kVendorRoom] = {}, product[64] = {}, release[zarn::kReleaseRoom] = {};
  const int r = zarn::GetScannerInfoTexts(&adapter, &target, vendor, sizeof vendor, product, sizeof product,
                                          release, sizeof release, 0);
  if (r < 0) funcShowScannerError(r, "Could Not Get Scanner Info");
  g_windows.scannerKind = ClassifyScanner(product, sizeof product - 1, zarn::funcGetScannerTypeCode());

  DemoPanelState& p = Panel();
  int micrFont = 1;
  zarn::ZARNSetParam(zarn::param::kEnableScan, 0);
  zarn::ZARNSetParam(zarn::param::kOcrMicrVerify, 0);
  zarn::ZARNSetParam(zarn::param::kMicrFormat, 2);
  p.bwThreshold = 9;
  p.doubleFeedMode = 2;
  zarn::ZARNSetParam(zarn::param::kImageWait, 500);
  const int model = zarn::ZARNGetParam(zarn::param::kScannerModelCode);
  if (model == 200 || model == 215 || model == 30) {
    p.doubleFeedMode = 0;
    zarn::ZARNSetParam(zarn::param::kImageWait, 4000);
  }
  zarn::ZARNSetParam(zarn::param::kDoubleFeedDetect, p.doubleFeedMode);
  p.imageType = 4;
  p.scanNumber = 1;
  p.endorse = 0;
  p.sort = 0;
  zarn::ZARNSetParam(zarn::param::kOcrMicrVerify, 0);
  zarn::ZARNSetParam(zarn::param::kGray256, g_windows.scannerKind < kKindQv620 ? 0 : 1);

  struct Setting {
    int id;
    int value;
    const char* caption;
  };
  for (const Setting& s : {Setting{zarn::param::kMicrFont, micrFont, "Error: Setting MICR Type"},
                           Setting{zarn::param::kResolution, 1, "Error Setting DPI 200x200"},
                           Setting{zarn::param::kFrontBwThreshold, p.bwThreshold, "Error: Front Threshold"},
                           Setting{zarn::param::kRearBwThreshold, 8, "Error: Rear Threshold"}}) {
    const int result = zarn::ZARNSetParam(s.id, s.value);
    if (result < 0) funcShowScannerError(result, s.caption);
  }
  zarn::ZARNSetParam(zarn::param::kCropThreshold, 64);
}

intptr_t InitWaitDlgProc(platform::ui::HWND h, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == platform::ui::WM_INITDIALOG) return 1;
  if (msg == platform::ui::WM_COMMAND) {
    Ws().EndDialog(h, 1);
    return 1;
  }
  return 0;
}

intptr_t MainWndProc(platform::ui::HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case platform::ui::WM_CREATE:
      return OnCreate(h);
    case platform::ui::WM_SIZE:
      OnSize(h);
      return 0;
    case platform::ui::WM_COMMAND:
      OnFrameCommand(h, static_cast<int>(wParam & 0xFFFF));
      return 0;
    case platform::ui::WM_DESTROY:
      zarn::ZARNExit();
      g_windows.frame = nullptr;
      Ws().PostQuitMessage(0);
      return 0;
    default:
      return Ws().DefWindowProc(h, msg, wParam, lParam);
  }
}

intptr_t PanelWndProc(platform::ui::HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == platform::ui::WM_DESTROY) {
    // The panel dialog is a child: it goes with its host.
    g_windows.panel = nullptr;
    return 0;
  }
  return Ws().DefWindowProc(h, msg, wParam, lParam);
}

intptr_t ImageWndProc(platform::ui::HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  const int n = h == g_windows.front ? 1 : 2;
  if (msg == platform::ui::WM_DESTROY) {
    imaging::ZARNCloseImageWindow(n);
    return 0;
  }
  if (msg == platform::ui::WM_SIZE) {
    imaging::ZARNSizeImageWindow(n);
    return 0;
  }
  return Ws().DefWindowProc(h, msg, wParam, lParam);
}

int WinMain(platform::ui::HINSTANCE instance, platform::ui::HINSTANCE previous, const char*, int show) {
  zarn::hZarnInstance = instance;
  zarn::ShowApiBoxesOnWindowSystem();
  platform::ui::WindowSystem& ws = Ws();
  g_windows.instance = instance;
  if (previous == nullptr) {
    const uint32_t style = platform::ui::CS_HREDRAW | platform::ui::CS_VREDRAW;
    if (!ws.RegisterClass({kFrameClass, MainWndProc, platform::ui::kLightGray, "LUMIVEX", style}) ||
        !ws.RegisterClass({kImageClass, ImageWndProc, platform::ui::kWhite, "", style}) ||
        !ws.RegisterClass({kPanelClass, PanelWndProc, platform::ui::kGray, "", style})) {
      return 0;
    }
  }
  const platform::ui::DisplayInfo display = ws.Display();
  const uint32_t frameStyle =
      platform::ui::WS_OVERLAPPEDWINDOW | platform::ui::WS_CLIPCHILDREN | platform::ui::WS_CLIPSIBLINGS;
  platform::ui::HWND frame = ws.CreateWindow(kFrameClass, kFrameClass, frameStyle,
                                             {0, 0, display.width, display.height}, nullptr, 0, instance);
  if (frame == nullptr || !ws.IsWindow(frame)) return 0;
  ws.ShowWindow(frame, show);
  ws.UpdateWindow(frame);
  const platform::ui::Rect c = ws.GetClientRect(frame);
  const uint32_t childStyle = platform::ui::WS_CHILD | platform::ui::WS_BORDER |
                              platform::ui::WS_CLIPCHILDREN | platform::ui::WS_CLIPSIBLINGS;
  g_windows.panelHost =
      ws.CreateWindow(kPanelClass, kPanelClass, childStyle, {0, 0, 120, c.bottom}, frame, 3, instance);
  if (g_windows.panelHost == nullptr) return 0;
  ws.ShowWindow(g_windows.panelHost, platform::ui::SW_SHOW);
  g_windows.panel = ws.CreateDialog(DemoResources(), "LUMIVEXMAIN", g_windows.panelHost, MainDlgProc);
  const int half = c.bottom / 2;
  g_windows.front =
      ws.CreateWindow(kImageClass, kImageClass, childStyle, {120, 0, c.right, half}, frame, 1, instance);
  if (g_windows.front == nullptr) return 0;
  ws.ShowWindow(g_windows.front, platform::ui::SW_SHOW);
  const int startFront = imaging::ZARNStartImageWindow(g_windows.front, 1);
  g_windows.rear = ws.CreateWindow(kImageClass, kImageClass, childStyle, {120, half, c.right, half + half},
                                   frame, 2, instance);
  if (g_windows.rear == nullptr) return 0;
  ws.ShowWindow(g_windows.rear, platform::ui::SW_SHOW);
  const int startRear = imaging::ZARNStartImageWindow(g_windows.rear, 2);
  if (startFront < 0 || startRear < 0) {
    ws.MessageBox(nullptr, "Unable to create ZARN display windows", "ERROR: Display", platform::ui::MB_OK);
    return 0;
  }
  const platform::ui::AcceleratorTable* accel =
      platform::ui::FindAccelerators(DemoResources(), "LUMIVEXACCE");
  if (g_observer.started) g_observer.started();
  return ws.Run(frame, accel);
}

void ResetPanelSteps();

void ResetDemoForTests() {
  ResetPanelSteps();
  g_windows = DemoWindows{};
  g_observer = DemoObserver{};
  Panel() = DemoPanelState{};
}

}  // namespace demo
