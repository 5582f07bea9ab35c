// CScanLines: which calibration feeds which table, and in-place correction of 4-, 8- and 24-bit raw lines
// with forward, reversed and half-resolution table walks; geometry that does not fit is refused untouched.
#include "qv6/image/scan_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "qv6/image/shading_tables.h"

namespace qv6 {
namespace {

// Every pixel of the calibration line gets the same level, so all pixels share one expected table.
std::vector<uint8_t> Level(int value) {
  return std::vector<uint8_t>(CScanLines::kMaxPixels, static_cast<uint8_t>(value));
}

// The expected table for a black and white level, built by the same shading builder the tables are
// checked against.
std::array<uint8_t, 256> Stretch(int black, int white) {
  std::array<uint8_t, 256> t{};
  shading::LinearStretch(black, white, t);
  return t;
}

// Compares the table returned for this plane and pixel with the expected one, entry by entry over
// the returned table's length.
bool TableIs(const CScanLines& s, int plane, int pixel, const std::array<uint8_t, 256>& expected) {
  const auto t = s.GetLookupTable(plane, pixel);
  return std::equal(t.begin(), t.end(), expected.begin());
}

// Calibration kind 2c is channel c's black line and kind 2c + 1 its white line, for channels 0 to
// 3.
TEST(ScanLinesTables, ChannelSelection) {
  CScanLines s;
  s.SetCalibratedPixels(4);
  // Channel c: black 10c, white 200 + 10c.
  for (int c = 0; c < 4; ++c) {
    s.SetCalibrationLine(Level(10 * c), 2 * c);
    s.SetCalibrationLine(Level(200 + 10 * c), 2 * c + 1);
  }

  s.SetScanType(2);
  // A colour build (first argument 1) under scan type 2 returns 0.
  EXPECT_EQ(s.BuildLookupTables(1, 0, 0, 0), 0);  // colour needs three channels
  s.SetScanType(3);
  // Under scan type 3, plane p takes channel p + 1. Plane 0 gets black 10 and white 210; plane 2
  // gets black 30 and white 230.
  ASSERT_EQ(s.BuildLookupTables(1, 0, 0, 0), 1);
  for (int plane = 0; plane < 3; ++plane)
    EXPECT_TRUE(TableIs(s, plane, 3, Stretch(10 * (plane + 1), 210 + 10 * plane))) << plane;

  // Weights (33, x, 33) take channel 0's own calibration whatever the middle weight.
  for (int middle : {0, 34, 90}) {
    // Channel 0 has black 0 and white 200, so the table is Stretch(0, 200) for every middle weight
    // tried.
    ASSERT_EQ(s.BuildLookupTables(0, 33, middle, 33), 1);
    EXPECT_TRUE(TableIs(s, 0, 0, Stretch(0, 200))) << middle;
  }
  // Other weights mix channels 1..3: white (30*210 + 59*220 + 11*230) / 100, black likewise.
  ASSERT_EQ(s.BuildLookupTables(0, 30, 59, 11), 1);
  // Integer division gives black (300 + 1180 + 330) / 100 = 18 and white (6300 + 12980 + 2530) /
  // 100 = 218.
  EXPECT_TRUE(
      TableIs(s, 0, 2, Stretch((30 * 10 + 59 * 20 + 11 * 30) / 100, (30 * 210 + 59 * 220 + 11 * 230) / 100)));
  // Pixels past the calibrated count keep their tables (identity from construction).
  EXPECT_EQ(s.GetLookupTable(0, 4)[77], 77);

  // An unknown scan type is refused. So is a calibrated pixel count past kMaxPixels, for both a
  // grey build and a build with first argument 2.
  s.SetScanType(9);
  EXPECT_EQ(s.BuildLookupTables(0, 33, 0, 33), 0);
  s.SetScanType(2);
  s.SetCalibratedPixels(CScanLines::kMaxPixels + 1);
  EXPECT_EQ(s.BuildLookupTables(0, 0, 0, 0), 0);
  EXPECT_EQ(s.BuildLookupTables(2, 0, 0, 0), 0);
}

// Each channel shifts black up by 3c and white down by 3c, so a table taken from the wrong channel
// shows up as a mismatch.
TEST(ScanLinesTables, EachPixelStretchesItsOwnLevels) {
  // Runs of pixels that share both levels, only the black or only the white one, per channel.
  constexpr int kPixels = 12;
  const int blacks[kPixels] = {0, 0, 0, 5, 5, 5, 5, 9, 9, 0, 0, 0};
  const int whites[kPixels] = {200, 200, 210, 210, 210, 220, 220, 220, 220, 200, 200, 255};
  auto line = [](const int* levels, int offset) {
    std::vector<uint8_t> l(CScanLines::kMaxPixels, 0);
    for (int p = 0; p < kPixels; ++p) l[static_cast<size_t>(p)] = static_cast<uint8_t>(levels[p] + offset);
    return l;
  };
  CScanLines s;
  s.SetCalibratedPixels(kPixels);
  s.SetScanType(3);
  for (int c = 0; c < 4; ++c) {
    s.SetCalibrationLine(line(blacks, 3 * c), 2 * c);
    s.SetCalibrationLine(line(whites, -3 * c), 2 * c + 1);
  }
  // Plane p reads channel p + 1's shifted levels. For plane 1 at pixel 3 that is black 5 + 6 = 11
  // and white 210 - 6 = 204.
  ASSERT_EQ(s.BuildLookupTables(1, 0, 0, 0), 1);
  for (int plane = 0; plane < 3; ++plane) {
    for (int p = 0; p < kPixels; ++p) {
      const int c = plane + 1;
      EXPECT_TRUE(TableIs(s, plane, p, Stretch(blacks[p] + 3 * c, whites[p] - 3 * c))) << plane << " " << p;
    }
  }
  // Channel 0's levels carry no shift, so each pixel's table is the plain stretch of its own
  // levels.
  ASSERT_EQ(s.BuildLookupTables(0, 33, 10, 33), 1);
  for (int p = 0; p < kPixels; ++p) EXPECT_TRUE(TableIs(s, 0, p, Stretch(blacks[p], whites[p]))) << p;
  // A mix of channels 1 to 3 whose levels are alike is the levels themselves.
  for (int c = 1; c < 4; ++c) {
    // Channels 1 to 3 are all set to black + 1 and white - 2. Weights summing to 100 then give
    // back (100 * level) / 100, the level itself.
    s.SetCalibrationLine(line(blacks, 1), 2 * c);
    s.SetCalibrationLine(line(whites, -2), 2 * c + 1);
  }
  ASSERT_EQ(s.BuildLookupTables(0, 30, 59, 11), 1);
  for (int p = 0; p < kPixels; ++p) EXPECT_TRUE(TableIs(s, 0, p, Stretch(blacks[p] + 1, whites[p] - 2))) << p;
}

// Only channel 0's white line is set, so these scan types build white-gain tables rather than
// stretches.
TEST(ScanLinesTables, WhiteOnlyGreyAndWhiteZero) {
  CScanLines s;
  s.SetCalibratedPixels(6);
  std::vector<uint8_t> white = Level(255);
  white[0] = 0;  // acts as 255
  white[1] = 128;
  white[2] = 64;  // pair (2, 3): pixel 2 low nibble, pixel 3 high nibble
  s.SetCalibrationLine(white, 1);

  s.SetScanType(2);
  ASSERT_EQ(s.BuildLookupTables(0, 0, 0, 0), 1);
  // A white level of 0 counts as 255, and a gain of 255 is the identity.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(s.GetLookupTable(0, 0)[i], i);
  std::array<uint8_t, 256> gain{};
  shading::WhiteGain8(128, gain);
  EXPECT_TRUE(TableIs(s, 0, 1, gain));

  // Scan type 1 packs two 4-bit pixels per byte. Pixels 2 and 3 share the one pair table: low
  // nibble from white 64, high nibble from white 255.
  s.SetScanType(1);
  ASSERT_EQ(s.BuildLookupTables(0, 0, 0, 0), 1);
  std::array<uint8_t, 16> low{};
  std::array<uint8_t, 16> high{};
  shading::WhiteGainNibbles(64, low);
  shading::WhiteGainNibbles(255, high);
  std::array<uint8_t, 256> pair{};
  shading::PairTable(low, high, pair);
  EXPECT_TRUE(TableIs(s, 0, 2, pair));
  EXPECT_TRUE(TableIs(s, 0, 3, pair));
}

// Raw lines with calibration black = pixel index p, so that every pixel has its own table.
struct Fixture {
  // Only black lines (kinds 0, 2, 4, 6) are set, at p % 200. Raw bytes run 200 to 249, at or above
  // every black level, so the lookups change most samples.
  CScanLines s;
  std::vector<uint8_t> lines;
  Fixture(int bits, int pixels, int bytesPerLine, int lineCount) {
    std::vector<uint8_t> black(CScanLines::kMaxPixels);
    for (int p = 0; p < CScanLines::kMaxPixels; ++p) black[p] = static_cast<uint8_t>(p % 200);
    for (unsigned kind : {0u, 2u, 4u, 6u}) s.SetCalibrationLine(black, kind);
    s.SetCalibratedPixels(CScanLines::kMaxPixels);
    s.SetScanType(3);
    s.SetBitsPerPixel(bits);
    s.SetPixelsPerLine(pixels);
    s.SetBytesPerRawLine(bytesPerLine);
    s.SetNumberOfLines(lineCount);
    lines.resize(static_cast<size_t>(bytesPerLine) * lineCount);
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = static_cast<uint8_t>(200 + i % 50);
    s.SetLineBuffer(lines.data(), lines.size());
  }
  // The corrected value of sample v under the given plane and pixel's table.
  uint8_t Lut(int plane, int pixel, int v) const { return s.GetLookupTable(plane, pixel)[v]; }
};

// firstTable is the table used for byte firstByte, and move is the table step per following byte.
// In the fourth case, byte offset 6 halved gives first byte 3, which takes tables 40, 38, 36, and
// so on.
TEST(ScanLinesApply, EightBitWalks) {
  struct Case {
    int reversed, half, start, startReversed, byteOffset;
    int firstTable, move, firstByte;
  };
  const Case cases[] = {
      {0, 0, 5, 0, 0, 5, 1, 0},     // forward from `start`
      {1, 0, 5, 30, 0, 30, -1, 0},  // reversed: from startReversed, downward
      {0, 1, 4, 0, 0, 4, 2, 0},     // half: every second table
      {1, 1, 0, 40, 6, 40, -2, 3},  // half reversed; the byte offset halves too
      {0, 0, 0, 0, 2, 0, 1, 2},
  };
  for (const auto& c : cases) {
    Fixture f(8, 10, 16, 3);
    ASSERT_EQ(f.s.BuildLookupTables(0, 33, 0, 33), 1);
    const std::vector<uint8_t> raw = f.lines;
    // Arguments, in order: reversed, half, start, startReversed, byteOffset.
    ASSERT_EQ(f.s.ApplyLookupTables(c.reversed, c.half, c.start, c.startReversed, c.byteOffset), 1);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 16; ++k) {
        const size_t at = static_cast<size_t>(i) * 16 + k;
        // Exactly pixelsPerLine bytes, 10 here, are corrected from firstByte onward. Bytes before
        // and after stay raw.
        const bool corrected = k >= c.firstByte && k < c.firstByte + 10;
        const uint8_t expected =
            corrected ? f.Lut(0, c.firstTable + c.move * (k - c.firstByte), raw[at]) : raw[at];
        ASSERT_EQ(f.lines[at], expected) << "line " << i << " byte " << k << " reversed " << c.reversed;
      }
  }
}

// Lines wider than the band of pixels corrected at a time, with random samples, in every walk and both
// depths: each sample goes through its own pixel's table.
TEST(ScanLinesApply, WideLinesInEveryWalk) {
  struct Case {
    int reversed, half, start, startReversed, byteOffset;
    int firstTable, move, firstByte;
  };
  const Case cases[] = {
      {0, 0, 7, 0, 0, 7, 1, 0},
      {1, 0, 0, 2990, 0, 2990, -1, 0},
      {0, 1, 3, 0, 4, 3, 2, 2},
      {1, 1, 0, 2900, 6, 2900, -2, 3},
  };
  const int pixels = 150;
  for (int bits : {8, 24}) {
    for (const auto& c : cases) {
      // Ten spare bytes per plane leave room for the byte offsets. A 24-bit line holds its three
      // planes back to back.
      const int planeBytes = pixels + 10;
      const int bytesPerLine = bits == 24 ? 3 * planeBytes : planeBytes;
      Fixture f(bits, pixels, bytesPerLine, 4);
      // The seed differs per depth and case, so each walk sees different samples.
      uint32_t seed = static_cast<uint32_t>(bits * 31 + c.start + c.startReversed);
      for (uint8_t& b : f.lines) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
      }
      // A 24-bit line needs the colour build to get tables for all three planes.
      ASSERT_EQ(f.s.BuildLookupTables(bits == 24 ? 1 : 0, 33, 0, 33), 1);
      const std::vector<uint8_t> raw = f.lines;
      ASSERT_EQ(f.s.ApplyLookupTables(c.reversed, c.half, c.start, c.startReversed, c.byteOffset), 1);
      const int planes = bits == 24 ? 3 : 1;
      for (int i = 0; i < 4; ++i)
        for (int plane = 0; plane < planes; ++plane)
          for (int k = 0; k < planeBytes; ++k) {
            const size_t at =
                static_cast<size_t>(i) * bytesPerLine + static_cast<size_t>(plane) * planeBytes + k;
            const bool corrected = k >= c.firstByte && k < c.firstByte + pixels;
            const uint8_t expected =
                corrected ? f.Lut(plane, c.firstTable + c.move * (k - c.firstByte), raw[at]) : raw[at];
            ASSERT_EQ(f.lines[at], expected)
                << bits << " bits, line " << i << " plane " << plane << " byte " << k << " walk " << c.move;
          }
    }
  }
}

