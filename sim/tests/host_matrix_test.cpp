// Every model the simulator offers, driven through the device library's exports by hosts that behave
// differently: the next scan enabled inside event 2, 3, 4, 5 or 6 of the document in hand, from another
// thread a while after the document was finished with, only when the program calls for the next document,
// or inside event 2 by a host whose callbacks take longer than a poll period; each with a clean stack and
// with faults among the documents.
//
// Each event is put down to the document the scanner had fed last when it came. Every fed document must
// give exactly one event of each kind it has (magnetic samples, code line, front, rear) and at least one
// status change, its own code line and images, or an error the host sees in the status words at one of
// its status changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qv6/qv6dll.h"
#include "sim/simulator.h"
#include "testkit/support/wait.h"
#include "testkit/support/working_folder.h"

namespace {

constexpr int kPollMs = 5;
constexpr int kSlowCallbackMs = 3 * kPollMs;
constexpr int kDelayMs = 4 * kPollMs;

enum class Host {
  kInEvent2,  // inside event 2 once the document is complete (or shows an error)
  kInEvent3,  // inside the document's event 3
  kInEvent4,
  kInEvent5,
  kInEvent6,
  kAfterDelay,  // from another thread, a while after the document was finished with
  kNextCall,    // from the program's own thread, when it calls for the next document
  kSlow,        // inside event 2, every callback sleeping longer than a poll period
};

const char* NameOf(Host h) {
  static const char* const kNames[] = {"InEvent2", "InEvent3", "InEvent4", "InEvent5",
                                       "InEvent6", "Delayed",  "NextCall", "Slow"};
  return kNames[static_cast<int>(h)];
}

int EnablingEvent(Host h) {
  switch (h) {
    case Host::kInEvent3:
      return QV6_EVENT_MICR;
    case Host::kInEvent4:
      return QV6_EVENT_FRONT_IMAGE;
    case Host::kInEvent5:
      return QV6_EVENT_REAR_IMAGE;
    case Host::kInEvent6:
      return QV6_EVENT_MICR_SAMPLES;
    default:
      return QV6_EVENT_STATUS;
  }
}

enum class Faults { kNone, kFeedAndDriver };

struct MatrixCase {
  std::string model;
  Host host;
  Faults faults;
};

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& p) {
  return p.param.model + "_" + NameOf(p.param.host) +
         (p.param.faults == Faults::kNone ? "_Clean" : "_Faults");
}

// The cheapest scan each model's host offers: grey at 100 dpi (300 on the RM70s, which keep their
// sensors' resolution).
int ResolutionOf(const std::string& model) {
  return model.rfind("RM70", 0) == 0 ? 300 : 100;
}

// What a document came to, as the host saw it event by event.
struct DocumentSeen {
  std::array<int, 7> count{};  // per event number
  std::string codeLine;
  bool nullCodeLine = false;
  sim::HostImage front;
  sim::HostImage rear;
  bool errorSeen = false;  // an event 2 found the error bit in the status words
  uint32_t errors = 0;
};

struct HostState {
  std::mutex mutex;
  std::condition_variable changed;
  sim::SimulatedScanner* scanner = nullptr;
  Host behaviour = Host::kInEvent2;
  int index = 0;
  size_t documents = 0;
  bool connected = false;
  // The document in hand (the one the last enable asked for) and whether the host moved on from it.
  size_t inHand = 0;
  bool movedOn = false;
  std::vector<DocumentSeen> seen;
  std::vector<std::string> failures;
  std::vector<std::thread> enablers;
  size_t nextCall = 0;          // documents finished with that wait for the program's own enable
  bool nextCallClears = false;  // the last of them showed an error
};

HostState* g_host = nullptr;

// Enables the next scan, clearing an error first; false when the scanner refused twice. Called from the
// polling thread inside a callback, or from another thread without the host's lock (the exports take the
// connection's, which the polling thread holds while it waits for the host's).
bool EnableNext(int index, bool error) {
  if (error) QV6ClearErrors(index, 0);
  if (QV6EnableScan(index) == 1) return true;
  QV6ClearErrors(index, 0);
  return QV6EnableScan(index) == 1;
}

void NoteRefused(HostState& h, size_t document) {
  h.failures.push_back("enable refused after document " + std::to_string(document));
}

// The host is done with the document in hand: it asks for the next one its own way.
void MoveOn(HostState& h, bool error) {
  h.movedOn = true;
  if (h.inHand + 1 >= h.documents) return;
  ++h.inHand;
  h.movedOn = false;
  switch (h.behaviour) {
    case Host::kAfterDelay:
      h.enablers.emplace_back([&h, error, index = h.index, document = h.inHand - 1] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kDelayMs));
        if (EnableNext(index, error)) return;
        std::lock_guard lock(h.mutex);
        NoteRefused(h, document);
      });
      break;
    case Host::kNextCall:
      ++h.nextCall;
      h.nextCallClears = error;
      break;
    default:
      if (!EnableNext(h.index, error)) NoteRefused(h, h.inHand - 1);
      break;
  }
}

