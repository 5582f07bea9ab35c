// The demonstration: its tables and boxes, the start-up script, and scan loops against the real device
// library and a simulated QV630, all in the headless window layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/api_binding.h"
#include "demo/lumivex.h"
#include "demo/run_summary.h"
#include "fake_qv6/fake_qv6_loader.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "sim/simulator.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/pnm.h"
#include "testkit/support/scratch_dir.h"
#include "ui/canvas.h"
#include "ui/headless_backend.h"
#ifdef ZC_HAVE_X11
#include "testkit/support/xvfb_server.h"
#include "ui/x11_backend.h"
#endif
#include "imaging/image_windows.h"
#include "imaging/tiff_tags.h"
#include "ui/window_system.h"
#include "zarn/api_boxes.h"
#include "zarn/api_state.h"
#include "zarn/lifecycle.h"
#include "zarn/optical_codeline.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/scanner_info.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/trace.h"

namespace demo {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string Without(std::string text, char drop) {
  std::erase(text, drop);
  return text;
}

TEST(DemoTables, ProductTextsGiveTheScannerKind) {
  struct Case {
    const char* product;
    int typeCode;
    int kind;
  };
  for (const Case& c :
       {Case{"Orvisca Scanner Qv620", 200, kKindQv620}, Case{"Scanner QV630", 200, kKindQv630},
        Case{"Orvisca Scanner RM 70", 30, kKindRm70}, Case{"Rm 70", 30, kKindRm70},
        Case{"Scanner Qv640", 240, kKindQv640}, Case{"QV840 sorter", 200, kKindQv840},
        Case{"Scanner QV810", 400, kKindQv800}, Case{"QV700/750/800ES", 314, kKindType314},
        Case{"Nothing here", 200, kKindTq62}, Case{"qv630", 200, kKindTq62}}) {
    SCOPED_TRACE(c.product);
    EXPECT_EQ(ClassifyScanner(c.product, std::strlen(c.product), c.typeCode), c.kind);
  }
  // A 16-character product without its NUL is read within its bounds.
  const char unterminated[16] = {'S', 'c', 'a', 'n', 'n', 'e', 'r', ' ',
                                 'Q', 'v', '6', '2', '0', 'x', 'x', 'x'};
  EXPECT_EQ(ClassifyScanner(unterminated, sizeof unterminated, 200), kKindQv620);
}

TEST(DemoTables, EditFieldsAreCorrected) {
  struct Case {
    const char* text;
    int32_t scanNumber;
    int threshold;
  };
  for (const Case& c : {Case{"-5", 0, 9}, Case{"1", 1, 9}, Case{"14", 14, 9}, Case{"abc", 0, 9},
                        Case{"13", 13, 13}, Case{"99999999999", INT32_MAX, 9}, Case{"2", 2, 2}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseScanNumber(c.text), c.scanNumber);
    EXPECT_EQ(ParseThreshold(c.text), c.threshold);
  }
}

TEST(DemoTables, ErrorTextsAndTheSupportedList) {
  EXPECT_EQ(ScannerErrorText(-212), "(-212)  Please Load More Documents -- Input Feeder is Empty");
  EXPECT_EQ(ScannerErrorText(-999), "Scanner Status -999");
  // The parse-error row is not in the demonstration's table.
  EXPECT_EQ(ScannerErrorText(-227), "Scanner Status -227");
  EXPECT_EQ(SupportedScannersText(2044), "QV800, QV600, QV700, QV700X, QV620, QV630, QV840, RM70, QV640, ");
}

// The end summary judges the documents the scanner fed, not the stack it was given, and counts the images
// on disk, front and rear, whatever the log says. Each document is judged by the image type it was
// scanned with (1 B/W, 2 Grayscale: a rear image; 4 Gray-B/W: none).
TEST(DemoRunSummary, JudgesWhatTheScannerFed) {
  const std::string a = ".\\images\\f0000001.tif => :12345: 678<";
  const std::string b = ".\\images\\f0000002.tif => :99999:0000<";
  const std::string third = ".\\images\\f0000003.tif => :55555:1111<";
  const std::vector<std::optional<std::string>> abFed = {":12345:678<", ":99999:0000<"};
  const std::vector<std::optional<std::string>> abcFed = {":12345:678<", ":99999:0000<", ":55555:1111<"};
  const RunFiles none{0, 0, {}, true};
  const RunFiles one{1, 1, {1}, true};
  const RunFiles two{2, 2, {1, 1}, true};
  struct Case {
    const char* name;
    std::vector<std::string> log;
    std::vector<std::optional<std::string>> fed;
    size_t left;
    bool played;
    RunFiles files;
    bool ok;
    const char* counts;
  };
  const Case cases[] = {
      // The panel left to a user who scanned nothing: ten cheques still wait, none was fed.
      {"nothing scanned", {}, {}, 10, false, none, true, "lumivex: 0 cheques fed, 0 documents logged"},
      {"two of ten scanned by hand",
       {a, b},
       abFed,
       8,
       false,
       two,
       true,
       "lumivex: 2 cheques fed, 2 documents logged, 2 front and 2 rear images written, 2 code lines"},
      {"played, stack through", {a, b}, abFed, 0, true, two, true, "2 cheques fed"},
      {"played, cheques left",
       {a},
       {":12345:678<"},
       1,
       true,
       one,
       false,
       "lumivex: 1 cheque left in the feeder"},
      {"one of each",
       {a},
       {":12345:678<"},
       0,
       false,
       one,
       true,
       "lumivex: 1 cheque fed, 1 document logged, 1 front and 1 rear image written, 1 code line equal"},
      {"fed but not logged", {a}, abFed, 0, false, two, false, "lumivex: 2 cheques fed, 1 document logged"},
      {"logged but not fed",
       {a, b},
       {":12345:678<"},
       0,
       false,
       one,
       false,
       "lumivex: 1 cheque fed, 2 documents"},
      {"other code line", {b}, {":12345:678<"}, 0, false, one, false, "0 code lines equal"},
      {"unknown fed document", {a}, {std::nullopt}, 0, false, one, false, "0 code lines equal"},
      {"front image missing",
       {a},
       {":12345:678<"},
       0,
       false,
       {0, 1, {1}, true},
       false,
       "0 front and 1 rear image"},
      {"rear image missing",
       {a},
       {":12345:678<"},
       0,
       false,
       {1, 0, {1}, true},
       false,
       "1 front and 0 rear images"},
      // The combined image types write a front pair and no rear image; the panel starts at Gray-B/W.
      {"no rear wanted", {a, b}, abFed, 0, false, {2, 0, {4, 4}, true}, true, "2 front and 0 rear images"},
      {"rear where none is wanted", {a}, {":12345:678<"}, 0, false, {1, 1, {4}, true}, false, "1 rear"},
      // A user who changes the image type between loops: a rear image for the B/W and gray documents only.
      {"types mixed",
       {a, b, third},
       abcFed,
       0,
       false,
       {3, 2, {4, 1, 2}, true},
       true,
       "3 front and 2 rear images"},
      {"types mixed, a rear missing",
       {a, b, third},
       abcFed,
       0,
       false,
       {3, 1, {4, 1, 2}, true},
       false,
       "1 rear"},
      {"types mixed, a rear too many",
       {a, b, third},
       abcFed,
       0,
       false,
       {3, 3, {4, 1, 2}, true},
       false,
       "3 rear"},
      // The scan number set back to 1 before the third document: it wrote over the first one's images.
      {"scan number set back",
       {a, b, ".\\images\\f0000001.tif => :55555:1111<"},
       abcFed,
       0,
       false,
       {2, 2, {1, 1, 1}, true},
       false,
       "lumivex: document 3 wrote over the images of document 1 (.\\images\\f0000001.tif)"},
      // The log could not be opened: the images are still counted and the summary says why nothing matched.
      {"log not writable",
       {},
       abFed,
       0,
       true,
       {2, 2, {1, 1}, false},
       false,
       "\"lumivex.mcr\" could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunSummary s = SummariseRun(c.log, c.fed, c.left, c.played, true, false, c.files);
    EXPECT_EQ(s.ok, c.ok);
    ASSERT_GE(s.lines.size(), 2u);
    EXPECT_EQ(s.lines.back(), c.ok ? "lumivex: OK" : "lumivex: MISMATCH");
    const bool hasCounts = std::any_of(s.lines.begin(), s.lines.end(), [&](const std::string& l) {
      return l.find(c.counts) != std::string::npos;
    });
    EXPECT_TRUE(hasCounts) << s.lines[s.lines.size() - 2];
  }
  // The images of an unwritable log are counted as written.
  const RunSummary unlogged = SummariseRun({}, abFed, 0, true, true, false, {2, 2, {1, 1}, false});
  EXPECT_NE(unlogged.lines[0].find("2 front and 2 rear images written"), std::string::npos)
      << unlogged.lines[0];
  // A program that failed is no success, whatever it logged.
  EXPECT_FALSE(SummariseRun({a}, {":12345:678<"}, 0, true, false, false, one).ok);
  // A run cut short (a stop, a lost display) is judged on what it did, but earns no "OK".
  const RunSummary stopped = SummariseRun({a}, {":12345:678<"}, 9, false, true, true, one);
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(std::count(stopped.lines.begin(), stopped.lines.end(), "lumivex: OK"), 0);
  EXPECT_EQ(SummariseRun({b}, {":12345:678<"}, 0, false, true, true, one).lines.back(), "lumivex: MISMATCH");
}

TEST(DemoRunSummary, OnlyTheBlackAndWhiteAndGrayTypesWriteARearImage) {
  // 1 B/W, 2 Grayscale, 3 Color, 4 Gray-B/W, 5 Color-B/W, 6 Color2, 7 Color2-B/W; any other value scans B/W.
  const bool rear[] = {true, true, true, true, false, false, true, false, true};
  for (int type = 0; type <= 8; ++type) EXPECT_EQ(WritesRearImage(type), rear[type]) << type;
}

// A headless window system in a scratch folder, with the real device library.
class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.Path().c_str()), 0);
    platform::ResetFolders();
    platform::SetFolder(platform::Folder::kWindows, dir_.Path());
    platform::SetFolder(platform::Folder::kSystem, dir_.Path());
    platform::SetFolder(platform::Folder::kTemp, dir_.Path());
    zarn::ResetTraceForTests();
    zarn::ResetScannerTypeForTests();
    zarn::ResetParamsForTests();
    zarn::ResetApiState();
    zarn::ResetQv600ForTests();
    zarn::ResetDriverFileForTests();
    zarn::ResetLifecycleForTests();
    ResetDemoForTests();
    zarn::SetQv6LibraryFile(ZC_REAL_DEVICE_LIBRARY);
    zarn::SetCodeLineFormatter(&zarn::funcAssembleMICR);
    zarn::funcTableSetParamString(159, "KWL");
    std::ofstream(dir_.Path() + "/Qv6ExtendedSetup.ini")
        << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=5\n";
    auto backend = std::make_unique<platform::ui::HeadlessBackend>(platform::ui::DisplayInfo{1024, 768});
    hb_ = backend.get();
    ws_ = std::make_unique<platform::ui::WindowSystem>(std::move(backend));
    ws_->SetProfileFile(dir_.Path() + "/win.ini");
  }
  void TearDown() override {
    if (ws_) {
      for (platform::ui::HWND h : ws_->TopLevels()) ws_->DestroyWindow(h);
      ws_.reset();
    }
    if (zarn::Api().zarnInitialised) zarn::ZARNExit();
    scanner_.reset();
    zarn::SetCodeLineFormatter(nullptr);
    zarn::UnloadQv6Library();
    ResetDemoForTests();
    platform::ResetFolders();
    if (!oldCwd_.empty()) (void)::chdir(oldCwd_.c_str());
  }
  void Attach(int cheques, const char* model = "QV630", int hostResolution = 200) {
    sim::ScannerSpec spec;
    spec.model = model;
    spec.hostResolution = hostResolution;
    spec.documents.count = cheques;
    spec.documents.seed = 7;
    spec.firmwareFolder = dir_.Path() + "/drivers";
    std::filesystem::create_directories(spec.firmwareFolder);
    std::string error;
    scanner_ = sim::SimulatedScanner::Attach(spec, &error);
    ASSERT_NE(scanner_, nullptr) << error;
  }
  // Runs the program: after start-up `clicks` are posted to the panel; Exit follows when the loop ends.
  int Run(std::vector<int> clicks, bool exitWhenDone = true) {
    DemoObserver o;
    o.status = [this](const std::string& s) { captions_.push_back(s); };
    o.started = [this, clicks] {
      for (int id : clicks)
        ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, static_cast<uintptr_t>(id));
    };
    if (exitWhenDone)
      o.loopEnded = [this] { ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT); };
    SetDemoObserver(o);
    return WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW);
  }

  // Runs the program with a stop asked for `after` ms (platform time) from now: the observer is told at
  // the first wait step that sees it (the step that first asks and hears yes), once.
  void ExpectAStopToEndTheStart(uint32_t after) {
    const uint32_t stopAt = platform::GetTickCount() + after;
    int asked = 0, firstYes = 0;
    std::vector<int> told;
    bool panelUp = false;
    DemoObserver o;
    o.stopRequested = [&] {
      ++asked;
      const bool stop = platform::TickReached(platform::GetTickCount(), stopAt);
      if (stop && firstYes == 0) firstYes = asked;
      return stop;
    };
    o.stoppedDuringStart = [&] { told.push_back(asked); };
    o.started = [&] {
      panelUp = true;
      ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT);
    };
    SetDemoObserver(o);
    EXPECT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], firstYes);
    EXPECT_TRUE(hb_->Boxes().empty());
    EXPECT_FALSE(panelUp);
    EXPECT_EQ(Windows().panel, nullptr);
    EXPECT_FALSE(zarn::Api().zarnInitialised);
  }

