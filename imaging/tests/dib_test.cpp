// DIB header checks, DIB to record conversion, the side cropper and the codec's block callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/dib_convert.h"
#include "imaging/dib_crop.h"
#include "imaging/mcu_callbacks.h"
#include "imaging/packed_dib.h"
#include "imaging_test_support.h"
#include "platform/byte_order.h"
#include "platform/debug_output.h"

namespace imaging {
namespace {

using testing::HeaderOf;
using testing::MakeDib;
using testing::PixelsOf;
using testing::TestDib;

// Fill 0 makes every pixel black. Nine pixels at 1 bit take 2 bytes per row, so two rows fill the
// 8 + 4 byte record and 12 is returned.
TEST(DibToImageTest, BlackAndWhiteKeepsOnlyRealPixelsInTheLastByte) {
  TestDib dib = MakeDib(9, 2, 8, 0);  // all black
  std::vector<uint8_t> record(8 + 4);
  ASSERT_EQ(funcDIBToImage(dib.Span(), record, 1, 0, 0, 128, 200, nullptr, 0), 12);
  EXPECT_EQ(HeaderOf(record).bits, 1);
  // 0x80 keeps column 8 only; the 7 bits past the width stay clear.
  EXPECT_EQ(PixelsOf(record), (std::vector<uint8_t>{0xFF, 0x80, 0xFF, 0x80}));
}

TEST(DibToImageTest, FourBitLevelsCompareAsNibbleTimesSixteen) {
  TestDib dib = MakeDib(2, 1, 4);
  dib.Row(0)[0] = 0x4F;  // level 4 -> 64 (black at T 64), level 15 -> 240 (white)
  std::vector<uint8_t> record(9);
  ASSERT_EQ(funcDIBToImage(dib.Span(), record, 1, 0, 0, 64, 200, nullptr, 0), 9);
  // Level 4 gives 64, equal to T 64, and counts as black; level 15 stays white.
  EXPECT_EQ(record[8], 0x80);
}

TEST(DibToImageTest, BlackAndWhiteRowsAreFlippedToTopFirst) {
  TestDib dib = MakeDib(8, 2, 8, 255);
  // Row 0 is the bottom row in DIB storage.
  std::fill_n(dib.Row(0), 8, 0);  // bottom row black
  std::vector<uint8_t> record(10);
  ASSERT_EQ(funcDIBToImage(dib.Span(), record, 1, 0, 0, 100, 300, nullptr, 0), 10);
  // The top row comes first in the record: white (0x00), then the black bottom row (0xFF); set
  // bits are black.
  EXPECT_EQ(PixelsOf(record), (std::vector<uint8_t>{0x00, 0xFF}));
  // The dpi argument goes into the record header.
  EXPECT_EQ(HeaderOf(record).dpi, 300);
}

TEST(DibToImageTest, TwentyFourBitCopyFlipsRowsAndLeavesTheDibInRgbOrder) {
  TestDib dib = MakeDib(2, 2, 24);
  const uint8_t bottom[6] = {1, 2, 3, 4, 5, 6};  // B, G, R
  const uint8_t top[6] = {7, 8, 9, 10, 11, 12};
  std::copy_n(bottom, 6, dib.Row(0));
  std::copy_n(top, 6, dib.Row(1));
  std::vector<uint8_t> record(8 + 12);
  // Mode 0 copies 24-bit pixels: 8 + 3 * 2 * 2 = 20 bytes.
  ASSERT_EQ(funcDIBToImage(dib.Span(), record, 0, 0, 0, 0, 200, nullptr, 0), 8 + 3 * 2 * 2);
  EXPECT_EQ(PixelsOf(record), (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}));
  // The DIB itself is left in RGB order, still bottom row first.
  EXPECT_EQ(std::vector<uint8_t>(dib.Row(0), dib.Row(0) + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

TEST(DibToImageTest, RefusesNullAndShortRecordBuffers) {
  TestDib dib = MakeDib(8, 2, 8);
  // An empty record span gives -102.
  EXPECT_EQ(funcDIBToImage(dib.Span(), {}, 0, 0, 0, 0, 200, nullptr, 0), -102);
  std::vector<uint8_t> record(8 + 15, 0xEE);
  // A 16 x 1... an 8 x 2 record at 8 bits needs 8 + 16 bytes, one more than given, so -552 is
  // returned.
  EXPECT_EQ(funcDIBToImage(dib.Span(), record, 0, 0, 0, 0, 200, nullptr, 0), -552);
  // At 1 bit the same DIB needs only 8 + 2 bytes, so the short buffer fits.
  EXPECT_EQ(funcDIBToImage(dib.Span(), record, 1, 0, 0, 0, 200, nullptr, 0), 10);
}

// Header damage, each in a block of exactly its stated size so that any read outside shows under ASan.
struct BadHeaderCase {
  const char* name;
  int offset;  // byte offset of the field changed; -1: the block is cut short instead
  int size;    // 2 or 4
  // The new field value, or the block length when offset is -1.
  int64_t value;
  int code;
};

class BadDibHeaderTest : public ::testing::TestWithParam<BadHeaderCase> {};

TEST_P(BadDibHeaderTest, RefusedWithItsCode) {
  const BadHeaderCase& c = GetParam();
  TestDib dib = MakeDib(16, 4, 8, 0x80);
  std::vector<uint8_t> block = dib.block;
  if (c.offset < 0) {
    block.resize(static_cast<size_t>(c.value));
  } else if (c.size == 4) {
    platform::bytes::PutLe32(block.data() + c.offset, static_cast<uint32_t>(c.value));
  } else {
    platform::bytes::PutLe16(block.data() + c.offset, static_cast<uint16_t>(c.value));
  }
  std::vector<uint8_t> exact(block);  // exact size, no slack
  // 64 KiB of record space, so output size never causes the refusal.
  std::vector<uint8_t> record(1 << 16);
  EXPECT_EQ(funcDIBToImage(exact, record, 0, 0, 0, 0, 200, nullptr, 0), c.code);
  EXPECT_EQ(funcDIBToImage(exact, record, 1, 0, 0, 0, 200, nullptr, 0), c.code);
  // The cropper refuses with the same code as the converter.
  EXPECT_EQ(DIBCrop(1, 64, exact, 1), c.code);
  // The refused calls leave the block unchanged.
  EXPECT_EQ(exact, block);
  EXPECT_EQ(funcDIBPixelAddress(std::span<const uint8_t>(exact)), nullptr);
}

// Field offsets are width 4, height 8, colours used 32 and header size 0. A 32767-wide 8-bit row
// pads to 32768 bytes, far more than the 16 x 4 block holds.
INSTANTIATE_TEST_SUITE_P(Headers, BadDibHeaderTest,
                         ::testing::Values(BadHeaderCase{"width_zero", 4, 4, 0, -104},
                                           BadHeaderCase{"top_down_height", 8, 4, -4, -104},
                                           BadHeaderCase{"width_over_32767", 4, 4, 32768, -104},
                                           BadHeaderCase{"colours_used_over_depth", 32, 4, 257, -104},
                                           BadHeaderCase{"rows_beyond_block", 8, 4, 5, -105},
                                           BadHeaderCase{"header_size_not_40_read_as_core", 0, 4, 0x7FFFFFF0,
                                                         -104},
                                           BadHeaderCase{"colours_used_all_bits", 32, 4, 0xFFFFFFFF, -104},
                                           BadHeaderCase{"block_shorter_than_header", -1, 0, 20, -105},
                                           BadHeaderCase{"wide_rows_overflow", 4, 4, 32767, -105}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DibHeaderTest, PaletteAndColourCounts) {
  TestDib dib = MakeDib(4, 4, 8);
  EXPECT_EQ(funcDIBColorCount(dib.Span()), 256);
  EXPECT_EQ(funcDIBPaletteBytes(dib.Span()), 1024);
  EXPECT_EQ(funcFindDIBBits(dib.Span()), dib.block.data() + 40 + 1024);
  // Colours used set to 16 shrinks the palette to 64 bytes.
  platform::bytes::PutLe32(dib.block.data() + 32, 16);
  EXPECT_EQ(funcDIBGetColorCount(dib.Span()), 16);
  EXPECT_EQ(funcDIBGetPaletteBytes(dib.Span()), 64);
  // A core header: colours by depth, three bytes each.
  std::vector<uint8_t> core(12 + 768 + 4 * 4, 0);
  platform::bytes::PutLe32(core.data(), 12);
  platform::bytes::PutLe16(core.data() + 4, 4);
  platform::bytes::PutLe16(core.data() + 6, 4);
  platform::bytes::PutLe16(core.data() + 10, 8);
  EXPECT_EQ(funcDIBPaletteBytes(core), 768);
  EXPECT_EQ(funcDIBPixelAddress(std::span<const uint8_t>(core)), core.data() + 12 + 768);
  TestDib colour = MakeDib(4, 4, 24);
  EXPECT_EQ(funcDIBColorCount(colour.Span()), 0);
}

// A W x H side, dark (0), with a bright (200) rectangle over columns x0..x1-1 and storage rows y0..y1-1.
TestDib Side(int bits, int W, int H, int x0, int x1, int y0, int y1) {
  TestDib d = MakeDib(W, H, bits, 0);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = d.Row(y);
    for (int x = x0; x < x1; ++x) {
      if (bits == 8) row[x] = 200;
      if (bits == 24) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 200;
      // A nibble of 12 reads as 192 by the times-sixteen rule, above the T 64 used in the crop
      // tests; even columns take the high nibble.
      if (bits == 4) row[x / 2] = static_cast<uint8_t>(row[x / 2] | ((x & 1) ? 0x0C : 0xC0));
    }
  }
  return d;
}

int DibWidth(const TestDib& d) {
  // Header width at offset 4, read as signed.
  return static_cast<int32_t>(platform::bytes::GetLe32(d.block.data() + 4));
}
int DibHeight(const TestDib& d) {
  return static_cast<int32_t>(platform::bytes::GetLe32(d.block.data() + 8));
}

class DibCropDepthTest : public ::testing::TestWithParam<int> {};

TEST_P(DibCropDepthTest, FrontCropFindsTheBrightDocument) {
  // Bright over columns 100..699, rows 10..559: left 100, right 699, bottom 10, top 559.
  TestDib d = Side(GetParam(), 1000, 600, 100, 700, 10, 560);
  ASSERT_EQ(DIBCrop(1, 64, d.Span(), 1), 0);
  // Cropped size is right minus left: 699 - 100 = 599 and 559 - 10 = 549, one less than the bright
  // span.
  EXPECT_EQ(DibWidth(d), 599);
  EXPECT_EQ(DibHeight(d), 549);
  const uint8_t* first = d.block.data() + d.pixelOffset;
  // After the crop, row 0 starts on a bright pixel.
  EXPECT_NE(first[0], 0);  // row 0 now starts inside the document
}

INSTANTIATE_TEST_SUITE_P(Depths, DibCropDepthTest, ::testing::Values(4, 8, 24),
                         [](const auto& p) { return std::to_string(p.param) + "bit"; });

TEST(DibCropTest, FullBrightSideStaysUnchanged) {
  TestDib d = Side(8, 1000, 600, 0, 1000, 0, 600);
  const auto before = d.block;
  ASSERT_EQ(DIBCrop(1, 64, d.Span(), 1), 0);
  EXPECT_EQ(d.block, before);
}

TEST(DibCropTest, OverCropKeepsTheFullWidthAndLogsIt) {
  platform::DebugOutputCapture capture;
  TestDib d = Side(8, 1000, 600, 100, 400, 10, 560);
  ASSERT_EQ(DIBCrop(1, 64, d.Span(), 1), 0);
  // A bright area 100..399 would crop to 299 wide; instead the full width of 1000 is kept while
  // the height is still cropped.
  EXPECT_EQ(DibWidth(d), 1000);
  EXPECT_EQ(DibHeight(d), 549);
  // The log line gives left, bottom, right, top, the image size and the threshold.
  EXPECT_NE(capture.Text().find("DIBCrop8(100,10,399,559), Image 1000,600, T 64"), std::string::npos);
  EXPECT_NE(capture.Text().find("********** OVERCROP *************"), std::string::npos);
}

TEST(DibCropTest, DisabledOrOneBitLeavesTheDibAlone) {
  TestDib d = Side(8, 1000, 600, 100, 700, 10, 560);
  const auto before = d.block;
  // A first argument of 0 disables cropping.
  EXPECT_EQ(DIBCrop(0, 64, d.Span(), 1), 0);
  EXPECT_EQ(d.block, before);
  TestDib one = MakeDib(64, 8, 1);
  const auto oneBefore = one.block;
  // 1-bit DIBs are not cropped.
  EXPECT_EQ(DIBCrop(1, 64, one.Span(), 1), 0);
  EXPECT_EQ(one.block, oneBefore);
}

struct RearCase {
  const char* name;
  int rearX0, rearX1;  // the rear's bright columns; the front is 100..699 (599 wide once cropped)
  int width;           // rear width after its crop
  int left;            // column of the rear's first kept pixel
};

class DibCropRearTest : public ::testing::TestWithParam<RearCase> {};

TEST_P(DibCropRearTest, RearIsMatchedToItsFront) {
  const RearCase& c = GetParam();
  TestDib front = Side(8, 1000, 600, 100, 700, 10, 560);
  // The front is cropped with the last argument 1 and the rear with 0; the rear's result depends
  // on the front crop, so the front must be cropped first.
  ASSERT_EQ(DIBCrop(1, 64, front.Span(), 1), 0);
  // Mark the rear's columns by their index so the kept left edge can be read back.
  TestDib rear = Side(8, 1000, 600, c.rearX0, c.rearX1, 10, 560);
  // Row 10 becomes row 0 after the crop, and its bytes name their column so the kept left edge can
  // be read back.
  for (int x = c.rearX0; x < c.rearX1; ++x) rear.Row(10)[x] = static_cast<uint8_t>(100 + x % 100);
  ASSERT_EQ(DIBCrop(1, 64, rear.Span(), 0), 0);
  EXPECT_EQ(DibWidth(rear), c.width);
  EXPECT_EQ(DibHeight(rear), 549);
  // When the kept left edge is outside the bright area, the first byte is dark ground (0).
  EXPECT_EQ(rear.block[rear.pixelOffset], c.left < c.rearX0 ? 0 : 100 + c.left % 100);
}

// Off by 50, a rear's own crop (649 or 549 wide) is matched to the front's 599 by trimming or
// growing 25 on each side, giving left 125 or 75. Off by 1 or by 150, the rear keeps its own crop.
// For the 10..559 rear, growing 25 to the left would pass column 0, so it starts at 0 and grows to
// the right.
INSTANTIATE_TEST_SUITE_P(Rears, DibCropRearTest,
                         ::testing::Values(RearCase{"same_size", 100, 700, 599, 100},
                                           RearCase{"one_wider_own_crop", 100, 701, 600, 100},
                                           RearCase{"one_narrower_own_crop", 100, 699, 598, 100},
                                           RearCase{"fifty_wider_loses_25_each_side", 100, 750, 599, 125},
                                           RearCase{"fifty_narrower_grows_25_each_side", 100, 650, 599, 75},
                                           RearCase{"150_wider_own_crop", 100, 850, 749, 100},
                                           RearCase{"150_narrower_own_crop", 100, 550, 449, 100},
                                           RearCase{"near_zero_edge_grows_right", 10, 560, 599, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(McuCallbackTest, BlocksAndRowPointers) {
  void* block = cbMcuAlloc(300, 300);
  ASSERT_NE(block, nullptr);
  // The block reaches past 300 * 300 bytes and is zero there.
  EXPECT_EQ(static_cast<uint8_t*>(block)[300 * 300 + 3], 0);
  // Row 3 of 1000-byte rows starts at offset 3000.
  EXPECT_EQ(cbMcuGetPtr(4, 1000, block, 3), static_cast<uint8_t*>(block) + 3000);
  // Index 4 with a first argument of 4 gives null, so the index must be below the first argument.
  EXPECT_EQ(cbMcuGetPtr(4, 1000, block, 4), nullptr);
  // Freeing a block returns 1, and a null block returns 0.
  EXPECT_EQ(cbMcuFree(0, 0, block), 1);
  EXPECT_EQ(cbMcuFree(0, 0, nullptr), 0);
}

}  // namespace
}  // namespace imaging
