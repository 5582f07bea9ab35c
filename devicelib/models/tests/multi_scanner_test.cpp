// Six scanners on one host at once, as many as the driver layer serves: five later-series devices (its
// table holds five handles) and a first-series one on the bulk device. Each connection is soaked with
// jams, double feeds and failed image fetches; its host thread opens and configures it, and its callbacks
// (on the connection's polling thread) enable the next scan at once from the status change. Every
// document must reach the host of its own scanner once, with that scanner's code line and images, or be
// reported there: nothing crosses between connections, though the driver layer's table is shared and
// each connection has its own magnetic decoder and block caches.
//
// No unplugs: a connection that comes back may take any free device name, which makes the scanner a host
// drives change under it. A fetch failure that costs the link is allowed; the host then finds which
// scanner it is on again from the identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qv6/qv6dll.h"
#include "sim/simulator.h"
#include "testkit/support/working_folder.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr int kDocuments = 6;
#else
constexpr int kDocuments = 8;
#endif
// Only a run that loses a document waits this long.
constexpr auto kSoakLimit = std::chrono::seconds(240);
constexpr size_t kScanners = 6;

struct ScannerCase {
  const char* model;
  const char* device;
  uint32_t seed;  // each stack its own cheques, so a code line names its scanner
};
const std::array<ScannerCase, kScanners> kCases = {{
    {"QV600", "\\\\.\\usbbulk0", 101},
    {"QV620", "\\\\.\\KScanDrv-0", 202},
    {"QV630", "\\\\.\\KScanDrv-1", 303},
    {"QV640", "\\\\.\\KScanDrv-2", 404},
    {"RM70", "\\\\.\\KScanDrv-3", 505},
    {"KQV8", "\\\\.\\KScanDrv-4", 606},
}};

// A fault on every second document from the second, the three kinds in turn.
std::vector<sim::ScheduledFault> FaultSchedule() {
  const sim::DocumentFault kinds[] = {sim::DocumentFault::kJam, sim::DocumentFault::kDoubleFeed,
                                      sim::DocumentFault::kDriverFailure};
  std::vector<sim::ScheduledFault> faults;
  for (int d = 1, k = 0; d < kDocuments; d += 2, ++k) faults.push_back({d, kinds[k % 3]});
  return faults;
}

// What a host made of one document.
struct Outcome {
  enum Kind { kDelivered, kError, kDisconnected } kind = kDelivered;
  size_t scanner = 0;  // the scanner the connection was on
  long order = 0;      // across all hosts, in the order they finished
  std::string codeLine;
  uint32_t status = 0;
  uint32_t errors = 0;
  std::map<int, int> counts;  // event: times raised for the document
  std::optional<sim::HostImage> front;
  std::optional<sim::HostImage> rear;
};

std::atomic<long> g_order{0};
std::array<std::unique_ptr<sim::SimulatedScanner>, kScanners> g_scanners;

struct Host {
  std::mutex mutex;
  std::condition_variable changed;
  int index = 0;
  bool connected = false;
  bool configured = false;
  bool inHand = false;  // a scan is enabled and its document not finished with
  bool done = false;    // its scanner's hopper is empty and nothing is in hand
  size_t scanner = kScanners;
  Outcome current;
  std::vector<Outcome> outcomes;
  std::vector<std::string> failures;
};
std::array<Host*, kScanners> g_hosts{};

