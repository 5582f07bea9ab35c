// Faults on the later series' document path (QV630, QV9120, QV640): a jam, a double feed, an unplug in the
// middle of a document and a failing image fetch give the status and error bits and events they should,
// and the next document comes through whole.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>

#include "devicelib/models/later/tests/edited_replies.h"
#include "driver/device_registry.h"
#include "platform/byte_order.h"
#include "qv6/later/status_words.h"
#include "qv6/qv64x/qv640_model.h"
#include "qv6/qv9120/qv9120_model.h"
#include "scan_fixture.h"
#include "sim/documents/document.h"
#include "transport/vendor_request.h"

namespace qv6::testing {
namespace {

sim::documents::Document Cheque(uint32_t seed, bool jam, bool doubleFeed, bool unplug) {
  sim::documents::Document d = sim::documents::MakeCheque(seed);
  d.faults.jam = jam;
  d.faults.doubleFeed = doubleFeed;
  d.faults.unplugMidDocument = unplug;
  return d;
}

class ScanFaults : public ScanTest {
 protected:
  // A scanner of the series with an empty hopper.
  void UseSeries(sim::Model which) {
    if (which == sim::Model::kQv9120) {
      Use<Qv9120>(which, {}, 0, true);
    } else if (which == sim::Model::kQv640) {
      Use<Qv640>(which, {}, 0);
    } else {
      Use<Qv630>(which, {}, 0);
    }
  }
};

TEST_F(ScanFaults, JamAndDoubleFeedStopWithTheirBitsAndTheNextDocumentWorks) {
  struct Case {
    sim::Model model;
    bool jam;
    uint32_t status;  // besides Connected and Error
    uint32_t error;
  } cases[] = {{sim::Model::kQv630, true, QV6_STATUS_EXIT_JAM, 0x80},
               {sim::Model::kQv630, false, QV6_STATUS_DOUBLE_FEED, 0x40},
               {sim::Model::kQv9120, true, QV6_STATUS_EXIT_JAM, 0x80},
               {sim::Model::kQv9120, false, QV6_STATUS_DOUBLE_FEED, 0x40},
               {sim::Model::kQv640, true, QV6_STATUS_EXIT_JAM, 0x80},
               {sim::Model::kQv640, false, QV6_STATUS_DOUBLE_FEED, 0x40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::Info(c.model).modelText);
    UseSeries(c.model);
    Configure("");
    feeder->Push(Cheque(11, c.jam, !c.jam, false));
    feeder->Push(Cheque(12, false, false, false));

    EXPECT_EQ(FeedOne(), std::vector<int>{QV6_EVENT_STATUS}) << "jam " << c.jam;
    int status = 0, errors = 0;
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & (QV6_STATUS_ERROR | c.status), QV6_STATUS_ERROR | c.status);
    EXPECT_EQ(static_cast<uint32_t>(errors), c.error);
    EXPECT_EQ(model->GetFrontImageDIBPtr(), nullptr);

    ASSERT_EQ(model->ClearErrors(), 1);
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & (QV6_STATUS_ERROR | c.status), 0u);
    EXPECT_EQ(FeedOne(), kDocumentEvents) << "jam " << c.jam;
    EXPECT_NE(Event(QV6_EVENT_MICR)->codeLine, "");
    EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);
  }
}

