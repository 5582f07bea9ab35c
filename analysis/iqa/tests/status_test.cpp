// The status entry points: the result table, records, gray files with contrast and focus, and the
// top-edge check of scanned fronts.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "analysis/iqa/iqa_status.h"
#include "imaging/image_record.h"
#include "imaging/image_writers.h"
#include "iqa_fixture.h"
#include "sim/cheque/defect_image.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/pnm.h"
#include "testkit/support/scratch_dir.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/trace.h"

namespace analysis::iqa::testing {
namespace {

using sim::cheque::DefectSpec;

// Builds an in-memory record of an 8-bit gray image at the given dpi: the 8-byte header comes
// first, then the pixels copied row after row exactly as they lie in g.pixels. No row padding is
// added, so each row of the record is exactly g.width bytes long.
std::vector<uint8_t> GrayRecord(const sim::cheque::GrayImage& g, int dpi) {
  std::vector<uint8_t> r(8 + g.pixels.size());
  imaging::WriteRecordHeader(r.data(), {g.width, g.height, 8, dpi});
  std::copy(g.pixels.begin(), g.pixels.end(), r.begin() + 8);
  return r;
}

class StatusTest : public IqaTest {};

// Slot indices 32 and -1 are both expected to read -1, both before any status has run and whatever
// the table holds.
TEST_F(StatusTest, ResultTableHoldsTheLastStatus) {
  EXPECT_EQ(IQAGetResult(32), -1);
  EXPECT_EQ(IQAGetResult(-1), -1);
  testkit::ScratchDir dir("iqa");
  // An 800-pixel bilevel row packs into 100 bytes, so row y starts at byte 8 + y * 100, just past
  // the 8-byte header.
  auto record = Record(800, 400, 1, 200, 0);
  for (int y = 0; y < 400; ++y)
    record[8 + y * 100] = 0xFF, record[8 + y * 100 + 1] = 0xF0;  // 12 px of ground
  const std::string path = dir / "front.tif";
  ASSERT_EQ(imaging::ZARNCompressImage(path.c_str(), record), 1);
  IqaTestArgs args;
  args.mask = kIqaAutoCrop;
  // With only the auto-crop bit in the mask, the auto-crop flag is the whole result, and slot 0 of
  // the table then reads 8.
  EXPECT_EQ(IQAStatus(path.c_str(), 1, 0, nullptr, args), kIqaAutoCrop);
  EXPECT_EQ(IQAGetResult(0), 8);
  // A failed load returns kIqaNotLoadable rather than a mask of flags.
  EXPECT_EQ(IQAStatus((dir / "missing.tif").c_str(), 1, 0, nullptr, args), kIqaNotLoadable);
}

// The third argument decides whether the result file is written: with 1 the output exists, and
// with 0 no file appears even though a path is given.
TEST_F(StatusTest, StatusExWritesTheResultFileWhenAsked) {
  testkit::ScratchDir dir("iqa");
  auto record = Record(800, 400, 1, 200, 0);
  const std::string in = dir / "in.tif", out = dir / "out.tif";
  ASSERT_EQ(imaging::ZARNCompressImage(in.c_str(), record), 1);
  IqaTestArgs args;
  args.mask = kIqaCompressedSize;
  int32_t r[kIqaTableSlots] = {};
  EXPECT_EQ(IQAStatusEx(in.c_str(), 1, 1, out.c_str(), args, r), 0);
  EXPECT_TRUE(std::filesystem::exists(out));
  // The written file is expected to be exactly 512 bytes longer than the size reported in the
  // compressed-size slot.
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(out)), 512 + r[kSlotCompressedSize]);
  EXPECT_EQ(IQAStatusEx(in.c_str(), 1, 0, (dir / "none.tif").c_str(), args, r), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.tif"));
}

// Parameter 118 is set before the call; the record is an 800 x 400 gray page of 255 with a
// 200-pixel run of 0 on row 200, from x 100 to 299.
TEST_F(StatusTest, StatusMemReplacesTheRecordWithItsBilevelImage) {
  services.params[118] = 128;
  auto record = Record(800, 400, 8, 200, 255);
  for (int x = 100; x < 300; ++x) record[8 + 800 * 200 + x] = 0;
  IqaTestArgs args;
  int32_t r[kIqaTableSlots] = {};
  EXPECT_EQ(IQAStatusMem(record, 1, args, r), 0);
  // After the call, header byte 4 reads 1 because the record now holds a bilevel image.
  EXPECT_EQ(record[4], 1);
  // Bilevel rows are 100 bytes, so row 200 starts at 8 + 100 * 200. Byte 13 of that row covers
  // pixels 104..111, which lie wholly inside the dark run, so every one of its bits is set.
  EXPECT_EQ(record[8 + 100 * 200 + 13], 0xFF);
  // The same kind of gray page with only 100 rows is refused as not loadable.
  auto refused = Record(800, 100, 8, 200, 255);
  EXPECT_EQ(IQAStatusMem(refused, 1, args, r), kIqaNotLoadable);
}

TEST_F(StatusTest, ContrastOnlyFillsItsSlots) {
  const auto pair = sim::cheque::makeContrastPair(400, 300, 200, 50, false);
  auto record = GrayRecord(pair, 200);
  IqaTestArgs args;
  args.mask = kIqaContrast;
  int32_t r[kIqaTableSlots];
  // Every slot starts at 77, so each slot the contrast run writes, even with 0, shows up in the
  // checks below.
  std::fill(std::begin(r), std::end(r), 77);
  EXPECT_EQ(IQAStatusGray(nullptr, record, args, r), 0);
  for (int s = 0; s <= 20; ++s) EXPECT_EQ(r[s], 0) << s;
  EXPECT_EQ(r[kSlotCompressedSize], 0);
  // Two levels: lo one past the ink, hi one below the paper; the sharpest step is the whole difference.
  EXPECT_EQ(r[kSlotContrast], 200 - 50 - 2);
  // 150 * 200 / 148 is 202 under integer division, because 148 * 202 = 29896.
  EXPECT_EQ(r[kSlotFocus], 150 * 200 / 148);
}

TEST_F(StatusTest, UniformImageHasNoContrastOrFocus) {
  auto record = Record(400, 300, 8, 200, 128);
  IqaTestArgs args;
  args.mask = kIqaContrast;
  int32_t r[kIqaTableSlots] = {};
  EXPECT_EQ(IQAStatusGray(nullptr, record, args, r), 0);
  EXPECT_EQ(r[kSlotContrast], 0);
  EXPECT_EQ(r[kSlotFocus], 0);
}

TEST_F(StatusTest, BlurLowersFocusAndLowContrastLowersContrast) {
  IqaTestArgs args;
  args.mask = kIqaContrast;
  int32_t sharp[kIqaTableSlots] = {}, blurred[kIqaTableSlots] = {}, low[kIqaTableSlots] = {};
  auto a = GrayRecord(sim::cheque::makeContrastPair(400, 300, 220, 30, false), 200);
  auto b = GrayRecord(sim::cheque::makeContrastPair(400, 300, 220, 30, true), 200);
  auto c = GrayRecord(sim::cheque::makeContrastPair(400, 300, 180, 120, false), 200);
  // The return values are ignored here; only the filled slots are compared.
  IQAStatusGray(nullptr, a, args, sharp);
  IQAStatusGray(nullptr, b, args, blurred);
  IQAStatusGray(nullptr, c, args, low);
  EXPECT_LT(blurred[kSlotFocus], sharp[kSlotFocus]);
  // 180 - 120 - 2 = 58, against 220 - 30 - 2 = 188 for the sharp pair.
  EXPECT_EQ(low[kSlotContrast], 180 - 120 - 2);
  EXPECT_LT(low[kSlotContrast], sharp[kSlotContrast]);
}

// The gray measure of a PGM decoded by an outside tool.
int ContrastOf(const testkit::PnmImage& p) {
  // The decoded raster is copied byte for byte, so it must hold exactly width * height
  // single-channel bytes.
  std::vector<uint8_t> r(8 + p.raster.size());
  imaging::WriteRecordHeader(r.data(), {p.width, p.height, 8, 200});
  std::copy(p.raster.begin(), p.raster.end(), r.begin() + 8);
  IqaTestArgs args;
  args.mask = kIqaContrast;
  int32_t out[kIqaTableSlots] = {};
  IQAStatusGray(nullptr, r, args, out);
  return out[kSlotContrast];
}

TEST_F(StatusTest, JpegContrastAgreesWithAnOutsideDecoder) {
  // Both command-line tools are needed: cjpeg writes one of the two JPEGs and djpeg decodes each
  // of them for the comparison.
  if (!testkit::HaveTool("cjpeg") || !testkit::HaveTool("djpeg")) GTEST_SKIP() << "libjpeg tools missing";
  testkit::ScratchDir dir("iqa");
  sim::cheque::ChequeSpec spec;
  const auto pair = sim::cheque::makeChequeGray(spec);
  ASSERT_TRUE(
      testkit::WritePnm(dir / "in.pgm", testkit::PnmFormat::kGray, pair.width, pair.height, pair.pixels));
  ASSERT_TRUE(testkit::RunCommand("cjpeg -grayscale -quality 85 '" + dir / "in.pgm" + "' > '" +
                                  dir / "tool.jpg" + "'")
                  .ok());
  auto record = GrayRecord(pair, 200);
  const std::string own = dir / "own.jpg";
  // own.jpg is encoded from the same gray pixels through the imaging library, so both an outside
  // JPEG and this one are measured.
  ASSERT_EQ(imaging::ZARNCompressImageGray(own.c_str(), record, 4), 1);
  for (const std::string name : {"tool.jpg", "own.jpg"}) {
    IqaTestArgs args;
    args.mask = kIqaContrast;
    int32_t r[kIqaTableSlots] = {};
    // With a path and an empty record, the gray pixels are read from the file.
    ASSERT_EQ(IQAStatusGray((dir / name).c_str(), {}, args, r), 0) << name;
    EXPECT_EQ(r[kSlotCompressedSize], static_cast<int32_t>(std::filesystem::file_size(dir / name)));
    ASSERT_TRUE(
        testkit::RunCommand("djpeg -grayscale -pnm '" + dir / name + "' > '" + dir / "out.pgm" + "'").ok());
    const auto decoded = testkit::ReadPnm(dir / "out.pgm");
    ASSERT_TRUE(decoded);
    // Each file's contrast must be within 2 levels of the contrast measured on djpeg's decoding of
    // that same file.
    EXPECT_NEAR(r[kSlotContrast], ContrastOf(*decoded), 2) << name;
  }
}

TEST_F(StatusTest, GrayFileErrors) {
  IqaTestArgs args;
  args.mask = kIqaContrast;
  int32_t r[kIqaTableSlots] = {};
  // A missing file gives -1, while a file that exists but is not an image gives 3.
  EXPECT_EQ(IQAStatusGray("/nonexistent.jpg", {}, args, r), -1);
  testkit::ScratchDir dir("iqa");
  dir.Write("junk.jpg", "not an image at all");
  EXPECT_EQ(IQAStatusGray((dir / "junk.jpg").c_str(), {}, args, r), 3);
  // The wide-image case needs cjpeg; without it the test returns early and still counts as passed.
  if (!testkit::HaveTool("cjpeg")) return;
  // 32768 columns do not fit the record's 16-bit width.
  std::vector<uint8_t> wide(32768 * 8, 200);
  ASSERT_TRUE(testkit::WritePnm(dir / "wide.pgm", testkit::PnmFormat::kGray, 32768, 8, wide));
  ASSERT_TRUE(
      testkit::RunCommand("cjpeg -grayscale '" + dir / "wide.pgm" + "' > '" + dir / "wide.jpg" + "'").ok());
  // The too-wide image gives -2.
  EXPECT_EQ(IQAStatusGray((dir / "wide.jpg").c_str(), {}, args, r), -2);
}

TEST_F(StatusTest, CopyRowsStaysInsideItsBlock) {
  // The block of a 4 x 3 image: header and 12 pixel bytes; bands of other widths or past the end are dropped.
  struct Block {
    std::vector<uint8_t> bytes;
    int width, height;
  } block{std::vector<uint8_t>(8 + 12), 4, 3};
  const uint8_t rows[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The block's address is passed as the user value, and the copy callback writes into the block
  // through it.
  const auto user = reinterpret_cast<uintptr_t>(&block);
  // The first 8 bytes of the band fill rows 1 and 2: byte 8 + 4 (row 1, column 0) gets 1 and byte
  // 8 + 11 (row 2, column 3) gets 8.
  EXPECT_EQ(IQACopyRows(0, 1, 4, 3, rows, user), 0);
  EXPECT_EQ(block.bytes[8 + 4], 1);
  EXPECT_EQ(block.bytes[8 + 11], 8);
  EXPECT_EQ(IQACopyRows(0, 2, 4, 4, rows, user), 0);  // past the last row
  // Row 2 still holds 5 from the first call, so the band running past the end was dropped whole,
  // not copied in part; the call still returns 0.
  EXPECT_EQ(block.bytes[8 + 8], 5);
  EXPECT_EQ(IQACopyRows(0, 0, 8, 1, rows, user), 0);  // wider than the image
  // The 8-wide band leaves byte 8 at 0, so a band whose width does not match the image is dropped
  // entirely.
  EXPECT_EQ(block.bytes[8], 0);
}

// Stand-in readers: a scripted optical line and combination outcome.
class FakeReaders : public TopEdgeReaders {
 public:
  // Counts each call, keeps the file name it was given and writes an 11-character line and
  // confidence into the caller's buffers, then returns the scripted result.
  int OcrTiffImage(const char* name, int, char* line, char* confidence, size_t room) override {
    ++reads;
    readName = name;
    std::snprintf(line, room, "%s", "T123456789T");
    std::snprintf(confidence, room, "%s", "99999999999");
    return ocrResult;
  }
  // The check is expected to pass -3 as the error limit; the scripted flags and error count are
  // reported back.
  void CombineMicr(const char*, const char*, const char*, int maxErrors, uint32_t* flags,
                   int* errors) override {
    EXPECT_EQ(maxErrors, -3);
    *flags = verifyFlags;
    *errors = errorCount;
  }
  // The scripted outcomes stay set across calls within a test, so a test that changes one must set
  // it back itself.
  int ocrResult = 0;
  uint32_t verifyFlags = 0;
  int errorCount = 0;
  int reads = 0;
  std::string readName;
};

// The readers are installed before each check and removed after it, so no other fixture sees the
// fake readers.
class TopEdgeTest : public IqaTest {
 protected:
  void SetUp() override {
    IqaTest::SetUp();
    SetTopEdgeReaders(&readers);
    // Points TMPDIR at the scratch directory, so the code-line image that the check writes lands
    // there and can be looked at.
    setenv("TMPDIR", dir.Path().c_str(), 1);
    zarn::SetScannerTypeCode(1);  // the black-and-white conversion runs for a known scanner
  }
  // Undoes SetUp; an empty saved TMPDIR counts as unset and is removed rather than restored.
  void TearDown() override {
    SetTopEdgeReaders(nullptr);
    zarn::SetScannerTypeCode(-1);
    if (oldTmp.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp.c_str(), 1);
    }
    IqaTest::TearDown();
  }
  // Renders the defect front, packs its gray pixels as a DIB and runs the top-edge check against
  // the given code line.
  int Check(const DefectSpec& spec, const char* line) {
    const auto front = sim::cheque::makeDefectImage(spec);
    auto dib = sim::cheque::grayToPackedDib(front.gray);
    return IQAStatusCombTopEdge(dib, line);
  }
  // Read when the fixture is constructed, which is before SetUp overwrites TMPDIR.
  std::string oldTmp = getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "";
  testkit::ScratchDir dir{"iqa"};
  FakeReaders readers;
};

struct FrontCase {
  const char* name;
  void (*edit)(DefectSpec&);
  int result;
};
class TopEdgeFrontTest : public TopEdgeTest, public ::testing::WithParamInterface<FrontCase> {};
// With an empty code line no optical reading runs and no code-line image is written, whatever the
// geometry gives.
TEST_P(TopEdgeFrontTest, EmptyCodeLine) {
  DefectSpec spec;
  GetParam().edit(spec);
  EXPECT_EQ(Check(spec, ""), GetParam().result);
  EXPECT_EQ(readers.reads, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "PVNXMICR.tif"));
}
INSTANTIATE_TEST_SUITE_P(
    Fronts, TopEdgeFrontTest,
    ::testing::Values(FrontCase{"clean", [](DefectSpec&) {}, 0},
                      FrontCase{"skew2_9", [](DefectSpec& s) { s.skewDegrees = 2.9; }, 0},
                      FrontCase{"skew3_0", [](DefectSpec& s) { s.skewDegrees = 3.0; }, 0},
                      FrontCase{"skew3_1", [](DefectSpec& s) { s.skewDegrees = 3.1; }, 0},
                      FrontCase{"skew3_3", [](DefectSpec& s) { s.skewDegrees = 3.3; }, 1},
                      FrontCase{"tornCorner",
                                [](DefectSpec& s) {
                                  s.cornerLeg = 170, s.corner = sim::cheque::Corner::kTopRight,
                                  s.tornCorner = true;
                                },
                                1},
                      FrontCase{"piggyback",
                                [](DefectSpec& s) { s.piggybackRows = 60, s.piggybackRight = 400; }, 1}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(TopEdgeTest, SkewAngleOfTheFrontsAsMeasured) {
  // The generator's own skew slot and the measured skew must agree: 2.9 gives 27, 3.0 and 3.1 both
  // give 30, and 3.3 gives 32.
  for (const auto& [degrees, angle] : {std::pair{2.9, 27}, {3.0, 30}, {3.1, 30}, {3.3, 32}}) {
    DefectSpec spec;
    spec.skewDegrees = degrees;
    const auto front = sim::cheque::makeDefectImage(spec);
    EXPECT_EQ(front.slots.at(kSlotSkewAngle), angle) << degrees;
    auto dib = sim::cheque::grayToPackedDib(front.gray);
    // The conversion must succeed first: TestIQADocument is given no file and no record, so it
    // relies on the image the conversion just produced.
    ASSERT_EQ(IQAConvDIBToBW(dib), 0);
    int32_t r[kIqaTableSlots] = {};
    TestIQADocument(0, nullptr, {}, kIqaSkew, 0, 0, 75, nullptr, nullptr, nullptr, 0, 0, 0, 0, r);
    EXPECT_EQ(r[kSlotSkewAngle], angle) << degrees;
  }
}

TEST_F(TopEdgeTest, OpticalCheckOfTheCodeLine) {
  const DefectSpec clean;
  EXPECT_EQ(Check(clean, "T123456789T"), 0);
  // A line that is not empty leads to exactly one read of the image written to TMPDIR.
  EXPECT_EQ(readers.reads, 1);
  EXPECT_EQ(readers.readName, dir / "PVNXMICR.tif");
  EXPECT_TRUE(std::filesystem::exists(dir / "PVNXMICR.tif"));
  if (testkit::HaveTool("tiffinfo")) {
    EXPECT_TRUE(testkit::RunCommand("tiffinfo '" + dir / "PVNXMICR.tif" + "'").ok());
  }
  readers.ocrResult = 6;
  // Reader result 6 maps to 3. The scripted result is set back to 0 right after, since it would
  // otherwise carry into the next checks.
  EXPECT_EQ(Check(clean, "T123456789T"), 3);  // unreadable
  readers.ocrResult = 0;
  readers.errorCount = 4;
  EXPECT_EQ(Check(clean, "T123456789T"), 5);  // the printed line differs
  readers.errorCount = 3;
  // Three errors pass and four fail with 5.
  EXPECT_EQ(Check(clean, "T123456789T"), 0);
  readers.errorCount = 9;
  readers.verifyFlags = 0x1;  // not verified: not held against the document
  // Nine errors still give 0 once the flags say the line was not verified.
  EXPECT_EQ(Check(clean, "T123456789T"), 0);
}

TEST_F(TopEdgeTest, GeometryFailureSkipsTheOpticalReading) {
  DefectSpec skewed;
  skewed.skewDegrees = 3.3;
  // A skew of 3.3 fails with 1 before any optical reading is attempted.
  EXPECT_EQ(Check(skewed, "T123456789T"), 1);
  EXPECT_EQ(readers.reads, 0);
}

// Thirty zero bytes cannot be loaded as a DIB.
TEST_F(TopEdgeTest, UnloadableDibGivesMinus103) {
  std::vector<uint8_t> dib(30, 0);
  EXPECT_EQ(IQAStatusCombTopEdge(dib, "T1T"), kIqaNotLoadable);
}

TEST_F(TopEdgeTest, LogsGeometryWhenAsked) {
  // With parameter 117 set to 4, the check appends its skew, corner and top-edge results to the
  // local log.
  services.params[117] = 4;
  EXPECT_EQ(Check(DefectSpec{}, ""), 0);
  ASSERT_FALSE(services.localLog.empty());
  EXPECT_EQ(services.localLog.back(), "Skew 0, Corners (0,0,0,0), TopEdge 0");
}

}  // namespace
}  // namespace analysis::iqa::testing
