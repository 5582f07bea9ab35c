// Scan calls, the QV600 document cycle, device services and endorsement printing on the scripted fake
// device library.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_qv6_fixture.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "scripted_analysis.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/full_disk.h"
#include "zarn/expect_table.h"
#include "zarn/qv600_services.h"
#include "zarn/scan.h"
#include "zarn/statistics.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// size checks then catch.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class ScanTest : public Qv600Test {
 protected:
  // ASSERT_EQ stops the test here if init fails. The call log is cleared last, so counts such as
  // QV6InitDeviceFromFile see only the test body's calls and not those made by init.
  void SetUp() override {
    Qv600Test::SetUp();
    funcTableSetParamString(159, "KWL");
    ASSERT_EQ(ZARNInit(), 1);
    funcTableSetParam(109, 2000);
    funcTableSetParam(36, 0);  // no cropping: the fake's images are the documents
    control_->ClearCallLog();
  }
  // Undoes the shared state a test may have set (message pump, init, analysis services,
  // endorsement) so that none of it reaches the next test. ZARNExit is skipped when a test has
  // already left the API uninitialised.
  void TearDown() override {
    platform::SetMessagePump(nullptr);
    if (Api().zarnInitialised) ZARNExit();
    InstallAnalysisServices(nullptr);
    ResetEndorsementForTests();
    Qv600Test::TearDown();
  }
  // Scans one document to G4 files in the scratch folder.
  int ScanFiles(int mode, std::string* codeLine = nullptr) {
    // Sizes come back as decimal text. The buffers start zeroed, so a scan that writes nothing
    // leaves atoi returning 0.
    char fs[12] = {}, rs[12] = {}, line[kScanCodeLineBuffer] = {}, len[12] = {};
    const int r = ZARNScan(mode, "front.tif", fs, "rear.tif", rs, line, len);
    frontSize_ = std::atoi(fs);
    rearSize_ = std::atoi(rs);
    if (codeLine != nullptr) *codeLine = line;
    return r;
  }
  int frontSize_ = 0;
  int rearSize_ = 0;
};

