// Faults on the later series' document path (QV630, QV9120, QV640): a jam, a double feed, an unplug in the
// middle of a document and a failing image fetch give the status and error bits and events they should,
// and the next document comes through whole.
#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "driver/device_registry.h"
#include "driver/sim_device.h"
#include "platform/byte_order.h"
#include "qv6/later/status_words.h"
#include "qv6/qv64x/qv640_model.h"
#include "qv6/qv9120/qv9120_model.h"
#include "scan_fixture.h"
#include "sim/documents/document.h"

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
    EXPECT_EQ(fed->document.seed, 22u);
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
    EXPECT_EQ(fed->document.seed, 41u);
    ASSERT_NE(Event(QV6_EVENT_MICR), nullptr);
    EXPECT_NE(Event(QV6_EVENT_MICR)->codeLine, "");
    EXPECT_STREQ(model->GetMicrCodelinePtr(), Event(QV6_EVENT_MICR)->codeLine.c_str());
  }
}

// Stands between the host and the simulated scanner and garbles one status reply inside, behind an intact
// block type: the newest record's line count, in the `garble`-th reply that shows its document ready.
class GarbledCount : public platform::driver::SimDevice {
 public:
  GarbledCount(std::shared_ptr<platform::driver::SimDevice> inner, int garble)
      : inner_(std::move(inner)), garble_(garble) {}
  void OnOpen() override { inner_->OnOpen(); }
  void OnClose() override { inner_->OnClose(); }
  platform::driver::Reply Control(uint32_t code, std::span<const uint8_t> in,
                                  std::span<uint8_t> out) override {
    platform::driver::Reply reply = inner_->Control(code, in, out);
    // Framing (type, length), then record A at payload byte 6: word at 2, lines at 6.
    constexpr size_t kWord = 4 + 6 + 2;
    constexpr size_t kLines = 4 + 6 + 6;
    if (!reply.ok || reply.bytes < kLines + 2 || platform::bytes::GetBe16(out.data()) != kBlockStatus)
      return reply;
    const uint16_t ready = later::kDocFrontReady | later::kDocRearReady;
    if ((platform::bytes::GetBe16(out.data() + kWord) & ready) != ready) return reply;
    if (seen_++ == garble_) {
      platform::bytes::PutBe16(out.data() + kLines,
                               static_cast<uint16_t>(platform::bytes::GetBe16(out.data() + kLines) + 565));
    }
    return reply;
  }

 private:
  std::shared_ptr<platform::driver::SimDevice> inner_;
  int garble_;
  int seen_ = 0;
};

// A status reply garbled inside (its block type intact) gives counts that the status read again does not
// repeat: the document carries a device error instead of images of the wrong size, whichever of the two
// reads was garbled, and the next document comes through whole.
TEST_F(ScanFaults, LineCountsThatDoNotRepeatGiveADeviceErrorAndNoImages) {
  for (int garble : {0, 1}) {
    SCOPED_TRACE("garbled reply " + std::to_string(garble));
    UseSeries(sim::Model::kQv630);
    Configure("");
    feeder->Push(Cheque(51, false, false, false));
    feeder->Push(Cheque(52, false, false, false));
    auto& registry = platform::driver::DeviceRegistry::Instance();
    const std::string name = feeder->options().deviceName;
    transport.Close();
    registry.Attach(name, std::make_shared<GarbledCount>(device, garble));
    ASSERT_EQ(transport.Open(), 1);

    const std::vector<int> order = FeedOne();
    EXPECT_EQ(std::count(order.begin(), order.end(), QV6_EVENT_FRONT_IMAGE), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), QV6_EVENT_REAR_IMAGE), 0);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), QV6_EVENT_STATUS);
    int status = 0, errors = 0;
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

}  // namespace
}  // namespace qv6::testing
