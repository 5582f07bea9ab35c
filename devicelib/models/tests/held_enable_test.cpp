// Enables a host makes inside a document's events are held until the document is complete, then carried
// out; they answered 1 at once. One series template after another (a model of each series, connected as a
// connection connects it and polled tick by tick as its polling thread polls it), with a driver fault at
// each call of the held enable: a held enable that fails reaches the host as a failed enable outside an
// event does, through the error bit and the device error in the status words, with a status change of
// its own so a host waiting for an event is not left waiting; the host's next enable clears it and feeds.
// A host enabling late, outside the events, gets 0 from an enable that fed nothing.
#include "device/held_enable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/dll_app.h"
#include "app/log.h"
#include "connect/series_id.h"
#include "connect/standard_probe.h"
#include "device/event_table.h"
#include "driver/device_registry.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/thread.h"
#include "qv6/series_list.h"
#include "sim/simulator.h"
#include "testkit/support/working_folder.h"
#include "transport/bulk_layer.h"
#include "transport/driver_layer.h"

namespace qv6 {
namespace {

using platform::driver::DeviceRegistry;
using platform::driver::Fault;
using platform::driver::FaultKind;

// The events of each document the host saw, put down to the document the scanner fed last.
struct Seen {
  std::vector<std::array<int, 7>> counts;
  std::vector<std::string> codeLines;
  // Status changes after the document's last image, and what the status words showed in them.
  int changesAfterImages = 0;
  bool errorShown = false;
};

struct SeriesCase {
  const char* model;  // the simulator's name
  SeriesId series;
};
void PrintTo(const SeriesCase& c, std::ostream* os) {
  *os << c.model;
}

class HeldEnableTest : public ::testing::TestWithParam<SeriesCase> {
 protected:
  void SetUp() override {
    platform::UseVirtualClock(0, true);
    InstallSeries();
  }
  void TearDown() override {
    Disconnect();
    platform::UseRealClock();
  }

  // The scanner with `documents` cheques, and its model connected, configured and in event mode 1.
  void Connect(int documents, std::vector<sim::ScheduledFault> faults = {}, const char* model = nullptr) {
    Disconnect();
    folder_.emplace("zc_held_enable");
    sim::ScannerSpec spec;
    spec.model = model != nullptr ? model : GetParam().model;
    spec.documents.count = documents;
    spec.documents.seed = 17;
    spec.documents.faults = std::move(faults);
    spec.samplesBeforeImages = samplesBeforeImages_;
    std::string problem;
    scanner_ = sim::SimulatedScanner::Attach(spec, &problem);
    ASSERT_NE(scanner_, nullptr) << problem;
    probe_ = std::make_unique<StandardProbe>(GetParam().series);
    model_ = probe_->Probe(ProbeContext{});
    ASSERT_NE(model_, nullptr);
    for (int e = QV6_EVENT_STATUS; e <= QV6_EVENT_MICR_SAMPLES; ++e) events_.Set(e, &OnEvent, nullptr);
    events_.SetDelivery(1, 0, 0);
    model_->BindEvents(&events_);
    ASSERT_NO_FATAL_FAILURE(WriteSettings("scan.ini", ""));
    ASSERT_EQ(model_->InitDeviceFromFile("scan.ini", nullptr), 1);
    model_->SetEventMode(1);
    seen_ = Seen{};
    current_ = this;
    DeviceRegistry::Instance().SetTraceEnabled(true, kTraceRecords);
    DeviceRegistry::Instance().ClearTrace();
  }
  // A settings file of the scanner's section with `keys` (lines ending CR LF) in the working folder.
  static void WriteSettings(const char* name, const char* keys) {
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("[QV600 CONFIG]\r\n", f);
    std::fputs(keys, f);
    std::fclose(f);
  }
  void Disconnect() {
    current_ = nullptr;
    model_.reset();
    probe_.reset();
    scanner_.reset();
    DeviceRegistry::Instance().Reset();
    DriverLayer::Reset();
    BulkLayer::Reset();
    folder_.reset();
  }

  int Tick() {
    if (model_->LinkCheck() == 0 || model_->PollStatus() == 0) return 0;
    model_->FailOverdueHeldCalls();
    return 1;
  }
  // Ticks until the document fed `index`-th has both its images (at most `ticks` ticks).
  bool TickUntilImages(size_t index, int ticks = 6) {
    for (int t = 0; t < ticks; ++t) {
      if (!Tick()) return false;
      if (seen_.counts.size() > index && seen_.counts[index][QV6_EVENT_FRONT_IMAGE] > 0 &&
          seen_.counts[index][QV6_EVENT_REAR_IMAGE] > 0)
        return true;
    }
    return false;
  }
  std::pair<uint32_t, uint32_t> Status() {
    int status = 0, errors = 0;
    EXPECT_EQ(model_->GetStatus(&status, &errors), 1);
    return {static_cast<uint32_t>(status), static_cast<uint32_t>(errors)};
  }
  // The words a host with events gets from QV6GetStatus, as the connection hands them over.
  std::pair<uint32_t, uint32_t> HostStatus() {
    std::pair<uint32_t, uint32_t> words;
    EXPECT_EQ(model_->ReadStatusForHost(true, &words.first, &words.second), 1);
    return words;
  }
  // The same for a host without events (event mode 0).
  std::pair<uint32_t, uint32_t> PollingHostStatus() {
    std::pair<uint32_t, uint32_t> words;
    EXPECT_EQ(model_->ReadStatusForHost(false, &words.first, &words.second), 1);
    return words;
  }
  // A polling host's getter failed to fetch a piece of the first document, which the host has not read the
  // error of yet: an enable is refused, and the document stays in flight (a link that goes now takes it to
  // the next connection's report) until a status read shows the error bit with the device error; that read
  // ends it, the error still shows at a second read, and the next enable feeds and takes it away.
  void ExpectFailedFetchEndsTheDocumentOnceRead() {
    EXPECT_TRUE(model_->RefuseOverFailedFetch("EnableScan")) << "an enable may feed over it unread";
    const DeviceModel::FedDocument inFlight = model_->DocumentInFlight();
    EXPECT_TRUE(inFlight.open && inFlight.seen) << "a link that goes now would lose it unreported";
    const auto [status, errors] = PollingHostStatus();
    EXPECT_NE(status & QV6_STATUS_ERROR, 0u) << std::hex << status;
    EXPECT_NE(errors & QV6_ERRORS_DEVICE, 0u) << std::hex << errors;
    EXPECT_FALSE(model_->DocumentInFlight().open) << "the read error did not end the document";
    EXPECT_FALSE(model_->RefuseOverFailedFetch("EnableScan"));
    EXPECT_NE(PollingHostStatus().second & QV6_ERRORS_DEVICE, 0u) << "the error went at a second read";
    model_->NoteHostEnable();  // as the connection does before the enable
    EXPECT_EQ(model_->EnableScan(1), 1);
    EXPECT_EQ(PollingHostStatus().second & QV6_ERRORS_DEVICE, 0u) << "the error outlived the next enable";
    EXPECT_EQ(scanner_->FedCount(), 2u);
  }
  // The scanner's count of fed documents once it took the last feed's in: a first-series scanner takes a
  // document in only as its status is read.
  size_t FedOnceTakenIn() {
    if (GetParam().series == SeriesId::kFirst) Status();
    return scanner_->FedCount();
  }
  // The fault of one case: `skip` calls pass, the next one fails as `kind` makes it.
  void AddFault(FaultKind kind, uint32_t skip, size_t bytes = 0) {
    Fault fault;
    fault.kind = kind;
    fault.skip = skip;
    fault.bytes = bytes;
    fault.count = 1;
    DeviceRegistry::Instance().AddFault(scanner_->DeviceName(), fault);
  }
  size_t TraceSize() const { return DeviceRegistry::Instance().Trace().size(); }

  static void OnEvent(int event, intptr_t value) {
    HeldEnableTest* t = current_;
    if (t == nullptr || t->scanner_->FedCount() == 0) return;
    const size_t n = t->scanner_->FedCount() - 1;
    Seen& s = t->seen_;
    if (s.counts.size() <= n) {
      s.counts.resize(n + 1, {});
      s.codeLines.resize(n + 1);
    }
    ++s.counts[n][static_cast<size_t>(event)];
    if (event == QV6_EVENT_STATUS && t->readAtChanges_) t->statusAtChanges_.push_back({n, t->HostStatus()});
    if (event == QV6_EVENT_STATUS && t->enableInLastChange_ && s.counts[n][QV6_EVENT_FRONT_IMAGE] > 0 &&
        s.counts[n][QV6_EVENT_REAR_IMAGE] > 0 && t->enabledAfter_.insert(n).second)
      EXPECT_EQ(t->model_->EnableScan(1), 1);
    ++t->eventsInOrder_[static_cast<size_t>(event)];
    t->order_ += static_cast<char>('0' + event);
    if (event == QV6_EVENT_MICR) {
      s.codeLines[n] = value != 0 ? reinterpret_cast<const char*>(value) : "";
      t->linesInOrder_.push_back(s.codeLines[n]);
      if (t->enableInside_ && n == 0) {
        EXPECT_EQ(t->model_->EnableScan(1), 1) << "held";
        // The host takes its time here (it writes the last document's images to a slow share).
        platform::AdvanceClock(t->slowInEvent3Ms_);
      }
      if (t->faultedReadInside_ && n == 0) {
        const auto [kind, bytes] = *std::exchange(t->faultedReadInside_, std::nullopt);
        t->AddFault(kind, 0, bytes);
        std::pair<uint32_t, uint32_t> words;
        if (t->model_->ReadStatusForHost(true, &words.first, &words.second))
          t->statusAtChanges_.push_back({n, words});
      }
      if (t->earlyScanInside_ && n == 0) {
        t->earlyScanInside_ = false;
        EXPECT_EQ(t->model_->EnableEarlyScan(), 1);
        t->fedInsideEvent3_ = t->scanner_->FedCount();
      }
    }
    if (event == QV6_EVENT_MICR_SAMPLES && t->enableInEvent6_ && n == 0)
      EXPECT_EQ(t->model_->EnableScan(1), 1);
    if (event == QV6_EVENT_FRONT_IMAGE && t->clearInside_ && n == 0) EXPECT_EQ(t->model_->ClearErrors(), 1);
    if (event != QV6_EVENT_STATUS || n != 0) return;
    const bool complete = s.counts[0][QV6_EVENT_FRONT_IMAGE] > 0 && s.counts[0][QV6_EVENT_REAR_IMAGE] > 0;
    if (!complete) return;
    if (s.changesAfterImages++ == 0) {
      // The document's last status change: what is held is carried out once it returns.
      t->traceAtLastChange_ = t->TraceSize();
      if (t->fault_) t->AddFault(t->fault_->first, t->fault_->second);
      return;
    }
    const auto [status, errors] = t->Status();
    s.errorShown = s.errorShown || ((status & QV6_STATUS_ERROR) != 0 && (errors & QV6_ERRORS_DEVICE) != 0);
  }

