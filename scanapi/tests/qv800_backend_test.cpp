// The QV800 back-end against the stand-ins of its device library and ASPI layer: binding variants, the
// start through ZARNInit, identification, status decoding, print set-up and the scan loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "imaging/image_record.h"
#include "names_of_every_length.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "qv8_standin/qv8_standin_control.h"
#include "replaced_new.h"
#include "scripted_analysis.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/full_disk.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/qv800.h"
#include "zarn/scan.h"
#include "zarn/scanner_info.h"
#include "zarn/statistics.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"

// The size of the next allocation of this thread that fails (0: none armed). The QV800 library cannot make
// the API's own image buffers fail, so this binary's operator new does.
namespace {
thread_local std::size_t t_failSize = 0;
}  // namespace

bool zarn::testing::AllocationFails(std::size_t size) noexcept {
  if (t_failSize == 0 || size != t_failSize) return false;
  t_failSize = 0;
  return true;
}

namespace zarn {
namespace {

using qv8sim::Qv8SimControl;

std::string VariantDir(const char* variant) {
  return std::string(ZC_QV8_DIR) + "/qv8_" + variant;
}

class Qv800Test : public testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    ResetQv800ForTests();
    ResetLifecycleForTests();
    module_ = platform::LoadLibraryA((VariantDir("full") + "/QV8DLL.DLL").c_str());
    ASSERT_NE(module_, nullptr);
    auto get = reinterpret_cast<Qv8SimControl* (*)()>(platform::GetProcAddress(module_, "QV8SimGetControl"));
    ASSERT_NE(get, nullptr);
    sim_ = get();
    sim_->Reset();
    UseVariant("full");
    funcTableSetParamString(135, "NOINI");
    funcTableSetParamString(136, dir_.Path().c_str());
    funcTableSetParamString(158, "400");
  }
  void TearDown() override {
    if (Api().zarnInitialised) ZARNExit();
    ResetQv800ForTests();
    ResetLifecycleForTests();
    platform::FreeLibrary(module_);
    ApiTest::TearDown();
  }
  // The ASPI layer is found in the System folder, the device library in the DLL folder (string 137).
  void UseVariant(const char* variant) {
    platform::SetFolder(platform::Folder::kSystem, VariantDir(variant));
    funcTableSetParamString(137, VariantDir(variant).c_str());
  }
  int Count(const std::string& prefix) const {
    const auto log = sim_->CallLog();
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool Logged(const std::string& line) const {
    const auto log = sim_->CallLog();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // A started QV800 with the scan settings of the start.
  void Started() {
    ASSERT_EQ(ZARNInit(), 1);
    ASSERT_EQ(Api().scannerFamily, kFamilyQv800);
  }

  platform::ModuleHandle module_ = nullptr;
  Qv8SimControl* sim_ = nullptr;
};

// ---- Binding ----------------------------------------------------------------------------------------------

struct BindingCase {
  const char* name;
  const char* variant;
  int result;
  bool aspiBound;
};

class Qv800BindingTest : public Qv800Test, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(Qv800BindingTest, LoadGivesItsResultAndReleasesWhatItMust) {
  const BindingCase& c = GetParam();
  UseVariant(c.variant);
  EXPECT_EQ(funcLoadQV8DLL(400, VariantDir(c.variant).c_str()), c.result);
  EXPECT_EQ(Qv8AspiBound(), c.aspiBound);
  EXPECT_EQ(Qv8DeviceBound(), c.result == 1);
  if (c.result == 1) {
    EXPECT_EQ(funcLoadQV8DLL(400, ""), 1);  // bound already: nothing reloaded
    EXPECT_EQ(qv8::GetASPI32SupportInfo(), 0x101u);
    EXPECT_EQ(funcUnLoadQV8DLL(2), 1);
    EXPECT_TRUE(Qv8DeviceBound());
  }
  funcUnLoadQV8DLL(3);
  EXPECT_EQ(qv8::QVOpenScan(), kQv8NotBound);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Qv800BindingTest,
    ::testing::Values(BindingCase{"BothComplete", "full", 1, true},
                      BindingCase{"DeviceLibraryMissing", "aspi_only", kQv800LibraryMissing, false},
                      BindingCase{"DeviceEntryPointMissing", "missing_symbol", kQv800LibraryMissing, false},
                      BindingCase{"AspiWithoutCommandEntry", "aspi_no_send", kNoAspiManager, false},
                      BindingCase{"NoLibraries", "none", kNoAspiManager, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Qv800Test, MissingLibraryIsTracedAndTheStartFallsBackToTheQv600Line) {
  UseVariant("aspi_only");
  SetApiTraceLevel(1);
  SetApiLogToFile(1);
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  EXPECT_EQ(ZARNInit(), kScannerMissing);
  const std::string log = dir_.Read("zarnapi.log");
  EXPECT_NE(log.find("Cound Not Find QV8DLL.DLL"), std::string::npos);
  EXPECT_NE(log.find("Mid iScannerType -125"), std::string::npos);
  EXPECT_FALSE(Qv8AspiBound());
}

// ---- Start, identification and shut-down ------------------------------------------------------------------

TEST_F(Qv800Test, InitSearchesTheBusFindsTheQv800AndExitUnloads) {
  Started();
  EXPECT_EQ(funcGetScannerTypeCode(), 400);
  EXPECT_EQ(funcTableGetParam(103), 0);
  EXPECT_EQ(funcTableGetParam(102), 4);
  EXPECT_GE(Count("QVInit"), 1);
  EXPECT_TRUE(Logged("QVSetConfig 1"));
  EXPECT_STREQ(ZARNGetParamString(159), "KWL");

  unsigned char adapter = 9, target = 9;
  char vendor[9], product[17], release[7];
  EXPECT_EQ(ZARNGetScannerInfo(&adapter, &target, vendor, product, release, 0), kFamilyQv800);
  EXPECT_EQ(target, 4);
  EXPECT_STREQ(vendor, "QRM Inc ");
  EXPECT_STREQ(product, "Scanner QV800");
  char serial[kSerialRoom];
  int32_t documents = 0, minutes = 0;
  EXPECT_EQ(ZARNGetScannerSerialNumber(serial, &documents, &minutes), 0);
  EXPECT_STREQ(serial, "QV8SIM00042");
  EXPECT_EQ(documents, 567);
  EXPECT_EQ(minutes, 1234);

  EXPECT_EQ(ZARNExit(), 1);
  EXPECT_FALSE(Qv8DeviceBound());
  EXPECT_FALSE(Qv8AspiBound());
  // The family stays; every call into the library now answers "not initialised".
  EXPECT_EQ(ZarnStatus(), kQv800NotInitialised);
  EXPECT_EQ(ZARNGetScannerInfo(&adapter, &target, vendor, product, release, 0), kQv800NotInitialised);
  EXPECT_EQ(ZARNGetScannerSerialNumber(serial, &documents, &minutes), kQv800NotInitialised);
  EXPECT_EQ(funcDownLoadFirmWare("fw.bin"), kQv800NotInitialised);
  EXPECT_EQ(ZARNEjectDocument(), kQv800NotInitialised);
}

TEST_F(Qv800Test, AnEsRowAnsweringOneStartsFamily314) {
  sim_->ClearBus();
  sim_->SetDevice(1, 6, "QRM Inc ", "Scanner QV700", "2.00");
  sim_->SetParam0(1);
  ASSERT_EQ(ZARNInit(), 1);
  EXPECT_EQ(Api().scannerFamily, kFamilyQv800c);
  EXPECT_EQ(funcGetScannerTypeCode(), 314);
  EXPECT_EQ(funcTableGetParam(103), 1);
  EXPECT_EQ(funcTableGetParam(102), 6);
}

TEST_F(Qv800Test, TheSearchKeepsAnOtherScsiScannerWhenNothingBetterAnswers) {
  sim_->ClearBus();
  sim_->SetDevice(0, 1, "ZUF Inc ", "Scanner Tq68", "1.00");
  ASSERT_EQ(ZARNInit(), 1);
  EXPECT_EQ(Api().scannerFamily, 3);
  EXPECT_EQ(funcTableGetParam(103), 0);
  EXPECT_EQ(funcTableGetParam(102), 1);
}

TEST_F(Qv800Test, AConfiguredPairThatAnswersIsStoredAndProbedAgain) {
  sim_->ClearBus();
  sim_->SetDevice(0, 2, "QRM Inc ", "Scanner QV800", "1.07");
  SetApiTraceLevel(2);
  SetApiLogToFile(1);
  ASSERT_EQ(ZARNInit(), 1);
  EXPECT_EQ(Api().scannerFamily, kFamilyQv800);
  // The configured pair, then its second probe after the pair is stored; no search.
  const std::vector<std::string> calls = sim_->CallLog();
  const auto init = std::find_if(calls.begin(), calls.end(),
                                 [](const std::string& c) { return c.rfind("QVInit", 0) == 0; });
  EXPECT_EQ(std::vector<std::string>(calls.begin(), init),
            (std::vector<std::string>{"QVScsiIdGetInfo 0 2", "QVScsiIdGetInfo 0 2"}));
  const std::string log = dir_.Read("zarnapi.log");
  EXPECT_EQ(log.find("UnknownScanner Type"), std::string::npos);
  const size_t stored = log.find("Before funcZARNSetAdapterTarget");
  ASSERT_NE(stored, std::string::npos);
  EXPECT_NE(log.find("After funcGetSCSIInfo\r\n", stored), std::string::npos);
}

// ---- Statistics and the scanner-manager client on the QV800 line ------------------------------------------

class Qv800StatisticsTest : public Qv800Test {
 protected:
  void SetUp() override {
    Qv800Test::SetUp();
    std::filesystem::create_directories(dir_.Path() + "/stats");
    dir_.Write("zarnscan.ini", "[SCANNER]\nType=400\n[ACQ. SETUP]\nStatistics=1\nStatistics File=" +
                                   dir_.Path() + "/stats\nRemote Monitor Log=1\n");
    funcTableSetParamString(135, (dir_.Path() + "/zarnscan.ini").c_str());
    funcTableSetParamString(158, "");
  }
  std::string StatsFile() const { return dir_.Path() + "/stats/QV8SIM00042.VEK"; }
  std::vector<uint8_t> Stats() const {
    std::ifstream f(StatsFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
};

TEST_F(Qv800StatisticsTest, StartWritesTheScannersFileInTheConfiguredFolderAndItsStartRecord) {
  ASSERT_EQ(ZARNInit(), 1);
  EXPECT_EQ(funcTableGetParam(134), 1);
  const std::vector<uint8_t> file = Stats();
  ASSERT_EQ(file.size(), static_cast<size_t>(kStatBlockSize));
  const StatHeader h = DecodeStatHeader(file.data());
  EXPECT_STREQ(h.serialNumber, "QV8SIM00042");
  EXPECT_EQ(h.scannerType, kFamilyQv800);
  EXPECT_STREQ(h.vendor, "QRM Inc ");
  EXPECT_STREQ(h.product, "Scanner QV800");
  EXPECT_STREQ(h.release, "1.07");
  // The QV800 line keeps no counters in the file.
  EXPECT_EQ(h.documentNumber, 0);
  EXPECT_EQ(h.runTime, 0);
  EXPECT_FALSE(std::filesystem::exists(VariantDir("full") + "/QV8SIM00042.VEK"));

  // The record file's start line: serial, ..., firmware text and the lifetime document count.
  const std::string records = dir_.Read("zarnapi.txt");
  ASSERT_EQ(records.rfind("IQV8SIM00042|", 0), 0u) << records;
  EXPECT_NE(records.find("|1.07|567|\r\n"), std::string::npos) << records;
}

TEST_F(Qv800StatisticsTest, AScannerGoneBeforeTheEndStillEndsTheRunAndTheApi) {
  ASSERT_EQ(ZARNInit(), 1);
  sim_->FailCall("QVReadSN", 5);
  EXPECT_EQ(ZARNExit(), 1);
  EXPECT_FALSE(Api().zarnInitialised);
  EXPECT_FALSE(Qv8DeviceBound());
  const std::vector<uint8_t> file = Stats();
  ASSERT_EQ(file.size(), static_cast<size_t>(kStatBlockSize));
  const StatRecord run = DecodeStatRecord(file.data() + kStatHeaderSize + kStatRecordSize);
  EXPECT_NE(run.initTime[0], '\0');
  EXPECT_NE(run.exitTime[0], '\0');
}

// ---- The second search ------------------------------------------------------------------------------------

TEST_F(Qv800Test, FindScsiScannerProbesTheGivenPairAndKeepsItsIdentity) {
  ASSERT_EQ(funcLoadQV8DLL(400, VariantDir("full").c_str()), 1);
  funcTableSetParam(101, 4);
  uint8_t adapter = 0, target = 4;
  EXPECT_EQ(funcFindSCSIScanner(0, &adapter, &target), kFamilyQv800);
  EXPECT_EQ(Api().scannerFamily, kFamilyQv800);
  const ScsiIdentity& id = FoundScsiScanner();
  EXPECT_EQ(id.family, kFamilyQv800);
  EXPECT_EQ(id.target, 4);
  EXPECT_EQ(std::string(id.vendor, sizeof id.vendor), "QRM Inc ");
  EXPECT_EQ(std::string(id.product, strnlen(id.product, sizeof id.product)), "Scanner QV800");

  struct Case {
    uint8_t adapter, target;
  };
  // Nothing there, a target beyond 7, an adapter beyond parameter 101: no family, nothing written back.
  for (const Case c : {Case{0, 3}, Case{0, 8}, Case{4, 4}}) {
    adapter = c.adapter;
    target = c.target;
    EXPECT_EQ(funcFindSCSIScanner(0, &adapter, &target), kScannerMissing);
    EXPECT_LT(Api().scannerFamily, 0);
    EXPECT_EQ(adapter, c.adapter);
    EXPECT_EQ(target, c.target);
  }
  sim_->FailCall("QVScsiIdGetInfo", 0x104);
  adapter = 0;
  target = 4;
  EXPECT_LT(funcFindSCSIScanner(0, &adapter, &target), 0);
  funcUnLoadQV8DLL(3);
}

// ---- Information box --------------------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> g_boxes;
void RecordBox(const char* caption, const char* text) {
  g_boxes.emplace_back(caption, text);
}

TEST_F(Qv800Test, ScannerInfoShowsTheQv800sTextsInABox) {
  EXPECT_EQ(ZARNDisplayScannerInfo(), kInitScannerError);
  Started();
  g_boxes.clear();
  SetInfoBoxHook(&RecordBox);
  EXPECT_EQ(ZARNDisplayScannerInfo(), 1);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].first, "SCSI Information");
  EXPECT_EQ(g_boxes[0].second,
            "Host Adapter:  0\nSCSI ID           :  4\nVendor            :  QRM Inc \n"
            "Product           :  Scanner QV800\nRelease         :  1.07");
  // A device that no longer answers says so in the same kind of box, and the call still gives 1.
  sim_->FailCall("QVScsiIdGetInfo", 0x104);
  EXPECT_EQ(ZARNDisplayScannerInfo(), 1);
  ASSERT_EQ(g_boxes.size(), 2u);
  EXPECT_EQ(g_boxes[1].second, "Unable to initialize Scanner\n at Adapter = 0, Target = 4");
  SetInfoBoxHook(nullptr);
}

struct IdCase {
  const char* name;
  const char* vendor;
  const char* product;
  int param0;
  int family;
  int typeCode;
  const char* release = "1.00";
};

class Qv800IdentificationTest : public Qv800Test, public ::testing::WithParamInterface<IdCase> {};

TEST_P(Qv800IdentificationTest, InquiryTextsGiveFamilyAndTypeCode) {
  const IdCase& c = GetParam();
  sim_->SetDevice(2, 3, c.vendor, c.product, c.release);
  sim_->SetParam0(c.param0);
  ASSERT_EQ(funcLoadQV8DLL(400, VariantDir("full").c_str()), 1);
  SetScannerTypeCode(-1);
  EXPECT_EQ(funcGetSCSIInfo(2, 3), c.family);
  EXPECT_EQ(funcGetScannerTypeCode(), c.typeCode);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Qv800IdentificationTest,
    ::testing::Values(IdCase{"Tq62", "ZARN Inc", "Scanner Tq62", 0, 2, 2},
                      IdCase{"Tq68", "ZUF Inc ", "Scanner Tq68", 0, 3, 3},
                      IdCase{"Rm70", "VEK Corp.", "Orvisca Scanner RM 70", 0, 30, 30},
                      IdCase{"Qv800Qrm", "QRM Inc ", "Scanner QV800", 0, 400, 400},
                      IdCase{"Qv800Kwl", "KWL Ltd ", "Scanner QV800", 0, 400, 400},
                      IdCase{"Qv600Qrm", "QRM Inc ", "Scanner QV600", 0, 200, 200},
                      IdCase{"Qv600Kwl", "KWL Ltd ", "Scanner Qv600", 0, 200, 200},
                      IdCase{"Qv605", "VEK", "Orvisca Scanner Qv605", 0, 200, 200},
                      IdCase{"Qv630LowerCase", "vek corporation", "orvisca scanner qv630", 0, 200, 230},
                      IdCase{"Qv840", "VEK Corporation", "Orvisca Scanner Qv840", 0, 200, 440},
                      IdCase{"Qv810", "QRM Inc ", "Scanner QV810", 0, 400, 300},
                      IdCase{"Qv700Es", "QRM Inc ", "Scanner QV700", 1, 314, 314},
                      IdCase{"Qv700", "QRM Inc ", "Scanner QV700", 0, 400, 300},
                      IdCase{"Qv750QrmEs", "QRM Inc ", "QV700/750/800ES", 1, 314, 314},
                      IdCase{"Qv750Vek", "VEK Corp.", "QV700/750/800ES", 2, 400, 300},
                      IdCase{"FirstRowWins", "QRM Inc ", "Scanner QV800 Scanner QV600", 0, 400, 400},
                      IdCase{"NoMatch", "ACME", "Scanner", 0, kScannerMissing, -1},
                      // A product field of 32 bytes without a NUL: the match stays inside it and does not
                      // run on into the release text behind it.
                      IdCase{"UnterminatedProduct", "QRM Inc ", "xxxxxxxxxxxxxxxxxxxxxScanner QV8", 0,
                             kScannerMissing, -1, "00"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Qv800Test, AnEmptyTargetIsNoDeviceAndLeavesNoEarlierTexts) {
  ASSERT_EQ(funcLoadQV8DLL(400, VariantDir("full").c_str()), 1);
  EXPECT_EQ(funcGetSCSIInfo(0, 4), kFamilyQv800);
  EXPECT_EQ(funcGetSCSIInfo(0, 5), kInitScannerError);
}

// ---- Status decoding --------------------------------------------------------------------------------------

struct StatusCase {
  const char* name;
  uint32_t status;
  uint32_t error;
  int doubleFeed;  // setting 7
  int inkJet;      // setting 31
  int code;
};

class Qv800StatusTest : public Qv800Test, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Qv800StatusTest, BitsGiveTheirCodeAndClearErrorsOnce) {
  const StatusCase& c = GetParam();
  Started();
  sim_->AddCheques(1);
  funcTableSetParam(7, c.doubleFeed);
  funcTableSetParam(31, c.inkJet);
  sim_->SetStatusBits(c.status);
  sim_->SetErrorBits(c.error);
  sim_->ClearCallLog();
  EXPECT_EQ(funcQV800Status(), c.code);
  EXPECT_EQ(Count("QVClearErrors"), c.code < 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Bits, Qv800StatusTest,
                         ::testing::Values(StatusCase{"DocumentsPresent", 0, 0, 0, 0, 1},
                                           StatusCase{"DoubleFeed", 0, 0x1, 1, 0, kDoubleFeed},
                                           StatusCase{"DoubleFeedOffThenFeedError", 0, 0x1 | 0x2, 0, 0,
                                                      kFeedError},
                                           StatusCase{"InkJetHead", 0x80, 0, 0, 1, kNoInkJetHead},
                                           StatusCase{"InkJetHeadWithoutPrinter", 0x80, 0, 0, 0, 1},
                                           StatusCase{"DocumentInTrack", 0, 0x4, 0, 0, kDocumentInTrack},
                                           StatusCase{"Micr", 0, 0x8, 0, 0, kMicrRead},
                                           StatusCase{"NoDevice", 0, 0x40, 0, 0, kNoDeviceFound},
                                           StatusCase{"Pocket", 0, 0x80, 0, 0, kPocketTimeout}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Qv800Test, ConfigurationNeededAfterResendIsNotInitialised) {
  Started();
  sim_->SetRefuseConfig(true);
  funcQV800SendCfgFile(nullptr, nullptr);
  EXPECT_EQ(funcQV800Status(), kZarnNotInitialised);
  EXPECT_EQ(ZarnStatus(), kZarnNotInitialised);
}

TEST_F(Qv800Test, EjectAndPocketResultsAreChecked) {
  Started();
  sim_->ClearCallLog();
  EXPECT_EQ(ZARNEjectDocumentEx(0, 5), 0);
  EXPECT_TRUE(Logged("QVEject 0 0"));
  // The library's error numbers are positive: a failed eject is a failure.
  sim_->FailCall("QVEject", 62109);
  EXPECT_EQ(ZARNEjectDocument(), -542);
  sim_->FailCall("QVSetDestinationPocket", 62102);
  EXPECT_EQ(QV800SetPocket(1), -543);
}

// ---- Print set-up -----------------------------------------------------------------------------------------

TEST_F(Qv800Test, PrintSetUpCases) {
  Started();
  // A long text keeps 255 characters, each byte widened without sign.
  std::string text(300, 'A');
  text[0] = static_cast<char>(0xE9);
  EXPECT_EQ(funcQV800SetPrint(param::kPrintString, 7, text.c_str()), 1);
  const Qv800State& st = Qv8State();
  EXPECT_EQ(st.endorsement[0], 0xE9);
  EXPECT_EQ(st.endorsement[254], u'A');
  EXPECT_EQ(st.endorsement[255], 0);
  EXPECT_TRUE(st.printPending);
  EXPECT_EQ(funcQV800SetPrint(param::kPrintString, 0, nullptr), kBadParameter);
  EXPECT_EQ(funcQV800SetPrint(61, 0, "x"), kBadParameter);

  // A bitmap switches to bitmap printing, goes to the device and re-initialises it.
  std::vector<char> bmp(1000, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[2] = static_cast<char>(1000 & 0xFF);
  bmp[3] = static_cast<char>(1000 >> 8);
  dir_.Write("logo.bmp", std::string(bmp.begin(), bmp.end()));
  sim_->ClearCallLog();
  EXPECT_EQ(funcQV800SetPrint(param::kBmpFileName, 3, "logo.bmp"), 0);
  EXPECT_EQ(funcTableGetParam(33), 1);
  EXPECT_TRUE(Logged("QVUpdPrtBitmap 0 1000"));
  EXPECT_EQ(Count("QVInit"), 1);
  // Over 64000 bytes: refused whole, nothing handed over.
  dir_.Write("big.bmp", std::string(64001, 'B'));
  sim_->ClearCallLog();
  EXPECT_EQ(funcQV800SetPrint(param::kBmpFileName, 3, "big.bmp"), kOpenBmpError);
  EXPECT_EQ(Count("QVUpdPrtBitmap"), 0);
  EXPECT_EQ(funcQV800SetPrint(param::kBmpFileName, 3, "missing.bmp"), kOpenBmpError);

  // Ink-jet text: stored for the scan loop; printed only once a font is loaded.
  EXPECT_EQ(funcQV800SetPrint(kPrintInkJetText, 2, "PAID"), 1);
  EXPECT_TRUE(Qv8State().inkJetPending);
  EXPECT_EQ(funcQV800PrintStringIJ(2, "PAID", 0), kReadFontError);
  EXPECT_EQ(funcQV800PrintStringIJ(2, "", 0), 1);
  dir_.Write("font.bin", std::string(100, 'F'));
  sim_->FailCall("QVDwlPrinterFont", 62029);
  EXPECT_EQ(funcQV800LoadPrinterFont("font.bin"), kReadFontError);
  EXPECT_FALSE(Qv8State().fontLoaded);
  sim_->FailCall("QVDwlPrinterFont", 0);
  EXPECT_EQ(funcQV800LoadPrinterFont("font.bin"), 0);
  EXPECT_EQ(funcQV800PrintStringIJ(2, "PAID", 0), 0);
  EXPECT_TRUE(Logged("QVStringIJ 2 PAID 4 0"));

  // An algorithm out of range changes neither the rule nor its strings.
  ASSERT_GE(funcQV800SetSorter(3, "one", "two"), 0);
  EXPECT_EQ(funcQV800SetSorter(10, "a", "b"), kBadParameter);
  EXPECT_EQ(funcTableGetParam(39), 3);
  EXPECT_STREQ(funcTableGetParamString(40), "one");
  EXPECT_STREQ(funcTableGetParamString(41), "two");
  // Family 300 takes no ink-jet text: 1, and nothing stored.
  Qv8State().inkJetPending = false;
  Api().scannerFamily = 300;
  EXPECT_EQ(funcQV800SetPrint(kPrintInkJetText, 9, "X"), 1);
  EXPECT_FALSE(Qv8State().inkJetPending);
  EXPECT_STREQ(Qv8State().inkJetText, "PAID");
  EXPECT_EQ(Qv8State().inkJetValue, 2);
}

// The INI reader's closing print set-up runs while ZARNInit has not finished: refused, so a start keeps the
// configured bitmap mode and neither re-initialises the device nor sets a print pending.
TEST_F(Qv800Test, AStartKeepsTheConfiguredBitmapPrintMode) {
  dir_.Write("zarnscan.ini", "[ACQ. SETUP]\nPrint file:=1\nPrint string:=HELLO\n");
  funcTableSetParamString(135, (dir_.Path() + "/zarnscan.ini").c_str());
  Started();
  EXPECT_EQ(funcTableGetParam(33), 1);
  EXPECT_FALSE(Qv8State().printPending);
  EXPECT_EQ(Qv8State().endorsement[0], 0);
}

// funcKWLGetIniFile: the device-file layout read into the tables, the pair handed back, the device file
// written and the configuration sent.
TEST_F(Qv800Test, KwlIniFileLoadsTheTablesAndSendsTheConfiguration) {
  Started();
  dir_.Write("device.ini",
             "[SORTER]\nAlgorithm=7\n[IJ PRINTER]\nClean 18=40\n"
             "[SCSI]\nAdapter ID=3\nTarget ID=5\n");
  sim_->ClearCallLog();
  unsigned char adapter = 0, target = 0;
  EXPECT_EQ(funcKWLGetIniFile((dir_.Path() + "/device.ini").c_str(), &adapter, &target), 0);
  EXPECT_EQ(funcTableGetParam(39), 7);
  EXPECT_EQ(funcTableGetParam(89), 40);
  EXPECT_EQ(Count("QVSetConfig"), 1);
  EXPECT_EQ(platform::ReadProfileInt("SORTER", "Algorithm", -1, Api().qv8TmpFile.c_str()), 7);
  EXPECT_EQ(adapter, 3);
  EXPECT_EQ(target, 5);
  // A device file that cannot be written: -233, and nothing sent.
  const std::string tmp = Api().qv8TmpFile;
  Api().qv8TmpFile = dir_.Path() + "/missing/qv8cfg.tmp";
  sim_->ClearCallLog();
  EXPECT_EQ(funcKWLGetIniFile((dir_.Path() + "/device.ini").c_str(), nullptr, nullptr), kDiskReadWrite);
  EXPECT_EQ(Count("QVSetConfig"), 0);
  Api().qv8TmpFile = tmp;
}

// The ink-jet font by the family the start settled on: the QV600 branch (families 200 and 220, the RM 70's
// 30, and the QV840 by its model) keeps the font already in the Windows folder and leaves the font
// parameters and the QV800 library alone; the QV800 families store the font and send the configuration.
TEST_F(Qv800Test, InkJetFontTakesTheBranchOfItsFamily) {
  Started();
  dir_.Write("QV600_IJAsciiFont.bin", "KEPT");
  const struct {
    int family;
    int model;
    bool qv600;
  } rows[] = {{200, 200, true},  {220, 200, true},  {30, 200, true},   {400, 440, true},
              {400, 200, false}, {300, 200, false}, {314, 200, false}, {10, 200, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE("family " + std::to_string(row.family) + " model " + std::to_string(row.model));
    funcTableSetParamString(83, "old.fnt");
    funcTableSetParamString(113, "old12.fnt");
    Api().scannerFamily = row.family;
    Api().scannerModel = row.model;
    const int configs = Count("QVSetConfig");
    const int r = funcQV800SetLoadFont(0, 0, "new.fnt");
    EXPECT_EQ(r, row.qv600 ? 0 : 1);
    EXPECT_STREQ(funcTableGetParamString(83), row.qv600 ? "old.fnt" : "new.fnt");
    EXPECT_STREQ(funcTableGetParamString(113), row.qv600 ? "old12.fnt" : "new.fnt");
    EXPECT_EQ(Count("QVSetConfig"), configs + (row.qv600 ? 0 : 1));
    EXPECT_EQ(dir_.Read("QV600_IJAsciiFont.bin"), "KEPT");
  }
  Api().scannerFamily = kFamilyQv800;
  Api().scannerModel = 200;
}

TEST_F(Qv800Test, ClearPrintGoesToTheDeviceWithItsResult) {
  EXPECT_EQ(funcQV800ClearPrint(1, 2), kZarnNotInitialised);
  Started();
  sim_->ClearCallLog();
  EXPECT_EQ(funcQV800ClearPrint(1, 2), 0);
  EXPECT_EQ(Count("QVClearPrintArea"), 1);
}

TEST_F(Qv800Test, SendCfgFileNamesTheFiles) {
  Started();
  const std::string tmp = Api().qv8TmpFile, cfg = Api().qv8CfgFile;
  struct Case {
    const char* first;
    const char* second;
    std::string want;
  };
  for (const Case& c : {Case{nullptr, nullptr, tmp + " " + cfg}, Case{"", "b.cfg", tmp + " " + cfg},
                        Case{"a.tmp", "", "a.tmp " + cfg}, Case{"a.tmp", "b.cfg", "a.tmp b.cfg"}}) {
    sim_->ClearCallLog();
    EXPECT_EQ(funcQV800SendCfgFile(c.first, c.second), 0);
    EXPECT_TRUE(Logged("QVInit " + c.want + " 4 0")) << c.want;
  }
}

// ---- Scan loop --------------------------------------------------------------------------------------------

TEST_F(Qv800Test, ScansGiveValidFilesAndRecordsWithTheDevicesCodeLines) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  sim_->AddCheques(3, 5);
  char code[kScanCodeLineBuffer], frontSize[12], rearSize[12], length[12];
  ASSERT_EQ(ZARNScan(7, "f1.tif", frontSize, "b1.tif", rearSize, code, length), 0);
  ASSERT_EQ(sim_->CodeLinesDelivered().size(), 1u);
  const std::string want = sim_->CodeLinesDelivered()[0];
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(code, want);
  EXPECT_GT(std::atoi(frontSize), 0);
  EXPECT_GT(std::atoi(rearSize), 0);
  if (testkit::HaveTool("tiffinfo")) {
    for (const char* f : {"f1.tif", "b1.tif"}) {
      const auto r = testkit::RunCommand("tiffinfo " + dir_.File(f));
      EXPECT_TRUE(r.ok()) << r.output;
      EXPECT_NE(r.output.find("CCITT Group 4"), std::string::npos) << r.output;
    }
  }

  ASSERT_EQ(ZARNScanGray(7, "f2.bmp", frontSize, "b2.bmp", rearSize, code, length, 3), 0);
  if (testkit::HavePythonModule("PIL")) {
    const auto r = testkit::RunCommand("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" +
                                       dir_.File("f2.bmp") + "'); im.load(); print(im.size, im.mode)\"");
    EXPECT_TRUE(r.ok()) << r.output;
    EXPECT_NE(r.output.find("(1200, 550)"), std::string::npos) << r.output;
  }

  std::vector<uint8_t> front(kQv8MemoryBufferSize), rear(kQv8MemoryBufferSize);
  int32_t fs = 0, rs = 0, len = 0;
  ASSERT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), 0);
  for (const auto& area : {front, rear}) {
    const imaging::RecordHeader h = imaging::ReadRecordHeader(area.data());
    EXPECT_EQ(h.width, 1200);
    EXPECT_EQ(h.height, 550);
    EXPECT_EQ(h.bits, 1);
    EXPECT_EQ(h.dpi, 200);
  }
  EXPECT_EQ(fs, 8 + 150 * 550);
  EXPECT_EQ(sim_->CodeLinesDelivered().size(), 3u);
  // Feeder empty: the open scan reports -212 without a read.
  sim_->ClearCallLog();
  EXPECT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), kFeederEmpty);
  EXPECT_EQ(Count("QVScanDocToMem"), 0);
  EXPECT_FALSE(Qv8State().scanFailed);
}

TEST_F(Qv800Test, TheFrontConversionTraceNamesTheHeaderItAdds) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  sim_->AddCheques(2, 5);
  SetApiTraceLevel(2);
  SetApiLogToFile(1);
  char code[kScanCodeLineBuffer], frontSize[12], rearSize[12], length[12];
  // Gray BMP files take the BMP header, black-and-white TIFF files the TIFF one.
  ASSERT_EQ(ZARNScanGray(7, "f.bmp", frontSize, "b.bmp", rearSize, code, length, 3), 0);
  ASSERT_EQ(ZARNScan(7, "f.tif", frontSize, "b.tif", rearSize, code, length), 0);
  const std::string log = dir_.Read("zarnapi.log");
  const size_t bmp = log.find("funcAddMemHeaderToBMP, iStatus = ");
  ASSERT_NE(bmp, std::string::npos);
  EXPECT_NE(log.find("funcAddMemHeaderToTIFF, iStatus = ", bmp), std::string::npos);
  // The writers name each file itself, not the temporary file it is staged in until the call reports it.
  for (const char* line :
       {"ZARNCompressImageGray(b.bmp,3)", "ZARNCompressImageGray(f.bmp,3)", "ZARNCompressImage(b.tif)",
        "Leaving ZARNCompressImage(b.tif)", "ZARNCompressImage(f.tif)", "Leaving ZARNCompressImage(f.tif)"})
    EXPECT_NE(log.find(std::string(line) + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(log.find(".part"), std::string::npos);
}

// The files the API writes from the device's buffers appear together and only when the call reports the
// document: a front that cannot be written (a full disk after the rear, written first, or a missing folder)
// leaves no new rear, and older files of both names keep their bytes. The next document is written.
TEST_F(Qv800Test, ADocumentWhoseFrontFailsLeavesNoFileOfIt) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  struct Case {
    const char* name;
    bool gray;               // JPEG files through the gray call, else G4 files
    bool olderFiles;         // files of both names from before
    const char* frontThere;  // the failing call's front name when not the usual one (a missing folder)
  };
  const Case cases[] = {
      {"DiskFullAtTheFront", false, true, nullptr},
      {"DiskFullAtTheFrontNewFiles", false, false, nullptr},
      {"DiskFullAtTheGrayFront", true, true, nullptr},
      {"FrontFolderMissing", false, true, "none\\f.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string front = c.gray ? "f.jpg" : "f.tif", rear = c.gray ? "b.jpg" : "b.tif";
    sim_->AddCheques(3, 11);
    char code[kScanCodeLineBuffer], fs[12], rs[12], length[12];
    const auto scan = [&](const std::string& frontName) {
      return c.gray ? ZARNScanGray(7, frontName.c_str(), fs, rear.c_str(), rs, code, length, 4)
                    : ZARNScan(7, frontName.c_str(), fs, rear.c_str(), rs, code, length);
    };
    // A first document settles the job and shows a disk that holds the rear and not the front.
    ASSERT_EQ(scan(front), 0);
    const rlim_t frontBytes = static_cast<rlim_t>(std::atoi(fs)),
                 rearBytes = static_cast<rlim_t>(std::atoi(rs));
    ASSERT_GT(frontBytes, rearBytes + 2);
    std::filesystem::remove(dir_.File(front));
    std::filesystem::remove(dir_.File(rear));
    if (c.olderFiles) {
      dir_.Write(front, "an older front");
      dir_.Write(rear, "an older rear");
    }
    {
      std::optional<testkit::FullDisk> full;
      if (c.frontThere == nullptr) full.emplace((frontBytes + rearBytes) / 2);
      EXPECT_LT(scan(c.frontThere != nullptr ? c.frontThere : front), 0);
    }
    EXPECT_STREQ(fs, "0");
    EXPECT_STREQ(rs, "0");
    if (c.olderFiles) {
      EXPECT_EQ(dir_.Read(front).substr(0, 16), "an older front");
      EXPECT_EQ(dir_.Read(rear).substr(0, 16), "an older rear");
    } else {
      EXPECT_FALSE(dir_.Exists(front));
      EXPECT_FALSE(dir_.Exists(rear));
    }
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    // With room the next document writes both files.
    ASSERT_EQ(scan(front), 0);
    EXPECT_EQ(code, sim_->CodeLinesDelivered().back());
    EXPECT_EQ(std::atoi(fs), static_cast<int>(std::filesystem::file_size(dir_.File(front))));
    EXPECT_EQ(std::atoi(rs), static_cast<int>(std::filesystem::file_size(dir_.File(rear))));
  }
}

// A name whose temporary file the writers would cut (255 characters at most: a short name in a folder of
// nearly that many) is written as it is, not staged: staged, the writer would fill a file of another name and
// the call put an empty file in place.
TEST_F(Qv800Test, ANameTooLongToStageIsWrittenAsItIs) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  sim_->AddCheques(1, 3);
  const std::string folder(230, 'd'), front = folder + "\\f.tif";
  ASSERT_TRUE(platform::CreateDirectory(folder));
  char code[kScanCodeLineBuffer], fs[12], rs[12], length[12];
  ASSERT_EQ(ZARNScan(7, front.c_str(), fs, "b.tif", rs, code, length), 0);
  const std::string written = dir_.File(folder + "/f.tif");
  EXPECT_GT(std::atoi(fs), 0);
  EXPECT_EQ(std::atoi(fs), static_cast<int>(std::filesystem::file_size(written)));
  EXPECT_EQ(dir_.Read(folder + "/f.tif").substr(0, 4), std::string("II*\0", 4));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.File(folder))) ++entries;
  EXPECT_EQ(entries, 1u);
}

// Names of every length a file name may have, up to 255 characters, are written whole, black and white or
// gray: each side is staged under a temporary name of its own beside it, whatever the name's length, and its
// writer fills that file.
TEST_F(Qv800Test, NamesOfUpTo255CharactersAreWritten) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  sim_->AddCheques(static_cast<int>(2 * std::size(testing::kNameLengths)), 3);
  testing::ScanIntoNamesOfEveryLength(
      dir_, [&](const char* line) { EXPECT_EQ(line, sim_->CodeLinesDelivered().back()); });
}

// The optical check of a black-and-white file the API writes reads the record it wrote, and only when it
// was written.
TEST_F(Qv800Test, OpticalCheckReadsTheWrittenFrontOnly) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  testing::ScriptedAnalysis scripted;
  InstallAnalysisServices(&scripted);
  Started();
  funcTableSetParam(116, 1);
  funcTableSetParam(2, 1);
  sim_->AddCheques(2, 7);
  char code[kScanCodeLineBuffer], frontSize[12], rearSize[12], length[12];
  const auto opticalReads = [&] {
    const auto calls = scripted.Calls();
    return std::count_if(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.rfind("ocr ", 0) == 0; });
  };
  ASSERT_EQ(ZARNScan(7, "f1.tif", frontSize, "b1.tif", rearSize, code, length), 0);
  EXPECT_EQ(opticalReads(), 1);
  // A front name that is a folder cannot be written.
  std::filesystem::create_directories(dir_.File("folder.tif"));
  EXPECT_LT(ZARNScan(7, "folder.tif", frontSize, "b2.tif", rearSize, code, length), 0);
  EXPECT_EQ(opticalReads(), 1);
  InstallAnalysisServices(nullptr);
}