#ifdef ZC_HAVE_X11
  // The program's window system on a private X server, for the tests that look at real windows. The X
  // connection closes before the server stops: the window system goes first on every way out.
  struct OnX {
    explicit OnX(std::unique_ptr<platform::ui::WindowSystem>& system) : ws(system) {}
    OnX(const OnX&) = delete;
    OnX& operator=(const OnX&) = delete;
    ~OnX() {
      if (x11 == nullptr || !ws) return;
      for (platform::ui::HWND h : ws->TopLevels()) ws->DestroyWindow(h);
      ws.reset();
    }
    // Pumps the window system and the X input for half a second.
    void Settle() {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (std::chrono::steady_clock::now() < end) {
        ws->PumpPending();
        x11->WaitInput(10);
      }
    }

    std::unique_ptr<platform::ui::WindowSystem>& ws;
    testkit::XvfbServer xvfb;
    platform::ui::X11Backend* x11 = nullptr;  // set once the window system is on the server
  };
  static bool HaveXTools() {
    return testkit::HaveTool("Xvfb") && testkit::HaveTool("import") && testkit::HaveTool("xdotool");
  }
  // Moves the window system onto `x`'s server.
  void MoveOntoX(OnX& x) {
    ASSERT_FALSE(x.xvfb.Name().empty()) << "Xvfb did not start";
    auto backend = platform::ui::X11Backend::Open(x.xvfb.Name().c_str());
    ASSERT_TRUE(backend);
    x.x11 = backend.get();
    ws_.reset();
    hb_ = nullptr;
    ws_ = std::make_unique<platform::ui::WindowSystem>(std::move(backend));
    ws_->SetProfileFile(dir_.Path() + "/win.ini");
  }
