// The parameter tables and ZARNSetParam / ZARNGetParam: sizes, conversions, model rules, the one-shot
// QV630_65 mode, the MICR-method switch, and what a change writes where.
#include "zarn/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "api_fixture.h"
#include "recording_backend.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

// Fixture for the parameter tests: the API's back-end calls go to a RecordingBackend member, so a
// test can count them by name ("statuscheck", "restart", "rewrite") or read the text of the last
// call.
class ParamsTest : public testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    // The hooks go in after the base SetUp has run, so every call a test makes reaches the
    // recorder.
    InstallBackendHooks(&backend_);
  }
  testing::RecordingBackend backend_;
};

TEST_F(ParamsTest, TablesHaveTheirRecordsAndLoadValues) {
  auto numeric = ZarnParamTable();
  // Each table ends with one extra row whose id is kEndOfTable, so its size is the record count
  // plus one.
  ASSERT_EQ(numeric.size(), kParamRecords + 1);
  EXPECT_EQ(numeric[kParamRecords].id, kEndOfTable);
  std::set<uint32_t> ids;
  for (size_t i = 0; i < kParamRecords; ++i) {
    EXPECT_TRUE(ids.insert(numeric[i].id).second) << numeric[i].id;
    // The load values: every numeric row starts at 0 except ids 2 and 164, which start at 1, and
    // id 115, which starts at -1.
    const int expected = numeric[i].id == 2 ? 1 : numeric[i].id == 115 ? -1 : numeric[i].id == 164 ? 1 : 0;
    EXPECT_EQ(numeric[i].value, expected) << numeric[i].id;
  }
  // The first and last rows are fixed by id (61 and 200), so a reordering of the table shows up
  // here.
  EXPECT_EQ(numeric.front().id, 61u);
  EXPECT_EQ(numeric[kParamRecords - 1].id, 200u);
  auto strings = ZarnStringParamTable();
  ASSERT_EQ(strings.size(), kStringParamRecords + 1);
  EXPECT_EQ(strings[kStringParamRecords].id, kEndOfTable);
  EXPECT_STREQ(funcTableGetParamString(135), "zarnscan.ini");
  EXPECT_STREQ(funcTableGetParamString(159), "KR");
  // An id with no string row gives nullptr, not an empty string, so callers must check for null
  // before reading.
  EXPECT_EQ(funcTableGetParamString(999), nullptr);
}

// The string table row by row: the load values come from the catalogue list with the numeric rows.
TEST_F(ParamsTest, StringTableHoldsItsRowsInOrder) {
  // Each field mirrors a field of the string table's record, and all of them are compared row by
  // row below.
  struct Row {
    uint32_t id;
    const char* section;
    const char* key;
    const char* defaultValue;
    const char* value;
  };
  const Row rows[] = {
      {135, "", "Ini Path", "", "zarnscan.ini"},
      {136, "", "Cfg Path", "", ".\\"},
      {137, "", "DLL Path", "", ""},
      {138, "", "Firmware File", "", ""},
      {158, "SCANNER", "Type", "", ""},
      {40, "SORTER", "String1", "", ""},
      {41, "SORTER", "String2", "", ""},
      {35, "IJ PRINTER", "BMP filename", "Logo.bmp", ""},
      {83, "IJ PRINTER", "Font filename", "Qv8ij_k.fnt", ""},
      {112, "IJ PRINTER", "BMP12 filename", "Logo.bmp", ""},
      {113, "IJ PRINTER", "Font12 filename", "qv8_ij12_k.fnt", ""},
      {34, "IJ PRINTER", "PrintString", "", ""},
      {159, "MICR", "MICR Method", "KR", "KR"},
      {177, "VEKSCAN", "Ferlo Path", "", ""},
  };
  auto strings = ZarnStringParamTable();
  // The list must cover every string row, so adding a string parameter means adding its row here
  // too.
  ASSERT_EQ(std::size(rows), kStringParamRecords);
  for (size_t i = 0; i < kStringParamRecords; ++i) {
    SCOPED_TRACE(rows[i].id);
    EXPECT_EQ(strings[i].id, rows[i].id);
    EXPECT_STREQ(strings[i].section, rows[i].section);
    EXPECT_STREQ(strings[i].key, rows[i].key);
    EXPECT_STREQ(strings[i].defaultValue, rows[i].defaultValue);
    EXPECT_STREQ(strings[i].value, rows[i].value);
  }
}