// A front whose fetch the driver fails is missing from the document: the caller gets the rear's event
// but must see the document is incomplete, as a device error, until it enables the next one.
TEST_F(ScanFaults, FailedFrontFetchIsADeviceErrorUntilTheNextEnable) {
  struct Case {
    sim::Model model;
    const char* keys;
  } cases[] = {{sim::Model::kQv630, ""},
               {sim::Model::kQv630, "CROP_IMAGE Enable=0\r\n"},
               {sim::Model::kQv9120, ""},
               {sim::Model::kQv640, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::Info(c.model).modelText) + " " + c.keys);
    UseSeries(c.model);
    Configure(c.keys);
    sim::documents::Document failing = sim::documents::MakeCheque(31);
    failing.faults.frontTransferFails = true;
    feeder->Push(std::move(failing));
    feeder->Push(Cheque(32, false, false, false));

    EXPECT_EQ(FeedOne(), (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_REAR_IMAGE,
                                           QV6_EVENT_STATUS}));
    int status = 0, errors = 0;
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & QV6_STATUS_ERROR, QV6_STATUS_ERROR);
    EXPECT_EQ(static_cast<uint32_t>(errors), QV6_ERRORS_DEVICE);
    EXPECT_EQ(model->GetFrontImageDIBPtr(), nullptr);
    EXPECT_NE(model->GetRearImageDIBPtr(), nullptr);

    // The next enable is not refused for it, and the next document is whole and without error.
    EXPECT_EQ(FeedOne(), kDocumentEvents);
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & QV6_STATUS_ERROR, 0u);
    EXPECT_EQ(errors, 0);
    EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);
  }
}

TEST_F(ScanFaults, UnplugMidDocumentLosesTheLinkAndTheReconnectedScannerScans) {
  for (sim::Model which : {sim::Model::kQv630, sim::Model::kQv9120, sim::Model::kQv640}) {
    SCOPED_TRACE(sim::Info(which).modelText);
    UseSeries(which);
    Configure("");
    feeder->Push(Cheque(21, false, false, true));
    feeder->Push(Cheque(22, false, false, false));
    ASSERT_EQ(model->EnableScan(1), 1);
    // The poll tick's status read finds the scanner gone: the connection ends.
    EXPECT_EQ(model->PollStatus(), 0);
    EXPECT_FALSE(platform::driver::DeviceRegistry::Instance().IsAttached(feeder->options().deviceName));

    // Plugged in again, the connection builds a new model over a reopened transport.
    model.reset();
    transport.Close();
    platform::driver::DeviceRegistry::Instance().Attach(feeder->options().deviceName, device);
    ASSERT_EQ(transport.Open(), 1);
    if (which == sim::Model::kQv9120) {
      model = std::make_unique<Qv9120>(transport);
    } else if (which == sim::Model::kQv640) {
      model = std::make_unique<Qv640>(transport);
    } else {
      model = std::make_unique<Qv630>(transport);
    }
    model->BindEvents(&events);
    model->SetEventMode(1);
    Configure("");
    EXPECT_EQ(FeedOne(), kDocumentEvents);
    auto fed = std::make_unique<sim::Qv63xDocumentFeeder::Fed>();
    ASSERT_TRUE(feeder->Find(model->expectedSequence(), fed.get()));
    EXPECT_EQ(fed->document->seed, 22u);
  }
}

// A status reply that comes back garbled (framed as some other block) is no status and no lost link: no
// block takes its bytes, no event comes of it, and the next tick fetches the document the scanner holds,
// whole and as its own.
TEST_F(ScanFaults, GarbledStatusReplyIsReadAgainAndOverwritesNoBlock) {
  for (sim::Model which : {sim::Model::kQv630, sim::Model::kQv9120, sim::Model::kQv640}) {
    SCOPED_TRACE(sim::Info(which).modelText);
    UseSeries(which);
    Configure("");
    feeder->Push(Cheque(41, false, false, false));
    std::map<uint16_t, std::vector<uint8_t>> before;
    for (uint16_t type : {33, 34, 35, 36, 64, 65, 66, 67, 68})
      before[type] = EncodePayload(model->blocks(), type, ByteOrder::kBig);
    Recorded().clear();
    ASSERT_EQ(model->EnableScan(1), 1);
    for (int tick = 0; tick < 3; ++tick) {
      // The tick's first call is its status read.
      platform::driver::DeviceRegistry::Instance().AddFault(feeder->options().deviceName,
                                                            {.kind = platform::driver::FaultKind::kGarbage});
      EXPECT_EQ(model->PollStatus(), 1) << "tick " << tick;
    }
    EXPECT_TRUE(RecordedOrder().empty());
    for (const auto& [type, payload] : before)
      EXPECT_EQ(EncodePayload(model->blocks(), type, ByteOrder::kBig), payload) << "block " << type;
    int status = 0, errors = 0;
    platform::driver::DeviceRegistry::Instance().AddFault(feeder->options().deviceName,
                                                          {.kind = platform::driver::FaultKind::kGarbage});
    EXPECT_EQ(model->GetStatus(&status, &errors), 0) << "a garbled status is no status";
    EXPECT_EQ(status, 0);

    EXPECT_EQ(model->PollStatus(), 1);
    EXPECT_EQ(RecordedOrder(), kDocumentEvents);
    auto fed = std::make_unique<sim::Qv63xDocumentFeeder::Fed>();
    ASSERT_TRUE(feeder->Find(model->expectedSequence(), fed.get()));
    EXPECT_EQ(fed->document->seed, 41u);
    ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
    EXPECT_NE(Event(QV6_EVENT_MICR)->codeLine, "");
    EXPECT_STREQ(model->GetMicrCodelinePtr(), Event(QV6_EVENT_MICR)->codeLine.c_str());
  }
}

