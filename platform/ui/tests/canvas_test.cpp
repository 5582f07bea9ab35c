/*
 * Tests drawing onto an in-memory surface through a canvas: packed device-independent bitmaps at
 * 1, 4, 8 and 24 bits, 1-bit blits, XOR outlines, clipping with an origin, text, palette matching
 * and the 1-bit surface format. PackedDib builds each bitmap in memory, so a test controls every
 * header field and can alter or truncate it. Several tests draw once through the canvas and once
 * pixel by pixel through SetPixel into a reference surface, then compare the two surfaces for
 * equality to judge placement and clipping. The text test resets the system font before and after
 * itself so no other test keeps its font.
 */
#include "ui/canvas.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/byte_order.h"

namespace {

using platform::ui::Canvas;
using platform::ui::Colour;
using platform::ui::Surface;

// A packed DIB with a 40-byte header, `palette` entries and rows given top row first (stored bottom-up).
std::vector<uint8_t> PackedDib(int width, int bits, const std::vector<Colour>& palette,
                               const std::vector<std::vector<uint8_t>>& rowsTopFirst) {
  // Rows are given top first, so their count is the image height; it is stored positive, which
  // marks the rows as stored bottom-up.
  const int height = static_cast<int>(rowsTopFirst.size());
  // Each row is padded to whole 32-bit words: width 2 at 4 bits is (8 + 31) / 32 * 4 = 4 bytes,
  // width 5 at 8 bits is (40 + 31) / 32 * 4 = 8 bytes, and width 2 at 24 bits is (48 + 31) / 32 *
  // 4 = 8 bytes.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // The layout is the 40-byte header, 4 bytes per palette entry, then height rows of stride bytes;
  // fields not written below, such as compression at offset 16, stay zero.
  std::vector<uint8_t> dib(40 + palette.size() * 4 + stride * height);
  using namespace platform::bytes;
  // Header fields follow the little-endian bitmap info header: size at 0, width at 4, height at 8,
  // planes at 12, bit count at 14 and colours used at 32.
  PutLe32(&dib[0], 40);
  PutLe32(&dib[4], static_cast<uint32_t>(width));
  PutLe32(&dib[8], static_cast<uint32_t>(height));
  PutLe16(&dib[12], 1);
  PutLe16(&dib[14], static_cast<uint16_t>(bits));
  PutLe32(&dib[32], static_cast<uint32_t>(palette.size()));  // colours used
  for (size_t i = 0; i < palette.size(); ++i) {
    uint8_t* e = &dib[40 + i * 4];
    // Colour keeps red in its high byte, so each entry is written low byte first as blue, green,
    // red, and its fourth byte stays zero.
    e[0] = palette[i] & 0xFF, e[1] = (palette[i] >> 8) & 0xFF, e[2] = (palette[i] >> 16) & 0xFF;
  }
  uint8_t* pixels = &dib[40 + palette.size() * 4];
  for (int r = 0; r < height; ++r) {
    const auto& src = rowsTopFirst[r];
    // Top row r lands at stored row height - 1 - r; a source row shorter than stride leaves its
    // padding bytes zero.
    std::copy(src.begin(), src.end(), pixels + (height - 1 - r) * stride);
  }
  return dib;
}

// One depth of the same 2 x 2 picture: its bit count, the palette its indices refer to (empty at
// 24 bits) and its raw row bytes.
struct DibCase {
  const char* name;
  int bits;
  std::vector<Colour> palette;
  std::vector<std::vector<uint8_t>> rows;  // 2 x 2 image, top row first
};
// Names each parameterised case after its depth in test output.
void PrintTo(const DibCase& c, std::ostream* os) {
  *os << c.name;
}

class DibToDevice : public ::testing::TestWithParam<DibCase> {};

// Every depth draws the same picture: red, green on the top row; blue, white below.
TEST_P(DibToDevice, DrawsTopRowFromTheLastStoredRow) {
  const auto& c = GetParam();
  const auto dib = PackedDib(2, c.bits, c.palette, c.rows);
  Surface s(4, 4);
  Canvas dc(s);
  // Drawn at (1, 1) on a 4 x 4 surface from source origin (0, 0); the call is expected to return
  // the number of bitmap rows it took, here 2.
  EXPECT_EQ(dc.SetDIBitsToDevice(1, 1, 2, 2, 0, 0, dib.data(), dib.size()), 2);
  EXPECT_EQ(s.Pixel(1, 1), 0xFF0000u);
  EXPECT_EQ(s.Pixel(2, 1), 0x00FF00u);
  EXPECT_EQ(s.Pixel(1, 2), 0x0000FFu);
  EXPECT_EQ(s.Pixel(2, 2), 0xFFFFFFu);
  // The surface starts white, so a white pixel outside the block shows nothing was written there.
  EXPECT_EQ(s.Pixel(0, 0), platform::ui::kWhite);
  // Every cut of the block is refused before any pixel is read.
  for (size_t cut = 0; cut < dib.size(); cut += 3)
    EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 2, 2, 0, 0, dib.data(), cut), 0);
}

