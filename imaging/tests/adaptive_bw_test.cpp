/*
 * Tests funcConvGrayArea, which turns 8- and 24-bit gray records into 1-bit output (an output
 * record, a G4 file or an "MD:" memory target), and CleanUpBitImage on hand-built bit images. Each
 * AdaptiveBw test starts with scanner type code 1 and ends by resetting params, trace and scanner
 * type, so a funcTableSetParam call in one test cannot reach the next. Uniform and MakeRecord
 * build inputs, OutputFor sizes the output and Black reads bits back. The 1-bit output is an
 * 8-byte header followed by rows of (w+7)/8 bytes, most significant bit first.
 */
#include "imaging/adaptive_bw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/bw_cleanup.h"
#include "imaging_test_support.h"
#include "scratch_device_file.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/scratch_dir.h"
#include "zarn/params.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/trace.h"

namespace imaging {
namespace {

using testing::MakeRecord;

class AdaptiveBw : public ::testing::Test {
 protected:
  // A valid scanner type is the default; RefusesDepthSizeAndMissingScanner sets -1 to get the -125
  // result.
  void SetUp() override { zarn::SetScannerTypeCode(1); }
  zarn::testing::ScratchDeviceFile deviceFile_;
  // These resets undo parameter, trace and scanner changes made inside a test, such as parameter 6
  // set to 4.
  void TearDown() override {
    zarn::ResetParamsForTests();
    zarn::ResetTraceForTests();
    zarn::ResetScannerTypeForTests();
  }
  // Every pixel byte is v and the row length comes from RecordRowBytes, so the same helper serves
  // the 4-, 8- and 24-bit cases.
  static std::vector<uint8_t> Uniform(int w, int h, int bits, uint8_t v) {
    const size_t n = static_cast<size_t>(RecordRowBytes(w, bits)) * h;
    return MakeRecord(w, h, bits, 200, std::vector<uint8_t>(n, v));
  }
  // Reads pixel (x, y) of a 1-bit output, where a set bit is black. For w = 1001 the stride is
  // 126; x = 999 is bit 0 of byte 124, and x = 1000 is bit 7 of byte 125.
  static bool Black(const std::vector<uint8_t>& out, int w, int x, int y) {
    const size_t stride = (w + 7) / 8;
    return (out[8 + y * stride + x / 8] >> (7 - x % 8)) & 1;
  }
  // Zero-filled output: 8 header bytes plus h rows of (w+7)/8 bytes, e.g. 8 + 257 * 200 = 51408
  // bytes for 2049 x 200.
  static std::vector<uint8_t> OutputFor(int w, int h) { return std::vector<uint8_t>(8 + ((w + 7) / 8) * h); }
};

TEST_F(AdaptiveBw, RefusesDepthSizeAndMissingScanner) {
  auto out = OutputFor(2049, 200);
  // The output is large enough for every call here, so this -552 comes from the 4-bit depth and
  // not from the buffer.
  EXPECT_EQ(funcConvGrayArea(Uniform(200, 200, 4, 0x88), nullptr, out, 0), -552);
  // Height 107 is refused, while heights 120 and 150 are accepted in other tests.
  EXPECT_EQ(funcConvGrayArea(Uniform(200, 107, 8, 200), nullptr, out, 0), -552);
  // Width 2049 is refused with default parameters.
  EXPECT_EQ(funcConvGrayArea(Uniform(2049, 200, 8, 200), nullptr, out, 0), -552);
  ASSERT_GE(zarn::funcTableSetParam(6, 4), 0);
  // After parameter 6 is set to 4, the same 2049-wide record converts.
  EXPECT_EQ(funcConvGrayArea(Uniform(2049, 200, 8, 200), nullptr, out, 0), 0);
  // A 200 x 200 result needs 8 + 25 * 200 = 5008 bytes, so a 20-byte span is refused.
  EXPECT_EQ(funcConvGrayArea(Uniform(200, 200, 8, 200), nullptr, std::span<uint8_t>(out).first(20), 0), -552);
  zarn::SetScannerTypeCode(-1);
  EXPECT_EQ(funcConvGrayArea(Uniform(200, 200, 8, 200), nullptr, out, 0), -125);
}

// Without an output record the rendering goes to a G4 file or "MD:" target; both hold the record's pixels.
TEST_F(AdaptiveBw, FileAndMemoryOutputsHoldTheRecordsPixels) {
  // tifftopnm decodes both TIFF outputs to PNM so they can be compared with the record.
  if (!testkit::HaveTool("tifftopnm")) GTEST_SKIP() << "tifftopnm missing";
  const int w = 203, h = 150;
  std::vector<uint8_t> source = Uniform(w, h, 8, 220);
  // Dark (40) diagonal stripes on light (220) paper in rows 20..119; an 8-bit row is w bytes right
  // after the 8-byte header.
  for (int y = 20; y < 120; ++y)
    for (int x = 0; x < w; ++x)
      if ((x / 6 + y / 9) % 5 == 0) source[8 + y * w + x] = 40;
  auto record = OutputFor(w, h);
  // The output record made with the same flag is the reference for both TIFF outputs.
  ASSERT_EQ(funcConvGrayArea(source, nullptr, record, kBwCleanUpFilter), 0);
  testkit::ScratchDir dir("adaptive_out");
  // With a file path and an empty output span the call returns 1, not 0.
  ASSERT_EQ(funcConvGrayArea(source, dir.File("out.tif").c_str(), {}, kBwCleanUpFilter), 1);
  std::vector<uint8_t> memory(64 * 1024, 0);
  // The target names the buffer's address in decimal and its size, 65536 bytes.
  const std::string target = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(memory.data())) + ":" +
                             std::to_string(memory.size());
  ASSERT_EQ(funcConvGrayArea(source, target.c_str(), {}, kBwCleanUpFilter), 1);
  // The whole buffer, trailing zeros included, is written out so tifftopnm can read the memory
  // result.
  dir.Write("mem.tif", std::string(memory.begin(), memory.end()));
  for (const char* file : {"out.tif", "mem.tif"}) {
    SCOPED_TRACE(file);
    const auto r = testkit::RunCommand("tifftopnm '" + dir.File(file) + "' 2>/dev/null");
    EXPECT_TRUE(r.output == testing::RecordAsPnm(record));
  }
}

// Uniform images: the value decides the body (above the bottom 90 rows) and the code-line band.
struct UniformCase {
  std::string name;
  uint8_t value;
  // Expected colour of rows above the bottom 90.
  bool bodyBlack;
  // Expected colour of the bottom 90 rows.
  bool bandBlack;
};

// Derives from the fixture so its SetUp and TearDown also run for each case.
class AdaptiveBwUniform : public AdaptiveBw, public ::testing::WithParamInterface<UniformCase> {};

TEST_P(AdaptiveBwUniform, BodyAndBandFollowTheirRules) {
  const UniformCase& c = GetParam();
  const int w = 1001, h = 200;
  auto out = OutputFor(w, h);
  ASSERT_EQ(funcConvGrayArea(Uniform(w, h, 8, c.value), nullptr, out, 0), 0);
  const RecordHeader hdr = testing::HeaderOf(out);
  EXPECT_EQ(hdr.width, w);
  EXPECT_EQ(hdr.height, h);
  EXPECT_EQ(hdr.bits, 1);
  // Rows 109 and 110 (h - 91 and h - 90) are the last body row and the first band row.
  for (int y : {0, 50, h - 91, h - 90, h - 1}) {
    const bool expect = y < h - 90 ? c.bodyBlack : c.bandBlack;
    EXPECT_EQ(Black(out, w, 0, y), expect) << "row " << y;
    EXPECT_EQ(Black(out, w, 999, y), expect) << "row " << y;
    // With w = 1001, byte 125 holds only column 1000. That pixel stays clear for every value,
    // while column 999 follows the rules.
    EXPECT_FALSE(Black(out, w, 1000, y)) << "the last pixel past the whole bytes, row " << y;
  }
}

// Values below 16 give black throughout, 16 to 63 a white body over a black band, and 64 or more
// white throughout; the cases sit on each side of 16 and 64.
INSTANTIATE_TEST_SUITE_P(Cases, AdaptiveBwUniform,
                         ::testing::Values(UniformCase{"BelowSixteenAllBlack", 15, true, true},
                                           UniformCase{"SixteenBodyWhiteBandBlack", 16, false, true},
                                           UniformCase{"SixtyThreeBandBlack", 63, false, true},
                                           UniformCase{"SixtyFourBandWhite", 64, false, false},
                                           UniformCase{"LightAllWhite", 220, false, false}),
                         [](const ::testing::TestParamInfo<UniformCase>& row) { return row.param.name; });

TEST_F(AdaptiveBw, LightPixelInDarkAreaStaysWhite) {
  // Mostly white paper with a dark block; a pixel a little lighter than the block inside it is below the
  // middle level yet more than 32 above the running mean, so it stays white.
  const int w = 256, h = 200;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h, 230);
  for (int y = 20; y < 60; ++y)
    for (int x = 40; x < 200; ++x) px[y * w + x] = 20;
  // The lighter pixel sits at (150, 40), inside the block of 20s.
  px[40 * w + 150] = 90;
  auto out = OutputFor(w, h);
  ASSERT_EQ(funcConvGrayArea(MakeRecord(w, h, 8, 200, px), nullptr, out, 0), 0);
  // Its left neighbour, plain block, turns black as expected.
  EXPECT_TRUE(Black(out, w, 149, 40));
  EXPECT_FALSE(Black(out, w, 150, 40));
  // Paper away from the block stays white.
  EXPECT_FALSE(Black(out, w, 10, 10));
}

