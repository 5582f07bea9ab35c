// A program's own thread calls into a connection whose polling thread raises document after document (its
// callbacks take longer than a poll period, so tick follows tick): the call waits for the tick under way,
// not until the documents stop coming.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "qv6/qv6dll.h"
#include "sim/simulator.h"
#include "testkit/support/wait.h"
#include "testkit/support/working_folder.h"

namespace own_thread_call {
namespace {

constexpr int kPollMs = 5;
constexpr int kCallbackMs = 3 * kPollMs;
constexpr int kDocuments = 16;
constexpr int kCalls = 8;

std::atomic<int> g_index{0};
std::atomic<bool> g_connected{false};

// Enables the next document at every status change, each callback taking its time.
void OnEvent(int event, intptr_t /*value*/) {
  if (event == QV6_EVENT_CONNECTED || event == QV6_EVENT_DISCONNECTED) {
    g_connected = event == QV6_EVENT_CONNECTED;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kCallbackMs));
  if (event == QV6_EVENT_STATUS) QV6EnableScan(g_index);
}

class OwnThreadCall : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { folder_.emplace(std::string("zc_own_thread_call_") + GetParam()); }
  void TearDown() override { folder_.reset(); }

  std::optional<testkit::WorkingFolder> folder_;
};

TEST_P(OwnThreadCall, WaitsForTheTickUnderWayOnly) {
  std::ofstream("Qv6ExtendedSetup.ini")
      << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=" << kPollMs << "\n";
  std::ofstream("scan.ini") << "[QV600 CONFIG]\r\n";
  sim::ScannerSpec spec;
  spec.model = GetParam();
  spec.hostResolution = spec.model.rfind("RM70", 0) == 0 ? 300 : 200;
  spec.documents.count = kDocuments;
  std::string problem;
  auto scanner = sim::SimulatedScanner::Attach(spec, &problem);
  ASSERT_NE(scanner, nullptr) << problem;
  g_connected = false;
  g_index = QV6OpenConnection(QV6_EVENT_MODE_CALLBACKS, 0, 0);
  ASSERT_GT(g_index, 0);
  for (int e = QV6_EVENT_MICR_SAMPLES; e >= QV6_EVENT_CONNECTED; --e)
    QV6SetEventFunction(g_index, e, &OnEvent);
  ASSERT_TRUE(testkit::WaitUntil([] { return g_connected.load(); }));
  ASSERT_EQ(QV6InitDeviceFromFile(g_index, "scan.ini", nullptr), 1);
  ASSERT_EQ(QV6EnableScan(g_index), 1);
  ASSERT_TRUE(testkit::WaitUntil([&] { return scanner->FedCount() >= 2; }));

  // Calls at different moments of the ticks, while documents come.
  size_t worst = 0;
  for (int call = 0; call < kCalls && scanner->FedCount() + 2 < static_cast<size_t>(kDocuments); ++call) {
    const size_t fedBefore = scanner->FedCount();
    int status = 0;
    int errors = 0;
    QV6GetStatus(g_index, &status, &errors);
    worst = std::max(worst, scanner->FedCount() - fedBefore);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs + 3 * call));
  }
  // The tick under way may feed one document as it ends (the enable its event 2 held), and a tick begun
  // just as the call came one more; a call passed over waits through several.
  EXPECT_LE(worst, 2u) << "documents fed while one call waited for the connection";

  QV6CloseConnection(g_index);
}

INSTANTIATE_TEST_SUITE_P(Models, OwnThreadCall, ::testing::Values("QV620", "QV630", "RM70", "KQV8"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace own_thread_call