// At 4 bits the top row byte 0x01 holds entry 0 (red) in its high nibble and entry 1 (green) in
// its low one; at 24 bits each pixel is stored blue, green, red, so 0, 0, 0xFF is red.
const std::vector<Colour> kPal = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
INSTANTIATE_TEST_SUITE_P(
    Depths, DibToDevice,
    ::testing::Values(DibCase{"Bits4", 4, kPal, {{0x01}, {0x23}}},
                      DibCase{"Bits8", 8, kPal, {{0, 1}, {2, 3}}},
                      DibCase{"Bits24", 24, {}, {{0, 0, 0xFF, 0, 0xFF, 0}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF}}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(DibToDevice, OneBitUsesItsColourTableAndSourceOriginCountsFromTheBottom) {
  // 8 x 3, rows top first: 0x80, 0x40, 0x20 (bit set = entry 1 = black here).
  const auto dib = PackedDib(8, 1, {0xFFFFFF, 0x000000}, {{0x80}, {0x40}, {0x20}});
  Surface s(8, 2);
  Canvas dc(s);
  // Source origin (0, 1) from the bottom: the two top rows.
  EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 8, 2, 0, 1, dib.data(), dib.size()), 2);
  // Destination row 0 gets the top row 0x80, so only its first pixel takes entry 1; row 1 gets
  // 0x40, so only its second pixel does.
  EXPECT_EQ(s.Pixel(0, 0), platform::ui::kBlack);
  EXPECT_EQ(s.Pixel(1, 1), platform::ui::kBlack);
  EXPECT_EQ(s.Pixel(1, 0), platform::ui::kWhite);
  EXPECT_EQ(s.Pixel(2, 1), platform::ui::kWhite);
}

TEST(DibToDevice, RefusesOtherDepthsAndCompression) {
  auto dib = PackedDib(2, 8, kPal, {{0, 1}});
  Surface s(2, 1);
  Canvas dc(s);
  // Offset 14 is the bit count; 16 is not among the depths the canvas reads, so nothing is drawn
  // and 0 is returned.
  platform::bytes::PutLe16(&dib[14], 16);
  EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 2, 1, 0, 0, dib.data(), dib.size()), 0);
  platform::bytes::PutLe16(&dib[14], 8);
  // Offset 16 is the compression field; with the depth back at 8, a non-zero value alone makes the
  // call refuse.
  platform::bytes::PutLe32(&dib[16], 1);
  EXPECT_EQ(dc.SetDIBitsToDevice(0, 0, 2, 1, 0, 0, dib.data(), dib.size()), 0);
}

TEST(Canvas, MonoBlitDrawsZeroBitsBlack) {
  Surface s(8, 1);
  s.Fill(0x123456);
  Canvas dc(s);
  const uint8_t bits[] = {0xF0};
  // Arguments are the bits, width, height, bytes per row and destination; the assertions show set
  // bits drawn white and clear bits black, regardless of what the surface held.
  dc.BlitMono(bits, 8, 1, 1, 0, 0);
  EXPECT_EQ(s.Pixel(0, 0), platform::ui::kWhite);
  EXPECT_EQ(s.Pixel(4, 0), platform::ui::kBlack);
}

TEST(Canvas, XorOutlineTwiceRestoresThePicture) {
  Surface s(10, 10);
  Canvas dc(s);
  dc.FillRect({2, 2, 6, 6}, 0x336699);
  const Surface before = s;
  // Outside the fill the surface is white, and (1, 1) turning black shows the outline XORs with
  // white; the fill inside the outline is left as it was.
  dc.XorOutline({1, 1, 8, 8});
  EXPECT_EQ(s.Pixel(1, 1), 0x000000u);
  EXPECT_EQ(s.Pixel(4, 4), 0x336699u);
  dc.XorOutline({1, 1, 8, 8});
  EXPECT_EQ(s, before);
}

TEST(Canvas, DrawingStaysInsideTheClipAndFollowsTheOrigin) {
  Surface s(10, 10);
  // After the surface come display info, origin and clip; the clip is in surface coordinates,
  // while drawing coordinates are shifted by the origin.
  Canvas dc(s, {}, {3, 3}, {3, 3, 6, 6});
  dc.FillRect({-5, -5, 50, 50}, platform::ui::kBlack);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(s.Pixel(x, y), (x >= 3 && x < 6 && y >= 3 && y < 6) ? 0u : platform::ui::kWhite);
}

