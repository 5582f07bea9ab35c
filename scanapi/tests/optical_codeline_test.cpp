// The code-line strip, the optical readers with a scripted analysis subsystem, the final formatting and the
// reject test.
#include "zarn/optical_codeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/dib_convert.h"
#include "imaging/image_record.h"
#include "scratch_device_file.h"
#include "scripted_analysis.h"
#include "zarn/params.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

using imaging::RecordHeader;

// Builds an image record: RecordByteSize sizes the buffer for the header and pixels, the header
// takes the first 8 bytes, and `px` is copied right after it, so `px` must not be longer than the
// pixel area.
std::vector<uint8_t> Record(int w, int h, int bits, int dpi, const std::vector<uint8_t>& px) {
  const RecordHeader hd{w, h, bits, dpi};
  std::vector<uint8_t> r(static_cast<size_t>(imaging::RecordByteSize(hd)), 0);
  imaging::WriteRecordHeader(r.data(), hd);
  std::copy(px.begin(), px.end(), r.begin() + 8);
  return r;
}

// A strip written as text rows of '#' (black) and '.', only the rows that hold black pixels, keyed by row.
std::vector<std::string> Draw(const std::vector<uint8_t>& strip) {
  // A record too short to hold its 8-byte header draws as no rows at all, the same as an all-white
  // strip.
  std::vector<std::string> rows;
  if (strip.size() < 8) return rows;
  const RecordHeader h = imaging::ReadRecordHeader(strip.data());
  // Rows are whole bytes, so a width of 5 takes 1 byte and a width of 9 takes 2.
  const size_t rowBytes = static_cast<size_t>((h.width + 7) / 8);
  for (int y = 0; y < h.height; ++y) {
    std::string s = std::to_string(y) + ":";
    bool any = false;
    for (int x = 0; x < h.width; ++x) {
      // The leftmost pixel is the byte's top bit, and a set bit is black.
      const bool black = (strip[8 + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      any |= black;
      s += black ? '#' : '.';
    }
    // Leaving out rows without black lets each test state only the rows with ink, and lets an
    // all-white strip compare as empty.
    if (any) rows.push_back(s);
  }
  return rows;
}

// The strip is always 160 rows high with the image against its bottom edge; an 8-bit pixel is
// black when it is below the threshold, so 95 turns black and 96 stays white, as rows 157 and 159
// show.
TEST(CodeLineStripTest, EightBitBottomRowsOfAShortImage) {
  // 5 x 3 at 200 dpi: the three rows land on strip rows 157..159, the rows above stay white.
  const auto r = Record(5, 3, 8, 200, {0, 95, 96, 200, 0, 255, 255, 255, 255, 255, 10, 255, 10, 255, 95});
  const auto strip = BuildGrayStrip(r, 96);
  const RecordHeader h = imaging::ReadRecordHeader(strip.data());
  EXPECT_EQ(h.width, 5);
  EXPECT_EQ(h.height, 160);
  EXPECT_EQ(h.bits, 1);
  EXPECT_EQ(h.dpi, 200);
  EXPECT_EQ(Draw(strip), (std::vector<std::string>{"157:##..#", "159:#.#.#"}));
}

TEST(CodeLineStripTest, FourBitNibblesUseTheThresholdAndItsSixteenth) {
  // T 96, T4 6: left nibble black when (byte & 0xF0) < 96, right nibble when < 6.
  const auto r = Record(4, 1, 4, 200, {0x5F, 0x65});
  // 0x5F gives a left nibble of 0x50 (80, below 96, black) and a right nibble of 15 (not below 6,
  // white); 0x65 gives 0x60 (96, white) and 5 (black), so the row reads "#..#".
  EXPECT_EQ(Draw(BuildGrayStrip(r, 96)), (std::vector<std::string>{"159:#..#"}));
}

TEST(CodeLineStripTest, HundredDpiRowsAndPixelsAreDoubled) {
  const auto r = Record(3, 2, 8, 100, {0, 255, 0, 255, 0, 255});
  const auto strip = BuildGrayStrip(r, 96);
  EXPECT_EQ(imaging::ReadRecordHeader(strip.data()).width, 6);
  // The 3 x 2 record becomes 6 x 4: image row 0 (black, white, black) fills rows 156 and 157 as
  // "##..##", and row 1 fills 158 and 159.
  EXPECT_EQ(Draw(strip), (std::vector<std::string>{"156:##..##", "157:##..##", "158:..##..", "159:..##.."}));
}

TEST(CodeLineStripTest, DibRowsAreReadBottomUpWithTheCallersStride) {
  // Two DIB rows of 3 pixels, 8 bytes apart; the padding is black to show it is never read.
  std::vector<uint8_t> rows = {0,   255, 255, 0, 0, 0, 0, 0,  // DIB row 0: the image's bottom row
                               255, 0,   255, 0, 0, 0, 0, 0};
  // Eleven bytes cover the first row's full stride of 8 and the second row's 3 pixels, so the last
  // row needs no padding; bottom-up order puts DIB row 0 on strip row 159.
  const auto strip = BuildGrayRowsStrip(std::span<const uint8_t>(rows).first(11), 3, 2, 8, 8, 200, 96);
  EXPECT_EQ(Draw(strip), (std::vector<std::string>{"158:.#.", "159:#.."}));
  // With 10 bytes the second row's third pixel is missing, and the builder returns an empty strip
  // instead of reading past the span.
  EXPECT_TRUE(BuildGrayRowsStrip(std::span<const uint8_t>(rows).first(10), 3, 2, 8, 8, 200, 96).empty());
}

TEST(CodeLineStripTest, OtherDepthsAndResolutionsGiveWhiteStrips) {
  // A 300-dpi and a 24-bit record still give a strip, but a white one, while a zero-width record
  // gives no strip at all.
  EXPECT_TRUE(Draw(BuildGrayStrip(Record(4, 2, 8, 300, {0, 0, 0, 0, 0, 0, 0, 0}), 96)).empty());
  EXPECT_TRUE(Draw(BuildGrayStrip(Record(2, 1, 24, 200, {0, 0, 0, 0, 0, 0}), 96)).empty());
  EXPECT_TRUE(BuildGrayStrip(Record(0, 2, 8, 200, {}), 96).empty());
}

// Records the strips the optical reader is handed.
class RecordingAnalysis : public testing::ScriptedAnalysis {
 public:
  // Keeps a copy of each strip before handing it on to the scripted reader, so the tests can check
  // what the reader was given.
  int OcrRawImage(const uint8_t* record, size_t recordSize, char* line, char* confidence,
                  size_t room) override {
    strips.emplace_back(record, record + recordSize);
    return ScriptedAnalysis::OcrRawImage(record, recordSize, line, confidence, room);
  }
  std::vector<std::vector<uint8_t>> strips;
};

class OpticalReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallAnalysisServices(&analysis_); }
  testing::ScratchDeviceFile deviceFile_;
  // Removing the services, the DIB readers and the parameters keeps one test's set-up from
  // reaching the next.
  void TearDown() override {
    InstallAnalysisServices(nullptr);
    imaging::SetDibCodeLineReaders(nullptr);
    ResetParamsForTests();
  }
  RecordingAnalysis analysis_;
};

