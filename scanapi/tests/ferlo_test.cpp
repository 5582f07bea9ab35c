// The scanner-manager client against its stand-in library, and the record lines it writes.
#include "zarn/ferlo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "api_fixture.h"
#include "platform/dynlib.h"
#include "zarn/params.h"
#include "zarn/record_file.h"
#include "zarn/statistics.h"

namespace zarn {
namespace {

// Tests the scanner-manager client, the library it loads, and the lines it writes to zarnapi.txt.
// The client loads the library from the path in parameter 177 or from the folder FERLO_PATH names,
// then reports errors and documents through it. FixedDevice feeds fixed serial, counts, versions
// and time through SetFerloDevice, so the expected text never varies. StandInCalls reads the
// library's own call log and can clear it, and most tests compare that log with exact lines.
// Without parameter 182, FerloInit returns 1; the tests that read zarnapi.txt also set parameter
// 186.
class FixedDevice : public StatisticsDevice {
 public:
  // SN42 appears as the serial in both the library log and the record file, and 1234 appears as
  // LifetimeDocumentCount.
  int Serial(int, std::string& serial, int& documents, int& minutes) override {
    serial = "SN42";
    documents = 1234;
    minutes = 5;
    return 0;
  }
  int Info(std::string& v, std::string& p, std::string& r) override {
    v = "Vendor";
    p = "QV630";
    r = "1.07";
    return 0;
  }
  // Its fields appear in the record file's first line, split by '|', after the serial.
  std::string Now() override { return "2026:03:04 05:06:07"; }
};

std::string Library(const char* variant) {
  return std::string(ZC_FERLO_DIR) + "/ferlo_" + variant + "/FerloScannerDLL.dll";
}

// The stand-in's record of calls (the client's load shares the same loaded module).
std::string StandInCalls(const char* variant, bool clear = false) {
  platform::ModuleHandle m = platform::LoadLibraryA(Library(variant).c_str());
  // If the library cannot be loaded, the marker text replaces the log, so any comparison against
  // expected calls fails.
  if (m == nullptr) return "<not loaded>";
  using Calls = const char* (*)();
  using Clear = void (*)();
  // The log is copied into a std::string before the clear runs, so the returned text is the log as
  // it stood.
  const std::string calls = reinterpret_cast<Calls>(platform::GetProcAddress(m, "FerloStandInCalls"))();
  if (clear) reinterpret_cast<Clear>(platform::GetProcAddress(m, "FerloStandInClear"))();
  return calls;
}

class FerloTest : public testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // Client state is reset and the fixed device installed before each test, and the full
    // variant's log is cleared, so each test sees only its own calls.
    ResetFerloForTests();
    SetFerloDevice(&device_);
    StandInCalls("full", true);
  }
  void TearDown() override {
    ResetFerloForTests();
    // The device pointer is dropped before device_ is destroyed with the fixture.
    SetFerloDevice(nullptr);
    ApiTest::TearDown();
  }
  FixedDevice device_;
};

TEST_F(FerloTest, InitDescribesTheWorkstationInOrder) {
  funcTableSetParam(182, 1);
  funcTableSetParamString(177, Library("full").c_str());
  ASSERT_EQ(FerloInit(), 0);
  EXPECT_TRUE(FerloActive());
  EXPECT_EQ(FerloReportError(-217, nullptr), 0);
  EXPECT_EQ(FerloExit(), 0);
  const std::string api = std::to_string(funcGetApiVersion());
  // Parameter 167 fills the product text as "Qv" plus its value, and funcGetApiVersion fills the
  // ScannerAPIVersion line.
  const std::string model = std::to_string(funcTableGetParam(167));
  // Initialize carries the identity, followed by the serial and four workstation lines. -217 then
  // yields one exception block between BeginDocument and EndDocument, with severity 5 and its
  // text, and FerloExit adds ShutDown.
  EXPECT_EQ(StandInCalls("full"), "Initialize|Vendor|Orvisca Scanner|Qv" + model +
                                      "\n"
                                      "SetSerialNumber|SN42\n"
                                      "WriteData|WorkstationID|ScannerFirmwareVersion|1.07\n"
                                      "WriteData|WorkstationID|ScannerAPIVersion|" +
                                      api +
                                      "\n"
                                      "WriteData|WorkstationID|LifetimeDocumentCount|1234\n"
                                      "WriteData|WorkstationID|SecondaryApiVersion|0\n"
                                      "BeginDocument\n"
                                      "WriteData|Exception|BeginException|\n"
                                      "WriteData|Exception|Severity|5\n"
                                      "WriteData|Exception|Class|0\n"
                                      "WriteData|Exception|APIError|-217\n"
                                      "WriteData|Exception|APIText|Error Double Feed Detected\n"
                                      "WriteData|Exception|EndException|\n"
                                      "EndDocument\n"
                                      "ShutDown\n");
}

