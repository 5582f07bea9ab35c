// The VEKQv500 scan cycle against the simulated RM 70 and RM 70 KF fed with synthetic cheques: events 6 and
// 3, then 4 and 5, then 2; the code line is the cheque's and both sides' DIBs equal the simulator's
// expected images in grey and colour and in both directions of travel; hold-back bits delay the events and
// a status change after the data were read raises no second set; scan mode 3 in the direction of the
// bit fetches no images; scan modes, gain and AGC, franker and faults reach the scanner as they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devicelib/models/later/tests/edited_replies.h"
#include "devicelib/models/later/tests/recording_view.h"
#include "driver/device_registry.h"
#include "driver/fault.h"
#include "platform/byte_order.h"
#include "qv6/vekqv5xx/vekqv5xx_status.h"
#include "sim/documents/document.h"
#include "sim/firmware_package_builder.h"
#include "transport/vendor_request.h"
#include "vekqv5xx_fixture.h"

namespace qv6::testing {
namespace {

struct ScanCase {
  const char* name;
  sim::Model model;
  bool direction;
  bool colour;
};

class VEKQv500Scans : public VEKQv500ScanTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(VEKQv500Scans, DocumentGivesItsEventsCodeLineAndBothSides) {
  const ScanCase c = GetParam();
  Use(1, c.direction, c.colour, c.model);
  Configure(c.colour ? "FRONT_IMG Color=1\r\n" : "");

  EXPECT_EQ(FeedOne(), kDocumentEvents);
  const RecordedEvent* micr = Event(QV6_EVENT_MICR);
  ASSERT_NE(micr, nullptr);
  EXPECT_EQ(micr->codeLine, CodeLine());
  auto expected = Expected();
  ASSERT_GT(expected[0].width, 0);
  ExpectSameImage(ReadPackedDib(reinterpret_cast<void*>(Event(QV6_EVENT_FRONT_IMAGE)->value)), expected[0],
                  "front");
  ExpectSameImage(ReadPackedDib(reinterpret_cast<void*>(Event(QV6_EVENT_REAR_IMAGE)->value)), expected[1],
                  "rear");
  EXPECT_EQ(model->GetFrontImageDIBPtr(), reinterpret_cast<void*>(Event(QV6_EVENT_FRONT_IMAGE)->value));
}

INSTANTIATE_TEST_SUITE_P(
    DirectionsAndColours, VEKQv500Scans,
    ::testing::Values(ScanCase{"Rm70GreyDirectionSet", sim::Model::kRm70, true, false},
                      ScanCase{"Rm70GreyDirectionClear", sim::Model::kRm70, false, false},
                      ScanCase{"Rm70ColourDirectionSet", sim::Model::kRm70, true, true},
                      ScanCase{"Rm70ColourDirectionClear", sim::Model::kRm70, false, true},
                      ScanCase{"Rm70KfGrey", sim::Model::kRm70Kf, true, false},
                      ScanCase{"Rm70KfColourDirectionClear", sim::Model::kRm70Kf, false, true}),
    [](const ::testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

TEST_F(VEKQv500ScanTest, HoldBackBitsDelayTheEventsAndEachDocumentRaisesThemOnce) {
  Use(2);
  Configure("");
  device->SetHoldBack(sim::kVekHoldImages | sim::kVekHoldSamples);
  device->SetKeepReadyBits(true);
  EXPECT_EQ(FeedOne(), (std::vector<int>{QV6_EVENT_STATUS}));
  // The samples come free first, then the images.
  auto flags = device->Flags();
  device->SetFlags(flags[0], flags[1], static_cast<uint8_t>(flags[2] & ~sim::kVekHoldSamples));
  EXPECT_EQ(Poll(), (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_STATUS}));
  device->ReleaseHoldBack();
  EXPECT_EQ(Poll(), (std::vector<int>{QV6_EVENT_FRONT_IMAGE, QV6_EVENT_REAR_IMAGE, QV6_EVENT_STATUS}));
  // The change key moves while the ready bits stay: a status change, nothing fetched again.
  device->SetWord(5, 0x1234);
  EXPECT_EQ(Poll(), (std::vector<int>{QV6_EVENT_STATUS}));
  EXPECT_EQ(Received(kBlockImageTransfer).size(), 2u);
  // Nothing changed: no event at all.
  EXPECT_EQ(Poll(), (std::vector<int>{}));
  // The next document raises its own events.
  device->SetHoldBack(0);
  EXPECT_EQ(FeedOne(), kDocumentEvents);
}

TEST_F(VEKQv500ScanTest, ScanModeThreeInTheDirectionOfTheBitFetchesNoImages) {
  Use(1, true);
  Configure("");
  ASSERT_EQ(model->SetConfig_ScanMode(3), 1);
  EXPECT_EQ(FeedOne(), (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_STATUS}));
  EXPECT_TRUE(Received(kBlockImageTransfer).empty());
  // With event mode 0 no readiness is reported either.
  model->SetEventMode(0);
  int status = 0, errors = 0;
  device->SetFlags(sim::kVekDirection, 0, sim::kVekImagesReady | sim::kVekSamplesReady);
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status) & 0x700000u, 0u);
}