TEST_F(OpticalReaderTest, SuccessfulReadingIsMergedIntoTheCodeLine) {
  analysis_.ocrLine = "1234";
  analysis_.ocrConfidence = "9999";
  analysis_.combined = "1234 merged";
  char line[32] = "12@4";
  funcTableSetParam(118, 96);  // "MICR Gray Threshold"
  const auto r = Record(4, 2, 8, 200, {0, 100, 95, 96, 0, 0, 0, 0});
  EXPECT_EQ(funcOCRMICRFromGrayImage(r, line, sizeof line), 0);
  EXPECT_STREQ(line, "1234 merged");
  ASSERT_EQ(analysis_.strips.size(), 1u);
  // Record row 0 (0, 100, 95, 96) against threshold 96 draws "#.#." on row 158, and the all-zero
  // row 1 draws "####" on row 159.
  EXPECT_EQ(Draw(analysis_.strips[0]), (std::vector<std::string>{"158:#.#.", "159:####"}));
  const auto calls = analysis_.Calls();
  // The merge is handed the original magnetic line and the optical reading, as the scripted
  // analysis logs it.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "combine 12@4 1234 -4"), calls.end());
}

TEST_F(OpticalReaderTest, FailedReadingLeavesTheLineAndReturnsTheReadersResult) {
  analysis_.ocrResult = 6;
  char line[32] = "12@4";
  // A 300-dpi record still reaches the reader, as a white strip, and the reader's own failure code
  // 6 is returned with the line untouched.
  EXPECT_EQ(funcOCRMICRFromGrayImage(Record(4, 2, 8, 300, std::vector<uint8_t>(8)), line, sizeof line), 6);
  EXPECT_STREQ(line, "12@4");
  ASSERT_EQ(analysis_.strips.size(), 1u);
  EXPECT_TRUE(Draw(analysis_.strips[0]).empty());  // a 300-dpi record gives an empty strip
  // A zero-width record yields no strip, so the call fails with kBadParameter before the reader is
  // asked.
  EXPECT_EQ(funcOCRMICRFromGrayImage(Record(0, 2, 8, 200, {}), line, sizeof line), kBadParameter);
  EXPECT_EQ(analysis_.strips.size(), 1u);  // no strip, no reading
}

