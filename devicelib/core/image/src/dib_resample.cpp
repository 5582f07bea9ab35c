// The nine resolution changes of CDib. Each is written once over a pixel of C bytes (C = 1 for 8-bit
// grey, 3 for 24-bit colour, averaged channel by channel) and picked by the image's depth; the widening
// ones run row kernels, whose 24-bit rows have a faster twin that gives the same bytes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "qv6/image/dib.h"
#include "resample_rows.h"

namespace qv6 {
namespace {

constexpr int kReducedDpi = 100;
constexpr int kTwoThirdsDpi = 200;

// Every operation takes its row pointers once per output row: the pixel loops then read and write through
// plain pointers, which the compiler keeps in registers (a write through uint8_t* could otherwise alias the
// view's fields and force them to be reloaded for each byte).

// Mean of a bw x bh block for every output pixel.
template <int C>
void BoxMean(const DibView& s, const DibView& d, int bw, int bh) {
  const int div = bw * bh;
  std::vector<int> sums(static_cast<size_t>(d.width) * C);
  for (int y = 0; y < d.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int dy = 0; dy < bh; ++dy) {
      const uint8_t* src = s.Row(int64_t{y} * bh + dy);
      int* sum = sums.data();
      for (int x = 0; x < d.width; ++x, src += bw * C, sum += C)
        for (int dx = 0; dx < bw; ++dx)
          for (int c = 0; c < C; ++c) sum[c] += src[dx * C + c];
    }
    uint8_t* out = d.Row(y);
    const int n = d.width * C;
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(sums[static_cast<size_t>(i)] / div);
  }
}

// One row of the 2 x 2 mean, `width` output pixels from rows a and b: BoxMean's bytes with the block fixed.
// 8-bit rows go four output pixels a word: the four 16-bit lanes of a word take their pixel pair from
// both rows (at most 1020, so no lane carries into the next), and the quarters are gathered into bytes.
template <int C>
void HalfRow(const uint8_t* a, const uint8_t* b, uint8_t* out, int64_t width) {
  int64_t x = 0;
  if constexpr (C == 1 && std::endian::native == std::endian::little) {
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FFu;
    for (; x + 4 <= width; x += 4) {
      uint64_t u = 0;
      uint64_t v = 0;
      std::memcpy(&u, a + 2 * x, sizeof u);
      std::memcpy(&v, b + 2 * x, sizeof v);
      uint64_t m = ((u & kLanes) + (u >> 8 & kLanes) + (v & kLanes) + (v >> 8 & kLanes)) >> 2 & kLanes;
      m = (m | m >> 8) & 0x0000FFFF0000FFFFu;
      const auto packed = static_cast<uint32_t>(m | m >> 16);
      std::memcpy(out + x, &packed, sizeof packed);
    }
  }
  for (; x < width; ++x) {
    for (int c = 0; c < C; ++c) {
      const int64_t i = 2 * x * C + c;
      out[x * C + c] = static_cast<uint8_t>((a[i] + a[i + C] + b[i] + b[i + C]) >> 2);
    }
  }
}

template <int C>
void HalfMean(const DibView& s, const DibView& d) {
  for (int y = 0; y < d.height; ++y)
    HalfRow<C>(s.Row(int64_t{2} * y), s.Row(int64_t{2} * y + 1), d.Row(y), d.width);
}

// The widening kernels of a depth: the rule for 8 bits, the fastest set this processor runs for 24.
template <int C>
const resample::WideningRows& Widening() {
  if constexpr (C == 1)
    return resample::PortableRows8();
  else
    return resample::FastRows24();
}

// Each pixel p gives two: p and the mean with its right neighbour. Groups of three rows give two rows: the
// first from r0, the second from r1 and r2. The last pixel of a row stands in for its missing neighbour.
template <int C>
void DoubleWidthTwoThirdsHeightOp(const DibView& s, const DibView& d) {
  const resample::WideningRows& rows = Widening<C>();
  for (int o = 0; o < d.height; ++o) {
    const int64_t r0 = int64_t{o / 2} * 3;
    if (o % 2 == 0)
      rows.doubleWidth(s.Row(r0), s.width, d.Row(o));
    else
      rows.doubleWidthMean(s.Row(r0 + 1), s.Row(r0 + 2), s.width, d.Row(o));
  }
}

// Each 3x3 block gives 2x2: the first output column and row take pixel p and row r0 as they are, the
// second the mean of the other two. A width or height of 3k + 2 leaves one partial block, whose single
// output pixel or row follows the same first-column or first-row rule.
template <int C>
void TwoThirdsSizeOp(const DibView& s, const DibView& d) {
  const int pairs = d.width / 2;  // whole blocks; an odd width ends in one first-column pixel
  const bool lone = d.width % 2 != 0;
  for (int o = 0; o < d.height; ++o) {
    const int64_t r0 = int64_t{o / 2} * 3;
    uint8_t* out = d.Row(o);
    if (o % 2 == 0) {
      const uint8_t* a = s.Row(r0);
      for (int k = 0; k < pairs; ++k, a += 3 * C, out += 2 * C) {
        for (int c = 0; c < C; ++c) {
          out[c] = a[c];
          out[C + c] = static_cast<uint8_t>((a[C + c] + a[2 * C + c]) >> 1);
        }
      }
      if (lone)
        for (int c = 0; c < C; ++c) out[c] = a[c];
    } else {
      const uint8_t* a1 = s.Row(r0 + 1);
      const uint8_t* a2 = s.Row(r0 + 2);
      for (int k = 0; k < pairs; ++k, a1 += 3 * C, a2 += 3 * C, out += 2 * C) {
        for (int c = 0; c < C; ++c) {
          out[c] = static_cast<uint8_t>((a1[c] + a2[c]) >> 1);
          out[C + c] = static_cast<uint8_t>((a1[C + c] + a1[2 * C + c] + a2[C + c] + a2[2 * C + c]) >> 2);
        }
      }
      if (lone)
        for (int c = 0; c < C; ++c) out[c] = static_cast<uint8_t>((a1[c] + a2[c]) >> 1);
    }
  }
}

// Each group of three rows gives two: r0 as it is, then the mean of r1 and r2.
template <int C>
void TwoThirdsHeightOp(const DibView& s, const DibView& d) {
  const size_t n = static_cast<size_t>(d.width) * C;
  for (int o = 0; o < d.height; ++o) {
    const int64_t r0 = int64_t{o / 2} * 3;
    uint8_t* out = d.Row(o);
    if (o % 2 == 0) {
      std::memcpy(out, s.Row(r0), n);
    } else {
      const uint8_t* a1 = s.Row(r0 + 1);
      const uint8_t* a2 = s.Row(r0 + 2);
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((a1[i] + a2[i]) >> 1);
    }
  }
}

// Each pixel p with right neighbour q gives p, (2p + q) / 3, (p + 2q) / 3; the last pixel is repeated.
template <int C>
void TripleWidthOp(const DibView& s, const DibView& d) {
  const resample::WideningRows& rows = Widening<C>();
  for (int y = 0; y < d.height; ++y) rows.tripleWidth(s.Row(y), s.width, d.Row(y));
}

// Each pixel pair (p, q) gives p, (p + q) / 2, q. An odd width ends in one output pixel from the lone
// last pixel.
template <int C>
void ThreeHalvesWidthOp(const DibView& s, const DibView& d) {
  const int64_t last = s.width - 1;
  for (int y = 0; y < d.height; ++y) {
    const uint8_t* in = s.Row(y);
    uint8_t* out = d.Row(y);
    for (int64_t o = 0; o < d.width; ++o) {
      const int64_t p = (o / 3) * 2;
      const int64_t q = p < last ? p + 1 : last;
      const int64_t k = o % 3;
      for (int c = 0; c < C; ++c) {
        const int a = in[p * C + c];
        const int b = in[q * C + c];
        out[o * C + c] = static_cast<uint8_t>(k == 0 ? a : k == 1 ? (a + b) >> 1 : b);
      }
    }
  }
}

using PixelOp = void (*)(const DibView&, const DibView&);

// An operation's 8-bit and 24-bit instances as one fill step.
template <PixelOp Grey, PixelOp Colour>
void ByDepth(const DibView& s, const DibView& d) {
  if (s.bitCount == 8)
    Grey(s, d);
  else
    Colour(s, d);
}

template <int BW, int BH>
void BoxFill(const DibView& s, const DibView& d) {
  if (s.bitCount == 8)
    BoxMean<1>(s, d, BW, BH);
  else
    BoxMean<3>(s, d, BW, BH);
}

}  // namespace

