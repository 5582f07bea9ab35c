// The KQv8 scan cycle against the simulated scanner fed with synthetic cheques: one poll tick after the
// feed gives events 6, 3, 4, 5, 2; the code line is the cheque's; both sides' DIBs equal the simulator's
// expected images in every cell of the resampling table and in 16 levels; every transfer is bracketed by
// its begin and end block; too few samples give an empty code line; faults stop the scanner with their
// bits and events, and the next document comes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "devicelib/models/later/tests/edited_replies.h"
#include "devicelib/models/later/tests/recording_view.h"
#include "driver/device_registry.h"
#include "driver/fault.h"
#include "kqv8x_fixture.h"
#include "platform/byte_order.h"
#include "qv6/later/status_words.h"
#include "sim/documents/document.h"
#include "sim/firmware_package_builder.h"
#include "transport/vendor_request.h"

namespace qv6::testing {
namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

struct ImageCase {
  const char* name;
  const char* keys;
  bool colourCheque;
  int dpi;
};

class KQv8ScanImages : public KQv8ScanTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(KQv8ScanImages, DocumentGivesEventsInOrderTheCodeLineAndBothSides) {
  const ImageCase c = GetParam();
  Use(1, c.colourCheque);
  LoadEeprom();
  Configure(c.keys);

  EXPECT_EQ(FeedOne(), kDocumentEvents);
  const uint8_t sequence = model->expectedSequence();
  auto fed = std::make_unique<sim::KQv8xDocumentFeeder::Fed>();
  ASSERT_TRUE(feeder->Find(sequence, fed.get()));
  EXPECT_EQ(fed->sampleRate, 50000);

  // Event 6 hands over the 8-bit samples widened to the top byte of 16-bit ones.
  const std::vector<uint8_t> wire = feeder->Samples(sequence);
  const RecordedEvent* samples = Event(QV6_EVENT_MICR_SAMPLES);
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(samples->bytes.size(), 2 * std::min<size_t>(wire.size(), 32668));
  for (size_t i = 0; i < samples->bytes.size() / 2; ++i) {
    ASSERT_EQ(samples->bytes[2 * i], 0) << i;
    ASSERT_EQ(samples->bytes[2 * i + 1], wire[i]) << i;
  }
  const RecordedEvent* micr = Event(QV6_EVENT_MICR);
  ASSERT_NE(micr, nullptr);
  EXPECT_EQ(micr->codeLine, Trimmed(fed->document->codeLine));

  auto expected = Expected(sequence, c.dpi);
  ASSERT_GT(expected[0].width, 0);
  ExpectSameImage(ReadPackedDib(reinterpret_cast<void*>(Event(QV6_EVENT_FRONT_IMAGE)->value)), expected[0],
                  "front");
  ExpectSameImage(ReadPackedDib(reinterpret_cast<void*>(Event(QV6_EVENT_REAR_IMAGE)->value)), expected[1],
                  "rear");
  EXPECT_EQ(model->GetFrontImageDIBPtr(), reinterpret_cast<void*>(Event(QV6_EVENT_FRONT_IMAGE)->value));
  // The images show the document, not the whole lit sensor.
  EXPECT_LT(expected[0].height, c.dpi * 2552 / 300);
}

INSTANTIATE_TEST_SUITE_P(
    ResamplingTable, KQv8ScanImages,
    ::testing::Values(ImageCase{"grey100", "FRONT_IMG Resolution=100\r\n", false, 100},
                      ImageCase{"grey200", "FRONT_IMG Resolution=200\r\n", false, 200},
                      ImageCase{"grey300", "", false, 300},
                      ImageCase{"colour100", "FRONT_IMG Color=2\r\nFRONT_IMG Resolution=100\r\n", true, 100},
                      ImageCase{"colour200", "FRONT_IMG Color=2\r\nFRONT_IMG Resolution=200\r\n", true, 200},
                      ImageCase{"colour300", "FRONT_IMG Color=2\r\n", true, 300},
                      // Any colour setting is colour mode 2.
                      ImageCase{"colourSetting1at100", "FRONT_IMG Color=1\r\nFRONT_IMG Resolution=100\r\n",
                                true, 100}),
    [](const ::testing::TestParamInfo<ImageCase>& p) { return std::string(p.param.name); });

TEST_F(KQv8ScanTest, SixteenLevelsKeepTheTopNibbleOfTheExpectedImage) {
  Use(1);
  LoadEeprom();
  Configure("FRONT_IMG Resolution=200\r\nFRONT_IMG GrayLevels=16\r\n");
  ASSERT_EQ(FeedOne(), kDocumentEvents);
  auto expected = Expected(model->expectedSequence(), 200);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    const HeldImage got = ReadPackedDib(
        reinterpret_cast<void*>(Event(side == 0 ? QV6_EVENT_FRONT_IMAGE : QV6_EVENT_REAR_IMAGE)->value));
    const sim::documents::ExpectedImage& want = expected[static_cast<size_t>(side)];
    ASSERT_EQ(got.bitCount, 4);
    ASSERT_EQ(got.width, want.width);
    ASSERT_GE(got.height, want.height);
    const size_t rowBytes = (static_cast<size_t>(got.width) + 1) / 2;  // two pixels a byte
    for (int y = 0; y < want.height; ++y) {
      for (int x = 0; x < want.width; ++x) {
        const uint8_t byte = got.pixels[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / 2)];
        const int nibble = x % 2 == 0 ? byte >> 4 : byte & 0xF;
        ASSERT_EQ(nibble, want.Row(y)[x] >> 4) << x << "," << y;
      }
    }
  }
}