TEST_F(ScanTest, ModesOutsideTheJobTableAreRefusedWithoutADeviceCall) {
  struct Case {
    int mode;
    int result;
  };
  // Modes 0, 8 and -1 give kBadJob, while 2, 4 and 6 give kBadParameter. The counts below show
  // that none of them reached the device.
  for (const Case c : {Case{0, kBadJob}, Case{8, kBadJob}, Case{-1, kBadJob}, Case{2, kBadParameter},
                       Case{4, kBadParameter}, Case{6, kBadParameter}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(ScanFiles(c.mode), c.result);
    EXPECT_EQ(frontSize_, 0);
  }
  EXPECT_EQ(Count("QV6EnableScan"), 0u);
  EXPECT_EQ(Count("QV6InitDeviceFromFile"), 0u);
  EXPECT_EQ(ZARNReservedCall(), kUnsupportedFunction);
}

TEST_F(ScanTest, GoodDocumentWritesBothSidesAndTheCodeLine) {
  control_->QueueDocument(Document("T123456789T 12345678U"));
  std::string line;
  ASSERT_EQ(ScanFiles(7, &line), 0);
  EXPECT_EQ(line, "T123456789T 12345678U");
  const std::string front = ReadFile(dir_.Path() + "/front.tif");
  ASSERT_GT(front.size(), 8u);
  // "II*\0" is the little-endian TIFF signature, so the front is a TIFF file and its reported size
  // equals its length on disk.
  EXPECT_EQ(front.substr(0, 4), std::string("II*\0", 4));
  EXPECT_EQ(static_cast<int>(front.size()), frontSize_);
  EXPECT_EQ(static_cast<int>(ReadFile(dir_.Path() + "/rear.tif").size()), rearSize_);
  // "Enable Scan" (on by default) leaves the scanner enabled for the next document.
  EXPECT_EQ(Qv600().enableScan.load(), 1);
  // The cycle does not stay marked busy after a good document.
  EXPECT_EQ(Qv600().getImageBusy.load(), 0);
}

// Each side's conversion traces the file's own name, as the caller gave it, not the temporary file the
// cycle stages it in until the document is reported.
TEST_F(ScanTest, TheConversionTraceNamesEachSidesOwnFile) {
  // Trace level 1 with logging to file puts each funcConvImageToFile call into zarnapi.log.
  SetApiTraceLevel(1);
  SetApiLogToFile(1);
  ASSERT_TRUE(platform::CreateDirectory(".\\img"));
  for (const auto& [front, rear] :
       {std::pair{"front.tif", "rear.tif"}, std::pair{".\\img\\F1.TIF", "img\\b1.tif"}}) {
    SCOPED_TRACE(front);
    // The log is emptied for each pair so that only this scan's two conversions are read.
    dir_.Write("zarnapi.log", "");
    control_->QueueDocument(Document("T123456789T"));
    char fs[12] = {}, rs[12] = {}, line[kScanCodeLineBuffer] = {}, len[12] = {};
    ASSERT_EQ(ZARNScan(7, front, fs, rear, rs, line, len), 0);
    std::vector<std::string> named;
    std::istringstream log(ReadFile(dir_.Path() + "/zarnapi.log"));
    for (std::string l; std::getline(log, l);) {
      const size_t at = l.find("funcConvImageToFile(");
      if (at == std::string::npos) continue;
      // Log lines may end in CR LF, and the ')' check below needs the CR removed.
      if (!l.empty() && l.back() == '\r') l.pop_back();
      // The name is the last of the line's five arguments.
      const size_t comma = l.rfind(',');
      ASSERT_EQ(l.back(), ')') << l;
      // Takes the text between the last comma and the closing ')', so "...,front.tif)" yields
      // "front.tif".
      named.push_back(l.substr(comma + 1, l.size() - comma - 2));
    }
    EXPECT_EQ(named, (std::vector<std::string>{front, rear}));
  }
  SetApiTraceLevel(0);
  SetApiLogToFile(0);
}

// A document's files appear together and only when its call succeeds: a rear that cannot be written leaves
// no new front behind, and a file that was there before keeps its bytes. The next document is written.
TEST_F(ScanTest, ADocumentWhoseRearFailsLeavesNoFileOfIt) {
  // A rear of noise codes far larger than the front, so a disk can hold the one and not the other.
  fake::FakeDocument noisy = Document("T123456789T");
  // Fills the rear past its first 40 + 1024 bytes from a linear congruential sequence, which gives
  // the same noise every run and makes a rear image that compresses poorly.
  for (size_t i = 40 + 1024, seed = 1; i < noisy.rearDib.size(); ++i, seed = seed * 1103515245 + 12345)
    noisy.rearDib[i] = static_cast<uint8_t>(seed >> 16);
  struct Case {
    const char* name;
    const char* front;
    const char* rear;
    rlim_t diskRoom;  // 0: room enough
  };
  for (const Case& c : {Case{"RearFolderMissing", "old.tif", "none\\rear.tif", 0},
                        Case{"DiskFullAtTheRear", "new.tif", "old.tif", 8192}}) {
    SCOPED_TRACE(c.name);
    // A first document settles the job, so the failing one's call writes nothing but its images.
    control_->QueueDocument(noisy);
    ASSERT_EQ(ScanFiles(7), 0);
    // These two asserts make sure an 8192-byte limit can hold the front and not the rear, so the
    // failure falls on the rear.
    ASSERT_LT(frontSize_, 8192);
    ASSERT_GT(rearSize_, 8192);
    dir_.Write("old.tif", "an older image");
    control_->QueueDocument(noisy);
    char fs[12] = {}, rs[12] = {}, line[kScanCodeLineBuffer] = {}, len[12] = {};
    {
      // The limit lasts only for this one call, so the document scanned after it has room.
      std::optional<testkit::FullDisk> full;
      if (c.diskRoom != 0) full.emplace(c.diskRoom);
      EXPECT_LT(ZARNScan(7, c.front, fs, c.rear, rs, line, len), 0);
    }
    EXPECT_EQ(std::atoi(fs), 0);
    EXPECT_EQ(std::atoi(rs), 0);
    EXPECT_EQ(dir_.Read("old.tif"), "an older image");
    EXPECT_FALSE(dir_.Exists("new.tif"));
    // No staged ".part" file may be left over from the failed document.
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    control_->QueueDocument(Document("T987654321T"));
    std::string codeLine;
    ASSERT_EQ(ScanFiles(7, &codeLine), 0);
    EXPECT_EQ(codeLine, "T987654321T");
  }
}

TEST_F(ScanTest, AModeChangeReachesTheDeviceBeforeTheNextDocument) {
  // Scanning ends disabled, so the next document is fed only after the reload.
  funcTableSetParam(111, 0);
  // This document has no code line and no rear, and mode 1 then reports a rear size of 0.
  fake::FakeDocument frontOnly = Document("");
  frontOnly.rearDib.clear();
  control_->QueueDocument(frontOnly);
  ASSERT_EQ(ScanFiles(1), 0);
  EXPECT_EQ(rearSize_, 0);
  control_->QueueDocument(Document("T111111111T"));
  std::string line;
  ASSERT_EQ(ScanFiles(7, &line), 0);
  EXPECT_EQ(line, "T111111111T");
  EXPECT_GT(rearSize_, 0);
  // The reload read a driver file that already named the new sides.
  EXPECT_GE(Count("QV6InitDeviceFromFile"), 1u);
  // Passes if the driver file's MICR Enable is nonzero or parameter 1 reads 1.
  EXPECT_EQ(platform::ReadProfileInt("QV600 CONFIG", "MICR Enable", -1, Qv600DriverFileName()) != 0 ||
                funcTableGetParam(1) == 1,
            true);
}

TEST_F(ScanTest, TimeOutFollowsTheDeadlineFormulaAndDisablesScanning) {
  // Elapsed ticks are read from the same platform clock that the API waits on, so the checks below
  // compare like with like.
  platform::ScopedClock fast(50.0);
  funcTableSetParam(109, 1000);
  funcTableSetParam(111, 0);
  // Trace level 2 logs the deadline line "1dwClockBeginTime = ..., CurrentTime = ..." that is
  // parsed below.
  SetApiTraceLevel(2);
  SetApiLogToFile(1);
  struct Case {
    const char* name;
    uint32_t status;
    long extra;
  };
  // A set feed sensor adds 2000 ticks to the wait, so the wait must last at least 1000 + 2000 =
  // 3000 ticks, against 1000 when the feeder is empty.
  for (const Case c : {Case{"EmptyFeeder", kStConnected, 0},
                       Case{"DocumentAtTheFeeder", kStConnected | kStFeedSensor, 2000}}) {
    SCOPED_TRACE(c.name);
    control_->SetStatusWords(c.status, 0);
    const uint32_t t0 = platform::GetTickCount();
    EXPECT_EQ(ScanFiles(5), kFeederEmpty);
    EXPECT_GE(platform::TicksElapsed(t0, platform::GetTickCount()), static_cast<uint32_t>(1000 + c.extra));
    EXPECT_EQ(Qv600().enableScan.load(), 0);
    const std::string log = ReadFile(dir_.Path() + "/zarnapi.log");
    long base = 0, now = 0;
    // The log is not emptied between cases, so rfind takes the line of the scan just made.
    const size_t at = log.rfind("1dwClockBeginTime = ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(log.c_str() + at, "1dwClockBeginTime = %ld, CurrentTime = %ld", &base, &now), 2);
    // The logged begin time is ahead of the current time by exactly the extra ticks, for example
    // 2000 with a document at the feeder. The uint32 casts keep the check valid if the tick count
    // wraps.
    EXPECT_EQ(static_cast<uint32_t>(base - now), static_cast<uint32_t>(c.extra));
  }
  // Each of the two timed-out scans disables scanning at least once.
  EXPECT_GE(Count("QV6DisableScan"), 2u);
}

TEST_F(ScanTest, ANestedScanFromThePumpGivesNoDocumentAndTheOuterDocumentStands) {
  std::atomic<int> nested{1};
  // The handler scans only while nested is still 1. Once it stores that scan's result, later pump
  // calls do nothing, so exactly one nested scan is attempted.
  platform::SetMessagePump([&] {
    if (nested.load() == 1) {
      char fs[12], rs[12], line[kScanCodeLineBuffer], len[12];
      nested = ZARNScan(7, "nested.tif", fs, "nested_rear.tif", rs, line, len);
    }
  });
  control_->QueueDocument(Document("T222222222T", 50));
  std::string line;
  EXPECT_EQ(ScanFiles(7, &line), 0);
  EXPECT_EQ(nested.load(), kFeederEmpty);
  EXPECT_EQ(line, "T222222222T");
  EXPECT_GT(frontSize_, 0);
}

TEST_F(ScanTest, ExitFromAPumpedHandlerEndsTheScanWithoutTouchingTheImages) {
  funcTableSetParam(109, 300);
  std::atomic<int> exitResult{0};
  platform::SetMessagePump([&] {
    // The zero check makes the handler call ZARNExit only once, however often the pump runs.
    if (exitResult.load() == 0) exitResult = ZARNExit();
  });
  control_->QueueDocument(Document("T333333333T", 100));
  EXPECT_EQ(ScanFiles(7), kFeederEmpty);
  EXPECT_EQ(exitResult.load(), 1);
  EXPECT_EQ(frontSize_, 0);
  // Neither a size nor a front file may exist after the exit.
  EXPECT_FALSE(std::ifstream(dir_.Path() + "/front.tif").good());
}

struct ErrorCase {
  const char* name;
  // Edits the document before it is queued. It runs in the test body, so any parameter it sets
  // stays in force for the follow-up document too.
  std::function<void(fake::FakeDocument&)> script;
  int result;
};

class ScanErrors : public ScanTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ScanErrors, GiveTheirCodeAndTheNextDocumentWorks) {
  fake::FakeDocument bad = Document("T444444444T");
  GetParam().script(bad);
  control_->QueueDocument(bad);
  EXPECT_EQ(ScanFiles(7), GetParam().result);
  EXPECT_EQ(frontSize_, 0);
  // Clears the status words left by the script so that the next document starts from a connected,
  // error-free scanner.
  control_->SetStatusWords(kStConnected, 0);
  control_->QueueDocument(Document("T555555555T"));
  std::string line;
  EXPECT_EQ(ScanFiles(7, &line), 0);
  EXPECT_EQ(line, "T555555555T");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScanErrors,
    ::testing::Values(
        // The scanner senses a double feed or a jam while the document moves and reports it before the
        // pieces: raised after them, the error could come after the cycle had taken the document as
        // complete, and would then belong to the next one.
        ErrorCase{"DoubleFeed",
                  [](fake::FakeDocument& d) {
                    d.feedStatusWords = {{kStConnected, kErDoubleFeed}};
                  },
                  kDoubleFeed},
        ErrorCase{"Jam",
                  [](fake::FakeDocument& d) {
                    d.feedStatusWords = {{kStConnected, kErJam}};
                  },
                  kDocumentJam},
        ErrorCase{"FrontTooNarrow", [](fake::FakeDocument& d) { d.frontDib = GrayDib(199, 500); },
                  kDocumentTooLong},
        ErrorCase{"ParseErrorTest",
                  [](fake::FakeDocument& d) {
                    d.codeLine = "T1:2:3:4T";
                    // Parameter 180 stays at 1 for the follow-up document, whose plain code line
                    // still scans.
                    funcTableSetParam(180, 1);
                  },
                  kMicrParsingError},
        ErrorCase{"FrontFetchFailed", [](fake::FakeDocument& d) { d.frontDib.clear(); }, kFeederEmpty}),
    [](const ::testing::TestParamInfo<ErrorCase>& row) { return std::string(row.param.name); });

TEST_F(ScanTest, StatisticsCountImagesErrorsAndTheVerificationStatus) {
  funcTableSetParam(134, 1);
  // Counters are compared as differences, so totals left by earlier tests do not matter.
  const StatRecord before = StatisticsService().Run();
  control_->QueueDocument(Document("T123123123T"));
  ASSERT_EQ(ScanFiles(7), 0);
  fake::FakeDocument jam = Document("T1T");
  jam.feedStatusWords = {{kStConnected, kErJam}};  // sensed on the way, as in ScanErrors
  control_->QueueDocument(jam);
  ASSERT_EQ(ScanFiles(7), kDocumentJam);
  control_->SetStatusWords(kStConnected, 0);
  control_->QueueDocument(Document("T456456456T"));
  char fs[12], rs[12], line[kScanCodeLineBuffer], len[12];
  // A good document through the gray call. The check below accepts either gray depth, so it does
  // not depend on what the last argument selects.
  ASSERT_EQ(ZARNScanGray(7, "f.jpg", fs, "r.jpg", rs, line, len, 4), 0);
  const StatRecord after = StatisticsService().Run();
  // Two bi-level images come from the first good document's two sides. The jammed document adds no
  // images and one jam.
  EXPECT_EQ(after.gray1Images - before.gray1Images, 2);
  EXPECT_EQ(after.gray8Images + after.gray4Images - before.gray8Images - before.gray4Images, 2);
  EXPECT_EQ(after.paperJamErrors - before.paperJamErrors, 1);
  int micr = 0;
  // Summed over the four buckets, so the test does not depend on which bucket each of the two good
  // reads falls into.
  for (int i = 0; i < 4; ++i) micr += after.micr[i] - before.micr[i];
  EXPECT_EQ(micr, 2);
}

TEST_F(ScanTest, RearImageOfTheSmallSizeIsStillConverted) {
  fake::FakeDocument d = Document("T666666666T");
  d.rearDib = GrayDib(199, 500);
  control_->QueueDocument(d);
  EXPECT_EQ(ScanFiles(7), 0);
  EXPECT_GT(rearSize_, 0);
}

TEST_F(ScanTest, MemoryScanFillsTheCallersRecordsWithinTheirSize) {
  control_->QueueDocument(Document("T777777777T"));
  std::vector<uint8_t> front(64 * 1024), rear(64 * 1024);
  int32_t fs = 0, rs = 0, len = 0;
  char line[kScanCodeLineBuffer] = {};
  // The front and rear areas are 64 KiB each, well above the front record expected below.
  ASSERT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, line, &len), 0);
  EXPECT_EQ(platform::bytes::GetLe16(front.data()), 400);
  EXPECT_EQ(platform::bytes::GetLe16(front.data() + 2), 200);
  EXPECT_EQ(platform::bytes::GetLe16(front.data() + 4), 1);
  // 8 + 200 * 50 = 10008 bytes, and len 11 is the length of "T777777777T".
  EXPECT_EQ(fs, 8 + 200 * 50);
  EXPECT_EQ(len, 11);
  // An area too small for the record is refused, never overrun.
  control_->QueueDocument(Document("T888888888T"));
  std::vector<uint8_t> small(100);
  // 100 bytes is far below the 10008 the record needs, so the call must fail rather than write
  // into the area.
  EXPECT_LT(ZARNScanMemory(7, small, &fs, rear, &rs, line, &len), 0);
}