// Numeric and string parameters share one range of ids, and the older alias ids hold no record.
TEST_F(ParamsTest, IdsAreUniqueAcrossBothTablesAndAliasesReadTheirTarget) {
  std::set<uint32_t> ids;
  // Numeric ids go into the set first, so a string id that repeats a numeric id fails its insert.
  for (size_t i = 0; i < kParamRecords; ++i) EXPECT_TRUE(ids.insert(ZarnParamTable()[i].id).second);
  for (size_t i = 0; i < kStringParamRecords; ++i) {
    EXPECT_TRUE(ids.insert(ZarnStringParamTable()[i].id).second) << ZarnStringParamTable()[i].id;
  }
  // Each pair is {alias, target}. The alias has no row of its own, yet reading it returns what was
  // set on the target: reading 48 gives the value set on 2.
  const std::pair<int, int> aliases[] = {{48, 2}, {56, 1}, {24, 98}, {50, 7}, {57, 107}};
  int value = 70;  // a value of its own for each, so a wrong target cannot read another's
  for (const auto& [alias, target] : aliases) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(ids.count(static_cast<uint32_t>(alias)), 0u);
    // ++value gives 71, 72, and so on, so each target holds a distinct value. The set goes
    // straight through the table, with no Start needed.
    ASSERT_EQ(funcTableSetParam(target, ++value), 0);
    EXPECT_EQ(funcTableGetParam(alias), value);
  }
}

// With no Start, every id, including the unknown 999, gets kScannerMissing from both calls. After
// a start, 999 gives -102 instead, so the missing-scanner check comes before the id lookup.
TEST_F(ParamsTest, BeforeAStartEveryCallGivesScannerMissing) {
  for (int id : {1, 6, 23, 166, 999}) {
    EXPECT_EQ(ZARNGetParam(id), kScannerMissing) << id;
    EXPECT_EQ(ZARNSetParam(id, 3), kScannerMissing) << id;
  }
}

// One row of the conversion matrix: start with a model, optionally preset a raw table value, call
// ZARNSetParam, then compare the raw stored value with what ZARNGetParam reports.
struct Conversion {
  const char* name;
  int model;
  int presetId, presetValue;  // set through the table first (internal form); id 0 for none
  int id, value;
  int result;  // ZARNSetParam's result
  // storedId differs from id when id is an alias (50 stores into 7, 57 into 107) or when the set
  // changes another parameter (160 clearing 111).
  int storedId, stored;
  int readBack;  // ZARNGetParam(storedId) afterwards
};

class ConversionTest : public ParamsTest, public ::testing::WithParamInterface<Conversion> {};

TEST_P(ConversionTest, StoresTheInternalFormAndReadsItBack) {
  const Conversion& c = GetParam();
  // Every row uses family 400; only the model changes, which selects the model rules under test.
  Start(400, c.model);
  if (c.presetId != 0) funcTableSetParam(c.presetId, c.presetValue);
  EXPECT_EQ(ZARNSetParam(c.id, c.value), c.result);
  EXPECT_EQ(funcTableGetParam(c.storedId), c.stored);
  EXPECT_EQ(ZARNGetParam(c.storedId), c.readBack);
}