// Each side's lookup tables equal those built afresh from its calibration lines for the document's colour
// mode: built once per configuration, yet rebuilt when the colour mode or the calibration lines change.
TEST_F(KQv8ScanTest, LookupTablesFollowEachConfigurationChange) {
  Use(4, true);
  LoadEeprom();
  // White lines of channel 1 (the colour planes' first) unlike channel 0's, so grey and colour tables differ.
  auto ramp = [](int from) {
    std::vector<uint8_t> line(CScanLines::kMaxPixels);
    for (size_t p = 0; p < line.size(); ++p) line[p] = static_cast<uint8_t>(from + p % 64);
    return line;
  };
  for (int type : {13, 19}) {
    const std::vector<uint8_t> white = ramp(160);
    ASSERT_EQ(model->SetCfgData(type, white.data(), static_cast<int>(white.size())), 1);
  }
  struct Step {
    const char* name;
    const char* keys;
    bool colour;
    bool newWhite;  // a new white line for the front's grey channel before the configuration is read
  };
  const Step steps[] = {{"grey", "FRONT_IMG Resolution=200\r\n", false, false},
                        {"colour", "FRONT_IMG Color=2\r\n", true, false},
                        {"grey again", "FRONT_IMG Resolution=200\r\n", false, false},
                        {"new calibration", "FRONT_IMG Resolution=200\r\n", false, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.newWhite) {
      const std::vector<uint8_t> white = ramp(128);
      ASSERT_EQ(model->SetCfgData(1, white.data(), static_cast<int>(white.size())), 1);
    }
    Configure(step.keys);
    ASSERT_EQ(FeedOne(), kDocumentEvents);
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(side);
      const CScanLines& held = model->scanLines(side);
      CLoadScanLines fresh;
      fresh.SetCalibratedPixels(held.GetCalibratedPixels());
      for (unsigned kind = 0; kind < 2 * CScanLines::kChannels; ++kind)
        fresh.SetCalibrationLine(held.GetCalibrationLine(kind), kind);
      fresh.SetScanType(step.colour ? 3 : 2);
      ASSERT_EQ(fresh.BuildLookupTables(step.colour ? 1 : 0, 33, 34, 33), 1);
      ASSERT_GT(held.GetCalibratedPixels(), 0);
      for (int plane = 0; plane < (step.colour ? CScanLines::kPlanes : 1); ++plane) {
        for (int p = 0; p < held.GetCalibratedPixels(); ++p) {
          const auto want = fresh.GetLookupTable(plane, p);
          ASSERT_TRUE(std::ranges::equal(held.GetLookupTable(plane, p), want)) << plane << "," << p;
        }
      }
    }
  }
}

