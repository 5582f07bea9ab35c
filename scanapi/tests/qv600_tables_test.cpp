// The QV600 back-end's pure rules: firmware name derivations, identity texts, the magnetic-line merge and
// the driver-file conversions.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>

#include "api_fixture.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "qv6/qv6dll.h"
#include "sim/micr/magnetic_trace.h"
#include "sim/micr/sample_format.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

// One firmware-name case: the path given, the driver row it is derived for, and the path expected
// back. The name field becomes the test's suffix.
struct DeriveCase {
  const char* name;
  const char* value;
  int row;
  const char* expected;
};

class FirmwareDerivation : public ::testing::TestWithParam<DeriveCase> {};

// The rows, going by the cases, are 0 QV620, 1 QV630, 3 RM70, 4 RM70KF and 5 QV640. A recognised
// foreign model word and the "FIRMWARE.BIN" after it are replaced by the row's model and
// "Firmware.bin". For example, "C:\\FW\\QV630FIRMWARE.BIN" for row 0 becomes
// "C:\\FW\\QV620Firmware.bin", while row 1 keeps the path unchanged.
TEST_P(FirmwareDerivation, RewritesOnlyForeignModelNames) {
  const DeriveCase& c = GetParam();
  EXPECT_EQ(DeriveFirmwareName(c.value, c.row), c.expected);
}

// The lambda names each instance after its name field, so every name must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareDerivation,
    ::testing::Values(
        DeriveCase{"Qv630NameForQv620Row", "C:\\FW\\QV630FIRMWARE.BIN", 0, "C:\\FW\\QV620Firmware.bin"},
        DeriveCase{"Qv630NameForRm70Row", "C:\\FW\\QV630FIRMWARE.BIN", 3, "C:\\FW\\RM70Firmware.bin"},
        DeriveCase{"Qv630NameKeptForOwnRow", "C:\\FW\\QV630FIRMWARE.BIN", 1, "C:\\FW\\QV630FIRMWARE.BIN"},
        DeriveCase{"Qv840NameForQv640Row", "D:\\X\\QV840FIRMWARE.BIN", 5, "D:\\X\\QV640Firmware.bin"},
        DeriveCase{"Qv840NameForRm70KfRow", "D:\\X\\QV840FIRMWARE.BIN", 4, "D:\\X\\RM70KFFirmware.bin"},
        DeriveCase{"Rm70KfNameForQv630Row", "E:\\RM70KFFIRMWARE.BIN", 1, "E:\\QV630Firmware.bin"},
        DeriveCase{"Rm70NameForQv620Row", "E:\\RM70FIRMWARE.BIN", 0, "E:\\QV620Firmware.bin"},
        DeriveCase{"NoModelKept", "C:\\FW\\OTHER_FIRMWARE.BIN", 0, "C:\\FW\\OTHER_FIRMWARE.BIN"},
        DeriveCase{"FourteenCharactersKept", "QV630FIRMW.BIN", 0, "QV630FIRMW.BIN"},
        // Lengths 15 to 17: the model word would start before the value; nothing is read or cut there.
        DeriveCase{"Length15Kept", "630FIRMWARE.BIN", 0, "630FIRMWARE.BIN"},
        DeriveCase{"Length16Rm70Matches", "RM70FIRMWARE.BIN", 0, "QV620Firmware.bin"},
        DeriveCase{"Length17Qv630Matches", "QV630FIRMWARE.BIN", 0, "QV620Firmware.bin"},
        DeriveCase{"Length17Rm70KfOutside", "M70KFFIRMWARE.BIN", 0, "M70KFFIRMWARE.BIN"}),
    [](const auto& p) { return std::string(p.param.name); });