TEST_F(VEKQv500ScanTest, EnablingWhileEnabledSendsNoStartAndEarlyScansNeverReachTheSeries) {
  Use(1);
  Configure("");
  device->SetFlags(sim::kVekEnabled, 0, 0);
  EXPECT_EQ(model->EnableScan(1), 1);
  EXPECT_TRUE(Commands(1).empty());
  // Early scans and pockets never reach the series.
  EXPECT_EQ(model->EnableEarlyScan(), 1);
  EXPECT_EQ(model->SetDestinationPocket(1), 1);
  EXPECT_TRUE(Commands(10).empty());
}

struct ModeCase {
  const char* name;
  int mode;
  uint8_t start;
  uint8_t eject;  // kind 0
};

class VEKQv500ScanModes : public VEKQv500ScanTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(VEKQv500ScanModes, ModeGivesTheStartAndEjectParameters) {
  const ModeCase c = GetParam();
  Use(1);
  Configure("");
  ASSERT_EQ(model->SetConfig_ScanMode(c.mode), 1);
  FeedOne();
  ASSERT_EQ(model->EjectDocument(0), 1);
  ASSERT_EQ(model->EjectDocument(1), 1);
  ASSERT_EQ(model->EjectDocument(2), 1);
  EXPECT_EQ(device->StartParameters(), (std::vector<uint8_t>{c.start}));
  EXPECT_EQ(device->EjectParameters(), (std::vector<uint8_t>{c.eject, 0, 2}));
}