TEST_F(ScanTest, LongCodeLinesAreCutForTheCallerAndTheLengthSaysSo) {
  // The cycle's own buffer holds 69 characters; the caller's copy is capped at 97.
  control_->QueueDocument(Document(std::string(120, '1')));
  char fs[12], rs[12], len[12];
  // The buffer is 8 bytes larger and filled with 'x', so strlen returns 69 only if the copy is
  // terminated right after its 69th character.
  char line[kScanCodeLineBuffer + 8];
  std::memset(line, 'x', sizeof line);
  ASSERT_EQ(ZARNScan(7, "f.tif", fs, "r.tif", rs, line, len), 0);
  EXPECT_EQ(std::atoi(len), 69);
  EXPECT_EQ(std::strlen(line), 69u);
}

// A double feed in the no-stop mode: the images arrive and the document check decides.
struct NoStopCase {
  const char* name;
  const char* codeLine;
  int expectOptions;  // -1: no list entry
  int combTopEdge;
  int result;
};

class NoStopDoubleFeed : public ScanTest, public ::testing::WithParamInterface<NoStopCase> {
 protected:
  // Scripted results for the document check, installed per test and removed again by
  // ScanTest::TearDown.
  testing::ScriptedAnalysis analysis_;
};

TEST_P(NoStopDoubleFeed, KeepsTheImagesAndDecides) {
  const NoStopCase& c = GetParam();
  InstallAnalysisServices(&analysis_);
  analysis_.combTopEdge = c.combTopEdge;
  if (c.expectOptions >= 0) {
    VEKScanExpectEntry e{};
    e.Options = c.expectOptions;
    // The expect table holds just this one entry, with the case's Options.
    VEKScanExpectTable().Replace({e});
    analysis_.expectFind = 0;
  }
  funcTableSetParam(7, 2);
  fake::FakeDocument d = Document(c.codeLine);
  // The double feed is reported both while feeding and once both images are ready, so the no-stop
  // path has both images to check.
  d.feedStatusWords = {{kStConnected, kErDoubleFeed}};
  d.statusWords = {{kStConnected | kStFrontReady | kStRearReady, kErDoubleFeed}};
  control_->QueueDocument(d);
  EXPECT_EQ(ScanFiles(7), c.result);
  EXPECT_GT(frontSize_, 0);
  EXPECT_GT(rearSize_, 0);
  // A double feed let through keeps its outputs: the sizes are those of files that are there.
  EXPECT_EQ(static_cast<int>(ReadFile(dir_.Path() + "/front.tif").size()), frontSize_);
  EXPECT_EQ(static_cast<int>(ReadFile(dir_.Path() + "/rear.tif").size()), rearSize_);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, NoStopDoubleFeed,
    ::testing::Values(NoStopCase{"ExpectedListAccepts", "T1@@3T", kExpectAccept, 1, 0},
                      NoStopCase{"ExpectedListRejects", "T123T", kExpectReject, 0, kDoubleFeed},
                      NoStopCase{"QualityCheckPasses", "T123456789T", -1, 0, 0},
                      NoStopCase{"QualityCheckFails", "T123456789T", -1, 5, kDoubleFeed},
                      NoStopCase{"TwoRejects", "T12@@56789T", -1, 0, kDoubleFeed}),
    [](const ::testing::TestParamInfo<NoStopCase>& row) { return std::string(row.param.name); });