// Worked rows: setting 5 on id 11 stores 10 and reads back 5. Setting 2 on id 6 stores and reads
// 3. A value of 5 or -1 on id 6 returns -102 and leaves 0. Id 115 already holds -1, so setting -1
// returns -1 rather than 0.
INSTANTIATE_TEST_SUITE_P(
    Params, ConversionTest,
    ::testing::Values(Conversion{"ThresholdInverted", 200, 0, 0, 11, 5, 0, 11, 10, 5},
                      Conversion{"RearThresholdInverted", 200, 0, 0, 12, 3, 0, 12, 12, 3},
                      Conversion{"BlackWhiteInverted", 200, 0, 0, 23, 0, 0, 23, 1, 0},
                      Conversion{"ResolutionTwoReadsThree", 200, 0, 0, 6, 2, 0, 6, 3, 3},
                      Conversion{"ResolutionFour", 200, 0, 0, 6, 4, 0, 6, 4, 4},
                      Conversion{"ResolutionOutOfRange", 200, 0, 0, 6, 5, -102, 6, 0, 0},
                      Conversion{"ResolutionNegative", 200, 0, 0, 6, -1, -102, 6, 0, 0},
                      Conversion{"DoubleFeedAliasOn215IsOff", 215, 0, 0, 50, 2, 0, 7, 0, 0},
                      Conversion{"DoubleFeedAliasOn230KeepsTwo", 230, 0, 0, 50, 2, 0, 7, 2, 2},
                      Conversion{"DoubleFeedTwoBecomesOneOn200", 200, 0, 0, 7, 2, 0, 7, 1, 1},
                      Conversion{"ColourTwoBecomesOneOn220", 220, 0, 0, 119, 2, 0, 119, 1, 1},
                      Conversion{"ColourTwoKeptOn440", 440, 0, 0, 126, 2, 0, 126, 2, 2},
                      Conversion{"Gray256ForcedOn230", 230, 45, 1, 45, 0, 0, 45, 1, 1},
                      Conversion{"SorterForcedOffOn240", 240, 0, 0, 32, 1, 0, 32, 0, 0},
                      Conversion{"SorterKeptOn205", 205, 0, 0, 32, 1, 0, 32, 1, 1},
                      Conversion{"BatchRefusedOn220", 220, 0, 0, 160, 1, 0, 160, 0, 0},
                      Conversion{"BatchOffWhenMode35", 230, 163, 35, 160, 1, 0, 160, 0, 0},
                      Conversion{"BatchOnClearsEnableScan", 230, 111, 1, 160, 1, 0, 111, 0, 0},
                      Conversion{"MicrStartKeptBelowEnd", 200, 71, 1000, 14, 1500, 0, 14, 1, 1},
                      Conversion{"AliasOfFont", 200, 0, 0, 48, 0, 0, 2, 0, 0},
                      Conversion{"AliasOfMicrFormat", 200, 0, 0, 57, 3, 0, 107, 3, 3},
                      Conversion{"AliasOfDoubleFeedLength", 200, 0, 0, 24, 9, 0, 98, 9, 9},
                      Conversion{"UnknownId", 200, 0, 0, 999, 1, -102, 999, -102, -102},
                      Conversion{"UnchangedValueReturnsIt", 200, 0, 0, 115, -1, -1, 115, -1, -1}),
    [](const ::testing::TestParamInfo<Conversion>& p) { return std::string(p.param.name); });

// Tracing id 71 against the start in id 14. Start 0 with end 0 stores 1000. Start 5 with end 3
// stores 1005, the start plus 1000. End 6 lies above start 5, so it is kept. Start INT32_MAX-1
// with end 2 is clamped to INT32_MAX rather than wrapping.
TEST_F(ParamsTest, MicrEndIsKeptAboveTheStart) {
  Start(400);
  funcTableSetParam(71, 500);
  EXPECT_EQ(ZARNSetParam(71, 0), 0);  // start 0: end 0 becomes 1000
  EXPECT_EQ(funcTableGetParam(71), 1000);
  funcTableSetParam(14, 5);
  EXPECT_EQ(ZARNSetParam(71, 3), 0);
  EXPECT_EQ(funcTableGetParam(71), 1005);
  EXPECT_EQ(ZARNSetParam(71, 6), 0);
  EXPECT_EQ(funcTableGetParam(71), 6);
  funcTableSetParam(71, INT32_MAX);
  funcTableSetParam(14, INT32_MAX - 1);
  EXPECT_EQ(ZARNSetParam(71, 2), 0);  // no overflow past the top of the range
  EXPECT_EQ(funcTableGetParam(71), INT32_MAX);
}

