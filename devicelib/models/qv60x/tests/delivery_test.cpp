// Every document a first-series scanner feeds reaches the host or is reported, however soon the host
// enables the next one: a document fed before the next poll although its marks look as the last one's
// did, a side left unasked that no longer holds up the feeder, reads the driver loses fetched again, a
// side lost for good reported when the document is delivered, a fault repeating the last one, hosts
// enabling the next document inside each of a document's events, and long runs with jams, double feeds,
// unplugs and lost reads among the documents, each document accounted for by its code line.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "device/event_table.h"
#include "driver/device_registry.h"
#include "driver/fault.h"
#include "qv6/qv60x/qv60x_models.h"
#include "sim/documents/document_stack.h"
#include "sim/qv60x_feed_format.h"
#include "sim_bulk.h"
#include "testkit/support/scratch_dir.h"
#include "testkit/support/soak.h"

namespace qv6::delivery {
namespace {

constexpr uint32_t kApiError = 0x8;
const char* const kDeviceName = "\\\\.\\usbbulk0";

struct Seen {
  std::mutex mutex;
  std::vector<int> events;
  std::string codeLine;
  // What the host does in its callback, after the event is recorded (on the polling thread).
  std::function<void(int event, intptr_t value)> host;
};
Seen& TheSeen() {
  static Seen s;
  return s;
}
void OnEvent(int event, intptr_t value) {
  std::function<void(int, intptr_t)> host;
  {
    std::lock_guard lock(TheSeen().mutex);
    TheSeen().events.push_back(event);
    if (event == 3 && value != 0) TheSeen().codeLine = reinterpret_cast<const char*>(value);
    host = TheSeen().host;
  }
  if (host) host(event, value);
}

// A packed DIB's bytes (header, palette, pixels), hashed: two documents' images compare by it.
uint64_t DibHash(const void* dib) {
  if (dib == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(dib);
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(p[at] | p[at + 1] << 8 | p[at + 2] << 16 |
                                 static_cast<uint32_t>(p[at + 3]) << 24);
  };
  const uint32_t header = le32(0);
  const auto width = static_cast<int32_t>(le32(4));
  const auto height = static_cast<int32_t>(le32(8));
  const int bits = p[14] | p[15] << 8;
  const uint32_t used = le32(32);
  const uint32_t palette = used != 0 ? used : bits <= 8 ? 1u << bits : 0u;
  const size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
  const size_t size =
      header + 4 * size_t{palette} + stride * static_cast<size_t>(height < 0 ? -height : height);
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

class FirstSeriesDelivery : public testing::SimBulkTest, public ::testing::WithParamInterface<sim::Model> {
 protected:
  // What one document came to on the host.
  enum class Outcome { kNothing, kDelivered, kError, kLinkLost };
  friend void PrintTo(Outcome o, std::ostream* os) {
    static const char* const kNames[] = {"nothing", "delivered", "error", "link lost"};
    *os << kNames[static_cast<int>(o)];
  }
  struct Result {
    Outcome outcome = Outcome::kNothing;
    std::string codeLine;
    uint32_t status = 0;
  };

  void SetUp() override {
    SimBulkTest::SetUp();
    for (int e = 2; e <= 6; ++e) events_.Set(e, &OnEvent, nullptr);
    events_.SetMode(1);
    Take();
  }
  void TearDown() override {
    SetHost(nullptr);
    model_.reset();
    SimBulkTest::TearDown();
  }
  static void SetHost(std::function<void(int, intptr_t)> host) {
    std::lock_guard lock(TheSeen().mutex);
    TheSeen().host = std::move(host);
  }
  // The status the host sees through the exported getter.
  std::pair<uint32_t, uint32_t> Status() {
    int status = 0, errors = 0;
    EXPECT_EQ(model_->GetStatus(&status, &errors), 1);
    return {static_cast<uint32_t>(status), static_cast<uint32_t>(errors)};
  }

  // The scanner with a hopper of cheques (`faults` per position) and the model connected and set up.
  void Connect(const std::vector<sim::documents::DocumentFaults>& faults, const std::string& keys = "") {
    Attach(GetParam());
    sim::documents::DocumentStack stack(29);
    for (const auto& f : faults) stack.AddCheque(f);
    sim::FeederOptions options;
    options.deviceName = kDeviceName;
    feeder_ = std::make_shared<sim::Qv60xDocumentFeeder>(
        std::move(stack), sim::Qv60xLayout{GetParam() == sim::Model::kQv605}, options);
    device_->SetDocumentSource(feeder_);
    keys_ = keys;
    SetUpModel();
  }
  // The model of the parameter, or `model` over this fixture's transport.
  void SetUpModel(std::unique_ptr<ScannerDeviceTemplate> model = nullptr) {
    model_.reset();
    if (model)
      model_ = std::move(model);
    else if (GetParam() == sim::Model::kQv605)
      model_ = std::make_unique<Qv605>(transport_);
    else
      model_ = std::make_unique<Qv600>(transport_);
    model_->BindEvents(&events_);
    ASSERT_EQ(model_->StartUp(ModelStartUp{}), 1);
    dir_.Write("scan.ini", "[QV600 CONFIG]\n" + keys_);
    ASSERT_EQ(model_->InitDeviceFromFile(dir_.File("scan.ini").c_str(), nullptr), 1);
    model_->SetEventMode(1);
  }
  // Ends a case of a table: the next one connects afresh.
  void Disconnect() {
    SetHost(nullptr);
    model_.reset();
    transport_.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
  }
  // A scanner unplugged and back: a new model over the reopened transport.
  void Reconnect() {
    model_.reset();
    transport_.Close();
    platform::driver::DeviceRegistry::Instance().Attach(kDeviceName, device_);
    ASSERT_EQ(transport_.Open(), 1);
    SetUpModel();
  }
  // One poll tick as the polling thread runs it.
  int Tick() { return model_->LinkCheck() && model_->PollStatus(); }
  // The events since the last call, and the last code line among them.
  std::vector<int> Take(std::string* codeLine = nullptr) {
    std::lock_guard lock(TheSeen().mutex);
    std::vector<int> e;
    e.swap(TheSeen().events);
    if (codeLine != nullptr) *codeLine = TheSeen().codeLine;
    TheSeen().codeLine.clear();
    return e;
  }
  // The code line of the document fed `index`-th; empty when none was.
  std::string CodeLineOf(size_t index) const {
    const auto record = feeder_->feeder().RecordOf(index);
    return record ? record->codeLine : std::string();
  }

  // Polls until the document just enabled comes to something: its images (after its code line), an
  // error the caller sees in the status words, or a lost link. The host takes no time between ticks.
  Result Await(int ticks = 4) {
    Result r;
    bool front = false, rear = false;
    for (int t = 0; t < ticks; ++t) {
      if (!Tick()) {
        r.outcome = Outcome::kLinkLost;
        return r;
      }
      std::string line;
      for (int e : Take(&line)) {
        front = front || e == 4;
        rear = rear || e == 5;
      }
      if (!line.empty()) r.codeLine = line;
      int status = 0, errors = 0;
      if (model_->GetStatus(&status, &errors) != 1) {
        r.outcome = Outcome::kLinkLost;
        return r;
      }
      r.status = static_cast<uint32_t>(status);
      if (r.status & kApiError) {
        r.outcome = Outcome::kError;
        return r;
      }
      if (front && rear && !r.codeLine.empty()) {
        r.outcome = Outcome::kDelivered;
        return r;
      }
    }
    return r;
  }

  EventTable events_;
  testkit::ScratchDir dir_{"qv60x_delivery"};
  std::shared_ptr<sim::Qv60xDocumentFeeder> feeder_;
  std::unique_ptr<ScannerDeviceTemplate> model_;
  std::string keys_;
};

// The host enables the next document as soon as the last one's events came: the scanner takes it in at
// the next status read, and its marks read as the last document's did before that was fetched.
TEST_P(FirstSeriesDelivery, DocumentFedBeforeTheNextPollIsFetched) {
  Connect(std::vector<sim::documents::DocumentFaults>(4));
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(Tick(), 1);
    std::string line;
    EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2}));
    EXPECT_EQ(line, CodeLineOf(i));
  }
  // Serial bytes after the last document bring status changes but no second delivery.
  const std::vector<uint8_t> serial(3, 'z');
  device_->PushSerialInput(serial);
  ASSERT_EQ(Tick(), 1);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Take(), (std::vector<int>{2}));
}