// ---- Device services -----------------------------------------------------------------------------------

TEST_F(ScanTest, MaintenanceModeChecksTheModeBeforeTheModel) {
  // Only the one accepted call reaches the device. The mode-2 call and the call made under model
  // 220 are refused before any device call.
  EXPECT_EQ(funcQV600MaintenanceMode(2), kBadParameter);
  EXPECT_EQ(funcQV600MaintenanceMode(1), 1);
  Api().scannerModel = 220;
  EXPECT_EQ(funcQV600MaintenanceMode(1), kBadParameter552);
  EXPECT_EQ(Count("QV6MaintenanceMode"), 1u);
}

TEST_F(ScanTest, EjectOnAQv630WaitsAfterClearingAndModeThreeNeedsTheRm70ScanMode) {
  platform::ScopedClock fast(100.0);
  const uint32_t t0 = platform::GetTickCount();
  EXPECT_EQ(ZARNEjectDocument(), 0);
  // At least 3000 ticks pass, and errors are cleared twice.
  EXPECT_GE(platform::TicksElapsed(t0, platform::GetTickCount()), 3000u);
  EXPECT_EQ(Count("QV6ClearErrors"), 2u);
  Api().scannerModel = 30;
  // The log is cleared so the counts below cover only the mode-3 call, which must reach neither
  // eject nor enable.
  control_->ClearCallLog();
  EXPECT_EQ(funcQV600EjectDocument(3), kBadParameter);
  EXPECT_EQ(Count("QV6EjectDocument"), 0u);
  EXPECT_EQ(Count("QV6EnableScan"), 0u);
}