TEST_F(Qv800Test, FrontOnlyLeavesTheRearUntouched) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  sim_->AddCheques(1);
  std::vector<uint8_t> front(kQv8MemoryBufferSize), rear(16, 0xAB);
  int32_t fs = 0, rs = -7, len = 0;
  char code[kScanCodeLineBuffer];
  ASSERT_EQ(ZARNScanMemoryGray(5, front, &fs, rear, &rs, code, &len, 3), 0);
  EXPECT_EQ(rs, 0);
  EXPECT_EQ(rear[8], 0xAB);
  EXPECT_EQ(imaging::ReadRecordHeader(front.data()).bits, 8);
  EXPECT_TRUE(Logged("QVScanDocToMem front - " + std::to_string(kQv8MemoryBufferSize) + " 70 0"));
}

TEST_F(Qv800Test, AResolutionChangeReopensAfterTwoSeconds) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  sim_->AddCheques(3);
  std::vector<uint8_t> front(kQv8MemoryBufferSize), rear(kQv8MemoryBufferSize);
  int32_t fs = 0, rs = 0, len = 0;
  char code[kScanCodeLineBuffer];
  ASSERT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), 0);
  uint64_t before = platform::NowMs();
  ASSERT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), 0);
  EXPECT_EQ(platform::NowMs() - before, 0u);  // same settings: the open scan goes on
  ASSERT_GE(ZARNSetParam(6, 4), 0);
  sim_->ClearCallLog();
  before = platform::NowMs();
  ASSERT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), 0);
  EXPECT_EQ(platform::NowMs() - before, 2000u);
  EXPECT_EQ(Count("QVCloseScan"), 1);
  EXPECT_EQ(Count("QVOpenScan"), 1);
  EXPECT_EQ(imaging::ReadRecordHeader(front.data()).dpi, 300);
}

