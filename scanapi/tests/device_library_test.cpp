// The device-library binding against the real library, a missing file, a library without the exports, and
// the scripted fake: events on its own thread, exports called from a callback, scripted failures.
#include "zarn/device_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "fake_qv6/fake_qv6_loader.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/dynlib.h"
#include "platform/thread.h"
#include "testkit/support/scratch_dir.h"
#include "testkit/support/wait.h"
#include "zarn/api_state.h"
#include "zarn/error_maps.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

TEST(DeviceLibraryBinding, ResolvesEveryExportOfTheRealLibrary) {
  DeviceLibrary lib;
  // Loading the real library must succeed (0). LastFailure gives the reason on failure.
  ASSERT_EQ(lib.Load(ZC_REAL_DEVICE_LIBRARY), 0) << lib.LastFailure();
  const Qv6Exports& x = lib.Exports();
  int resolved = 0;
// ZARN_QV6_EXPORTS expands this macro once per export name, so `resolved` counts the non-null
// entries of the export table against kQv6ExportCount.
#define ZARN_COUNT(name) resolved += x.name != nullptr ? 1 : 0;
  ZARN_QV6_EXPORTS(ZARN_COUNT)
#undef ZARN_COUNT
  EXPECT_EQ(resolved, kQv6ExportCount);
  int status = 7, error = 7;
  EXPECT_EQ(x.QV6GetStatus(0, &status, &error), 0);
  EXPECT_EQ(x.QV6GetLastError(), -2);
  // Unload clears the export table as well as the handle, so a stale pointer reads as nullptr.
  lib.Unload();
  EXPECT_FALSE(lib.Loaded());
  EXPECT_EQ(lib.Exports().QV6GetStatus, nullptr);
}

TEST(DeviceLibraryBinding, MissingFileOrExportGivesScannerMissingAndATraceLine) {
  platform::DebugOutputCapture capture;
  DeviceLibrary lib;
  // A missing file and a library lacking the exports both map to kScannerMissing. The trace line
  // names the file or the export that was not found.
  EXPECT_EQ(lib.Load("NoSuchQv6.dll"), kScannerMissing);
  EXPECT_NE(capture.Text().find("NoSuchQv6.dll"), std::string::npos);
  // The platform library is a real shared library without any device export.
  EXPECT_EQ(lib.Load(ZC_PLATFORM_LIBRARY), kScannerMissing);
  EXPECT_NE(capture.Text().find("lacks export QV6GetLastError"), std::string::npos);
  EXPECT_FALSE(lib.Loaded());
}

// A file of the library's name that is there but does not load is told from a library that is missing:
// the reason names the file and says it does not load, where a missing one's says "missing".
TEST(DeviceLibraryBinding, AFileThatDoesNotLoadIsNotCalledMissing) {
  testkit::ScratchDir dir("qv6load");
  // A file with the library's name whose bytes are plain text exists but cannot be loaded as a
  // shared library.
  dir.Write("Qv6Dll.dll", "not a shared library\n");
  struct Case {
    std::string file;
    std::string said;
    std::string notSaid;
  };
  for (const Case& c :
       {Case{dir.File("Qv6Dll.dll"), " at " + dir.File("Qv6Dll.dll") + " does not load: ", "missing"},
        Case{dir.File("Other.dll"),
             "Device library " + dir.File("Other.dll") + " missing: ", "does not load"}}) {
    SCOPED_TRACE(c.file);
    DeviceLibrary lib;
    EXPECT_EQ(lib.Load(c.file.c_str()), kScannerMissing);
    EXPECT_FALSE(lib.Loaded());
    EXPECT_NE(lib.LastFailure().find(c.said), std::string::npos) << lib.LastFailure();
    EXPECT_EQ(lib.LastFailure().find(c.notSaid), std::string::npos) << lib.LastFailure();
  }
}

// Events seen by the callbacks, with the thread they arrived on.
struct EventLog {
  // `m` guards `events` and `fromCallback`, which the library thread appends to while the test
  // thread reads them.
  std::mutex m;
  std::vector<int> events;
  std::vector<std::string> fromCallback;
  // Written before the lock is taken, hence atomic.
  std::atomic<uint32_t> thread{0};
  // Set by the fixture and by OpenWithEvents before any event can arrive, so callbacks query the
  // right table and connection.
  const Qv6Exports* exports = nullptr;
  int index = 0;
};
EventLog g_events;