  // Feeds the first document with the host enabling the next inside its event 3 (and a fault at the held
  // enable's call when one is set); returns the driver calls the held enable made.
  size_t FirstDocument() {
    EXPECT_EQ(model_->EnableScan(1), 1);
    enableInside_ = true;
    EXPECT_TRUE(TickUntilImages(0));
    enableInside_ = false;
    return TraceSize() - traceAtLastChange_;
  }
  // The second document comes, with its own code line, within a few ticks.
  void ExpectSecondDocument() {
    EXPECT_TRUE(TickUntilImages(1)) << "the second document did not come";
    ASSERT_EQ(scanner_->FedCount(), 2u);
    ASSERT_GE(seen_.codeLines.size(), 2u);
    EXPECT_EQ(seen_.codeLines[1], scanner_->Fed(1, false)->codeLine);
    EXPECT_EQ(seen_.counts[1][QV6_EVENT_MICR], 1);
  }

  // Two documents fed, each with every event once and in order and its own code line, and no status change
  // the host read showed an error.
  void ExpectTwoWholeDocumentsInOrder() {
    EXPECT_EQ(scanner_->FedCount(), 2u);
    EXPECT_TRUE(std::regex_match(order_, std::regex("2*63452+63452+"))) << "events " << order_;
    ASSERT_EQ(scanner_->FedCount(), 2u);
    EXPECT_EQ(linesInOrder_, (std::vector<std::string>{scanner_->Fed(0, false)->codeLine,
                                                       scanner_->Fed(1, false)->codeLine}));
    for (const auto& [n, words] : statusAtChanges_)
      EXPECT_EQ(words.first & QV6_STATUS_ERROR, 0u)
          << "document " << n << std::hex << " errors " << words.second;
  }