// The running mean takes every pixel of a row, also the last w mod 8 that are never drawn: bright pixels
// there lift the mean at the start of the next row, so a mid-dark pixel there turns black while the same
// value in mid-row, after the mean has settled on the dark area, stays white.
TEST_F(AdaptiveBw, UndrawnPixelsAtTheRowEndStillMoveTheMean) {
  // 1007 mod 8 = 7, so columns 1000..1006 lie past the 125 whole bytes of each row.
  const int w = 1007, h = 200;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h, 220);
  for (int y = 50; y < 110; ++y) {
    uint8_t* row = &px[static_cast<size_t>(y) * w];
    // Columns 0..2 and 500..502 hold 75 among 40s, so the same value is tested at the row start
    // and in mid-row.
    for (int x = 0; x < w; ++x) row[x] = (x < 3 || (x >= 500 && x < 503)) ? 75 : 40;
    // The bright tail of each dark row lifts the mean that the next row starts with.
    for (int x = 1000; x < w; ++x) row[x] = 250;
  }
  auto out = OutputFor(w, h);
  ASSERT_EQ(funcConvGrayArea(MakeRecord(w, h, 8, 200, px), nullptr, out, 0), 0);
  for (int y : {51, 80, 109}) {
    SCOPED_TRACE(y);
    for (int x = 0; x < 3; ++x) EXPECT_TRUE(Black(out, w, x, y)) << x;
    for (int x = 500; x < 503; ++x) EXPECT_FALSE(Black(out, w, x, y)) << x;
    // Column 999, the last drawn pixel, is dark ground and stays black.
    EXPECT_TRUE(Black(out, w, 999, y));
    for (int x = 1000; x < w; ++x) EXPECT_FALSE(Black(out, w, x, y)) << x;
  }
}

