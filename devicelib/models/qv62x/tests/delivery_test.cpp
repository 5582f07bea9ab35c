// Every document a QV62x scanner feeds reaches the host or is reported, however soon the host enables the
// next one: a document fed before the next poll although its marks look as the last one's did, errors
// cleared the way each model clears them, and long runs with jams, double feeds, unplugs and refused raw
// reads among the documents, each document accounted for by its code line.
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "qv62x_fixture.h"
#include "sim/documents/expected_image.h"
#include "testkit/support/soak.h"
#include "transport/vendor_request.h"

namespace qv6::testing::delivery {
namespace {

constexpr uint32_t kApiError = 0x8;
constexpr uint32_t kApiDoubleFeed = 0x400;
constexpr uint32_t kApiExitJam = 0x800;
constexpr uint32_t kErrorJam = 0x80;
const char* const kDeviceName = "\\\\.\\KScanDrv-0";

const char* ModelName(sim::Model m) {
  return m == sim::Model::kQv602 ? "Qv602" : m == sim::Model::kQv620 ? "Qv620" : "Qv702";
}

std::string NameOf(const ::testing::TestParamInfo<sim::Model>& info) {
  return ModelName(info.param);
}

class Qv62xDeliveryTest : public Qv62xTest, public ::testing::WithParamInterface<sim::Model> {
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
    uint32_t errors = 0;
  };

  // The code line of the document fed `index`-th; empty when none was.
  std::string CodeLineOf(size_t index) const {
    const auto record = feeder->feeder().RecordOf(index);
    return record ? record->codeLine : std::string();
  }

  // One poll tick as the polling thread runs it.
  int Tick() { return model->LinkCheck() && model->PollStatus(); }

  // A scanner unplugged and back: a new model over the reopened transport, set up as at connection;
  // with `pollFirst` the polling thread ticks once before the program loads its configuration.
  void Reconnect(bool pollFirst = false) {
    model.reset();
    transport.Close();
    platform::driver::DeviceRegistry::Instance().Attach(kDeviceName, device);
    ASSERT_EQ(transport.Open(), 1);
    model = MakeQv62x(GetParam(), transport);
    ASSERT_EQ(model->GetMechConfig(nullptr, 1), 1);
    model->BindEvents(&events);
    model->SetEventMode(1);
    if (pollFirst) {
      ASSERT_EQ(Tick(), 1);
    }
    Configure("");
  }