TEST(ScanLinesApply, FourBitNibblesAndColourPlanes) {
  {
    // Six 4-bit pixels fill 3 of the 4 bytes. Byte k holds pixel 7 + 2k in its low nibble and the
    // next pixel in its high nibble. The low nibble is moved up to index the 8-bit table, and the
    // result is moved back down. For k = 1 that means tables 9 (low) and 10 (high).
    Fixture f(4, 6, 4, 2);
    ASSERT_EQ(f.s.BuildLookupTables(0, 33, 0, 33), 1);
    const std::vector<uint8_t> raw = f.lines;
    ASSERT_EQ(f.s.ApplyLookupTables(0, 0, 7, 0, 0), 1);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k) {
        const uint8_t b = raw[i * 4 + k];
        const int current = 7 + 2 * k;
        const uint8_t expected = k < 3 ? static_cast<uint8_t>((f.Lut(0, current + 1, b & 0xF0) & 0xF0) |
                                                              (f.Lut(0, current, (b << 4) & 0xF0) >> 4))
                                       : b;  // pixels per line / 2 bytes are corrected
        EXPECT_EQ(f.lines[i * 4 + k], expected) << i << "," << k;
      }
  }
  {
    // Three planes of five bytes, walked in reverse from 20, so byte k of every plane uses table
    // 20 - k.
    Fixture f(24, 5, 15, 2);
    ASSERT_EQ(f.s.BuildLookupTables(1, 0, 0, 0), 1);
    const std::vector<uint8_t> raw = f.lines;
    ASSERT_EQ(f.s.ApplyLookupTables(1, 0, 0, 20, 0), 1);
    for (int i = 0; i < 2; ++i)
      for (int plane = 0; plane < 3; ++plane)
        for (int k = 0; k < 5; ++k) {
          const size_t at = static_cast<size_t>(i) * 15 + static_cast<size_t>(plane) * 5 + k;
          EXPECT_EQ(f.lines[at], f.Lut(plane, 20 - k, raw[at]));
        }
  }
}

