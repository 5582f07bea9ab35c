// A driver fault at each I/O call of a document's cycle, of each kind the driver layer injects, on every
// model the simulator offers, through the device library's exports, with programs that enable inside
// events 2 to 6, late, and from slow callbacks, and one without events that polls the status words. Every
// fed document must be delivered once, with its own code line and images, or carry an error the program
// reads with QV6GetStatus at its event 2 (the poller: before it asks for the next); the program
// never waits for ever (an enable that returned 1 and feeds nothing shows as a hang).
//
// Each run has one fault a document, then a clean last one (the next enable's calls belong to the cycle
// before it). By default each model runs every program once with one fault, so that it meets every kind
// once and, over the models, every kind meets every program, at calls spread over the cycle; ZC_SOAK=1
// (the soak job) takes four calls a kind with each program, ZC_FAULT_SWEEP=<n> n calls, and
// ZC_FAULT_SWEEP=full walks every call of the cycle for every kind and program; ZC_FAULT_CALL=<k> takes every
// kind at call k alone (of the document ZC_FAULT_DOC names, the second by default); ZC_FAULT_HOST and
// ZC_FAULT_KIND narrow a run to one program or kind.
//
// What the library does wrong today is listed in fault_sweep_exclusions.h: a failure it explains is
// reported and passes, any other fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export_host.h"
#include "fault_sweep_exclusions.h"
#include "qv6/qv6dll.h"
#include "sim/simulator.h"
#include "testkit/support/soak.h"
#include "testkit/support/working_folder.h"