// The scanner holds a document fed under the last connection (this one sets it aside), and the first
// document this connection feeds shows the very status words that one showed: data shown after a feed
// since the last status change is the new document's, so the next poll fetches it. Else it waited for a
// change of the words that need never come, and an enable held for it failed at the bound.
TEST_P(FirstSeriesDelivery, DocumentShowingTheWordsOfOneSetAsideIsFetched) {
  Connect({{}, {}});
  ASSERT_EQ(model_->EnableScan(1), 1);
  Status();  // the scanner takes the document in as its status is read; the link goes before a poll
  ASSERT_EQ(feeder_->feeder().FedCount(), 1u);
  Reconnect();
  if (!model_->HeldEarlierDocument(-1)) GTEST_SKIP() << "the connection's feeder pulse dropped it";
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Take(), (std::vector<int>{2})) << "the earlier document is set aside";
  ASSERT_EQ(model_->EnableScan(1), 1);
  const Result r = Await();
  EXPECT_EQ(r.outcome, Outcome::kDelivered);
  EXPECT_EQ(feeder_->feeder().FedCount(), 2u);
  EXPECT_EQ(r.codeLine, CodeLineOf(1));
}

// Status reads (block reads of block 2) meet the fault of their ordinal from when it is armed; every other
// call goes through.
class FaultAtStatusReads : public platform::driver::FaultSchedule {
 public:
  explicit FaultAtStatusReads(std::map<int, platform::driver::Fault> faults) : faults_(std::move(faults)) {}
  std::optional<platform::driver::Fault> OnCall(const platform::driver::CallView& call) override {
    const bool statusRead = call.kind == platform::driver::CallKind::kControl && call.in.size() >= 2 &&
                            call.in[0] == first_op::kBlockRead && call.in[1] == qv60x::kStatusBlock;
    if (!statusRead) return std::nullopt;
    const auto fault = faults_.find(reads_++);
    if (fault == faults_.end()) return std::nullopt;
    return fault->second;
  }