  // Polls until the document just enabled comes to something: both images (after its code line), an
  // error the caller sees in the status words, or a lost link. The host takes no time between ticks.
  Result Await(int ticks = 4) {
    Result r;
    bool front = false, rear = false;
    for (int t = 0; t < ticks; ++t) {
      if (!Tick()) {
        r.outcome = Outcome::kLinkLost;
        return r;
      }
      for (const RecordedEvent& e : Qv62xEvents()) {
        if (e.event == QV6_EVENT_MICR) r.codeLine = e.codeLine;
        front = front || e.event == QV6_EVENT_FRONT_IMAGE;
        rear = rear || e.event == QV6_EVENT_REAR_IMAGE;
      }
      Qv62xEvents().clear();
      int status = 0, errors = 0;
      if (model->GetStatus(&status, &errors) != 1) {
        r.outcome = Outcome::kLinkLost;
        return r;
      }
      r.status = static_cast<uint32_t>(status);
      r.errors = static_cast<uint32_t>(errors);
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
};

// The host enables the next document as soon as the last one's images came: the scanner takes it in
// before the next poll, and its marks read as the last document's did before that was fetched.
TEST_P(Qv62xDeliveryTest, DocumentFedBeforeTheNextPollIsFetched) {
  Use(GetParam(), 4);
  Configure("");
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Qv62xEvents().clear();
    ASSERT_EQ(model->EnableScan(1), 1);
    ASSERT_EQ(Tick(), 1);
    EXPECT_EQ(RecordedOrder(), kDocumentEvents);
    const RecordedEvent* line = Event(QV6_EVENT_MICR);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->codeLine, CodeLineOf(i));
  }
  // With the hopper empty the marks drop: one status change, then quiet.
  Qv62xEvents().clear();
  ASSERT_EQ(model->EnableScan(1), 1);
  ASSERT_EQ(Tick(), 1);
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(RecordedOrder(), (std::vector<int>{QV6_EVENT_STATUS}));
}

// A status reply that comes back garbled (framed as some other block) is no status and no lost link:
// nothing comes of it, and the next tick fetches the document whole with its own code line.
TEST_P(Qv62xDeliveryTest, GarbledStatusReplyIsReadAgain) {
  Use(GetParam(), 1);
  Configure("");
  ASSERT_EQ(model->EnableScan(1), 1);
  Qv62xEvents().clear();
  for (int tick = 0; tick < 3; ++tick) {
    // The tick's first call is its status read.
    platform::driver::DeviceRegistry::Instance().AddFault(kDeviceName,
                                                          {.kind = platform::driver::FaultKind::kGarbage});
    EXPECT_EQ(Tick(), 1) << "tick " << tick;
  }
  EXPECT_TRUE(RecordedOrder().empty());
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(RecordedOrder(), kDocumentEvents);
  ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
  EXPECT_EQ(Event(QV6_EVENT_MICR)->codeLine, CodeLineOf(0));
}

// A status reply garbled inside behind its framing may show a fault the scanner never had and none of the
// document's data (the found case: status word 0x193E with the error bit, states 138 and 208): the document
// in flight does not end on it, since the next read shows no fault. The host's enable after that status
// change, from its own thread or inside its event 2, waits for the document, which comes whole with its own
// code line, then the next one; no error shows.
TEST_P(Qv62xDeliveryTest, GarbledFaultEndsNoDocument) {
  constexpr size_t kFraming = 4;
  constexpr size_t kDataBytes = 23;
  constexpr size_t kImageState = kFraming + 6;
  constexpr size_t kMicrState = kFraming + 16;
  for (bool inEvent : {false, true}) {
    SCOPED_TRACE(inEvent ? "enabled inside its event 2" : "enabled from the host's thread");
    Use(GetParam(), 2);
    Configure("");
    auto garbled = std::make_shared<int>(0);
    // The first status reply that shows the fed document's data.
    auto edit = [garbled](uint32_t code, std::span<uint8_t> reply) {
      if (code != kIoctlVendorRequest || reply.size() != kFraming + kDataBytes ||
          platform::bytes::GetBe16(reply.data()) != kBlockStatus || reply[kImageState] != qv62x::kDataReady ||
          (*garbled)++ != 0)
        return;
      reply[kFraming + 1] |= kApiError;
      reply[kImageState] = 208;
      reply[kMicrState] = 138;
    };
    ASSERT_EQ(EditedReplies::Interpose(kDeviceName, transport, device, edit), 1);
    for (int e = QV6_EVENT_STATUS; e <= QV6_EVENT_MICR_SAMPLES; ++e) events.Set(e, &RecordAndAct, nullptr);
    bool enabled = false;
    struct Quiet {
      ~Quiet() { HostInEvent() = nullptr; }
    } quiet;
    HostInEvent() = [&](int event, intptr_t) {
      if (!inEvent || event != QV6_EVENT_STATUS || enabled) return;
      enabled = true;
      EXPECT_EQ(model->EnableScan(1), 1);
    };
    ASSERT_EQ(model->EnableScan(1), 1);
    ASSERT_EQ(Tick(), 1);
    ASSERT_GT(*garbled, 0) << "the garbled reply never came";
    if (!inEvent) {
      ASSERT_EQ(model->EnableScan(1), 1);
    }
    for (int tick = 0; tick < 6; ++tick) ASSERT_EQ(Tick(), 1);
    std::vector<std::string> lines;
    int fronts = 0, rears = 0;
    for (const RecordedEvent& e : Recorded()) {
      if (e.event == QV6_EVENT_MICR) lines.push_back(e.codeLine);
      fronts += e.event == QV6_EVENT_FRONT_IMAGE ? 1 : 0;
      rears += e.event == QV6_EVENT_REAR_IMAGE ? 1 : 0;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{CodeLineOf(0), CodeLineOf(1)}));
    EXPECT_EQ(fronts, 2);
    EXPECT_EQ(rears, 2);
    ExpectDeviceError(*model, false);
  }
}