void OnEvent(int event, intptr_t value) {
  HostState& h = *g_host;
  if (h.behaviour == Host::kSlow) std::this_thread::sleep_for(std::chrono::milliseconds(kSlowCallbackMs));
  std::lock_guard lock(h.mutex);
  if (event == QV6_EVENT_CONNECTED || event == QV6_EVENT_DISCONNECTED) {
    h.connected = event == QV6_EVENT_CONNECTED;
    h.changed.notify_all();
    return;
  }
  if (event < QV6_EVENT_STATUS || event > QV6_EVENT_MICR_SAMPLES) return;
  // The document the scanner fed last is the one this event is about.
  const size_t fed = h.scanner->FedCount();
  if (fed == 0) return;
  const size_t n = fed - 1;
  if (h.seen.size() < fed) h.seen.resize(fed);
  DocumentSeen& d = h.seen[n];
  ++d.count[static_cast<size_t>(event)];
  bool error = false;
  switch (event) {
    case QV6_EVENT_STATUS: {
      int status = 0;
      int errors = 0;
      QV6GetStatus(h.index, &status, &errors);
      error = (static_cast<uint32_t>(status) & QV6_STATUS_ERROR) != 0;
      if (error) {
        d.errorSeen = true;
        d.errors |= static_cast<uint32_t>(errors);
      }
      break;
    }
    case QV6_EVENT_MICR:
      d.nullCodeLine = value == 0;
      d.codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
      break;
    case QV6_EVENT_FRONT_IMAGE:
      d.front = sim::ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    case QV6_EVENT_REAR_IMAGE:
      d.rear = sim::ReadHostImage(reinterpret_cast<const void*>(value));
      break;
    default:
      break;
  }
  if (n == h.inHand && !h.movedOn) {
    const bool complete = d.count[QV6_EVENT_MICR] > 0 && d.count[QV6_EVENT_FRONT_IMAGE] > 0 &&
                          d.count[QV6_EVENT_REAR_IMAGE] > 0;
    if (event == QV6_EVENT_STATUS && error) {
      MoveOn(h, true);
    } else if (EnablingEvent(h.behaviour) == QV6_EVENT_STATUS ? event == QV6_EVENT_STATUS && complete
                                                              : event == EnablingEvent(h.behaviour)) {
      MoveOn(h, false);
    }
  }
  h.changed.notify_all();
}

class HostMatrix : public ::testing::TestWithParam<MatrixCase> {
 protected:
  void SetUp() override {
    folder_.emplace("zc_host_matrix_" + CaseName({GetParam(), 0}));
    std::ofstream("Qv6ExtendedSetup.ini")
        << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=" << kPollMs << "\n";
    g_host = &host_;
  }
  void TearDown() override {
    for (std::thread& t : host_.enablers) t.join();
    g_host = nullptr;
    folder_.reset();
  }

  HostState host_;
  std::optional<testkit::WorkingFolder> folder_;
};

void ExpectOwnImage(const sim::HostImage& got, const std::optional<sim::HostImage>& want, const char* side,
                    size_t n) {
  ASSERT_TRUE(want.has_value()) << side << " of document " << n;
  EXPECT_EQ(got.width, want->width) << side << " of document " << n;
  EXPECT_EQ(got.height, want->height) << side << " of document " << n;
  EXPECT_TRUE(got.pixels == want->pixels) << side << " of document " << n << " is not its own";
}