// The scanner whose model the connection's identity names (its second text), or kScanners.
size_t IdentifyScanner(int index) {
  std::array<char, 256> info{};
  if (QV6GetInfo(index, info.data(), static_cast<int>(info.size())) != 1) return kScanners;
  const char* end = std::find(info.begin(), info.end(), '\0');
  std::string model;
  for (const char* c = end + 1; c < info.data() + info.size() && *c != '\0'; ++c) {
    if (*c != ' ') model += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  for (size_t s = 0; s < kScanners; ++s) {
    std::string name = kCases[s].model;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (model.size() >= name.size() && model.compare(model.size() - name.size(), name.size(), name) == 0)
      return s;
  }
  return kScanners;
}

void Finish(Host& h, Outcome::Kind kind) {
  Outcome o = std::move(h.current);
  o.kind = kind;
  o.scanner = h.scanner;
  o.order = g_order++;
  h.outcomes.push_back(std::move(o));
  h.current = Outcome{};
  h.inHand = false;
}

// The next scan at once, clearing an error first; none once the scanner's hopper is empty.
void EnableNext(Host& h, bool error) {
  if (h.scanner >= kScanners || g_scanners[h.scanner]->Waiting() == 0) {
    h.done = true;
    return;
  }
  h.inHand = true;
  if (error) QV6ClearErrors(h.index, 0);
  if (QV6EnableScan(h.index) == 1) return;
  QV6ClearErrors(h.index, 0);
  if (QV6EnableScan(h.index) != 1) {
    h.failures.push_back("enable refused after document " + std::to_string(h.outcomes.size()));
    h.inHand = false;
  }
}

void Handle(Host& h, int event, intptr_t value) {
  std::lock_guard lock(h.mutex);
  if (event >= QV6_EVENT_STATUS) ++h.current.counts[event];
  switch (event) {
    case QV6_EVENT_CONNECTED:
      h.connected = true;
      h.configured = false;
      break;
    case QV6_EVENT_DISCONNECTED:
      h.connected = false;
      if (h.inHand) Finish(h, Outcome::kDisconnected);
      break;
    case QV6_EVENT_MICR:
      h.current.codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
      break;
    case QV6_EVENT_FRONT_IMAGE:
      if (value != 0) h.current.front = sim::ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    case QV6_EVENT_REAR_IMAGE:
      if (value != 0) h.current.rear = sim::ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    case QV6_EVENT_STATUS: {
      if (!h.inHand) break;
      int status = 0;
      int errors = 0;
      QV6GetStatus(h.index, &status, &errors);
      h.current.status = static_cast<uint32_t>(status);
      h.current.errors = static_cast<uint32_t>(errors);
      const bool whole = h.current.counts[QV6_EVENT_MICR] > 0 && h.current.front && h.current.rear;
      if (whole) {
        Finish(h, Outcome::kDelivered);
      } else if (h.current.status & QV6_STATUS_ERROR) {
        Finish(h, Outcome::kError);
      } else {
        break;
      }
      EnableNext(h, h.outcomes.back().kind == Outcome::kError);
      break;
    }
    default:
      break;
  }
  h.changed.notify_all();
}

template <size_t N>
void OnEvent(int event, intptr_t value) {
  Handle(*g_hosts[N], event, value);
}

template <size_t... N>
constexpr std::array<QV6EventCallback, sizeof...(N)> Callbacks(std::index_sequence<N...>) {
  return {&OnEvent<N>...};
}
const std::array<QV6EventCallback, kScanners> kCallbacks = Callbacks(std::make_index_sequence<kScanners>());

// One host: opens its connection, configures it at each connect and starts its scanning; the callbacks
// do the rest.
void RunHost(size_t n) {
  Host& h = *g_hosts[n];
  int index = QV6OpenConnection(1, 0, 0);
  {
    std::lock_guard lock(h.mutex);
    h.index = index;
    if (index <= 0) {
      h.failures.push_back("no connection");
      return;
    }
  }
  for (int e = QV6_EVENT_CONNECTED; e <= QV6_EVENT_MICR_SAMPLES; ++e)
    QV6SetEventFunction(index, e, kCallbacks[n]);
  const auto deadline = std::chrono::steady_clock::now() + kSoakLimit;
  std::unique_lock lock(h.mutex);
  while (!h.done && h.failures.empty()) {
    if (!h.changed.wait_until(lock, deadline, [&] { return h.done || (h.connected && !h.configured); })) {
      h.failures.push_back("timed out");
      break;
    }
    if (h.done) break;
    h.configured = true;
    lock.unlock();
    const size_t scanner = IdentifyScanner(index);
    const int loaded = QV6InitDeviceFromFile(index, "scan.ini", nullptr);
    lock.lock();
    if (scanner >= kScanners || loaded != 1) {
      h.failures.push_back("cannot identify or configure the scanner");
      break;
    }
    h.scanner = scanner;
    if (!h.inHand && !h.done) {
      if (g_scanners[scanner]->Waiting() == 0) {
        h.done = true;
        break;
      }
      h.inHand = true;
      // Never an export under the host's lock: the polling thread holds the connection's lock when it
      // calls back, and the callbacks take the host's.
      lock.unlock();
      const int enabled = QV6EnableScan(index);
      lock.lock();
      if (enabled != 1) h.failures.push_back("enable refused after connecting");
    }
  }
}

class MultipleScanners : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.emplace("zc_multi_scanner");
    std::ofstream("Qv6ExtendedSetup.ini") << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=5\n";
    // Grey at 100 dpi, the cheapest scan each host offers (the RM 70 keeps its sensors' 300 dpi).
    std::ofstream("scan.ini") << "[QV600 CONFIG]\r\nFRONT_IMG Resolution=100\r\n";
    for (size_t s = 0; s < kScanners; ++s) g_hosts[s] = &hosts_[s];
  }
  void TearDown() override {
    for (auto& host : g_hosts) host = nullptr;
    for (auto& scanner : g_scanners) scanner.reset();
    folder_.reset();
  }

  std::array<Host, kScanners> hosts_;
  std::optional<testkit::WorkingFolder> folder_;
};