TEST_F(KQv8ScanTest, EveryTransferIsBracketedByItsBeginAndEndBlock) {
  Use(1);
  LoadEeprom();
  Configure("FRONT_IMG Resolution=200\r\n");
  device->ClearTranscript();
  ASSERT_EQ(FeedOne(), kDocumentEvents);
  const uint8_t sequence = model->expectedSequence();
  const auto samples = model->micrSamples().byteCount / 2;
  const auto width = static_cast<int>(model->lastWindow(0)->endPixel);
  const int lines = model->lastWindow(0)->Lines();
  auto rounded = [](int bytes) { return std::to_string((bytes + 511) / 512 * 512); };
  const std::string seq = std::to_string(sequence);
  EXPECT_EQ(device->Transcript(),
            (std::vector<std::string>{"39:1", "w3:8192", "39:0", "38:1", "r2:" + rounded(samples), "38:0",
                                      "37:" + seq, "r0:" + rounded(width * lines), "37:0", "37:" + seq,
                                      "r1:" + rounded(width * lines), "37:0"}));
  // The closing image block repeats the opening one but for its first byte.
  auto transfers = Received(kBlockImageTransfer);
  ASSERT_EQ(transfers.size(), 4u);
  EXPECT_TRUE(std::equal(transfers[0].begin() + 1, transfers[0].end(), transfers[1].begin() + 1));
  EXPECT_EQ(transfers[0][2], 0);                              // never half size
  EXPECT_EQ(transfers[0][10] << 8 | transfers[0][11], 2594);  // the whole line, rounded down to even
}

TEST_F(KQv8ScanTest, FortySamplesGiveAnEmptyCodeLineNotAMissingOne) {
  Use(0);
  LoadEeprom();
  Configure("FRONT_IMG Resolution=200\r\n");
  // A document whose record reports 40 samples.
  feeder->Push(sim::documents::MakeCheque(5));
  ASSERT_EQ(model->EnableScan(1), 1);
  sim::DocumentRecord record = device->Record(0);
  record.samples = 40;
  device->SetRecord(0, record);
  Recorded().clear();
  ASSERT_EQ(model->PollStatus(), 1);
  const RecordedEvent* micr = Event(QV6_EVENT_MICR);
  ASSERT_NE(micr, nullptr);
  ASSERT_NE(micr->value, 0);
  EXPECT_EQ(micr->codeLine, "");
  ASSERT_NE(model->GetMicrCodelinePtr(), nullptr);
  EXPECT_STREQ(model->GetMicrCodelinePtr(), "");
}

sim::documents::Document Cheque(uint32_t seed, bool jam, bool doubleFeed, bool unplug) {
  sim::documents::Document d = sim::documents::MakeCheque(seed);
  d.faults.jam = jam;
  d.faults.doubleFeed = doubleFeed;
  d.faults.unplugMidDocument = unplug;
  return d;
}

TEST_F(KQv8ScanTest, JamAndDoubleFeedStopWithTheirBitsAndTheNextDocumentWorks) {
  struct Case {
    const char* what;
    bool jam;
    uint32_t status;  // besides Connected and Error
    uint32_t error;
  } cases[] = {{"jam", true, QV6_STATUS_EXIT_JAM, QV6_ERRORS_JAM},
               {"double feed", false, QV6_STATUS_DOUBLE_FEED, QV6_ERRORS_DOUBLE_FEED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use(0);
    LoadEeprom();
    Configure("FRONT_IMG Resolution=100\r\n");
    feeder->Push(Cheque(11, c.jam, !c.jam, false));
    feeder->Push(Cheque(12, false, false, false));

    EXPECT_EQ(FeedOne(), std::vector<int>{QV6_EVENT_STATUS});
    int status = 0, errors = 0;
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & (QV6_STATUS_ERROR | c.status), QV6_STATUS_ERROR | c.status);
    EXPECT_EQ(static_cast<uint32_t>(errors), c.error);
    EXPECT_EQ(model->GetFrontImageDIBPtr(), nullptr);

    ASSERT_EQ(model->ClearErrors(), 1);
    ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    EXPECT_EQ(static_cast<uint32_t>(status) & (QV6_STATUS_ERROR | c.status), 0u);
    EXPECT_EQ(FeedOne(), kDocumentEvents);
    EXPECT_NE(Event(QV6_EVENT_MICR)->codeLine, "");
    EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);
  }
}

