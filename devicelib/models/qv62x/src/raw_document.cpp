// Raw document data of the QV62x: counts, the host jam check and the extraction of a side's lines.
#include "qv6/qv62x/raw_document.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qv6::qv62x {
namespace {

constexpr uint64_t kEntryLine = 60;        // grey lines before the entry test starts
constexpr uint64_t kEntryColourLine = 30;  // colour lines
constexpr int kWindowMargin = 10;

// Pixels of `side` on raw line `line` above their threshold, in the window; channel 0 grey, 1..3 colour.
unsigned PaperPixels(const RawDocument& raw, uint64_t line, int side, const JamSide& s, int channel) {
  std::span<const uint8_t> t = s.thresholds[channel];
  const int64_t limit =
      std::min<int64_t>(static_cast<int64_t>(raw.counts.pixels), static_cast<int64_t>(t.size()));
  const int64_t first = std::max<int64_t>(s.lineStart + kWindowMargin + 1, 0);
  const int64_t end = std::min<int64_t>(s.lineEnd - kWindowMargin, limit);  // exclusive
  unsigned n = 0;
  for (int64_t j = first; j < end; ++j) {
    if (raw.At(line, static_cast<uint64_t>(j), side) > t[static_cast<size_t>(j)]) ++n;
  }
  return n;
}

// Whether either side shows paper on raw line `line` (+ `sideOffset` per side) in any tested channel.
bool ShowsPaper(const RawDocument& raw, int colourMode, uint64_t frontLine, uint64_t rearLine, unsigned trip,
                const JamSide& front, const JamSide& rear) {
  const uint64_t total = raw.counts.TotalLines();
  const int planes = colourMode != 0 ? 3 : 1;
  for (int c = 0; c < planes; ++c) {
    const int channel = colourMode != 0 ? 1 + c : 0;
    if (frontLine + c < total && PaperPixels(raw, frontLine + c, 0, front, channel) > trip) return true;
    if (rearLine + c < total && PaperPixels(raw, rearLine + c, 1, rear, channel) > trip) return true;
  }
  return false;
}

// The even-numbered bytes of a little-endian word, in their order, in its low half.
uint64_t EvenBytes(uint64_t w) {
  w &= 0x00FF00FF00FF00FFu;
  w = (w | w >> 8) & 0x0000FFFF0000FFFFu;
  return (w | w >> 16) & 0x00000000FFFFFFFFu;
}

// Copies in[0], in[2], ... in[2 * (n - 1)] to out: one side's bytes, which alternate with the other side's.
// Eight at a time from two words: a copy byte by byte was most of the extraction's time. A word never
// reaches past in[2 * (n - 1)], so the other side's last byte of a run at the end of the data is never
// read.
void TakeEveryOther(const uint8_t* in, uint8_t* out, uint64_t n) {
  uint64_t j = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; j + 8 < n; j += 8) {
      uint64_t lo = 0;
      uint64_t hi = 0;
      std::memcpy(&lo, in + 2 * j, sizeof lo);
      std::memcpy(&hi, in + 2 * j + 8, sizeof hi);
      const uint64_t v = EvenBytes(lo) | EvenBytes(hi) << 32;
      std::memcpy(out + j, &v, sizeof v);
    }
  }
  for (; j < n; ++j) out[j] = in[2 * j];
}

}  // namespace

bool RawCounts::Acceptable() const {
  // Each count is 16 bits from the device, so the product fits 64 bits easily.
  const uint64_t pairs = Pairs();
  return pairs != 0 && pairs <= kMaxRawPairs;
}

uint64_t FirstLine(const RawCounts& counts, bool laterSensor) {
  return counts.leadIn + (laterSensor ? counts.distance : 0);
}

JamResult CheckJam(const RawDocument& raw, int colourMode, unsigned count, unsigned step, unsigned tripPixels,
                   const JamSide& front, const JamSide& rear, JamReason* reason) {
  if (reason != nullptr) *reason = JamReason::kNone;
  const RawCounts& c = raw.counts;
  const bool colour = colourMode != 0;
  // Lines are counted in colour lines of three raw lines each in colour.
  const uint64_t unit = colour ? 3 : 1;
  const uint64_t stride = colour ? step / 2 : step;
  const uint64_t trailing = c.trailing / unit;
  if (step == 0 || c.trailing == 0 || trailing < uint64_t{count} * stride || stride == 0) {
    return JamResult::kNotEnoughData;
  }
  if (!raw.read || raw.bytes.size() < c.Bytes() || c.pixels == 0) return JamResult::kNotEnoughData;

  // Entry: from line 60 (colour line 30) of the document, some line must show paper.
  const uint64_t documentLines = c.lines / unit;
  const uint64_t start = colour ? kEntryColourLine : kEntryLine;
  const uint64_t from = documentLines > start ? start : 0;
  bool entered = false;
  for (uint64_t i = from; i < documentLines && !entered; ++i) {
    entered = ShowsPaper(raw, colourMode, FirstLine(c, front.later) + i * unit,
                         FirstLine(c, rear.later) + i * unit, tripPixels, front, rear);
  }
  if (!entered) {
    if (reason != nullptr) *reason = JamReason::kNotEntered;
    return JamResult::kJam;
  }
  // Exit: the last lines of the trailing empty track must be clear on both sides.
  const uint64_t total = c.TotalLines();
  const uint64_t back = uint64_t{count} * stride * unit;
  for (unsigned k = 0; k < count; ++k) {
    const uint64_t line = total - back + uint64_t{k} * stride * unit;
    if (ShowsPaper(raw, colourMode, line, line, tripPixels, front, rear)) {
      if (reason != nullptr) *reason = JamReason::kNotExited;
      return JamResult::kJam;
    }
  }
  return JamResult::kClear;
}

std::vector<uint8_t> ExtractSide(const RawDocument& raw, int side, int colourMode, bool laterSensor,
                                 int* lineCount, bool colourTwice) {
  *lineCount = 0;
  const RawCounts& c = raw.counts;
  const uint64_t first = FirstLine(c, laterSensor);
  const uint64_t p = c.pixels;
  if (!raw.read || p == 0 || raw.bytes.size() < c.Bytes() || first + c.lines > c.TotalLines()) return {};
  std::vector<uint8_t> out;
  const uint8_t* bytes = raw.bytes.data() + static_cast<uint64_t>(side);
  if (colourMode == 0) {
    // The side's lines follow each other in the data: one run of N * P of its bytes.
    out.resize(c.lines * p);
    TakeEveryOther(bytes + 2 * first * p, out.data(), c.lines * p);
    *lineCount = static_cast<int>(c.lines);
    return out;
  }
  const uint64_t colourLines = c.lines / 3;
  const uint64_t copies = colourTwice ? 2 : 1;
  out.resize(copies * colourLines * 3 * p);
  for (uint64_t i = 0; i < colourLines; ++i) {
    uint8_t* line = out.data() + copies * i * 3 * p;
    for (uint64_t plane = 0; plane < 3; ++plane) {
      TakeEveryOther(bytes + 2 * (first + 3 * i + plane) * p, line + plane * p, p);
    }
    if (colourTwice) std::memcpy(line + 3 * p, line, 3 * p);
  }
  *lineCount = static_cast<int>(copies * colourLines);
  return out;
}

}  // namespace qv6::qv62x
