// The compact G4 header: its layout, and libtiff reading a page made of it and the codec's T.6 strip.
#include "imaging/tiff_g4_header.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/tests/bilevel_test_support.h"
#include "platform/byte_order.h"
#include "testkit/support/external_tool.h"
#include "testkit/support/file_bytes.h"
#include "testkit/support/pnm.h"
#include "testkit/support/scratch_dir.h"

namespace imaging {
namespace {

// The page is 1700 x 800 with a 12345-byte strip, an x resolution of 200 and a y resolution of
// 100.
TEST(TiffG4HeaderTest, Layout) {
  std::vector<uint8_t> h(300, 0xEE);
  ASSERT_EQ(funcMakeTIFFG4Header(h, 1700, 800, 12345, 200, 100), 0);
  // An 'I' first byte marks little-endian order, 42 is the TIFF magic, the first directory sits at
  // offset 8 and it has 11 entries.
  EXPECT_EQ(h[0], 'I');
  EXPECT_EQ(platform::bytes::GetLe16(&h[2]), 42);
  EXPECT_EQ(platform::bytes::GetLe32(&h[4]), 8u);
  EXPECT_EQ(platform::bytes::GetLe16(&h[8]), 11);
  // Entry 8 (StripByteCounts) and the x resolution rational.
  EXPECT_EQ(platform::bytes::GetLe16(&h[10 + 7 * 12]), 279);
  EXPECT_EQ(platform::bytes::GetLe32(&h[10 + 7 * 12 + 8]), 12345u);
  // 8 + 2 + 11 * 12 = 142, so the next-directory link (0, no further page) sits at 142. The x
  // resolution rational 200/1 follows at 146 and 150, and the y resolution numerator 100 at 154.
  EXPECT_EQ(platform::bytes::GetLe32(&h[142]), 0u);
  EXPECT_EQ(platform::bytes::GetLe32(&h[146]), 200u);
  EXPECT_EQ(platform::bytes::GetLe32(&h[150]), 1u);
  EXPECT_EQ(platform::bytes::GetLe32(&h[154]), 100u);
  EXPECT_EQ(h[255], 0);
  // The header fills exactly 256 bytes. A 255-byte buffer is refused with -552.
  EXPECT_EQ(h[256], 0xEE);  // nothing past the header
  std::vector<uint8_t> small(255);
  EXPECT_EQ(funcMakeTIFFG4Header(small, 8, 8, 0, 200, 200), -552);
}

// A random 203 x 37 image is encoded as a T.6 strip and placed directly behind the compact header.
// libtiff's tifftopnm must then reproduce the same raster.
TEST(TiffG4HeaderTest, LibtiffReadsThePage) {
  if (!testkit::HaveTool("tifftopnm")) GTEST_SKIP() << "tifftopnm not installed";
  const sim::cheque::BilevelImage image =
      sim::cheque::makePattern(sim::cheque::BilevelPattern::kRandom, 203, 37);
  const std::vector<uint8_t> strip = codec::testing::encodeToMemory(image);
  std::vector<uint8_t> file(kCompactG4HeaderBytes);
  ASSERT_EQ(
      funcMakeTIFFG4Header(file, image.width, image.height, static_cast<uint32_t>(strip.size()), 200, 200),
      0);
  file.insert(file.end(), strip.begin(), strip.end());
  testkit::ScratchDir dir("zc_g4_header");
  ASSERT_TRUE(testkit::WriteFileBytes(dir.File("page.tif"), file));
  const auto run = testkit::RunCommand("tifftopnm " + dir.File("page.tif") + " > " + dir.File("page.pbm"));
  ASSERT_TRUE(run.ok()) << run.output;
  const auto pbm = testkit::ReadPnm(dir.File("page.pbm"));
  ASSERT_TRUE(pbm.has_value());
  EXPECT_EQ(pbm->width, image.width);
  EXPECT_EQ(pbm->height, image.height);
  EXPECT_EQ(pbm->raster, image.rows);
}

}  // namespace
}  // namespace imaging