// Garbles one status reply inside, behind an intact block type: the newest record's line count, in the
// `garble`-th reply that shows its document ready.
EditedReplies::Edit GarbledCount(int garble) {
  return [garble, seen = 0](uint32_t, std::span<uint8_t> reply) mutable {
    // Framing (type, length), then record A at payload byte 6: word at 2, lines at 6.
    constexpr size_t kWord = 4 + 6 + 2;
    constexpr size_t kLines = 4 + 6 + 6;
    if (reply.size() < kLines + 2 || platform::bytes::GetBe16(reply.data()) != kBlockStatus) return;
    const uint16_t ready = later::kDocFrontReady | later::kDocRearReady;
    if ((platform::bytes::GetBe16(reply.data() + kWord) & ready) != ready) return;
    if (seen++ == garble) {
      platform::bytes::PutBe16(reply.data() + kLines,
                               static_cast<uint16_t>(platform::bytes::GetBe16(reply.data() + kLines) + 565));
    }
  };
}

// A status reply garbled inside (its block type intact) gives counts that the status read again does not
// repeat: the document carries a device error instead of images of the wrong size, whichever of the two
// reads the windows are cut by was garbled, and the next document comes through whole. Those are the reads
// after the status change's own (the first of them confirms the samples' count): the change's own reply
// garbled cuts nothing, and the document comes whole.
TEST_F(ScanFaults, LineCountsThatDoNotRepeatGiveADeviceErrorAndNoImages) {
  for (int garble : {0, 1, 2}) {
    SCOPED_TRACE("garbled reply " + std::to_string(garble));
    UseSeries(sim::Model::kQv630);
    Configure("");
    feeder->Push(Cheque(51, false, false, false));
    feeder->Push(Cheque(52, false, false, false));
    ASSERT_EQ(EditedReplies::Interpose(feeder->options().deviceName, transport, device, GarbledCount(garble)),
              1);

    const std::vector<int> order = FeedOne();
    int status = 0, errors = 0;
    if (garble == 0) {
      EXPECT_EQ(order, kDocumentEvents);
      ASSERT_EQ(model->GetStatus(&status, &errors), 1);
      EXPECT_EQ(errors, 0);
      EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);
      continue;
    }
    EXPECT_EQ(std::count(order.begin(), order.end(), QV6_EVENT_FRONT_IMAGE), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), QV6_EVENT_REAR_IMAGE), 0);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), QV6_EVENT_STATUS);
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & QV6_STATUS_ERROR, QV6_STATUS_ERROR);
    EXPECT_EQ(static_cast<uint32_t>(errors) & QV6_ERRORS_DEVICE, QV6_ERRORS_DEVICE);
    EXPECT_EQ(model->GetFrontImageDIBPtr(), nullptr);

    EXPECT_EQ(FeedOne(), kDocumentEvents);
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(errors, 0);
    EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);
  }
}