// Row 2 is the QV840 row. It renames a QV630 name to its own model but leaves a QV640 name alone.
TEST(FirmwareRename, DriverFileRuleFollowsEachRowsRecognisedModels) {
  // The QV840 row does not recognise the QV640 name; every other row takes its own name instead.
  EXPECT_EQ(RenameFirmwareForRow("C:\\FW\\QV640FIRMWARE.BIN", 2), "C:\\FW\\QV640FIRMWARE.BIN");
  EXPECT_EQ(RenameFirmwareForRow("C:\\FW\\QV640FIRMWARE.BIN", 0), "C:\\FW\\QV620Firmware.bin");
  EXPECT_EQ(RenameFirmwareForRow("C:\\FW\\QV630FIRMWARE.BIN", 2), "C:\\FW\\QV840Firmware.bin");
  EXPECT_EQ(RenameFirmwareForRow("C:\\FW\\QV630FIRMWARE.BIN", 1), "C:\\FW\\QV630FIRMWARE.BIN");
  // A 15-character value is kept unchanged, even for row 0.
  EXPECT_EQ(RenameFirmwareForRow("QV630FIRMWA.BIN", 0), "QV630FIRMWA.BIN");
}

// The appended part "\\qv8cfg.tmp" is 11 characters long. A 244-character folder gives 255
// characters and is used, while a 250-character folder would give 261 and falls back to the
// default.
TEST(DescriptorFile, NameFollowsTheConfigurationFolderWithinItsLimit) {
  EXPECT_EQ(DescriptorFileName(nullptr), ".\\qv8cfg.tmp");
  EXPECT_EQ(DescriptorFileName(""), ".\\qv8cfg.tmp");
  EXPECT_EQ(DescriptorFileName("C:\\cfg"), "C:\\cfg\\qv8cfg.tmp");
  // A folder that is just ".\\" gives the default name with no doubled separator.
  EXPECT_EQ(DescriptorFileName(".\\"), ".\\qv8cfg.tmp");
  EXPECT_EQ(DescriptorFileName(std::string(250, 'a').c_str()), ".\\qv8cfg.tmp");
  EXPECT_EQ(DescriptorFileName(std::string(244, 'a').c_str()), std::string(244, 'a') + "\\qv8cfg.tmp");
}

// Comparing only the low five bits makes the match ignore case: 'V' (0x56) and 'v' (0x76) both
// give 0x16. The pattern may also be found past the start, as "Scanner QV630" is at offset 8. An
// empty pattern always matches, and a pattern longer than the text never does.
TEST(IdentityMatch, LowFiveBitsCompareAndPatternsMustFit) {
  EXPECT_EQ(funcMatchIdentityString("VEK Corporation", "vek corp"), 1);
  EXPECT_EQ(funcMatchIdentityString("Orvisca Scanner Qv630", "Scanner QV630"), 1);
  EXPECT_EQ(funcMatchIdentityString("abc", ""), 1);
  EXPECT_EQ(funcMatchIdentityString("ab", "abc"), 0);
  // '2' gives 0x12 and '3' gives 0x13, so the last character differs and the match fails.
  EXPECT_EQ(funcMatchIdentityString("Scanner Qv620", "Scanner Qv630"), 0);
}

TEST(IdentityText, StaysInsideTheBlock) {
  // The index is 1-based over NUL-separated texts. The last text ends at the block's size of 8,
  // not at a NUL. Any index past the last text gives an empty string.
  const char block[] = {'A', 0, 'B', 'B', 0, 'C', 'C', 'C'};  // third text unterminated
  EXPECT_EQ(IdentityText(block, sizeof block, 1), "A");
  EXPECT_EQ(IdentityText(block, sizeof block, 2), "BB");
  EXPECT_EQ(IdentityText(block, sizeof block, 3), "CCC");
  EXPECT_EQ(IdentityText(block, sizeof block, 4), "");
  EXPECT_EQ(IdentityText(block, sizeof block, 9), "");
}

// One merge case: the two code lines, the expected merged line, and the expected counts of
// repaired and still-unresolved positions.
struct MergeCase {
  const char* name;
  const char* a;
  const char* b;
  const char* merged;
  int repaired;
  int left;
};