TEST_F(FerloTest, UnknownCodesAreReportedAsUnknownErrors) {
  funcTableSetParam(182, 1);
  funcTableSetParamString(177, Library("full").c_str());
  ASSERT_EQ(FerloInit(), 0);
  // Clearing after init leaves only the two reports in the log.
  StandInCalls("full", true);
  FerloReportError(-608, nullptr);
  FerloReportError(-212, nullptr);  // an empty feeder is no failure
  const std::string calls = StandInCalls("full");
  // -608 has no text of its own, so it goes out with severity 10 and the generic text.
  EXPECT_NE(calls.find("Severity|10\n"), std::string::npos);
  EXPECT_NE(calls.find("APIText|Unknown Error\n"), std::string::npos);
  // -212 is not passed to the library at all; its code appears nowhere in the log.
  EXPECT_EQ(calls.find("-212"), std::string::npos);
}

// Without a configured path the manager is looked for in the folder %FERLO_PATH% names, and without that
// variable by its bare name in the usual folders.
TEST_F(FerloTest, WithoutAConfiguredPathTheLibraryComesFromFerloPath) {
  funcTableSetParam(182, 1);
  funcTableSetParamString(177, "");
  StandInCalls("full", true);
  ::setenv("FERLO_PATH", (std::string(ZC_FERLO_DIR) + "/ferlo_full").c_str(), 1);
  // With the path parameter empty, init finds the library in the full variant's folder through
  // FERLO_PATH.
  EXPECT_EQ(FerloInit(), 0);
  EXPECT_EQ(FerloExit(), 0);
  // The read clears the log, so the next check sees only calls made after it.
  EXPECT_EQ(StandInCalls("full", true).rfind("Initialize|", 0), 0u);
  ::unsetenv("FERLO_PATH");
  EXPECT_EQ(FerloInit(), 2);  // no "FerloScannerDLL.dll" in the program's, current or Windows folders
  FerloExit();
  // The failed init reached no library, so the full variant's log stays empty.
  EXPECT_EQ(StandInCalls("full"), "");
}

// One load case: the test name, the library folder, and the result FerloInit must give.
struct LoadCase {
  const char* name;
  const char* variant;
  int result;
};

class FerloLoadTest : public FerloTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(FerloLoadTest, LoadNeedsTheLibraryAndAllElevenExports) {
  funcTableSetParam(182, 1);
  funcTableSetParam(186, 1);
  funcTableSetParamString(177, Library(GetParam().variant).c_str());
  // absent and missing_export give 2; null_object loads and gives 0.
  EXPECT_EQ(FerloInit(), GetParam().result);
  // Without an interface object the wrappers do nothing.
  FerloReportError(-216, nullptr);
  FerloExit();
  // Whatever the load result, the record file opens with 'I', the device serial and the time
  // fields; 26 characters cover that line up to its last time separator.
  EXPECT_EQ(dir_.Read("zarnapi.txt").substr(0, 26), "ISN42|2026|03|04|05|06|07|");
}

