// Connections that end while the host is mid-way, through the exports on every series:
// - a reconnect brings up a connection the host has not configured: an enable on it fails with a device
//   error the host can read, instead of returning 1 and feeding nothing;
// - a connection closed with a document in flight (fed, not delivered): the next connection delivers only
//   what it fed itself and reports the lost one at its first status, with a device error and an event 2.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/device_registry.h"
#include "driver/fault.h"
#include "qv6/qv6dll.h"
#include "sim/simulator.h"
#include "testkit/support/wait.h"
#include "testkit/support/working_folder.h"

namespace reconnect {
namespace {

constexpr int kPollMs = 5;
const char* const kModels[] = {"QV600", "QV605",  "QV620", "QV602", "QV630",
                               "QV640", "QV9120", "RM70",  "KQV8"};

// Where the host closes the first connection.
enum class CloseAt {
  kNothingInFlight,  // after the first document, scanning off
  kAfterFeed,        // the next document fed (enabled inside the first one's last event 2)
  kAfterSamples,     // inside the next document's event 3
  kAfterFront,       // inside the next document's event 4
};

struct Seen {
  int event = 0;
  uint32_t status = 0;  // at an event 2: the status words as the host reads them there
  uint32_t errors = 0;
};

struct Host {
  std::mutex mutex;
  std::condition_variable changed;
  sim::SimulatedScanner* scanner = nullptr;
  int index = 0;
  int connection = 0;  // 1 the first, 2 the next
  int connects = 0;
  int disconnects = 0;
  CloseAt closeAt = CloseAt::kNothingInFlight;
  bool closed = false;
  bool earlyScanInEvent3 = false;  // the first connection makes an early scan inside its first event 3
  // Per connection, per fed document (the one the scanner fed last), the events in order.
  using Key = std::pair<int, size_t>;
  std::map<Key, std::vector<Seen>> events;
  std::map<size_t, std::string> codeLines;