// Sets the state word's enabled bit (the scanner still waiting for the last feed's document) in the
// status replies from the `from`-th on, `count` of them; the replies are counted once `armed` is set.
EditedReplies::Edit ShownWaiting(const bool& armed, int from, int count) {
  return [&armed, from, count, seen = 0](uint32_t, std::span<uint8_t> reply) mutable {
    constexpr size_t kState = 4;  // after the framing (type, length)
    if (!armed || reply.size() < kState + 2 || platform::bytes::GetBe16(reply.data()) != kBlockStatus) return;
    if (seen >= from && seen < from + count) {
      platform::bytes::PutBe16(
          reply.data() + kState,
          static_cast<uint16_t>(platform::bytes::GetBe16(reply.data() + kState) | later::kStateEnabled));
    }
    ++seen;
  };
}

// A status reply garbled so that it shows the scanner still waiting for the last feed's document (one
// among an enable's status reads): the enable neither feeds nothing and answers 1 (the host would wait for
// ever) nor feeds over that word; it feeds the next document, or answers 0 and feeds nothing. A scanner
// that really waits (every reply shows it) is not fed again.
TEST_F(ScanFaults, AnEnableFeedsOrFailsWhateverOneGarbledReplyShows) {
  for (int garbled = 0; garbled < 4; ++garbled) {
    SCOPED_TRACE("garbled status reply " + std::to_string(garbled) + " of the enable");
    UseSeries(sim::Model::kQv630);
    Configure("");
    feeder->Push(Cheque(71, false, false, false));
    feeder->Push(Cheque(72, false, false, false));
    bool armed = false;
    ASSERT_EQ(EditedReplies::Interpose(feeder->options().deviceName, transport, device,
                                       ShownWaiting(armed, garbled, 1)),
              1);
    ASSERT_EQ(FeedOne(), kDocumentEvents);
    Recorded().clear();
    armed = true;
    const int answer = model->EnableScan(1);
    armed = false;
    EXPECT_EQ(feeder->feeder().FedCount(), answer == 1 ? 2u : 1u) << "the enable answered " << answer;
    if (answer == 0) ASSERT_EQ(model->EnableScan(1), 1);
    ASSERT_EQ(model->PollStatus(), 1);
    EXPECT_EQ(RecordedOrder(), kDocumentEvents);
  }
  // Every reply shows it waiting: nothing is fed, as for a scanner that waits for a document.
  UseSeries(sim::Model::kQv630);
  Configure("");
  feeder->Push(Cheque(73, false, false, false));
  feeder->Push(Cheque(74, false, false, false));
  bool armed = false;
  ASSERT_EQ(
      EditedReplies::Interpose(feeder->options().deviceName, transport, device, ShownWaiting(armed, 0, 100)),
      1);
  ASSERT_EQ(FeedOne(), kDocumentEvents);
  armed = true;
  EXPECT_EQ(model->EnableScan(1), 1);
  EXPECT_EQ(feeder->feeder().FedCount(), 1u);
}

// Garbles, behind the intact framing, the first status reply once `armed` is set: what it shows of the
// state and the document records is noise (no record of the last feed among them).
EditedReplies::Edit GarbledOnce(const bool& armed) {
  return [&armed, done = false](uint32_t, std::span<uint8_t> reply) mutable {
    if (!armed || done || reply.size() <= 4 || platform::bytes::GetBe16(reply.data()) != kBlockStatus) return;
    std::fill(reply.begin() + 4, reply.end(), uint8_t{0xA5});
    done = true;
  };
}

// A polling host disables right after its enable fed, and the status read after the stop comes back
// garbled: on its word the stop would seem to have caught the feed before the scanner took a document in.
// The document the scanner took stays the host's to take: its next enable is refused rather than feed
// over it, and the getters still hand it over.
TEST_F(ScanFaults, AGarbledReadAfterADisableLeavesAPollingHostItsDocument) {
  for (sim::Model series : {sim::Model::kQv630, sim::Model::kQv9120}) {
    SCOPED_TRACE(static_cast<int>(series));
    UseSeries(series);
    Configure("");
    model->SetEventMode(0);
    feeder->Push(Cheque(81, false, false, false));
    feeder->Push(Cheque(82, false, false, false));
    bool armed = false;
    ASSERT_EQ(EditedReplies::Interpose(feeder->options().deviceName, transport, device, GarbledOnce(armed)),
              1);
    ASSERT_EQ(model->EnableScan(1), 1);
    ASSERT_EQ(feeder->feeder().FedCount(), 1u);
    armed = true;
    EXPECT_EQ(model->EnableScan(0), 1);
    armed = false;
    EXPECT_EQ(model->EnableScan(1), 0) << "fed over the document the host had not taken";
    EXPECT_EQ(feeder->feeder().FedCount(), 1u);
    int status = 0, errors = 0;
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_NE(model->GetMicrCodelinePtr(), nullptr);
    EXPECT_NE(Trimmed(model->GetMicrCodelinePtr()), "");
  }
}