#endif

  testkit::ScratchDir dir_{"lumivex"};
  std::string oldCwd_;
  platform::ui::HeadlessBackend* hb_ = nullptr;
  std::unique_ptr<platform::ui::WindowSystem> ws_;
  std::unique_ptr<sim::SimulatedScanner> scanner_;
  std::vector<std::string> captions_;
};

TEST_F(DemoTest, NoScannerAndNoRetryShowsBothBoxesAndEndsWithoutPanel) {
  platform::ScopedClock fast(50.0);  // the start waits 15 s for a scanner
  hb_->AnswerBoxes({platform::ui::IDNO, platform::ui::IDOK});
  EXPECT_EQ(Run({}), 0);
  const auto& boxes = hb_->Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Try Initializing scanner with local firmware?");
  EXPECT_EQ(boxes[0].caption, "Quit Lumivex?");
  EXPECT_EQ(boxes[1].caption, "CREATE");
  EXPECT_EQ(boxes[1].text.rfind("ZARNInit => -", 0), 0u);
  EXPECT_NE(boxes[1].text.find(".  Is the ZARN on and connected?"), std::string::npos);
  EXPECT_EQ(Windows().panel, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path() + "/Images"));
}

// A stop asked for while the API's start waits for a scanner is told at the wait's next step, once; the
// start then ends without the retry question or the failure box, and without a panel. A stop during a
// start that succeeds ends it too, and the API is shut down again.
TEST_F(DemoTest, AStopWhileTheStartWaitsForAScannerEndsItThere) {
  platform::ScopedClock fast(50.0);  // a start without a scanner takes about 45 s
  // 20 s in, the start waits for the scanner to come on line, pumping messages.
  ExpectAStopToEndTheStart(20000);
}

TEST_F(DemoTest, AStopDuringAStartThatSucceedsEndsItWithoutAPanel) {
  Attach(1);
  ExpectAStopToEndTheStart(0);
}

// A stop first seen once the API's start has returned with success is not told as one at a wait step,
// where a program may end at once: the API has started, and the frame's close shuts it down (ZARNExit),
// before any panel comes up.
TEST_F(DemoTest, AStopAfterTheApiStartedClosesThroughZarnExit) {
  Attach(1);
  platform::DebugOutputCapture trace;
  bool told = false, panelUp = false;
  DemoObserver o;
  o.stopRequested = [] { return zarn::Api().zarnInitialised; };
  o.stoppedDuringStart = [&] { told = true; };
  o.started = [&] {
    panelUp = true;
    ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT);
  };
  SetDemoObserver(o);
  EXPECT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  EXPECT_FALSE(told);
  EXPECT_FALSE(panelUp);
  EXPECT_FALSE(zarn::Api().zarnInitialised);
  EXPECT_NE(trace.Text().find("ZARNExit Called"), std::string::npos);
  EXPECT_TRUE(hb_->Boxes().empty());
}

// The boxes of the start name the working folder as it is, with one kind of separator: a file where the
// images folder should be gives "Error: Creating Directory" with the folder's path as its caption.
TEST_F(DemoTest, TheStartsBoxesNameTheFolderWithOneKindOfSeparator) {
  Attach(1);
  std::ofstream(dir_.Path() + "/Images") << "not a folder";
  hb_->AnswerBoxes({platform::ui::IDOK});
  DemoObserver o;
  o.started = [this] { ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT); };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  ASSERT_EQ(hb_->Boxes().size(), 1u);
  EXPECT_EQ(hb_->Boxes()[0].text, "Error: Creating Directory");
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(hb_->Boxes()[0].caption, std::string(cwd) + "/Images");
}

// The panel tells its observer the image type each document was scanned with: when the user picks none,
// the type the panel starts at, Gray-B/W, whose documents have a front pair and no rear image.
TEST_F(DemoTest, ThePanelsOwnImageTypeIsReportedForEachDocument) {
  analysis::InstallIntoApi();
  struct Remove {
    ~Remove() { analysis::RemoveFromApi(); }
  } remove;
  Attach(2);
  std::vector<int> types;
  DemoObserver o;
  o.started = [this] { ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_SCAN); };
  o.documentScanned = [&](int type) { types.push_back(type); };
  o.loopEnded = [this] { ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT); };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  EXPECT_EQ(types, (std::vector<int>{4, 4}));
  for (const char* name : {"f0000001.tif", "f0000001.jpg", "f0000002.tif", "f0000002.jpg"})
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/Images/" + name)) << name;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path() + "/Images"))
    EXPECT_NE(entry.path().filename().string()[0], 'b') << entry.path();
}