// A host that polls, without events, takes the code line and then the images through the getters; the
// image getter's status read carries the counts its fetch reads the raw data with. Garbled there, or in
// the read after it, the counts do not repeat: the getters give no image and the status words the device
// error, and the next document comes whole.
TEST_P(Qv62xDeliveryTest, PollingHostGetsNoImagesOfCountsThatDoNotRepeat) {
  for (int garbled : {1, 2}) {  // reply 0 is the code-line getter's status read
    SCOPED_TRACE("ready reply " + std::to_string(garbled));
    Use(GetParam(), 2);
    Configure("");
    model->SetEventMode(0);
    auto ready = std::make_shared<int>(0);
    ASSERT_EQ(EditedReplies::Interpose(kDeviceName, transport, device,
                                       GarbledStatusCount(StatusCount::kLines, -100, garbled, ready)),
              1);
    ASSERT_EQ(model->EnableScan(1), 1);
    const char* line = model->GetMicrCodelinePtr();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), CodeLineOf(0));
    EXPECT_EQ(model->GetFrontImageDIBPtr(), nullptr);
    EXPECT_EQ(model->GetRearImageDIBPtr(), nullptr);
    EXPECT_GT(*ready, garbled) << "the garbled reply never came";
    int status = 0, errors = 0;
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & kApiError, kApiError);
    EXPECT_EQ(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, QV6_ERRORS_DEVICE);

    ASSERT_EQ(model->EnableScan(1), 1);
    line = model->GetMicrCodelinePtr();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::string(line), CodeLineOf(1));
    const std::array<const void*, 2> dibs = {model->GetFrontImageDIBPtr(), model->GetRearImageDIBPtr()};
    const auto expected = feeder->feeder().ExpectedImages(1, 200);  // once the scanner sent the data
    ASSERT_TRUE(expected.has_value());
    for (int side = 0; side < 2; ++side) {
      const void* dib = dibs[static_cast<size_t>(side)];
      ASSERT_NE(dib, nullptr) << "side " << side;
      const sim::documents::ExpectedImage held = sim::documents::ReadPackedDib(dib);
      const sim::documents::ExpectedImage& want = (*expected)[static_cast<size_t>(side)];
      EXPECT_EQ(held.width, want.width) << "side " << side;
      EXPECT_EQ(held.height, want.height) << "side " << side;
      EXPECT_TRUE(held.pixels == want.pixels) << "side " << side;
    }
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & kApiError, 0u);
  }
}

// A sample read the driver fails while the scanner still shows its samples ready: the document raised
// its events 6 and 3 (with no code line) once, and the ticks after it raise them no more.
TEST_P(Qv62xDeliveryTest, FailedSampleReadRaisesItsEventsOnce) {
  Use(GetParam(), 2);
  Configure("");
  ASSERT_EQ(model->EnableScan(1), 1);
  Qv62xEvents().clear();
  // The tick's status read goes through; the sample request after it fails.
  platform::driver::DeviceRegistry::Instance().AddFault(
      kDeviceName,
      {.kind = platform::driver::FaultKind::kFail, .on = platform::driver::CallKind::kControl, .skip = 1});
  ASSERT_EQ(Tick(), 1);
  EXPECT_EQ(RecordedOrder(), kDocumentEvents);
  ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
  EXPECT_EQ(Event(QV6_EVENT_MICR)->codeLine, "");
  Qv62xEvents().clear();
  for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(Tick(), 1);
  for (int e : RecordedOrder()) EXPECT_EQ(e, QV6_EVENT_STATUS) << "event " << e << " again";
  ASSERT_EQ(model->EnableScan(1), 1);
  const Result next = Await();
  EXPECT_EQ(next.outcome, Outcome::kDelivered);
  EXPECT_EQ(next.codeLine, CodeLineOf(1));
}