// Mode 163 begins at 100. A value above 100 is refused, and the call returns the current mode. The
// first accepted change returns 0 and is mirrored into table id 163. After that, every change is
// refused with the mode it holds (65).
TEST_F(ParamsTest, Qv630ModeChangesOnlyOnceFrom100) {
  Start(400);
  EXPECT_EQ(ZARNSetParam(163, 120), 100);  // above 100: refused with the current mode
  EXPECT_EQ(Qv630Mode(), 100);
  EXPECT_EQ(ZARNSetParam(163, 65), 0);
  EXPECT_EQ(Qv630Mode(), 65);
  EXPECT_EQ(funcTableGetParam(163), 65);
  EXPECT_EQ(ZARNSetParam(163, 35), 65);
  EXPECT_EQ(Qv630Mode(), 65);
}

// Id 165 takes effect inside the set call itself: ApiTraceLevel reads 3 straight after, and the
// table keeps 3 as well.
TEST_F(ParamsTest, TraceLevelIsSetBeforeTheCallIsLogged) {
  Start(400);
  SetApiTraceLevel(0);
  EXPECT_EQ(ZARNSetParam(165, 3), 0);
  EXPECT_EQ(ApiTraceLevel(), 3);
  EXPECT_EQ(ZARNGetParam(165), 3);
}

// A raw value outside the accepted set (9, written through the table, past the set-time checks)
// reads as kBadParameter instead of being returned as stored.
TEST_F(ParamsTest, ResolutionStoredOutsideTheMapReadsAsBadParameter) {
  Start(400);
  funcTableSetParam(6, 9);
  EXPECT_EQ(ZARNGetParam(6), kBadParameter);
}

// Families 200 and 30 answer id 169 with the back-end's status check (3 from the recorder). Family
// 300 gets kBadParameter, and the count of 2 shows that its refusal never reached the back-end.
TEST_F(ParamsTest, StatusCheckParameterOnlyOnTheQv600Line) {
  for (int family : {200, 30}) {
    Start(family);
    EXPECT_EQ(ZARNGetParam(169), 3) << family;
  }
  Start(300);
  EXPECT_EQ(ZARNGetParam(169), kBadParameter);
  EXPECT_EQ(backend_.Count("statuscheck"), 2);
}

// Setting 178 returns 7 while the table keeps 0, so the value is never stored.
TEST_F(ParamsTest, DisableParameterRunsTheBackEndAndStoresNothing) {
  Start(200);
  EXPECT_EQ(ZARNSetParam(178, 1), 7);
  EXPECT_EQ(funcTableGetParam(178), 0);
}

// One switch case: the family and model to start with, the method string beforehand, the font
// value set on id 2, the expected method afterwards, and how many restarts the recorder must see.
struct MethodSwitch {
  const char* name;
  int family, model;
  const char* methodBefore;
  int font;
  const char* methodAfter;
  int restarts;
};

class MethodSwitchTest : public ParamsTest, public ::testing::WithParamInterface<MethodSwitch> {};

TEST_P(MethodSwitchTest, FollowsTheFont) {
  const MethodSwitch& c = GetParam();
  Start(c.family, c.model);
  // The method string is overwritten in place through the pointer the table returns; values up to
  // 255 characters fit there.
  std::strcpy(funcTableGetParamString(159), c.methodBefore);
  if (c.font == 1) funcTableSetParam(2, 0);  // so the change is not a no-op
  ZARNSetParam(2, c.font);
  EXPECT_STREQ(funcTableGetParamString(159), c.methodAfter);
  EXPECT_EQ(backend_.Count("restart"), c.restarts);
  EXPECT_EQ(funcTableGetParam(2), c.font);
}

INSTANTIATE_TEST_SUITE_P(
    Params, MethodSwitchTest,
    ::testing::Values(MethodSwitch{"CmcOnQv600SwitchesToKwl", 200, 230, "KR", 0, "KWL", 1},
                      MethodSwitch{"CmcOnRm70SwitchesToKwl", 30, 30, "KR", 0, "KWL", 1},
                      MethodSwitch{"CmcOnQv800SwitchesWithoutRestart", 400, 200, "KR", 0, "KWL", 0},
                      MethodSwitch{"E13bOn230BackToKr", 200, 230, "KWL", 1, "KR", 1},
                      MethodSwitch{"E13bOn200StaysKwl", 200, 200, "KWL", 1, "KWL", 0},
                      MethodSwitch{"E13bWithKrUnchanged", 200, 230, "KR", 1, "KR", 0}),
    [](const ::testing::TestParamInfo<MethodSwitch>& p) { return std::string(p.param.name); });