INSTANTIATE_TEST_SUITE_P(Modes, VEKQv500ScanModes,
                         ::testing::Values(ModeCase{"Mode0", 0, 1, 0}, ModeCase{"Mode1", 1, 3, 2},
                                           ModeCase{"Mode2", 2, 0, 2}, ModeCase{"Mode3", 3, 4, 0},
                                           ModeCase{"Mode7", 7, 1, 0}),
                         [](const ::testing::TestParamInfo<ModeCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(VEKQv500ScanTest, GainReachesThePotentiometerAndTheAgcActsOnlyOnTheSameDocument) {
  Use(3);
  Configure("MICR AGC=1\r\n");
  EXPECT_TRUE(model->agc());
  EXPECT_EQ(device->Potentiometer(), 128);  // gain 1.00 with the default calibration
  FeedOne();
  // No clipping in a clean cheque: the AGC raises the gain to 255, used only by a repeated feed.
  EXPECT_EQ(model->currentGain(), 255u);
  device->SetSameDocument(true);
  FeedOne();
  EXPECT_EQ(device->Potentiometer(), vekqv5xx::Potentiometer(128, 255));
  // A new document starts from the base gain again.
  device->SetSameDocument(false);
  auto flags = device->Flags();
  device->SetFlags(flags[0], flags[1], 0);
  FeedOne();
  EXPECT_EQ(device->Potentiometer(), 128);
}

TEST_F(VEKQv500ScanTest, FrankAndSmartFrankingReachTheScanner) {
  Use(1);
  Configure("FrankerMode=2\r\nFrankerSmartModeBadQtyAllowed=0\r\n");
  ASSERT_EQ(model->Frank(0x1234), 1);
  FeedOne();
  // The clean code line passes the reject check: franked.
  EXPECT_EQ(device->Frankings(), (std::vector<uint16_t>{0x1234, 1}));
  auto frank = Commands(12);
  ASSERT_EQ(frank.size(), 2u);
  EXPECT_EQ(frank[0], (std::vector<uint8_t>{0, 12, 0, 0x12, 0x34, 0, 0}));
}

struct FaultCase {
  const char* name;
  sim::VekQv5xxDevice::Fault fault;
  uint32_t error;
};

class VEKQv500Faults : public VEKQv500ScanTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(VEKQv500Faults, FaultStopsWithItsBitsAndTheNextDocumentComesThrough) {
  const FaultCase c = GetParam();
  Use(2);
  Configure("");
  device->FailNextFeed(c.fault);
  EXPECT_EQ(FeedOne(), (std::vector<int>{QV6_EVENT_STATUS}));
  int status = 0, errors = 0;
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(errors), c.error | QV6_ERRORS_DEVICE);
  EXPECT_NE(static_cast<uint32_t>(status) & QV6_STATUS_ERROR, 0u);
  EXPECT_EQ(model->EnableScan(1), 0);
  ASSERT_EQ(model->ClearErrors(), 1);
  EXPECT_EQ(Commands(8).size(), 1u);
  EXPECT_EQ(FeedOne(), kDocumentEvents);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VEKQv500Faults,
    ::testing::Values(FaultCase{"Jam", sim::VekQv5xxDevice::Fault::kJam, QV6_ERRORS_JAM},
                      FaultCase{"InsertionError", sim::VekQv5xxDevice::Fault::kInsertError,
                                QV6_ERRORS_DOC_INSERT}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// A fresh connection sends every block once, an all-zero printer block included; an unchanged one is not
// sent again.
TEST_F(VEKQv500ScanTest, AFreshConnectionSendsEveryBlockEvenAllZero) {
  Use(2);
  Configure("PRINTER Enable=0\r\nPRINTER Intensity=0\r\nPRINTER Density=0\r\n");
  FeedOne();
  ASSERT_EQ(Received(33).size(), 1u);
  EXPECT_EQ(Received(33)[0], std::vector<uint8_t>(Received(33)[0].size(), 0));
  EXPECT_EQ(Received(34).size(), 1u);
  EXPECT_EQ(Received(35).size(), 1u);
  FeedOne();
  EXPECT_EQ(Received(33).size(), 1u);
  EXPECT_EQ(Received(34).size(), 1u);
}

TEST_F(VEKQv500ScanTest, UnplugMidDocumentLosesTheLink) {
  Use(0);
  sim::documents::Document doc = sim::documents::MakeCheque(3, {});
  doc.faults.unplugMidDocument = true;
  feeder->Push(std::move(doc));
  Configure("");
  model->EnableScan(1);
  EXPECT_EQ(model->PollStatus(), 0);
}

// The last connection fed a document and took its samples; its images, held back, were still in the
// scanner when the link went. The next connection never fed it: it sets it aside and delivers none of it
// (the connection reports it lost), then delivers its own first document whole. When a status read of its
// start meets a driver fault, the start cannot tell whether the scanner holds a document: it sets aside
// what the scanner shows until then as well, since taking the data for its own would hand the host images
// of a document it was told was lost, after that report.
TEST_F(VEKQv500ScanTest, NextConnectionSetsAsideTheLastOnesDocumentEvenWhenItsStartReadFails) {
  for (const StartReadCase& c : StartReadCases()) {
    SCOPED_TRACE(c.name);
    Use(2);
    Configure("");
    device->SetHoldBack(sim::kVekHoldImages);
    ASSERT_EQ(model->EnableScan(1), 1);
    ASSERT_EQ(Poll(), (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_STATUS}));

    // The link went; the next connection starts on the scanner as it was.
    model = std::make_unique<VEKQv500>(transport);
    model->BindEvents(&events);
    model->SetEventMode(1);
    sim::WritePackage("RM70Firmware.bin", sim::StandardPackage("VEK Corporation", "1.0.0.0"));
    RecordingView view;
    {
      const ScopedFirstBlockReadFault fault(feeder->options().deviceName, c.fault, kBlockStatus);
      ASSERT_EQ(model->StartUp({"RM70Firmware.bin", "OK", "1.0.0.0", "VEK Corporation", &view}), 1);
    }
    EXPECT_TRUE(model->HeldEarlierDocument(-1));
    Configure("");

    // The scanner lets the images go: none of them reaches this connection's host.
    device->ReleaseHoldBack();
    device->SetHoldBack(0);
    for (int tick = 0; tick < 3; ++tick) {
      const std::vector<int> events = Poll();
      EXPECT_EQ(std::count(events.begin(), events.end(), QV6_EVENT_FRONT_IMAGE), 0) << "tick " << tick;
      EXPECT_EQ(std::count(events.begin(), events.end(), QV6_EVENT_REAR_IMAGE), 0) << "tick " << tick;
    }
    EXPECT_EQ(Received(kBlockImageTransfer).size(), 0u);
    // Its own feed brings its own document, whole.
    EXPECT_EQ(FeedOne(), kDocumentEvents);
    ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
    EXPECT_EQ(Event(QV6_EVENT_MICR)->codeLine, CodeLine());
  }
}

// Edits the status replies once `armed` is set, the first `replies` of them (`edited` counts them): `edit`
// gets the flag bytes s0 and s2 behind the framing (type, length).
EditedReplies::Edit StatusFlags(const bool& armed, int replies, int& edited,
                                std::function<void(uint8_t& s0, uint8_t& s2)> edit) {
  return [&armed, replies, &edited, edit = std::move(edit)](uint32_t, std::span<uint8_t> reply) {
    constexpr size_t kS0At = kDeviceBlockFraming;
    constexpr size_t kS2At = kDeviceBlockFraming + 2;
    if (!armed || edited >= replies || reply.size() <= kS2At ||
        platform::bytes::GetBe16(reply.data()) != kBlockStatus)
      return;
    edit(reply[kS0At], reply[kS2At]);
    ++edited;
  };
}

// The last connection read its document whole, so the scanner shows none of its data when the next one
// starts, yet still holds it (asked for, it sends it again). Status replies after the start show the data
// ready: one garbled reply must not make the new connection fetch that document and raise its events
// again; marks the scanner shows on every read (a document it took in) are the connection's, once. Its own
// feed then brings its own document whole.
TEST_F(VEKQv500ScanTest, DataShownBeforeTheConnectionsFirstFeedNeedsTwoReadsInARow) {
  struct Case {
    const char* name;
    uint8_t marks;            // the data flags the edited replies add
    int replies;              // how many status replies show them
    std::vector<int> events;  // the document's events the ticks raise, event 2 aside
  };
  constexpr uint8_t kBoth = sim::kVekSamplesReady | sim::kVekImagesReady;
  const std::vector<int> kDataEvents = {QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_FRONT_IMAGE,
                                        QV6_EVENT_REAR_IMAGE};
  const Case cases[] = {
      {"one garbled reply shows the samples", sim::kVekSamplesReady, 1, {}},
      {"one garbled reply shows the images", sim::kVekImagesReady, 1, {}},
      {"one garbled reply shows both", kBoth, 1, {}},
      {"every reply shows both", kBoth, 100, kDataEvents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(2);
    bool armed = false;
    int edited = 0;
    ASSERT_EQ(EditedReplies::Interpose(
                  feeder->options().deviceName, transport, device,
                  StatusFlags(armed, c.replies, edited, [&](uint8_t&, uint8_t& s2) { s2 |= c.marks; })),
              1);
    Configure("");
    ASSERT_EQ(FeedOne(), kDocumentEvents);

    // The next connection starts on the scanner as the last one left it.
    model = std::make_unique<VEKQv500>(transport);
    model->BindEvents(&events);
    model->SetEventMode(1);
    sim::WritePackage("RM70Firmware.bin", sim::StandardPackage("VEK Corporation", "1.0.0.0"));
    RecordingView view;
    ASSERT_EQ(model->StartUp({"RM70Firmware.bin", "OK", "1.0.0.0", "VEK Corporation", &view}), 1);
    EXPECT_FALSE(model->HeldEarlierDocument(-1));
    Configure("");

    // The document's events over three ticks; the status changes the edits make do not count.
    armed = true;
    std::vector<int> seen;
    for (int tick = 0; tick < 3; ++tick) {
      for (int e : Poll()) {
        if (e != QV6_EVENT_STATUS) seen.push_back(e);
      }
    }
    armed = false;
    EXPECT_EQ(seen, c.events);
    EXPECT_EQ(FeedOne(), kDocumentEvents);
    const RecordedEvent* micr = Event(QV6_EVENT_MICR);
    EXPECT_EQ(micr != nullptr ? micr->codeLine : "", CodeLine());
  }
}

TEST_F(VEKQv500ScanTest, SampleCountBeyondTheBufferReadsOnlyWhatFits) {
  Use(0);
  Configure("");
  device->SetWord(4, 40000);
  device->SetFlags(0, 0, sim::kVekSamplesReady);
  EXPECT_EQ(Poll(), (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_STATUS}));
  EXPECT_EQ(model->micrSamples().byteCount, 65436);
}

// A sample read that meets a driver fault (in its request block or its data; the tick's first device
// requests are its status read and the read that confirms the samples' count): the cheque comes with its
// images and no code line, and its status at the status change carries the device error; the next document is
// whole and clean. As the last document, with nothing left for the host's next enable: samples the scanner
// may still offer are that document's, and their events do not come a second time.
TEST_F(VEKQv500ScanTest, LostSamplesAreADeviceErrorOfTheirDocument) {
  const std::vector<NamedFault> cases = LostSampleFaults(2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ", last document");
    Use(1);
    Configure("");
    ASSERT_EQ(model->EnableScan(1), 1);
    platform::driver::DeviceRegistry::Instance().AddFault(feeder->options().deviceName, c.fault);
    EXPECT_EQ(Poll(), kDocumentEvents);
    ExpectDeviceError(*model, true);
    Recorded().clear();
    ASSERT_EQ(model->EnableScan(1), 1);
    for (int tick = 0; tick < 3; ++tick) {
      const std::vector<int> events = Poll();
      EXPECT_EQ(std::count(events.begin(), events.end(), QV6_EVENT_MICR), 0) << "tick " << tick;
      EXPECT_EQ(std::count(events.begin(), events.end(), QV6_EVENT_MICR_SAMPLES), 0) << "tick " << tick;
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Use(2);
    Configure("");
    ASSERT_EQ(model->EnableScan(1), 1);
    platform::driver::DeviceRegistry::Instance().AddFault(feeder->options().deviceName, c.fault);
    EXPECT_EQ(Poll(), kDocumentEvents);
    ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
    EXPECT_EQ(Event(QV6_EVENT_MICR)->value, 0);
    ExpectDeviceError(*model, true);
    EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);

    ASSERT_EQ(FeedOne(), kDocumentEvents);
    ExpectDeviceError(*model, false);
    EXPECT_EQ(Event(QV6_EVENT_MICR)->codeLine, CodeLine());
  }
}

// Samples lost (a driver fault at their request or their data) while the scanner still holds the images
// back: the document stays open across ticks after events 6 and 3, and the host, which reads the status
// words inside each status change, gets the device error at the one after its images, not at the one in
// between. Shown there, that event 2 would be taken for the document's end and events 4 and 5 after it for
// the next document's (seed 401 on the RM 70 KF, where a garbled status reply had shown the samples ready
// early). The next document comes whole, with its own code line and no error.
TEST_F(VEKQv500ScanTest, ALostPiecesErrorWaitsForTheDocumentsLastStatusChange) {
  const auto hostError = [this] {
    int status = 0;
    int errors = 0;
    EXPECT_EQ(model->GetStatus(&status, &errors), 1);
    auto words = std::pair{static_cast<uint32_t>(status), static_cast<uint32_t>(errors)};
    model->HostReadsStatus(true, &words.first, &words.second);
    return (words.first & QV6_STATUS_ERROR) != 0 && (words.second & QV6_ERRORS_DEVICE) != 0;
  };
  for (const auto& c : LostSampleFaults(2)) {
    SCOPED_TRACE(c.name);
    Use(2);
    Configure("");
    device->SetHoldBack(sim::kVekHoldImages);
    ASSERT_EQ(model->EnableScan(1), 1);
    platform::driver::DeviceRegistry::Instance().AddFault(feeder->options().deviceName, c.fault);
    ASSERT_EQ(Poll(), (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_STATUS}));
    EXPECT_FALSE(hostError()) << "the status change before the images shows the error";
    device->ReleaseHoldBack();
    EXPECT_EQ(Poll(), (std::vector<int>{QV6_EVENT_FRONT_IMAGE, QV6_EVENT_REAR_IMAGE, QV6_EVENT_STATUS}));
    EXPECT_TRUE(hostError()) << "the document's last status change shows no error";
    device->SetHoldBack(0);
    ASSERT_EQ(FeedOne(), kDocumentEvents);
    ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
    EXPECT_EQ(Event(QV6_EVENT_MICR)->codeLine, CodeLine());
    EXPECT_FALSE(hostError());
  }
}