TEST_F(OpticalReaderTest, ExtendedReaderHandsOutItsLines) {
  analysis_.ocrLine = "55";
  analysis_.ocrConfidence = "97";
  analysis_.combined = "55x";
  char line[16] = "5@";
  char optical[8], confidence[8], merged[8];
  int done = 7;
  EXPECT_EQ(funcOCRMICRFromGrayImageEx(Record(2, 1, 8, 200, {0, 0}), line, sizeof line, optical, confidence,
                                       merged, sizeof optical, 200, &done),
            0);
  // The flag starts at 7 so that the test can see the call write 0 to it.
  EXPECT_EQ(done, 0);
  EXPECT_STREQ(optical, "55");
  EXPECT_STREQ(confidence, "97");
  EXPECT_STREQ(merged, "55x");
  EXPECT_EQ(Draw(analysis_.strips[0]), (std::vector<std::string>{"159:##"}));
}

TEST_F(OpticalReaderTest, BlackAndWhiteRecordIsReadAsItIs) {
  analysis_.combined = "bw";
  char line[8] = "x";
  const auto r = Record(8, 2, 1, 200, {0xF0, 0x0F});
  EXPECT_EQ(funcOCRMICRFromBWImage(r, line, sizeof line), 0);
  // A 1-bit record goes to the reader byte for byte, with no strip built from it.
  EXPECT_EQ(analysis_.strips[0], r);
  EXPECT_STREQ(line, "bw");
  EXPECT_EQ(funcOCRMICRFromBWImage(Record(8, 2, 8, 200, {}), line, sizeof line), kBadParameter);
}