TEST_F(AdaptiveBw, TwentyFourBitEqualsItsGray) {
  const int w = 64, h = 120;
  std::vector<uint8_t> gray(static_cast<size_t>(w) * h), color(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < gray.size(); ++i) {
    // 37 is coprime to 256, so each run of 256 pixels takes every gray value; the 7680 pixels hold
    // each value 30 times.
    gray[i] = static_cast<uint8_t>((i * 37) % 256);
    // Equal red, green and blue make the 24-bit record carry the same gray as the 8-bit one.
    color[3 * i] = color[3 * i + 1] = color[3 * i + 2] = gray[i];
  }
  auto a = OutputFor(w, h), b = OutputFor(w, h);
  ASSERT_EQ(funcConvGrayArea(MakeRecord(w, h, 8, 200, gray), nullptr, a, 0), 0);
  ASSERT_EQ(funcConvGrayArea(MakeRecord(w, h, 24, 200, color), nullptr, b, 0), 0);
  EXPECT_EQ(a, b);
}

TEST_F(AdaptiveBw, LargestSizeAtThreeHundredDpi) {
  ASSERT_GE(zarn::funcTableSetParam(6, 4), 0);
  const int w = 3072, h = 1500;
  auto out = OutputFor(w, h);
  // Only the return code is checked; the output needs 8 + 384 * 1500 = 576008 bytes.
  EXPECT_EQ(funcConvGrayArea(Uniform(w, h, 24, 40), nullptr, out, kBwCleanUpFilter), 0);
}