TEST_F(ScanTest, ClearWhileACycleRunsGivesNoDocumentAndKeepsEarlyScan) {
  funcTableSetParam(160, 1);
  // Marks a cycle as running. It is reset at the end so that nothing after this test sees a busy
  // cycle.
  Qv600().getImageBusy = 1;
  EXPECT_EQ(ZARNClearDocument(), kFeederEmpty);
  EXPECT_EQ(funcTableGetParam(160), 1);
  Qv600().getImageBusy = 0;
}

TEST_F(ScanTest, CleanClearRunsTheDocumentThroughAndReturnsZero) {
  control_->SetStatusWords(kStConnected | kStMicrReady, 0);
  control_->QueueDocument(Document("T999999999T"));
  funcTableSetParam(1, 1);
  funcTableSetParam(43, 1);
  EXPECT_EQ(ZARNClearDocument(), 0);
  EXPECT_EQ(Qv600().getImageBusy.load(), 0);
  // A clean clear leaves no code line behind.
  EXPECT_EQ(Qv600CodeLine(), "");
}

TEST_F(ScanTest, PocketWithTheSorterOffStillReportsAJam) {
  control_->SetStatusWords(kStConnected, kErJam);
  // The jam is reported before any pocket call is made.
  EXPECT_EQ(VEKSetPocket(1), kDocumentJam);
  EXPECT_EQ(Count("QV6SetDestinationPocket"), 0u);
  control_->SetStatusWords(kStConnected, 0);
  funcTableSetParam(32, 1);
  EXPECT_EQ(VEKSetPocket(1), 1);
  EXPECT_EQ(Count("QV6SetDestinationPocket"), 1u);
}