int CDib::Resample(int mulW, int divW, int mulH, int divH, int dpi, const Fill& fill) {
  const auto view = CheckedView();
  if (!view || (view->bitCount != 8 && view->bitCount != 24)) return 0;
  const int64_t width = int64_t{view->width} * mulW / divW;
  const int64_t height = int64_t{view->height} * mulH / divH;
  return Rebuild(*view, width, height, view->bitCount, dpi, fill);
}

int CDib::HalveSize() {
  return Resample(1, 2, 1, 2, kReducedDpi, [](const DibView& s, const DibView& d) {
    s.bitCount == 8 ? HalfMean<1>(s, d) : HalfMean<3>(s, d);
  });
}
int CDib::HalveWidthThirdHeight() {
  return Resample(1, 2, 1, 3, kReducedDpi, BoxFill<2, 3>);
}
int CDib::ThirdSize() {
  return Resample(1, 3, 1, 3, kReducedDpi, BoxFill<3, 3>);
}
int CDib::ThirdHeight() {
  return Resample(1, 1, 1, 3, kReducedDpi, BoxFill<1, 3>);
}

int CDib::DoubleWidthTwoThirdsHeight() {
  return Resample(2, 1, 2, 3, kTwoThirdsDpi,
                  ByDepth<DoubleWidthTwoThirdsHeightOp<1>, DoubleWidthTwoThirdsHeightOp<3>>);
}
int CDib::TwoThirdsSize() {
  return Resample(2, 3, 2, 3, kTwoThirdsDpi, ByDepth<TwoThirdsSizeOp<1>, TwoThirdsSizeOp<3>>);
}
int CDib::TwoThirdsHeight() {
  return Resample(1, 1, 2, 3, kTwoThirdsDpi, ByDepth<TwoThirdsHeightOp<1>, TwoThirdsHeightOp<3>>);
}
int CDib::TripleWidth() {
  return Resample(3, 1, 1, 1, kTwoThirdsDpi, ByDepth<TripleWidthOp<1>, TripleWidthOp<3>>);
}
int CDib::ThreeHalvesWidth() {
  return Resample(3, 2, 1, 1, kTwoThirdsDpi, ByDepth<ThreeHalvesWidthOp<1>, ThreeHalvesWidthOp<3>>);
}

}  // namespace qv6
