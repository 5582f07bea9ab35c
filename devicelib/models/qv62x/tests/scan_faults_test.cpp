// Faults on the QV62x document path: the host's jam check (a sheet left under the sensors, a sheet that
// never reached them), a double feed and an unplug, each followed by a document that scans.
#include "app/log.h"
#include "platform/debug_output.h"
#include "qv62x_fixture.h"

namespace qv6::testing {
namespace {

// API status bits these tests mask: the error bit, the double-feed bit, and the two bits that
// report images ready.
constexpr uint32_t kApiError = 0x8;
constexpr uint32_t kApiDoubleFeed = 0x400;
constexpr uint32_t kApiImagesReady = 0x200000 | 0x400000;

// A synthetic cheque from `seed` with the chosen simulator faults set; with the defaults it is a
// clean document. Each test gives its documents distinct seeds.
sim::documents::Document Cheque(uint32_t seed, bool jam = false, bool doubleFeed = false,
                                bool unplug = false) {
  sim::documents::Document d = sim::documents::MakeCheque(seed);
  d.faults.jam = jam;
  d.faults.doubleFeed = doubleFeed;
  d.faults.unplugMidDocument = unplug;
  return d;
}

struct JamCase {
  const char* name;
  sim::Model model;
  // `log` is the text the host must write to debug output for that kind of jam.
  bool entry;  // no paper from line 60 (else: paper left in the trailing lines)
  const char* log;
};

class Qv62xJamTest : public Qv62xTest, public ::testing::WithParamInterface<JamCase> {};

TEST_P(Qv62xJamTest, JamIsReportedWithoutImagesAndTheNextDocumentScans) {
  const JamCase& c = GetParam();
  Use(c.model, 0);
  Configure("");
  ASSERT_TRUE(model->jamCheckActive()) << "the scanner confirms its document-end allowance";
  // A sheet left inside carries the jam fault on the document itself. For the entry case the
  // document stays clean and the device is told to inject an entry jam instead.
  feeder->Push(Cheque(31, !c.entry));
  feeder->Push(Cheque(32));
  if (c.entry) device->InjectEntryJam();

  // Threshold 0 lets the host's log lines reach the captured debug output. The threshold goes back
  // to silent before the capture is searched.
  g_Log.SetThreshold(0);
  platform::DebugOutputCapture capture;
  EXPECT_EQ(FeedOne(), (std::vector<int>{QV6_EVENT_MICR_SAMPLES, QV6_EVENT_MICR, QV6_EVENT_STATUS}))
      << "no image events for a jammed document";
  g_Log.SetThreshold(CLog::kSilent);
  EXPECT_NE(capture.Text().find(c.log), std::string::npos) << capture.Text();

  int status = 0, errors = 0;
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  // Masking with the error and both image-ready bits and expecting only the error bit shows the
  // error is set and neither image is reported ready.
  EXPECT_EQ(static_cast<uint32_t>(status) & (kApiError | kApiImagesReady), kApiError);
  EXPECT_EQ(static_cast<uint32_t>(errors) & 0x80u, 0x80u);
  EXPECT_EQ(model->blocks().Get(kBlockStatus, qv62x::kStImageState), qv62x::kImageJammed);
  EXPECT_EQ(model->GetFrontImageDIBPtr(), nullptr);

  // The second pushed cheque (seed 32) gives the full set of document events, and its status no
  // longer carries the error bit.
  EXPECT_EQ(FeedOne(), kDocumentEvents);
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status) & kApiError, 0u);
  EXPECT_NE(model->GetFrontImageDIBPtr(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Qv62xJamTest,
                         ::testing::Values(JamCase{"Qv620SheetLeftInside", sim::Model::kQv620, false,
                                                   "JAM ERROR: document not exited from CIS\n"},
                                           JamCase{"Qv702SheetNeverEntered", sim::Model::kQv702, true,
                                                   "JAM ERROR: document not entered in CIS\n"}),
                         [](const ::testing::TestParamInfo<JamCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(Qv62xTest, Qv602WithoutDocumentEndAllowanceLeavesJamsToTheScanner) {
  Use(sim::Model::kQv602, 0);
  Configure("");
  // With allowance 0 the QV602 host does not run its own jam check, unlike the QV620 and QV702
  // above.
  EXPECT_FALSE(model->jamCheckActive());
}

TEST_F(Qv62xTest, DoubleFeedShowsItsBitAndAfterClearingErrorsTheNextDocumentScans) {
  Use(sim::Model::kQv702, 0);
  Configure("");
  feeder->Push(Cheque(41, false, true));
  feeder->Push(Cheque(42));
  // A double-fed document raises only a status event, with no code-line or image events.
  EXPECT_EQ(FeedOne(), (std::vector<int>{QV6_EVENT_STATUS}));
  int status = 0, errors = 0;
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status) & (kApiError | kApiDoubleFeed), kApiError | kApiDoubleFeed);
  ASSERT_EQ(model->ClearErrors(), 1);
  // Clearing errors sends exactly one command of kind 8 to the device. The next status read then
  // shows neither the error bit nor the double-feed bit.
  EXPECT_EQ(Qv62xCommandsOf(*device, 8).size(), 1u);
  ASSERT_EQ(model->GetStatus(&status, &errors), 1);
  EXPECT_EQ(static_cast<uint32_t>(status) & (kApiError | kApiDoubleFeed), 0u);
  EXPECT_EQ(FeedOne(), kDocumentEvents);
}

TEST_F(Qv62xTest, UnplugMidDocumentLosesTheLinkAndTheReconnectedScannerScans) {
  Use(sim::Model::kQv620, 0);
  Configure("");
  feeder->Push(Cheque(51, false, false, true));
  feeder->Push(Cheque(52));
  ASSERT_EQ(model->EnableScan(1), 1);
  // The document carries the unplug fault, so the status read fails and the scanner drops out of
  // the registry under its device name.
  EXPECT_EQ(model->PollStatus(), 0) << "the status read finds the scanner gone";
  const std::string name = "\\\\.\\KScanDrv-0";
  EXPECT_FALSE(platform::driver::DeviceRegistry::Instance().IsAttached(name));

  // Plugged in again, the connection builds a new model over a reopened transport.
  model.reset();
  transport.Close();
  platform::driver::DeviceRegistry::Instance().Attach(name, device);
  ASSERT_EQ(transport.Open(), 1);
  model = MakeQv62x(sim::Model::kQv620, transport);
  ASSERT_EQ(model->GetMechConfig(nullptr, 1), 1);
  model->BindEvents(&events);
  model->SetEventMode(1);
  Configure("");
  EXPECT_EQ(FeedOne(), kDocumentEvents);
  // Record 1 is the second pushed cheque (seed 52), the first one to scan after the reconnect.
  EXPECT_EQ(feeder->feeder().RecordOf(1)->codeLine, std::string(model->GetMicrCodelinePtr()));
}

}  // namespace
}  // namespace qv6::testing