TEST_F(MultipleScanners, EachDocumentReachesItsOwnHostOnly) {
  for (size_t s = 0; s < kScanners; ++s) {
    sim::ScannerSpec spec;
    spec.model = kCases[s].model;
    spec.deviceName = kCases[s].device;
    spec.documents.count = kDocuments;
    spec.documents.seed = kCases[s].seed;
    spec.documents.faults = FaultSchedule();
    spec.hostResolution = 100;
    std::string error;
    g_scanners[s] = sim::SimulatedScanner::Attach(spec, &error);
    ASSERT_NE(g_scanners[s], nullptr) << kCases[s].model << ": " << error;
  }

  std::vector<std::thread> threads;
  for (size_t n = 0; n < kScanners; ++n) threads.emplace_back(RunHost, n);
  for (auto& t : threads) t.join();
  for (auto& h : hosts_) {
    if (h.index > 0) {
      EXPECT_EQ(QV6CloseConnection(h.index), 1);
    }
  }

  // Every host's outcomes, by the scanner they came from, in the order they were finished.
  std::array<std::vector<Outcome>, kScanners> byScanner;
  for (auto& h : hosts_) {
    EXPECT_TRUE(h.failures.empty()) << h.failures.front();
    for (auto& o : h.outcomes) {
      ASSERT_LT(o.scanner, kScanners);
      byScanner[o.scanner].push_back(std::move(o));
    }
  }
  for (size_t s = 0; s < kScanners; ++s) {
    SCOPED_TRACE(kCases[s].model);
    auto& outcomes = byScanner[s];
    std::sort(outcomes.begin(), outcomes.end(),
              [](const Outcome& a, const Outcome& b) { return a.order < b.order; });
    const sim::SimulatedScanner& scanner = *g_scanners[s];
    EXPECT_EQ(scanner.Waiting(), 0u) << "documents left in the hopper";
    ASSERT_EQ(scanner.FedCount(), static_cast<size_t>(kDocuments));
    ASSERT_EQ(outcomes.size(), scanner.FedCount()) << "fed documents no host heard of, or heard twice";
    for (size_t n = 0; n < outcomes.size(); ++n) {
      SCOPED_TRACE(n);
      const Outcome& got = outcomes[n];
      const std::optional<sim::FedDocumentReport> fed = scanner.Fed(n, got.kind == Outcome::kDelivered);
      ASSERT_TRUE(fed.has_value());
      // Each event once at most, and a delivered document has its code line and both images once.
      for (const auto& [event, count] : got.counts) {
        if (event != QV6_EVENT_STATUS) {
          EXPECT_LE(count, 1) << "event " << event;
        }
      }
      // A driver failure the scanner still offers the data for is read again, and the document arrives whole.
      const bool whole =
          fed->fault == sim::DocumentFault::kNone ||
          (fed->fault == sim::DocumentFault::kDriverFailure && got.kind == Outcome::kDelivered);
      switch (whole ? sim::DocumentFault::kNone : fed->fault) {
        case sim::DocumentFault::kNone:
          ASSERT_EQ(got.kind, Outcome::kDelivered);
          EXPECT_EQ(got.codeLine, fed->codeLine);
          EXPECT_EQ(got.counts.count(3) + got.counts.count(4) + got.counts.count(5), 3u);
          ASSERT_TRUE(got.front && got.rear && fed->front && fed->rear);
          EXPECT_EQ(got.front->width, fed->front->width);
          EXPECT_EQ(got.front->height, fed->front->height);
          EXPECT_TRUE(got.front->pixels == fed->front->pixels) << "front";
          EXPECT_EQ(got.rear->height, fed->rear->height);
          EXPECT_TRUE(got.rear->pixels == fed->rear->pixels) << "rear";
          break;
        case sim::DocumentFault::kJam:
        case sim::DocumentFault::kDoubleFeed:
          EXPECT_EQ(got.kind, Outcome::kError);
          EXPECT_TRUE((got.errors & (QV6_ERRORS_JAM | QV6_ERRORS_DOUBLE_FEED)) != 0 ||
                      (got.status & (QV6_STATUS_EXIT_JAM | QV6_STATUS_DOUBLE_FEED)) != 0)
              << "status " << std::hex << got.status << " errors " << got.errors;
          break;
        case sim::DocumentFault::kDriverFailure:
          // Otherwise lost with the link, or kept with its missing image reported.
          if (got.kind != Outcome::kDisconnected) {
            EXPECT_EQ(got.kind, Outcome::kError);
            EXPECT_NE(got.errors & QV6_ERRORS_DEVICE, 0u);
          }
          break;
        default:
          ADD_FAILURE() << "no such fault was scheduled";
          break;
      }
    }
  }
}

}  // namespace