// The images folder's check: a first probe of the whole folder, then level by level from the drive's root.
TEST_F(DemoTest, StoragePathCheckWalksTheFoldersFromTheDrive) {
  hb_->answerRest = [](const platform::ui::MessageBoxRecord&) { return platform::ui::IDOK; };
  const std::string root = dir_.Path() + "/drive";
  std::filesystem::create_directories(root);
  std::ofstream(dir_.Path() + "/file") << "x";
  struct Case {
    const char* name;
    std::string driveRoot;
    std::string path;
    int result;
    const char* text;     // the box, or null for none
    std::string caption;  // the box's caption
  };
  const Case cases[] = {
      {"backslash first", root, "\\images\\", 1, "Error: Must Specify Drive Letter [c:]", "\\images\\"},
      {"separator second", root, "c\\images", 1, "Error: Must Specify Drive Letter [c:]", "c\\images\\"},
      // The root exists but takes no file (no one may make a file in /proc).
      {"root not writable", "/proc", "c:\\scans\\images\\", 1, "Error: Invalid Drive", "c:\\scans\\images\\"},
      {"root missing", root + "/none", "c:\\scans\\images\\", 1, "Error: Invalid Drive",
       "c:\\scans\\images\\"},
      {"missing levels are made", root, "c:\\scans\\images", 0, nullptr, ""},
      {"existing folder", root, "c:\\scans\\images\\", 0, nullptr, ""},
      // A file where a folder should be: the caption names the folder as the path gives it.
      {"file in the way", dir_.Path(), "c:\\file\\images\\", 1, "Error: Creating Directory", "c:\\file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetDriveRoot(c.driveRoot);
    const size_t before = hb_->Boxes().size();
    std::string path = c.path;
    EXPECT_EQ(funcCheckStoragePath(nullptr, path), c.result);
    EXPECT_EQ(path.back(), '\\');
    if (c.text == nullptr) {
      EXPECT_EQ(hb_->Boxes().size(), before);
      continue;
    }
    ASSERT_EQ(hb_->Boxes().size(), before + 1);
    EXPECT_EQ(hb_->Boxes().back().text, c.text);
    EXPECT_EQ(hb_->Boxes().back().caption, c.caption);
    EXPECT_EQ(hb_->Boxes().back().owner, nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_directory(root + "/scans/images"));
  // The probe file never stays behind.
  EXPECT_FALSE(std::filesystem::exists(root + "/scans/images/ZSCAN.TST"));
  EXPECT_FALSE(std::filesystem::exists(root + "/scans/ZSCAN.TST"));
}

// The panel keeps every check mark right after each click: an image type click leaves the double-feed mode
// marked and a double-feed click the image type, whatever the window system does for automatic buttons.
TEST_F(DemoTest, PanelClicksKeepTheOtherGroupsMarks) {
  Attach(1);
  struct Marks {
    int imageType[7];
    int doubleFeed[3];
  };
  std::vector<Marks> seen;
  static constexpr int kTypes[7] = {IDC_BW,      IDC_GRAY,   IDC_COLOR,   IDC_GRAYBW,
                                    IDC_COLORBW, IDC_COLOR2, IDC_COLOR2BW};
  auto record = [this, &seen] {
    Marks m{};
    for (int i = 0; i < 7; ++i) m.imageType[i] = ws_->IsDlgButtonChecked(Windows().panel, kTypes[i]);
    for (int i = 0; i < 3; ++i) m.doubleFeed[i] = ws_->IsDlgButtonChecked(Windows().panel, IDC_DF_OFF + i);
    seen.push_back(m);
  };
  DemoObserver o;
  o.started = [this, &record] {
    const platform::ui::HWND panel = Windows().panel;
    hb_->ClickControl(panel, IDC_GRAY);
    hb_->Script(record);
    hb_->Script([this] { hb_->ClickControl(Windows().panel, IDC_DF_STOP); });
    hb_->Script(record);
    hb_->Script([this] { hb_->ClickControl(Windows().panel, IDC_BW); });
    hb_->Script(record);
    hb_->Script([this] { ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT); });
  };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  ASSERT_EQ(seen.size(), 3u);
  // The QV630 starts with double-feed mode 2 (No Stop).
  const Marks want[3] = {{{0, 1, 0, 0, 0, 0, 0}, {0, 0, 1}},
                         {{0, 1, 0, 0, 0, 0, 0}, {0, 1, 0}},
                         {{1, 0, 0, 0, 0, 0, 0}, {0, 1, 0}}};
  for (size_t step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(seen[step].imageType[i], want[step].imageType[i]) << kTypes[i];
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(seen[step].doubleFeed[i], want[step].doubleFeed[i]) << IDC_DF_OFF + i;
  }
}

TEST_F(DemoTest, BwLoopWritesTheFilesAndTheCodeLineLog) {
  Attach(3);
  ASSERT_EQ(Run({IDC_BW, IDC_SCAN}), 0);
  EXPECT_EQ(Panel().scanNumber, 4);
  EXPECT_EQ(Windows().scannerKind, kKindQv630);
  EXPECT_NE(ReadFile(dir_.Path() + "/win.ini").find("ItemNumber=4"), std::string::npos);
  const std::string log = ReadFile(dir_.Path() + "/lumivex.mcr");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(log.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u);
  const bool haveTiff = testkit::HaveTool("tiffinfo");
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    char name[32];
    std::snprintf(name, sizeof name, ".\\images\\f%07zu.tif", i + 1);
    ASSERT_EQ(lines[i].rfind(std::string(name) + " => ", 0), 0u) << lines[i];
    EXPECT_EQ(Without(lines[i].substr(std::strlen(name) + 4), ' '), Without(scanner_->Fed(i)->codeLine, ' '));
    const std::string front = platform::ResolvePath(name);
    ASSERT_TRUE(std::filesystem::exists(front));
    if (haveTiff) {
      const std::string info = testkit::RunCommand("tiffinfo " + front + " 2>&1").output;
      EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    }
  }
  // The last caption is the last code line; the loop ended on the empty feeder without a message.
  ASSERT_FALSE(captions_.empty());
  EXPECT_EQ(captions_.back().rfind("MICR Code Line -> ", 0), 0u);
  EXPECT_TRUE(hb_->Boxes().empty());
}

TEST_F(DemoTest, GrayscaleLoopWritesJpegFiles) {
  Attach(2);
  ASSERT_EQ(Run({IDC_GRAY, IDC_SCAN}), 0);
  EXPECT_TRUE(std::filesystem::exists(platform::ResolvePath(".\\images\\f0000001.jpg")));
  EXPECT_TRUE(std::filesystem::exists(platform::ResolvePath(".\\images\\b0000002.jpg")));
  if (testkit::HaveTool("djpeg")) {
    const auto r = testkit::RunCommand("djpeg -pnm " + platform::ResolvePath(".\\images\\f0000001.jpg") +
                                       " | head -c 2");
    EXPECT_EQ(r.output, "P5");
  }
}

// Gray-B/W scans through the verified scan, as the program runs it with analysis joined to the API: each
// document gives a G4 front and a gray JPEG, and the logged line is the simulator's.
TEST_F(DemoTest, GrayBwLoopRunsTheVerifiedScan) {
  analysis::InstallIntoApi();
  struct Remove {
    ~Remove() { analysis::RemoveFromApi(); }
  } remove;
  Attach(2);
  ASSERT_EQ(Run({IDC_GRAYBW, IDC_SCAN}), 0);
  const std::string log = ReadFile(dir_.Path() + "/lumivex.mcr");
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(log.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    char name[32];
    std::snprintf(name, sizeof name, ".\\images\\f%07zu.tif", i + 1);
    ASSERT_EQ(lines[i].rfind(std::string(name) + " => ", 0), 0u) << lines[i];
    EXPECT_EQ(Without(lines[i].substr(std::strlen(name) + 4), ' '), Without(scanner_->Fed(i)->codeLine, ' '));
    EXPECT_TRUE(std::filesystem::exists(platform::ResolvePath(name)));
    std::snprintf(name, sizeof name, ".\\images\\f%07zu.jpg", i + 1);
    EXPECT_TRUE(std::filesystem::exists(platform::ResolvePath(name)));
  }
  if (testkit::HaveTool("tiffinfo")) {
    const auto info =
        testkit::RunCommand("tiffinfo " + platform::ResolvePath(".\\images\\f0000001.tif") + " 2>&1");
    EXPECT_NE(info.output.find("CCITT Group 4"), std::string::npos) << info.output;
  }
  EXPECT_TRUE(hb_->Boxes().empty());
}

// A user's mouse click on the panel's Scan button runs the loop: the panel is visible and its controls
// take the click.
TEST_F(DemoTest, AMouseClickOnScanRunsTheLoop) {
  Attach(2);
  DemoObserver o;
  o.started = [this] {
    ws_->SendMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_BW, 0);
    EXPECT_TRUE(ws_->IsWindowVisible(Windows().panel));
    hb_->ClickControl(Windows().panel, IDC_SCAN);
  };
  o.loopEnded = [this] { ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT); };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  EXPECT_EQ(Panel().scanNumber, 3);
}