// A status reply the driver cuts short (its first 13 of 27 bytes) leaves the fields behind the cut 0: it
// shows the fed document's raw data ready and not its samples, and a second read does not repeat its
// counts, so the document ends at that tick with the device error. The samples the scanner still offers
// are that document's: fetched at a later tick, its events 6 and 3 would come after the event 2 that ended
// it. The host, inside that event 2 or from its own thread, gets none of its pieces after it, and the next
// document comes whole with its own code line (the set-aside samples are not handed over as its).
TEST_P(Qv62xDeliveryTest, DocumentEndedByAShortStatusReplyRaisesNoPieceAfter) {
  for (bool inEvent : {false, true}) {
    SCOPED_TRACE(inEvent ? "enabled inside its event 2" : "enabled from the host's thread");
    Use(GetParam(), 2);
    Configure("");
    for (int e = QV6_EVENT_STATUS; e <= QV6_EVENT_MICR_SAMPLES; ++e) events.Set(e, &RecordAndAct, nullptr);
    bool enabled = false;
    struct Quiet {
      ~Quiet() { HostInEvent() = nullptr; }
    } quiet;
    HostInEvent() = [&](int event, intptr_t) {
      if (!inEvent || event != QV6_EVENT_STATUS || enabled) return;
      ExpectDeviceError(*model, true);
      enabled = true;
      EXPECT_EQ(model->EnableScan(1), 1);
    };
    ASSERT_EQ(model->EnableScan(1), 1);
    Qv62xEvents().clear();
    // The tick's first call is its status read.
    platform::driver::DeviceRegistry::Instance().AddFault(kDeviceName,
                                                          {.kind = platform::driver::FaultKind::kShort,
                                                           .on = platform::driver::CallKind::kControl,
                                                           .bytes = 13});
    ASSERT_EQ(Tick(), 1);
    ASSERT_FALSE(RecordedOrder().empty());
    EXPECT_EQ(RecordedOrder().front(), QV6_EVENT_STATUS) << "a piece came before the document's end";
    if (!inEvent) {
      ExpectDeviceError(*model, true);
      for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(Tick(), 1);
      for (int e : RecordedOrder()) EXPECT_EQ(e, QV6_EVENT_STATUS) << "event " << e << " after the end";
      Qv62xEvents().clear();
      ASSERT_EQ(model->EnableScan(1), 1);
    }
    for (int tick = 0; tick < 4; ++tick) ASSERT_EQ(Tick(), 1);
    // From the next document's first piece on: that document whole, once.
    const std::vector<int> order = RecordedOrder();
    const auto first = std::find_if(order.begin(), order.end(), [](int e) { return e != QV6_EVENT_STATUS; });
    std::vector<int> next(first, order.end());
    // The hopper empty after it, the marks drop: status changes only.
    while (next.size() > kDocumentEvents.size() && next.back() == QV6_EVENT_STATUS) next.pop_back();
    EXPECT_EQ(next, kDocumentEvents);
    std::vector<std::string> lines;
    for (const RecordedEvent& e : Recorded()) {
      if (e.event == QV6_EVENT_MICR) lines.push_back(e.codeLine);
    }
    EXPECT_EQ(lines, std::vector<std::string>{CodeLineOf(1)});
    ExpectDeviceError(*model, false);
  }
}

// One document as the host saw it: its events in order, its code line, the status words inside its first
// event 2 and its images as they were when handed over.
struct SeenDocument {
  std::vector<int> events;
  std::string codeLine;
  uint32_t status = 0;
  uint32_t errors = 0;
  std::array<sim::documents::ExpectedImage, 2> images;
};

// Hosts: 2, 3 or 6 enable the next document inside that event of this one; kRightAfter between two
// ticks once the document's status change came; kLate one idle tick later.
constexpr int kRightAfter = 0;
constexpr int kLate = -1;

// A model and a host.
class Qv62xHostTest : public Qv62xTest, public ::testing::WithParamInterface<std::tuple<sim::Model, int>> {
 protected:
  void TearDown() override {
    HostInEvent() = nullptr;
    Qv62xTest::TearDown();
  }
  int Tick() { return model->LinkCheck() && model->PollStatus(); }
  std::string CodeLineOf(size_t index) const {
    const auto record = feeder->feeder().RecordOf(index);
    return record ? record->codeLine : std::string();
  }