  static constexpr size_t kTraceRecords = 1u << 16;
  static inline HeldEnableTest* current_ = nullptr;
  std::optional<testkit::WorkingFolder> folder_;
  std::unique_ptr<sim::SimulatedScanner> scanner_;
  std::unique_ptr<StandardProbe> probe_;
  std::unique_ptr<DeviceModel> model_;
  EventTable events_;
  Seen seen_;
  bool enableInside_ = false;
  uint64_t slowInEvent3Ms_ = 0;  // how long the host stays inside event 3 after that enable
  bool samplesBeforeImages_ =
      false;                      // the first series' scanner shows the samples a status before the images
  bool earlyScanInside_ = false;  // the host makes an early scan inside the first document's event 3
  // The host reads its status inside the first document's event 3, and the read's first call meets this
  // fault (its kind, and the bytes a garbled transfer keeps).
  std::optional<std::pair<FaultKind, size_t>> faultedReadInside_;
  bool clearInside_ = false;               // the host clears inside the first document's event 4
  bool enableInEvent6_ = false;            // the host enables inside the first document's event 6 as well
  size_t fedInsideEvent3_ = 0;             // documents fed once it returned
  std::array<int, 7> eventsInOrder_{};     // every event, whatever document it is put down to
  std::string order_;                      // every event's number, in the order they came
  std::vector<std::string> linesInOrder_;  // every code line, in the order they came
  bool enableInLastChange_ = false;        // the host enables inside each document's last status change
  bool readAtChanges_ = false;             // the host reads the status words inside each status change
  // The document each status change was put down to, and the words the host read there.
  std::vector<std::pair<size_t, std::pair<uint32_t, uint32_t>>> statusAtChanges_;
  std::set<size_t> enabledAfter_;  // the documents it enabled after
  size_t traceAtLastChange_ = 0;
  std::optional<std::pair<FaultKind, uint32_t>> fault_;
};

TEST_P(HeldEnableTest, FailedHeldEnableShowsAnErrorAndAStatusChange) {
  Connect(2);
  const size_t calls = FirstDocument();
  ASSERT_GT(calls, 0u) << "the held enable made no call";
  ASSERT_EQ(seen_.changesAfterImages, 1);
  ExpectSecondDocument();

  for (FaultKind kind : {FaultKind::kFail, FaultKind::kNoAnswer}) {
    for (uint32_t k = 0; k < calls; ++k) {
      SCOPED_TRACE(::testing::Message()
                   << "fault " << static_cast<int>(kind) << " at call " << k << " of " << calls);
      Connect(2);
      fault_ = {kind, k};
      FirstDocument();
      fault_.reset();
      if (scanner_->FedCount() == 1) {
        // Nothing fed: the host heard of it at once.
        EXPECT_EQ(seen_.changesAfterImages, 2) << "no status change for the failed enable";
        EXPECT_TRUE(seen_.errorShown) << "no error in the status words";
        const auto [status, errors] = Status();
        EXPECT_NE(status & QV6_STATUS_ERROR, 0u);
        EXPECT_NE(errors & QV6_ERRORS_DEVICE, 0u);
        // The host clears the error and enables again itself.
        EXPECT_EQ(model_->ClearErrors(), 1);
        EXPECT_EQ(model_->EnableScan(1), 1);
        EXPECT_EQ(Status().first & QV6_STATUS_ERROR, 0u);
      } else {
        // The enable got through the fault (a read asked again): no error, no second status change.
        EXPECT_EQ(seen_.changesAfterImages, 1);
        EXPECT_FALSE(seen_.errorShown);
      }
      ExpectSecondDocument();
      if (HasFatalFailure()) return;
    }
  }
}

// A host reads its status inside a document's event 3, and the read meets a driver fault. Garbled inside,
// behind its framing, the reply may show a fault the scanner never had: kept for the document, it would end
// the document at a status change while the scanner goes on giving its images, which a host would take for
// the next document's; such a fault stands only when the next read shows one too. Failed, or garbled as a
// whole, the read answers 0. Either way the host's read costs the document nothing: every event of it comes
// once, with its images, no status read shows an error, and the host's enable after it feeds the next.
TEST_P(HeldEnableTest, AHostReadThatMeetsAFaultInsideEvent3CostsTheDocumentNothing) {
  for (const auto& [kind, bytes, what] :
       {std::tuple{FaultKind::kGarbage, size_t{4}, "garbled behind its framing"},
        std::tuple{FaultKind::kGarbage, size_t{0}, "garbled whole"},
        std::tuple{FaultKind::kFail, size_t{0}, "failed"}}) {
    SCOPED_TRACE(what);
    Connect(2);
    readAtChanges_ = true;
    enableInLastChange_ = true;
    faultedReadInside_ = {kind, bytes};
    order_.clear();
    linesInOrder_.clear();
    statusAtChanges_.clear();
    enabledAfter_.clear();
    EXPECT_EQ(model_->EnableScan(1), 1);
    EXPECT_TRUE(TickUntilImages(0));
    EXPECT_TRUE(TickUntilImages(1)) << "the second document did not come";
    ExpectTwoWholeDocumentsInOrder();
    EXPECT_FALSE(faultedReadInside_) << "no event 3 came";
    EXPECT_EQ(Status().first & QV6_STATUS_ERROR, 0u);
    if (HasFatalFailure()) return;
  }
}

// The poll's first status read after a feed comes garbled behind its framing: the counts it shows (serial
// bytes waiting, magnetic samples, lines) are garbage too. Acted on, they would fill the serial ring with
// bytes the port never received and ask for samples the scanner cannot send, and the document would show a
// device error at a status change before its images, which would then come after it. Such a read costs the
// document nothing: both documents come whole and in order, no status read shows an error, and no serial
// bytes wait.
TEST_P(HeldEnableTest, AFaultTheFirstReadAfterAFeedShowsGarbledEndsNoDocument) {
  Connect(2);
  readAtChanges_ = true;
  enableInLastChange_ = true;
  EXPECT_EQ(model_->EnableScan(1), 1);
  AddFault(FaultKind::kGarbage, 0, 4);
  EXPECT_TRUE(TickUntilImages(0));
  EXPECT_TRUE(TickUntilImages(1)) << "the second document did not come";
  ExpectTwoWholeDocumentsInOrder();
  const uint32_t status = Status().first;
  EXPECT_EQ(status & QV6_STATUS_ERROR, 0u);
  EXPECT_EQ(status & QV6_STATUS_RS232_READY, 0u) << "serial bytes the port never received";
}

// A host that enables the next scan inside event 3 and then takes its time there (it writes the last
// document's images to a slow share), 6 and 11 s: the bound counts none of it, so the enable is carried out
// once the document ended and feeds the next one, one status change comes after the images, and none
// shows an error. The first series' scanner may show the samples a status before the images (the document
// then stays open across ticks after that callback).
TEST_P(HeldEnableTest, AHostThatTakesItsTimeInsideEvent3GetsItsEnableCarriedOut) {
  for (const uint64_t ms : {uint64_t{6000}, uint64_t{11'000}}) {
    for (const bool samplesFirst : {false, true}) {
      if (samplesFirst && GetParam().series != SeriesId::kFirst) continue;
      SCOPED_TRACE(::testing::Message() << ms << " ms" << (samplesFirst ? ", samples before images" : ""));
      samplesBeforeImages_ = samplesFirst;
      Connect(2);
      readAtChanges_ = true;
      statusAtChanges_.clear();
      slowInEvent3Ms_ = ms;
      FirstDocument();
      slowInEvent3Ms_ = 0;
      EXPECT_EQ(seen_.changesAfterImages, 1) << "a status change of its own for the enable";
      ExpectSecondDocument();
      for (const auto& [n, words] : statusAtChanges_)
        EXPECT_EQ(words.first & QV6_STATUS_ERROR, 0u)
            << "document " << n << std::hex << " errors " << words.second;
      EXPECT_EQ(Status().first & QV6_STATUS_ERROR, 0u);
      if (HasFatalFailure()) return;
    }
  }
  samplesBeforeImages_ = false;
}

// Two enables in a row (a double click), the second made after the document went in and before its first
// fetch: it waits for that document's end and then feeds the next one; nothing fed is skipped. (A
// first-series scanner takes its document in only as it runs: the second enable reads the status, which
// lets the simulated one take it in, and waits for it as well. One that had not taken it in yet would
// feed one document for both, the second enable asking for the state the first one set.)
TEST_P(HeldEnableTest, SecondEnableBeforeTheFirstFetchWaitsForTheDocument) {
  Connect(3);
  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(model_->EnableScan(1), 1);
  const bool in = scanner_->FedCount() == 1;
  EXPECT_LE(scanner_->FedCount(), 1u) << "fed over the document not read yet";
  ASSERT_TRUE(TickUntilImages(0)) << "the first document was skipped";
  for (int e = QV6_EVENT_MICR; e <= QV6_EVENT_MICR_SAMPLES; ++e)
    EXPECT_EQ(seen_.counts[0][static_cast<size_t>(e)], 1) << "event " << e;
  EXPECT_EQ(seen_.codeLines[0], scanner_->Fed(0, false)->codeLine);
  EXPECT_EQ(Status().first & QV6_STATUS_ERROR, 0u);
  if (in) {
    ExpectSecondDocument();
  } else {
    EXPECT_FALSE(TickUntilImages(1, 3));
    EXPECT_EQ(scanner_->FedCount(), 1u);
  }
}

// The host enables the next scan inside events 6 and 3 of a document whose images come a status after its
// samples (a first-series scanner's option), then disables from its own thread between those two ticks,
// the document open across them: the disable goes out at once and drops the enables held, so nothing is
// fed once it answered 1, and the document in hand still comes whole. Held behind those enables (the first
// series carries its held calls out in order), the disable let them feed the next document after it had
// answered 1: the second enable's status read had the scanner take it in before the stop went out.
TEST_P(HeldEnableTest, ADisableWhileADocumentIsOpenAcrossTicksDropsTheEnablesHeldForIt) {
  if (GetParam().series != SeriesId::kFirst) GTEST_SKIP() << "its images come with the samples";
  samplesBeforeImages_ = true;
  Connect(3);
  samplesBeforeImages_ = false;
  ASSERT_EQ(model_->EnableScan(1), 1);
  enableInside_ = enableInEvent6_ = true;
  for (int t = 0; t < 6 && (seen_.counts.empty() || seen_.counts[0][QV6_EVENT_MICR] == 0); ++t)
    ASSERT_EQ(Tick(), 1);
  enableInside_ = enableInEvent6_ = false;
  ASSERT_FALSE(seen_.counts.empty());
  ASSERT_EQ(seen_.counts[0][QV6_EVENT_MICR], 1) << "no event 3";
  ASSERT_EQ(seen_.counts[0][QV6_EVENT_FRONT_IMAGE], 0) << "the images came with the samples";
  ASSERT_EQ(scanner_->FedCount(), 1u);
  EXPECT_EQ(model_->EnableScan(0), 1);
  EXPECT_TRUE(TickUntilImages(0)) << "the document in hand did not come whole";
  for (int t = 0; t < 4; ++t) ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(scanner_->FedCount(), 1u) << "an enable held inside the events fed after the disable answered 1";
  EXPECT_EQ(seen_.counts.size(), 1u);
}

// A host that takes its events as thread messages (event mode 2) reads the status words as its thread
// handles a document's event 2, after the tick that posted it. The driver fails the first document's front
// transfer, and an enable made inside its event 3 is held: it is carried out only once the host's thread
// handled that event 2, so the host finds there the document whole or its device error. Carried out at
// once, its feed cleared that error first (the QV62x and first series feed over it), and the host saw a
// document without its front and no error.
TEST_P(HeldEnableTest, AMessageHostReadsItsDocumentsErrorBeforeTheHeldEnableFeeds) {
  platform::EnsureMessageQueue();
  Connect(2, {{0, sim::DocumentFault::kDriverFailure}});
  events_.SetDelivery(2, platform::GetCurrentThreadId(), platform::WM_APP);
  model_->SetEventMode(2);
  ASSERT_EQ(model_->EnableScan(1), 1);
  enableInside_ = true;
  for (int t = 0; t < 6 && (seen_.counts.empty() || seen_.counts[0][QV6_EVENT_STATUS] == 0); ++t)
    ASSERT_EQ(Tick(), 1);
  enableInside_ = false;
  ASSERT_FALSE(seen_.counts.empty());
  ASSERT_GT(seen_.counts[0][QV6_EVENT_STATUS], 0) << "the first document did not end";
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(scanner_->FedCount(), 1u) << "fed before the host's thread handled the document's event 2";
  bool whole = seen_.counts[0][QV6_EVENT_FRONT_IMAGE] == 1 && seen_.counts[0][QV6_EVENT_REAR_IMAGE] == 1;
  bool error = false;
  platform::Message m;
  while (platform::PeekMessage(&m, true)) {
    if (m.wParam != QV6_EVENT_STATUS) continue;
    const auto [status, errors] = HostStatus();
    error = error || ((status & QV6_STATUS_ERROR) != 0 && (errors & QV6_ERRORS_DEVICE) != 0);
  }
  EXPECT_TRUE(whole || error) << "no front and no error at its event 2";
  // Handled: the held enable goes at the next tick, and the next document comes.
  ExpectSecondDocument();
  platform::EndMessageQueue();
}

// A host that reads the status words beside its events learns of a double feed before the document's
// status change raises it: the document ended there, so the clear and the enable it makes next go out at
// once rather than wait for an event 2 that would come after the host moved on.
TEST_P(HeldEnableTest, AnErrorTheHostReadsEndsTheDocumentForWhatItAsksNext) {
  if (GetParam().series == SeriesId::kFirst) GTEST_SKIP() << "takes its document in as it is polled";
  Connect(2, {{0, sim::DocumentFault::kDoubleFeed}});
  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(scanner_->FedCount(), 1u);
  const auto [status, errors] = Status();
  ASSERT_NE(status & QV6_STATUS_ERROR, 0u) << std::hex << errors;
  model_->NoteStatusRead(status);  // as the connection does for the host's QV6GetStatus
  EXPECT_EQ(model_->ClearErrors(), 1);
  EXPECT_EQ(model_->EnableScan(1), 1);
  EXPECT_EQ(scanner_->FedCount(), 2u) << "the enable waited for the read document";
  ASSERT_TRUE(TickUntilImages(1));
  EXPECT_EQ(seen_.codeLines[1], scanner_->Fed(1, false)->codeLine);
}

// A clear the host makes from its own thread while a document is inside is held for that document; the host
// then enables inside the document's last status change, and the next one's. The clear goes before the
// enable made after it, once: carried out after it, held again for the next document, it stopped the
// feeder (a clear is a stop on some series) after the host's last enable had answered 1.
TEST_P(HeldEnableTest, AClearHeldForADocumentGoesBeforeTheEnablesMadeAfterIt) {
  if (GetParam().series == SeriesId::kFirst)
    GTEST_SKIP() << "a clear is a disable there, never held outside events";
  Connect(2);
  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(model_->ClearErrors(), 1);
  enableInLastChange_ = true;
  ASSERT_TRUE(TickUntilImages(0));
  ASSERT_TRUE(TickUntilImages(1)) << "the second document did not come";
  for (int t = 0; t < 4; ++t) ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(scanner_->FedCount(), 2u);
  const auto [status, errors] = Status();
  EXPECT_NE(status & QV6_STATUS_SCAN_ENABLE, 0u) << "the feeder stopped after the host's last enable";
  EXPECT_EQ(status & QV6_STATUS_ERROR, 0u) << std::hex << errors;
}

// The host enables inside the first document's event 3 and clears inside its event 4, with a driver fault
// at each call the held calls make. The clear goes first: carried out after the enable's feed, it could stop
// the feeder over the document just fed (a clear is a stop on some series), and its failure showed as the
// next document's error, before any of its events (seed 946 on the QV9120). A failure shows at a status
// change of the first document, nothing fed; the host clears and enables again, and the second one comes.
TEST_P(HeldEnableTest, AClearMadeAfterAHeldEnableGoesBeforeItsFeed) {
  if (GetParam().series == SeriesId::kFirst) GTEST_SKIP() << "a clear is a disable there, held in order";
  clearInside_ = true;
  readAtChanges_ = true;
  Connect(2);
  const size_t calls = FirstDocument();
  ASSERT_GT(calls, 0u) << "the held calls made no call";
  ExpectSecondDocument();
  ExpectTwoWholeDocumentsInOrder();
  for (FaultKind kind : {FaultKind::kFail, FaultKind::kNoAnswer}) {
    for (uint32_t k = 0; k < calls; ++k) {
      SCOPED_TRACE(::testing::Message()
                   << "fault " << static_cast<int>(kind) << " at call " << k << " of " << calls);
      Connect(2);
      statusAtChanges_.clear();
      fault_ = {kind, k};
      FirstDocument();
      fault_.reset();
      for (const auto& [n, words] : statusAtChanges_)
        EXPECT_TRUE(n == 0 || (words.first & QV6_STATUS_ERROR) == 0)
            << "document " << n << " showed the held calls' failure" << std::hex << " errors "
            << words.second;
      if (scanner_->FedCount() == 1) {
        EXPECT_TRUE(seen_.errorShown) << "nothing fed, and no error";
        EXPECT_EQ(model_->ClearErrors(), 1);
        EXPECT_EQ(model_->EnableScan(1), 1);
      }
      ExpectSecondDocument();
      if (HasFatalFailure()) return;
    }
  }
}

// A second enable in a row whose hold decision meets one garbled status reply (its head intact, the
// words after it random): the decision rests on two reads that agree, so the enable is held or fails,
// and never feeds over the document the first one took in.
TEST_P(HeldEnableTest, AGarbledStatusReplyAtTheHoldDecisionFeedsNothingOverTheDocument) {
  if (GetParam().series == SeriesId::kFirst) GTEST_SKIP() << "takes its document in as it is polled";
  // The calls of the second enable's decision, clean.
  Connect(3);
  ASSERT_EQ(model_->EnableScan(1), 1);
  if (scanner_->FedCount() != 1) GTEST_SKIP() << "takes its document in later";
  const size_t before = TraceSize();
  ASSERT_EQ(model_->EnableScan(1), 1);
  const size_t calls = TraceSize() - before;
  ASSERT_GT(calls, 0u);
  for (uint32_t k = 0; k < calls; ++k) {
    SCOPED_TRACE(::testing::Message() << "garbled reply at call " << k << " of " << calls);
    Connect(3);
    ASSERT_EQ(model_->EnableScan(1), 1);
    AddFault(FaultKind::kGarbage, k, 4);
    model_->EnableScan(1);
    EXPECT_EQ(scanner_->FedCount(), 1u) << "fed over the document not read yet";
    ASSERT_TRUE(TickUntilImages(0)) << "the first document was skipped";
    EXPECT_EQ(seen_.codeLines[0], scanner_->Fed(0, false)->codeLine);
    if (HasFatalFailure()) return;
  }
}

// A host without events (event mode 0) takes its documents through the getters (no polling thread
// fetches for it). An enable it makes before it took the last feed's document would feed the next one over
// it, and the getters would hand over only that one: refused (0), feeding nothing, whether it polled the
// status words until the code line and both images showed ready (no error shows there) or enabled twice
// in a row. A first-series scanner takes its document in only as its status is read: the second enable's
// own status read takes it in there. Once a getter handed a piece over, or the host read the document's
// error in the status words, the next enable feeds.
TEST_P(HeldEnableTest, APollingHostsEnableBeforeItTookTheDocumentIsRefused) {
  constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
  for (bool polled : {false, true}) {
    SCOPED_TRACE(polled ? "polled until the document showed ready" : "two enables in a row");
    Connect(3);
    model_->SetEventMode(0);
    ASSERT_EQ(model_->EnableScan(1), 1);
    if (polled) {
      uint32_t status = 0;
      for (int poll = 0; poll < 4 && (status & kReady) != kReady; ++poll) status = PollingHostStatus().first;
      ASSERT_EQ(status & kReady, kReady) << std::hex << status;
      ASSERT_EQ(status & QV6_STATUS_ERROR, 0u) << std::hex << status;
    }
    EXPECT_EQ(model_->EnableScan(1), 0) << "an enable over the document not taken";
    EXPECT_EQ(model_->EnableScan(1), 0) << "and once more";
    ASSERT_EQ(scanner_->FedCount(), 1u);
    const char* line = model_->GetMicrCodelinePtr();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), scanner_->Fed(0, false)->codeLine);
    EXPECT_EQ(model_->EnableScan(1), 1);
    EXPECT_EQ(FedOnceTakenIn(), 2u);
    if (HasFatalFailure()) return;
  }
  // A document that ended with an error: the host reads it, clears it and goes on.
  Connect(3, {{0, sim::DocumentFault::kDoubleFeed}});
  model_->SetEventMode(0);
  ASSERT_EQ(model_->EnableScan(1), 1);
  const auto [status, errors] = PollingHostStatus();
  ASSERT_NE(status & QV6_STATUS_ERROR, 0u) << std::hex << errors;
  EXPECT_EQ(model_->ClearErrors(), 1);
  EXPECT_EQ(model_->EnableScan(1), 1);
  EXPECT_EQ(FedOnceTakenIn(), 2u);
}

// Two enables in a row from a host with events, and the scanner leaves the bus while the second one reads
// the status: a read that went through showed the first document inside (a first-series scanner takes it
// in as its status is read). The document is lost with the link, and only this connection can tell that
// the scanner took it in: the next one's first feed command drops it (a QV605 connection pulses its feeder
// as it starts), so it finds nothing to report unless this one leaves the document as seen.
TEST_P(HeldEnableTest, ADocumentAStatusReadShowedInsideIsLostWithTheLink) {
  if (GetParam().series != SeriesId::kFirst) GTEST_SKIP() << "takes its document in at the feed";
  for (const char* model : {"QV600", "QV605"}) {
    SCOPED_TRACE(model);
    // The calls of the second enable's decision, clean: it reads the status, finds the document and waits.
    Connect(3, {}, model);
    ASSERT_EQ(model_->EnableScan(1), 1);
    const size_t before = TraceSize();
    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(scanner_->FedCount(), 1u);
    const size_t calls = TraceSize() - before;
    for (uint32_t k = 0; k < calls; ++k) {
      SCOPED_TRACE(::testing::Message() << "unplugged at call " << k << " of " << calls);
      Connect(3, {}, model);
      ASSERT_EQ(model_->EnableScan(1), 1);
      AddFault(FaultKind::kUnplug, k);
      model_->EnableScan(1);
      if (scanner_->FedCount() == 0) continue;  // gone before the scanner took anything in
      const DeviceModel::FedDocument fed = model_->DocumentInFlight();
      EXPECT_TRUE(fed.open);
      EXPECT_TRUE(fed.seen) << "the document the scanner took in goes unreported";
      if (HasFatalFailure()) return;
    }
  }
}

// A host without events whose getter meets a driver fault while it fetches a side (at the status read the
// getter fetches on, or at the transfer): the getter answers null, and the document ends with that fault.
// The status words show the error bit with the device error; until a status read showed it the document is
// in flight (a link that goes takes it to the next connection's report) and an enable is refused; the read
// ends the document, the next enable feeds and the error goes.
TEST_P(HeldEnableTest, APollingHostsFailedFetchEndsTheDocumentOnceItReadTheError) {
  if (GetParam().series == SeriesId::kFirst)
    GTEST_SKIP() << "reads its status until two reads agree and asks a side twice: one fault goes unseen";
  constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
  // The QV620 checks its document for a jam as the status is read, fetching it there: the QV602 leaves the
  // fetch to the getters.
  const char* model = GetParam().series == SeriesId::kQv62x ? "QV602" : nullptr;
  for (uint32_t skip : {0u, 1u}) {
    SCOPED_TRACE(::testing::Message() << "the front getter's call " << skip << " fails");
    Connect(3, {}, model);
    model_->SetEventMode(0);
    ASSERT_EQ(model_->EnableScan(1), 1);
    bool ready = false;
    for (int poll = 0; poll < 20 && !ready; ++poll) ready = (PollingHostStatus().first & kReady) == kReady;
    ASSERT_TRUE(ready) << "the pieces never showed ready";
    ASSERT_EQ(scanner_->FedCount(), 1u);
    const char* line = model_->GetMicrCodelinePtr();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), scanner_->Fed(0, false)->codeLine);
    EXPECT_FALSE(model_->RefuseOverFailedFetch("EnableScan"));
    AddFault(FaultKind::kFail, skip);
    if (model_->GetFrontImageDIBPtr() != nullptr) {
      // The transfer asked again at once came: nothing failed.
      EXPECT_NE(skip, 0u) << "a piece handed over on a status read that failed";
      EXPECT_FALSE(model_->RefuseOverFailedFetch("EnableScan"));
      continue;
    }
    ExpectFailedFetchEndsTheDocumentOnceRead();
    if (HasFatalFailure()) return;
  }
}