TEST_F(OpticalReaderTest, DibConversionHandsItsRecordToTheInstalledReader) {
  InstallDibCodeLineReaders();
  analysis_.combined = "from dib";
  // An 8-bit DIB of 4 x 2, all black, at 200 dpi with parameter 116 on and the E13B font.
  std::vector<uint8_t> dib(40 + 1024 + 8, 0);
  // A bare DIB header: 40-byte header size, width 4 at offset 4, height 2 at offset 8, one plane
  // and 8 bits per pixel; the 1024 bytes after it are the 256-entry colour table, and each 4-pixel
  // row needs no padding.
  dib[0] = 40;
  dib[4] = 4;
  dib[8] = 2;
  dib[12] = 1;
  dib[14] = 8;
  std::vector<uint8_t> record(16);
  funcTableSetParam(116, 1);
  funcTableSetParam(2, 1);
  funcTableSetParam(118, 96);
  char line[16] = "m";
  // The call returns 16, the size of the converted record, while the installed reader rewrites
  // `line` as a side effect.
  ASSERT_EQ(imaging::funcDIBToImage(dib, record, 0, 0, 0, 0, 200, line, sizeof line), 16);
  EXPECT_STREQ(line, "from dib");
  ASSERT_EQ(analysis_.strips.size(), 1u);
  EXPECT_EQ(Draw(analysis_.strips[0]), (std::vector<std::string>{"158:####", "159:####"}));
  // Not at 300 dpi, and not with the check switched off.
  ASSERT_EQ(imaging::funcDIBToImage(dib, record, 0, 0, 0, 0, 300, line, sizeof line), 16);
  funcTableSetParam(116, 0);
  ASSERT_EQ(imaging::funcDIBToImage(dib, record, 0, 0, 0, 0, 200, line, sizeof line), 16);
  // Neither the 300-dpi call nor the call with parameter 116 off handed over a strip.
  EXPECT_EQ(analysis_.strips.size(), 1u);
}

TEST(CodelineRejectsTest, Table) {
  // Only the first `n` characters are checked: "123@45" is rejected at length 6 but passes at
  // length 3, where the '@' lies outside the checked part.
  EXPECT_EQ(funcCheckCodelineRejects("1", 1), -525);
  EXPECT_EQ(funcCheckCodelineRejects("123@45", 6), -525);
  EXPECT_EQ(funcCheckCodelineRejects("123@45", 3), 0);
  EXPECT_EQ(funcCheckCodelineRejects("12", 40), 0);  // stops at the end of the text
}

class AssembleTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetParamsForTests(); }
  testing::ScratchDeviceFile deviceFile_;
};

TEST_F(AssembleTest, FormatOneRemovesBlanks) {
  funcTableSetParam(107, 1);
  char line[16] = "1 2 3";
  // Format 1 (parameter 107) needs no analysis state and only removes the blanks.
  EXPECT_EQ(funcAssembleMICR(line, sizeof line, nullptr), 0);
  EXPECT_STREQ(line, "123");
}

TEST_F(AssembleTest, FormatThreeWithTheDevicesReaderLeavesTheLine) {
  funcTableSetParam(107, 3);
  funcTableSetParamString(159, "KWL");
  char line[16] = "1 2 3";
  EXPECT_EQ(funcAssembleMICR(line, sizeof line, nullptr), 0);
  EXPECT_STREQ(line, "1 2 3");
}

TEST_F(AssembleTest, FormatThreeUsesTheDocumentsMagneticPositions) {
  testing::ScriptedAnalysis analysis;
  InstallAnalysisServices(&analysis);
  MagneticMicrResults m = testing::ScriptedAnalysis::Magnetic("123", "999");
  const int32_t positions[] = {1000, 1200, 1800};
  std::copy(std::begin(positions), std::end(positions), m.positions);
  analysis.QueueMagnetic(m);
  auto state = OpenAnalysisState();
  const uint16_t samples[2] = {};
  // Decoding with two zero samples takes the queued magnetic result into the state, which supplies
  // the character positions.
  state->Decode(samples, sizeof samples, nullptr, nullptr);
  funcTableSetParam(107, 3);
  char line[16] = "123";
  EXPECT_EQ(funcAssembleMICR(line, sizeof line, state.get()), 0);
  // Going from 1200 to 1800 is 600, three times the 200 pitch, and gives three blanks between '2'
  // and '3'.
  EXPECT_STREQ(line, "12   3");
  InstallAnalysisServices(nullptr);
}