TEST_F(KQv8ScanTest, UnplugMidDocumentLosesTheLinkAndTheReconnectedScannerScans) {
  Use(0);
  LoadEeprom();
  Configure("FRONT_IMG Resolution=100\r\n");
  feeder->Push(Cheque(21, false, false, true));
  feeder->Push(Cheque(22, false, false, false));
  ASSERT_EQ(model->EnableScan(1), 1);
  EXPECT_EQ(model->PollStatus(), 0);
  EXPECT_FALSE(platform::driver::DeviceRegistry::Instance().IsAttached(feeder->options().deviceName));

  model.reset();
  transport.Close();
  platform::driver::DeviceRegistry::Instance().Attach(feeder->options().deviceName, device);
  ASSERT_EQ(transport.Open(), 1);
  model = std::make_unique<KQv8>(transport);
  model->BindEvents(&events);
  model->SetEventMode(1);
  LoadEeprom();
  Configure("FRONT_IMG Resolution=100\r\n");
  EXPECT_EQ(FeedOne(), kDocumentEvents);
  auto fed = std::make_unique<sim::KQv8xDocumentFeeder::Fed>();
  ASSERT_TRUE(feeder->Find(model->expectedSequence(), fed.get()));
  EXPECT_EQ(fed->document->seed, 22u);
}

// A sample read that meets a driver fault (in its framing blocks or its data; the tick's first device
// requests are its status read and the read that confirms the samples' count): the cheque comes with its
// images and no code line, and its status at the status change carries the device error; the next
// document is whole and clean.
TEST_F(KQv8ScanTest, LostSamplesAreADeviceErrorOfTheirDocument) {
  std::vector<NamedFault> cases = LostSampleFaults(2);
  cases.push_back({"closing block fails",
                   {.kind = platform::driver::FaultKind::kFail,
                    .on = platform::driver::CallKind::kControl,
                    .code = kIoctlVendorRequest,
                    .skip = 3}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Use(2);
    LoadEeprom();
    Configure("FRONT_IMG Resolution=200\r\n");
    ASSERT_EQ(model->EnableScan(1), 1);
    platform::driver::DeviceRegistry::Instance().AddFault(feeder->options().deviceName, c.fault);
    Recorded().clear();
    ASSERT_EQ(model->PollStatus(), 1);
    EXPECT_EQ(RecordedOrder(), kDocumentEvents);
    ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
    EXPECT_EQ(Event(QV6_EVENT_MICR)->value, 0);
    ExpectDeviceError(*model, true);
    EXPECT_EQ(model->GetMicrCodelinePtr(), nullptr);
    EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);

    ASSERT_EQ(FeedOne(), kDocumentEvents);
    ExpectDeviceError(*model, false);
    auto fed = std::make_unique<sim::KQv8xDocumentFeeder::Fed>();
    ASSERT_TRUE(feeder->Find(model->expectedSequence(), fed.get()));
    EXPECT_EQ(Event(QV6_EVENT_MICR)->codeLine, Trimmed(fed->document->codeLine));
  }
}

// The last connection enabled and the scanner took a cheque in; the link went before any poll. The next
// connection never fed it: it sets the document aside and raises none of its events (the connection reports
// it lost), then delivers its own first document. When a status read of its start meets a driver fault,
// the start cannot tell whether the scanner holds a document: it sets aside what the scanner shows until
// then as well, since taking it for its own would hand the host a document it was told was lost.
TEST_F(KQv8ScanTest, NextConnectionSetsAsideTheLastOnesDocumentEvenWhenItsStartReadFails) {
  for (const StartReadCase& c : StartReadCases()) {
    SCOPED_TRACE(c.name);
    Use(2);
    LoadEeprom();
    Configure("FRONT_IMG Resolution=100\r\n");
    ASSERT_EQ(model->EnableScan(1), 1);

    // The link went; the next connection starts on the scanner as it was.
    model = std::make_unique<KQv8>(transport);
    model->BindEvents(&events);
    model->SetEventMode(1);
    sim::WritePackage("KQv8Firmware.bin", sim::StandardPackage("KWL - Norda", "1.0.0.0"));
    RecordingView view;
    {
      const ScopedFirstBlockReadFault fault(feeder->options().deviceName, c.fault);
      ASSERT_EQ(model->StartUp({"KQv8Firmware.bin", "OK", "1.0.0.0", "KWL - Norda", &view}), 1);
    }
    EXPECT_TRUE(model->HeldEarlierDocument(-1));
    Configure("FRONT_IMG Resolution=100\r\n");

    Recorded().clear();
    for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(model->PollStatus(), 1);
    for (int event : {QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_FRONT_IMAGE, QV6_EVENT_REAR_IMAGE})
      EXPECT_EQ(Event(event), nullptr) << "event " << event;
    // Its own feed brings its own document, the second cheque, whole.
    EXPECT_EQ(FeedOne(), kDocumentEvents);
    auto fed = std::make_unique<sim::KQv8xDocumentFeeder::Fed>();
    ASSERT_TRUE(feeder->Find(model->expectedSequence(), fed.get()));
    EXPECT_EQ(fed->index, 1u);
    ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
    EXPECT_EQ(Event(QV6_EVENT_MICR)->codeLine, Trimmed(fed->document->codeLine));
  }
}