#ifdef ZC_HAVE_X11
// The program in a real window on a private X server: xdotool clicks Scan; once the loop has ended on the
// empty feeder, the screenshot's front image area equals a headless paint of the last front file at that
// size.
TEST_F(DemoTest, UnderXvfbAClickOnScanShowsTheLastFront) {
  if (!HaveXTools()) GTEST_SKIP() << "Xvfb, ImageMagick or xdotool missing";
  OnX onX(ws_);
  ASSERT_NO_FATAL_FAILURE(MoveOntoX(onX));
  testkit::XvfbServer& xvfb = onX.xvfb;
  platform::ui::X11Backend* x11 = onX.x11;
  Attach(2);

  auto settle = [&onX] { onX.Settle(); };
  std::string clickOutput, shotOutput, lastCaption;
  platform::ui::Rect frontClient;
  platform::ui::Point frontOrigin;
  const std::string shot = dir_.Path() + "/screen.ppm";
  DemoObserver o;
  o.status = [&](const std::string& s) { lastCaption = s; };
  o.started = [&] {
    ws_->SendMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_BW, 0);
    settle();
    const platform::ui::HWND scan = ws_->GetDlgItem(Windows().panel, IDC_SCAN);
    const platform::ui::Rect r = ws_->GetClientRect(scan);
    const platform::ui::Point p = ws_->ClientToScreen(scan, {r.Width() / 2, r.Height() / 2});
    clickOutput = testkit::RunCommand("DISPLAY=" + xvfb.Name() + " xdotool mousemove --sync " +
                                      std::to_string(p.x) + " " + std::to_string(p.y) + " click 1")
                      .output;
  };
  o.loopEnded = [&] {
    settle();
    const platform::ui::Rect frame = ws_->GetWindowRect(Windows().frame);
    const platform::ui::Point front = ws_->ClientToScreen(Windows().front, {0, 0});
    frontOrigin = {front.x - frame.left, front.y - frame.top};
    frontClient = ws_->GetClientRect(Windows().front);
    shotOutput =
        testkit::RunCommand("import -display " + xvfb.Name() + " -window " +
                            std::to_string(x11->XWindowOf(Windows().frame)) + " -depth 8 ppm:" + shot)
            .output;
    ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT);
  };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0) << clickOutput;
  ASSERT_EQ(lastCaption.rfind("MICR Code Line -> ", 0), 0u) << lastCaption << "\n" << clickOutput;
  EXPECT_EQ(Panel().scanNumber, 3);
  const auto screen = testkit::ReadPnm(shot);
  ASSERT_TRUE(screen) << shotOutput;
  ASSERT_GT(frontClient.Width(), 0);

  // The same file painted headless in a window of the front area's size.
  const std::string lastFront = platform::ResolvePath(".\\images\\f0000002.tif");
  platform::ui::WindowSystem headless(
      std::make_unique<platform::ui::HeadlessBackend>(platform::ui::DisplayInfo{1280, 1024}));
  headless.RegisterClass(
      {"FrontPaint", [&headless](platform::ui::HWND h, uint32_t m, uintptr_t wp, intptr_t lp) {
         return headless.DefWindowProc(h, m, wp, lp);
       }});
  const platform::ui::HWND popup =
      headless.CreateWindow("FrontPaint", "front", platform::ui::WS_POPUP | platform::ui::WS_VISIBLE,
                            {0, 0, frontClient.Width(), frontClient.Height()}, nullptr);
  ASSERT_EQ(imaging::ZARNStartImageWindow(popup, 1), 0);
  ASSERT_EQ(imaging::ZARNSetImageMultPage(lastFront.c_str(), 1, 1), 0);
  for (int i = 0; i < 4; ++i) {
    headless.PumpPending();
    headless.UpdateWindow(popup);
  }
  const platform::ui::Surface& fb = *headless.Framebuffer(popup);
  ASSERT_LE(frontOrigin.x + fb.Width(), screen->width);
  ASSERT_LE(frontOrigin.y + fb.Height(), screen->height);
  int differing = 0, ink = 0;
  for (int y = 0; y < fb.Height(); ++y) {
    for (int x = 0; x < fb.Width(); ++x) {
      const size_t at = (static_cast<size_t>(frontOrigin.y + y) * screen->width + frontOrigin.x + x) * 3;
      const uint8_t* p = &screen->raster[at];
      differing += platform::ui::Rgb(p[0], p[1], p[2]) != fb.Pixel(x, y);
      ink += fb.Pixel(x, y) != platform::ui::kWhite;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(ink, fb.Width() * fb.Height() / 50);  // the cheque is shown, not a blank window
  EXPECT_EQ(imaging::ZARNCloseImageWindow(1), 0);
  for (platform::ui::HWND h : headless.TopLevels()) headless.DestroyWindow(h);
}

// What a user sees while the scanner starts on a real display when none answers: the wait box "INITWAIT"
// (over a screen the frame does not cover yet) through each of the start's on-line waits, and between
// them the retry question with its question icon. A user on the X server photographs each and answers
// the boxes with Return (Yes to the retry, OK to the failure).
TEST_F(DemoTest, UnderXvfbTheStartShowsItsWaitBoxAndTheRetryQuestion) {
  if (!HaveXTools()) GTEST_SKIP() << "Xvfb, ImageMagick or xdotool missing";
  OnX onX(ws_);
  ASSERT_NO_FATAL_FAILURE(MoveOntoX(onX));
  const std::string display = onX.xvfb.Name();
  constexpr double kFaster = 10.0;
  platform::ScopedClock faster(kFaster);  // a start without a scanner takes about 4.5 s

  std::optional<testkit::PnmImage> waits[2], question;
  std::string log;
  std::thread user([&] {
    auto run = [&](const std::string& command) {
      const auto r =
          testkit::RunCommand("DISPLAY=" + display + " " + command + " 2>&1", std::chrono::seconds(20));
      log += "$ " + command + "\n" + r.output;
      return r;
    };
    auto find = [&](const std::string& name) {
      // A window destroyed while xdotool walks the tree (the box just answered) ends its search with
      // BadWindow: that search saw nothing of the one asked for, so it is made again.
      for (int attempt = 0; attempt < 5; ++attempt) {
        const auto r = run("xdotool search --sync --onlyvisible --name '" + name + "'");
        if (r.ok()) return r.output.substr(0, r.output.find('\n'));
        if (r.output.find("BadWindow") == std::string::npos) break;
      }
      return std::string();
    };
    auto shoot = [&](const std::string& id, const std::string& name) {
      const std::string path = dir_.Path() + "/" + name + ".ppm";
      // While the user photographs a box the start's time runs at the real pace, not ten times as fast: a
      // wait box stays up ten times as long as it had left, so a capture that starts late on a loaded
      // machine still finds it. Half a second on, the box is painted.
      platform::UseScaledClock(1.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      run("import -window " + id + " -depth 8 ppm:" + path);
      platform::UseScaledClock(kFaster);
      return testkit::ReadPnm(path);
    };
    auto answer = [&](const std::string& id) {
      run("xdotool mousemove --window " + id + " 20 20 key Return");
    };
    for (int i = 0; i < 2; ++i) {
      if (const std::string id = find("^Lumivex Finding and Initializing VEK Scanner$"); !id.empty())
        waits[i] = shoot(id, "wait" + std::to_string(i));
      if (i == 1) break;
      if (const std::string id = find("^Quit Lumivex"); !id.empty()) {
        question = shoot(id, "question");
        answer(id);
      }
    }
    if (const std::string id = find("^CREATE$"); !id.empty()) answer(id);
  });
  const int result = WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW);
  user.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Windows().panel, nullptr);

  // Each wait box on the screen equals the box painted headless: caption, frame and both lines.
  platform::ui::WindowSystem headless(
      std::make_unique<platform::ui::HeadlessBackend>(platform::ui::DisplayInfo{1024, 768}));
  const platform::ui::HWND box = headless.CreateDialog(DemoResources(), "INITWAIT", nullptr, InitWaitDlgProc);
  ASSERT_NE(box, nullptr);
  headless.ShowWindow(box, platform::ui::SW_SHOW);
  headless.UpdateWindow(box);
  headless.PumpPending();
  const platform::ui::Surface& fb = *headless.Framebuffer(box);
  int ink = 0;
  for (int y = 0; y < fb.Height(); ++y)
    for (int x = 0; x < fb.Width(); ++x) ink += fb.Pixel(x, y) == platform::ui::kBlack;
  EXPECT_GT(ink, 300);  // the two lines of text
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(waits[i]) << log;
    ASSERT_EQ(waits[i]->width, fb.Width());
    ASSERT_EQ(waits[i]->height, fb.Height());
    int differing = 0;
    for (int y = 0; y < fb.Height(); ++y)
      for (int x = 0; x < fb.Width(); ++x) {
        const uint8_t* p = &waits[i]->raster[(static_cast<size_t>(y) * fb.Width() + x) * 3];
        differing += platform::ui::Rgb(p[0], p[1], p[2]) != fb.Pixel(x, y);
      }
    EXPECT_EQ(differing, 0);
  }
  headless.DestroyWindow(box);

  // The retry question shows the question icon left of its text: a blue disc with a white mark, 32 pixels
  // across, in the box's upper left.
  ASSERT_TRUE(question) << log;
  int disc = 0, mark = 0, discRight = 0;
  for (int y = 0; y < question->height; ++y)
    for (int x = 0; x < question->width; ++x) {
      const uint8_t* p = &question->raster[(static_cast<size_t>(y) * question->width + x) * 3];
      const platform::ui::Colour c = platform::ui::Rgb(p[0], p[1], p[2]);
      if (c != platform::ui::Rgb(0, 0, 0xC0)) continue;
      ++disc;
      discRight = std::max(discRight, x);
      const uint8_t* right = p + 3;
      mark +=
          x + 1 < question->width && platform::ui::Rgb(right[0], right[1], right[2]) == platform::ui::kWhite;
    }
  EXPECT_GT(disc, 500) << log;
  EXPECT_GT(mark, 3);
  EXPECT_LT(discRight, question->width / 3);
}

