// A host that leaves scanning on and loses its connection before the next document is read: the scanner
// keeps that document, and the host closes the connection and opens a new one. The new connection delivers
// only documents it fed itself: the next document the host receives is the next cheque, each of its events
// once, and the one left in the scanner raises nothing.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "qv6/qv6dll.h"
#include "sim/simulator.h"
#include "testkit/support/wait.h"
#include "testkit/support/working_folder.h"

namespace reopen {
namespace {

constexpr int kPollMs = 5;

struct Host {
  std::mutex mutex;
  std::condition_variable changed;
  sim::SimulatedScanner* scanner = nullptr;
  int index = 0;
  int connects = 0;
  int disconnects = 0;
  // Inside the first document's last status change: enable the next scan and pull the cable.
  bool leaveOneFed = true;
  std::map<size_t, std::array<int, 7>> counts;  // per fed document, per event
  std::map<size_t, std::string> codeLines;
};

Host* g_host = nullptr;

void OnEvent(int event, intptr_t value) {
  Host& h = *g_host;
  std::unique_lock lock(h.mutex);
  if (event == 0) ++h.connects;
  if (event == 1) ++h.disconnects;
  const size_t fed = h.scanner->FedCount();
  if (event >= 2 && event <= 6 && fed > 0) {
    // Put down to the document the scanner fed last.
    std::array<int, 7>& count = h.counts[fed - 1];
    ++count[static_cast<size_t>(event)];
    if (event == 3) h.codeLines[fed - 1] = value != 0 ? reinterpret_cast<const char*>(value) : "";
    if (event == 2 && h.leaveOneFed && count[5] > 0) {
      h.leaveOneFed = false;
      const int index = h.index;
      lock.unlock();
      // The scanner takes the next cheque in at once; the link is gone before a poll can read it.
      EXPECT_EQ(QV6EnableScan(index), 1);
      h.scanner->Detach();
      lock.lock();
    }
  }
  h.changed.notify_all();
}

class Reopen : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    folder_.emplace("zc_reopen_" + GetParam());
    std::ofstream("Qv6ExtendedSetup.ini")
        << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=" << kPollMs << "\n";
    std::ofstream("scan.ini") << "[QV600 CONFIG]\r\n";
    g_host = &host_;
  }
  void TearDown() override {
    g_host = nullptr;
    folder_.reset();
  }
  template <class Pred>
  bool Wait(Pred pred) {
    std::unique_lock lock(host_.mutex);
    return host_.changed.wait_for(lock, testkit::kThreadWait, pred);
  }
  // Opens a connection, waits for it, loads the configuration and sets the document events.
  void Open(int connects) {
    {
      std::lock_guard lock(host_.mutex);
      host_.index = QV6OpenConnection(1, 0, 0);
    }
    ASSERT_GT(host_.index, 0);
    QV6SetEventFunction(host_.index, 0, &OnEvent);
    ASSERT_TRUE(Wait([&] { return host_.connects == connects; }));
    ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
    for (int e = 1; e <= 6; ++e) QV6SetEventFunction(host_.index, e, &OnEvent);
  }

  Host host_;
  std::optional<testkit::WorkingFolder> folder_;
};

TEST_P(Reopen, ADocumentFedForAClosedConnectionIsNotDeliveredByTheNextOne) {
  sim::ScannerSpec spec;
  spec.model = GetParam();
  spec.hostResolution = 200;
  spec.documents.seed = 53;
  spec.documents.count = 3;
  std::string problem;
  auto scanner = sim::SimulatedScanner::Attach(spec, &problem);
  ASSERT_NE(scanner, nullptr) << problem;
  host_.scanner = scanner.get();

  Open(1);
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  ASSERT_TRUE(Wait([&] { return host_.disconnects == 1; }));
  ASSERT_EQ(scanner->FedCount(), 2u) << "the second cheque is in the scanner, unread";
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);

  scanner->Replug();
  Open(2);
  // The host starts by stopping the feeder and clearing errors and the power-on flag, which changes the
  // status once the connection is set up (the QV620 stops its feeder itself when it connects): the cheque
  // left in the scanner must not come with that change, nor with the polls after it.
  EXPECT_EQ(QV6DisableScan(host_.index), 1);
  EXPECT_EQ(QV6ClearErrors(host_.index, 0), 1);
  EXPECT_EQ(QV6ClearPowerOnFlag(host_.index), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  ASSERT_TRUE(
      Wait([&] { return scanner->FedCount() == 3 && host_.counts[2][5] > 0 && host_.counts[2][2] > 0; }));
  // Long enough for a repeated event or a stray document to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);

  std::lock_guard lock(host_.mutex);
  for (size_t n : {size_t{0}, size_t{2}}) {
    SCOPED_TRACE("cheque " + std::to_string(n));
    for (int e = 3; e <= 6; ++e) EXPECT_EQ(host_.counts[n][static_cast<size_t>(e)], 1) << "event " << e;
    const std::optional<sim::FedDocumentReport> fed = scanner->Fed(n, false);
    ASSERT_TRUE(fed.has_value());
    EXPECT_EQ(host_.codeLines[n], fed->codeLine);
  }
  for (int e = 3; e <= 6; ++e)
    EXPECT_EQ(host_.counts[1][static_cast<size_t>(e)], 0) << "cheque 1, event " << e;
}

// The QV630 keeps numbered records; the others go by the data-ready marks of the one document they hold.
INSTANTIATE_TEST_SUITE_P(Models, Reopen, ::testing::Values("QV602", "QV620", "RM70", "KQV8", "QV630"),
                         [](const auto& row) { return row.param; });

}  // namespace
}  // namespace reopen