constexpr const char* kOnes120 =
    "11111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111111"
    "1111111111111111";
// This is the first 80 characters of kOnes120, which is what the merge keeps.
constexpr const char* kOnes80 =
    "11111111111111111111111111111111111111111111111111111111111111111111111111111111";

class MicrMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MicrMerge, FollowsTheRepairRules) {
  const MergeCase& c = GetParam();
  // Both outputs start at -1, so the test can tell whether MergeMicrLines writes each of them.
  int repaired = -1, left = -1;
  EXPECT_EQ(MergeMicrLines(c.a, c.b, &repaired, &left), c.merged);
  EXPECT_EQ(repaired, c.repaired);
  EXPECT_EQ(left, c.left);
}

// Taken together, the cases show these rules. A reject '@' in the first line takes the second
// line's character, but a reject in the second line is ignored. A blank in the first line is kept,
// and a blank in the second is skipped. A '2' against a '5' keeps the first line's digit. ':'
// against '4', and '6' against '9', take the second line's character. Any other conflict keeps the
// first line's character and counts as left. The result follows the first line's length up to 80
// characters. Each non-blank character without a partner counts as left, so "@ @" against ""
// leaves 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MicrMerge,
    ::testing::Values(MergeCase{"Equal", "123", "123", "123", 0, 0},
                      MergeCase{"RejectRepaired", "1@3", "123", "123", 1, 0},
                      MergeCase{"SecondRejectIgnored", "123", "1@3", "123", 0, 0},
                      MergeCase{"BlankInFirstKept", "1 3", "13", "1 3", 0, 0},
                      MergeCase{"BlankInSecondSkipped", "13", "1 3", "13", 0, 0},
                      MergeCase{"TwoAndFiveTrustFirst", "2", "5", "2", 0, 0},
                      MergeCase{"ColonFourRepaired", ":", "4", "4", 1, 0},
                      MergeCase{"RoundDigitsTakeSecond", "6", "9", "9", 1, 0},
                      MergeCase{"OtherConflictLeft", "1", "7", "1", 0, 1},
                      MergeCase{"SecondShorterLeavesRest", "12", "1", "12", 0, 1},
                      MergeCase{"EmptyFirstEndsAtItsNul", "", "12", "", 0, 2},
                      MergeCase{"RejectAgainstEndOfSecondKept", "1234@", "1234", "1234@", 0, 1},
                      MergeCase{"RejectAgainstEmptySecondKept", "@", "", "@", 0, 1},
                      MergeCase{"RejectsAndBlankAgainstEmptySecond", "@ @", "", "@ @", 0, 2},
                      MergeCase{"CutAtEightyCharacters", kOnes120, "", kOnes80, 0, 80}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// SetUp resets the driver-file state after the base set-up and before the QV600 start. TearDown
// resets it before the base tear-down, so nothing carries from one test to the next.
class DriverFile : public testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    ResetDriverFileForTests();
    Start(kFamilyQv600);
  }
  void TearDown() override {
    ResetDriverFileForTests();
    ApiTest::TearDown();
  }
  int Written(const char* key) {
    // A missing key reads as -999, which fails any expected value.
    return platform::ReadProfileInt("QV600 CONFIG", key, -999, ".\\qv6cfg.tmp");
  }
};

// The file is compared byte for byte with the golden file opened in binary mode. The table holds
// one more entry than kDriverIniRows.
TEST_F(DriverFile, DefaultFileEqualsTheGoldenFile) {
  ASSERT_EQ(WriteDriverFileRows(), 0);
  std::ifstream golden(ZC_QV600_GOLDEN_DRIVER_FILE, std::ios::binary);
  ASSERT_TRUE(golden.good());
  const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
  EXPECT_EQ(dir_.Read("qv6cfg.tmp"), expected);
  EXPECT_EQ(QV600DriverIniTable().size(), kDriverIniRows + 1);
}

struct ConversionCase {
  const char* name;
  int id;
  int value;
  const char* key;
  int written;
};