// What a user sees in a real window: a frame resized to 900 x 700 lays its windows out again, a dialog
// opens inside its owner's client area below the menu bar with a frame and caption bar, radio buttons are
// round, and the MICRLog box sits inside its Options box. Each checked on screenshots of the X server.
TEST_F(DemoTest, UnderXvfbTheWindowAsAUserSeesIt) {
  if (!HaveXTools()) GTEST_SKIP() << "Xvfb, ImageMagick or xdotool missing";
  OnX onX(ws_);
  ASSERT_NO_FATAL_FAILURE(MoveOntoX(onX));
  testkit::XvfbServer& xvfb = onX.xvfb;
  platform::ui::X11Backend* x11 = onX.x11;
  Attach(1);

  auto settle = [&onX] { onX.Settle(); };
  auto shoot = [&](const std::string& window, const std::string& name) {
    const std::string path = dir_.Path() + "/" + name + ".ppm";
    const auto r = testkit::RunCommand("import -display " + xvfb.Name() + " -window " + window +
                                       " -depth 8 ppm:" + path + " 2>&1");
    auto image = testkit::ReadPnm(path);
    EXPECT_TRUE(image) << r.output;
    return image;
  };
  auto at = [](const testkit::PnmImage& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return platform::ui::Colour{0xFFFFFFFFu};
    const uint8_t* p = &img.raster[(static_cast<size_t>(y) * img.width + x) * 3];
    return platform::ui::Rgb(p[0], p[1], p[2]);
  };
  std::optional<testkit::PnmImage> resized, withDialog;
  platform::ui::Rect rear, frameClient, dialog, micrLog, options, bwMark, panelClient, exitButton;
  std::vector<std::pair<int, platform::ui::Rect>> panelControls;
  platform::ui::Point clientOrigin;
  std::string resizeOutput;
  DemoObserver o;
  o.started = [&] {
    const platform::ui::HWND frame = Windows().frame;
    const platform::ui::HWND panel = Windows().panel;
    ws_->SendMessage(panel, platform::ui::WM_COMMAND, IDC_BW, 0);
    settle();
    // The user drags the frame to 900 x 700.
    resizeOutput = testkit::RunCommand("DISPLAY=" + xvfb.Name() + " xdotool windowsize --sync " +
                                       std::to_string(x11->XWindowOf(frame)) + " 900 700 2>&1")
                       .output;
    settle();
    const platform::ui::Rect f = ws_->GetWindowRect(frame);
    auto inFrame = [&](platform::ui::HWND h) {
      const platform::ui::Rect c = ws_->GetClientRect(h);
      const platform::ui::Point p = ws_->ClientToScreen(h, {0, 0});
      return platform::ui::Rect{p.x - f.left, p.y - f.top, p.x - f.left + c.Width(),
                                p.y - f.top + c.Height()};
    };
    rear = inFrame(Windows().rear);
    frameClient = ws_->GetClientRect(frame);
    micrLog = inFrame(ws_->GetDlgItem(panel, IDC_MICRLOG));
    options = inFrame(ws_->GetDlgItem(panel, IDC_OPTIONS_GROUP));
    bwMark = inFrame(ws_->GetDlgItem(panel, IDC_BW));
    panelClient = inFrame(Windows().panelHost);
    exitButton = inFrame(ws_->GetDlgItem(panel, IDC_EXIT));
    for (const platform::ui::HWND c : ws_->Children(panel))
      panelControls.emplace_back(ws_->GetDlgCtrlID(c), inFrame(c));
    resized = shoot(std::to_string(x11->XWindowOf(frame)), "resized");
    // The About box as the Help menu opens it (modeless here, so the test can look at it).
    const platform::ui::HWND about = ws_->CreateDialog(DemoResources(), "LUMIVEXABOUT", frame, AboutDlgProc);
    ws_->ShowWindow(about, platform::ui::SW_SHOW);
    settle();
    dialog = ws_->GetWindowRect(about);
    clientOrigin = ws_->ClientToScreen(frame, {0, 0});
    withDialog = shoot("root", "dialog");
    ws_->DestroyWindow(about);
    ws_->PostMessage(panel, platform::ui::WM_COMMAND, IDC_EXIT);
  };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  ASSERT_TRUE(resized && withDialog) << resizeOutput;

  // The frame is 900 x 700 on screen and its client area follows; the rear window's lower edge (its
  // border) is inside the shot, at the client's bottom.
  EXPECT_EQ(resized->width, 900) << resizeOutput;
  EXPECT_EQ(resized->height, 700);
  EXPECT_EQ(frameClient.Width(), 900);
  EXPECT_LE(rear.bottom + 1, resized->height);
  EXPECT_GE(rear.bottom + 1, resized->height - 2);
  EXPECT_EQ(at(*resized, (rear.left + rear.right) / 2, rear.bottom), platform::ui::kBlack);

  // The radio mark is round: the corners of its 12-pixel box show the panel, the centre the black dot.
  const int markTop = bwMark.top + (bwMark.Height() - 12) / 2;
  const platform::ui::Colour panelGray = at(*resized, bwMark.right - 1, markTop);
  EXPECT_EQ(at(*resized, bwMark.left, markTop), panelGray);
  EXPECT_EQ(at(*resized, bwMark.left + 11, markTop + 11), panelGray);
  EXPECT_EQ(at(*resized, bwMark.left + 6, markTop + 6), platform::ui::kBlack);

  // The panel's column is 100 pixels wide from the first resize on, and every control stays inside it:
  // the Exit button shows its right edge, and each group box its right line.
  EXPECT_EQ(panelClient.Width(), 98);
  ASSERT_FALSE(panelControls.empty());
  for (const auto& [id, r] : panelControls) {
    EXPECT_GE(r.left, panelClient.left) << id;
    EXPECT_LE(r.right, panelClient.right) << id;
  }
  const int exitMiddle = (exitButton.top + exitButton.bottom) / 2;
  EXPECT_EQ(at(*resized, exitButton.right - 1, exitMiddle), platform::ui::kBlack);
  EXPECT_EQ(at(*resized, exitButton.right - 2, exitMiddle), platform::ui::kLightGray);
  EXPECT_NE(at(*resized, exitButton.right, exitMiddle), platform::ui::kBlack);
  for (const auto& [id, r] : panelControls) {
    if (id != IDC_IMAGETYPE_GROUP && id != IDC_OPTIONS_GROUP && id != IDC_DOUBLEFEED_GROUP) continue;
    EXPECT_EQ(at(*resized, r.right - 1, (r.top + r.bottom) / 2), platform::ui::kGray) << id;
  }

  // MICRLog ends above the Options box's lower line, which stays drawn under it.
  EXPECT_LT(micrLog.bottom, options.bottom - 1);
  EXPECT_EQ(at(*resized, (micrLog.left + micrLog.right) / 2, options.bottom - 1), platform::ui::kGray);

  // The dialog opens in the frame's client area, below its menu bar, not at the screen's corner; it has a
  // black outer line and a caption bar.
  EXPECT_GE(dialog.left, clientOrigin.x);
  EXPECT_GE(dialog.top, clientOrigin.y);
  EXPECT_GT(clientOrigin.y, 0);
  EXPECT_EQ(at(*withDialog, dialog.left + 20, dialog.top), platform::ui::kBlack);
  EXPECT_EQ(at(*withDialog, dialog.left, dialog.top + 20), platform::ui::kBlack);
  EXPECT_EQ(at(*withDialog, dialog.right - 1, dialog.bottom - 20), platform::ui::kBlack);
  EXPECT_EQ(at(*withDialog, dialog.left + 2, dialog.top + 8), platform::ui::Colour{0xC0C0C0});
  EXPECT_EQ(at(*withDialog, dialog.right - 8, dialog.top + 5), platform::ui::Colour{0x000080});
}
#endif

