// Connection object without a polling thread: dispatch to the model, "no such operation" answers,
// connecting through the series probes, and the event-0 rules.
#include "device/qv6_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "device/recording_model.h"
#include "platform/debug_output.h"
#include "testkit/support/wait.h"

namespace qv6 {
namespace {

using testing::ProbesFor;
using testing::ProbeState;
using testing::RecordingModel;

class Qv6DeviceTest : public ::testing::Test {
 protected:
  std::shared_ptr<ProbeState> state_ = std::make_shared<ProbeState>();
  std::shared_ptr<Qv6Device> device_ = std::make_shared<Qv6Device>(ProbesFor(state_));
};

// Operation -> what the connected model records, and the device's answer.
TEST_F(Qv6DeviceTest, DispatchesEachOperationToTheModel) {
  ASSERT_EQ(device_->Connect(), 1);
  state_->script->Clear();
  struct Case {
    std::function<int(Qv6Device&)> op;
    std::vector<std::string> calls;
  } cases[] = {
      {[](Qv6Device& d) { return d.InitDeviceFromFile("scan.ini", "QV630"); },
       {"InitDeviceFromFile(scan.ini,QV630)"}},
      {[](Qv6Device& d) { return d.SetMechConfig("m.ini", 3); }, {"SetMechConfig(m.ini,3)"}},
      {[](Qv6Device& d) { return d.GetMechConfig("m.ini", 4); }, {"GetMechConfig(m.ini,4)"}},
      {[](Qv6Device& d) { return d.SetCfgData(5, "", 0); }, {"SetCfgData(5,0)"}},
      {[](Qv6Device& d) {
         return d.ReadNewImage({1, 2, 3, 4, 5, 6, 7, 8});
       },
       {"ReadNewImage(1,2,3,4,5,6,7,8,)"}},
      {[](Qv6Device& d) { return d.EnableScan(1); }, {"EnableScan(1)"}},
      {[](Qv6Device& d) { return d.EnablePartialScan(1, 0x55); }, {"EnableScan(1)"}},  // value dropped
      {[](Qv6Device& d) { return d.EjectDocument(9); }, {"EnableScan(0)", "EjectDocument(9)"}},
      {[](Qv6Device& d) { return d.ClearPowerOnFlag(); }, {"ClearPowerOnFlag"}},
      {[](Qv6Device& d) { return d.ClearErrors(); }, {"ClearErrors"}},
      {[](Qv6Device& d) { return d.SetBmpToPrintEX("b", 8, 2, 3, 4, 5); }, {"SetBmpToPrint(8,2,3,4,5)"}},
      {[](Qv6Device& d) { return d.StringToPrintEX("AB", 2, 3, 4, 5); }, {"StringToPrint(AB,3,4,5)"}},
      // Operations the series lacks answer 1 without a model call.
      {[](Qv6Device& d) { return d.EnableEarlyScan(); }, {}},
      {[](Qv6Device& d) { return d.SetDestinationPocket(2); }, {}},
      {[](Qv6Device& d) { return d.SelfCalib(1); }, {}},
      {[](Qv6Device& d) { return d.MaintenanceMode(1); }, {}},
      {[](Qv6Device& d) { return d.SetConfigMicrGain(1, 2); }, {}},
      {[](Qv6Device& d) { return d.SetConfigMicrAgc(1, 2); }, {}},
      {[](Qv6Device& d) { return d.SetConfigScanMode(1); }, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    state_->script->Clear();
    EXPECT_EQ(cases[i].op(*device_), 1) << i;
    EXPECT_EQ(state_->script->Calls(), cases[i].calls) << i;
  }
  int mode = 7;
  EXPECT_EQ(device_->GetOperatingMode(&mode), 1);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(device_->Frank(1), kNoFranker);
  state_->script->hasFranker = true;
  EXPECT_EQ(device_->Frank(1), 1);
}

TEST_F(Qv6DeviceTest, WithoutAModelEveryOperationFails) {
  state_->attached = false;
  ASSERT_EQ(device_->Connect(), 0);
  int status = 5, errors = 6, mode = 7;
  EXPECT_EQ(device_->GetStatus(&status, &errors), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(device_->EnableEarlyScan(), 0);  // (1) only where a model is connected
  EXPECT_EQ(device_->GetOperatingMode(&mode), 0);
  EXPECT_EQ(device_->GetOperatingMode(nullptr), 0);
  EXPECT_EQ(device_->ReadNewImage({}), 0);
  EXPECT_EQ(device_->GetFrontImageDIBPtr(), nullptr);
  EXPECT_EQ(device_->GetMicrCodelinePtr(), nullptr);
  uint8_t buffer[8];
  EXPECT_EQ(device_->GetInfo(buffer, sizeof buffer), 0);
  EXPECT_EQ(device_->Frank(1), kNoFranker);
  EXPECT_TRUE(state_->script->Calls().empty());
}

TEST_F(Qv6DeviceTest, ConnectLogsAndClosesTransportsOnFailure) {
  platform::DebugOutputCapture capture;
  CLog& log = g_Log;
  unsigned saved = log.threshold();
  log.SetThreshold(0);
  state_->attached = false;
  EXPECT_EQ(device_->Connect(), 0);
  EXPECT_FALSE(device_->connected());
  EXPECT_EQ(state_->closes.load(), 1);
  state_->attached = true;
  EXPECT_EQ(device_->Connect(), 1);
  EXPECT_TRUE(device_->connected());
  // Mode 0: "Connected" is logged, no function is called, the model learns mode 0.
  EXPECT_EQ(capture.Text(), "Connected: No\nConnected\nConnected: Yes\n");
  EXPECT_EQ(state_->script->Calls(), std::vector<std::string>{"SetEventMode(0)"});
  log.SetThreshold(saved);

  EXPECT_EQ(device_->Disconnect(), 1);
  EXPECT_FALSE(device_->connected());
  EXPECT_EQ(state_->closes.load(), 2);
}

int g_event0Calls = 0;
int g_event0Other = 0;
void CountEvent0(int event, intptr_t value) {
  g_event0Calls += event == QV6_EVENT_CONNECTED && value == 0 ? 1 : 100;
}
void OtherEvent0(int, intptr_t) {
  ++g_event0Other;
}

TEST_F(Qv6DeviceTest, FirstEvent0FunctionIsCalledAtOnceWhenConnected) {
  g_event0Calls = g_event0Other = 0;
  EXPECT_EQ(device_->SetEventFunction(0, CountEvent0), 1);  // not connected: no call
  EXPECT_EQ(g_event0Calls, 0);
  EXPECT_EQ(device_->SetEventFunction(0, nullptr), 1);
  ASSERT_EQ(device_->Connect(), 1);
  EXPECT_EQ(device_->SetEventFunction(0, CountEvent0), 1);
  EXPECT_EQ(device_->SetEventFunction(0, OtherEvent0), 1);  // an earlier function was set
  EXPECT_EQ(g_event0Calls, 1);
  EXPECT_EQ(g_event0Other, 0);
  EXPECT_EQ(device_->SetEventFunction(7, CountEvent0), 0);
  EXPECT_EQ(device_->SetEventFunction(-1, CountEvent0), 0);
  // Cleared and set again, a function hears of the connection again.
  EXPECT_EQ(device_->SetEventFunction(0, nullptr), 1);
  EXPECT_EQ(device_->SetEventFunction(0, CountEvent0), 1);
  EXPECT_EQ(g_event0Calls, 2);
}

// The host sets its event 0 function on its own thread just as the polling thread connects (after the
// connection is up, before its event 0 is raised): the host hears of the connection once, not from both.
TEST_F(Qv6DeviceTest, AnEvent0FunctionSetAsTheConnectionComesUpIsCalledOnce) {
  g_event0Calls = 0;
  state_->script->onSetEventMode = [this] { EXPECT_EQ(device_->SetEventFunction(0, CountEvent0), 1); };
  ASSERT_EQ(device_->OpenConnection(QV6_EVENT_MODE_CALLBACKS, 0, 0, "", ""), 1);
  EXPECT_TRUE(testkit::WaitUntil([&] { return device_->connected(); }));
  device_->Shutdown();
  state_->script->onSetEventMode = nullptr;
  EXPECT_EQ(g_event0Calls, 1);
}

// A host thread that looked the connection up before another thread closed it sets its first event 0
// function once the close returned (or a callback closed it, and the host sets it as the tick ends): the
// connection is still up underneath, but the host hears nothing of it any more.
TEST_F(Qv6DeviceTest, AnEvent0FunctionSetAfterTheCloseIsNotCalled) {
  for (const bool insideTick : {true, false}) {
    SCOPED_TRACE(insideTick ? "closed inside a tick" : "closed from another thread");
    g_event0Calls = 0;
    auto state = std::make_shared<ProbeState>();
    auto device = std::make_shared<Qv6Device>(ProbesFor(state));
    ASSERT_EQ(device->Connect(), 1);
    if (insideTick) {
      std::lock_guard tick(device->mutex());
      EXPECT_EQ(device->CloseConnection(), 1);
    } else {
      device->Shutdown();
    }
    ASSERT_TRUE(device->connected());
    EXPECT_EQ(device->SetEventFunction(QV6_EVENT_CONNECTED, CountEvent0), 1);
    EXPECT_EQ(g_event0Calls, 0);
  }
}

// Closing tells the connected model, so that nothing a host asked for inside an event is carried out
// after the close.
TEST_F(Qv6DeviceTest, CloseTellsTheModel) {
  ASSERT_EQ(device_->Connect(), 1);
  EXPECT_EQ(state_->script->closings, 0);
  EXPECT_EQ(device_->CloseConnection(), 1);
  EXPECT_EQ(state_->script->closings, 1);
}

// An export that looked the connection up before a close and takes the mutex after it reaches no scanner:
// it waited behind a poll tick whose callback closed the connection (the test thread holds the mutex as
// that tick does), or came between a close from another thread and the slot's release. It answers as a
// connection without a model does, and above all an enable made so feeds nothing after the close returned.
TEST_F(Qv6DeviceTest, ACallThatReachesTheConnectionAfterItsCloseTouchesNoScanner) {
  struct Case {
    const char* name;
    std::function<intptr_t(Qv6Device&)> op;
  } cases[] = {
      {"EnableScan", [](Qv6Device& d) { return d.EnableScan(1); }},
      {"EnablePartialScan", [](Qv6Device& d) { return d.EnablePartialScan(1, 5); }},
      {"EnableEarlyScan", [](Qv6Device& d) { return d.EnableEarlyScan(); }},
      {"ClearErrors", [](Qv6Device& d) { return d.ClearErrors(); }},
      {"EjectDocument", [](Qv6Device& d) { return d.EjectDocument(1); }},
      {"GetStatus",
       [](Qv6Device& d) {
         int status = 0, errors = 0;
         return d.GetStatus(&status, &errors);
       }},
      {"GetMicrCodelinePtr", [](Qv6Device& d) { return reinterpret_cast<intptr_t>(d.GetMicrCodelinePtr()); }},
  };
  for (const Case& c : cases) {
    for (const bool insideTick : {true, false}) {
      SCOPED_TRACE(std::string(c.name) +
                   (insideTick ? ", closed inside a tick" : ", closed from another thread"));
      auto state = std::make_shared<ProbeState>();
      auto device = std::make_shared<Qv6Device>(ProbesFor(state));
      ASSERT_EQ(device->Connect(), 1);
      state->script->Clear();
      intptr_t answer = -1;
      if (insideTick) {
        std::unique_lock tick(device->mutex());
        std::thread host([&] { answer = c.op(*device); });
        EXPECT_EQ(device->CloseConnection(), 1);
        tick.unlock();
        host.join();
      } else {
        device->Shutdown();
        answer = c.op(*device);
      }
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(state->script->Calls(), std::vector<std::string>{});
    }
  }
}

// A connection closed before its first connect (its polling thread's start message comes after the
// close) takes nothing over from the scanner's last connection: the document that one left in flight is
// reported by the next connection that connects.
TEST_F(Qv6DeviceTest, AConnectionClosedBeforeItConnectsLeavesTheLostDocumentToTheNext) {
  state_->scannerKey = "scanner closed early";
  ASSERT_EQ(device_->Connect(), 1);
  state_->lastModel.load()->TakeIn();
  EXPECT_EQ(device_->CloseConnection(), 1);

  auto early = std::make_shared<Qv6Device>(ProbesFor(state_));
  EXPECT_EQ(early->CloseConnection(), 1);
  EXPECT_EQ(early->Connect(), 0);
  EXPECT_FALSE(early->connected());

  auto next = std::make_shared<Qv6Device>(ProbesFor(state_));
  ASSERT_EQ(next->Connect(), 1);
  int status = 0, errors = 0;
  ASSERT_EQ(next->GetStatus(&status, &errors), 1);
  EXPECT_NE(static_cast<uint32_t>(status) & QV6_STATUS_ERROR, 0u);
  EXPECT_NE(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, 0u);
}

// A closed connection's device may outlive its close (a poll tick that runs on after a close made inside
// its callback, an export of another thread) until the scanner's next connection came and went. What the
// close left for the next connection is then that one's to report, and the old device's end changes
// nothing of what the later connections left: it neither drops the document a later connection left in
// flight (lost: no connection reports it) nor puts back its own, reported already (an error with nothing
// failed, at the connection after).
TEST_F(Qv6DeviceTest, ADeviceEndingAfterALaterConnectionLeavesTheLedgerToIt) {
  struct Case {
    const char* scanner;
    bool inFlightAtClose;  // the old connection closes with a document in flight
    bool nextLeavesOne;    // the next connection closes with one of its own in flight
    bool lastReports;      // the connection after them reports a lost document
  } cases[] = {
      {"ledger: later document", false, true, true},
      {"ledger: reported once", true, false, false},
      {"ledger: both in flight", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanner);
    auto state = std::make_shared<ProbeState>();
    state->scannerKey = c.scanner;
    auto status = [](Qv6Device& d) {
      int words = 0, errors = 0;
      EXPECT_EQ(d.GetStatus(&words, &errors), 1);
      return (static_cast<uint32_t>(words) & QV6_STATUS_ERROR) != 0 &&
             (static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE) != 0;
    };
    auto old = std::make_shared<Qv6Device>(ProbesFor(state));
    ASSERT_EQ(old->Connect(), 1);
    if (c.inFlightAtClose) state->lastModel.load()->TakeIn();
    EXPECT_EQ(old->CloseConnection(), 1);  // `old` stays: its device has not ended yet

    auto next = std::make_shared<Qv6Device>(ProbesFor(state));
    ASSERT_EQ(next->Connect(), 1);
    EXPECT_EQ(status(*next), c.inFlightAtClose);
    EXPECT_EQ(next->EnableScan(1), 1);  // the host read the report and goes on
    if (c.nextLeavesOne) state->lastModel.load()->TakeIn();
    next->Shutdown();
    next.reset();
    old.reset();

    auto last = std::make_shared<Qv6Device>(ProbesFor(state));
    ASSERT_EQ(last->Connect(), 1);
    EXPECT_EQ(status(*last), c.lastReports);
    last->Shutdown();
  }
}

// A connection that took a document in and ended before delivering it: the next one reports it lost.
void LoseADocumentInFlight(const std::shared_ptr<ProbeState>& state) {
  Qv6Device before(ProbesFor(state));
  ASSERT_EQ(before.Connect(), 1);
  state->lastModel.load()->TakeIn();
  before.Shutdown();
}

// What the host asks while a lost document's report is under way is held, and may be carried out after the
// report's end by the series' own path (it waited behind more than the report: a document still open, a
// status change's message not yet handled). Carried out so, an enable or a clear still ends the report's
// error, as the same call made after the report does: otherwise the next document's event 2 shows a device
// error although nothing of it failed.
TEST_F(Qv6DeviceTest, ACallHeldForALostDocumentsReportEndsItsErrorWhoeverCarriesItOut) {
  struct Case {
    const char* name;
    std::function<int(Qv6Device&)> call;
    const char* carriedOut;  // what the model records as the series carries it out
  } cases[] = {
      {"enable", [](Qv6Device& d) { return d.EnableScan(1); }, "EnableScan(1)"},
      {"partial enable", [](Qv6Device& d) { return d.EnablePartialScan(1, 6); }, "EnableScan(1)"},
      {"clear", [](Qv6Device& d) { return d.ClearErrors(); }, "ClearErrors"},
  };
  auto errorShown = [](Qv6Device& d) {
    int words = 0, errors = 0;
    EXPECT_EQ(d.GetStatus(&words, &errors), 1);
    return (static_cast<uint32_t>(words) & QV6_STATUS_ERROR) != 0 &&
           (static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE) != 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<ProbeState>();
    state->scannerKey = std::string("report held: ") + c.name;
    ASSERT_NO_FATAL_FAILURE(LoseADocumentInFlight(state));
    auto device = std::make_shared<Qv6Device>(ProbesFor(state));
    // Events as callbacks and no event 2 function yet: the report waits for one, holding what the host asks.
    ASSERT_EQ(device->OpenConnection(QV6_EVENT_MODE_CALLBACKS, 0, 0, "", ""), 1);
    ASSERT_TRUE(testkit::WaitUntil([&] { return device->connected(); }));
    RecordingModel* model = state->lastModel.load();
    {
      std::lock_guard tick(device->mutex());
      ASSERT_TRUE(model->held().ReportOpen());
      model->held().SetDocumentOpen(true);  // the series keeps a document open across ticks as well
    }
    state->script->Clear();
    EXPECT_EQ(c.call(*device), 1);
    EXPECT_EQ(state->script->Calls(), std::vector<std::string>{}) << "carried out inside the report";
    EXPECT_EQ(device->SetEventFunction(QV6_EVENT_STATUS, [](int, intptr_t) {}), 1);
    ASSERT_TRUE(testkit::WaitUntil([&] {
      std::lock_guard tick(device->mutex());
      return !model->held().ReportOpen();
    }));
    EXPECT_TRUE(errorShown(*device)) << "the report's error ended before the held call was carried out";
    {
      std::lock_guard tick(device->mutex());
      model->held().SetDocumentOpen(false);
      EXPECT_TRUE(model->held().CarryOut([&](const HeldEnable::Request& call) { return call.On(*model); }));
    }
    const std::vector<std::string> calls = state->script->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.carriedOut), 1);
    EXPECT_FALSE(errorShown(*device)) << "the next document would show the lost one's error";
    device->Shutdown();
  }
}

// The status reads a host makes inside the lost document's event 2, one line each: "failed", or the words'
// error bits ("error" when they show the report's device error, "clean" when not).
struct ReportReads {
  std::mutex mutex;
  std::vector<std::string> reads;
  std::atomic<Qv6Device*> device{nullptr};
  std::atomic<bool> readsStatus{true};
};
ReportReads g_reportReads;

void ReadStatusInEvent2(int event, intptr_t) {
  Qv6Device* device = g_reportReads.device.load();
  if (event != QV6_EVENT_STATUS || device == nullptr || !g_reportReads.readsStatus) return;
  int words = 0, errors = 0;
  std::string read = "failed";
  if (device->GetStatus(&words, &errors) == 1) {
    const bool error = (static_cast<uint32_t>(words) & QV6_STATUS_ERROR) != 0 &&
                       (static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE) != 0;
    read = error ? "error" : "clean";
  }
  std::lock_guard lock(g_reportReads.mutex);
  g_reportReads.reads.push_back(read);
}

// A host with event functions reads the status inside the lost document's event 2, and that read fails (a
// driver fault at it): the host has not seen the lost document's error. The report stays, holding the
// enable the host made meanwhile, and its event 2 comes again at the next poll, until a read inside it
// shows the error; only then is the enable carried out (it ends the error). Ended at the first event 2,
// the report's error went with the held enable's feed, unread: the document went with no piece and no
// error. A host that reads nothing inside the event gets one event 2, as before.
TEST_F(Qv6DeviceTest, AReportWhoseStatusReadFailedInsideItsEvent2IsRaisedAgain) {
  struct Case {
    const char* name;
    bool readsStatus;
    int failures;                    // the host's reads inside the report's event 2 that fail
    std::vector<std::string> reads;  // what those reads showed, in order
  } cases[] = {
      {"read fails once", true, 1, {"failed", "error"}},
      {"read fails twice", true, 2, {"failed", "failed", "error"}},
      {"read shows it", true, 0, {"error"}},
      {"no read", false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<ProbeState>();
    state->scannerKey = std::string("report read fails: ") + c.name;
    ASSERT_NO_FATAL_FAILURE(LoseADocumentInFlight(state));
    {
      std::lock_guard lock(g_reportReads.mutex);
      g_reportReads.reads.clear();
    }
    g_reportReads.readsStatus = c.readsStatus;
    auto device = std::make_shared<Qv6Device>(ProbesFor(state));
    g_reportReads.device = device.get();
    // No event 2 function yet: the report waits for one, holding the enable the host makes meanwhile.
    ASSERT_EQ(device->OpenConnection(QV6_EVENT_MODE_CALLBACKS, 0, 0, "", ""), 1);
    ASSERT_TRUE(testkit::WaitUntil([&] { return device->connected(); }));
    RecordingModel* model = state->lastModel.load();
    EXPECT_EQ(device->EnableScan(1), 1);
    state->script->Clear();
    state->script->statusFailures = c.failures;
    EXPECT_EQ(device->SetEventFunction(QV6_EVENT_STATUS, &ReadStatusInEvent2), 1);
    ASSERT_TRUE(testkit::WaitUntil([&] {
      std::lock_guard tick(device->mutex());
      return !model->held().ReportOpen();
    }));
    {
      std::lock_guard lock(g_reportReads.mutex);
      EXPECT_EQ(g_reportReads.reads, c.reads);
    }
    // The enable went out once, after the last of the host's reads inside the report.
    const std::vector<std::string> calls = state->script->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "EnableScan(1)"), 1);
    const auto enable = std::find(calls.begin(), calls.end(), "EnableScan(1)");
    EXPECT_EQ(std::count(enable, calls.end(), "GetStatus"), 0)
        << "carried out before the host read the report";
    device->Shutdown();
    g_reportReads.device = nullptr;
  }
}

TEST_F(Qv6DeviceTest, RawReceiveAndIdentityStayWithinTheCallersBuffer) {
  state_->script->identity = std::string("Maker\0Model\0", 12);
  ASSERT_EQ(device_->Connect(), 1);
  uint8_t identity[8] = {};
  EXPECT_EQ(device_->GetInfo(identity, sizeof identity), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(identity), 8), std::string("Maker\0Mo", 8));
}

}  // namespace
}  // namespace qv6