// Garbles, behind the intact framing, the first status reply once `armed` is set so that the record of the
// feed numbered `sequence` shows none of its data: its word cleared. Sets `done` once it did.
EditedReplies::Edit NothingShownOnce(const bool& armed, const uint8_t& sequence, bool& done) {
  return [&armed, &sequence, &done](uint32_t, std::span<uint8_t> reply) {
    if (!armed || done || reply.size() < 4 || platform::bytes::GetBe16(reply.data()) != kBlockStatus) return;
    for (size_t r : {0, 1}) {
      // Framing (type, length), then the record: spare, sequence, word.
      const size_t base = 4 + later::DocumentRecordByte(r);
      if (reply.size() < base + 4 || reply[base + 1] != sequence) continue;
      platform::bytes::PutBe16(reply.data() + base + 2, 0);
      done = true;
    }
  };
}

// An early scan feeds a document ahead and the host disables; the status read after the stop comes back
// garbled, showing no record of that feed, or its record without any of its data. The scanner took the
// document in: the host's next enable takes it as the one in hand, feeding nothing over it, and its events
// (or, without events, the getters) hand it over. A feed ahead that took nothing in is still withdrawn.
TEST_F(ScanFaults, AGarbledReadAfterADisableLeavesTheDocumentFedAhead) {
  for (const bool noRecord : {true, false}) {
    for (sim::Model series : {sim::Model::kQv630, sim::Model::kQv9120}) {
      for (int eventMode : {1, 0}) {
        SCOPED_TRACE(std::string(sim::Info(series).modelText) + " event mode " + std::to_string(eventMode) +
                     (noRecord ? ", no record shown" : ", its record shows no data"));
        UseSeries(series);
        Configure("");
        model->SetEventMode(eventMode);
        feeder->Push(Cheque(91, false, false, false));
        feeder->Push(Cheque(92, false, false, false));
        bool armed = false;
        bool edited = false;
        uint8_t ahead = 0;
        ASSERT_EQ(
            EditedReplies::Interpose(feeder->options().deviceName, transport, device,
                                     noRecord ? GarbledOnce(armed) : NothingShownOnce(armed, ahead, edited)),
            1);
        ASSERT_EQ(model->EnableEarlyScan(), 1);
        ASSERT_EQ(feeder->feeder().FedCount(), 1u);
        ahead = model->sentSequence();
        armed = true;
        EXPECT_EQ(model->EnableScan(0), 1);
        armed = false;
        if (!noRecord) ASSERT_TRUE(edited) << "no record of the feed ahead to garble";
        Recorded().clear();
        EXPECT_EQ(model->EnableScan(1), 1);
        EXPECT_EQ(feeder->feeder().FedCount(), 1u) << "fed over the document fed ahead";
        EXPECT_EQ(model->expectedSequence(), ahead);
        ASSERT_EQ(model->PollStatus(), 1);
        if (eventMode == 1) {
          EXPECT_EQ(RecordedOrder(), kDocumentEvents);
          ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
          EXPECT_NE(Trimmed(Event(QV6_EVENT_MICR)->codeLine), "");
        } else {
          EXPECT_TRUE(RecordedOrder().empty());
          ASSERT_NE(model->GetMicrCodelinePtr(), nullptr);
          EXPECT_NE(Trimmed(model->GetMicrCodelinePtr()), "");
          EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);
        }
        auto fed = std::make_unique<sim::Qv63xDocumentFeeder::Fed>();
        ASSERT_TRUE(feeder->Find(model->expectedSequence(), fed.get()));
        EXPECT_EQ(fed->document->seed, 91u);
      }
    }
  }
  // A feed ahead the stop did catch before a document came (an empty hopper) is still withdrawn: the next
  // enable feeds, and the document it takes in comes.
  for (sim::Model series : {sim::Model::kQv630, sim::Model::kQv9120}) {
    SCOPED_TRACE(std::string(sim::Info(series).modelText) + ", nothing taken in");
    UseSeries(series);
    Configure("");
    ASSERT_EQ(model->EnableEarlyScan(), 1);
    EXPECT_EQ(model->EnableScan(0), 1);
    feeder->Push(Cheque(93, false, false, false));
    EXPECT_EQ(FeedOne(), kDocumentEvents);
    auto fed = std::make_unique<sim::Qv63xDocumentFeeder::Fed>();
    ASSERT_TRUE(feeder->Find(model->expectedSequence(), fed.get()));
    EXPECT_EQ(fed->document->seed, 93u);
  }
}