  int Count(int conn, size_t doc, int event) {
    int n = 0;
    for (const Seen& s : events[{conn, doc}]) n += s.event == event ? 1 : 0;
    return n;
  }
};

using Key = Host::Key;
Host* g_host = nullptr;

void OnEvent(int event, intptr_t value) {
  Host& h = *g_host;
  std::unique_lock lock(h.mutex);
  if (event == 0) ++h.connects;
  if (event == 1) ++h.disconnects;
  const size_t fed = h.scanner->FedCount();
  if (event >= 2 && event <= 6 && fed > 0 && !h.closed) {
    Seen seen{event};
    if (event == 2) {
      int status = 0, errors = 0;
      QV6GetStatus(h.index, &status, &errors);
      seen.status = static_cast<uint32_t>(status);
      seen.errors = static_cast<uint32_t>(errors);
    }
    // Before the next connection feeds, its events are of no document it fed: kept together.
    std::vector<Seen>& list = h.events[Key{h.connection, h.connection == 2 ? 0 : fed - 1}];
    list.push_back(seen);
    if (event == 3) h.codeLines[fed - 1] = value != 0 ? reinterpret_cast<const char*>(value) : "";
    if (event == 3 && h.connection == 1 && h.earlyScanInEvent3) {
      h.earlyScanInEvent3 = false;
      const int index = h.index;
      lock.unlock();
      EXPECT_EQ(QV6EnableEarlyScan(index), 1);
      lock.lock();
    }
    bool close = false;
    if (h.connection == 1 && fed == 1 && event == 2 && h.Count(1, 0, 5) > 0 &&
        h.closeAt != CloseAt::kNothingInFlight) {
      // The next document, enabled from the first one's last event.
      lock.unlock();
      EXPECT_EQ(QV6EnableScan(h.index), 1);
      lock.lock();
      close = h.closeAt == CloseAt::kAfterFeed;
    }
    if (h.connection == 1 && fed == 2) {
      close = close || (event == 3 && h.closeAt == CloseAt::kAfterSamples) ||
              (event == 4 && h.closeAt == CloseAt::kAfterFront);
    }
    if (close) {
      h.closed = true;
      const int index = h.index;
      lock.unlock();
      // From inside the callback: the connection ends, whatever its tick still does after.
      EXPECT_EQ(QV6CloseConnection(index), 1);
      lock.lock();
    }
  }
  h.changed.notify_all();
}

class Connections : public ::testing::Test {
 protected:
  void Use(const std::string& model) {
    model_ = model;
    folder_.emplace("zc_reconnect_" + model);
    std::ofstream("Qv6ExtendedSetup.ini")
        << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=" << kPollMs << "\n";
    std::ofstream("scan.ini") << "[QV600 CONFIG]\r\n";
    g_host = &host_;
  }
  void TearDown() override {
    g_host = nullptr;
    folder_.reset();
  }
  std::string model_;
  std::unique_ptr<sim::SimulatedScanner> Attach(int documents, std::vector<sim::ScheduledFault> faults = {}) {
    sim::ScannerSpec spec;
    spec.model = model_;
    spec.hostResolution = 200;
    spec.documents.seed = 71;
    spec.documents.count = documents;
    spec.documents.faults = std::move(faults);
    std::string problem;
    auto scanner = sim::SimulatedScanner::Attach(spec, &problem);
    EXPECT_NE(scanner, nullptr) << problem;
    host_.scanner = scanner.get();
    return scanner;
  }
  template <class Pred>
  bool Wait(Pred pred) {
    std::unique_lock lock(host_.mutex);
    return host_.changed.wait_for(lock, testkit::kThreadWait, pred);
  }
  // Opens a connection with every event set before the scanner is there, so none of the connection's
  // events is missed, then plugs the scanner in and waits for the connection.
  void Open(int connection) {
    host_.scanner->Detach();
    {
      std::lock_guard lock(host_.mutex);
      host_.index = QV6OpenConnection(1, 0, 0);
      host_.connection = connection;
      host_.closed = false;
    }
    ASSERT_GT(host_.index, 0);
    for (int e = 0; e <= 6; ++e) QV6SetEventFunction(host_.index, e, &OnEvent);
    host_.scanner->Replug();
    ASSERT_TRUE(Wait([&] { return host_.connects == connection; }));
  }
  static bool DeviceError(uint32_t status, uint32_t errors) {
    return (status & QV6_STATUS_ERROR) != 0 && (errors & QV6_ERRORS_DEVICE) != 0;
  }
  // The document is whole: each of its events 3 to 6 once, its code line, and no device error at its last
  // event 2.
  void ExpectWhole(int conn, size_t doc) {
    SCOPED_TRACE("document " + std::to_string(doc));
    std::lock_guard lock(host_.mutex);
    for (int e = 3; e <= 6; ++e) EXPECT_EQ(host_.Count(conn, doc, e), 1) << "event " << e;
    const std::vector<Seen>& seen = host_.events[Key{conn, doc}];
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().event, 2);
    EXPECT_FALSE(DeviceError(seen.back().status, seen.back().errors));
    const std::optional<sim::FedDocumentReport> fed = host_.scanner->Fed(doc, false);
    ASSERT_TRUE(fed.has_value());
    EXPECT_EQ(host_.codeLines[doc], fed->codeLine);
  }

  Host host_;
  std::optional<testkit::WorkingFolder> folder_;
};

class Reconnect : public Connections, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override { Use(GetParam()); }
};

// The models whose early scan feeds a document (the QV63x, QV64x and QV9120 series); on the others it does
// nothing and answers 1.
bool EarlyScanFeeds(const std::string& model) {
  return model == "QV630" || model == "QV640" || model == "QV9120";
}

// A reconnect gives a connection the host has not configured: the enables fail with the last error -1 and
// a device error in the status, feeding nothing, until the host configures it again. An early scan that
// feeds is refused alike; one that does nothing answers 1, as it does on any connection.
TEST_P(Reconnect, AnEnableOnTheUnconfiguredReconnectionFailsUntilTheHostConfigures) {
  auto scanner = Attach(1);
  ASSERT_NE(scanner, nullptr);
  Open(1);
  int status = 0, errors = 0;
  // The first connection, not configured yet either.
  EXPECT_EQ(QV6EnableEarlyScan(host_.index), EarlyScanFeeds(GetParam()) ? 0 : 1);
  ASSERT_EQ(QV6GetStatus(host_.index, &status, &errors), 1);
  EXPECT_EQ(DeviceError(static_cast<uint32_t>(status), static_cast<uint32_t>(errors)),
            EarlyScanFeeds(GetParam()))
      << std::hex << status << " " << errors;
  ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
  scanner->Detach();
  ASSERT_TRUE(Wait([&] { return host_.disconnects == 1; }));
  scanner->Replug();
  ASSERT_TRUE(Wait([&] { return host_.connects == 2; }));

  EXPECT_EQ(QV6EnableScan(host_.index), 0);
  EXPECT_EQ(QV6GetLastError(), -1);
  EXPECT_EQ(QV6EnablePartialScan(host_.index, 0x1E), 0);
  EXPECT_EQ(QV6GetLastError(), -1);
  EXPECT_EQ(QV6EnableEarlyScan(host_.index), EarlyScanFeeds(GetParam()) ? 0 : 1);
  ASSERT_EQ(QV6GetStatus(host_.index, &status, &errors), 1);
  EXPECT_TRUE(DeviceError(static_cast<uint32_t>(status), static_cast<uint32_t>(errors)))
      << std::hex << status << " " << errors;
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  EXPECT_EQ(scanner->FedCount(), 0u) << "a refused enable feeds nothing";

  ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
  ASSERT_EQ(QV6GetStatus(host_.index, &status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, 0u);
  {
    std::lock_guard lock(host_.mutex);
    host_.connection = 2;
  }
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  ASSERT_TRUE(Wait([&] { return host_.Count(2, 0, 5) > 0 && host_.events[Key{2, 0}].back().event == 2; }));
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);
  ExpectWhole(2, 0);
}