TEST(Canvas, TextInksInsideItsMeasuredCell) {
  // Selects the bitmap text backend for this test and rebuilds the system font, so the measured
  // cell matches the drawn glyphs.
  platform::text::ScopedTextBackend bitmap(platform::text::TextBackend::Bitmap);
  platform::ui::ResetSystemFont();
  Surface s(60, 20);
  Canvas dc(s);
  dc.TextOut(5, 5, "Hi");
  const auto size = dc.Font().Measure("Hi");
  int ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x)
      if (s.Pixel(x, y) == platform::ui::kBlack) {
        ++ink;
        // Every black pixel must fall inside the cell Measure reports at the text origin, and more
        // than ten must exist, so an empty draw cannot pass.
        EXPECT_TRUE(x >= 5 && x < 5 + size.width && y >= 5 && y < 5 + size.height) << x << "," << y;
      }
  EXPECT_GT(ink, 10);
  platform::ui::ResetSystemFont();
}

// Expected answers for one display form: the palette size, the NUMCOLORS capability and
// ColourCount.
struct DisplayCase {
  const char* name;
  platform::ui::DisplayInfo::Colours colours;
  int sizePalette, numColors, colourCount;
};
void PrintTo(const DisplayCase& c, std::ostream* os) {
  *os << c.name;
}
class DisplayColours : public ::testing::TestWithParam<DisplayCase> {};
TEST_P(DisplayColours, ReportsPaletteSizeThenColourCount) {
  const auto& c = GetParam();
  platform::ui::DisplayInfo d;
  d.colours = c.colours;
  // A true-colour display reports no palette, -1 colours and 4096 from ColourCount; a 256-entry
  // palette display reports 256, 20 and 256.
  EXPECT_EQ(d.DeviceCaps(platform::ui::SIZEPALETTE), c.sizePalette);
  EXPECT_EQ(d.DeviceCaps(platform::ui::NUMCOLORS), c.numColors);
  EXPECT_EQ(d.ColourCount(), c.colourCount);
  // Logical pixels per inch stay 96 in either colour form.
  EXPECT_EQ(d.DeviceCaps(platform::ui::LOGPIXELSX), 96);
}
INSTANTIATE_TEST_SUITE_P(
    Forms, DisplayColours,
    ::testing::Values(DisplayCase{"TrueColour", platform::ui::DisplayInfo::Colours::TrueColour, 0, -1, 4096},
                      DisplayCase{"Palette256", platform::ui::DisplayInfo::Colours::Palette256, 256, 20,
                                  256}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Canvas, PaletteScreenShowsOnlyTheSelectedColours) {
  Surface s(2, 1);
  platform::ui::DisplayInfo d;
  d.colours = platform::ui::DisplayInfo::Colours::Palette256;
  Canvas dc(s, d);
  // On a palette display a fill snaps to the nearest selected colour: 0x707070 is 0x10 from
  // 0x808080 in each channel but 0x70 from black.
  dc.SelectPalette({0x000000, 0x808080, 0xFFFFFF});
  dc.FillRect({0, 0, 1, 1}, 0x707070);
  EXPECT_EQ(s.Pixel(0, 0), 0x808080u);
  // A canvas with default display info is true colour, so the palette it selects does not change
  // the fill.
  Canvas trueColour(s);
  trueColour.SelectPalette({0x000000});
  trueColour.FillRect({1, 0, 2, 1}, 0x707070);
  EXPECT_EQ(s.Pixel(1, 0), 0x707070u);
}

TEST(Surface, OneBitSurfaceStoresLightAsWhite) {
  Surface s(9, 2, Surface::Format::Mono1);
  // Nine pixels need two bytes a row.
  EXPECT_EQ(s.MonoStride(), 2u);
  EXPECT_EQ(s.Pixel(8, 1), platform::ui::kWhite);
  s.SetPixel(8, 1, 0x202020);
  s.SetPixel(0, 0, 0xC0C0C0);
  EXPECT_EQ(s.Pixel(8, 1), platform::ui::kBlack);
  EXPECT_EQ(s.Pixel(0, 0), platform::ui::kWhite);
  // Pixel 8 is the high bit of row 1's second byte; it is cleared for black while the other seven
  // bits stay set, so a set bit means white.
  EXPECT_EQ(s.RowMono(1)[1], 0x7F);
}

// Through a canvas with an origin and a clip, a DIB band and a 1-bit blit land where their pixels, one by
// one, would: the band starts left of the clip, runs past the DIB's width and asks for a row it has not.
TEST(Canvas, ClippedDrawingMatchesPixelByPixelPlacement) {
  const std::vector<Colour> palette = {0x000000, 0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xFFFFFF};
  const std::vector<std::vector<uint8_t>> rows = {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {0, 1, 0, 2, 0}};
  const auto dib = PackedDib(5, 8, palette, rows);
  const uint8_t bits[] = {0xA5, 0x80, 0x3C, 0x00, 0xF0, 0x40};  // 9 x 3, 2 bytes a row
  const platform::ui::Point origin{2, 1};
  const platform::ui::Rect clip{3, 1, 7, 4};
  // Both formats run so that placement and clipping must agree whether pixels are stored as 24-bit
  // colour or as 1 bit.
  for (const Surface::Format format : {Surface::Format::Rgb24, Surface::Format::Mono1}) {
    Surface s(9, 6, format), expected(9, 6, format);
    Canvas dc(s, {}, origin, clip);
    // Destination (-1, 0), 7 x 4 from source column 1, row 0 (counted from the bottom).
    EXPECT_EQ(dc.SetDIBitsToDevice(-1, 0, 7, 4, 1, 0, dib.data(), dib.size()), 3);
    // With origin (2, 1) and clip x 3 to 6, y 1 to 3, destination row j lands on surface row j +
    // 1, so j = 3 is clipped, and column i lands on x = i + 1, so only i = 2 and 3 survive.
    for (int j = 0; j < 4; ++j) {
      const int fromBottom = 4 - 1 - j;
      // Destination row j reads stored row 3 - j; row 0 asks for stored row 3, which a 3-row
      // bitmap lacks, so it is skipped and the call returns 3.
      if (fromBottom >= 3) continue;
      // Source column 1 + i must stay inside the bitmap's 5 columns, so at most 4 of the 7
      // requested columns exist.
      for (int i = 0; i < 7 && 1 + i < 5; ++i) {
        const platform::ui::Point p{-1 + i + origin.x, j + origin.y};
        // rows is top first, so stored row fromBottom is rows[2 - fromBottom].
        if (clip.Contains(p)) expected.SetPixel(p.x, p.y, palette[rows[2 - fromBottom][1 + i]]);
      }
    }
    EXPECT_EQ(s, expected) << "band, mono " << (format == Surface::Format::Mono1);
    // A 9 x 3 image with 2 bytes a row is blitted at (0, 1); the origin moves it to (2, 2), and
    // the clip keeps only its first two rows and its columns 1 to 4.
    dc.BlitMono(bits, 9, 3, 2, 0, 1);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 9; ++c) {
        const platform::ui::Point p{c + origin.x, 1 + r + origin.y};
        // Bits run most significant first within each row byte, and a set bit means white.
        const bool white = (bits[r * 2 + c / 8] >> (7 - c % 8)) & 1;
        if (clip.Contains(p))
          expected.SetPixel(p.x, p.y, white ? platform::ui::kWhite : platform::ui::kBlack);
      }
    EXPECT_EQ(s, expected) << "blit, mono " << (format == Surface::Format::Mono1);
  }
}