TEST_P(HostMatrix, EveryDocumentGivesEachEventOnceWithItsOwnDataOrAnError) {
  const MatrixCase c = GetParam();
  sim::ScannerSpec spec;
  spec.model = c.model;
  spec.hostResolution = ResolutionOf(c.model);
  spec.documents.seed = 41;
  if (c.faults == Faults::kNone) {
    spec.documents.count = 3;
  } else {
    // A fault that repeats the last one shows the same words again.
    spec.documents.count = 6;
    spec.documents.faults = {{1, sim::DocumentFault::kJam},
                             {2, sim::DocumentFault::kJam},
                             {3, sim::DocumentFault::kDoubleFeed},
                             {4, sim::DocumentFault::kDriverFailure}};
  }
  std::string problem;
  auto scanner = sim::SimulatedScanner::Attach(spec, &problem);
  ASSERT_NE(scanner, nullptr) << problem;
  host_.scanner = scanner.get();
  host_.behaviour = c.host;
  host_.documents = static_cast<size_t>(spec.documents.count);

  {
    std::lock_guard lock(host_.mutex);
    host_.index = QV6OpenConnection(1, 0, 0);
  }
  ASSERT_GT(host_.index, 0);
  QV6SetEventFunction(host_.index, QV6_EVENT_CONNECTED, &OnEvent);
  ASSERT_TRUE(testkit::WaitUntil([&] {
    std::lock_guard lock(host_.mutex);
    return host_.connected;
  }));
  std::ofstream("scan.ini") << "[QV600 CONFIG]\r\n"
                            << (spec.hostResolution == 100 ? "FRONT_IMG Resolution=100\r\n" : "");
  ASSERT_EQ(QV6InitDeviceFromFile(host_.index, "scan.ini", nullptr), 1);
  for (int e = QV6_EVENT_DISCONNECTED; e <= QV6_EVENT_MICR_SAMPLES; ++e)
    QV6SetEventFunction(host_.index, e, &OnEvent);
  ASSERT_EQ(QV6EnableScan(host_.index), 1);

  // The program's own thread: it waits for the host to be done with the last document, and enables the
  // next one itself when the host leaves that to the next call.
  const auto deadline = std::chrono::steady_clock::now() + testkit::kThreadWait;
  {
    std::unique_lock lock(host_.mutex);
    while (!(host_.inHand + 1 == host_.documents && host_.movedOn) && host_.failures.empty()) {
      if (host_.nextCall > 0) {
        --host_.nextCall;
        const size_t document = host_.inHand - 1;
        const bool clear = host_.nextCallClears;
        lock.unlock();
        const bool enabled = EnableNext(host_.index, clear);
        lock.lock();
        if (!enabled) NoteRefused(host_, document);
        continue;
      }
      if (!host_.changed.wait_until(lock, deadline, [&] {
            return host_.nextCall > 0 || (host_.inHand + 1 == host_.documents && host_.movedOn) ||
                   !host_.failures.empty();
          })) {
        break;
      }
    }
  }
  // Long enough for a repeated event or a stray document to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(20 * kPollMs));
  EXPECT_EQ(QV6CloseConnection(host_.index), 1);
  for (std::thread& t : host_.enablers) t.join();
  host_.enablers.clear();

  std::vector<DocumentSeen> seen;
  {
    std::lock_guard lock(host_.mutex);
    EXPECT_TRUE(host_.failures.empty()) << host_.failures.front();
    EXPECT_TRUE(host_.inHand + 1 == host_.documents && host_.movedOn)
        << "the host waits on document " << host_.inHand;
    seen = host_.seen;
  }
  ASSERT_EQ(scanner->FedCount(), host_.documents);
  EXPECT_EQ(scanner->Waiting(), 0u);
  seen.resize(host_.documents);
  for (size_t n = 0; n < host_.documents; ++n) {
    SCOPED_TRACE("document " + std::to_string(n));
    const std::optional<sim::FedDocumentReport> fed = scanner->Fed(n);
    ASSERT_TRUE(fed.has_value());
    const DocumentSeen& d = seen[n];
    EXPECT_GE(d.count[QV6_EVENT_STATUS], 1) << "no status change";
    for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_MICR_SAMPLES; ++e) {
      EXPECT_LE(d.count[static_cast<size_t>(e)], 1) << "event " << e << " repeated";
    }
    switch (fed->fault) {
      case sim::DocumentFault::kNone:
        EXPECT_FALSE(d.errorSeen) << std::hex << d.errors;
        for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_MICR_SAMPLES; ++e)
          EXPECT_EQ(d.count[static_cast<size_t>(e)], 1) << "event " << e;
        EXPECT_EQ(d.codeLine, fed->codeLine);
        ExpectOwnImage(d.front, fed->front, "front", n);
        ExpectOwnImage(d.rear, fed->rear, "rear", n);
        break;
      case sim::DocumentFault::kJam:
      case sim::DocumentFault::kDoubleFeed:
        // No image; a series whose host finds the jam in the image data has read the code line first.
        EXPECT_TRUE(d.errorSeen);
        EXPECT_EQ(d.count[QV6_EVENT_FRONT_IMAGE], 0);
        EXPECT_EQ(d.count[QV6_EVENT_REAR_IMAGE], 0);
        if (d.count[QV6_EVENT_MICR] == 1 && !d.nullCodeLine) {
          EXPECT_EQ(d.codeLine, fed->codeLine);
        }
        break;
      case sim::DocumentFault::kDriverFailure:
        // Fetched again and delivered whole, or delivered with the device error.
        if (d.errorSeen) {
          EXPECT_NE(d.errors & QV6_ERRORS_DEVICE, 0u) << std::hex << d.errors;
        } else {
          for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_REAR_IMAGE; ++e)
            EXPECT_EQ(d.count[static_cast<size_t>(e)], 1) << "event " << e;
        }
        if (d.count[QV6_EVENT_MICR] == 1 && !d.nullCodeLine) {
          EXPECT_EQ(d.codeLine, fed->codeLine);
        }
        if (d.count[QV6_EVENT_FRONT_IMAGE] == 1) {
          ExpectOwnImage(d.front, fed->front, "front", n);
        }
        if (d.count[QV6_EVENT_REAR_IMAGE] == 1) {
          ExpectOwnImage(d.rear, fed->rear, "rear", n);
        }
        break;
      case sim::DocumentFault::kUnplug:
        break;
    }
  }
}

std::vector<MatrixCase> AllCases() {
  std::vector<MatrixCase> cases;
  for (const std::string& model : sim::ModelNames()) {
    for (int h = 0; h <= static_cast<int>(Host::kSlow); ++h) {
      for (Faults f : {Faults::kNone, Faults::kFeedAndDriver})
        cases.push_back({model, static_cast<Host>(h), f});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryModel, HostMatrix, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