// The host disables right after its enable fed, and the status read after the stop comes back garbled
// behind its framing, showing nothing of the document the scanner took in. It must not be forgotten on that
// reply's word: a polling host's next enable is refused and the getter hands it over; a host with events
// gets its events, then the next document's. A scanner that really took none in (an empty hopper) has the
// feed withdrawn: the next enable feeds.
TEST_F(VEKQv500ScanTest, AGarbledReadAfterADisableLeavesTheHostItsDocument) {
  for (int eventMode : {0, 1}) {
    SCOPED_TRACE("event mode " + std::to_string(eventMode));
    Use(2);
    bool armed = false;
    int replies = 0;
    ASSERT_EQ(EditedReplies::Interpose(feeder->options().deviceName, transport, device,
                                       [&](uint32_t, std::span<uint8_t> reply) {
                                         if (!armed || reply.size() <= kDeviceBlockFraming ||
                                             platform::bytes::GetBe16(reply.data()) != kBlockStatus)
                                           return;
                                         // The disable reads the status once before its stop, once after.
                                         if (replies++ == 1)
                                           std::fill(reply.begin() + kDeviceBlockFraming, reply.end(),
                                                     uint8_t{0});
                                       }),
              1);
    Configure("");
    model->SetEventMode(eventMode);
    ASSERT_EQ(model->EnableScan(1), 1);
    const std::string first = CodeLine();
    armed = true;
    EXPECT_EQ(model->EnableScan(0), 1);
    armed = false;
    ASSERT_GE(replies, 2);
    Recorded().clear();
    if (eventMode == 0) {
      EXPECT_EQ(model->EnableScan(1), 0) << "fed over the document the host had not taken";
      EXPECT_EQ(feeder->feeder().FedCount(), 1u);
      ASSERT_NE(model->GetMicrCodelinePtr(), nullptr);
      EXPECT_EQ(std::string(model->GetMicrCodelinePtr()), first);
    } else {
      EXPECT_EQ(model->EnableScan(1), 1);
      for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(model->PollStatus(), 1);
      std::vector<std::string> lines;
      for (const RecordedEvent& r : Recorded()) {
        if (r.event == QV6_EVENT_MICR) lines.push_back(r.codeLine);
      }
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], first) << "the document's events did not come";
    }
  }
  for (int eventMode : {0, 1}) {
    SCOPED_TRACE("nothing taken in, event mode " + std::to_string(eventMode));
    Use(0);
    Configure("");
    model->SetEventMode(eventMode);
    ASSERT_EQ(model->EnableScan(1), 1);
    EXPECT_EQ(model->EnableScan(0), 1);
    feeder->Push(sim::documents::MakeCheque(64));
    EXPECT_EQ(model->EnableScan(1), 1);
    EXPECT_EQ(feeder->feeder().FedCount(), 1u);
  }
}