// Width in pixels and resolution in dpi as a file states them: the TIFF's ImageWidth and XResolution, or
// the JPEG's frame width and JFIF density (in dots per inch).
struct StatedSize {
  int width = 0;
  int dpi = 0;
};

StatedSize TiffSize(const std::string& file) {
  uint32_t width[4] = {}, resolution[4] = {};
  StatedSize s;
  if (imaging::funcReadTIFFTag(file.c_str(), 1, 256, width, sizeof width) == 0)
    s.width = static_cast<int>(imaging::funcGetLastTagType() == 3 ? width[0] & 0xFFFF : width[0]);
  if (imaging::funcReadTIFFTag(file.c_str(), 1, 282, resolution, sizeof resolution) == 0 &&
      resolution[1] != 0)
    s.dpi = static_cast<int>(resolution[0] / resolution[1]);
  return s;
}

StatedSize JpegSize(const std::string& file) {
  const std::string bytes = ReadFile(file);
  const auto byte = [&](size_t at) { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : 0; };
  StatedSize s;
  const size_t jfif = bytes.find(std::string("JFIF\0", 5));
  if (jfif != std::string::npos && byte(jfif + 7) == 1) s.dpi = byte(jfif + 8) << 8 | byte(jfif + 9);
  for (size_t at = 2; at + 9 < bytes.size(); at += 2 + (byte(at + 2) << 8 | byte(at + 3))) {
    if (byte(at) != 0xFF) break;
    if (byte(at + 1) == 0xC0 || byte(at + 1) == 0xC2) {
      s.width = byte(at + 7) << 8 | byte(at + 8);
      break;
    }
  }
  return s;
}

struct ResolutionCase {
  const char* model;
  int hostResolution;
  int imageType;  // the panel's control
};
void PrintTo(const ResolutionCase& c, std::ostream* os) {
  *os << c.model << (c.imageType == IDC_BW ? " B/W" : " gray");
}
class DemoResolution : public DemoTest, public ::testing::WithParamInterface<ResolutionCase> {};

// Each image file is tagged with the resolution of its pixels, as the simulator says the scanner sent
// them: the QV630 at the 200 dpi the program asks for, the RM 70 at its sensors' 300 dpi whatever it is
// asked, so that a viewer shows the cheque at its size.
TEST_P(DemoResolution, ImagesAreTaggedWithTheResolutionOfTheirPixels) {
  const ResolutionCase& c = GetParam();
  Attach(1, c.model, c.hostResolution);
  ASSERT_EQ(Run({c.imageType, IDC_SCAN}), 0);
  const auto fed = scanner_->Fed(0);
  ASSERT_TRUE(fed && fed->front && fed->rear);
  const bool bw = c.imageType == IDC_BW;
  const std::string ext = bw ? ".tif" : ".jpg";
  struct Side {
    const char* name;
    const sim::HostImage& image;
  };
  for (const Side& side : {Side{"f0000001", *fed->front}, Side{"b0000001", *fed->rear}}) {
    SCOPED_TRACE(side.name);
    const std::string file = dir_.Path() + "/Images/" + side.name + ext;
    ASSERT_TRUE(std::filesystem::exists(file));
    const StatedSize stated = bw ? TiffSize(file) : JpegSize(file);
    EXPECT_EQ(stated.width, side.image.width);
    EXPECT_EQ(stated.dpi, side.image.dpi);
    EXPECT_EQ(side.image.dpi, c.hostResolution);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, DemoResolution,
                         ::testing::Values(ResolutionCase{"QV630", 200, IDC_BW},
                                           ResolutionCase{"RM70", 300, IDC_BW},
                                           ResolutionCase{"RM70", 300, IDC_GRAY}));

TEST_F(DemoTest, EmptyFeederAtTheFirstDocumentShowsTheCodeInTheCaption) {
  Attach(0);
  ASSERT_EQ(Run({IDC_BW, IDC_SCAN}), 0);
  ASSERT_FALSE(captions_.empty());
  EXPECT_EQ(captions_.back(), "(-212)  Please Load More Documents -- Input Feeder is Empty");
  EXPECT_EQ(Panel().scanNumber, 1);
}

TEST_F(DemoTest, AutomaticScanRunsEachFedDocumentOnTheWindowThread) {
  Attach(2);
  const std::thread::id windowThread = std::this_thread::get_id();
  int lines = 0;
  bool offThread = false;
  DemoObserver o;
  o.status = [&](const std::string& s) {
    offThread |= std::this_thread::get_id() != windowThread;
    if (s.rfind("MICR Code Line -> ", 0) == 0 && ++lines == 2) {
      ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT);
    }
  };
  o.started = [this] {
    ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_BW);
    ws_->PostMessage(Windows().frame, platform::ui::WM_COMMAND, CMD_AUTOSCAN);
  };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  EXPECT_EQ(lines, 2);
  EXPECT_FALSE(offThread);
  EXPECT_TRUE(hb_->Boxes().empty());
}

TEST_F(DemoTest, AutomaticScanOnAScannerWithoutCallbacksOnlyWarns) {
  Attach(1);
  DemoObserver o;
  o.started = [this] {
    Windows().scannerKind = kKindQv600;
    ws_->PostMessage(Windows().frame, platform::ui::WM_COMMAND, CMD_AUTOSCAN);
    ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT);
  };
  SetDemoObserver(o);
  hb_->AnswerBoxes({platform::ui::IDOK});
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  ASSERT_EQ(hb_->Boxes().size(), 1u);
  EXPECT_EQ(hb_->Boxes()[0].text, "Scanner Does Not Support Callbacks");
  EXPECT_EQ(hb_->Boxes()[0].caption, "Warning");
  EXPECT_EQ(zarn::funcTableGetParam(111), 0);
}

TEST_F(DemoTest, AnAutomaticDocumentDuringAStepRunsAfterIt) {
  Attach(3);
  // The 536 is taken by the first step's scan call while it waits for its document.
  ASSERT_EQ(Run({IDC_BW, IDC_SCAN, CMD_AUTODOCUMENT}), 0);
  for (const std::string& c : captions_) EXPECT_NE(c[0], '(') << c;
  const std::string log = ReadFile(dir_.Path() + "/lumivex.mcr");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
  for (const char* name : {"f0000001.tif =>", "f0000002.tif =>", "f0000003.tif =>"}) {
    EXPECT_NE(log.find(name), std::string::npos) << name;
  }
}