// A host without events shown its document's pieces ready asks one getter first, which fetches on a status
// read of its own: the driver fails that read, or cuts its reply short (the fields behind the cut read 0,
// the document's record or ready marks with them, so the piece no longer shows ready). The getter answers
// null for a piece the host was offered, and the document ends with that fault as with a failed transfer:
// the status words show the error bit with the device error, an enable before that read is refused, the
// read ends the document, and the next enable feeds. Asked before a status read showed the host that piece
// (none yet, or the others only), the getter's null is a piece not ready: no error, and what shows comes.
TEST_P(HeldEnableTest, APollingHostsGetterWhoseStatusReadFailsOrComesShortEndsTheDocument) {
  if (GetParam().series == SeriesId::kFirst)
    GTEST_SKIP() << "reads its status until two reads agree and asks a side twice: one fault goes unseen";
  constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
  auto pollUntilReady = [this] {
    uint32_t status = 0;
    for (int poll = 0; poll < 20 && (status & kReady) != kReady; ++poll) status = PollingHostStatus().first;
    return status;
  };
  struct Cut {
    const char* name;
    FaultKind kind;
    size_t divisor;  // kShort: the reply keeps this share of what the read asked for
    // Also asked before the host was shown anything: the reply shows nothing of the document. (Cut to half
    // it may show the sides ready without their counts: a fetch begins and fails, shown or not.)
    bool beforeShown;
  };
  const Cut cuts[] = {{"the read fails", FaultKind::kFail, 1, true},
                      {"its reply cut to half", FaultKind::kShort, 2, false},
                      {"its reply cut to a quarter", FaultKind::kShort, 4, true}};
  struct Piece {
    const char* name;
    const void* (*get)(DeviceModel&);
  };
  const Piece pieces[] = {{"code line", [](DeviceModel& m) -> const void* { return m.GetMicrCodelinePtr(); }},
                          {"front", [](DeviceModel& m) -> const void* { return m.GetFrontImageDIBPtr(); }},
                          {"rear", [](DeviceModel& m) -> const void* { return m.GetRearImageDIBPtr(); }}};
  const char* model = GetParam().series == SeriesId::kQv62x ? "QV602" : nullptr;
  for (const Piece& piece : pieces) {
    for (const Cut& cut : cuts) {
      for (const bool shown : {true, false}) {
        if (!shown && !cut.beforeShown) continue;
        SCOPED_TRACE(::testing::Message() << "the " << piece.name << "'s getter first, " << cut.name
                                          << (shown ? "" : ", nothing shown to the host yet"));
        Connect(3, {}, model);
        model_->SetEventMode(0);
        ASSERT_EQ(model_->EnableScan(1), 1);
        if (shown) {
          const uint32_t status = pollUntilReady();
          ASSERT_EQ(status & kReady, kReady) << "the pieces never showed ready";
          ASSERT_EQ(status & QV6_STATUS_ERROR, 0u);
        } else {
          Status();  // a read of the model's own, which shows the host nothing
        }
        // The getter's status read asks for what the last one did.
        const size_t asked = DeviceRegistry::Instance().Trace().back().capacity;
        AddFault(cut.kind, 0, asked / cut.divisor);
        EXPECT_EQ(piece.get(*model_), nullptr) << "handed over on a status read that did not show it";
        if (!shown) {
          EXPECT_FALSE(model_->RefuseOverFailedFetch("EnableScan")) << "a piece never shown counted failed";
          const uint32_t status = pollUntilReady();
          EXPECT_EQ(status & QV6_STATUS_ERROR, 0u) << std::hex << status;
          EXPECT_NE(piece.get(*model_), nullptr) << "the piece shown ready did not come";
          continue;
        }
        ExpectFailedFetchEndsTheDocumentOnceRead();
        if (HasFatalFailure()) return;
      }
    }
  }
  // The rear, left out of the configuration, never shows ready while the code line and the front do: its
  // getter's null on a reply cut short is no fault of the document, which comes with its other pieces.
  SCOPED_TRACE("the rear left out, its getter first, its reply cut to a quarter");
  Connect(3, {}, model);
  ASSERT_NO_FATAL_FAILURE(WriteSettings("front.ini", "REAR_IMG Enable=0\r\n"));
  ASSERT_EQ(model_->InitDeviceFromFile("front.ini", nullptr), 1);
  model_->SetEventMode(0);
  ASSERT_EQ(model_->EnableScan(1), 1);
  constexpr uint32_t kFrontReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY;
  uint32_t status = 0;
  for (int poll = 0; poll < 20 && (status & kFrontReady) != kFrontReady; ++poll)
    status = PollingHostStatus().first;
  ASSERT_EQ(status & (kReady | QV6_STATUS_ERROR), kFrontReady) << std::hex << status;
  AddFault(FaultKind::kShort, 0, DeviceRegistry::Instance().Trace().back().capacity / 4);
  EXPECT_EQ(model_->GetRearImageDIBPtr(), nullptr);
  EXPECT_FALSE(model_->RefuseOverFailedFetch("EnableScan")) << "a piece never shown counted failed";
  EXPECT_EQ(PollingHostStatus().first & QV6_STATUS_ERROR, 0u);
  const char* line = model_->GetMicrCodelinePtr();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line), scanner_->Fed(0, false)->codeLine);
  EXPECT_NE(model_->GetFrontImageDIBPtr(), nullptr);
}