void OnEvent(int event, intptr_t value) {
  // Records the delivering thread so the test can check it differs from its own.
  g_events.thread = platform::GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(g_events.m);
  g_events.events.push_back(event);
  const Qv6Exports& x = *g_events.exports;
  if (event == QV6_EVENT_FRONT_IMAGE) {
    // The exports are usable from a callback: the connection mutex is re-entrant.
    void* dib = x.QV6GetFrontImageDIBPtr(g_events.index);
    // Compares the DIB pointer the export gives with the pointer carried by the front-image event.
    g_events.fromCallback.push_back(dib == reinterpret_cast<void*>(value) ? "same dib" : "other dib");
    int status = 0, error = 0;
    g_events.fromCallback.push_back(x.QV6GetStatus(g_events.index, &status, &error) ? "status" : "no status");
  }
  // For the MICR event the value is the code line as a C string.
  if (event == QV6_EVENT_MICR) g_events.fromCallback.push_back(reinterpret_cast<const char*>(value));
  if (event == QV6_EVENT_MICR_SAMPLES) {
    const auto* s = reinterpret_cast<const QV6MicrSamples*>(value);
    // byteCount counts bytes: three 16-bit samples give "samples 6".
    g_events.fromCallback.push_back("samples " + std::to_string(s->byteCount));
  }
}

class FakeDeviceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is loaded twice: once through DeviceLibrary for the exports, and once as a module
    // to reach its control interface. The module handle is freed in TearDown. Reset clears any
    // script left by an earlier test.
    ASSERT_EQ(lib_.Load(ZC_FAKE_DEVICE_LIBRARY), 0) << lib_.LastFailure();
    control_ = fake::LoadFakeControl(ZC_FAKE_DEVICE_LIBRARY, &module_);
    ASSERT_NE(control_, nullptr);
    control_->Reset();
    // g_events is global and outlives each test, so it is cleared here and pointed at this test's
    // exports.
    std::lock_guard<std::mutex> lock(g_events.m);
    g_events.events.clear();
    g_events.fromCallback.clear();
    g_events.exports = &lib_.Exports();
  }
  void TearDown() override {
    if (control_ != nullptr) control_->Reset();
    platform::FreeLibrary(module_);
  }
  int OpenWithEvents() {
    const Qv6Exports& x = lib_.Exports();
    // The index is stored before the handlers are registered, so a callback never queries a stale
    // connection.
    const int index = x.QV6OpenConnection(1, 0, 0);
    g_events.index = index;
    // Registers OnEvent for each event id from 0 to 6 on the opened connection.
    for (int ev : {0, 1, 2, 3, 4, 5, 6}) x.QV6SetEventFunction(index, ev, &OnEvent);
    return index;
  }
  bool WaitFor(int documents) {
    // Polls the fake until at least `documents` documents have been delivered; the result is
    // WaitUntil's.
    return testkit::WaitUntil([&] { return control_->DocumentsDelivered() >= documents; });
  }

  DeviceLibrary lib_;
  platform::ModuleHandle module_ = nullptr;
  fake::FakeQv6Control* control_ = nullptr;
};

TEST_F(FakeDeviceLibraryTest, DeliversScriptedDocumentsOnItsOwnThreadInOrder) {
  fake::FakeDocument doc;
  doc.codeLine = "T123T";
  doc.samples = {1, 2, 3};
  doc.frontDib = {40, 0, 0, 0};
  doc.rearDib = {40, 0, 0, 0};
  // After delivery the status reflects the last status pair, which is why the later check expects
  // 0x20 with the connected bit and error 4.
  doc.statusWords = {{0x10, 0}, {0x20, 0x4}};
  control_->QueueDocument(doc);
  const int index = OpenWithEvents();
  ASSERT_EQ(index, 1);
  const Qv6Exports& x = lib_.Exports();
  ASSERT_EQ(x.QV6EnableScan(index), 1);
  ASSERT_TRUE(WaitFor(1));
  {
    std::lock_guard<std::mutex> lock(g_events.m);
    // The expected order is connect first, then the document's events as the fake delivers them.
    // The callback strings follow the same order: samples, code line, then the two front-image
    // checks.
    EXPECT_EQ(g_events.events, (std::vector<int>{0, 6, 3, 4, 5, 2, 2}));
    EXPECT_EQ(g_events.fromCallback, (std::vector<std::string>{"samples 6", "T123T", "same dib", "status"}));
  }
  // Delivery on a thread other than the test's own.
  EXPECT_NE(g_events.thread.load(), platform::GetCurrentThreadId());
  int status = 0, error = 0;
  ASSERT_EQ(x.QV6GetStatus(index, &status, &error), 1);
  EXPECT_EQ(static_cast<uint32_t>(status), 0x20u | QV6_STATUS_CONNECTED);
  EXPECT_EQ(error, 4);
  EXPECT_STREQ(x.QV6GetMicrCodelinePtr(index), "T123T");
  EXPECT_EQ(x.QV6GetRearImageDIBPtr(index) != nullptr, true);
  ASSERT_EQ(x.QV6CloseConnection(index), 1);
  // After close the slot no longer answers, and the last error becomes -5.
  EXPECT_EQ(x.QV6GetStatus(index, &status, &error), 0);
  EXPECT_EQ(x.QV6GetLastError(), -5);
}

