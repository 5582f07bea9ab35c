// 1-bit rotation: result codes, a single pixel, and properties on random rasters.
#include "imaging/rotate_bw.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace imaging {
namespace {

struct CodeCase {
  const char* name;
  unsigned width, height;
  int code;
  int result;
};

class RotateCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(RotateCodeTest, ChecksInOrderAndWritesNothingOnFailure) {
  const CodeCase& c = GetParam();
  std::vector<uint8_t> src(80000, 0x5A), dst(80000, 0xEE);
  EXPECT_EQ(funcRotateBWImage(src.data(), dst.data(), c.width, c.height, c.code), c.result);
  if (c.result != 0) {
    // Any non-zero result must leave every byte of the destination at its 0xEE fill, so a refused
    // call writes nothing at all.
    EXPECT_EQ(dst, std::vector<uint8_t>(80000, 0xEE));
  }
}

// The checks run in a fixed order. A 12 x 12 image fails on width (1) before height is looked at,
// and 16 x 12 fails on height (2). 1024 x 520 is 66560 bytes and exceeds 65536 (5), while 1024 x
// 512 is exactly 65536 and passes. Codes 4 and -1 are refused with 3.
INSTANTIATE_TEST_SUITE_P(Codes, RotateCodeTest,
                         ::testing::Values(CodeCase{"width_12", 12, 12, 9, 1},
                                           CodeCase{"height_12", 16, 12, 9, 2},
                                           CodeCase{"over_64k_bytes", 1024, 520, 9, 5},
                                           CodeCase{"code_4", 16, 16, 4, 3},
                                           CodeCase{"code_negative", 16, 16, -1, 3},
                                           CodeCase{"exactly_64k_bytes", 1024, 512, 1, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Gives the turn code and the destination row and byte of an 8 x 8 image that must hold the single
// set bit. That bit is 0x80 of source byte 0, which is pixel (0, 0), with the most significant bit
// leftmost.
struct PixelCase {
  const char* name;
  int code;
  int row;
  uint8_t byte;
};

class RotatePixelTest : public ::testing::TestWithParam<PixelCase> {};

TEST_P(RotatePixelTest, TopLeftPixelLands) {
  std::vector<uint8_t> src(8, 0), dst(8, 0);
  src[0] = 0x80;
  ASSERT_EQ(funcRotateBWImage(src.data(), dst.data(), 8, 8, GetParam().code), 0);
  std::vector<uint8_t> expected(8, 0);
  expected[GetParam().row] = GetParam().byte;
  EXPECT_EQ(dst, expected);
}

// Traced for the top-left pixel: code 0 copies it, code 1 moves it to the bottom-left (row 7,
// 0x80), code 2 to the bottom-right (row 7, 0x01) and code 3 to the top-right (row 0, 0x01).
INSTANTIATE_TEST_SUITE_P(Pixels, RotatePixelTest,
                         ::testing::Values(PixelCase{"copy", 0, 0, 0x80},
                                           PixelCase{"counter_clockwise_bottom_left", 1, 7, 0x80},
                                           PixelCase{"half_turn_bottom_right", 2, 7, 0x01},
                                           PixelCase{"clockwise_top_right", 3, 0, 0x01}),
                         [](const auto& p) { return std::string(p.param.name); });

// The output is sized like the source. With both sides multiples of 8, a quarter turn keeps the
// byte count and only swaps width and height.
std::vector<uint8_t> Turn(const std::vector<uint8_t>& src, unsigned w, unsigned h, int code) {
  std::vector<uint8_t> out(src.size());
  EXPECT_EQ(funcRotateBWImage(src.data(), out.data(), w, h, code), 0);
  return out;
}

TEST(RotatePropertyTest, TurnsCompose) {
  std::mt19937 rng(5);
  for (auto [w, h] : {std::pair{8u, 8u}, std::pair{24u, 40u}, std::pair{64u, 16u}, std::pair{512u, 128u}}) {
    std::vector<uint8_t> src(w / 8 * h);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    const auto left = Turn(src, w, h, 1);
    // After code 1 the image is h wide and w tall, so every later call passes the sizes swapped;
    // code 3 undoes code 1.
    EXPECT_EQ(Turn(left, h, w, 3), src) << w << "x" << h << ": 1 then 3";
    const auto twice = Turn(left, h, w, 1);
    EXPECT_EQ(twice, Turn(src, w, h, 2)) << w << "x" << h << ": 2 equals 1 twice";
    EXPECT_EQ(Turn(Turn(twice, w, h, 1), h, w, 1), src) << w << "x" << h << ": four quarter turns";
  }
}

// For a left turn, source (x, y) lands at (y, w-1-x) in a raster h pixels wide with rows of h/8
// bytes. For a right turn it lands at (h-1-y, x). Example: (0, 0) of a 32 x 16 image goes to (0,
// 31) on the left turn and to (15, 0) on the right.
TEST(RotatePropertyTest, QuarterTurnMovesEveryPixelToItsPlace) {
  std::mt19937 rng(9);
  const unsigned w = 32, h = 16;
  std::vector<uint8_t> src(w / 8 * h);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> left(src.size()), right(src.size());
  funcRotateBW90Left(src.data(), left.data(), w, h);
  funcRotateBW90Right(src.data(), right.data(), w, h);
  auto bit = [](const std::vector<uint8_t>& img, unsigned rowBytes, unsigned x, unsigned y) {
    return (img[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
  };
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      ASSERT_EQ(bit(left, h / 8, y, w - 1 - x), bit(src, w / 8, x, y));
      ASSERT_EQ(bit(right, h / 8, h - 1 - y, x), bit(src, w / 8, x, y));
    }
}

}  // namespace
}  // namespace imaging