INSTANTIATE_TEST_SUITE_P(Variants, FerloLoadTest,
                         ::testing::Values(LoadCase{"Missing", "absent", 2},
                                           LoadCase{"OneExportMissing", "missing_export", 2},
                                           LoadCase{"NullObject", "null_object", 0}),
                         [](const ::testing::TestParamInfo<LoadCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(FerloTest, SmallCompressedImageMarksTheDocumentDefective) {
  funcTableSetParam(182, 1);
  funcTableSetParam(186, 1);
  funcTableSetParamString(177, Library("full").c_str());
  ASSERT_EQ(FerloInit(), 0);
  StandInCalls("full", true);
  // Every entry is zero except those set below.
  int32_t iqa[32] = {};
  iqa[10] = 12;             // black pixels, neither too dark nor too light
  iqa[11] = 800;            // compressed size below the minimum
  // 60 * 256 + 27 = 15387, whose halves come back as 60 and 27 in ImageHeight, ExtendedDetails and
  // the D4 line.
  iqa[23] = 60 * 256 + 27;  // 6.0 x 2.7 inches
  iqa[24] = 200;
  // The last code line, "1@3 4", holds one '@', matching the reject count of 1, and four non-blank
  // characters, matching the returned count of 4.
  ASSERT_EQ(FerloReportDocument(iqa, 0, 55, "123 45", "9 19", "", "1@3 4"), 0);
  FerloExit();
  const std::string calls = StandInCalls("full");
  // Searching from BeginDocument keeps init lines from satisfying the checks.
  const size_t begin = calls.find("BeginDocument\n");
  ASSERT_NE(begin, std::string::npos);
  for (const char* want :
       {"WriteData|MICRReadsStatics|NumberOfScannerMICRRejectCharacter|1\n",
        "WriteData|MICRReadsStatics|NumberOfCodelineCharacterReturned|4\n",
        "WriteData|OEMDocInfo|NumOcrCharsHighConfidence|1\n",
        "WriteData|OEMDocInfo|NumOcrCharsLowConfidence|4\n", "WriteData|IQAStaticFront|ImageHeight|27\n",
        "WriteData|IQAStaticFront|CompressedImageSize|800\n",
        "WriteData|IQAStaticFront|BelowMinimumCompressedImageSize|1\n",
        "WriteData|IQAStaticFront|DocWithDefects|1\n",
        "WriteData|ExtendedInfo|ExtendedDetails|60x27x200Q256T55C800S0D12S0B0S0M1\n",
        "WriteData|ExtendedInfo|Number1|100\nEndDocument\n"}) {
    // Each line must appear after BeginDocument, in any order.
    EXPECT_NE(calls.find(want, begin), std::string::npos) << want;
  }
  // The record line repeats the same numbers in the record file: 60, 27, 200, 55, 800 and 12.
  EXPECT_NE(dir_.Read("zarnapi.txt").find("\r\nD4|1|5|4|60|27|200|0|55|800|0|12|0|0|0|0|0|0|0|||||\r\n"),
            std::string::npos);
}

TEST_F(FerloTest, NotEnabledGivesOne) {
  EXPECT_EQ(FerloInit(), 1);
}

// One double-feed case: its name, the value for parameter 7, the code line sent with the error,
// and the expected record.
struct DoubleFeedCase {
  const char* name;
  int mode;
  const char* codeLine;
  const char* record;
};

class DoubleFeedRecordTest : public FerloTest, public ::testing::WithParamInterface<DoubleFeedCase> {};

TEST_P(DoubleFeedRecordTest, RefinesTheErrorRecord) {
  // No library is loaded here; the errors still reach the record file.
  funcTableSetParam(186, 1);
  funcTableSetParam(7, GetParam().mode);
  FerloReportError(-217, GetParam().codeLine);
  FerloReportError(-212, GetParam().codeLine);
  FerloWriteRecord("EXIT");
  // The file holds only the E217 line, so neither the -212 report nor the EXIT record adds a line.
  EXPECT_EQ(dir_.Read("zarnapi.txt"), std::string(GetParam().record) + "\r\n");
}

// Mode 1 gives .1 whatever the code line. With mode 2, no code line or two '@' gives .2, and three
// ':' or three ';' gives .3. "@::;;" has only one '@', two ':' and two ';', so it gets .4.
INSTANTIATE_TEST_SUITE_P(Cases, DoubleFeedRecordTest,
                         ::testing::Values(DoubleFeedCase{"ModeBelowTwo", 1, "@@", "E217.1|"},
                                           DoubleFeedCase{"NoCodeLine", 2, nullptr, "E217.2|"},
                                           DoubleFeedCase{"TwoRejects", 2, "1@2@", "E217.2|"},
                                           DoubleFeedCase{"ThreeTransitSymbols", 2, ":1:2:", "E217.3|"},
                                           DoubleFeedCase{"ThreeAmountSymbols", 2, ";1;2;", "E217.3|"},
                                           DoubleFeedCase{"Otherwise", 2, "@::;;", "E217.4|"}),
                         [](const ::testing::TestParamInfo<DoubleFeedCase>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace zarn
