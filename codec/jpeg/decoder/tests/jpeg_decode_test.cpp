// Decoder behaviour on hand-built streams: restart intervals (RSTn order, EOI in place of the last,
// wrong or missing markers), failures classified at markers, progressive scan-header checks, the store
// and scan caps, and the scale and size refusals.
#include "codec/jpeg/decoder/jpeg_decode.h"

#include <gtest/gtest.h>

#include "codec/jpeg/decoder/jpeg_error.h"
#include "jpeg_stream_builder.h"

namespace codec::jpeg::decoder::testing {
namespace {

// Accepts every band through a counting display callback. It returns the JpegError code, or 0 when
// decoding finishes. The band count is stored on both paths, so callers can see how far a failing
// decode got.
int Decode(const Bytes& b, const OutputRequest& req = {}, int* bands = nullptr) {
  MemorySource src(b.data(), b.size());
  int n = 0;
  try {
    DecodeJpeg(src, req, nullptr, [&](int, int, int, int, const uint8_t*) {
      ++n;
      return 0;
    });
  } catch (const JpegError& e) {
    if (bands) *bands = n;
    return e.code;
  }
  if (bands) *bands = n;
  return 0;
}

// The DRI payload is a big-endian 16-bit MCU count: Dri(1) gives {0x00, 0x01}, one MCU per
// interval.
Bytes Dri(uint16_t n) {
  return Segment(0xDD, {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
}

// 16x16 gray: four one-block MCUs, one per interval; each block is "00" padded to 0x3F.
Bytes WithRestarts(const Bytes& data) {
  // With 1x1 sampling a 16 by 16 picture is 2 by 2 blocks, so four MCUs. An interval of 1 expects
  // RST0, RST1 and RST2 between them.
  return Cat({Soi(), kTables, Dri(1), Sof(0xC0, 16, 16, {0x11}), Sos({1}), data});
}

TEST(JpegDecode, RestartIntervals) {
  // The decoder accepts a final RST before EOI, and skips stray bytes and extra 0xFF fill before a
  // marker. A wrong RST number, an APP1 segment, or data ending where a marker should be are
  // restart errors. EOI after two of the four MCUs counts as truncation.
  const Bytes blk = {0x3F};
  const struct {
    const char* name;
    Bytes data;
    int code;
  } cases[] = {
      {"D0 D1 D2 then EOI", Cat({blk, {0xFF, 0xD0}, blk, {0xFF, 0xD1}, blk, {0xFF, 0xD2}, blk, Eoi()}), 0},
      {"a last RST before EOI",
       Cat({blk, {0xFF, 0xD0}, blk, {0xFF, 0xD1}, blk, {0xFF, 0xD2}, blk, {0xFF, 0xD3}, Eoi()}), 0},
      {"padding before RST",
       Cat({blk, {0x12, 0xFF, 0xFF, 0xD0}, blk, {0xFF, 0xD1}, blk, {0xFF, 0xD2}, blk, Eoi()}), 0},
      {"wrong number", Cat({blk, {0xFF, 0xD0}, blk, {0xFF, 0xD5}, blk, {0xFF, 0xD2}, blk, Eoi()}),
       kErrRestart},
      {"another marker", Cat({blk, {0xFF, 0xD0}, blk, Segment(0xE1, {0}), blk, Eoi()}), kErrRestart},
      {"data ends", Cat({blk, {0xFF, 0xD0}, blk}), kErrRestart},
      {"EOI too early", Cat({blk, {0xFF, 0xD0}, blk, Eoi()}), kErrTruncated},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(WithRestarts(c.data)), c.code) << c.name;

  // Without a restart interval: a block failing at an RST is 23, at EOI or the end of data 9.
  Bytes four = {0x00};  // four blocks "00" each
  // 0x00 packs four two-bit "00" blocks into one byte. 0x0F completes two blocks and then leaves
  // only 1111 bits, so the third block fails on the following marker or at the end of the data.
  Bytes base = Cat({Soi(), kTables, Sof(0xC0, 16, 16, {0x11}), Sos({1})});
  EXPECT_EQ(Decode(Cat({base, four, Eoi()})), 0);
  EXPECT_EQ(Decode(Cat({base, {0x0F}, {0xFF, 0xD0}, Eoi()})), kErrUnexpectedRestart);
  EXPECT_EQ(Decode(Cat({base, {0x0F}, Eoi()})), kErrTruncated);
  EXPECT_EQ(Decode(Cat({base, {0x0F}})), kErrTruncated);
}

// A 32 by 32 picture has 16 one-block MCUs, so 15 RSTs. The i & 7 numbering wraps from D7 back to
// D0. Four bands are expected, one per eight-row MCU row.
TEST(JpegDecode, RestartIntervalsAcrossEightMarkers) {
  Bytes data;
  for (int i = 0; i < 15; ++i) {
    data.push_back(0x3F);
    data.push_back(0xFF);
    data.push_back(static_cast<uint8_t>(0xD0 + (i & 7)));
  }
  data.push_back(0x3F);
  Bytes b = Cat({Soi(), kTables, Dri(1), Sof(0xC0, 32, 32, {0x11}), Sos({1}), data, Eoi()});
  int bands = 0;
  EXPECT_EQ(Decode(b, {}, &bands), 0);
  EXPECT_EQ(bands, 4);
}

// Builds an 8 by 8 progressive frame, one component by default, followed by the given scans
// verbatim and EOI.
Bytes Progressive(std::initializer_list<Bytes> scans, std::initializer_list<uint8_t> sampling = {0x11}) {
  Bytes b = Cat({Soi(), kTables, Sof(0xC2, 8, 8, sampling)});
  for (const Bytes& s : scans) b.insert(b.end(), s.begin(), s.end());
  return Cat({b, Eoi()});
}

// The Sos arguments are components, Ss, Se, then the byte holding Ah in the high nibble and Al in
// the low nibble. DC scans must have Se = 0, and AC scans a single component with 1 <= Ss <= Se <=
// 63. A refinement needs Al = Ah - 1. A DC refinement after a first scan with Al 0 refers to a bit
// that has already been sent.
TEST(JpegDecode, ProgressiveScanChecks) {
  const Bytes dc_first = Cat({Sos({1}, 0, 0, 0x00), {0x7F}});
  const Bytes ac_first = Cat({Sos({1}, 1, 63, 0x00), {0x7F}});
  const struct {
    const char* name;
    Bytes stream;
    int code;
  } cases[] = {
      {"DC then AC", Progressive({dc_first, ac_first}), 0},
      {"two-component AC scan", Progressive({Cat({Sos({1, 2}, 1, 63, 0), {0x7F}})}, {0x11, 0x11, 0x11}),
       kErrScanParams},
      {"DC scan ending at 5", Progressive({Cat({Sos({1}, 0, 5, 0), {0x7F}})}), kErrScanParams},
      {"AC band reversed", Progressive({dc_first, Cat({Sos({1}, 9, 3, 0), {0x7F}})}), kErrScanParams},
      {"AC past 63", Progressive({dc_first, Cat({Sos({1}, 1, 64, 0), {0x7F}})}), kErrScanParams},
      {"Ah 2 with Al 0", Progressive({Cat({Sos({1}, 0, 0, 0x20), {0x7F}})}), kErrScanParams},
      {"Al 9", Progressive({Cat({Sos({1}, 0, 0, 0x09), {0x7F}})}), kErrScanParams},
      {"second DC first scan", Progressive({dc_first, dc_first}), kErrScanParams},
      {"DC refinement of a delivered bit", Progressive({dc_first, Cat({Sos({1}, 0, 0, 0x10), {0x7F}})}),
       kErrScanParams},
      {"no scan", Progressive({}), kErrEoiBeforeFrame},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.stream), c.code) << c.name;

  // In a DHT table byte, the high nibble is the class: 0x10 defines only AC table 0, and 0x00 only
  // DC table 0. Each stream therefore lacks the table one of its scans needs.
  Bytes no_dc = Cat({Soi(), Dqt(), DhtSingle(0x10), Sof(0xC2, 8, 8, {0x11}), dc_first, Eoi()});
  EXPECT_EQ(Decode(no_dc), kErrNoDcTable);
  Bytes no_ac = Cat({Soi(), Dqt(), DhtSingle(0x00), Sof(0xC2, 8, 8, {0x11}), dc_first, ac_first, Eoi()});
  EXPECT_EQ(Decode(no_ac), kErrNoAcTable);
}

TEST(JpegDecode, ProgressiveCaps) {
  // The store keeps the 16-bit MCU count of the callers' callbacks: 65536 MCUs or more are refused.
  Bytes large = Cat({Soi(), kTables, Sof(0xC2, 2048, 2048, {0x11}), Sos({1}, 0, 0, 0), {0x7F}, Eoi()});
  EXPECT_EQ(Decode(large), kErrMemory);
  Bytes fits =
      Cat({Soi(), kTables, Sof(0xC2, 2048, 2040, {0x11}), Sos({1}, 0, 0, 0), Bytes(64, 0x00), Eoi()});
  EXPECT_NE(Decode(fits), kErrMemory);
  // At most 1000 scans.
  Bytes many = Cat({Soi(), kTables, Sof(0xC2, 8, 8, {0x11}), Sos({1}, 0, 0, 0), {0x7F}});
  for (int i = 0; i < 1000; ++i) many = Cat({many, Sos({1}, 1, 63, 0), {0x7F}});
  EXPECT_EQ(Decode(Cat({many, Eoi()})), kErrScanParams);
}

// Scales other than 2048 are accepted on their own (16384, 256, 1000), but 1500 against 2048 is
// refused, with a separate code for each axis. A window start of 64 lies past the last row or
// column of a 64-pixel picture, while 63 is still inside.
TEST(JpegDecode, ScaleAndSizeRefusals) {
  Bytes gray = MinimalGray(64, 64);
  const struct {
    uint16_t xs, ys, top, left;
    int code;
  } cases[] = {
      {2048, 1500, 0, 0, kErrScaleY},
      {1500, 2048, 0, 0, kErrScaleX},
      {2048, 2048, 64, 0, kErrWindow},
      {2048, 2048, 0, 64, kErrWindow},
      {2048, 2048, 63, 63, 0},
      {16384, 16384, 0, 0, 0},
      {256, 256, 0, 0, 0},
      {1000, 1000, 0, 0, 0},
  };
  for (const auto& c : cases) {
    OutputRequest req;
    req.xscale = c.xs;
    req.yscale = c.ys;
    req.top = c.top;
    req.left = c.left;
    EXPECT_EQ(Decode(gray, req), c.code) << c.xs << " " << c.ys << " " << c.top << " " << c.left;
  }
  // Output wider than 65535 pixels.
  Bytes wide = Cat({Soi(), kTables, Sof(0xC0, 9000, 8, {0x11}), Sos({1}), Bytes(2250, 0x00), Eoi()});
  OutputRequest x8;
  x8.xscale = 16384;
  EXPECT_EQ(Decode(wide, x8), kErrTooLarge);
}

}  // namespace
}  // namespace codec::jpeg::decoder::testing