 private:
  std::map<int, platform::driver::Fault> faults_;
  int reads_ = 0;
};

// The scanner holds a document fed under the last connection, none of it read; the next connection never
// fed it: it raises none of its events (the connection reports it lost), and its own first enable brings
// its own document. When the start's status reads fail or only one garbled reply comes, the start cannot
// tell whether the scanner holds a document: it sets aside what the scanner shows until then as well,
// since taking it for its own would hand the host a document it was told was lost.
TEST_P(FirstSeriesDelivery, NextConnectionSetsAsideTheLastOnesDocumentEvenWhenItsStartReadFails) {
  using platform::driver::Fault;
  using platform::driver::FaultKind;
  std::map<int, Fault> everyReadFails;
  for (int n = 0; n < 10; ++n) everyReadFails[n] = Fault{.kind = FaultKind::kFail};
  std::map<int, Fault> oneReplyGarbled = everyReadFails;
  oneReplyGarbled[9] = Fault{.kind = FaultKind::kGarbage};
  const struct {
    const char* name;
    std::map<int, Fault> faults;
    bool doubt;
  } cases[] = {
      {"start reads clean", {}, false},
      {"one start read fails", {{0, Fault{.kind = FaultKind::kFail}}}, false},
      {"one start read garbled", {{0, Fault{.kind = FaultKind::kGarbage}}}, false},
      {"every start read fails", everyReadFails, true},
      {"the one reply garbled", oneReplyGarbled, true},
  };
  for (const auto& c : cases)
    for (bool partial : {false, true}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(partial ? "partial enable" : "enable");
      Connect({{}, {}});
      ASSERT_EQ(model_->EnableScan(1), 1);
      Status();  // the scanner takes the document in as its status is read; the link goes before a poll
      ASSERT_EQ(feeder_->feeder().FedCount(), 1u);

      const auto schedule = std::make_shared<FaultAtStatusReads>(c.faults);
      platform::driver::DeviceRegistry::Instance().SetFaultSchedule(kDeviceName, schedule);
      Reconnect();
      platform::driver::DeviceRegistry::Instance().ClearFaultSchedule(kDeviceName, schedule.get());
      if (c.doubt) EXPECT_TRUE(model_->HeldEarlierDocument(-1));
      Take();
      for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(Tick(), 1);
      for (int event : Take()) EXPECT_EQ(event, QV6_EVENT_STATUS) << "the earlier document is set aside";

      // This connection's own enable, a full or a partial one, feeds: the scanner drops what it held.
      ASSERT_EQ(partial ? model_->EnablePartialScan(1, 0x1E) : model_->EnableScan(1), 1);
      const Result r = Await();
      EXPECT_EQ(r.outcome, Outcome::kDelivered);
      EXPECT_EQ(feeder_->feeder().FedCount(), 2u);
      EXPECT_EQ(r.codeLine, CodeLineOf(1));
      model_.reset();
      transport_.Close();
    }
}

// With the rear image off, the rear side is never asked for: the front is fetched once, and the next
// enable still feeds.
TEST_P(FirstSeriesDelivery, SideLeftUnaskedDoesNotStopTheFeeder) {
  Connect(std::vector<sim::documents::DocumentFaults>(3), "REAR_IMG Enable=0\nCROP_IMAGE Enable=0\n");
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(Tick(), 1);
    std::string line;
    EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 2}));
    EXPECT_EQ(line, CodeLineOf(i));
    // A status change later (serial bytes) does not fetch the front again.
    const std::vector<uint8_t> serial(2, 'y');
    device_->PushSerialInput(serial);
    ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(Take(), (std::vector<int>{2}));
  }
  EXPECT_EQ(feeder_->feeder().FedCount(), 3u);
}