struct RespaceCase {
  const char* name;
  const char* source;
  const char* magnetic;
  std::vector<int32_t> positions;
  const char* expected;
};

class RespaceTest : public ::testing::TestWithParam<RespaceCase> {};

TEST_P(RespaceTest, Respaces) {
  const RespaceCase& c = GetParam();
  MagneticMicrResults m = testing::ScriptedAnalysis::Magnetic(c.magnetic, "");
  std::copy(c.positions.begin(), c.positions.end(), m.positions);
  char line[100] = {};
  std::strncpy(line, c.source, sizeof line - 1);
  // Respaces the optical line using the magnetic characters and their positions, writing at most
  // `sizeof line` bytes including the terminator.
  RespaceCodeLine(line, sizeof line, m);
  EXPECT_STREQ(line, c.expected);
}

// Positions from 1000 onward at an even pitch, so these lines get no extra blanks.
std::vector<int32_t> Regular(int n, int32_t pitch = 200) {
  std::vector<int32_t> p;
  for (int i = 0; i < n; ++i) p.push_back(1000 + i * pitch);
  return p;
}

// In pitch_from_measured_distances the gaps are 150 and 450, and 450 is three times 150, which
// gives three blanks; when the two lines cannot be matched, or there are no magnetic results, the
// source comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Positions, RespaceTest,
    ::testing::Values(
        RespaceCase{"regular_pitch", "123", "123", Regular(3), "123"},
        RespaceCase{"gap_of_three_pitches", "123", "123", {1000, 1200, 1800}, "12   3"},
        RespaceCase{"pitch_from_measured_distances", "123", "123", {1000, 1150, 1600}, "12   3"},
        RespaceCase{"substitution_taken", "1X345", "12345", Regular(5), "1X345"},
        RespaceCase{"substitution_before_the_end", "12X4", "1234", Regular(4), "12X4"},
        RespaceCase{"extra_blank_in_line_kept", "12 3", "123", Regular(3), "12 3"},
        RespaceCase{"leading_colon", ":1X234", "7:234", {1000, 1200, 1400, 1600, 2200}, ":1X23   4"},
        RespaceCase{"hopeless_mismatch_restores", "98 765", "12345", Regular(5), "98 765"},
        RespaceCase{"no_magnetic_results_restores", "123", "", {}, "123"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(RespaceLimitTest, LongLinesStopAtSixtySixAndShortenToSixtyFive) {
  const std::string digits(70, '1');
  MagneticMicrResults m = testing::ScriptedAnalysis::Magnetic(digits.substr(0, 99).c_str(), "");
  // Seventy characters at a pitch of 130 go past the 66-character walk, and the result is cut to
  // 65.
  const auto p = Regular(70, 130);
  std::copy(p.begin(), p.end(), m.positions);
  char line[100] = {};
  std::memcpy(line, digits.data(), digits.size());
  RespaceCodeLine(line, sizeof line, m);
  EXPECT_EQ(std::strlen(line), 65u);
  // A small buffer bounds the output.
  char small[8] = "1111111";
  // An 8-byte buffer leaves room for 7 characters and the terminator.
  RespaceCodeLine(small, sizeof small, m);
  EXPECT_EQ(std::strlen(small), 7u);
}

TEST(RespaceLimitTest, PositionsBeyondTheTableEndTheWalk) {
  // A gap that the blanks never close runs the walk to the output limit, never past the table.
  MagneticMicrResults m = testing::ScriptedAnalysis::Magnetic("1", "");
  m.positions[0] = 1000;
  // A second position 2,000,000,000 away opens a gap that no number of blanks closes, so the walk
  // ends at the output limit.
  m.positions[1] = 2000000000;
  char line[100] = "1 1 1 1";
  RespaceCodeLine(line, sizeof line, m);
  EXPECT_LE(std::strlen(line), kAssembledLineMax);
}

}  // namespace
}  // namespace zarn