// One document as the host saw it: its events, its code line, its images as handed over, the status
// words inside its first event 2 and the number the scanner fed it under.
struct SeenDocument {
  std::vector<int> events;
  std::string codeLine;
  std::array<HeldImage, 2> images;
  bool statusRead = false;
  uint32_t status = 0;
  uint32_t errors = 0;
  uint8_t sequence = 0;
};

// Where a fault is armed: at the document's start (before its first tick) or inside one of its events,
// and which later call it hits.
struct FaultAt {
  const char* name;
  int armIn;      // 0: once the document was enabled, else inside this event
  uint32_t code;  // the device-control code it hits
  uint32_t skip;  // calls of that code let through first
};

// A model and the kind of fault.
class LaterFaultSweep
    : public ScanFaults,
      public ::testing::WithParamInterface<std::tuple<sim::Model, platform::driver::FaultKind>> {
 protected:
  void TearDown() override {
    HostInEvent() = nullptr;
    ScanFaults::TearDown();
  }

  // Two cheques; the first meets `fault` at `at` (none: a clean run, which counts the pipe reads of the
  // first document's front into frontPieces_). The host enables the next document inside event
  // `enableIn`, or between ticks once the last one's status change came (0).
  std::vector<SeenDocument> Run(const FaultAt& at, const std::optional<platform::driver::Fault>& fault,
                                int enableIn) {
    UseSeries(std::get<0>(GetParam()));
    Configure("");
    auto& registry = platform::driver::DeviceRegistry::Instance();
    for (int e = QV6_EVENT_STATUS; e <= QV6_EVENT_MICR_SAMPLES; ++e) events.Set(e, &RecordAndAct, nullptr);
    feeder->Push(Cheque(61, false, false, false));
    feeder->Push(Cheque(62, false, false, false));
    auto arm = [&] {
      if (fault) {
        registry.AddFault(feeder->options().deviceName, *fault);
      } else {
        registry.SetTraceEnabled(true);
      }
    };
    std::vector<SeenDocument> seen;
    bool enabled = false;
    HostInEvent() = [&](int event, intptr_t value) {
      if (event == QV6_EVENT_MICR_SAMPLES || seen.empty()) {
        seen.emplace_back();
        enabled = false;
      }
      SeenDocument& d = seen.back();
      d.events.push_back(event);
      if (event == QV6_EVENT_MICR) d.codeLine = value != 0 ? reinterpret_cast<const char*>(value) : "";
      if (event == QV6_EVENT_FRONT_IMAGE || event == QV6_EVENT_REAR_IMAGE)
        d.images[event == QV6_EVENT_FRONT_IMAGE ? 0 : 1] = ReadPackedDib(reinterpret_cast<void*>(value));
      if (event == QV6_EVENT_STATUS && !d.statusRead) {
        d.statusRead = true;
        d.sequence = model->expectedSequence();
        int status = 0, errors = 0;
        // A status the host cannot read is answered as a device error by the connection object.
        const bool read = model->GetStatus(&status, &errors) == 1;
        d.status = read ? static_cast<uint32_t>(status) : QV6_STATUS_ERROR;
        d.errors = read ? static_cast<uint32_t>(errors) : QV6_ERRORS_DEVICE;
      }
      if (seen.size() == 1 && event == at.armIn && at.armIn != 0) arm();
      if (seen.size() == 1 && event == QV6_EVENT_FRONT_IMAGE && !fault) {
        // Both sides were read. Since the code line: the device requests up to the front's transfer block
        // (the status read again before the images, then the block), the front's pipe reads, then the
        // rear's transfer block.
        frontPieces_ = requestsToFront_ = 0;
        for (const auto& call : registry.Trace()) {
          if (call.code == kIoctlVendorRequest) {
            if (frontPieces_ != 0) break;
            ++requestsToFront_;
          } else if (call.code == kIoctlPipeRead) {
            ++frontPieces_;
          }
        }
        registry.SetTraceEnabled(false);
      }
      if (event == enableIn && !enabled) {
        enabled = true;
        EXPECT_EQ(model->EnableScan(1), 1);
      }
    };
    EXPECT_EQ(model->EnableScan(1), 1);
    if (at.armIn == 0) arm();
    for (int tick = 0; tick < 8; ++tick) {
      if (model->PollStatus() != 1) break;  // the link is lost: nothing more comes
      if (enableIn == 0 && !seen.empty() && seen.back().statusRead && !enabled) {
        enabled = true;
        EXPECT_EQ(model->EnableScan(1), 1);
      }
    }
    HostInEvent() = nullptr;
    return seen;
  }

  uint32_t frontPieces_ = 0;
  uint32_t requestsToFront_ = 0;  // device requests from the code line to the front's transfer block

  // The contract for one document: each of its events once, none after its status change, and either
  // whole (its code line and both sides as the scanner fed them, no error) or reported by the device
  // error at its status change, with what it did deliver still its own.
  void ExpectDeliveredOrReported(const SeenDocument& d, bool mustBeWhole) {
    std::map<int, int> counts;
    for (int e : d.events) ++counts[e];
    for (int e : {QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_FRONT_IMAGE, QV6_EVENT_REAR_IMAGE})
      EXPECT_LE(counts[e], 1) << "event " << e;
    const auto first = std::ranges::find(d.events, QV6_EVENT_STATUS);
    ASSERT_NE(first, d.events.end()) << "no status change";
    for (auto e = first; e != d.events.end(); ++e) EXPECT_EQ(*e, QV6_EVENT_STATUS) << "event after its 2";
    auto fed = std::make_unique<sim::Qv63xDocumentFeeder::Fed>();
    ASSERT_TRUE(feeder->Find(d.sequence, fed.get()));
    const bool lineOk = counts[QV6_EVENT_MICR] == 1 && d.codeLine == Trimmed(fed->document->codeLine);
    const bool whole = lineOk && counts[QV6_EVENT_FRONT_IMAGE] == 1 && counts[QV6_EVENT_REAR_IMAGE] == 1;
    const bool error = (d.status & QV6_STATUS_ERROR) != 0 && (d.errors & QV6_ERRORS_DEVICE) != 0;
    EXPECT_TRUE(whole || error) << "incomplete without the device error: code line '" << d.codeLine
                                << "', status " << std::hex << d.status << ", errors " << d.errors;
    if (mustBeWhole) {
      EXPECT_TRUE(whole);
      EXPECT_EQ(d.status & QV6_STATUS_ERROR, 0u);
    }
    if (counts[QV6_EVENT_MICR] == 1 && !d.codeLine.empty()) {
      EXPECT_EQ(d.codeLine, Trimmed(fed->document->codeLine));
    }
    // A whole document's sides are the simulator's, cropped together; a side delivered alone is cropped
    // on its own, and its document says it is incomplete.
    if (!whole) return;
    const auto expected = Expected(d.sequence, std::get<0>(GetParam()) == sim::Model::kQv640 ? 300 : 200);
    ExpectSameImage(d.images[0], expected[0], "front");
    ExpectSameImage(d.images[1], expected[1], "rear");
  }
};