// A data phase the driver loses (no bytes, a read that times out, or one the driver fails before a byte
// moved) leaves the data with the scanner: it is asked for again before the document's events go out, so the
// document raises each event once, with its code line, and later ticks raise nothing of it again.
TEST_P(FirstSeriesDelivery, LostReadsAreAskedAgainWithinTheDocument) {
  std::vector<sim::documents::DocumentFaults> faults(3);
  // The driver fails the third document's front data phase before a byte moved: the scanner still
  // holds the front.
  faults[2].frontTransferFails = true;
  Connect(faults);
  ASSERT_EQ(model_->EnableScan(1), 1);
  device_->FailNextDataIn(11, sim::FirstSeriesDevice::DataInFault::kEmpty);
  ASSERT_EQ(Tick(), 1);
  std::string line;
  EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2})) << "the front came empty once";
  EXPECT_EQ(line, CodeLineOf(0));
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Take(), (std::vector<int>{2}));
  EXPECT_EQ(Status().second & QV6_ERRORS_DEVICE, 0u);

  ASSERT_EQ(model_->EnableScan(1), 1);
  device_->FailNextDataIn(12, sim::FirstSeriesDevice::DataInFault::kTimeOut);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2})) << "the sample read timed out once";
  EXPECT_EQ(line, CodeLineOf(1));
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Take(), (std::vector<int>{2}));
  EXPECT_EQ(Status().second & QV6_ERRORS_DEVICE, 0u);

  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2})) << "the driver failed the front's read once";
  EXPECT_EQ(line, CodeLineOf(2));
  EXPECT_EQ(Status().second & QV6_ERRORS_DEVICE, 0u);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(Take(), (std::vector<int>{2}));
}

// Samples the driver loses for good (no bytes or a time-out on both reads, too few bytes): the cheque
// comes with its images and no code line, and its status change already carries the device error; the
// next document is clean.
TEST_P(FirstSeriesDelivery, SamplesLostForGoodAreADeviceErrorAtTheStatusChange) {
  using Fault = sim::FirstSeriesDevice::DataInFault;
  for (Fault fault : {Fault::kEmpty, Fault::kTimeOut, Fault::kShort}) {
    SCOPED_TRACE(static_cast<int>(fault));
    Connect(std::vector<sim::documents::DocumentFaults>(2));
    uint32_t errorsAtChange = 0;
    SetHost([&](int event, intptr_t) {
      if (event == 2) errorsAtChange = Status().second;
    });
    ASSERT_EQ(model_->EnableScan(1), 1);
    // A data phase that moved bytes was sent as far as the scanner knows: it is not asked for again.
    device_->FailNextDataIn(12, fault, 100, fault == Fault::kShort ? 1 : 2);
    ASSERT_EQ(Tick(), 1);
    std::string line;
    EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2}));
    EXPECT_EQ(line, "");
    EXPECT_EQ(errorsAtChange & QV6_ERRORS_DEVICE, QV6_ERRORS_DEVICE);

    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2}));
    EXPECT_EQ(line, CodeLineOf(1));
    EXPECT_EQ(errorsAtChange & QV6_ERRORS_DEVICE, 0u);
    Disconnect();
  }
}

// A front that left the scanner but cannot be built (too few bytes for a line): the document is
// delivered with the device error already set when its rear and its status change go out, and the host
// that enables the next document at once inside the status change does not hide it from itself; the
// next document is clean.
TEST_P(FirstSeriesDelivery, MissingFrontIsAnErrorWhenTheDocumentIsDelivered) {
  for (const char* crop : {"0", "1"}) {
    SCOPED_TRACE(crop);
    Connect(std::vector<sim::documents::DocumentFaults>(2), std::string("CROP_IMAGE Enable=") + crop + "\n");
    std::map<int, uint32_t> errorsAt;  // event: the errors word the host saw inside it
    SetHost([&](int event, intptr_t) {
      if (event != 5 && event != 2) return;
      errorsAt[event] = Status().second;
      if (event == 2) {
        EXPECT_EQ(model_->EnableScan(1), 1);
        errorsAt[-2] = Status().second;  // right after enabling, still in the callback
      }
    });
    ASSERT_EQ(model_->EnableScan(1), 1);
    device_->FailNextDataIn(11, sim::FirstSeriesDevice::DataInFault::kShort, 500);
    ASSERT_EQ(Tick(), 1);
    std::string line;
    EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 5, 2}));
    EXPECT_EQ(line, CodeLineOf(0));
    EXPECT_EQ(errorsAt[5] & QV6_ERRORS_DEVICE, QV6_ERRORS_DEVICE) << "at the rear image";
    EXPECT_EQ(errorsAt[2] & QV6_ERRORS_DEVICE, QV6_ERRORS_DEVICE) << "at the status change";
    EXPECT_EQ(errorsAt[-2] & QV6_ERRORS_DEVICE, QV6_ERRORS_DEVICE) << "after enabling inside it";

    errorsAt.clear();
    ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2}));
    EXPECT_EQ(line, CodeLineOf(1));
    EXPECT_EQ(errorsAt[5] & QV6_ERRORS_DEVICE, 0u);
    EXPECT_EQ(errorsAt[2] & QV6_ERRORS_DEVICE, 0u);
    Disconnect();
  }
}