TEST_F(ScanTest, FrankerRunsOnlyInItsModeAndAFailingCallIsAnError) {
  // Outside its mode, the franker call returns 1 without calling the device.
  EXPECT_EQ(funcQV600Frank(1, 2, 3), 1);
  EXPECT_EQ(Count("QV6Frank"), 0u);
  funcTableSetParam(196, 3);
  EXPECT_EQ(funcQV600Frank(0x12345, 2, 3), 1);
  // 0x12345 reaches the device as 9029, which is 0x2345, its low 16 bits.
  EXPECT_EQ(Calls("QV6Frank").back(), "QV6Frank(1,9029,2,3)");
  // A failing device export gives a negative result.
  control_->FailExport("QV6Frank", 7);
  EXPECT_LT(funcQV600Frank(1, 2, 3), 0);
}

TEST_F(ScanTest, MagneticSettingsGoToTheDeviceAndTheCurrentFile) {
  const std::string first = dir_.Path() + "/first.cfg";
  // Arguments 193, 194 and 191 land under MICR Gain (x0.01), MICR AGC and SCAN Mode respectively,
  // in the file last named.
  EXPECT_EQ(funcQV600SetMicrConfig(first.c_str(), 193, 150), 1);
  EXPECT_EQ(platform::ReadProfileInt("QV600 CONFIG", "MICR Gain (x0.01)", 0, first.c_str()), 150);
  // An overlong name is ignored in favour of the current file.
  const std::string longName = dir_.Path() + "/" + std::string(300, 'n');
  // A 300-character name and a null name both fall back to first.cfg.
  EXPECT_EQ(funcQV600SetMicrConfig(longName.c_str(), 194, 3), 1);
  EXPECT_EQ(platform::ReadProfileInt("QV600 CONFIG", "MICR AGC", 0, first.c_str()), 3);
  EXPECT_EQ(funcQV600SetMicrConfig(nullptr, 191, 2), 1);
  EXPECT_EQ(platform::ReadProfileInt("QV600 CONFIG", "SCAN Mode", 0, first.c_str()), 2);
  EXPECT_EQ(Count("QV6SetConfig_MicrGain"), 1u);
  EXPECT_EQ(Count("QV6SetConfig_ScanMode"), 1u);
}

// ---- Endorsement ----------------------------------------------------------------------------------------