// One driver fault at each of the first document's calls (its sample request and samples, each side's
// transfer block and data), with a host that enables the next document inside event 3 and one that
// enables it between ticks: each document comes whole or carries the device error at its status change,
// and the second comes whole.
TEST_P(LaterFaultSweep, EachDocumentIsWholeOrReportedAtItsStatusChange) {
  using platform::driver::CallKind;
  // A clean run: each document whole; it counts the front's pipe reads.
  const std::vector<SeenDocument> clean = Run({"clean", QV6_EVENT_MICR, 0, 0}, std::nullopt, 0);
  ASSERT_EQ(clean.size(), 2u);
  for (const SeenDocument& d : clean) ExpectDeliveredOrReported(d, true);
  ASSERT_GT(frontPieces_, 1u);
  ASSERT_GE(requestsToFront_, 2u);
  // The tick's device requests: the status read, the status read again that confirms the samples' count,
  // the sample request, the status read again before the images, the front's and the rear's transfer
  // blocks; its pipe reads: the samples, the front's pieces, the rear's.
  const FaultAt places[] = {
      {"samples' count read again", 0, kIoctlVendorRequest, 1},
      {"sample request", 0, kIoctlVendorRequest, 2},
      {"samples", 0, kIoctlPipeRead, 0},
      {"status read again", QV6_EVENT_MICR, kIoctlVendorRequest, 0},
      {"front transfer block", QV6_EVENT_MICR, kIoctlVendorRequest, requestsToFront_ - 1},
      {"front data", QV6_EVENT_MICR, kIoctlPipeRead, 0},
      {"front data, its last piece", QV6_EVENT_MICR, kIoctlPipeRead, frontPieces_ - 1},
      {"rear transfer block", QV6_EVENT_MICR, kIoctlVendorRequest, requestsToFront_},
      {"rear data", QV6_EVENT_MICR, kIoctlPipeRead, frontPieces_},
  };
  for (const FaultAt& at : places) {
    for (int enableIn : {0, int{QV6_EVENT_MICR}}) {
      SCOPED_TRACE(::testing::Message() << at.name << ", host enabling at " << enableIn);
      platform::driver::Fault fault{
          .kind = std::get<1>(GetParam()), .on = CallKind::kControl, .code = at.code, .skip = at.skip};
      fault.bytes = 1000;  // kShort
      const std::vector<SeenDocument> seen = Run(at, fault, enableIn);
      ASSERT_EQ(seen.size(), 2u);
      ExpectDeliveredOrReported(seen[0], false);
      ExpectDeliveredOrReported(seen[1], true);
    }
  }
}

std::string SweepName(
    const ::testing::TestParamInfo<std::tuple<sim::Model, platform::driver::FaultKind>>& row) {
  using platform::driver::FaultKind;
  const sim::Model m = std::get<0>(row.param);
  const FaultKind kind = std::get<1>(row.param);
  const std::string model = m == sim::Model::kQv630 ? "Qv630" : m == sim::Model::kQv9120 ? "Qv9120" : "Qv640";
  switch (kind) {
    case FaultKind::kFail:
      return model + "Fail";
    case FaultKind::kNoAnswer:
      return model + "NoAnswer";
    case FaultKind::kZeroBytes:
      return model + "ZeroBytes";
    default:
      return model + "Short";
  }
}

INSTANTIATE_TEST_SUITE_P(ModelsAndFaults, LaterFaultSweep,
                         ::testing::Combine(::testing::Values(sim::Model::kQv630, sim::Model::kQv9120,
                                                              sim::Model::kQv640),
                                            ::testing::Values(platform::driver::FaultKind::kFail,
                                                              platform::driver::FaultKind::kNoAnswer,
                                                              platform::driver::FaultKind::kZeroBytes,
                                                              platform::driver::FaultKind::kShort)),
                         SweepName);

}  // namespace
}  // namespace qv6::testing