// Jams and double feeds each repeating the last, the host clearing the error and enabling again at once
// inside the status change: each fed document raises one status change with its own fault, and the clean
// documents after them their events and code lines.
TEST_P(FirstSeriesDelivery, RepeatedFaultRaisesItsStatusChange) {
  std::vector<sim::documents::DocumentFaults> faults(6);
  faults[0].jam = faults[1].jam = true;
  faults[2].doubleFeed = faults[3].doubleFeed = true;
  Connect(faults);
  std::vector<uint32_t> statusAtChange;
  SetHost([&](int event, intptr_t) {
    if (event != 2) return;
    const auto [status, errors] = Status();
    statusAtChange.push_back(status);
    if (status & kApiError) {
      EXPECT_EQ(model_->ClearErrors(), 1);
    }
    EXPECT_EQ(model_->EnableScan(1), 1);
  });
  ASSERT_EQ(model_->EnableScan(1), 1);
  const std::vector<std::vector<int>> expected = {{2}, {2}, {2}, {2}, {6, 3, 4, 5, 2}, {6, 3, 4, 5, 2}};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    statusAtChange.clear();
    ASSERT_EQ(Tick(), 1);
    std::string line;
    EXPECT_EQ(Take(&line), expected[i]);
    ASSERT_EQ(statusAtChange.size(), 1u);
    const uint32_t fault = i < 2 ? sim::Qv60xDevice::kJam : i < 4 ? sim::Qv60xDevice::kDoubleFeed : 0u;
    EXPECT_EQ(statusAtChange[0] & (sim::Qv60xDevice::kJam | sim::Qv60xDevice::kDoubleFeed), fault);
    EXPECT_EQ((statusAtChange[0] & kApiError) != 0, fault != 0);
    if (fault == 0) {
      EXPECT_EQ(line, CodeLineOf(i));
    }
    EXPECT_EQ(feeder_->feeder().FedCount(), i + 1);
  }
}

// The host switches the feeder on, off and on again (or on twice) at once, its status read having let the
// scanner take the first document in: that document is delivered with its code line, or its fault shows
// at its status change although the disable cleared the scanner's fault bits; the last enable then feeds
// the next document, which comes clean (a fault bit left over from the last one would mark it).
TEST_P(FirstSeriesDelivery, EnableAfterADisableWaitsForTheDocumentInside) {
  struct Case {
    const char* calls;  // E enable, S status read, D disable
    bool jam;           // the first document jams
  };
  for (const Case& c : {Case{"ESDE", false}, Case{"ESDE", true}, Case{"EE", false}, Case{"EE", true}}) {
    SCOPED_TRACE(std::string(c.calls) + (c.jam ? " jam" : ""));
    std::vector<sim::documents::DocumentFaults> faults(3);
    faults[0].jam = c.jam;
    Connect(faults);
    std::vector<uint32_t> statusAtChange;
    SetHost([&](int event, intptr_t) {
      if (event == 2) statusAtChange.push_back(Status().first);
    });
    for (const char* call = c.calls; *call != '\0'; ++call) {
      if (*call == 'S') Status();
      if (*call != 'S') {
        EXPECT_EQ(model_->EnableScan(*call == 'E' ? 1 : 0), 1) << *call;
      }
    }
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      statusAtChange.clear();
      ASSERT_EQ(Tick(), 1);
      std::string line;
      const bool jam = c.jam && i == 0;
      const std::vector<int> expected = jam ? std::vector<int>{2} : std::vector<int>{6, 3, 4, 5, 2};
      EXPECT_EQ(Take(&line), expected);
      ASSERT_EQ(statusAtChange.size(), 1u);
      EXPECT_EQ(statusAtChange[0] & (kApiError | sim::Qv60xDevice::kJam),
                jam ? kApiError | sim::Qv60xDevice::kJam : 0u);
      if (!jam) {
        EXPECT_EQ(line, CodeLineOf(i));
      }
      EXPECT_EQ(feeder_->feeder().FedCount(), i + 1);
    }
    Disconnect();
  }
}

