// CLoadScanLines::BuildImage: raw lines become columns; line order, pixel order, colour planes and 4-bit
// nibble pairing on small literal images; refused geometry keeps the previous image.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "devicelib/core/image/tests/raw_lines_fixture.h"
#include "qv6/image/scan_lines.h"

namespace qv6 {
namespace {

using Lines = RawLinesFixture<CLoadScanLines>;

TEST(LoadScanLinesBuild, EightBitLineAndPixelOrder) {
  struct Case {
    int flags;
    std::vector<std::vector<int>> rows;  // window pixels 2..3
  };
  const Case cases[] = {
      {0x002, {{1, 11, 21}, {2, 12, 22}}}, {0x402, {{21, 11, 1}, {22, 12, 2}}},
      {0x802, {{2, 12, 22}, {1, 11, 21}}}, {0xC02, {{22, 12, 2}, {21, 11, 1}}},
      {0x003, {{1, 11, 21}, {2, 12, 22}}},  // mode 3 builds like mode 2
  };
  for (const auto& c : cases) {
    Lines l(8, 4, 4, 3, c.flags);
    l.FillEightBit();
    ASSERT_EQ(l.s.BuildImage(1, 2, 3), 1) << std::hex << c.flags;
    EXPECT_EQ(l.s.GetWidth(), 3);
    EXPECT_EQ(l.s.GetHeight(), 2);
    EXPECT_EQ(l.s.GetBitCount(), 8);
    EXPECT_EQ(LoadLe32(l.s.GetDibPtr() + 24), 7874u);
    EXPECT_EQ(l.Rows(), c.rows) << std::hex << c.flags;
  }
  // (1, 1, 0) keeps every pixel of each line: the transpose of the raw lines.
  Lines l(8, 4, 4, 3);
  l.FillEightBit();
  ASSERT_EQ(l.s.BuildImage(1, 1, 0), 1);
  EXPECT_EQ(l.Rows(), (std::vector<std::vector<int>>{{0, 10, 20}, {1, 11, 21}, {2, 12, 22}, {3, 13, 23}}));
}

// Images larger than the block the transpose moves at once: every line count and window that leaves
// partial blocks at either edge, in all four line and pixel orders, against the rule pixel by pixel. In
// colour each line holds red, green and blue planes of planeBytes; a row takes blue, green, red per pixel,
// and a line repeated r times fills r neighbouring columns (r = 1 to 5: the shuffled blocks and beyond).
TEST(LoadScanLinesBuild, BlocksAndEdgesInEveryOrder) {
  const int pixels = 150;
  const int planeBytes = 160;
  for (int bits : {8, 24}) {
    const int planes = bits / 8;
    const int bytesPerLine = planes * planeBytes;
    for (int repeat : bits == 24 ? std::vector<int>{1, 2, 3, 4, 5} : std::vector<int>{1}) {
      for (int lineCount : {7, 8, 21, 133}) {
        for (int flags : {0x002, 0x402, 0x802, 0xC02}) {
          for (const auto& [first, last] : {std::pair{1, 150}, std::pair{3, 77}, std::pair{10, 17}}) {
            Lines l(bits, pixels, bytesPerLine, lineCount, flags);
            l.s.SetLineRepeat(repeat);
            l.FillRandom(static_cast<uint32_t>(lineCount * 7919 + flags + first + bits + repeat));
            ASSERT_EQ(l.s.BuildImage(1, first, last), 1);
            const int count = last - first + 1;
            ASSERT_EQ(l.s.GetWidth(), lineCount * repeat);
            ASSERT_EQ(l.s.GetHeight(), count);
            const auto rows = l.Rows();
            const bool reverseLines = (flags & kFlagReverseLines) != 0;
            const bool backwards = (flags & kFlagReversePixels) != 0;
            for (int j = 0; j < count; ++j) {
              const int q = backwards ? pixels - first - j : first - 1 + j;
              for (int i = 0; i < lineCount; ++i) {
                for (int k = 0; k < repeat; ++k) {
                  const int x = (reverseLines ? lineCount - 1 - i : i) * repeat + k;
                  for (int c = 0; c < planes; ++c) {
                    const int out = planes * x + (planes - 1 - c);
                    ASSERT_EQ(rows[j][out], l.raw[static_cast<size_t>(i) * bytesPerLine + c * planeBytes + q])
                        << bits << " bits x" << repeat << ", lines " << lineCount << " flags " << std::hex
                        << flags << std::dec << " window " << first << ".." << last << " row " << j
                        << " line " << i << " copy " << k << " plane " << c;
                  }
                }
              }
            }
          }
        }
      }
    }
  }
}

// A repeat is refused at another depth and when below 1, leaving the image as it was.
TEST(LoadScanLinesBuild, LineRepeatOnlyForColourLines) {
  for (const auto& [bits, repeat] : {std::pair{8, 2}, std::pair{24, 0}, std::pair{24, -1}}) {
    Lines l(bits, 4, bits / 8 * 4, 3);
    ASSERT_EQ(l.s.BuildImage(1, 1, 0), 1);
    const auto before = l.Rows();
    l.s.SetLineRepeat(repeat);
    EXPECT_EQ(l.s.BuildImage(1, 1, 0), 0) << bits << " bits x" << repeat;
    EXPECT_EQ(l.Rows(), before);
  }
}

TEST(LoadScanLinesBuild, ColourPlanesToBlueGreenRed) {
  // Two lines of two pixels; plane c (red, green, blue) of line i holds 100 c + 10 i + q.
  auto fill = [](Lines& l) {
    for (int i = 0; i < 2; ++i)
      for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 2; ++q) l.raw[i * 6 + c * 2 + q] = static_cast<uint8_t>(100 * c + 10 * i + q);
  };
  Lines plain(24, 2, 6, 2, 2);
  fill(plain);
  ASSERT_EQ(plain.s.BuildImage(1, 1, 0), 1);
  EXPECT_EQ(plain.Rows(),
            (std::vector<std::vector<int>>{{200, 100, 0, 210, 110, 10}, {201, 101, 1, 211, 111, 11}}));
  // 0x400: the planes taken in turn fill each row from its last byte backwards (red, green, blue of the
  // last column first).
  Lines reversed(24, 2, 6, 2, 0x402);
  fill(reversed);
  ASSERT_EQ(reversed.s.BuildImage(1, 1, 0), 1);
  EXPECT_EQ(reversed.Rows(),
            (std::vector<std::vector<int>>{{210, 110, 10, 200, 100, 0}, {211, 111, 11, 201, 101, 1}}));
  Lines backwards(24, 2, 6, 2, 0x802);
  fill(backwards);
  ASSERT_EQ(backwards.s.BuildImage(1, 2, 2), 1);
  EXPECT_EQ(backwards.Rows(), (std::vector<std::vector<int>>{{200, 100, 0, 210, 110, 10}}));
}

TEST(LoadScanLinesBuild, FourBitNibblePairing) {
  // Three lines of five pixels; pixel q of line i is (5 i + q) & 15, even pixels in the low nibble.
  auto fill = [](Lines& l) {
    for (int i = 0; i < 3; ++i)
      for (int q = 0; q < 5; ++q) {
        const int v = (5 * i + q) & 15;
        l.raw[i * 3 + q / 2] |= static_cast<uint8_t>(q % 2 ? v << 4 : v);
      }
  };
  struct Case {
    int flags, first, last;
    std::vector<std::vector<int>> rows;
  };
  const Case cases[] = {
      // Lines 0 and 1 share a byte column, line 2 fills the high half of the next and leaves the low 0.
      {0x002, 1, 0, {{0x05, 0xA0}, {0x16, 0xB0}, {0x27, 0xC0}, {0x38, 0xD0}, {0x49, 0xE0}}},
      {0x002, 2, 4, {{0x16, 0xB0}, {0x27, 0xC0}, {0x38, 0xD0}}},  // even first pixel: odd-pixel nibbles lead
      {0x402, 1, 2, {{0xA5, 0x00}, {0xB6, 0x10}}},
      {0x802, 1, 2, {{0x49, 0xE0}, {0x38, 0xD0}}},
  };
  for (const auto& c : cases) {
    Lines l(4, 5, 3, 3, c.flags);
    fill(l);
    ASSERT_EQ(l.s.BuildImage(1, c.first, c.last), 1);
    EXPECT_EQ(l.s.GetWidth(), 3);
    EXPECT_EQ(l.Rows(), c.rows) << std::hex << c.flags << " " << c.first;
  }
}

// 4 bits as columns on random lines: odd and even line counts and window starts, in all four line and pixel
// orders. Even pixels sit in the low nibble; 0x400 reverses the lines, 0x800 the pixels.
TEST(LoadScanLinesBuild, FourBitColumnsInEveryOrder) {
  const int pixels = 150;
  const int bytesPerLine = 76;
  for (int lineCount : {1, 2, 7, 133}) {
    for (int flags : {0x002, 0x402, 0x802, 0xC02}) {
      for (const auto& [first, last] : {std::pair{1, 150}, std::pair{4, 77}, std::pair{11, 17}}) {
        Lines l(4, pixels, bytesPerLine, lineCount, flags);
        l.FillRandom(static_cast<uint32_t>(lineCount * 7919 + flags + first));
        ASSERT_EQ(l.s.BuildImage(1, first, last), 1);
        ASSERT_EQ(l.s.GetWidth(), lineCount);
        ASSERT_EQ(l.s.GetHeight(), last - first + 1);
        const bool reverseLines = (flags & kFlagReverseLines) != 0;
        const bool backwards = (flags & kFlagReversePixels) != 0;
        SCOPED_TRACE(testing::Message() << "lines " << lineCount << " flags " << std::hex << flags << std::dec
                                        << " window " << first << ".." << last);
        l.ExpectFourBitColumns(
            [&, first = first](int j) { return backwards ? pixels - first - j : first - 1 + j; },
            [&](int x) { return reverseLines ? lineCount - 1 - x : x; }, false, bytesPerLine);
      }
    }
  }
}

TEST(LoadScanLinesBuild, RefusedGeometryKeepsThePreviousImage) {
  struct Case {
    const char* what;
    int bits, pixels, bytesPerLine, lines, flags, orientation, first, last;
    size_t shrink;
  };
  const Case cases[] = {
      {"last before first", 8, 10, 10, 4, 2, 1, 10, 5, 0},
      {"first pixel 0", 8, 10, 10, 4, 2, 1, 0, 5, 0},
      {"last past the line", 8, 10, 10, 4, 2, 1, 1, 11, 0},
      {"orientation 0", 8, 10, 10, 4, 2, 0, 1, 0, 0},
      {"orientation 2", 8, 10, 10, 4, 2, 2, 1, 0, 0},
      {"correction mode 1", 8, 10, 10, 4, 1, 1, 1, 0, 0},
      {"correction mode 0", 8, 10, 10, 4, 0x400, 1, 1, 0, 0},
      {"1 bit", 1, 10, 10, 4, 2, 1, 1, 0, 0},
      {"16 bits", 16, 10, 20, 4, 2, 1, 1, 0, 0},
      {"no lines", 8, 10, 10, 0, 2, 1, 1, 0, 0},
      {"negative line count", 8, 10, 10, -3, 2, 1, 1, 0, 0},
      {"pixels past the line bytes", 8, 12, 10, 4, 2, 1, 1, 0, 0},
      {"buffer short of the lines", 8, 10, 10, 4, 2, 1, 1, 0, 1},
      {"4-bit line too short", 4, 9, 4, 4, 2, 1, 1, 0, 0},
      {"24-bit plane short", 24, 10, 29, 4, 2, 1, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lines l(8, 4, 4, 2);
    ASSERT_EQ(l.s.BuildImage(1, 1, 0), 1);
    const uint8_t* previous = l.s.GetDibPtr();
    std::vector<uint8_t> raw(static_cast<size_t>(std::max(c.lines, 1)) * c.bytesPerLine);
    l.s.SetFormatFlags(c.flags);
    l.s.SetBitsPerPixel(c.bits);
    l.s.SetPixelsPerLine(c.pixels);
    l.s.SetBytesPerRawLine(c.bytesPerLine);
    l.s.SetNumberOfLines(c.lines);
    l.s.SetLineBuffer(raw.data(), raw.size() - c.shrink);
    EXPECT_EQ(l.s.BuildImage(c.orientation, c.first, c.last), 0);
    EXPECT_EQ(l.s.GetDibPtr(), previous);
    EXPECT_EQ(l.s.GetWidth(), 2);
  }
}

}  // namespace
}  // namespace qv6