// The grey build fills plane 0 only; planes 1 and 2 keep their identity tables, so those bytes
// read back unchanged.
TEST(ScanLinesApply, ColourLinesAfterAGreyBuildCorrectTheFirstPlaneOnly) {
  // A grey build makes the first plane's tables; the other planes a 24-bit walk reads are the identity.
  Fixture f(24, 9, 27, 3);
  ASSERT_EQ(f.s.BuildLookupTables(0, 33, 0, 33), 1);
  const std::vector<uint8_t> raw = f.lines;
  ASSERT_EQ(f.s.ApplyLookupTables(0, 0, 4, 0, 0), 1);
  int changed = 0;
  for (int i = 0; i < 3; ++i)
    for (int plane = 0; plane < 3; ++plane)
      for (int k = 0; k < 9; ++k) {
        const size_t at = static_cast<size_t>(i) * 27 + static_cast<size_t>(plane) * 9 + k;
        EXPECT_EQ(f.lines[at], plane == 0 ? f.Lut(0, 4 + k, raw[at]) : raw[at])
            << i << "," << plane << "," << k;
        changed += f.lines[at] != raw[at];
      }
  // Guards against the test passing because plane 0's tables happened to be the identity too.
  EXPECT_GT(changed, 0);  // the first plane's tables are not the identity
  for (int plane = 1; plane < 3; ++plane)
    for (int v : {0, 99, 255}) EXPECT_EQ(f.Lut(plane, 7, v), v);
}