// The host enables from its own thread once a document's fault showed at its status change, without a
// clear (once, or twice in a row): the scanner clears a fault only at a feed-off, so the next document
// must not come with the last one's fault bits; it comes clean, with its own code line.
TEST_P(FirstSeriesDelivery, EnableAfterAFaultShownFeedsTheNextDocumentClean) {
  struct Case {
    bool jam;  // else a double feed
    int enables;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 1}, Case{true, 2}, Case{false, 2}}) {
    SCOPED_TRACE(std::string(c.jam ? "jam" : "double feed") + ", enables " + std::to_string(c.enables));
    std::vector<sim::documents::DocumentFaults> faults(4);
    (c.jam ? faults[0].jam : faults[0].doubleFeed) = true;
    Connect(faults);
    std::vector<uint32_t> statusAtChange;
    SetHost([&](int event, intptr_t) {
      if (event == 2) statusAtChange.push_back(Status().first);
    });
    const uint32_t fault = c.jam ? sim::Qv60xDevice::kJam : sim::Qv60xDevice::kDoubleFeed;
    constexpr uint32_t kFaults = sim::Qv60xDevice::kJam | sim::Qv60xDevice::kDoubleFeed;
    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(Take(), std::vector<int>{2});
    ASSERT_EQ(statusAtChange.size(), 1u);
    EXPECT_EQ(statusAtChange[0] & (kApiError | kFaults), kApiError | fault);
    for (int e = 0; e < c.enables; ++e) {
      EXPECT_EQ(model_->EnableScan(1), 1) << e;
    }
    // Each enable feeds one document, in order, each clean.
    for (size_t i = 1; i <= static_cast<size_t>(c.enables); ++i) {
      SCOPED_TRACE(i);
      statusAtChange.clear();
      ASSERT_EQ(Tick(), 1);
      std::string line;
      EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2}));
      ASSERT_EQ(statusAtChange.size(), 1u);
      EXPECT_EQ(statusAtChange[0] & (kApiError | kFaults), 0u);
      EXPECT_EQ(line, CodeLineOf(i));
      EXPECT_EQ(feeder_->feeder().FedCount(), i + 1);
    }
    Disconnect();
  }
}

// A QV600 whose scan preparation runs out of memory while armed.
class OutOfMemoryQv600 : public Qv600 {
 public:
  using Qv600::Qv600;
  int PrepareScan() override {
    if (armed) throw std::bad_alloc();
    return Qv600::PrepareScan();
  }
  bool armed = false;
};

// An enable held from inside a document's events is carried out by the poll tick's own code, not by a
// destructor (noexcept, where an exception ends the process). An allocation failure in it fails as a held
// enable that answers 0 does: the host, answered 1 already, hears of it through a status change of its
// own and the device error in the status words, and the model works on.
TEST_P(FirstSeriesDelivery, HeldEnableThatThrowsFailsAsOneThatAnswersZero) {
  Connect(std::vector<sim::documents::DocumentFaults>(2));
  auto owned = std::make_unique<OutOfMemoryQv600>(transport_);
  OutOfMemoryQv600& model = *owned;
  SetUpModel(std::move(owned));
  SetHost([&](int event, intptr_t) {
    if (event == 3) EXPECT_EQ(model_->EnableScan(1), 1);
  });
  ASSERT_EQ(model_->EnableScan(1), 1);
  model.armed = true;
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(Take(), (std::vector<int>{6, 3, 4, 5, 2, 2}));
  int status = 0, errors = 0;
  ASSERT_EQ(model_->GetStatus(&status, &errors), 1);
  EXPECT_NE(static_cast<uint32_t>(status) & QV6_STATUS_ERROR, 0u);
  EXPECT_NE(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, 0u);
  EXPECT_EQ(feeder_->feeder().FedCount(), 1u);
  SetHost(nullptr);
  model.armed = false;
  ASSERT_EQ(model_->EnableScan(1), 1);
  ASSERT_EQ(model_->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, 0u);
  ASSERT_EQ(Tick(), 1);
  std::string line;
  EXPECT_EQ(Take(&line), (std::vector<int>{6, 3, 4, 5, 2}));
  EXPECT_EQ(line, CodeLineOf(1));
}

// An enable held from inside a document's events belongs to that event mode and that connection: when
// the mode changes or the connection closes inside the event, it is not carried out afterwards.
TEST_P(FirstSeriesDelivery, HeldEnableIsDroppedAtANewEventModeAndAtTheClose) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "new event mode");
    Connect(std::vector<sim::documents::DocumentFaults>(2));
    SetHost([&](int event, intptr_t) {
      if (event != 3) return;
      EXPECT_EQ(model_->EnableScan(1), 1);
      if (close)
        model_->Closing();
      else
        model_->SetEventMode(1);
    });
    ASSERT_EQ(model_->EnableScan(1), 1);
    ASSERT_EQ(Tick(), 1);
    SetHost(nullptr);
    EXPECT_EQ(Take(), (std::vector<int>{6, 3, 4, 5, 2}));
    // Nothing switched the feeder on again: the second document stays in the hopper.
    NewCommands();
    for (int t = 0; t < 3; ++t) ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(feeder_->feeder().FedCount(), 1u);
    for (const std::vector<uint8_t>& c : NewCommands()) {
      EXPECT_FALSE(c.size() >= 3 && c[0] == 15 && c[1] == 1 && c[2] == 1) << "a feed-on after the event";
    }
    Take();
    model_.reset();
    transport_.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
  }
}