  // Feeds `documents` cheques with the host of `enableIn`; `inMicr(i)` runs inside document i's code-line
  // event, after the samples were read and before its raw data is.
  // `atStart` runs once the first document was enabled, before the first tick.
  std::vector<SeenDocument> Run(
      size_t documents, const std::function<void(size_t)>& inMicr,
      const std::function<void()>& atStart = [] {}) {
    const int enableIn = std::get<1>(GetParam());
    Use(std::get<0>(GetParam()), static_cast<int>(documents));
    Configure("");
    for (int e = QV6_EVENT_STATUS; e <= QV6_EVENT_MICR_SAMPLES; ++e) events.Set(e, &RecordAndAct, nullptr);
    std::vector<SeenDocument> seen;
    bool enabled = false;  // the host enabled after the last document
    int idle = 0;          // ticks since the last document's status change
    HostInEvent() = [&](int event, intptr_t value) {
      if (event == QV6_EVENT_MICR_SAMPLES || seen.empty()) {
        seen.emplace_back();
        enabled = false;
        idle = 0;
      }
      SeenDocument& d = seen.back();
      d.events.push_back(event);
      if (event == QV6_EVENT_MICR) {
        d.codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
        inMicr(seen.size() - 1);
      }
      if (event == QV6_EVENT_FRONT_IMAGE || event == QV6_EVENT_REAR_IMAGE)
        d.images[event == QV6_EVENT_FRONT_IMAGE ? 0 : 1] =
            sim::documents::ReadPackedDib(reinterpret_cast<const void*>(value));
      if (event == QV6_EVENT_STATUS && std::ranges::count(d.events, QV6_EVENT_STATUS) == 1) {
        int status = 0, errors = 0;
        EXPECT_EQ(model->GetStatus(&status, &errors), 1);
        d.status = static_cast<uint32_t>(status);
        d.errors = static_cast<uint32_t>(errors);
      }
      if (event == enableIn && !enabled) {
        enabled = true;
        EXPECT_EQ(model->EnableScan(1), 1);
      }
    };
    EXPECT_EQ(model->EnableScan(1), 1);
    atStart();
    for (size_t tick = 0; tick < 4 * documents + 4; ++tick) {
      EXPECT_EQ(Tick(), 1);
      const bool ended = !seen.empty() && std::ranges::count(seen.back().events, QV6_EVENT_STATUS) > 0;
      if (enableIn <= 0 && ended && !enabled && idle++ == (enableIn == kLate ? 1 : 0)) {
        enabled = true;
        EXPECT_EQ(model->EnableScan(1), 1);
      }
    }
    HostInEvent() = nullptr;
    return seen;
  }

  // What a document must have come to.
  struct Want {
    bool images = true;    // its events 4 and 5, with both sides the simulator sent
    bool codeLine = true;  // its own code line, else none
    bool error = false;    // the device error at its status change, else no error
  };
  // Each document's events up to its first status change are the document's, and only status changes
  // follow (the document never comes back with more of its events).
  void ExpectDocument(const SeenDocument& d, size_t index, const Want& want) {
    const auto first = std::ranges::find(d.events, QV6_EVENT_STATUS);
    ASSERT_NE(first, d.events.end()) << "no status change";
    const std::vector<int> withoutImages{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_STATUS};
    EXPECT_EQ(std::vector<int>(d.events.begin(), first + 1), want.images ? kDocumentEvents : withoutImages);
    for (auto e = first; e != d.events.end(); ++e) EXPECT_EQ(*e, QV6_EVENT_STATUS) << "event after its 2";
    EXPECT_EQ(d.codeLine, want.codeLine ? CodeLineOf(index) : "");
    EXPECT_EQ((d.status & kApiError) != 0, want.error) << std::hex << d.status;
    EXPECT_EQ(d.errors & QV6_ERRORS_DEVICE, want.error ? QV6_ERRORS_DEVICE : 0u) << std::hex << d.errors;
    if (!want.images) return;
    const auto expected = feeder->feeder().ExpectedImages(index, 200);
    ASSERT_TRUE(expected.has_value());
    for (size_t side = 0; side < 2; ++side) {
      EXPECT_EQ(d.images[side].width, (*expected)[side].width) << "side " << side;
      EXPECT_EQ(d.images[side].height, (*expected)[side].height) << "side " << side;
      EXPECT_TRUE(d.images[side].pixels == (*expected)[side].pixels) << "side " << side;
    }
  }
};