TEST_F(Qv800Test, DoubleFeedSeenByTheStatusIsReportedAsItself) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  funcTableSetParam(7, 1);
  sim_->AddCheques(2);
  std::vector<uint8_t> front(kQv8MemoryBufferSize), rear(kQv8MemoryBufferSize);
  int32_t fs = 0, rs = 0, len = 0;
  char code[kScanCodeLineBuffer];
  ASSERT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), 0);
  sim_->SetErrorBits(0x1);
  EXPECT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), kDoubleFeed);
}

TEST_F(Qv800Test, AFailedReadEjectsToThePocketSettingAndClosesTheScan) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  funcTableSetParam(82, 2);
  sim_->AddFailingDocument(62001);
  std::vector<uint8_t> front(kQv8MemoryBufferSize), rear(kQv8MemoryBufferSize);
  int32_t fs = 0, rs = 0, len = 0;
  char code[kScanCodeLineBuffer];
  sim_->ClearCallLog();
  EXPECT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), kDoubleFeed);
  EXPECT_TRUE(Logged("QVCloseScan"));
  EXPECT_TRUE(Logged("QVEject 0 2"));
  EXPECT_FALSE(sim_->ScanOpen());
  EXPECT_FALSE(Qv8State().scanOpen);
}

// A read that fails reports sizes and code-line length 0 and no code line, whatever the device handed over;
// -610 (status 62031 on this line) among them, which the QV600 cycle keeps only for a cheque fed ahead.
TEST_F(Qv800Test, AFailedReadHandsOverNoCodeLine) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  for (const int32_t status : {62031, 62005}) {
    SCOPED_TRACE(status);
    sim_->AddCheques(1, 5);
    sim_->AddFailingDocument(status);
    char code[kScanCodeLineBuffer], fs[12], rs[12], length[12];
    ASSERT_EQ(ZARNScan(7, "f.tif", fs, "b.tif", rs, code, length), 0);
    ASSERT_GT(std::atoi(length), 0);
    std::strcpy(code, "unchanged");
    const int expected = status == 62031 ? kNoDataAvailable : kDocumentInTrack;
    EXPECT_EQ(ZARNScan(7, "f.tif", fs, "b.tif", rs, code, length), expected);
    ASSERT_FALSE(sim_->CodeLinesDelivered().back().empty());  // the device read the line
    EXPECT_STREQ(code, "");
    EXPECT_STREQ(length, "0");
    EXPECT_STREQ(fs, "0");
    EXPECT_STREQ(rs, "0");
    sim_->AddFailingDocument(status);
    std::vector<uint8_t> front(kQv8MemoryBufferSize), rear(kQv8MemoryBufferSize);
    int32_t frontSize = -1, rearSize = -1, len = -1;
    std::strcpy(code, "unchanged");
    EXPECT_EQ(ZARNScanMemory(7, front, &frontSize, rear, &rearSize, code, &len), expected);
    EXPECT_STREQ(code, "");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(frontSize, 0);
    EXPECT_EQ(rearSize, 0);
  }
}