// Hosts that enable the next document inside one of the document's events (2 to 6), with cropping off
// and on: every document raises each of its events once, with its own code line and the very images a
// host enabling between polls receives.
class FirstSeriesHosts : public FirstSeriesDelivery {
 protected:
  struct Document {
    std::map<int, int> counts;  // event: times raised
    std::string codeLine;
    uint64_t images[2] = {0, 0};
  };
  static constexpr int kBetweenPolls = 0;
  static constexpr int kLate = -1;  // between polls, once the document has both its images
  // Feeds `documents` cheques, the host enabling the next inside event `enableIn` (once a document), or
  // kBetweenPolls before every tick, or kLate. With `samplesFirst` the scanner shows each document's
  // samples one status before its images.
  std::vector<Document> Run(size_t documents, int enableIn, bool crop, bool samplesFirst = false) {
    Connect(std::vector<sim::documents::DocumentFaults>(documents),
            std::string("CROP_IMAGE Enable=") + (crop ? "1" : "0") + "\n");
    device_->SetSamplesBeforeImages(samplesFirst);
    std::vector<Document> seen;
    bool enabled = false;  // this document's enable is made
    SetHost([&](int event, intptr_t value) {
      if (seen.empty() || event == 6) {  // a document opens with its samples
        seen.emplace_back();
        enabled = false;
      }
      Document& d = seen.back();
      ++d.counts[event];
      if (event == 3) d.codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
      if (event == 4 || event == 5) d.images[event - 4] = DibHash(reinterpret_cast<void*>(value));
      if (event == enableIn && !enabled) {
        enabled = true;
        EXPECT_EQ(model_->EnableScan(1), 1);
      }
    });
    for (size_t tick = 0; tick < 3 * documents && feeder_->feeder().FedCount() <= documents; ++tick) {
      const bool late = enableIn == kLate && !enabled && !seen.empty() && seen.back().counts[4] > 0 &&
                        seen.back().counts[5] > 0;
      if (tick == 0 || enableIn == kBetweenPolls || late) {
        enabled = true;
        EXPECT_EQ(model_->EnableScan(1), 1);
      }
      EXPECT_EQ(Tick(), 1);
      // The last document's images come with its last status change, in the same tick.
      if (feeder_->feeder().FedCount() == documents && seen.size() == documents &&
          seen.back().counts[4] > 0 && seen.back().counts[5] > 0)
        break;
    }
    SetHost(nullptr);
    Take();
    return seen;
  }