// The raw read of the first document meets a fault (armed once its samples were read; a request fault lets
// the status read that confirms the counts through, so it hits that document's raw read and its one
// repetition). A read that fails once is repeated in the same tick and the document comes whole; one that
// fails both times ends the document at once: its status change carries the device error, it raises no
// image event then or later, and the next document (enabled inside one of its events, right after it or
// late) comes whole.
TEST_P(Qv62xHostTest, FailedRawReadIsRepeatedOnceElseTheDocumentEndsWithItsError) {
  using platform::driver::CallKind;
  using platform::driver::FaultKind;
  struct Case {
    const char* name;
    platform::driver::Fault fault;
    int refusals;  // raw requests the scanner refuses instead
    bool lost;
  } cases[] = {
      {"request fails once",
       {.kind = FaultKind::kFail, .on = CallKind::kControl, .code = kIoctlVendorRequest, .skip = 1},
       0,
       false},
      {"scanner refuses it once", {.count = 0}, 1, false},
      {"request fails twice",
       {.kind = FaultKind::kFail,
        .on = CallKind::kControl,
        .code = kIoctlVendorRequest,
        .skip = 1,
        .count = 2},
       0,
       true},
      {"request unanswered twice",
       {.kind = FaultKind::kNoAnswer,
        .on = CallKind::kControl,
        .code = kIoctlVendorRequest,
        .skip = 1,
        .count = 2},
       0,
       true},
      {"request moves nothing twice",
       {.kind = FaultKind::kZeroBytes,
        .on = CallKind::kControl,
        .code = kIoctlVendorRequest,
        .skip = 1,
        .count = 2},
       0,
       true},
      {"scanner refuses it twice", {.count = 0}, 2, true},
      // The scanner lets go of the data once it was asked for: a transfer lost after that is lost for good.
      {"data fails", {.kind = FaultKind::kFail, .on = CallKind::kControl, .code = kIoctlPipeRead}, 0, true},
      {"data moves nothing",
       {.kind = FaultKind::kZeroBytes, .on = CallKind::kControl, .code = kIoctlPipeRead},
       0,
       true},
      {"data in short pieces",
       {.kind = FaultKind::kShort,
        .on = CallKind::kControl,
        .code = kIoctlPipeRead,
        .count = 3,
        .bytes = 4096},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<SeenDocument> seen = Run(2, [&](size_t i) {
      if (i != 0) return;
      if (c.refusals != 0) {
        device->RefuseRawReads(c.refusals);
      } else {
        platform::driver::DeviceRegistry::Instance().AddFault(kDeviceName, c.fault);
      }
    });
    EXPECT_EQ(feeder->feeder().FedCount(), 2u);
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(i);
      const bool lost = i == 0 && c.lost;
      ExpectDocument(seen[i], i, {.images = !lost, .error = lost});
    }
  }
}

// A status reply garbled inside, behind its intact framing: one of the counts that size the raw read and
// place each side's lines in it is off, in the tick's status read that shows the document ready or in the
// read after it. Taken as they came, fewer lines or a shorter lead-in, sensor distance or trailing track
// read part of the data as the whole document, or another part of it. Counts that a second status read
// does not repeat belong to no document: it ends in that tick with its error, its code line and no image
// event, however the host enables the next one, and the next document comes whole.
TEST_P(Qv62xHostTest, StatusCountsThatDoNotRepeatEndTheDocumentWithItsError) {
  const struct Field {
    const char* name;
    StatusCount count;
    int delta;
  } fields[] = {{"fewer lines", StatusCount::kLines, -100},
                {"shorter sensor distance", StatusCount::kDistance, -20},
                {"shorter lead-in", StatusCount::kLeadIn, -6},
                {"fewer trailing lines", StatusCount::kTrailing, -20}};
  for (const Field& f : fields) {
    for (int garbled : {0, 1}) {
      SCOPED_TRACE(std::string(f.name) + " in ready reply " + std::to_string(garbled));
      auto ready = std::make_shared<int>(0);
      const std::vector<SeenDocument> seen = Run(
          2, [](size_t) {},
          [&] {
            ASSERT_EQ(EditedReplies::Interpose(kDeviceName, transport, device,
                                               GarbledStatusCount(f.count, f.delta, garbled, ready)),
                      1);
          });
      EXPECT_GT(*ready, garbled) << "the garbled reply never came";
      EXPECT_EQ(feeder->feeder().FedCount(), 2u);
      ASSERT_EQ(seen.size(), 2u);
      for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectDocument(seen[i], i, {.images = i != 0, .error = i == 0});
      }
    }
  }
}

// A raw read that keeps failing: each document ends with its error in the tick it was read, the ticks
// after it raise nothing of it, and the host's next enable (held from inside its events, or made after
// it) feeds on; once the reads work again the next document comes whole.
TEST_P(Qv62xHostTest, RawReadThatKeepsFailingEndsEachDocument) {
  const std::vector<SeenDocument> seen = Run(4, [&](size_t i) { device->RefuseRawReads(i < 2 ? 1000 : 0); });
  EXPECT_EQ(feeder->feeder().FedCount(), 4u);
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    const bool lost = i < 2;
    ExpectDocument(seen[i], i, {.images = !lost, .error = lost});
  }
}