// Garbles, behind the intact framing, the first status reply once `armed` is set: it shows the scanner
// still waiting for a document, and no data (a reply the scanner never sent).
EditedReplies::Edit ShownWaitingOnce(bool& armed) {
  return [&armed](uint32_t, std::span<uint8_t> reply) {
    if (!armed || reply.size() < kDeviceBlockFraming + 2 ||
        platform::bytes::GetBe16(reply.data()) != kBlockStatus)
      return;
    std::fill(reply.begin() + kDeviceBlockFraming, reply.end(), uint8_t{0});
    platform::bytes::PutBe16(reply.data() + kDeviceBlockFraming, later::kStateEnabled);
    armed = false;
  };
}

// The host disables after a status read (its own, or a poll tick's) that came back garbled, showing the
// scanner still waiting for the document it had taken in. With one record only the state tells whether
// the stop caught the feed: the document must not be forgotten on that reply's word. A polling host's next
// enable is refused and the getters hand the document over; a host with events gets its events before the
// next document's. A scanner that really still waits takes none in: the next enable feeds.
TEST_F(KQv8ScanTest, AGarbledReadBeforeADisableLeavesTheHostItsDocument) {
  for (int eventMode : {0, 1}) {
    SCOPED_TRACE("event mode " + std::to_string(eventMode));
    Use(0);
    LoadEeprom();
    Configure("FRONT_IMG Resolution=100\r\n");
    model->SetEventMode(eventMode);
    feeder->Push(Cheque(61, false, false, false));
    feeder->Push(Cheque(62, false, false, false));
    bool armed = false;
    ASSERT_EQ(
        EditedReplies::Interpose(feeder->options().deviceName, transport, device, ShownWaitingOnce(armed)),
        1);
    ASSERT_EQ(model->EnableScan(1), 1);
    ASSERT_EQ(feeder->feeder().FedCount(), 1u);
    const uint8_t sequence = model->expectedSequence();
    auto fed = std::make_unique<sim::KQv8xDocumentFeeder::Fed>();
    ASSERT_TRUE(feeder->Find(sequence, fed.get()));
    const std::string line = Trimmed(fed->document->codeLine);
    armed = true;
    Recorded().clear();
    if (eventMode == 0) {
      int status = 0, errors = 0;
      ASSERT_EQ(model->GetStatus(&status, &errors), 1);
    } else {
      ASSERT_EQ(model->PollStatus(), 1);
    }
    ASSERT_FALSE(armed);
    EXPECT_EQ(model->EnableScan(0), 1);
    if (eventMode == 0) {
      EXPECT_EQ(model->EnableScan(1), 0) << "fed over the document the host had not taken";
      EXPECT_EQ(feeder->feeder().FedCount(), 1u);
      ASSERT_NE(model->GetMicrCodelinePtr(), nullptr);
      EXPECT_EQ(Trimmed(model->GetMicrCodelinePtr()), line);
    } else {
      EXPECT_EQ(model->EnableScan(1), 1);
      for (int tick = 0; tick < 4; ++tick) ASSERT_EQ(model->PollStatus(), 1);
      std::vector<std::string> lines;
      for (const RecordedEvent& r : Recorded())
        if (r.event == QV6_EVENT_MICR) lines.push_back(r.codeLine);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], line) << "the document's events did not come";
    }
  }
  // Really still waiting (an empty hopper): the stop caught the feed, and the next enable feeds.
  for (int eventMode : {0, 1}) {
    SCOPED_TRACE("nothing taken in, event mode " + std::to_string(eventMode));
    Use(0);
    LoadEeprom();
    Configure("FRONT_IMG Resolution=100\r\n");
    model->SetEventMode(eventMode);
    ASSERT_EQ(model->EnableScan(1), 1);
    ASSERT_EQ(model->PollStatus(), 1);
    EXPECT_EQ(model->EnableScan(0), 1);
    feeder->Push(Cheque(63, false, false, false));
    EXPECT_EQ(model->EnableScan(1), 1);
    EXPECT_EQ(feeder->feeder().FedCount(), 1u);
  }
}

}  // namespace
}  // namespace qv6::testing