// A host without events that fetched one side (the getter fetches both) and then disables, clears, or
// makes an enable that fails before it feeds (the driver fails one of its status reads) still takes the
// other side: the scanner no longer offers the data, so what was fetched stays the document's until the
// next feed. The status words show it ready, with no error, and its getter hands it over; until it did, the
// document is in flight (a link that goes takes it to the next connection's report). The QV620 checks its
// document for a jam as the status is read; the QV602 leaves the fetch to the getters. The QV605 as the
// QV600.
TEST_P(HeldEnableTest, APollingHostsFetchedSideOutlivesADisableAClearOrAFailedEnable) {
  constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
  enum class Then { kDisable, kClear, kFailedEnable };
  // The document in, shown ready and its front fetched; then `then` (for a failed enable, with the
  // driver failing the enable's call `skip`). False when that enable fed all the same.
  auto fetchFrontThen = [this, kReady](const char* model, Then then, uint32_t skip) {
    Connect(3, {}, model);
    model_->SetEventMode(0);
    EXPECT_EQ(model_->EnableScan(1), 1);
    uint32_t status = 0;
    for (int poll = 0; poll < 20 && (status & kReady) != kReady; ++poll) status = PollingHostStatus().first;
    EXPECT_EQ(status & kReady, kReady) << std::hex << status;
    EXPECT_NE(model_->GetFrontImageDIBPtr(), nullptr);
    switch (then) {
      case Then::kDisable:
        model_->NoteHostEnable();
        EXPECT_EQ(model_->EnableScan(0), 1);
        return true;
      case Then::kClear:
        EXPECT_EQ(model_->ClearErrors(), 1);
        return true;
      case Then::kFailedEnable:
        model_->NoteHostEnable();
        AddFault(FaultKind::kFail, skip);
        return model_->EnableScan(1) == 0 && scanner_->FedCount() == 1;
    }
    return false;
  };
  std::vector<const char*> models = {GetParam().model};
  if (GetParam().series == SeriesId::kQv62x) models.push_back("QV602");
  if (GetParam().series == SeriesId::kFirst) models.push_back("QV605");
  for (const char* model : models) {
    for (Then then : {Then::kDisable, Then::kClear, Then::kFailedEnable}) {
      SCOPED_TRACE(::testing::Message() << model << ", then "
                                        << (then == Then::kDisable ? "a disable"
                                            : then == Then::kClear ? "a clear"
                                                                   : "an enable that fails"));
      // An enable that rides out a failed read (it reads again) is failed at a later one.
      uint32_t skip = 0;
      while (!fetchFrontThen(model, then, skip) && skip < 4) ++skip;
      if (HasFailure()) return;
      ASSERT_EQ(FedOnceTakenIn(), 1u) << "no status read failed the enable";
      const char* line = model_->GetMicrCodelinePtr();
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::string(line), scanner_->Fed(0, false)->codeLine);
      const auto [after, errors] = PollingHostStatus();
      EXPECT_EQ(after & QV6_STATUS_ERROR, 0u) << std::hex << after << " " << errors;
      EXPECT_NE(after & QV6_STATUS_REAR_READY, 0u)
          << "the rear fetched no longer shows: " << std::hex << after;
      // The code line and front taken, the rear not: should the link go now, the next connection reports
      // the document.
      const DeviceModel::FedDocument fed = model_->DocumentInFlight();
      EXPECT_TRUE(fed.open && fed.seen) << "the read ended the document short of its rear";
      EXPECT_NE(model_->GetRearImageDIBPtr(), nullptr) << "the rear fetched was dropped";
      // Taken whole: the next enable feeds the next document.
      model_->NoteHostEnable();
      EXPECT_EQ(model_->EnableScan(1), 1);
      EXPECT_EQ(FedOnceTakenIn(), 2u);
      if (HasFailure()) return;
    }
  }
}

// A host without events that took the code line and one side and then disables or clears (its last call
// before a close, say) leaves the document in flight: the scanner took it in (a getter fetched it), so the
// stop, which finds none of its data offered any more (the scanner lets go of what was read), withdraws
// nothing. A link that goes or a close now takes it to the next connection's report; once the host took
// the other side too, its next status read ends it.
TEST_P(HeldEnableTest, APollingHostsFetchedDocumentStaysInFlightAcrossADisableOrAClear) {
  constexpr uint32_t kReady = QV6_STATUS_MICR_READY | QV6_STATUS_FRONT_READY | QV6_STATUS_REAR_READY;
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "then a clear" : "then a disable");
    Connect(3);
    model_->SetEventMode(0);
    ASSERT_EQ(model_->EnableScan(1), 1);
    uint32_t status = 0;
    for (int poll = 0; poll < 20 && (status & kReady) != kReady; ++poll) status = PollingHostStatus().first;
    ASSERT_EQ(status & kReady, kReady) << std::hex << status;
    const char* line = model_->GetMicrCodelinePtr();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), scanner_->Fed(0, false)->codeLine);
    ASSERT_NE(model_->GetFrontImageDIBPtr(), nullptr);
    if (clear) {
      EXPECT_EQ(model_->ClearErrors(), 1);
    } else {
      model_->NoteHostEnable();
      EXPECT_EQ(model_->EnableScan(0), 1);
    }
    const DeviceModel::FedDocument fed = model_->DocumentInFlight();
    EXPECT_TRUE(fed.open && fed.seen) << "its rear not taken, a close now would lose it unreported";
    if (GetParam().series == SeriesId::kFirst) continue;  // its stop forgets the sides (see above)
    EXPECT_NE(PollingHostStatus().first & QV6_STATUS_REAR_READY, 0u);
    EXPECT_TRUE(model_->DocumentInFlight().open) << "ended with its rear still to take";
    ASSERT_NE(model_->GetRearImageDIBPtr(), nullptr);
    PollingHostStatus();
    EXPECT_FALSE(model_->DocumentInFlight().open) << "taken whole, it did not end";
    if (HasFatalFailure()) return;
  }
}