namespace sim::testing {
namespace {

constexpr DriverFault kKinds[] = {DriverFault::kFail,  DriverFault::kNoAnswer, DriverFault::kZeroBytes,
                                  DriverFault::kShort, DriverFault::kOversize, DriverFault::kGarbage,
                                  DriverFault::kUnplug};
constexpr int kKindCount = static_cast<int>(std::size(kKinds));

constexpr Host kHosts[] = {Host::kInEvent2,       Host::kInEvent3,   Host::kInEvent4,     Host::kInEvent5,
                           Host::kInEvent6,       Host::kAfterDelay, Host::kSlow,         Host::kTwice,
                           Host::kInEvent3AndOwn, Host::kInEvent0,   Host::kNoStatusRead, Host::kOnOffOn,
                           Host::kPolling,        Host::kMessages};

// A late program enables this long after it is done with a document.
constexpr int kLateMs = 300;
// Longer than the first series' bulk time-out (10 s), which an unanswered read waits out.
constexpr std::chrono::milliseconds kStallLimit{15'000};
// How long the library holds a call at most (the README's "Delivery" names it); a tick late under load
// carries it out later.
constexpr int kHeldBoundMs = 5'000;
constexpr int kTickSlackMs = 3'000;

// How many calls a kind the sweep takes with each program: 0 for all of them, -1 for the default.
int CallsPerKind() {
  if (const char* v = std::getenv("ZC_FAULT_SWEEP"); v != nullptr && *v != '\0') {
    if (std::string(v) == "full") return 0;
    return std::max(1, std::atoi(v));
  }
  return testkit::SoakLength(-1, 4);
}

// A longer sweep goes in runs of one kind and at most this many faulted documents, so that a run that
// stops (a lost document) leaves the others to run.
constexpr int kRunFaults = 8;

std::string HostName(Host h) {
  return h == Host::kAfterDelay ? "Late" : NameOf(h);
}

HostOptions OptionsFor(const std::string& model, Host host) {
  HostOptions o;
  o.behaviour = host;
  o.delayMs = kLateMs;
  o.resolution = CheapestResolution(model);
  o.stallLimit = kStallLimit;
  return o;
}

// The I/O calls of a clean cycle on the model: the middle document of three, for a program that enables
// inside event 2. The other programs' cycles make the same calls in another order, but for the late one,
// whose cycle ends in the idle polls before its enable (a call past them hits the next enable instead).
size_t CleanCycleCalls(const std::string& model) {
  static std::mutex mutex;
  static std::map<std::string, size_t> known;
  {
    std::lock_guard lock(mutex);
    if (auto it = known.find(model); it != known.end()) return it->second;
  }
  ScannerSpec spec;
  spec.model = model;
  spec.hostResolution = CheapestResolution(model);
  spec.documents.count = 3;
  spec.documents.seed = 7;
  auto scanner = SimulatedScanner::Attach(spec);
  if (!scanner) return 0;
  const HostRun run = RunHost(*scanner, OptionsFor(model, Host::kInEvent2), 3);
  const size_t calls = run.finished && run.failures.empty() ? scanner->CycleCalls(1) : 0;
  std::lock_guard lock(mutex);
  known[model] = calls;
  return calls;
}

// The runs with `host` on `model`, each a list of faults, one a document, before a clean last document
// (the next enable's calls belong to the cycle before it).
std::vector<std::vector<ScheduledDriverFault>> Runs(const std::string& model, Host host, size_t cycleCalls) {
  const int calls = static_cast<int>(cycleCalls);
  std::vector<std::vector<ScheduledDriverFault>> runs;
  auto add = [&](DriverFault kind, int call) {
    if (runs.empty() || runs.back().size() == static_cast<size_t>(kRunFaults) ||
        runs.back().back().fault != kind)
      runs.emplace_back();
    runs.back().push_back({static_cast<int>(runs.back().size()), call, kind});
  };
  // ZC_FAULT_CALL=<k> replays one call of a breach the sweep printed: every kind at call k alone, of the
  // second document (whose cycle starts with the enable the program made for it), or of the document
  // ZC_FAULT_DOC names.
  if (const char* v = std::getenv("ZC_FAULT_CALL"); v != nullptr && *v != '\0') {
    const char* d = std::getenv("ZC_FAULT_DOC");
    const int document = d != nullptr ? std::max(0, std::atoi(d)) : 1;
    for (DriverFault kind : kKinds) runs.push_back({{document, std::clamp(std::atoi(v), 1, calls), kind}});
    return runs;
  }
  const int perKind = CallsPerKind();
  if (perKind < 0) {
    // One fault a program: over the seven programs each model meets every kind once, and over the models
    // every kind meets every program, at calls spread over the cycle.
    const std::vector<std::string> models = ModelNames();
    const int m = static_cast<int>(std::find(models.begin(), models.end(), model) - models.begin());
    const int h = static_cast<int>(host);
    add(kKinds[(h + m) % kKindCount], 1 + (5 * m + 3 * h) % calls);
    return runs;
  }
  for (int i = 0; i < kKindCount; ++i) {
    if (perKind == 0) {
      for (int k = 1; k <= calls; ++k) add(kKinds[i], k);
    } else {
      for (int j = 0; j < perKind; ++j) add(kKinds[i], 1 + (j * calls / perKind + i) % calls);
    }
  }
  return runs;
}

// One run of `host` with the faults of `plan`: every breach of the contract a row of the exclusions does
// not explain fails the test.
void Sweep(const std::string& model, const HostOptions& options,
           const std::vector<ScheduledDriverFault>& plan, size_t cycleCalls, std::set<const Exclusion*>& used,
           std::set<const Exclusion*>& covered, bool strict = false, HostRun* ran = nullptr) {
  struct {
    std::string model;
    Host host;
  } c{model, options.behaviour};
  ScannerSpec spec;
  spec.model = c.model;
  spec.hostResolution = CheapestResolution(c.model);
  spec.documents.count = plan.back().document + 2;
  spec.documents.seed = 53;
  spec.documents.driverFaults = plan;
  std::string problem;
  auto scanner = SimulatedScanner::Attach(spec, &problem);
  ASSERT_NE(scanner, nullptr) << problem;
  const size_t documents = static_cast<size_t>(spec.documents.count);
  const HostRun run = RunHost(*scanner, options, documents);
  if (ran != nullptr) *ran = run;

  // Each breach is put down to the fault in the cycle the document fed in, or the one before it (a fault
  // among the next enable's calls, or one that kept the last document's pieces coming late).
  auto faultOf = [&](size_t n) -> std::optional<ScheduledDriverFault> {
    for (size_t back = 0; back <= 1 && back <= n; ++back) {
      for (const ScheduledDriverFault& f : plan) {
        if (static_cast<size_t>(f.document) == n - back) return f;
      }
    }
    return std::nullopt;
  };
  std::vector<std::string> unexplained;
  std::vector<std::string> explained;
  auto judge = [&](size_t n, const std::vector<std::string>& breaches, const std::string& events) {
    const std::optional<ScheduledDriverFault> fault = faultOf(n);
    for (const std::string& breach : breaches) {
      std::ostringstream line;
      line << c.model << " " << HostName(c.host) << " document " << n;
      if (fault) {
        line << " (" << NameOf(fault->fault) << " at call " << fault->call << " of " << cycleCalls
             << " of document " << fault->document << ")";
      }
      line << ": " << breach << "; " << events;
      const Exclusion* known =
          fault && !strict ? Explains(c.model, fault->fault, fault->call, HostName(c.host), breach) : nullptr;
      if (known != nullptr) {
        used.insert(known);
        explained.push_back(line.str() + " [known: " + known->reason + "]");
      } else {
        unexplained.push_back(line.str());
      }
    }
  };

  const size_t fedCount = scanner->FedCount();
  const DocumentSeen nothingSeen;
  for (size_t n = 0; n < fedCount; ++n) {
    const std::optional<FedDocumentReport> fed = scanner->Fed(n);
    ASSERT_TRUE(fed.has_value());
    const DocumentSeen& d = n < run.seen.size() ? run.seen[n] : nothingSeen;  // its images: not copied
    judge(n, Breaches(d, *fed), EventsOf(d));
  }
  const size_t last = fedCount > 0 ? fedCount - 1 : 0;
  // A run that stopped is put down to the document it waited for (a fault at its start feed) or the one
  // before (a fault among the calls of the enable that was to feed it).
  auto stopped = [&](const std::string& failure) {
    const size_t n = run.waitedOn;
    const size_t at = faultOf(n) && faultOf(n)->document == static_cast<int>(n) ? n : std::min(n, last);
    judge(at, {failure}, at < run.seen.size() ? EventsOf(run.seen[at]) : "no events");
  };
  for (const std::string& failure : run.failures) stopped(failure);
  if (run.failures.empty() && !run.finished) stopped("the program did not finish");

  for (const std::string& line : explained) std::printf("[ known    ] %s\n", line.c_str());
  for (const std::string& line : unexplained) ADD_FAILURE() << line;
  for (const Exclusion& e : Exclusions()) {
    for (const ScheduledDriverFault& f : plan) {
      if (Covers(e, c.model, f.fault, f.call, HostName(c.host))) covered.insert(&e);
    }
  }
}

class FaultSweep : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { folder_.emplace("zc_fault_sweep_" + GetParam()); }
  void TearDown() override { folder_.reset(); }

  std::optional<testkit::WorkingFolder> folder_;
};

TEST_P(FaultSweep, EveryFedDocumentIsDeliveredWholeOrCarriesAnError) {
  const std::string model = GetParam();
  const size_t cycleCalls = CleanCycleCalls(model);
  ASSERT_GT(cycleCalls, 0u) << "the clean run did not finish";
  std::set<const Exclusion*> used;
  std::set<const Exclusion*> covered;
  // ZC_FAULT_HOST and ZC_FAULT_KIND (names as the sweep prints them) narrow a replay to one program or kind.
  const char* onlyHost = std::getenv("ZC_FAULT_HOST");
  const char* onlyKind = std::getenv("ZC_FAULT_KIND");
  for (Host host : kHosts) {
    if (onlyHost != nullptr && HostName(host) != onlyHost) continue;
    for (const std::vector<ScheduledDriverFault>& plan : Runs(model, host, cycleCalls)) {
      if (onlyKind != nullptr && std::string(NameOf(plan.front().fault)) != onlyKind) continue;
      Sweep(model, OptionsFor(model, host), plan, cycleCalls, used, covered);
    }
  }
  // Rows that covered a fault of these runs and explained nothing: candidates for removal once no run
  // needs them.
  for (const Exclusion* e : covered) {
    if (used.count(e) == 0) std::printf("[ unneeded ] %s: \"%s\"\n", model.c_str(), e->reason);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, FaultSweep, ::testing::ValuesIn(ModelNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// Faults the sweep once found breaking the contract, each run alone and held to it with no exclusion.
struct Breach {
  const char* model;
  Host host;
  DriverFault kind;
  int call;
  const char* name;
  int unplugAt = 0;  // the scanner leaves the bus at this call of the same cycle too (0: it stays)
  // The program's thread stays away from its queue this long after the reconnection's event 0.
  int busyAfterReconnectMs = 0;
  // The document whose cycle the calls are counted in (the first one's starts at the connection's first
  // feed command, which on the QV605 is the feeder pulse it sends as it connects).
  int document = 0;
};

void PrintTo(const Breach& b, std::ostream* os) {
  *os << b.model << " " << HostName(b.host) << " " << NameOf(b.kind) << " at call " << b.call;
  if (b.unplugAt != 0) *os << ", unplug at call " << b.unplugAt;
  if (b.busyAfterReconnectMs != 0) *os << ", away " << b.busyAfterReconnectMs << " ms after event 0";
  if (b.document != 0) *os << ", document " << b.document;
}

class FaultCase : public ::testing::TestWithParam<Breach> {
 protected:
  void SetUp() override { folder_.emplace(std::string("zc_fault_case_") + GetParam().name); }
  void TearDown() override { folder_.reset(); }

  std::optional<testkit::WorkingFolder> folder_;
};

TEST_P(FaultCase, TheDocumentIsDeliveredWholeOrCarriesAnError) {
  const Breach b = GetParam();
  const size_t cycleCalls = CleanCycleCalls(b.model);
  ASSERT_GE(cycleCalls, static_cast<size_t>(b.call)) << "the clean run did not finish";
  std::set<const Exclusion*> used;
  std::set<const Exclusion*> covered;
  std::vector<ScheduledDriverFault> plan = {{b.document, b.call, b.kind}};
  if (b.unplugAt != 0) plan.push_back({b.document, b.unplugAt, DriverFault::kUnplug});
  HostOptions options = OptionsFor(b.model, b.host);
  options.busyAfterReconnect = std::chrono::milliseconds(b.busyAfterReconnectMs);
  HostRun run;
  Sweep(b.model, options, plan, cycleCalls, used, covered, true, &run);
  if (b.busyAfterReconnectMs == 0) return;
  // What the program asked on handling event 0 waits for the report it has not handled; at the bound
  // from the report that call fails, and the status change that says so waits in the queue behind it.
  EXPECT_EQ(run.fedWhileBusy, 0u) << "a call held for the unhandled report was carried out";
  EXPECT_GE(run.statusSpanWhileBusy.count(), kHeldBoundMs - 100)
      << "no status change at the bound behind the unhandled report";
}

const Breach kBreaches[] = {
    // The feed command: one the driver says moved more than it was given fed the document; one that moved
    // nothing, or half of it, fed none.
    {"KWL603", Host::kInEvent2, DriverFault::kOversize, 1, "FeedClaimsMore"},
    {"QV602", Host::kInEvent3, DriverFault::kZeroBytes, 1, "FeedMovesNothing"},
    {"RM70", Host::kInEvent2, DriverFault::kShort, 1, "FeedCutShort"},
    // The first enable refused as the scanner leaves the bus: made again on the next connection.
    {"KQV8", Host::kInEvent2, DriverFault::kUnplug, 1, "FirstEnableUnplugged"},
    // A held enable that fails when carried out: the extra event 2 shows the error, the program asks again.
    {"KWL602", Host::kInEvent3, DriverFault::kFail, 45, "HeldEnableFails"},
    // The link goes while the document's status is read (its sides then missing) or its samples are: the
    // error it ended with never reached the program, so the next connection reports it.
    {"KQV8", Host::kInEvent2, DriverFault::kUnplug, 6, "UnpluggedAtTheStatusRead"},
    {"KQV8", Host::kInEvent3, DriverFault::kUnplug, 3, "UnpluggedAtTheSamples"},
    // The same, with the program's enable held from inside the document's events: the next connection's
    // report comes right after its event 0, before the program configures and enables it.
    {"KWL603", Host::kInEvent6, DriverFault::kUnplug, 8, "UnpluggedWithAnEnableHeld"},
    // The QV605's connection pulses its feeder: a stop that goes unanswered is sent again, else the scanner
    // takes a document in that the connection sets aside unreported.
    {"QV605", Host::kInEvent2, DriverFault::kNoAnswer, 2, "FeederPulseStopUnanswered"},
    // A document that ended with an error a program has not read stays in flight across the status
    // changes after it: the link going at the second of them leaves it to the next connection's report.
    {"QV620", Host::kNoStatusRead, DriverFault::kFail, 6, "UnreadErrorOutlivesLaterStatusChanges", 10},
    // A program that configures and enables inside event 0 of the next connection: the report of the
    // document the link took reaches it first, with its error.
    {"KQV8", Host::kInEvent0, DriverFault::kUnplug, 3, "ReportBeforeAnEnableInsideEvent0"},
    // The same with a program that takes its events as thread messages: it handles event 0, and enables
    // there, only after the report's event 2 was posted; the enable waits until it has handled that one.
    {"KQV8", Host::kMessages, DriverFault::kUnplug, 2, "ReportBeforeAnEnableInsideEvent0Message"},
    // The same program stays away from its queue after handling event 0, past the bound of a held call:
    // the enable it made there is not carried out while the report waits unhandled, and fails visibly.
    {"KQV8", Host::kMessages, DriverFault::kUnplug, 2, "ReportUnhandledPastTheBound", 0,
     kHeldBoundMs + kTickSlackMs},
    // A program that closes the connection inside the report's event 2: what it asked for inside event 0
    // ends with the connection, nothing is fed after the close, and it goes on with a new connection.
    {"KQV8", Host::kCloseInReport, DriverFault::kUnplug, 3, "CloseInsideTheReport"},
    // The status read that decides whether the second of two enables in a row waits for the first one's
    // document comes back garbled: the enable must not feed over that document on one read's word.
    {"QV9120", Host::kTwice, DriverFault::kGarbage, 2, "GarbledStatusAtTheHoldDecision"},
    // Two enables in a row, the scanner leaving the bus as the second one reads the status, which showed
    // the first document inside: that document is lost with the link and reported by the next connection
    // (the QV605's connection pulses its feeder as it starts, and finds nothing of it left).
    {"QV605", Host::kTwice, DriverFault::kUnplug, 3, "TwoEnablesUnpluggedAtTheSecondsStatusRead", 0, 0, 2},
    // The link goes right after the feed (nothing of the document fetched), and the reconnection's first
    // status reply comes garbled: whether the scanner still holds the lost document rests on two reads
    // that agree, so it is reported, and one the scanner holds is not delivered as the new connection's.
    {"QV9120", Host::kInEvent2, DriverFault::kGarbage, 19, "GarbledFirstReadAfterAReconnect", 2},
    {"QV620", Host::kInEvent2, DriverFault::kGarbage, 14, "GarbledFirstReadAfterAReconnectQv62x", 2},
    // A program without events loses the link while it fetches a document through the getters: the next
    // connection's status words report it (the front the RM 70 cropped alone as its rear read failed went
    // out without the status read that shows the error).
    {"QV600", Host::kPolling, DriverFault::kUnplug, 89, "PollingHostUnpluggedFirstSeries"},
    {"KWL602", Host::kPolling, DriverFault::kUnplug, 11, "PollingHostUnpluggedQv62x"},
    {"RM70KF", Host::kPolling, DriverFault::kUnplug, 40, "PollingHostUnpluggedAtTheRearRead"},
    // The second enable of a round whose first status read fails (the RM 70 waits there for a document
    // still passing): the decision whether the first one's document is inside reads the status anew, and
    // the enable never feeds over it on a read that did not come.
    {"RM70", Host::kPolling, DriverFault::kFail, 2, "SecondEnablesFirstStatusReadFails"},
    // The status read the code-line getter fetches on comes cut short: the samples show ready, their count
    // never came. Asked for with no count, they would go from the scanner undecoded.
    {"RM70", Host::kPolling, DriverFault::kShort, 6, "CodeLineGettersStatusReadCutShort"},
};

INSTANTIATE_TEST_SUITE_P(Mended, FaultCase, ::testing::ValuesIn(kBreaches),
                         [](const ::testing::TestParamInfo<Breach>& p) { return std::string(p.param.name); });

// A program without events that trusts its getters: once the status words show the code line and both
// images ready it asks each getter once, in order, and enables the next scan at once, without a look at
// the status words; when the link has gone it opens a new connection, configures it and enables at once.
// A driver fault at a call of a getter (its status read, its transfers; a failure, an empty answer, or the
// scanner leaving the bus) leaves a piece of the document out. Nothing may be fed over that document before
// the program read its fault: the enable is refused, the status words show the error bit with the device
// error (on a new connection, as its report of the document the link took), and the next enable feeds.
class GetterFault : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { folder_.emplace("zc_getter_fault_" + GetParam()); }
  void TearDown() override { folder_.reset(); }

  std::optional<testkit::WorkingFolder> folder_;
};

// What the program saw of the first document and what its calls after the getters answered.
struct TrustingRound {
  bool ready = false;              // the status words showed the pieces ready
  std::array<size_t, 4> calls{};   // the document's cycle calls before each getter and after the last
  std::string codeLine;            // as handed over ("" for none)
  std::optional<HostImage> front;  // as handed over
  std::optional<HostImage> rear;
  int enable = -1;           // the enable made right after the getters
  bool reopened = false;     // the link had gone: a new connection made the enable below
  int enableOnReopen = -1;   // the new connection's first enable, before any status read there
  size_t fedBeforeRead = 0;  // documents fed once those enables returned (at the read below)
  uint32_t status = 0;       // the first status read after them
  uint32_t errors = 0;
  int enableAfterRead = -1;
  size_t fedAtEnd = 0;
};

// Opens a connection without events; 0 while the scanner cannot be reached (it connects at the open).
int OpenPolling() {
  const int index = QV6OpenConnection(QV6_EVENT_MODE_NONE, 0, 0);
  return index > 0 ? index : 0;
}

// `clearFirst`: the program clears the scanner's errors before each enable after the getters (a reset it
// makes out of habit); that takes nothing away it has not read.
TrustingRound RunTrustingProgram(SimulatedScanner& scanner, bool clearFirst = false) {
  TrustingRound r;
  int index = OpenPolling();
  int status = 0;
  int errors = 0;
  // A program starting up reads the status words first (they may report a document an earlier run left).
  QV6GetStatus(index, &status, &errors);
  if (index == 0 || QV6InitDeviceFromFile(index, "scan.ini", nullptr) != 1 || QV6EnableScan(index) != 1) {
    if (index != 0) QV6CloseConnection(index);
    return r;
  }
  constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
  for (int poll = 0; poll < 2000 && !r.ready; ++poll) {
    QV6GetStatus(index, &status, &errors);
    r.ready = (static_cast<uint32_t>(status) & kReady) == kReady;
    if (!r.ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!r.ready) {
    QV6CloseConnection(index);
    return r;
  }
  r.calls[0] = scanner.CycleCalls(0);
  if (const char* line = QV6GetMicrCodelinePtr(index)) r.codeLine = line;
  r.calls[1] = scanner.CycleCalls(0);
  if (const void* front = QV6GetFrontImageDIBPtr(index)) r.front = ReadHostImage(front);
  r.calls[2] = scanner.CycleCalls(0);
  if (const void* rear = QV6GetRearImageDIBPtr(index)) r.rear = ReadHostImage(rear);
  r.calls[3] = scanner.CycleCalls(0);
  if (clearFirst) QV6ClearErrors(index, 0);
  r.enable = QV6EnableScan(index);
  QV6GetStatus(index, &status, &errors);
  if ((static_cast<uint32_t>(status) & QV6_STATUS_CONNECTED) == 0) {
    // The link went: a connection without events does not come back by itself.
    QV6CloseConnection(index);
    scanner.Replug();
    index = OpenPolling();
    if (index == 0 || QV6InitDeviceFromFile(index, "scan.ini", nullptr) != 1) {
      if (index != 0) QV6CloseConnection(index);
      return r;
    }
    r.reopened = true;
    if (clearFirst) QV6ClearErrors(index, 0);
    r.enableOnReopen = QV6EnableScan(index);
    QV6GetStatus(index, &status, &errors);
  }
  // Counted after a status read: a first-series scanner takes a document in as it is polled.
  r.fedBeforeRead = scanner.FedCount();
  r.status = static_cast<uint32_t>(status);
  r.errors = static_cast<uint32_t>(errors);
  r.enableAfterRead = QV6EnableScan(index);
  QV6GetStatus(index, &status, &errors);
  r.fedAtEnd = scanner.FedCount();
  QV6CloseConnection(index);
  return r;
}

std::unique_ptr<SimulatedScanner> AttachForTrustingProgram(const std::string& model,
                                                           std::vector<ScheduledDriverFault> faults = {}) {
  ScannerSpec spec;
  spec.model = model;
  spec.hostResolution = CheapestResolution(model);
  spec.documents.count = 3;
  spec.documents.seed = 29;
  spec.documents.driverFaults = std::move(faults);
  return SimulatedScanner::Attach(spec);
}

TEST_P(GetterFault, NothingIsFedOverADocumentWhoseFetchFailedBeforeTheProgramReadItsFault) {
  const std::string model = GetParam();
  std::ofstream("scan.ini") << "[QV600 CONFIG]\r\n"
                            << (CheapestResolution(model) == 100 ? "FRONT_IMG Resolution=100\r\n" : "");
  TrustingRound clean;
  {
    auto scanner = AttachForTrustingProgram(model);
    ASSERT_NE(scanner, nullptr);
    clean = RunTrustingProgram(*scanner);
    ASSERT_TRUE(clean.ready) << "the clean document never showed ready";
    const std::optional<FedDocumentReport> fed = scanner->Fed(0);
    ASSERT_TRUE(fed.has_value());
    ASSERT_EQ(clean.codeLine, fed->codeLine);
    ASSERT_TRUE(clean.front && clean.rear) << "a side of the clean document did not come";
    EXPECT_EQ(clean.enable, 1);
    EXPECT_EQ(clean.fedBeforeRead, 2u);
  }
  // Each getter's first call (the status read it fetches on), its next one and its last.
  std::set<size_t> placements;
  for (size_t g = 0; g < 3; ++g) {
    const size_t first = clean.calls[g] + 1;
    const size_t end = clean.calls[g + 1] + 1;
    for (size_t call : {first, first + 1, end - 1}) {
      if (call >= first && call < end) placements.insert(call);
    }
  }
  ASSERT_FALSE(placements.empty()) << "the getters made no call";
  size_t n = 0;
  for (size_t call : placements) {
    // Every placement meets a failure and an unplug, every other one an empty answer too; the program
    // clears before its enables in every other run.
    std::vector<DriverFault> kinds = {DriverFault::kFail, DriverFault::kUnplug};
    if (n % 2 == 0) kinds.push_back(DriverFault::kZeroBytes);
    for (DriverFault kind : kinds) {
      const bool clearFirst = n++ % 2 == 1;
      SCOPED_TRACE(::testing::Message()
                   << model << ": " << NameOf(kind) << " at call " << call << " of the first document's cycle"
                   << (clearFirst ? ", a clear before each enable" : ""));
      auto scanner = AttachForTrustingProgram(model, {{0, static_cast<int>(call), kind}});
      ASSERT_NE(scanner, nullptr);
      const TrustingRound r = RunTrustingProgram(*scanner, clearFirst);
      ASSERT_TRUE(r.ready);
      ASSERT_EQ(r.calls[0], clean.calls[0]) << "the program's calls before the getters changed";
      const std::optional<FedDocumentReport> fed = scanner->Fed(0);
      ASSERT_TRUE(fed.has_value());
      const auto same = [](const std::optional<HostImage>& got, const std::optional<HostImage>& want) {
        return got && want && got->width == want->width && got->height == want->height &&
               got->pixels == want->pixels;
      };
      const bool whole = r.codeLine == fed->codeLine && same(r.front, fed->front) && same(r.rear, fed->rear);
      if (whole && !r.reopened) {
        EXPECT_EQ(r.enable, 1) << "the whole document's next enable was refused";
        EXPECT_EQ(r.fedBeforeRead, 2u);
        continue;
      }
      EXPECT_FALSE(whole) << "whole, and the link went";
      if (r.reopened) {
        EXPECT_EQ(r.enableOnReopen, 0) << "the new connection fed before the program read its report";
      } else {
        EXPECT_EQ(r.enable, 0) << "fed over a document that went without a piece, before its fault was read";
      }
      EXPECT_EQ(r.fedBeforeRead, 1u) << "fed over the document before the program read its fault";
      EXPECT_NE(r.status & QV6_STATUS_ERROR, 0u) << std::hex << r.status << " " << r.errors;
      EXPECT_NE(r.errors & QV6_ERRORS_DEVICE, 0u) << std::hex << r.status << " " << r.errors;
      EXPECT_EQ(r.enableAfterRead, 1) << "the enable after the read was refused";
      EXPECT_EQ(r.fedAtEnd, 2u);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryModel, GetterFault, ::testing::ValuesIn(ModelNames()),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
}  // namespace sim::testing