// While armed, the calls of the thread that armed it go unanswered; the polling thread's go through.
class UnansweredOnArmingThread : public platform::driver::FaultSchedule {
 public:
  void Arm() {
    thread_ = std::this_thread::get_id();
    armed_ = true;
  }
  // How many calls went unanswered since Arm().
  int Disarm() {
    armed_ = false;
    return unanswered_.exchange(0);
  }
  std::optional<platform::driver::Fault> OnCall(const platform::driver::CallView& /*call*/) override {
    if (!armed_ || std::this_thread::get_id() != thread_) return std::nullopt;
    ++unanswered_;
    return platform::driver::Fault{.kind = platform::driver::FaultKind::kNoAnswer, .delayMs = 20};
  }

 private:
  std::atomic<bool> armed_{false};
  std::thread::id thread_;
  std::atomic<int> unanswered_{0};
};

// An initialisation that fails (the scanner does not answer its calls) leaves the connection unconfigured,
// whether it was the connection's first or came after one that succeeded: its settings did not all reach the
// scanner, and a feed would scan with others than the host's (sides of another size). The enables fail with
// the last error -1 and a device error in the status, feeding nothing, until an initialisation succeeds; then
// the document comes whole.
TEST_P(Reconnect, AFailedInitialisationLeavesTheConnectionUnconfigured) {
  auto scanner = Attach(1);
  ASSERT_NE(scanner, nullptr);
  Open(1);
  auto unanswered = std::make_shared<UnansweredOnArmingThread>();
  platform::driver::DeviceRegistry::Instance().SetFaultSchedule(scanner->DeviceName(), unanswered);
  struct Unset {
    ~Unset() { platform::driver::DeviceRegistry::Instance().ClearFaultSchedule(name, schedule); }
    std::string name;
    const platform::driver::FaultSchedule* schedule;
  } unset{scanner->DeviceName(), unanswered.get()};
  // The second time with other settings, so that they have to go to the scanner again.
  std::ofstream("scan2.ini") << "[QV600 CONFIG]\r\nFRONT_IMG Contrast=120\r\nREAR_IMG Contrast=120\r\n";
  for (const char* ini : {"scan.ini", "scan2.ini"}) {
    SCOPED_TRACE(ini == std::string("scan.ini") ? "the connection's first" : "after one that succeeded");
    unanswered->Arm();
    const int initialised = QV6InitDeviceFromFile(host_.index, ini, nullptr);
    ASSERT_GT(unanswered->Disarm(), 0) << "the initialisation made no call";
    ASSERT_EQ(initialised, 0);
    EXPECT_EQ(QV6EnableScan(host_.index), 0);
    EXPECT_EQ(QV6GetLastError(), -1);
    EXPECT_EQ(QV6EnablePartialScan(host_.index, 0x1E), 0);
    EXPECT_EQ(QV6GetLastError(), -1);
    int status = 0, errors = 0;
    ASSERT_EQ(QV6GetStatus(host_.index, &status, &errors), 1);
    EXPECT_TRUE(DeviceError(static_cast<uint32_t>(status), static_cast<uint32_t>(errors)))
        << std::hex << status << " " << errors;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
    EXPECT_EQ(scanner->FedCount(), 0u) << "a refused enable feeds nothing";
    ASSERT_EQ(QV6InitDeviceFromFile(host_.index, ini, nullptr), 1);
  }
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  ASSERT_TRUE(Wait([&] { return host_.Count(1, 0, 5) > 0 && host_.events[Key{1, 0}].back().event == 2; }));
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);
  ExpectWhole(1, 0);
}

