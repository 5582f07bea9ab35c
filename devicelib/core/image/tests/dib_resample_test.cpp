// CDib resolution changes: the examples of each rule, sizes and written resolutions, partial blocks at
// the right and top edges, and the 24-bit path checked channel by channel against the 8-bit one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qv6/image/dib.h"

namespace qv6 {
namespace {

using Op = int (CDib::*)();

// Every resolution change.
constexpr Op kResamples[] = {&CDib::HalveSize,
                             &CDib::HalveWidthThirdHeight,
                             &CDib::ThirdSize,
                             &CDib::ThirdHeight,
                             &CDib::DoubleWidthTwoThirdsHeight,
                             &CDib::TwoThirdsSize,
                             &CDib::TwoThirdsHeight,
                             &CDib::TripleWidth,
                             &CDib::ThreeHalvesWidth};

// An 8-bit image from rows given in storage order.
void Make8(CDib& dib, const std::vector<std::vector<int>>& rows) {
  ASSERT_EQ(dib.Create(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 8, 300), 1);
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      dib.GetBits()[y * dib.GetBytesPerLine() + x] = static_cast<uint8_t>(rows[y][x]);
}

std::vector<std::vector<int>> Rows8(const CDib& dib) {
  std::vector<std::vector<int>> rows(dib.GetHeight());
  for (int y = 0; y < dib.GetHeight(); ++y)
    for (int x = 0; x < dib.GetWidth(); ++x) rows[y].push_back(dib.GetBits()[y * dib.GetBytesPerLine() + x]);
  return rows;
}

TEST(DibResample, RuleExamples) {
  struct Case {
    std::string name;
    Op op;
    std::vector<std::vector<int>> in, out;
  };
  const std::vector<Case> cases = {
      // 5 x 5 halves to 2 x 2 from the first 4 x 4 of storage order.
      {"HalveSize",
       &CDib::HalveSize,
       {{0, 4, 8, 12, 99},
        {4, 8, 12, 16, 99},
        {20, 24, 28, 32, 99},
        {24, 28, 32, 37, 99},
        {99, 99, 99, 99, 99}},
       {{4, 12}, {24, 32}}},
      {"HalveWidthThirdHeight", &CDib::HalveWidthThirdHeight, {{0, 6, 1}, {6, 12, 1}, {12, 1, 1}}, {{6}}},
      {"ThirdSize", &CDib::ThirdSize, {{9, 9, 9, 1}, {9, 9, 9, 1}, {9, 9, 8, 1}}, {{8}}},
      {"ThirdHeight", &CDib::ThirdHeight, {{3, 30}, {3, 30}, {4, 31}, {200, 200}}, {{3, 30}}},
      {"TripleWidth", &CDib::TripleWidth, {{0, 30}}, {{0, 10, 20, 30, 30, 30}}},
      {"ThreeHalvesWidth", &CDib::ThreeHalvesWidth, {{0, 10, 40, 50}}, {{0, 5, 10, 40, 45, 50}}},
      // An odd width ends in one pixel from the lone last pixel.
      {"ThreeHalvesWidthOdd", &CDib::ThreeHalvesWidth, {{0, 10, 40}}, {{0, 5, 10, 40}}},
      {"TwoThirdsHeight", &CDib::TwoThirdsHeight, {{1, 2}, {10, 20}, {30, 41}}, {{1, 2}, {20, 30}}},
      // Row 0 of a group from r0, row 1 from r1 and r2; pixel pairs p, mean of p+1 and p+2.
      {"TwoThirdsSize", &CDib::TwoThirdsSize, {{10, 20, 40}, {0, 4, 8}, {2, 6, 10}}, {{10, 30}, {1, 7}}},
      // Width and height 3k + 2: the partial block's single column and row follow the first rule.
      {"TwoThirdsSizePartial",
       &CDib::TwoThirdsSize,
       {{10, 20, 40, 50, 60}, {0, 4, 8, 12, 16}, {2, 6, 10, 14, 18}, {70, 80, 90, 100, 110}, {1, 1, 1, 1, 1}},
       {{10, 30, 50}, {1, 7, 13}, {70, 85, 100}}},
      // The last pixel of a row is its own right neighbour.
      {"DoubleWidthTwoThirdsHeight",
       &CDib::DoubleWidthTwoThirdsHeight,
       {{10, 20}, {0, 40}, {20, 60}},
       {{10, 15, 20, 20}, {10, 30, 50, 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDib dib;
    Make8(dib, c.in);
    ASSERT_EQ((dib.*c.op)(), 1);
    EXPECT_EQ(Rows8(dib), c.out);
  }
}

TEST(DibResample, SizesAndWrittenResolution) {
  struct Case {
    Op op;
    int width, height, dpi;
  };
  // From an 8 x 7 image.
  const Case cases[] = {
      {&CDib::HalveSize, 4, 3, 100},
      {&CDib::HalveWidthThirdHeight, 4, 2, 100},
      {&CDib::ThirdSize, 2, 2, 100},
      {&CDib::ThirdHeight, 8, 2, 100},
      {&CDib::DoubleWidthTwoThirdsHeight, 16, 4, 200},
      {&CDib::TwoThirdsSize, 5, 4, 200},
      {&CDib::TwoThirdsHeight, 8, 4, 200},
      {&CDib::TripleWidth, 24, 7, 200},
      {&CDib::ThreeHalvesWidth, 12, 7, 200},
  };
  for (const auto& c : cases) {
    for (int bits : {8, 24}) {
      CDib dib;
      ASSERT_EQ(dib.Create(8, 7, bits, 300), 1);
      std::memset(dib.GetBits(), 0x5A, dib.GetImageSize());
      ASSERT_EQ((dib.*c.op)(), 1);
      EXPECT_EQ(dib.GetWidth(), c.width);
      EXPECT_EQ(dib.GetHeight(), c.height);
      EXPECT_EQ(dib.GetBitCount(), bits);
      EXPECT_EQ(DpiFromPixelsPerMetre(static_cast<int32_t>(LoadLe32(dib.GetDibPtr() + 24))), c.dpi);
      EXPECT_EQ(DpiFromPixelsPerMetre(static_cast<int32_t>(LoadLe32(dib.GetDibPtr() + 28))), c.dpi);
    }
  }
  for (int bits : {1, 4}) {
    CDib dib;
    ASSERT_EQ(dib.Create(8, 7, bits, 300), 1);
    for (const auto& c : cases) EXPECT_EQ((dib.*c.op)(), 0);
    EXPECT_EQ(dib.GetWidth(), 8);
  }
}

// Each channel of a 24-bit result equals the 8-bit result of that channel alone.
TEST(DibResample, ColourEqualsGreyPerChannel) {
  const int w = 11, h = 8;
  auto sample = [](int x, int y, int c) { return (x * 37 + y * 91 + c * 53 + x * y * 7) & 0xFF; };
  for (Op op : kResamples) {
    CDib colour;
    ASSERT_EQ(colour.Create(w, h, 24, 300), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          colour.GetBits()[y * colour.GetBytesPerLine() + 3 * x + c] = static_cast<uint8_t>(sample(x, y, c));
    ASSERT_EQ((colour.*op)(), 1);
    for (int c = 0; c < 3; ++c) {
      CDib grey;
      ASSERT_EQ(grey.Create(w, h, 8, 300), 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          grey.GetBits()[y * grey.GetBytesPerLine() + x] = static_cast<uint8_t>(sample(x, y, c));
      ASSERT_EQ((grey.*op)(), 1);
      ASSERT_EQ(grey.GetWidth(), colour.GetWidth());
      ASSERT_EQ(grey.GetHeight(), colour.GetHeight());
      for (int y = 0; y < grey.GetHeight(); ++y)
        for (int x = 0; x < grey.GetWidth(); ++x)
          ASSERT_EQ(colour.GetBits()[y * colour.GetBytesPerLine() + 3 * x + c],
                    grey.GetBits()[y * grey.GetBytesPerLine() + x])
              << x << "," << y << " channel " << c;
    }
  }
}

// Each rule written the plain way, one output sample at a time from (row, column, channel) of the source:
// the reference the row-pointer loops must equal on images of every size modulo 2 and 3 with random pixels.
template <class At>
int Reference(int op, const At& at, int y, int x, int sw) {
  const int64_t r0 = int64_t{y / 2} * 3;
  switch (op) {
    case 0:
    case 1:
    case 2:
    case 3: {
      const int bw[] = {2, 2, 3, 1};
      const int bh[] = {2, 3, 3, 3};
      int sum = 0;
      for (int dy = 0; dy < bh[op]; ++dy)
        for (int dx = 0; dx < bw[op]; ++dx) sum += at(int64_t{y} * bh[op] + dy, int64_t{x} * bw[op] + dx);
      return sum / (bw[op] * bh[op]);
    }
    case 4: {  // double width, two thirds height
      const int64_t p = x / 2;
      const int64_t q = std::min<int64_t>(p + 1, sw - 1);
      if (y % 2 == 0) return x % 2 == 0 ? at(r0, p) : (at(r0, p) + at(r0, q)) >> 1;
      return x % 2 == 0 ? (at(r0 + 1, p) + at(r0 + 2, p)) >> 1
                        : (at(r0 + 1, p) + at(r0 + 1, q) + at(r0 + 2, p) + at(r0 + 2, q)) >> 2;
    }
    case 5: {  // two thirds size
      const int64_t p = int64_t{x / 2} * 3;
      if (y % 2 == 0) return x % 2 == 0 ? at(r0, p) : (at(r0, p + 1) + at(r0, p + 2)) >> 1;
      return x % 2 == 0
                 ? (at(r0 + 1, p) + at(r0 + 2, p)) >> 1
                 : (at(r0 + 1, p + 1) + at(r0 + 1, p + 2) + at(r0 + 2, p + 1) + at(r0 + 2, p + 2)) >> 2;
    }
    case 6:  // two thirds height
      return y % 2 == 0 ? at(r0, x) : (at(r0 + 1, x) + at(r0 + 2, x)) >> 1;
    case 7: {  // triple width
      const int64_t p = x / 3;
      const int64_t q = std::min<int64_t>(p + 1, sw - 1);
      const int a = at(y, p);
      const int b = at(y, q);
      return x % 3 == 0 ? a : x % 3 == 1 ? (2 * a + b) / 3 : (a + 2 * b) / 3;
    }
    default: {  // three halves width
      const int64_t p = int64_t{x / 3} * 2;
      const int64_t q = std::min<int64_t>(p + 1, sw - 1);
      const int a = at(y, p);
      const int b = at(y, q);
      return x % 3 == 0 ? a : x % 3 == 1 ? (a + b) >> 1 : b;
    }
  }
}

TEST(DibResample, EqualsThePlainRuleOnRandomImages) {
  uint32_t seed = 12345;
  for (int bits : {8, 24})
    for (int w : {1, 2, 3, 4, 5, 6, 7, 31, 97, 100, 101})
      for (int h : {1, 2, 3, 4, 5, 6, 7, 29, 30, 31}) {
        CDib source;
        ASSERT_EQ(source.Create(w, h, bits, 300), 1);
        for (uint32_t i = 0; i < source.GetImageSize(); ++i) {
          seed = seed * 1103515245u + 12345u;
          source.GetBits()[i] = static_cast<uint8_t>(seed >> 16);
        }
        for (int op = 0; op < 9; ++op) {
          CDib dib;
          ASSERT_EQ(dib.Create(w, h, bits, 300), 1);
          std::memcpy(dib.GetBits(), source.GetBits(), source.GetImageSize());
          ASSERT_EQ((dib.*kResamples[op])(), 1);
          const int channels = bits / 8;
          for (int c = 0; c < channels; ++c) {
            auto at = [&](int64_t y, int64_t x) {
              return int{source.GetBits()[y * source.GetBytesPerLine() + x * channels + c]};
            };
            for (int y = 0; y < dib.GetHeight(); ++y)
              for (int x = 0; x < dib.GetWidth(); ++x)
                ASSERT_EQ(dib.GetBits()[y * dib.GetBytesPerLine() + x * channels + c],
                          Reference(op, at, y, x, w))
                    << "op " << op << " bits " << bits << " size " << w << "x" << h << " at " << x << "," << y
                    << " channel " << c;
          }
        }
      }
}

// The two colour widenings of a window cropped out of a random colour image (an odd width at an odd offset,
// so its rows start mid-word in the source and end in padding) equal the rule on the window.
TEST(DibResample, ColourWideningOfACropEqualsTheRule) {
  const int w = 61, h = 14, x0 = 7, y0 = 2, cw = 43, ch = 9;
  CDib source;
  ASSERT_EQ(source.Create(w, h, 24, 300), 1);
  uint32_t seed = 777;
  for (uint32_t i = 0; i < source.GetImageSize(); ++i) {
    seed = seed * 1103515245u + 12345u;
    source.GetBits()[i] = static_cast<uint8_t>(seed >> 16);
  }
  const struct {
    int op;  // index into kResamples and Reference
    const char* name;
  } cases[] = {{4, "DoubleWidthTwoThirdsHeight"}, {7, "TripleWidth"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDib dib;
    ASSERT_EQ(dib.Create(w, h, 24, 300), 1);
    std::memcpy(dib.GetBits(), source.GetBits(), source.GetImageSize());
    ASSERT_EQ(dib.Crop(x0, x0 + cw - 1, y0, y0 + ch - 1), 1);
    ASSERT_EQ((dib.*kResamples[c.op])(), 1);
    for (int k = 0; k < 3; ++k) {
      auto at = [&](int64_t y, int64_t x) {
        return int{source.GetBits()[(y0 + y) * source.GetBytesPerLine() + (x0 + x) * 3 + k]};
      };
      for (int y = 0; y < dib.GetHeight(); ++y)
        for (int x = 0; x < dib.GetWidth(); ++x)
          ASSERT_EQ(dib.GetBits()[y * dib.GetBytesPerLine() + x * 3 + k], Reference(c.op, at, y, x, cw))
              << x << "," << y << " channel " << k;
    }
  }
}

}  // namespace
}  // namespace qv6