// On family 400 a change is written to QV8CFG.TMP under its section, with CRLF line ends, and sets
// reloadPending instead of reloading at once.
TEST_F(ParamsTest, Qv800ChangesGoToTheDeviceFileAndMarkAReload) {
  Start(400);
  EXPECT_EQ(ZARNSetParam(110, 80), 0);
  EXPECT_TRUE(Api().reloadPending.load());
  EXPECT_NE(dir_.Read("QV8CFG.TMP").find("[MISCELLANEOUS]\r\nJPEG Quality=80\r\n"), std::string::npos);
}

// Setting the value a parameter already holds returns that value (80, or 15 for id 11 here)
// instead of 0, and touches neither the device file nor the reload flag.
TEST_F(ParamsTest, UnchangedValueLeavesTheDeviceFileAndReloadFlagAlone) {
  Start(400);
  ZARNSetParam(110, 80);
  Api().reloadPending = false;
  const std::string before = dir_.Read("QV8CFG.TMP");
  EXPECT_EQ(ZARNSetParam(110, 80), 80);
  EXPECT_EQ(ZARNSetParam(11, ZARNGetParam(11)), 15);
  EXPECT_EQ(dir_.Read("QV8CFG.TMP"), before);
  EXPECT_FALSE(Api().reloadPending.load());
}

// On family 200 a flagged parameter rewrites the driver file only while write-through is on, and
// the rewrite's failure code (-233) becomes the set's result. Id 110 is not flagged, so the count
// stays at 1. Id 193 goes to the back-end as a micrconfig call. This family never writes
// QV8CFG.TMP.
TEST_F(ParamsTest, Qv600FlaggedChangesRewriteTheDriverFileWhileWriteThroughIsOn) {
  Start(200);
  ZARNSetParam(1, 0);  // flagged, write-through off
  EXPECT_EQ(backend_.Count("rewrite"), 0);
  SetDriverWriteThrough(true);
  backend_.rewriteResult = -233;
  EXPECT_EQ(ZARNSetParam(1, 1), -233);
  EXPECT_EQ(ZARNSetParam(110, 50), 0);  // not flagged
  EXPECT_EQ(backend_.Count("rewrite"), 1);
  EXPECT_EQ(ZARNSetParam(193, 150), 0);
  EXPECT_EQ(backend_.calls.back(), "micrconfig 193 150");
  EXPECT_FALSE(dir_.Exists("QV8CFG.TMP"));
}

// A 300-character value is cut to 255. Ids 35 and 113 also update their shadow names
// (PrintFileName, FontFileName). Only 113 sets reloadPending. An unknown id returns kBadParameter.
TEST_F(ParamsTest, StringValuesAreCutTo255AndShadowed) {
  Start(400);
  const std::string longName(300, 'n');
  EXPECT_EQ(funcTableSetParamString(35, longName.c_str()), 0);
  EXPECT_EQ(std::string(funcTableGetParamString(35)), longName.substr(0, 255));
  EXPECT_EQ(std::string(PrintFileName()), longName.substr(0, 255));
  EXPECT_FALSE(Api().reloadPending.load());  // bitmap names do not ask for a reload
  funcTableSetParamString(113, "font12");
  EXPECT_STREQ(FontFileName(), "font12");
  EXPECT_TRUE(Api().reloadPending.load());
  EXPECT_EQ(funcTableSetParamString(999, "x"), kBadParameter);
}

// While the type code is 314, reading 35 returns the string stored for 112; type -1 brings back
// 35's own value. The string calls work here without any start.
TEST_F(ParamsTest, Type314ReadsThe12DotStrings) {
  funcTableSetParamString(112, "bmp12");
  funcTableSetParamString(35, "bmp");
  SetScannerTypeCode(314);
  EXPECT_STREQ(funcTableGetParamString(35), "bmp12");
  SetScannerTypeCode(-1);
  EXPECT_STREQ(funcTableGetParamString(35), "bmp");
}

}  // namespace
}  // namespace zarn