// An early scan made inside a document's event 3 feeds the next document at once (the overlap it exists
// for): it leaves the expected number as it is, so the document in hand still comes whole; the host's next
// enable then takes the document fed early as the one in hand, without a feed of its own.
TEST_P(HeldEnableTest, AnEarlyScanInsideEvent3FeedsAtOnce) {
  Connect(3);
  if (!model_->EarlyScanFeeds()) GTEST_SKIP() << "the early scan does not feed on this series";
  ASSERT_EQ(model_->EnableScan(1), 1);
  earlyScanInside_ = true;
  // Events are put down to the document fed last: once the second is in, the first's come under it too.
  for (int t = 0; t < 8 && eventsInOrder_[QV6_EVENT_REAR_IMAGE] < 1; ++t) ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(fedInsideEvent3_, 2u) << "the early scan was held";
  ASSERT_EQ(eventsInOrder_[QV6_EVENT_REAR_IMAGE], 1) << "the document in hand lost its images";
  ASSERT_EQ(model_->EnableScan(1), 1);
  EXPECT_EQ(scanner_->FedCount(), 2u);
  for (int t = 0; t < 8 && eventsInOrder_[QV6_EVENT_REAR_IMAGE] < 2; ++t) ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(eventsInOrder_[QV6_EVENT_FRONT_IMAGE], 2);
  EXPECT_EQ(eventsInOrder_[QV6_EVENT_REAR_IMAGE], 2);
  EXPECT_EQ(linesInOrder_,
            (std::vector<std::string>{scanner_->Fed(0, false)->codeLine, scanner_->Fed(1, false)->codeLine}));
}

// The host's own thread enables and clears while the document is inside (the clear is held for it); inside
// the document's event 3 it makes an early scan, and inside its last status change it enables. A held clear
// goes before anything asked after it, the early scan included: carried out after the early scan's feed, the
// clear (a stop there) took that document back, and it never raised an event. Both documents come, each
// with every event once and in order, its own code line and no error, and the feeder is left on as the
// host's last call asked.
TEST_P(HeldEnableTest, AClearHeldForADocumentGoesBeforeAnEarlyScanInsideItsEvents) {
  Connect(2);
  if (!model_->EarlyScanFeeds()) GTEST_SKIP() << "the early scan does not feed on this series";
  readAtChanges_ = true;
  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(model_->ClearErrors(), 1);
  earlyScanInside_ = true;
  enableInLastChange_ = true;
  for (int t = 0; t < 12 && eventsInOrder_[QV6_EVENT_REAR_IMAGE] < 2; ++t) ASSERT_EQ(Tick(), 1);
  for (int t = 0; t < 4; ++t) ASSERT_EQ(Tick(), 1);
  ExpectTwoWholeDocumentsInOrder();
  const auto [status, errors] = HostStatus();
  EXPECT_EQ(status & QV6_STATUS_ERROR, 0u) << std::hex << errors;
  EXPECT_NE(status & QV6_STATUS_SCAN_ENABLE, 0u) << "the feeder is off after the host's last enable";
}

// Two enables in a row from the host's thread (the second held for the first one's document), then an
// early scan inside that document's event 3: it feeds the next document at once, ahead of the one in hand,
// which still ends with its last status change; the held enable then takes the document fed ahead in hand
// and feeds nothing more. Both documents come whole, each event once and in order, with no error, also
// once the bound of a held call has passed.
TEST_P(HeldEnableTest, AnEarlyScanInsideEvent3LeavesAHeldEnableItsDocument) {
  Connect(3);
  if (!model_->EarlyScanFeeds()) GTEST_SKIP() << "the early scan does not feed on this series";
  readAtChanges_ = true;
  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(scanner_->FedCount(), 1u);
  earlyScanInside_ = true;
  for (int t = 0; t < 12 && eventsInOrder_[QV6_EVENT_REAR_IMAGE] < 2; ++t) ASSERT_EQ(Tick(), 1);
  platform::AdvanceClock(HeldCallBoundMs());
  for (int t = 0; t < 4; ++t) ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(fedInsideEvent3_, 2u) << "the early scan was held";
  ExpectTwoWholeDocumentsInOrder();
}

// A new connection's report of a document the last one lost holds what the host asks meanwhile, in order:
// two early scans and an enable. Carried out once the report ended, the first early scan feeds a document
// ahead; the scanner takes only one ahead, so the second finds what it asked for there and fails nothing
// (the host was answered 1 for it); the enable takes the document fed ahead in hand, which comes whole,
// with its own code line and no error.
TEST_P(HeldEnableTest, AnEarlyScanHeldWhileADocumentIsFedAheadFailsNothing) {
  Connect(2);
  if (!model_->EarlyScanFeeds()) GTEST_SKIP() << "the early scan does not feed on this series";
  readAtChanges_ = true;
  model_->held().BeginReport();
  ASSERT_EQ(model_->EnableEarlyScan(), 1);
  ASSERT_EQ(model_->EnableEarlyScan(), 1);
  ASSERT_EQ(model_->EnableScan(1), 1);
  EXPECT_EQ(scanner_->FedCount(), 0u) << "fed inside the report";
  model_->held().EndReport();
  EXPECT_TRUE(model_->held().CarryOut([&](const HeldEnable::Request& call) { return call.On(*model_); }));
  EXPECT_FALSE(model_->held().failed());
  EXPECT_TRUE(TickUntilImages(0));
  for (int t = 0; t < 4; ++t) ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(scanner_->FedCount(), 1u);
  EXPECT_TRUE(std::regex_match(order_, std::regex("2*634522*"))) << "events " << order_;
  ASSERT_EQ(linesInOrder_.size(), 1u);
  EXPECT_EQ(linesInOrder_[0], scanner_->Fed(0, false)->codeLine);
  for (const auto& [n, words] : statusAtChanges_)
    EXPECT_EQ(words.first & QV6_STATUS_ERROR, 0u)
        << "document " << n << std::hex << " errors " << words.second;
  EXPECT_EQ(HostStatus().first & QV6_STATUS_ERROR, 0u);
}

// A new connection's report of a lost document held two enables, each for a document of its own. Carried
// out once the report ended, the first feeds the next document; the second's status read, which tells
// whether that document is inside, meets a driver fault (failed, empty, too long, or garbled at its
// second read so that no two reads agree). The second waits for that document's end instead of failing
// on the doubt: failed there, it would show a device error with a status change while the document is on
// its way, and the host would take it for that document's. Both documents come whole and in order, no
// status change shows an error, and nothing held failed.
TEST_P(HeldEnableTest, AHeldCallAfterAHeldFeedWaitsForThatDocumentWhenItsReadFails) {
  const struct {
    FaultKind kind;
    uint32_t skip;
  } cases[] = {{FaultKind::kFail, 0},
               {FaultKind::kFail, 1},
               {FaultKind::kZeroBytes, 0},
               {FaultKind::kOversize, 0},
               {FaultKind::kGarbage, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fault " << static_cast<int>(c.kind) << " at read " << c.skip);
    Connect(2);
    order_.clear();
    linesInOrder_.clear();
    statusAtChanges_.clear();
    readAtChanges_ = true;
    model_->held().BeginReport();
    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(scanner_->FedCount(), 0u) << "fed inside the report";
    model_->held().EndReport();
    size_t carried = 0;
    EXPECT_TRUE(model_->held().CarryOut([&](const HeldEnable::Request& call) {
      if (carried++ == 1) AddFault(c.kind, c.skip, 4);
      return call.On(*model_);
    }));
    EXPECT_EQ(carried, 2u);
    EXPECT_FALSE(model_->held().failed()) << "a held call failed on the doubt";
    EXPECT_TRUE(TickUntilImages(0));
    EXPECT_TRUE(TickUntilImages(1)) << "the second enable fed nothing";
    ExpectTwoWholeDocumentsInOrder();
    EXPECT_EQ(HostStatus().first & QV6_STATUS_ERROR, 0u);
    if (HasFatalFailure()) return;
  }
}

// A host enabling late (outside the events, nothing held): an enable that fed nothing answers 0.
TEST_P(HeldEnableTest, LateEnableThatFeedsNothingAnswersZero) {
  Connect(2);
  EXPECT_EQ(model_->EnableScan(1), 1);
  ASSERT_TRUE(TickUntilImages(0));
  const size_t before = TraceSize();
  ASSERT_EQ(model_->EnableScan(1), 1);
  const size_t calls = TraceSize() - before;
  ExpectSecondDocument();

  // A garbled status reply (its head intact) may show anything, the scanner still waiting for the last
  // feed's document too: the enable feeds, or answers 0, and never answers 1 for a feed it did not send.
  for (FaultKind kind : {FaultKind::kFail, FaultKind::kGarbage}) {
    for (uint32_t k = 0; k < calls; ++k) {
      SCOPED_TRACE(::testing::Message()
                   << "fault " << static_cast<int>(kind) << " at call " << k << " of " << calls);
      Connect(2);
      EXPECT_EQ(model_->EnableScan(1), 1);
      ASSERT_TRUE(TickUntilImages(0));
      AddFault(kind, k, 4);
      if (model_->EnableScan(1) == 0) {
        EXPECT_FALSE(TickUntilImages(1, 2));
        EXPECT_EQ(scanner_->FedCount(), 1u) << "fed after answering 0";
        model_->ClearErrors();
        ASSERT_EQ(model_->EnableScan(1), 1);
      }
      ExpectSecondDocument();
      if (HasFatalFailure()) return;
    }
  }
}

// An error the host reads while the next document is inside, but that showed already when that document's
// feed went out (a host enabling again after a double feed without a clear; the QV62x feeds on an error, and
// the QV702 and QV620 keep it until a clear or a stop), is the earlier document's: it ends nothing, so the
// clear and the enable the host makes next wait for the document inside rather than feed over it.
TEST_P(HeldEnableTest, AnEarlierDocumentsErrorReadDuringTheNextEndsNothing) {
  if (GetParam().series == SeriesId::kFirst) GTEST_SKIP() << "takes its document in as it is polled";
  Connect(3, {{0, sim::DocumentFault::kDoubleFeed}});
  ASSERT_EQ(model_->EnableScan(1), 1);
  for (int t = 0; t < 6 && (seen_.counts.empty() || seen_.counts[0][QV6_EVENT_STATUS] == 0); ++t)
    ASSERT_EQ(Tick(), 1);
  ASSERT_FALSE(seen_.counts.empty());
  ASSERT_GT(seen_.counts[0][QV6_EVENT_STATUS], 0) << "no status change for the double feed";
  // A series that refuses an enable on an error is cleared first.
  if (model_->EnableScan(1) == 0) {
    ASSERT_EQ(model_->ClearErrors(), 1);
    ASSERT_EQ(model_->EnableScan(1), 1);
  }
  if (scanner_->FedCount() != 2) GTEST_SKIP() << "takes its document in later";
  const auto [status, errors] = Status();
  model_->NoteStatusRead(status);  // as the connection does for the host's QV6GetStatus
  EXPECT_EQ(model_->ClearErrors(), 1);
  EXPECT_EQ(model_->EnableScan(1), 1);
  EXPECT_EQ(scanner_->FedCount(), 2u) << "fed over the document inside";
  ASSERT_TRUE(TickUntilImages(1)) << "the second document was lost";
  EXPECT_EQ(seen_.codeLines[1], scanner_->Fed(1, false)->codeLine);
}

// The host switches the feeder on, reads the status words (the scanner took the first document in, jammed or
// double-fed), and switches it off and on again at once. The stop clears the scanner's fault bits on the
// QV620 (the QV702 keeps them until its clear): the document's status change still shows its error, and
// the second document, fed only after it, comes clean. A series whose enable fails on an error shows that
// failure instead; the host then clears and enables again.
TEST_P(HeldEnableTest, AFaultReadBeforeADisableShowsAtTheDocumentsStatusChange) {
  if (GetParam().series == SeriesId::kFirst) GTEST_SKIP() << "takes its document in as it is polled";
  std::vector<const char*> models{GetParam().model};
  if (GetParam().series == SeriesId::kQv62x) models.push_back("QV702");
  for (const char* model : models) {
    for (sim::DocumentFault fault : {sim::DocumentFault::kJam, sim::DocumentFault::kDoubleFeed}) {
      SCOPED_TRACE(::testing::Message()
                   << model << (fault == sim::DocumentFault::kJam ? " jam" : " double feed"));
      Connect(3, {{0, fault}}, model);
      readAtChanges_ = true;
      statusAtChanges_.clear();
      ASSERT_EQ(model_->EnableScan(1), 1);
      ASSERT_EQ(scanner_->FedCount(), 1u);
      HostStatus();
      ASSERT_EQ(model_->EnableScan(0), 1);
      model_->EnableScan(1);
      EXPECT_EQ(scanner_->FedCount(), 1u) << "fed over the faulted document";
      for (int t = 0; t < 4 && statusAtChanges_.empty(); ++t) ASSERT_EQ(Tick(), 1);
      ASSERT_FALSE(statusAtChanges_.empty());
      const auto [document, words] = statusAtChanges_.front();
      EXPECT_EQ(document, 0u) << "the first status change came after the next feed";
      EXPECT_NE(words.first & QV6_STATUS_ERROR, 0u) << "no error at the document's status change";
      EXPECT_NE(
          words.first & (QV6_STATUS_DOUBLE_FEED | QV6_STATUS_EXIT_JAM) | words.second & ~QV6_ERRORS_DEVICE,
          0u)
          << "the document's own fault does not show; " << std::hex << words.first << " " << words.second;
      for (int t = 0; t < 2; ++t) ASSERT_EQ(Tick(), 1);
      if (scanner_->FedCount() == 1) {
        ASSERT_EQ(model_->ClearErrors(), 1);
        ASSERT_EQ(model_->EnableScan(1), 1);
      }
      ExpectSecondDocument();
      std::optional<uint32_t> second;  // the words at the second document's last status change
      for (const auto& [n, w] : statusAtChanges_) {
        if (n == 1) second = w.first;
      }
      ASSERT_TRUE(second.has_value()) << "no status change for the second document";
      EXPECT_EQ(*second & QV6_STATUS_ERROR, 0u)
          << "the second document shows the first one's fault; " << std::hex << *second;
      if (HasFatalFailure()) return;
    }
  }
}

// The rules of the held calls themselves, on the platform clock: every hold is bounded, and a disable made
// outside a document's events ends the wait for the last feed's document.
class HeldCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { g_Log.SetThreshold(kLogEvent); }
  void TearDown() override { g_Log.SetThreshold(CLog::kSilent); }

  platform::ScopedClock clock_{platform::ScopedClock::Virtual{1000, false}};
  HeldEnable held_;
};