// Flags 2 is the accepted correction mode. Each case breaks one fit rule. Reversed start 5 over 10
// pixels walks to -4. Offset 3 plus 10 pixels passes 12 bytes. A 24-bit line needs 3 * 10 = 30
// bytes, not 29.
TEST(ScanLinesApply, RefusedWithoutTouchingTheLines) {
  struct Case {
    const char* what;
    int bits, pixels, bytesPerLine, flags;
    int reversed, start, startReversed, byteOffset;
    size_t shrink;
  };
  const Case cases[] = {
      {"correction mode 3", 8, 10, 10, 3, 0, 0, 0, 0, 0},
      {"correction mode 1", 8, 10, 10, 1, 0, 0, 0, 0, 0},
      {"reversed index below 0", 8, 10, 10, 2, 1, 0, 5, 0, 0},
      {"index past the tables", 8, 10, 10, 2, 0, 2995, 0, 0, 0},
      {"pixels past the line", 8, 11, 10, 2, 0, 0, 0, 0, 0},
      {"offset past the line", 8, 10, 12, 2, 0, 0, 0, 3, 0},
      {"negative offset", 8, 10, 10, 2, 0, 0, 0, -2, 0},
      {"buffer short of the lines", 8, 10, 10, 2, 0, 0, 0, 0, 1},
      {"24-bit plane short", 24, 10, 29, 2, 0, 0, 0, 0, 0},
      {"unknown depth", 16, 10, 20, 2, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.bits, c.pixels, c.bytesPerLine, 3);
    f.s.SetFormatFlags(c.flags);
    // shrink leaves the buffer that many bytes short of lines * bytesPerLine.
    f.s.SetLineBuffer(f.lines.data(), f.lines.size() - c.shrink);
    ASSERT_EQ(f.s.BuildLookupTables(0, 33, 0, 33), 1);
    const std::vector<uint8_t> raw = f.lines;
    EXPECT_EQ(f.s.ApplyLookupTables(c.reversed, 0, c.start, c.startReversed, c.byteOffset), 0);
    // The whole buffer is compared, so a refusal may write no byte at all.
    EXPECT_EQ(f.lines, raw);
  }
}

}  // namespace
}  // namespace qv6