// The clean-up filter on small bit images, one row of bytes per image row.
struct CleanUpCase {
  std::string name;
  std::vector<uint8_t> before;  // 8 rows, one byte each
  // The pixel whose value is checked after the filter.
  int row, column;
  bool blackAfter;
};

// No fixture is needed, as CleanUpBitImage is called directly on a buffer.
class CleanUpFilter : public ::testing::TestWithParam<CleanUpCase> {};

TEST_P(CleanUpFilter, Pixel) {
  const CleanUpCase& c = GetParam();
  // Each 8-bit pattern row goes in the first byte of a 2-byte row, and the second byte stays zero.
  std::vector<uint8_t> bits(c.before.size() * 2, 0);
  for (size_t r = 0; r < c.before.size(); ++r) bits[2 * r] = c.before[r];
  // The 2 matches the row stride the buffer was filled with.
  CleanUpBitImage(bits.data(), 2, static_cast<int>(c.before.size()), 13);
  EXPECT_EQ((bits[2 * c.row + c.column / 8] >> (7 - c.column % 8)) & 1, c.blackAfter ? 1 : 0);
}

// Column 3 is bit 0x10: 0xEF is a full row with column 3 clear, 0x38 covers columns 2..4, 0x70
// adds column 3 to the 0x60 pair of columns 1..2, and 0x1C adds column 3 to the 0x0C pair of
// columns 4..5.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanUpFilter,
    ::testing::Values(
        CleanUpCase{"LonePixelRemoved", {0, 0, 0, 0x10, 0, 0, 0, 0}, 3, 3, false},
        CleanUpCase{"NotchInStrokeFilled", {0, 0, 0xFF, 0xEF, 0xFF, 0, 0, 0}, 3, 3, true},
        CleanUpCase{
            "ThreeWideVerticalLineKept", {0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38}, 3, 3, true},
        CleanUpCase{"SpurRightOfBlockRemoved", {0, 0, 0x60, 0x70, 0x60, 0, 0, 0}, 3, 3, false},
        CleanUpCase{"SpurLeftOfBlockRemoved", {0, 0, 0x0C, 0x1C, 0x0C, 0, 0, 0}, 3, 3, false},
        CleanUpCase{"SpurAboveBlockRemoved", {0, 0, 0, 0x10, 0x38, 0x38, 0, 0}, 3, 3, false},
        CleanUpCase{"SpurBelowBlockRemoved", {0, 0, 0x38, 0x38, 0x10, 0, 0, 0}, 4, 3, false},
        CleanUpCase{"ThreeByThreeBlockEdgeKept", {0, 0, 0x38, 0x38, 0x38, 0, 0, 0}, 3, 4, true}),
    [](const ::testing::TestParamInfo<CleanUpCase>& row) { return row.param.name; });

}  // namespace
}  // namespace imaging