// The poll tick right after a feed reads a status reply garbled behind its framing: its device flags show
// a fault and its data flags nothing (found in the explorer, seed 2503 on the RM 70 KF). The host reads
// clean words inside that status change. The fault stands only when the next read shows it too: on one
// garbled reply the document stays in flight (a close now leaves it to the next connection's report) and
// comes whole at the next ticks. Ended there, it went with no error the host could read, its events came
// after its end, and a connection closed inside them left nothing for the next one to report.
TEST_F(VEKQv500ScanTest, AFaultOneGarbledReplyShowsEndsNoDocument) {
  struct Case {
    const char* name;
    int replies;      // how many status replies show the fault
    bool ends;        // the document ends at that status change
    bool errorShown;  // the host's read inside it shows the error bit
  };
  const Case cases[] = {
      {"one garbled reply", 1, false, false},
      {"the next read shows it too", 100, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(2);
    bool armed = false;
    int edited = 0;
    ASSERT_EQ(EditedReplies::Interpose(feeder->options().deviceName, transport, device,
                                       StatusFlags(armed, c.replies, edited,
                                                   [](uint8_t& s0, uint8_t& s2) {
                                                     s0 |= sim::kVekError;
                                                     s2 &= static_cast<uint8_t>(
                                                         ~(sim::kVekSamplesReady | sim::kVekImagesReady));
                                                   })),
              1);
    Configure("");
    ASSERT_EQ(model->EnableScan(1), 1);
    const std::string line = CodeLine();
    armed = true;
    const std::vector<int> first = Poll();
    ASSERT_GE(edited, 1);
    EXPECT_EQ(first, std::vector<int>{QV6_EVENT_STATUS});
    uint32_t status = 0, errors = 0;
    ASSERT_EQ(model->ReadStatusForHost(true, &status, &errors), 1);
    armed = false;
    EXPECT_EQ((status & QV6_STATUS_ERROR) != 0, c.errorShown) << std::hex << status;
    // Not ended, it is in flight: a close now leaves it to the next connection's report.
    EXPECT_EQ(model->DocumentInFlight().open, !c.ends);
    if (c.ends) continue;
    std::vector<int> seen;
    std::string codeLine;
    for (int tick = 0; tick < 3; ++tick) {
      for (int e : Poll()) {
        if (e != QV6_EVENT_STATUS) seen.push_back(e);
        if (e == QV6_EVENT_MICR && Event(QV6_EVENT_MICR) != nullptr)
          codeLine = Event(QV6_EVENT_MICR)->codeLine;
      }
    }
    EXPECT_EQ(seen, (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_FRONT_IMAGE,
                                      QV6_EVENT_REAR_IMAGE}));
    EXPECT_EQ(codeLine, line);
    EXPECT_FALSE(model->DocumentInFlight().open) << "its images came: it ended";
  }
}