class DriverConversion : public DriverFile, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(DriverConversion, WritesTheDriversForm) {
  const ConversionCase& c = GetParam();
  // Parameters 42 and 43 are both cleared first, so each case starts with both sides off.
  // FRONT_IMG Enable then reflects only the case's own setting.
  ZARNSetParam(42, 0);
  ZARNSetParam(43, 0);
  ASSERT_GE(ZARNSetParam(c.id, c.value), 0);
  ASSERT_EQ(WriteDriverFileRows(), 0);
  EXPECT_EQ(Written(c.key), c.written);
}

// The cases show these conversions. Resolution codes 0, 1 and 4 become 100, 200 and 300 dpi. Gray
// code 1 is 256 levels and code 0 is 16. Intensity 19 becomes 4 and 100 becomes 5. Density 1
// becomes 4 and 9 becomes 6. For INT_MAX, 4294967294 / 3 truncates to 1431655764.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverConversion,
    ::testing::Values(ConversionCase{"FrontFollowsFrontAndRear", 43, 1, "FRONT_IMG Enable", 1},
                      ConversionCase{"FrontOffWithBothOff", 42, 0, "FRONT_IMG Enable", 0},
                      ConversionCase{"ResolutionCode4Is300", 6, 4, "REAR_IMG Resolution", 300},
                      ConversionCase{"ResolutionCode0Is100", 6, 0, "FRONT_IMG Resolution", 100},
                      ConversionCase{"ResolutionCode1Is200", 6, 1, "FRONT_IMG Resolution", 200},
                      ConversionCase{"Gray256", 45, 1, "FRONT_IMG GrayLevels", 256},
                      ConversionCase{"Gray16", 45, 0, "REAR_IMG GrayLevels", 16},
                      ConversionCase{"Intensity19", 86, 19, "PRINTER Intensity", 4},
                      ConversionCase{"Intensity100", 86, 100, "PRINTER Intensity", 5},
                      ConversionCase{"Density1", 87, 1, "PRINTER Density", 4},
                      ConversionCase{"Density9", 87, 9, "PRINTER Density", 6},
                      // Negative figures are converted before the row default could apply.
                      ConversionCase{"NegativeIntensityIs4", 86, -1, "PRINTER Intensity", 4},
                      ConversionCase{"NegativeDensityIs4", 87, -7, "PRINTER Density", 4},
                      // The largest density is scaled without overflow: 2 * INT_MAX / 3.
                      ConversionCase{"DensityIntMax", 87, INT_MAX, "PRINTER Density", 1431655764},
                      ConversionCase{"DensityIntMin", 87, INT_MIN, "PRINTER Density", 4}),
    [](const auto& p) { return std::string(p.param.name); });

// A stored resolution code outside the map reads as -102; the driver still gets a resolution (200 dpi), not
// the row default of 1.
TEST_F(DriverFile, UnmappedResolutionCodeIs200Dpi) {
  // The code is stored straight into the table, not through ZARNSetParam as in the conversion
  // cases.
  ASSERT_EQ(funcTableSetParam(6, 9), 0);
  ASSERT_EQ(WriteDriverFileRows(), 0);
  EXPECT_EQ(Written("FRONT_IMG Resolution"), 200);
  EXPECT_EQ(Written("REAR_IMG Resolution"), 200);
}