// A filled rectangle is the same picture as its pixels set one by one: in both forms, for rectangles that
// cross byte boundaries of a 1-bit row, stick out on any side or lie wholly outside.
TEST(Surface, FilledRectangleEqualsItsPixelsSetOneByOne) {
  struct Fill {
    int left, top, right, bottom;
    Colour colour;
  };
  // The cases cross byte boundaries of a 13-pixel 1-bit row, stick out left, top, right and
  // bottom, cover one pixel, lie wholly right of the surface, or have right before left, which
  // draws nothing.
  const Fill fills[] = {{3, 1, 11, 4, 0x202020}, {-4, -2, 2, 9, 0x112233}, {9, 5, 40, 30, 0x404040},
                        {5, 2, 6, 3, 0xC0C0C0},  {20, 0, 25, 3, 0x000000}, {4, 4, 2, 6, 0x000000}};
  for (const Surface::Format format : {Surface::Format::Rgb24, Surface::Format::Mono1}) {
    Surface filled(13, 7, format), expected(13, 7, format);
    filled.Fill(0x808080);
    expected.Fill(0x808080);
    for (const Fill& f : fills) {
      filled.FillRect(f.left, f.top, f.right, f.bottom, f.colour);
      for (int y = f.top; y < f.bottom; ++y)
        for (int x = f.left; x < f.right; ++x) expected.SetPixel(x, y, f.colour);
      // Comparing after each fill reports the first rectangle whose result differs.
      EXPECT_EQ(filled, expected) << f.left << "," << f.top << " mono " << (format == Surface::Format::Mono1);
    }
  }
}

}  // namespace