// The first document's sample read meets a fault (the tick's first device request is its status read,
// the second the sample request; the samples are the tick's first pipe read). Samples that never came
// leave the cheque without its code line: its images still come, and its status change carries the
// device error. Samples that come in short pieces come whole. As the last document, with nothing left in
// the hopper for the host's next enable: the scanner may still offer the samples that never came, and
// they are that document's, not a new one's (their events come once).
TEST_P(Qv62xHostTest, LostSamplesAreADeviceErrorAtTheStatusChange) {
  struct Case {
    std::string name;
    platform::driver::Fault fault;
    bool lost;
  };
  std::vector<Case> cases;
  for (const NamedFault& f : LostSampleFaults(1)) cases.push_back({f.name, f.fault, true});
  cases.push_back({"samples in short pieces",
                   {.kind = platform::driver::FaultKind::kShort,
                    .on = platform::driver::CallKind::kControl,
                    .code = kIoctlPipeRead,
                    .count = 16,
                    .bytes = 4096},
                   false});
  for (const Case& c : cases) {
    for (const size_t documents : {size_t{2}, size_t{1}}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(documents) + " documents");
      const std::vector<SeenDocument> seen = Run(
          documents, [](size_t) {},
          [&] { platform::driver::DeviceRegistry::Instance().AddFault(kDeviceName, c.fault); });
      EXPECT_EQ(feeder->feeder().FedCount(), documents);
      ASSERT_EQ(seen.size(), documents);
      for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const bool lost = i == 0 && c.lost;
        ExpectDocument(seen[i], i, {.codeLine = !lost, .error = lost});
      }
    }
  }
}

// Each model clears a double feed its own way (the QV602 and QV620 by stopping the feeder, the QV702 with
// command 8); afterwards the scanner feeds again.
TEST_P(Qv62xDeliveryTest, DoubleFeedIsClearedAndTheNextDocumentScans) {
  Use(GetParam(), 0);
  Configure("");
  sim::documents::Document twoSheets = sim::documents::MakeCheque(61);
  twoSheets.faults.doubleFeed = true;
  feeder->Push(std::move(twoSheets));
  feeder->Push(sim::documents::MakeCheque(62));
  ASSERT_EQ(model->EnableScan(1), 1);
  const Result fault = Await();
  ASSERT_EQ(fault.outcome, Outcome::kError);
  EXPECT_EQ(fault.status & kApiDoubleFeed, kApiDoubleFeed);
  ASSERT_EQ(model->ClearErrors(), 1);
  int status = 0, errors = 0;
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status) & (kApiError | kApiDoubleFeed), 0u);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(model->EnableScan(1), 1);
  const Result next = Await();
  EXPECT_EQ(next.outcome, Outcome::kDelivered);
  EXPECT_EQ(next.codeLine, CodeLineOf(1));
}

// A jam is reported in the words, by the host's own check where it runs, else by the scanner's
// photo-out test (exit-jam bit); once cleared, the scanner feeds again.
TEST_P(Qv62xDeliveryTest, JamIsReportedAndTheNextDocumentScans) {
  Use(GetParam(), 0);
  Configure("");
  sim::documents::Document jammed = sim::documents::MakeCheque(71);
  jammed.faults.jam = true;
  feeder->Push(std::move(jammed));
  feeder->Push(sim::documents::MakeCheque(72));
  ASSERT_EQ(model->EnableScan(1), 1);
  const Result fault = Await();
  ASSERT_EQ(fault.outcome, Outcome::kError);
  if (model->jamCheckActive()) {
    EXPECT_EQ(fault.errors & kErrorJam, kErrorJam);
  } else {
    EXPECT_EQ(fault.status & kApiExitJam, kApiExitJam);
  }
  ASSERT_EQ(model->ClearErrors(), 1);
  if (!model->jamCheckActive()) {
    // The scanner's words clear with its errors (the host's own verdict lasts until the next enable).
    int status = 0, errors = 0;
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & (kApiError | kApiExitJam), 0u);
    EXPECT_EQ(errors, 0);
  }
  ASSERT_EQ(model->EnableScan(1), 1);
  const Result next = Await();
  EXPECT_EQ(next.outcome, Outcome::kDelivered);
  EXPECT_EQ(next.codeLine, CodeLineOf(1));
}

// The scanner is unplugged with a document inside and plugged in again; the polling thread reads its
// status before the program loads the configuration. The next document must still show as a change.
TEST_P(Qv62xDeliveryTest, DocumentAfterAReplugIsFetched) {
  Use(GetParam(), 0);
  Configure("");
  sim::documents::Document lost = sim::documents::MakeCheque(81);
  lost.faults.unplugMidDocument = true;
  feeder->Push(std::move(lost));
  feeder->Push(sim::documents::MakeCheque(82));
  ASSERT_EQ(model->EnableScan(1), 1);
  ASSERT_EQ(Await().outcome, Outcome::kLinkLost);
  Reconnect(true);
  Qv62xEvents().clear();
  ASSERT_EQ(model->EnableScan(1), 1);
  const Result next = Await();
  EXPECT_EQ(next.outcome, Outcome::kDelivered);
  EXPECT_EQ(next.codeLine, CodeLineOf(1));
}