// With the firmware parameter empty, no QV620_Firmw key is written, so the "none" default comes
// back.
TEST_F(DriverFile, FirmwareRowsFollowTheParameterAndAnEmptyOneLeavesTheFile) {
  ASSERT_EQ(WriteDriverFileRows(), 0);
  EXPECT_EQ(platform::ReadProfileString("QV620 DRIVER", "QV620_Firmw", "none", ".\\qv6cfg.tmp"), "none");
  funcTableSetParamString(138, "C:\\fw\\qv630firmware.bin");
  ASSERT_EQ(WriteDriverFileRows(), 0);
  // The lower-case value comes back upper-cased before its model word is replaced with the row's
  // model.
  EXPECT_EQ(platform::ReadProfileString("QV620 DRIVER", "QV620_Firmw", "", ".\\qv6cfg.tmp"),
            "C:\\FW\\QV620Firmware.bin");
  EXPECT_EQ(platform::ReadProfileString("QV620 DRIVER", "QV630_Firmw", "", ".\\qv6cfg.tmp"),
            "C:\\FW\\QV630FIRMWARE.BIN");
  EXPECT_EQ(platform::ReadProfileString("QV620 DRIVER", "QV840_Firmw", "", ".\\qv6cfg.tmp"),
            "C:\\FW\\QV840Firmware.bin");
}

// The path given is an existing directory, and writing to it must report kDiskReadWrite.
TEST_F(DriverFile, UnwritableFileGivesDiskError) {
  ASSERT_TRUE(platform::CreateDirectory(".\\blocked"));
  EXPECT_EQ(funcKWLWriteIniFileQV600(".\\blocked"), kDiskReadWrite);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// The fixture starts the QV600 family with 230 and opens the connection decoders, so every test
// can feed magnetic samples straight into cbMICRRaw.
class SamplesCallback : public testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    ResetQv600ForTests();
    Start(kFamilyQv600, 230);
    OpenConnectionDecoders();
  }
  void TearDown() override {
    ResetQv600ForTests();
    ApiTest::TearDown();
  }
  static void Deliver(const std::vector<uint16_t>& samples) {
    // The record carries the sample pointer and a length in bytes (two per sample). Its address
    // goes to cbMICRRaw as an intptr_t.
    QV6MicrSamples record{samples.data(), static_cast<int>(samples.size() * sizeof(uint16_t))};
    cbMICRRaw(QV6_EVENT_MICR_SAMPLES, reinterpret_cast<intptr_t>(&record));
  }
  static std::vector<uint16_t> E13b(const char* printed) {
    // The printed text is rendered as an E13B trace and then sampled with format preset 3 at
    // 63200.
    return sim::micr::SampleTrace(sim::micr::E13bTrace(printed, {}), sim::micr::FormatForPreset(3, 63200));
  }
};

TEST_F(SamplesCallback, AutomaticFontTakesTheSecondReadingWhenTheFirstFindsNothing) {
  // Setting 2 = 2 is the automatic font. The line is expected from the second reading,
  // krDecodeKept stays 0, and the code-line bit is set.
  funcTableSetParam(2, 2);
  Deliver(E13b("1234567890123"));
  EXPECT_NE(Qv600CodeLine().find("1234567890123"), std::string::npos) << Qv600CodeLine();
  EXPECT_EQ(Qv600().krDecodeKept.load(), 0);
  EXPECT_EQ(Qv600().documentStatus.load() & kDocCodeLine, kDocCodeLine);
}

TEST_F(SamplesCallback, E13bFontKeepsTheFirstReadingAgainstUnresolvedDifferences) {
  // Setting 2 = 1 selects E13B.
  funcTableSetParam(2, 1);
  Deliver(E13b("1234567890123"));
  // The placeholder first decoder reads nothing: every second-reading character is left unresolved.
  EXPECT_EQ(Qv600CodeLine(), "");
  EXPECT_EQ(Qv600().documentStatus.load() & kDocCodeLine, kDocCodeLine);
}

TEST_F(SamplesCallback, NullOrEmptySamplesPublishSafely) {
  // A null record publishes nothing, so documentStatus stays 0. An empty sample list still sets
  // the code-line bit, with an empty line.
  cbMICRRaw(QV6_EVENT_MICR_SAMPLES, 0);
  EXPECT_EQ(Qv600().documentStatus.load(), 0u);
  Deliver({});
  EXPECT_EQ(Qv600CodeLine(), "");
  EXPECT_EQ(Qv600().documentStatus.load() & kDocCodeLine, kDocCodeLine);
}

}  // namespace
}  // namespace zarn