class InFlight : public Connections, public ::testing::WithParamInterface<std::tuple<const char*, CloseAt>> {
 protected:
  void SetUp() override { Use(std::get<0>(GetParam())); }

  // Closes the first connection at `at`, opens the next, configures it and scans the next document.
  // Returns the index of the document the next connection scans.
  size_t Run(CloseAt at) {
    host_.closeAt = at;
    Open(1);
    EXPECT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
    EXPECT_EQ(QV6EnableScan(host_.index), 1);
    if (at == CloseAt::kNothingInFlight) {
      EXPECT_TRUE(Wait([&] {
        return host_.Count(1, 0, 5) > 0 && host_.events[Key{1, 0}].back().event == 2;
      }));
      EXPECT_EQ(QV6CloseConnection(host_.index), 1);
    } else {
      EXPECT_TRUE(Wait([&] { return host_.closed; }));
    }
    // The closed connection's tick ends (and what it held back from the host's callback goes out) and its
    // model goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
    Open(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
    EXPECT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
    // Documents taken in before the next connection feeds.
    const size_t next = host_.scanner->FedCount();
    {
      std::lock_guard lock(host_.mutex);
      host_.connection = 3;  // the next connection's own documents
    }
    EXPECT_EQ(QV6EnableScan(host_.index), 1);
    EXPECT_TRUE(Wait([&] {
      return host_.Count(3, next, 5) > 0 && host_.events[Key{3, next}].back().event == 2;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
    EXPECT_EQ(QV6CloseConnection(host_.index), 1);
    return next;
  }
};

TEST_P(InFlight, ADocumentInFlightAtACloseIsReportedOnceByTheNextConnection) {
  const CloseAt at = std::get<1>(GetParam());
  {
    auto scanner = Attach(3);
    ASSERT_NE(scanner, nullptr);
    const size_t next = Run(at);
    // Lost is a document taken in on the first connection's feed (a first-series scanner takes it in as it
    // is polled, so possibly only once the next connection reads its status).
    const bool lost = next == 2;
    if (at == CloseAt::kAfterSamples || at == CloseAt::kAfterFront) EXPECT_TRUE(lost);
    if (at == CloseAt::kNothingInFlight) EXPECT_FALSE(lost);
    ExpectWhole(1, 0);
    ExpectWhole(3, next);
    std::lock_guard lock(host_.mutex);
    // Before the host enables, the next connection delivers nothing; its first status reports the lost
    // document with a device error (the first document, delivered, is not reported).
    const std::vector<Seen>& atStart = host_.events[Key{2, 0}];
    for (const Seen& s : atStart) EXPECT_EQ(s.event, 2) << "nothing of a document is delivered";
    if (lost) {
      ASSERT_FALSE(atStart.empty());
      EXPECT_TRUE(DeviceError(atStart.front().status, atStart.front().errors))
          << std::hex << atStart.front().status << " " << atStart.front().errors;
    } else {
      for (const Seen& s : atStart) EXPECT_FALSE(DeviceError(s.status, s.errors));
    }
    const size_t last = next - 1;
    if (lost) {
      // Over both connections the lost document raised each event at most once.
      for (int e = 3; e <= 6; ++e) EXPECT_LE(host_.Count(1, last, e), 1) << "event " << e;
    }
  }
}

// Where the host makes its early scan, and whether the document it feeds jams.
enum class Ahead { kFromOwnThread, kInsideEvent3, kJamFromOwnThread, kJamInsideEvent3 };

class FedAhead : public Connections, public ::testing::WithParamInterface<std::tuple<const char*, Ahead>> {
 protected:
  void SetUp() override { Use(std::get<0>(GetParam())); }
};

// A document an early scan fed ahead of the one in hand is in flight until the host's next enable takes it
// in hand and its events come: when the connection closes first (50 ms after the early scan), the next
// connection reports it at its first status, whole or jammed (a jam shows no data in its record, only its
// fault), and delivers nothing of it; the first connection delivered its first document once.
TEST_P(FedAhead, ADocumentFedAheadIsReportedWhenTheConnectionCloses) {
  const Ahead ahead = std::get<1>(GetParam());
  const bool jam = ahead == Ahead::kJamFromOwnThread || ahead == Ahead::kJamInsideEvent3;
  const bool inside = ahead == Ahead::kInsideEvent3 || ahead == Ahead::kJamInsideEvent3;
  std::vector<sim::ScheduledFault> faults;
  if (jam) faults.push_back({1, sim::DocumentFault::kJam});
  auto scanner = Attach(3, faults);
  ASSERT_NE(scanner, nullptr);
  Open(1);
  ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
  {
    std::lock_guard lock(host_.mutex);
    host_.earlyScanInEvent3 = inside;
  }
  // The first document's events, put down to it or (once the early scan fed) to the one fed ahead.
  auto firstCount = [&](int e) { return host_.Count(1, 0, e) + host_.Count(1, 1, e); };
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  ASSERT_TRUE(Wait([&] {
    const std::vector<Seen>& last = host_.events[Key{1, scanner->FedCount() - 1}];
    return firstCount(5) > 0 && !last.empty() && last.back().event == 2;
  }));
  if (!inside) EXPECT_EQ(QV6EnableEarlyScan(host_.index), 1);
  ASSERT_EQ(scanner->FedCount(), 2u) << "the early scan fed nothing";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));

  Open(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
  {
    std::lock_guard lock(host_.mutex);
    host_.connection = 3;  // the next connection's own documents
  }
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  ASSERT_TRUE(Wait([&] { return host_.Count(3, 2, 5) > 0 && host_.events[Key{3, 2}].back().event == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);
  ExpectWhole(3, 2);
  std::lock_guard lock(host_.mutex);
  for (int e = 3; e <= 6; ++e) EXPECT_EQ(firstCount(e), 1) << "the first connection's event " << e;
  const std::vector<Seen>& atStart = host_.events[Key{2, 0}];
  for (const Seen& s : atStart) EXPECT_EQ(s.event, 2) << "a piece of the document fed ahead was delivered";
  ASSERT_FALSE(atStart.empty()) << "no report of the document fed ahead";
  EXPECT_TRUE(DeviceError(atStart.front().status, atStart.front().errors))
      << std::hex << atStart.front().status << " " << atStart.front().errors;
}

std::string FedAheadName(const ::testing::TestParamInfo<std::tuple<const char*, Ahead>>& row) {
  const char* const names[] = {"FromOwnThread", "InsideEvent3", "JamFromOwnThread", "JamInsideEvent3"};
  return std::string(std::get<0>(row.param)) + "_" + names[static_cast<int>(std::get<1>(row.param))];
}

INSTANTIATE_TEST_SUITE_P(Models, FedAhead,
                         ::testing::Combine(::testing::Values("QV630", "QV640", "QV9120"),
                                            ::testing::Values(Ahead::kFromOwnThread, Ahead::kInsideEvent3,
                                                              Ahead::kJamFromOwnThread,
                                                              Ahead::kJamInsideEvent3)),
                         FedAheadName);

// A host closes right after a call the library held for the document just fed (a second enable in a row,
// or a clear), before the polling thread fetched any of it, and opens a new connection at once. Two
// windows used to lose that document:
// - nothing of it fetched, the record left for the next connection said nothing was seen of it, and the
//   next connection reported it only when it still found the document in the scanner: a first-series
//   connection pulses its feeder as it comes up, which drops the data the scanner held;
// - the polling thread of the new connection may connect before the host has set its event functions
//   (it sets them once QV6OpenConnection returned): the report's event 2 reached no one, and the host's
//   first enable took the error away unread.
// The polling period is longer than the run here, so no poll comes between the held call and the close; a
// host that sets its functions late waits until the new connection came up. The report must reach the host
// after its event 0, with a device error, before anything is fed.
enum class Functions { kAtOnce, kLate };
enum class HeldCall { kSecondEnable, kClear };

struct ReopenCase {
  const char* model;
  HeldCall held;
};
void PrintTo(const ReopenCase& c, std::ostream* os) {
  *os << c.model << (c.held == HeldCall::kClear ? " clear" : " second enable");
}
void PrintTo(Functions f, std::ostream* os) {
  *os << (f == Functions::kLate ? "functions set late" : "functions set at once");
}

class ReopenAfterAHeldCall : public Connections,
                             public ::testing::WithParamInterface<std::tuple<ReopenCase, Functions>> {
 protected:
  void SetUp() override { Use(std::get<0>(GetParam()).model); }
  static void WritePollPeriod(int ms) {
    std::ofstream("Qv6ExtendedSetup.ini") << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=" << ms << "\n";
  }
};

TEST_P(ReopenAfterAHeldCall, TheDocumentFedIsReportedToTheHostByTheNextConnection) {
  const auto [c, functions] = GetParam();
  auto scanner = Attach(3);
  ASSERT_NE(scanner, nullptr);
  WritePollPeriod(5000);
  Open(1);
  ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  ASSERT_EQ(c.held == HeldCall::kClear ? QV6ClearErrors(host_.index, 0) : QV6EnableScan(host_.index), 1);
  ASSERT_EQ(scanner->FedCount(), 1u) << "the call was not held for the document";
  {
    std::lock_guard lock(host_.mutex);
    ASSERT_EQ(host_.Count(1, 0, 6), 0) << "a poll came before the close";
    host_.closed = true;
  }
  ASSERT_EQ(QV6CloseConnection(host_.index), 1);

  WritePollPeriod(kPollMs);
  {
    std::lock_guard lock(host_.mutex);
    host_.connection = 2;
    host_.closed = false;
    host_.index = QV6OpenConnection(1, 0, 0);
  }
  ASSERT_GT(host_.index, 0);
  // Long enough for the polling thread to connect first.
  if (functions == Functions::kLate) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int e = 6; e >= 0; --e) QV6SetEventFunction(host_.index, e, &OnEvent);
  auto reported = [&] {
    for (const Seen& s : host_.events[Key{2, 0}]) {
      if (s.event == 2 && DeviceError(s.status, s.errors)) return true;
    }
    return false;
  };
  {
    std::unique_lock lock(host_.mutex);
    EXPECT_TRUE(
        host_.changed.wait_for(lock, testkit::kThreadWait, [&] { return host_.connects == 2 && reported(); }))
        << "the lost document was not reported; connects " << host_.connects << ", events" << [&] {
             std::ostringstream seen;
             for (const Seen& s : host_.events[Key{2, 0}])
               seen << " " << s.event << std::hex << "/" << s.status << "/" << s.errors << std::dec;
             return seen.str();
           }();
    for (const Seen& s : host_.events[Key{2, 0}])
      EXPECT_EQ(s.event, 2) << "a document came before the enable";
    host_.connection = 3;
  }
  EXPECT_EQ(scanner->FedCount(), 1u);
  ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
  ASSERT_EQ(QV6ClearErrors(host_.index, 0), 1);
  ASSERT_EQ(QV6EnableScan(host_.index), 1);
  EXPECT_TRUE(Wait([&] { return host_.Count(3, 1, 5) > 0 && host_.events[Key{3, 1}].back().event == 2; }));
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);
  ExpectWhole(3, 1);
}

// The models of the issue: the first series (its connection pulses the feeder), and two of the later
// series, whose next connection still finds the document in its records.
const ReopenCase kReopenCases[] = {{"QV600", HeldCall::kSecondEnable},
                                   {"QV605", HeldCall::kSecondEnable},
                                   {"KWL603", HeldCall::kClear},
                                   {"QV9120", HeldCall::kSecondEnable}};

INSTANTIATE_TEST_SUITE_P(Models, ReopenAfterAHeldCall,
                         ::testing::Combine(::testing::ValuesIn(kReopenCases),
                                            ::testing::Values(Functions::kAtOnce, Functions::kLate)),
                         [](const auto& row) {
                           const ReopenCase& c = std::get<0>(row.param);
                           return std::string(c.model) +
                                  (c.held == HeldCall::kClear ? "_Clear" : "_SecondEnable") +
                                  (std::get<1>(row.param) == Functions::kLate ? "_FunctionsLate"
                                                                              : "_FunctionsAtOnce");
                         });

INSTANTIATE_TEST_SUITE_P(Models, Reconnect, ::testing::ValuesIn(kModels),
                         [](const auto& row) { return std::string(row.param); });

const char* CloseAtName(CloseAt at) {
  switch (at) {
    case CloseAt::kAfterFeed:
      return "AfterFeed";
    case CloseAt::kAfterSamples:
      return "AfterSamples";
    case CloseAt::kAfterFront:
      return "AfterFront";
    default:
      return "NothingInFlight";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, InFlight,
                         ::testing::Combine(::testing::ValuesIn(kModels),
                                            ::testing::Values(CloseAt::kNothingInFlight, CloseAt::kAfterFeed,
                                                              CloseAt::kAfterSamples, CloseAt::kAfterFront)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param)) + "_" +
                                  CloseAtName(std::get<1>(row.param));
                         });

}  // namespace
}  // namespace reconnect