TEST_F(FakeDeviceLibraryTest, ScriptedFailuresSetTheChosenLastError) {
  const Qv6Exports& x = lib_.Exports();
  const int index = x.QV6OpenConnection(1, 0, 0);
  // The scripted failure makes QV6EnableScan give 0 with last error 5. Under the QV600 family that
  // error converts to -622. The family is then set back to -1 so the global API state does not
  // carry into later tests.
  control_->FailExport("QV6EnableScan", 5);
  EXPECT_EQ(x.QV6EnableScan(index), 0);
  EXPECT_EQ(x.QV6GetLastError(), 5);
  Api().scannerFamily = kFamilyQv600;
  EXPECT_EQ(funcQV6ConvertKRStatus(x.QV6GetLastError()), -622);
  Api().scannerFamily = -1;
  control_->ClearFailures();
  EXPECT_EQ(x.QV6EnableScan(index), 1);
  EXPECT_EQ(x.QV6GetLastError(), 0);
  // With an open failure scripted, opening gives 0 and sets last error -3.
  control_->SetOpenFailure(-3);
  EXPECT_EQ(x.QV6OpenConnection(1, 0, 0), 0);
  EXPECT_EQ(x.QV6GetLastError(), -3);
  // The fake logs each export call with its arguments, in call order.
  const std::vector<std::string> log = control_->CallLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "QV6OpenConnection(1,0,0)");
  EXPECT_EQ(log[1], "QV6EnableScan(1)");
}

TEST_F(FakeDeviceLibraryTest, NoDocumentsWhileScanningIsOffAndNoConnectWhenScripted) {
  // A connect delay of -1 keeps the slot from ever connecting. The queued document with no delay
  // is therefore never delivered, even after scanning is enabled.
  control_->SetConnectDelay(-1);
  control_->QueueDocument(fake::FakeDocument{.codeLine = "T1T", .delayMs = 0});
  const int index = OpenWithEvents();
  const Qv6Exports& x = lib_.Exports();
  platform::Sleep(20);
  int status = 0, error = 0;
  ASSERT_EQ(x.QV6GetStatus(index, &status, &error), 1);  // an open slot answers before connecting
  EXPECT_EQ(status, 0);
  x.QV6EnableScan(index);
  platform::Sleep(20);
  EXPECT_EQ(control_->DocumentsDelivered(), 0);
  std::lock_guard<std::mutex> lock(g_events.m);
  EXPECT_TRUE(g_events.events.empty());
}

TEST_F(FakeDeviceLibraryTest, DisconnectRaisesEventOne) {
  const int index = OpenWithEvents();
  // Waits up to about 500 polls of 1 ms for the connected bit before dropping the device.
  for (int i = 0; i < 500; ++i) {
    int status = 0, error = 0;
    lib_.Exports().QV6GetStatus(index, &status, &error);
    if (static_cast<uint32_t>(status) & QV6_STATUS_CONNECTED) break;
    platform::Sleep(1);
  }
  control_->Disconnect();
  platform::Sleep(30);  // several polling rounds: a dropped device must not come back by itself
  int status = 0, error = 0;
  lib_.Exports().QV6GetStatus(index, &status, &error);
  EXPECT_EQ(static_cast<uint32_t>(status) & QV6_STATUS_CONNECTED, 0u);
  std::lock_guard<std::mutex> lock(g_events.m);
  // Only the connect event (0) and the disconnect event (1) arrive, with no reconnect after the
  // drop.
  EXPECT_EQ(g_events.events, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace zarn