// Whatever a call waits for, it does not wait for ever. Past the bound, calls held for the last feed's
// document are decided again (DecideAgainAtBound); calls held for a document the series keeps open across
// ticks (the rest of it still to come) or for a lost document's report fail visibly: nothing of them is
// carried out, the failure shows until the host asks again, and the host's next call decides anew.
TEST_F(HeldCallsTest, AtTheBoundAHeldCallIsDecidedAgainOrFails) {
  using Request = HeldEnable::Request;
  using Past = HeldEnable::PastBound;
  struct Case {
    const char* what;
    void (*hold)(HeldEnable&);
    Past past;
  };
  const Case cases[] = {
      {"a clear waiting for the fed document",
       [](HeldEnable& h) { h.HoldUntilEnded(Request::ClearErrors()); }, Past::kDecideAgain},
      {"an enable waiting for the fed document", [](HeldEnable& h) { h.HoldUntilEnded(Request{1}); },
       Past::kDecideAgain},
      {"an enable in a document open across ticks",
       [](HeldEnable& h) {
         h.SetDocumentOpen(true);
         ASSERT_TRUE(h.Hold(1));
       },
       Past::kFailed},
      {"an enable and a clear in a lost document's report",
       [](HeldEnable& h) {
         h.BeginReport();
         ASSERT_TRUE(h.Hold(Request::ClearErrors()));
         ASSERT_TRUE(h.Hold(1));
       },
       Past::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    held_ = HeldEnable{};
    c.hold(held_);
    platform::AdvanceClock(kHeldCallBoundMs - 1);
    EXPECT_EQ(held_.CheckBound(), Past::kWithin) << "past the bound before it";
    EXPECT_FALSE(held_.failed());
    platform::AdvanceClock(1);
    EXPECT_EQ(held_.CheckBound(), c.past);
    EXPECT_EQ(held_.failed(), c.past == Past::kFailed);
    if (c.past != Past::kFailed) continue;
    EXPECT_EQ(held_.CheckBound(), Past::kWithin) << "failed twice";
    held_.SetDocumentOpen(false);
    held_.DocumentEnded();
    held_.EndReport();
    EXPECT_TRUE(held_.TakeWhenComplete().empty()) << "carried out after it failed";
  }
  // The bound runs from the oldest call held: a later one does not put it off.
  held_ = HeldEnable{};
  held_.HoldUntilEnded(Request::ClearErrors());
  platform::AdvanceClock(kHeldCallBoundMs / 2);
  ASSERT_TRUE(held_.Hold(1));
  platform::AdvanceClock(kHeldCallBoundMs / 2);
  EXPECT_EQ(held_.CheckBound(), Past::kDecideAgain);
}

// The bound counts only the time in which nothing happens with the document: the host's time inside a
// callback stands the count (a host that writes the last images to a slow share inside event 3), and a
// piece of the document the scanner gives starts it again. A callback pauses it: the time before and after
// one adds up.
TEST_F(HeldCallsTest, TheBoundCountsOnlyTimeInWhichNothingHappensWithTheDocument) {
  using Past = HeldEnable::PastBound;
  const HeldEnable::Request enable{1};
  struct Case {
    const char* what;
    void (*script)(HeldEnable&, const HeldEnable::Request&);  // holds the call, and what follows
    uint64_t left;                                            // then the bound is this far away
  };
  const Case cases[] = {
      {"held inside a callback that takes 11 s",
       [](HeldEnable& h, const HeldEnable::Request& r) {
         HeldEnable::Callback running(h);
         h.HoldUntilEnded(r);
         platform::AdvanceClock(11'000);
         EXPECT_EQ(h.CheckBound(), Past::kWithin) << "past the bound inside a callback";
       },
       kHeldCallBoundMs},
      {"3 s, then a callback of 10 s",
       [](HeldEnable& h, const HeldEnable::Request& r) {
         h.HoldUntilEnded(r);
         platform::AdvanceClock(3000);
         HeldEnable::Callback running(h);
         platform::AdvanceClock(10'000);
       },
       kHeldCallBoundMs - 3000},
      {"4 s, then a piece of the document",
       [](HeldEnable& h, const HeldEnable::Request& r) {
         h.HoldUntilEnded(r);
         platform::AdvanceClock(4000);
         h.NoteProgress();
       },
       kHeldCallBoundMs},
      {"nested callbacks",
       [](HeldEnable& h, const HeldEnable::Request& r) {
         h.HoldUntilEnded(r);
         HeldEnable::Callback outer(h);
         platform::AdvanceClock(3000);
         { HeldEnable::Callback inner(h); }
         platform::AdvanceClock(3000);
       },
       kHeldCallBoundMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    held_ = HeldEnable{};
    c.script(held_, enable);
    platform::AdvanceClock(c.left - 1);
    EXPECT_EQ(held_.CheckBound(), Past::kWithin);
    platform::AdvanceClock(1);
    EXPECT_EQ(held_.CheckBound(), Past::kDecideAgain);
  }
}

// Decided again past the bound, the calls are made again in order as calls made now: the first decides
// over the document they waited for (here `run` plays the series: it holds the call for that document
// again when the scanner still shows it, or carries it out). Still there, the call fails, nothing after it
// is carried out, and the failure names each call in the log and leaves the last error -1; gone, every call
// is carried out, and a later one held for the document an earlier one fed is held as any call.
TEST_F(HeldCallsTest, DecidedAgainAtTheBoundACallGoesWhenTheDocumentIsGoneAndFailsWhenItIsThere) {
  using Request = HeldEnable::Request;
  enum class Scanner { kDocumentGone, kDocumentThere, kCallFails };
  struct Case {
    Scanner scanner;
    bool carriedOut;
    size_t made;  // calls made through `run`
    const char* log;
  };
  const Case cases[] = {
      {Scanner::kDocumentGone, true, 2, ""},
      {Scanner::kDocumentThere, false, 1,
       "Held ClearErrors failed: the scanner still holds the document it waited for, with no progress in "
       "5000 "
       "ms\nHeld EnableScan failed: a call held before it failed\n"},
      {Scanner::kCallFails, false, 1,
       "Held ClearErrors failed: made again past the bound, it failed\nHeld EnableScan failed: a call held "
       "before it failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.scanner));
    held_ = HeldEnable{};
    held_.HoldUntilEnded(Request::ClearErrors());
    ASSERT_TRUE(held_.Hold(1));
    platform::AdvanceClock(kHeldCallBoundMs);
    ASSERT_EQ(held_.CheckBound(), HeldEnable::PastBound::kDecideAgain);
    SetLastError(0);
    platform::DebugOutputCapture log;
    std::vector<Request> made;
    const bool done = held_.DecideAgainAtBound([&](const Request& r) {
      made.push_back(r);
      if (made.size() == 1 && c.scanner == Scanner::kCallFails) return 0;
      // The document the calls waited for is still in the scanner; the enable after a clear took in a new
      // one, and a call after it would wait for that.
      if (made.size() > 1 || c.scanner == Scanner::kDocumentThere) held_.HoldUntilEnded(r);
      return 1;
    });
    EXPECT_EQ(done, c.carriedOut);
    EXPECT_EQ(held_.failed(), !c.carriedOut);
    ASSERT_EQ(made.size(), c.made);
    EXPECT_EQ(made[0].call, HeldEnable::Call::kClearErrors) << "not in the order held";
    EXPECT_EQ(log.Text(), c.log);
    EXPECT_EQ(LastError(), c.carriedOut ? 0 : -1);
    // Held again for the document the clear let in, the enable waits for that one's end.
    EXPECT_EQ(held_.TakeWhenComplete().size(), 0u);
    held_.DocumentEnded();
    EXPECT_EQ(held_.TakeWhenComplete().size(), c.carriedOut ? 1u : 0u)
        << (c.carriedOut ? "a later call held for a new document is lost" : "carried out after it failed");
  }
}

// A report posted as a thread message lasts until the host's thread has handled that message (taken it and
// asked its queue again), so what the host asked on handling event 0 is not carried out before it read the
// lost document's error; a thread that does not come to it within the bound ends the report, and what it
// held fails (carried out, it would take that error away unread).
TEST_F(HeldCallsTest, AReportPostedAsAMessageLastsUntilItsThreadHandledIt) {
  platform::EnsureMessageQueue();
  const platform::ThreadId self = platform::GetCurrentThreadId();
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled ? "handled" : "never handled");
    held_ = HeldEnable{};
    held_.BeginReport();
    uint64_t ticket = 0;
    ASSERT_TRUE(platform::PostThreadMessage(self, platform::WM_APP, 2, 0, &ticket));
    held_.AwaitReportMessage(self, ticket);
    platform::AdvanceClock(kHeldCallBoundMs - 1);
    ASSERT_TRUE(held_.Hold(1)) << "an enable made on handling event 0";
    EXPECT_EQ(held_.CheckBound(), HeldEnable::PastBound::kWithin);
    EXPECT_FALSE(held_.ReportMessageHandled()) << "not taken yet";
    platform::Message m;
    ASSERT_TRUE(platform::PeekMessage(&m, true));
    EXPECT_FALSE(held_.ReportMessageHandled()) << "taken, being handled";
    if (handled) {
      EXPECT_FALSE(platform::PeekMessage(&m, true));
      EXPECT_TRUE(held_.ReportMessageHandled());
      held_.EndReport();
      EXPECT_EQ(held_.TakeWhenComplete().size(), 1u) << "not carried out once handled";
      continue;
    }
    platform::AdvanceClock(1);
    EXPECT_EQ(held_.CheckBound(), HeldEnable::PastBound::kFailed) << "the bound runs from the report's post";
    EXPECT_TRUE(held_.failed());
    EXPECT_FALSE(held_.ReportOpen());
    EXPECT_TRUE(held_.TakeWhenComplete().empty()) << "carried out after the bound";
    EXPECT_FALSE(held_.Hold(1)) << "the next enable waits for a report that ended";
  }
  platform::EndMessageQueue();
}

// A status change the poll raises while a lost document's report is under way (the scanner's words
// changed, posted as a message the host's thread has not handled yet) is about no document of this
// connection: it fed none, what would feed is held for the report. What the report held is carried out
// once the report's own message is handled, through the connection's calls (which end the lost document's
// error with the enable that feeds), not later by the poll's own path once that status message is handled.
TEST_F(HeldCallsTest, AStatusChangeDuringAReportDoesNotKeepTheReportsCalls) {
  platform::EnsureMessageQueue();
  const platform::ThreadId self = platform::GetCurrentThreadId();
  held_.BeginReport();
  uint64_t report = 0;
  ASSERT_TRUE(platform::PostThreadMessage(self, platform::WM_APP, 2, 0, &report));
  held_.AwaitReportMessage(self, report);
  ASSERT_TRUE(held_.Hold(HeldEnable::Request::ClearErrors()));
  ASSERT_TRUE(held_.Hold(1)) << "an enable made on handling event 0";
  platform::Message m;
  ASSERT_TRUE(platform::PeekMessage(&m, true));
  EXPECT_FALSE(platform::PeekMessage(&m, true));
  ASSERT_TRUE(held_.ReportMessageHandled());
  // The same tick's status change, before the report ends there.
  uint64_t change = 0;
  ASSERT_TRUE(platform::PostThreadMessage(self, platform::WM_APP, 2, 0, &change));
  held_.AwaitStatusMessage(self, change);
  held_.EndReport();
  const std::vector<HeldEnable::Request> calls = held_.TakeWhenComplete();
  ASSERT_EQ(calls.size(), 2u) << "the report's calls wait for a status change's message";
  EXPECT_EQ(calls[0].call, HeldEnable::Call::kClearErrors);
  EXPECT_EQ(calls[1].on, 1);
  EXPECT_FALSE(held_.StatusMessageHandled());
  EXPECT_TRUE(held_.TakeWhenComplete().empty()) << "carried out twice";
  platform::EndMessageQueue();
}

TEST_F(HeldCallsTest, ADisableEndsTheWaitForTheFedDocument) {
  held_.HoldUntilEnded(HeldEnable::Request{1});
  EXPECT_FALSE(held_.Hold(0)) << "a disable outside events is carried out at once";
  // The scanner may never end the document after the stop: the host's next clear or enable is not held for
  // it here (the series reads the scanner's status again to decide).
  EXPECT_FALSE(held_.Hold(HeldEnable::Request::ClearErrors()));
  EXPECT_FALSE(held_.Hold(1));
  EXPECT_TRUE(held_.TakeWhenComplete().empty());
}

// A call that feeds, held for a document: an early scan the host's own thread makes while the last feed's
// document is in, or an enable or partial enable made inside that document's events. A clear the host makes
// after it inside those events (after an early scan, from its own thread as well) still goes first,
// whichever of the two kinds of hold each met. Carried out after that call's feed, the clear took the
// document just fed back (or an early scan's in hand), and when it failed its failure showed as an error of
// that next document, before its events (seed 419 on the QV840 after an early scan, seed 946 on the QV9120
// after an enable).
TEST_F(HeldCallsTest, AClearGoesBeforeAFeedHeldForTheSameDocument) {
  using Call = HeldEnable::Call;
  using Request = HeldEnable::Request;
  struct Case {
    const char* what;
    Request feed;
    bool insideEvents;  // held inside the document's events (else for the last feed's document)
  };
  const Case cases[] = {
      {"an early scan held for the fed document", Request::EarlyScan(), false},
      {"an enable inside the document's events", Request{1, std::nullopt}, true},
      {"a partial enable inside the document's events", Request{1, 2}, true},
  };
  for (const Case& c : cases) {
    for (bool clearInsideEvents : {true, false}) {
      if (c.insideEvents && !clearInsideEvents) continue;  // the document's events are still under way
      SCOPED_TRACE(::testing::Message() << c.what
                                        << (clearInsideEvents ? ", the clear inside the events"
                                                              : ", both from the host's thread"));
      held_ = HeldEnable{};
      {
        std::optional<HeldEnable::Fetch> fetch;
        if (c.insideEvents) {
          fetch.emplace(held_);
          ASSERT_TRUE(held_.Hold(c.feed));
        } else {
          held_.HoldUntilEnded(c.feed);
        }
        if (clearInsideEvents && !fetch) fetch.emplace(held_);
        ASSERT_TRUE(held_.Hold(Request::ClearErrors()));
      }
      held_.DocumentEnded();
      const std::vector<Request> calls = held_.TakeWhenComplete();
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].call, Call::kClearErrors);
      EXPECT_EQ(calls[1].call, c.feed.call);
      EXPECT_EQ(calls[1].on, 1);
      EXPECT_EQ(calls[1].mask, c.feed.mask);
    }
  }
}

// One model of each series template: the first series, the QV62x, the later series' own template and the
// models that change its cycle (QV64x, QV9120, VEKQv5xx, KQv8x).
INSTANTIATE_TEST_SUITE_P(
    Series, HeldEnableTest,
    ::testing::Values(SeriesCase{"QV600", SeriesId::kFirst}, SeriesCase{"QV620", SeriesId::kQv62x},
                      SeriesCase{"QV630", SeriesId::kQv63x}, SeriesCase{"QV640", SeriesId::kQv64x},
                      SeriesCase{"QV9120", SeriesId::kQv9120}, SeriesCase{"RM70", SeriesId::kVekQv5xx},
                      SeriesCase{"KQV8", SeriesId::kKQv8x}),
    [](const auto& row) { return std::string(row.param.model); });

}  // namespace
}  // namespace qv6