// The poll tick right after a feed reads a status reply cut short (found in the explorer, seed 2880 on the
// RM 70 KF): its flags show the samples and the images ready, the counts behind the cut read zero. Taken
// as it came, the images failed on their counts (or, their counts whole, were read without the samples)
// and the document ended at that status change, with the device error; its samples came at the next tick,
// events 6 and 3 after its last event 2, and a host would take them for the next document's. The status
// is read again at once: the document comes whole at that tick, with no error, and its events come once.
TEST_F(VEKQv500ScanTest, AReplyCutShortBeforeTheSampleCountEndsNoDocument) {
  struct Case {
    const char* name;
    size_t bytes;  // what the reply keeps, its framing included
  };
  const Case cases[] = {
      {"cut before the image counts", kDeviceBlockFraming + 5},
      {"cut before the sample count", kDeviceBlockFraming + 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(2);
    Configure("");
    ASSERT_EQ(model->EnableScan(1), 1);
    const std::string line = CodeLine();
    std::vector<int> first;
    {
      const ScopedFirstBlockReadFault cut(feeder->options().deviceName,
                                          platform::driver::Fault{.kind = platform::driver::FaultKind::kShort,
                                                                  .on = platform::driver::CallKind::kControl,
                                                                  .bytes = c.bytes},
                                          kBlockStatus);
      first = Poll();
    }
    EXPECT_EQ(first, kDocumentEvents);
    const RecordedEvent* micr = Event(QV6_EVENT_MICR);
    EXPECT_EQ(micr != nullptr ? micr->codeLine : std::string("(no code line)"), line);
    ExpectDeviceError(*model, false);
    EXPECT_FALSE(model->DocumentInFlight().open) << "its images came: it ended";
    for (int tick = 0; tick < 2; ++tick) {
      const std::vector<int> events = Poll();
      EXPECT_EQ(std::count(events.begin(), events.end(), QV6_EVENT_MICR_SAMPLES), 0) << "tick " << tick;
      EXPECT_EQ(std::count(events.begin(), events.end(), QV6_EVENT_FRONT_IMAGE), 0) << "tick " << tick;
    }
  }
}

}  // namespace
}  // namespace qv6::testing