TEST_F(ScanTest, BatchCounterPrintsTheValueBeforeTheStepAndWraps) {
  ASSERT_EQ(funcQV600BatchPrintString("  BATCH%04d", 800, 0, 1, 1), 1);
  // The template is expanded with the start value 1. The 800 and 0 arguments are passed straight
  // through.
  EXPECT_EQ(Calls("QV6StringToPrint").back(), "QV6StringToPrint(1,\"  BATCH0001\",11,800,0)");
  EXPECT_EQ(funcGetBatchPrintCounter(), 1);
  // After one print, the counter reads 2: it holds the next value to print.
  EXPECT_EQ(BatchPrintString(1), 1);
  EXPECT_EQ(funcGetBatchPrintCounter(), 2);

  struct Case {
    const char* name;
    int start, step, limit, restart;
    std::vector<int> printed;
  };
  // Counting up from 8 with limit 10 gives 8 and 9, and the value that would be 10 becomes the
  // restart 1. Counting down from 2 with limit 0 wraps to 100. WrapOff starts at 9, above a limit
  // of 5 that equals the restart, and counts on from there.
  for (const Case& c : {Case{"UpToTheLimit", 8, 1, 10, 1, {8, 9, 1, 2}},
                        Case{"DownToTheLimit", 2, -1, 0, 100, {2, 1, 100, 99}},
                        Case{"WrapOff", 9, 1, 5, 5, {9, 10, 11, 12}}}) {
    SCOPED_TRACE(c.name);
    funcSetBatchPrintWrap(c.limit, c.restart);
    ASSERT_EQ(funcQV600BatchPrintString("%d", 0, 0, c.start, c.step), 1);
    std::vector<int> printed{funcGetBatchPrintCounter()};
    for (int i = 0; i < 3; ++i) {
      BatchPrintString(1);
      printed.push_back(funcGetBatchPrintCounter());
    }
    EXPECT_EQ(printed, c.printed);
  }
}