  // Each host of `hosts` against the one enabling between polls on a scanner that shows samples and
  // images at once: every document raises each event once (the status change twice when `samplesFirst`),
  // with its own code line and the same images.
  void Check(bool crop, bool samplesFirst, std::initializer_list<int> hosts) {
    constexpr size_t kDocuments = 3;
    Disconnect();
    const std::vector<Document> reference = Run(kDocuments, kBetweenPolls, crop);
    ASSERT_EQ(reference.size(), kDocuments);
    const int changes = samplesFirst ? 2 : 1;
    for (int enableIn : hosts) {
      SCOPED_TRACE(::testing::Message() << "enabled in " << enableIn);
      Disconnect();
      const std::vector<Document> seen = Run(kDocuments, enableIn, crop, samplesFirst);
      EXPECT_EQ(feeder_->feeder().FedCount(), kDocuments);
      ASSERT_EQ(seen.size(), kDocuments);
      for (size_t i = 0; i < kDocuments; ++i) {
        SCOPED_TRACE(i);
        const Document& d = seen[i];
        // Between polls the host enables once more after the enable held for the last document fed this
        // one: a second enable in a row reads the status twice, and the scanner shows the images by then.
        const int shown = enableIn == kBetweenPolls && i > 0 ? 1 : changes;
        EXPECT_EQ(d.counts, (std::map<int, int>{{2, shown}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
        EXPECT_EQ(d.codeLine, CodeLineOf(i));
        EXPECT_NE(d.images[0], 0u);
        EXPECT_EQ(d.images[0], reference[i].images[0]) << "front";
        EXPECT_EQ(d.images[1], reference[i].images[1]) << "rear";
      }
    }
  }
  void Disconnect() {
    model_.reset();
    transport_.Close();
    platform::driver::DeviceRegistry::Instance().Reset();
    BulkLayer::Reset();
  }
};

TEST_P(FirstSeriesHosts, EnablingInsideEachEventCostsNoDocumentUncropped) {
  Check(false, false, {2, 3, 4, 5, 6});
}

// With cropping on, both images are cropped together and their events follow: a host enabling inside
// the front's event lost the rear's.
TEST_P(FirstSeriesHosts, EnablingInsideEachEventCostsNoDocumentCropped) {
  Check(true, false, {2, 3, 4, 5, 6});
}

// A scanner that shows a document's samples one status before its images: the document raises a status
// change at its samples and another at its images, and an enable made inside any of its events (or
// between the two polls) waits for its images, so every document still comes with its own.
TEST_P(FirstSeriesHosts, SamplesShownBeforeImagesHoldTheEnableUntilTheImages) {
  for (bool crop : {false, true}) {
    SCOPED_TRACE(crop ? "cropped" : "uncropped");
    Check(crop, true, {kBetweenPolls, kLate, 2, 3, 4, 5, 6});
  }
}

// Documents, one in ten with a fault (jam, double feed, unplug, or an image or sample read the driver
// loses), the next enabled as soon as the last came to something. Each fed document, in feed order,
// must have been delivered with its own code line, or reported as its fault.
TEST_P(FirstSeriesDelivery, FaultedSoakAccountsForEveryFedDocument) {
  // Each fault kind in turn, one in ten documents (ZC_SOAK=1 runs the long soak).
  const int kDocuments = testkit::SoakLength(50, 500);
  enum Injected { kNone, kJam, kDoubleFeed, kUnplug, kLostImage, kLostSamples };
  auto injected = [](int i) { return i % 10 == 4 ? static_cast<Injected>(1 + (i / 10) % 5) : kNone; };
  std::vector<sim::documents::DocumentFaults> faults(kDocuments);
  for (int i = 0; i < kDocuments; ++i) {
    faults[static_cast<size_t>(i)].jam = injected(i) == kJam;
    faults[static_cast<size_t>(i)].doubleFeed = injected(i) == kDoubleFeed;
    faults[static_cast<size_t>(i)].unplugMidDocument = injected(i) == kUnplug;
  }
  Connect(faults);

  std::vector<Result> results;
  for (int cycle = 0;
       cycle < kDocuments + 10 && feeder_->feeder().FedCount() < static_cast<size_t>(kDocuments); ++cycle) {
    const size_t fed = feeder_->feeder().FedCount();
    ASSERT_EQ(model_->EnableScan(1), 1);
    const Injected next = injected(static_cast<int>(fed));
    if (next == kLostImage) device_->FailNextDataIn(11, sim::FirstSeriesDevice::DataInFault::kTimeOut);
    if (next == kLostSamples) device_->FailNextDataIn(12, sim::FirstSeriesDevice::DataInFault::kEmpty);
    const Result r = Await();
    if (feeder_->feeder().FedCount() == fed) continue;  // nothing came in
    results.push_back(r);
    if (r.outcome == Outcome::kError) {
      ASSERT_EQ(model_->ClearErrors(), 1);
    }
    if (r.outcome == Outcome::kLinkLost) Reconnect();
  }

  ASSERT_EQ(feeder_->feeder().FedCount(), static_cast<size_t>(kDocuments));
  ASSERT_EQ(results.size(), static_cast<size_t>(kDocuments));
  for (int i = 0; i < kDocuments; ++i) {
    SCOPED_TRACE(i);
    const Result& r = results[static_cast<size_t>(i)];
    switch (injected(i)) {
      case kJam:
        EXPECT_EQ(r.outcome, Outcome::kError);
        EXPECT_EQ(r.status & sim::Qv60xDevice::kJam, sim::Qv60xDevice::kJam);
        break;
      case kDoubleFeed:
        EXPECT_EQ(r.outcome, Outcome::kError);
        EXPECT_EQ(r.status & sim::Qv60xDevice::kDoubleFeed, sim::Qv60xDevice::kDoubleFeed);
        break;
      case kUnplug:
        EXPECT_EQ(r.outcome, Outcome::kLinkLost);
        break;
      default:
        EXPECT_EQ(r.outcome, Outcome::kDelivered);
        EXPECT_EQ(r.codeLine, CodeLineOf(static_cast<size_t>(i)));
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, FirstSeriesDelivery,
                         ::testing::Values(sim::Model::kQv600, sim::Model::kQv605),
                         [](const auto& row) { return row.param == sim::Model::kQv600 ? "Qv600" : "Qv605"; });
INSTANTIATE_TEST_SUITE_P(Models, FirstSeriesHosts, ::testing::Values(sim::Model::kQv600, sim::Model::kQv605),
                         [](const auto& row) { return row.param == sim::Model::kQv600 ? "Qv600" : "Qv605"; });

}  // namespace
}  // namespace qv6::delivery