// An image buffer the API cannot have: -106 after a document that read well, and the document still runs
// through the end of the read (empty code line, failed flag, sorter pocket) and the end step (close, eject).
TEST_F(Qv800Test, AnImageBufferThatCannotBeHadFailsTheDocumentAndEjectsIt) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  funcTableSetParam(32, 1);
  funcTableSetParam(49, 1);
  funcTableSetParam(82, 2);
  sim_->AddCheques(2, 3);
  char code[kScanCodeLineBuffer], frontSize[12], rearSize[12], length[12];
  ASSERT_EQ(ZARNScan(7, "f1.tif", frontSize, "b1.tif", rearSize, code, length), 0);
  ASSERT_FALSE(Qv8State().scanFailed);
  ASSERT_GT(std::atoi(length), 0);
  sim_->ClearCallLog();
  t_failSize = static_cast<std::size_t>(kQv8MemoryBufferSize);
  EXPECT_EQ(ZARNScan(7, "f2.tif", frontSize, "b2.tif", rearSize, code, length), kAllocError);
  EXPECT_EQ(t_failSize, 0u);  // the buffer was asked for
  t_failSize = 0;
  EXPECT_EQ(Count("QVScanDocToMem"), 0);
  EXPECT_STREQ(length, "0");
  EXPECT_TRUE(Qv8State().scanFailed);
  EXPECT_TRUE(Logged("QVSetDestinationPocket 1"));
  EXPECT_TRUE(Logged("QVCloseScan"));
  EXPECT_TRUE(Logged("QVEject 0 2"));
  EXPECT_FALSE(Qv8State().scanOpen);
}

TEST_F(Qv800Test, ImageLargerThanTheCallersAreaIsRefusedByTheDevice) {
  platform::ScopedClock clock(platform::ScopedClock::Virtual{0, true});
  Started();
  sim_->AddCheques(1);
  std::vector<uint8_t> front(4096), rear(4096);
  int32_t fs = 0, rs = 0, len = 0;
  char code[kScanCodeLineBuffer];
  EXPECT_EQ(ZARNScanMemory(7, front, &fs, rear, &rs, code, &len), kFormatError);
  EXPECT_TRUE(Logged("QVScanDocToMem front rear 4096 70 0"));
}

}  // namespace
}  // namespace zarn