// Documents, one in ten with a fault (jam, double feed, unplug, or a raw read the driver refuses),
// the next enabled as soon as the last came to something. Each fed document, in feed order, must have
// been delivered with its own code line, or reported as its fault.
TEST_P(Qv62xDeliveryTest, FaultedSoakAccountsForEveryFedDocument) {
  // Each fault kind in turn, one in ten documents (ZC_SOAK=1 runs the long soak).
  const int kDocuments = testkit::SoakLength(40, 400);
  enum Injected { kNone, kJam, kDoubleFeed, kUnplug, kRefusedRead };
  auto injected = [](int i) { return i % 10 == 4 ? static_cast<Injected>(1 + (i / 10) % 4) : kNone; };
  Use(GetParam(), 0);
  Configure("");
  const bool jamCheck = model->jamCheckActive();
  for (int i = 0; i < kDocuments; ++i) {
    sim::documents::Document d = sim::documents::MakeCheque(1000 + static_cast<uint32_t>(i));
    d.faults.jam = injected(i) == kJam;
    d.faults.doubleFeed = injected(i) == kDoubleFeed;
    d.faults.unplugMidDocument = injected(i) == kUnplug;
    feeder->Push(std::move(d));
  }

  std::vector<Result> results;
  for (int cycle = 0; cycle < kDocuments + 10 && feeder->feeder().Waiting() > 0; ++cycle) {
    const size_t fed = feeder->feeder().FedCount();
    ASSERT_EQ(model->EnableScan(1), 1);
    if (feeder->feeder().FedCount() == fed) continue;
    if (injected(static_cast<int>(fed)) == kRefusedRead) device->RefuseRawReads(1);
    const Result r = Await();
    results.push_back(r);
    if (r.outcome == Outcome::kError) {
      ASSERT_EQ(model->ClearErrors(), 1);
    }
    if (r.outcome == Outcome::kLinkLost) Reconnect();
  }

  ASSERT_EQ(feeder->feeder().FedCount(), static_cast<size_t>(kDocuments));
  ASSERT_EQ(results.size(), static_cast<size_t>(kDocuments));
  for (int i = 0; i < kDocuments; ++i) {
    SCOPED_TRACE(i);
    const Result& r = results[static_cast<size_t>(i)];
    switch (injected(i)) {
      case kJam:
        // The host's check names it in the error word, the scanner's photo-out test in the status word.
        EXPECT_EQ(r.outcome, Outcome::kError);
        if (jamCheck) {
          EXPECT_EQ(r.errors & kErrorJam, kErrorJam);
        } else {
          EXPECT_EQ(r.status & kApiExitJam, kApiExitJam);
        }
        continue;
      case kDoubleFeed:
        EXPECT_EQ(r.outcome, Outcome::kError);
        EXPECT_EQ(r.status & kApiDoubleFeed, kApiDoubleFeed);
        continue;
      case kUnplug:
        EXPECT_EQ(r.outcome, Outcome::kLinkLost);
        continue;
      default:
        break;
    }
    EXPECT_EQ(r.outcome, Outcome::kDelivered);
    EXPECT_EQ(r.codeLine, CodeLineOf(static_cast<size_t>(i)));
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Qv62xDeliveryTest,
                         ::testing::Values(sim::Model::kQv602, sim::Model::kQv620, sim::Model::kQv702),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(
    ModelsAndHosts, Qv62xHostTest,
    ::testing::Combine(::testing::Values(sim::Model::kQv602, sim::Model::kQv620, sim::Model::kQv702),
                       ::testing::Values(kRightAfter, kLate, int{QV6_EVENT_STATUS}, int{QV6_EVENT_MICR},
                                         int{QV6_EVENT_MICR_SAMPLES})),
    [](const ::testing::TestParamInfo<std::tuple<sim::Model, int>>& row) {
      const int at = std::get<1>(row.param);
      return std::string(ModelName(std::get<0>(row.param))) + (at == kRightAfter ? "RightAfter"
                                                               : at == kLate
                                                                   ? "Late"
                                                                   : "InEvent" + std::to_string(at));
    });

}  // namespace
}  // namespace qv6::testing::delivery