// The panel over the scripted fake device library, which hands over ready images at once.
class DemoFakeTest : public DemoTest {
 protected:
  void SetUp() override {
    DemoTest::SetUp();
    control_ = zarn::fake::LoadFakeControl(ZC_FAKE_DEVICE_LIBRARY, &module_);
    ASSERT_NE(control_, nullptr);
    control_->Reset();
    zarn::SetQv6LibraryFile(ZC_FAKE_DEVICE_LIBRARY);
  }
  void TearDown() override {
    DemoTest::TearDown();
    if (control_ != nullptr) control_->Reset();
    platform::FreeLibrary(module_);
  }
  void Identify(const char* model) {
    std::vector<uint8_t> block;
    for (const char* t : {"VEK Corporation", model, "", "1.00", "AB12100001", "1", "1", "OK"}) {
      block.insert(block.end(), t, t + std::strlen(t) + 1);
    }
    control_->SetIdentity(block);
  }
  void Queue(int count) {
    for (int i = 0; i < count; ++i) {
      zarn::fake::FakeDocument d;
      d.codeLine = "T12345678" + std::to_string(i) + "T";
      d.frontDib = GrayDib();
      d.rearDib = GrayDib();
      d.statusWords = {{zarn::kStConnected | zarn::kStFrontReady | zarn::kStRearReady, 0}};
      d.delayMs = 5;
      control_->QueueDocument(d);
    }
  }
  static std::vector<uint8_t> GrayDib() {
    constexpr int w = 400, h = 200;
    std::vector<uint8_t> dib(40 + 1024 + w * h, 0xFF);
    std::fill(dib.begin(), dib.begin() + 40, 0);
    platform::bytes::PutLe32(dib.data(), 40);
    platform::bytes::PutLe32(dib.data() + 4, w);
    platform::bytes::PutLe32(dib.data() + 8, h);
    platform::bytes::PutLe16(dib.data() + 12, 1);
    platform::bytes::PutLe16(dib.data() + 14, 8);
    for (int i = 0; i < 256; ++i) std::memset(dib.data() + 40 + 4 * i, i, 3);
    std::fill_n(dib.data() + 1064 + w * 50, w * 20, 0x10);
    return dib;
  }
  platform::ModuleHandle module_ = nullptr;
  zarn::fake::FakeQv6Control* control_ = nullptr;
};

TEST_F(DemoFakeTest, TheApisAboutAndScannerInformationShowInTheProgram) {
  Identify("Orvisca Scanner Qv630");
  bool aboutShown = false;
  DemoObserver o;
  o.started = [&] {
    hb_->AnswerBoxes({platform::ui::IDOK});
    EXPECT_EQ(zarn::ZARNDisplayScannerInfo(), 1);
    hb_->Script([&] {
      for (platform::ui::HWND h : ws_->TopLevels()) {
        if (ws_->GetWindowText(h) != "About Zarn API") continue;
        aboutShown = true;
        hb_->ClickControl(h, platform::ui::IDOK);
      }
    });
    EXPECT_EQ(zarn::ZARNDisplayAbout(), 1);
    ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT);
  };
  SetDemoObserver(o);
  EXPECT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  EXPECT_TRUE(aboutShown);
  const auto& boxes = hb_->Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "SCSI Information");
  EXPECT_EQ(boxes[0].text,
            "Host Adapter:  0\nSCSI ID           :  2\nVendor            :  VEK Corp\nProduct           :  "
            "Orvisca Scanner \nRelease         :  1.00");
}

TEST_F(DemoTest, InformationBoxesAreWideEnoughForTheirTexts) {
  // The supported-scanner list of the About box, and a long INI path in the Paths box.
  const std::string ini = "c:\\" + std::string(40, 'p') + "\\" + std::string(40, 'q') + "\\zarnscan.ini";
  zarn::funcTableSetParamString(135, ini.c_str());
  struct Case {
    const char* name;
    intptr_t (*proc)(platform::ui::HWND, uint32_t, uintptr_t, intptr_t);
  };
  for (const Case& c : {Case{"About", AboutDlgProc}, Case{"Paths", PathsDlgProc}}) {
    int widest = 0, narrowest = INT_MAX, okMiddle = 0, boxWidth = 0;
    hb_->Script([&] {
      for (platform::ui::HWND h : ws_->TopLevels()) {
        if (ws_->GetWindowText(h) != "About Ostrel Imaging Check Scanner Demonstration") continue;
        for (int id = IDC_LINE1; id <= IDC_LINE5; ++id) {
          const platform::ui::HWND line = ws_->GetDlgItem(h, id);
          widest = std::max(widest, platform::ui::SystemFont()->Measure(ws_->GetWindowText(line)).width);
          narrowest = std::min(narrowest, ws_->GetClientRect(line).Width());
        }
        const platform::ui::Rect ok = ws_->GetWindowRect(ws_->GetDlgItem(h, IDC_OK));
        okMiddle = ok.left + ok.right;
        boxWidth = ws_->GetClientRect(h).Width();
        hb_->ClickControl(h, IDC_OK);
      }
    });
    EXPECT_EQ(ws_->DialogBox(DemoResources(), "LUMIVEXABOUT", nullptr, c.proc), 1) << c.name;
    ASSERT_GT(widest, 0) << c.name;
    EXPECT_GE(narrowest, widest) << c.name;
    // The button stays in the middle of the box.
    EXPECT_LE(std::abs(okMiddle - boxWidth), 4) << c.name;
  }
}

TEST_F(DemoFakeTest, SortOnAQv840SendsEveryEighthDocumentToPocketOne) {
  Identify("Orvisca Scanner Qv840");
  Queue(16);
  ASSERT_EQ(Run({IDC_BW, IDC_SORT, IDC_SCAN}), 0);
  EXPECT_EQ(Windows().scannerKind, kKindQv840);
  std::vector<std::string> pockets;
  for (const std::string& c : control_->CallLog()) {
    if (c.rfind("QV6SetDestinationPocket", 0) == 0) pockets.push_back(c.substr(c.find(',') + 1));
  }
  // One per document, then the exit's return to the first pocket.
  ASSERT_EQ(pockets.size(), 17u);
  for (size_t i = 0; i < 16; ++i) {
    const int number = static_cast<int>(i) + 1;
    EXPECT_EQ(pockets[i], number % 8 == 7 ? "1)" : "0)") << number;
  }
  EXPECT_EQ(pockets[16], "0)");
}

TEST_F(DemoFakeTest, ImageTypesChooseTheScanCallAndTheNames) {
  Identify("Orvisca Scanner Qv630");
  // One document per loop; each loop ends on the empty feeder, and the next image type is chosen then.
  static constexpr int kTypes[] = {IDC_BW, IDC_GRAY, IDC_COLOR};
  int loop = 0;
  auto next = [&] {
    if (loop == 3) {
      ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_EXIT);
      return;
    }
    Queue(1);
    ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, static_cast<uintptr_t>(kTypes[loop++]));
    ws_->PostMessage(Windows().panel, platform::ui::WM_COMMAND, IDC_SCAN);
  };
  std::vector<int> types;
  DemoObserver o;
  o.started = next;
  o.loopEnded = next;
  o.documentScanned = [&](int type) { types.push_back(type); };
  SetDemoObserver(o);
  ASSERT_EQ(WinMain(DemoResources(), nullptr, "", platform::ui::SW_SHOW), 0);
  for (const char* name :
       {"f0000001.tif", "b0000001.tif", "f0000002.jpg", "b0000002.jpg", "f0000003.jpg", "b0000003.jpg"}) {
    EXPECT_TRUE(std::filesystem::exists(dir_.Path() + "/Images/" + name)) << name;
  }
  EXPECT_EQ(Panel().imageType, 3);
  // Each document with the type it was scanned with.
  EXPECT_EQ(types, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace demo