TEST_F(ScanTest, BatchTemplatesAreCheckedAndNeverChanged) {
  struct Case {
    const char* name;
    std::string templ;
    int result;
  };
  for (const Case& c :
       {Case{"TwoCounters", "%d-%d", kBadParameter}, Case{"TextConversion", "%s", kBadParameter},
        Case{"LongModifier", "%ld", kBadParameter}, Case{"TooLong", std::string(130, 'B'), kStringTooLong},
        Case{"PercentSign", "100%% %05d", 1}}) {
    SCOPED_TRACE(c.name);
    // Only the last template is accepted.
    EXPECT_EQ(funcQV600BatchPrintString(c.templ.c_str(), 0, 0, 7, 1), c.result);
  }
  // "%%" prints one '%', and %05d of 7 gives 00007, for a length of 10.
  EXPECT_EQ(Calls("QV6StringToPrint").back(), "QV6StringToPrint(1,\"100% 00007\",10,0,0)");
  // The bitmap form cuts a long template in its own copy.
  std::string caller(150, 'C');
  const std::string before = caller;
  EXPECT_EQ(VEKBatchPrintBMP(caller.c_str(), 0, 0, 1, 1, 20, 0, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(caller, before);
  // The 150 'C's reach the device cut to 99, while the caller's string is left unchanged.
  EXPECT_EQ(Calls("QV6StringToPrint").back(), "QV6StringToPrint(1,\"" + std::string(99, 'C') + "\",99,0,0)");
}

TEST_F(ScanTest, AStartTheScannerRefusesKeepsTheTemplateInUse) {
  struct Case {
    const char* name;
    std::function<int()> start;
  };
  for (const Case& c :
       {Case{"String", [] { return funcQV600BatchPrintString("NEW%d", 0, 0, 5, 1); }},
        Case{"Bitmap", [] { return VEKBatchPrintBMP("NEW%d", 0, 0, 5, 1, 20, 0, 0, 0, 0, ""); }}}) {
    SCOPED_TRACE(c.name);
    control_->SetStatusWords(kStConnected, 0);
    ASSERT_EQ(funcQV600BatchPrintString("OLD%d", 0, 0, 1, 1), 1);
    control_->SetStatusWords(kStConnected, kErSelfTest);
    // A self-test error makes either start fail with kSelfTestFault.
    EXPECT_EQ(c.start(), kSelfTestFault);
    control_->SetStatusWords(kStConnected, 0);
    EXPECT_EQ(BatchPrintString(1), 1);
    // The expected "OLD5" pairs the kept template with the start value 5 of the refused call.
    EXPECT_EQ(Calls("QV6StringToPrint").back(), "QV6StringToPrint(1,\"OLD5\",4,0,0)");
  }
}

TEST_F(ScanTest, BitmapModeRendersOnTheCanvasAndPrintsIt) {
  ASSERT_EQ(VEKBatchPrintBMP("NO %d", 10, 0, 5, 1, 16, 0, 0, 0, 0, "DejaVu Sans"), 1);
  // Bitmap mode sets the active flag to 2. The device call ends with the 10 and 0 arguments.
  EXPECT_EQ(Qv600().batchPrintActive.load(), 2);
  ASSERT_EQ(Count("QV6SetBmpToPrint"), 1u);
  EXPECT_NE(Calls("QV6SetBmpToPrint").back().find(",10,0)"), std::string::npos);
  // A null template stops batch printing, returns 0 and clears the flag.
  EXPECT_EQ(funcQV600BatchPrintString(nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(Qv600().batchPrintActive.load(), 0);
}

TEST_F(ScanTest, PrintStringSendsNothingForAnEmptyText) {
  // An empty text returns 0 and makes no device call.
  EXPECT_EQ(funcQV600PrintString("", 5, 0), 0);
  EXPECT_EQ(Count("QV6StringToPrint"), 0u);
  EXPECT_EQ(funcQV600PrintString("PAID", 5, 0), 1);
  // The 5 and 0 arguments reach the device as 205 and 1.
  EXPECT_EQ(Calls("QV6StringToPrint").back(), "QV6StringToPrint(1,\"PAID\",4,205,1)");
}

// BMP files from netpbm in both header forms hand the library their own pixels and size.
struct BmpCase {
  const char* name;
  const char* option;
  size_t bitsOffset;
};

class EndorsementBmpFiles : public ScanTest, public ::testing::WithParamInterface<BmpCase> {};

TEST_P(EndorsementBmpFiles, HandTheirBitsAndSize) {
  // The test skips rather than fails when ppmtobmp is not installed.
  if (!testkit::HaveTool("ppmtobmp")) GTEST_SKIP() << "netpbm missing";
  // A 16 x 4 bitmap whose first row (last in the file) is 0xA5 0x5A.
  const std::string pbm = dir_.Path() + "/print.pbm";
  {
    std::ofstream f(pbm, std::ios::binary);
    f << "P4\n16 4\n";
    // 16 one-bit pixels make 2 bytes per row, so four rows are 8 bytes.
    const unsigned char rows[] = {0x5A, 0xA5, 0x00, 0xFF, 0x00, 0xFF, 0x0F, 0xF0};
    f.write(reinterpret_cast<const char*>(rows), sizeof rows);
  }
  const std::string bmp = dir_.Path() + "/print.bmp";
  ASSERT_TRUE(
      testkit::RunCommand("ppmtobmp " + std::string(GetParam().option) + " -bpp 1 " + pbm + " > " + bmp)
          .ok());
  const std::string bytes = ReadFile(bmp);
  ASSERT_GT(bytes.size(), GetParam().bitsOffset + 1);
  char expected[16];
  // The expected bytes are read from the converted file rather than written out, so the test holds
  // whatever row order or bit polarity ppmtobmp writes.
  std::snprintf(expected, sizeof expected, "bits:%02x%02x",
                static_cast<uint8_t>(bytes[GetParam().bitsOffset]),
                static_cast<uint8_t>(bytes[GetParam().bitsOffset + 1]));
  EXPECT_EQ(funcQV600PrintBMP("print.bmp", 100, 2), 1);
  // The pixels, the 16 by 4 size, and the 100 and 2 arguments sent on as 300 and 3.
  EXPECT_EQ(Calls("QV6SetBmpToPrint").back(), "QV6SetBmpToPrint(1," + std::string(expected) + ",16,4,300,3)");
}

INSTANTIATE_TEST_SUITE_P(Headers, EndorsementBmpFiles,
                         ::testing::Values(BmpCase{"InfoHeader", "-windows", 62},
                                           BmpCase{"CoreHeader", "-os2", 32}),
                         [](const ::testing::TestParamInfo<BmpCase>& row) {
                           return std::string(row.param.name);
                         });

TEST(EndorsementBmpParse, RefusesWhatTheLibraryCannotPrint) {
  // Writes "BM" and a 40-byte info header with the width at offset 18, the height at 22 and the
  // bit count at 28, leaving every other byte zero.
  auto header = [](uint32_t width, uint32_t height, uint16_t bits, size_t total) {
    std::vector<uint8_t> b(total, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLe32(&b[14], 40);
    PutLe32(&b[18], width);
    PutLe32(&b[22], height);
    PutLe16(&b[28], bits);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int result;
  };
  // A 1000 by 1000 one-bit image needs 1000 rows of 128 bytes, far past 8196 bytes. Fits holds 32
  // by 8 one-bit pixels: 8 rows of 4 bytes, so 32 bytes after the 62-byte header.
  const std::vector<Case> cases = {
      {"Empty", {}, kFileIoError},
      {"NotBmp", std::vector<uint8_t>(60, 'x'), kOpenBmpError},
      {"DeepPixels", header(8, 8, 24, 2000), kOpenBmpError},
      {"ZeroWidth", header(0, 8, 1, 2000), kOpenBmpError},
      {"ZeroHeight", header(8, 0, 1, 2000), kOpenBmpError},
      {"RowsBeyondTheRead", header(1000, 1000, 1, 8196), kOpenBmpError},
      {"SixteenBitPaletteBeyondTheRead", header(2, 2, 16, 8196), kOpenBmpError},
      {"Fits", header(32, 8, 1, 62 + 32), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndorsementBmp out;
    EXPECT_EQ(ParseEndorsementBmp(c.bytes, &out), c.result);
  }
}

}  // namespace
}  // namespace zarn
