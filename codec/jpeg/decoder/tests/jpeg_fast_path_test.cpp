// The decoder's fast paths against what they must reproduce exactly. Decoded output of fixed streams is
// pinned by checksum: the entropy decoder, the bit reader and the output stages are tuned for speed, and
// every sample they deliver must stay what it was. The streams cover long Huffman codes and large
// coefficients (quality 97-99), restart intervals, 4:2:0 / 4:2:2 / 4:4:4 sampling, optimised tables,
// progressive and non-interleaved scans; damaged copies (truncated, bytes overwritten) pin the error code
// and the bands delivered before it as well. The bit reader, which takes whole words where it can, is
// held to a byte-by-byte model of T.81 F.2.2.5 and B.1.1.5 over streams dense in 0xFF bytes and markers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "codec/jpeg/cpu_features.h"
#include "codec/jpeg/decoder/jpeg_bit_reader.h"
#include "codec/jpeg/decoder/jpeg_decode.h"
#include "codec/jpeg/decoder/jpeg_error.h"
#include "codec/jpeg/decoder/jpeg_simd.h"

namespace codec::jpeg::decoder {
namespace {

// The build names this folder: __FILE__ may be relative when a compiler cache rewrites paths.
const std::filesystem::path kHere = ZC_JPEGDEC_TEST_DIR;

std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// FNV-1a over every band (its rectangle and bytes) and the final error code.
class Checksum {
 public:
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001B3ull;
  }
  void Add(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      const uint8_t b = static_cast<uint8_t>(v >> (8 * i));
      Add(&b, 1);
    }
  }
  void Add(int v) { Add(static_cast<uint32_t>(v), 4); }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
};

uint64_t DecodeChecksum(const std::vector<uint8_t>& jpeg, const OutputRequest& req) {
  const uint8_t kind = req.kind;
  Checksum sum;
  int channels = 1;
  int error = 0;
  DisplaySink sink = [&](int c0, int r0, int c1, int r1, const uint8_t* rows) {
    sum.Add(c0);
    sum.Add(r0);
    sum.Add(c1);
    sum.Add(r1);
    sum.Add(rows, static_cast<size_t>(c1 - c0) * (r1 - r0) * channels);
    return 0;
  };
  try {
    MemorySource info_src(jpeg.data(), jpeg.size());
    channels = ReadJpegInfo(info_src).components > 1 && kind == kKindRgb ? 3 : 1;
    MemorySource src(jpeg.data(), jpeg.size());
    DecodeJpeg(src, req, nullptr, sink);
  } catch (const JpegError& e) {
    error = e.code;
  }
  sum.Add(error);
  return sum.value();
}

uint64_t DecodeChecksum(const std::vector<uint8_t>& jpeg, uint8_t kind, uint16_t scale) {
  OutputRequest req;
  req.kind = kind;
  req.xscale = req.yscale = scale;
  return DecodeChecksum(jpeg, req);
}

struct Request {
  uint8_t kind;
  uint16_t scale;
};

// Every stream decoded as RGB at full size, as gray, and at 1/2, 1/8 and 2x, folded into one value.
constexpr Request kScales[] = {
    {kKindRgb, 2048}, {kKindGray, 2048}, {kKindRgb, 1024}, {kKindRgb, 256}, {kKindRgb, 4096}};
// Quarter scale, RGB and gray, pinned on its own (it has a reduced transform of its own).
constexpr Request kQuarter[] = {{kKindRgb, 512}, {kKindGray, 512}};

uint64_t StreamChecksum(const std::vector<uint8_t>& jpeg, std::span<const Request> requests = kScales) {
  Checksum all;
  for (const auto& r : requests) {
    const uint64_t v = DecodeChecksum(jpeg, r.kind, r.scale);
    all.Add(v, 8);
  }
  return all.value();
}

// Damaged copies: cut at a few points of the entropy data, and runs of bytes overwritten with values that
// are or imitate markers.
std::vector<std::vector<uint8_t>> DamagedCopies(const std::vector<uint8_t>& jpeg) {
  std::vector<std::vector<uint8_t>> copies;
  for (int cut = 1; cut <= 4; ++cut) {
    copies.emplace_back(jpeg.begin(),
                        jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * (4 + cut) / 9));
  }
  const uint8_t patterns[][2] = {{0xFF, 0xD3}, {0xFF, 0xD9}, {0xFF, 0xFF}, {0x00, 0xFF}, {0xA5, 0x3C}};
  uint32_t seed = 99;
  for (const auto& p : patterns) {
    std::vector<uint8_t> t = jpeg;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      const size_t at = t.size() / 2 + (seed >> 8) % (t.size() / 2 - 2);
      t[at] = p[0];
      t[at + 1] = p[1];
    }
    copies.push_back(std::move(t));
  }
  return copies;
}

uint64_t DamagedChecksum(const std::vector<uint8_t>& jpeg, std::span<const Request> requests = kScales) {
  Checksum all;
  for (const std::vector<uint8_t>& t : DamagedCopies(jpeg)) all.Add(StreamChecksum(t, requests), 8);
  return all.value();
}

struct Pinned {
  const char* file;
  uint64_t intact;
  uint64_t damaged;
};

const Pinned kPinned[] = {
    {"data/gray_q97_restart.jpg", 0x12148C5914C4FDC3ull, 0xA89AB8B0FB49063Aull},
    {"data/gray_q97.jpg", 0x877DC4D3C0CC59AFull, 0x9439996AFB1B0274ull},
    {"data/gray_q75.jpg", 0xDF99BF01C656F243ull, 0xA655869B4706E2C2ull},
    {"data/colour_420_q75.jpg", 0xC8A4173877678219ull, 0x400678BE5F7043C6ull},
    {"data/colour_444_q99_restart.jpg", 0xC92BBAAE7D185E97ull, 0xC357BE3DED6992B6ull},
    {"data/colour_422_q60_optimized.jpg", 0x8D4F6CD1CFFE321Dull, 0xEF12DDB53DD1355Full},
    {"../fuzz/corpus/baseline_420.jpg", 0x44354F1924609F71ull, 0xBC45673FB4E6B103ull},
    {"../fuzz/corpus/baseline_422_restart.jpg", 0x708E2E9B5115AB59ull, 0x26B98C17FA880DD6ull},
    {"../fuzz/corpus/noninterleaved.jpg", 0xD04DFCB1ABC2C8C5ull, 0xD49EA4E7FA12A1B0ull},
    {"../fuzz/corpus/progressive_444_restart.jpg", 0xD86515C7F4B9EB72ull, 0xD82357512A64152Cull},
    {"../fuzz/corpus/progressive_gray.jpg", 0xC2DE663194C71E25ull, 0xA31EEBD55524EE86ull},
};

// The entropy-coded bits as T.81 defines them, one byte at a time: FF 00 is a data byte 0xFF, the first
// FF of FF FF is a fill byte, any other FF xx is a marker, after which (and after the data) come one-bits.
std::vector<int> ModelBits(const std::vector<uint8_t>& d, size_t total) {
  std::vector<int> out;
  size_t i = 0;
  while (out.size() < total && i < d.size()) {
    uint8_t b = d[i];
    if (b == 0xFF) {
      if (i + 1 >= d.size()) break;
      if (d[i + 1] == 0xFF) {
        ++i;
        continue;
      }
      if (d[i + 1] != 0x00) break;
      i += 2;
    } else {
      ++i;
    }
    for (int k = 7; k >= 0; --k) out.push_back((b >> k) & 1);
  }
  out.resize(std::max(out.size(), total), 1);
  out.resize(total);
  return out;
}

TEST(JpegFastPath, BitReaderMatchesTheByteModel) {
  uint32_t seed = 5;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 300; ++round) {
    // Mostly plain bytes, with stuffed 0xFF, fill bytes and (sometimes) a marker at random places.
    std::vector<uint8_t> d(20 + next() % 200);
    const uint32_t ff_rate = 2 + next() % 40;
    for (size_t i = 0; i < d.size(); ++i) {
      d[i] = static_cast<uint8_t>(next() & 0xFF);
      if (d[i] == 0xFF) d[i] = 0xFE;
      if (next() % ff_rate == 0 && i + 1 < d.size()) {
        const uint32_t kind = next() % 8;
        d[i] = 0xFF;
        d[i + 1] = kind < 5 ? 0x00 : (kind < 7 ? 0xFF : static_cast<uint8_t>(0xD0 + next() % 10));
        ++i;
      }
    }
    const size_t total = d.size() * 8 + 100;
    const std::vector<int> model = ModelBits(d, total);
    MemorySource src(d.data(), d.size());
    InputWindow win(src, 16 + next() % 48);  // small windows refill often
    BitReader br(win);
    size_t at = 0;
    while (at + 32 <= total) {
      const int n = 1 + static_cast<int>(next() % 24);
      const uint32_t got = br.Get(n);
      for (int k = 0; k < n; ++k) {
        ASSERT_EQ(static_cast<int>((got >> (n - 1 - k)) & 1), model[at + k])
            << "round " << round << " bit " << at + k;
      }
      at += static_cast<size_t>(n);
      ASSERT_LE(win.pos(), win.fill());
    }
  }
}

TEST(JpegFastPath, DecodedSamplesStayAsPinned) {
  for (const Pinned& p : kPinned) {
    const std::vector<uint8_t> jpeg = ReadFile(kHere / p.file);
    ASSERT_GT(jpeg.size(), 100u) << p.file;
    const uint64_t intact = StreamChecksum(jpeg);
    const uint64_t damaged = DamagedChecksum(jpeg);
    EXPECT_EQ(intact, p.intact) << p.file;
    EXPECT_EQ(damaged, p.damaged) << p.file;
  }
}

// The colour streams at a quarter: every sample there comes from the reduced transform, each block
// transformed as soon as it is decoded.
const Pinned kQuarterPinned[] = {
    {"data/gray_q97.jpg", 0xF3168A8168E572C5ull, 0x9B647AB3D7FBC5D1ull},
    {"data/gray_q75.jpg", 0x45E872478E480325ull, 0xB1E830C2724494A0ull},
    {"data/colour_420_q75.jpg", 0xD8530C31C53A945Cull, 0x69A89638CCFB96AAull},
    {"data/colour_444_q99_restart.jpg", 0xDB5326A333B1F9BFull, 0x0BE5903C8C695701ull},
    {"data/colour_422_q60_optimized.jpg", 0x1B75A6BB36592057ull, 0xDFA1043FA3B2DD01ull},
    {"../fuzz/corpus/baseline_422_restart.jpg", 0x6D5428251F6AE1C7ull, 0xE16289E2FD974270ull},
    {"../fuzz/corpus/noninterleaved.jpg", 0xED355670171AC705ull, 0x4027A7665D96ED52ull},
};

TEST(JpegFastPath, QuarterScaleSamplesStayAsPinned) {
  for (const Pinned& p : kQuarterPinned) {
    const std::vector<uint8_t> jpeg = ReadFile(kHere / p.file);
    ASSERT_GT(jpeg.size(), 100u) << p.file;
    EXPECT_EQ(StreamChecksum(jpeg, kQuarter), p.intact) << p.file;
    EXPECT_EQ(DamagedChecksum(jpeg, kQuarter), p.damaged) << p.file;
  }
}

// What a whole-picture decode delivered: each band's first row and rows (packed), and the error it ended
// with (0 for none).
struct Delivered {
  std::vector<int> first_row;
  std::vector<std::vector<uint8_t>> rows;
  int width = 0;
  int error = 0;
};

Delivered DecodeBands(const std::vector<uint8_t>& jpeg, uint8_t kind, uint16_t scale, int channels) {
  Delivered d;
  OutputRequest req;
  req.kind = kind;
  req.xscale = req.yscale = scale;
  DisplaySink sink = [&](int c0, int r0, int c1, int r1, const uint8_t* rows) {
    d.width = c1 - c0;
    d.first_row.push_back(r0);
    d.rows.emplace_back(rows, rows + static_cast<size_t>(c1 - c0) * (r1 - r0) * channels);
    return 0;
  };
  try {
    MemorySource src(jpeg.data(), jpeg.size());
    DecodeJpeg(src, req, nullptr, sink);
  } catch (const JpegError& e) {
    d.error = e.code;
  }
  return d;
}

// A quarter-scale decode keeps exactly the full-size decode's samples at every fourth row and column (its
// transforms keep the full transform's samples, chroma included, and no up-sampling blends): band for band
// over odd sizes, every sampling and restart intervals, and on damaged streams the same bands before the
// same error. Independent of the pinned values, so it also holds the order in which quarter-scale blocks
// are decoded and placed to what a whole-MCU decode gives.
TEST(JpegFastPath, QuarterScaleKeepsTheFullSizeSamples) {
  for (const char* file :
       {"data/colour_420_wide.jpg", "data/colour_422_q60_optimized.jpg", "data/colour_444_q99_restart.jpg",
        "data/gray_q97_restart.jpg", "../fuzz/corpus/baseline_422_restart.jpg"}) {
    const std::vector<uint8_t> jpeg = ReadFile(kHere / file);
    ASSERT_GT(jpeg.size(), 100u) << file;
    MemorySource info_src(jpeg.data(), jpeg.size());
    const bool colour = ReadJpegInfo(info_src).components > 1;
    std::vector<std::vector<uint8_t>> streams = DamagedCopies(jpeg);
    streams.insert(streams.begin(), jpeg);
    for (size_t s = 0; s < streams.size(); ++s) {
      for (uint8_t kind : {kKindRgb, kKindGray}) {
        const int ch = colour && kind == kKindRgb ? 3 : 1;
        const Delivered full = DecodeBands(streams[s], kind, 2048, ch);
        const Delivered quarter = DecodeBands(streams[s], kind, 512, ch);
        const std::string where =
            std::string(file) + " stream " + std::to_string(s) + " kind " + std::to_string(kind);
        ASSERT_EQ(quarter.error, full.error) << where;
        ASSERT_EQ(quarter.rows.size(), full.rows.size()) << where;
        if (full.rows.empty()) continue;
        ASSERT_EQ(quarter.width, (full.width + 3) / 4) << where;
        int mismatches = 0;
        for (size_t b = 0; b < full.rows.size(); ++b) {
          ASSERT_EQ(quarter.first_row[b] * 4, full.first_row[b]) << where << " band " << b;
          const int full_rows = static_cast<int>(full.rows[b].size()) / (full.width * ch);
          const int rows = static_cast<int>(quarter.rows[b].size()) / (quarter.width * ch);
          ASSERT_EQ(rows, (full_rows + 3) / 4) << where << " band " << b;
          for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < quarter.width; ++x) {
              for (int k = 0; k < ch; ++k) {
                const size_t q = (static_cast<size_t>(r) * quarter.width + x) * ch + k;
                const size_t f = (static_cast<size_t>(4 * r) * full.width + 4 * x) * ch + k;
                mismatches += quarter.rows[b][q] != full.rows[b][f];
              }
            }
          }
        }
        EXPECT_EQ(mismatches, 0) << where;
      }
    }
  }
}

// The portable loops, forced by the environment switch, give the pinned samples too; and with colour
// offsets and gains and windows that start on the second pixel of a chroma pair (the paths the AVX2
// loops leave to the portable ones) both sets give the same samples.
TEST(JpegFastPath, PortableLoopsGiveTheSameSamples) {
  struct Forced {
    Forced() { setenv(kForceScalarEnv, "1", 1); }
    ~Forced() { unsetenv(kForceScalarEnv); }
  };
  {
    Forced forced;
    for (const Pinned& p : kPinned) {
      const std::vector<uint8_t> jpeg = ReadFile(kHere / p.file);
      EXPECT_EQ(StreamChecksum(jpeg), p.intact) << p.file;
      EXPECT_EQ(DamagedChecksum(jpeg), p.damaged) << p.file;
    }
    for (const Pinned& p : kQuarterPinned)
      EXPECT_EQ(StreamChecksum(ReadFile(kHere / p.file), kQuarter), p.intact) << p.file;
    EXPECT_FALSE(UseAvx2());  // the decodes above ran the portable loops
  }
  std::vector<OutputRequest> requests;
  for (int left : {0, 1, 3}) {
    for (int adjust = 0; adjust < 3; ++adjust) {
      OutputRequest r;
      r.left = static_cast<uint16_t>(left);
      r.top = static_cast<uint16_t>(left * 2);
      if (adjust == 1) r.adjust.offset = {0, 0, -40, 0};
      if (adjust == 2) r.adjust.gain = {0, 0, 2500, 0};
      requests.push_back(r);
      r.xscale = r.yscale = 1024;
      requests.push_back(r);
    }
  }
  for (const char* file : {"data/colour_420_q75.jpg", "data/colour_422_q60_optimized.jpg",
                           "data/colour_444_q99_restart.jpg", "../fuzz/corpus/progressive_444_restart.jpg"}) {
    const std::vector<uint8_t> jpeg = ReadFile(kHere / file);
    for (size_t i = 0; i < requests.size(); ++i) {
      const uint64_t chosen = DecodeChecksum(jpeg, requests[i]);
      Forced forced;
      EXPECT_EQ(DecodeChecksum(jpeg, requests[i]), chosen) << file << " request " << i;
    }
  }
}

struct Window {
  uint16_t left, top, width, height;
};

OutputRequest WindowRequest(uint8_t kind, const uint16_t scale[2], const Window& w) {
  OutputRequest r;
  r.kind = kind;
  r.xscale = scale[0];
  r.yscale = scale[1];
  r.left = w.left;
  r.top = w.top;
  r.width = w.width;
  r.height = w.height;
  return r;
}

// Windows and scales over a 4:2:0 picture wider than the output stage's column tiles, with an odd width
// and height (613 x 53; made with cjpeg -quality 80 -sample 2x2, and -progressive, from a generated
// picture; the two give the same coefficients): every scale the stores have, unequal axes, the scales whose
// stores write less or more than the nominal size (5000 and 460), windows that start inside a chroma pair,
// inside a tile, on the last tile and on one pixel, gray, exchanged chroma and colour adjustments. Pinned
// from the band planes that held a whole MCU row; the portable loops give the same.
uint64_t WindowsChecksum(const std::vector<uint8_t>& jpeg) {
  constexpr Window kWindows[] = {
      {0, 0, 0, 0}, {37, 5, 301, 31}, {130, 16, 0, 0}, {3, 1, 1, 1}, {600, 40, 0, 0}};
  constexpr uint16_t kScalePairs[][2] = {{2048, 2048}, {1024, 1024}, {512, 512},   {256, 256},
                                         {4096, 4096}, {1024, 2048}, {5000, 5000}, {460, 460}};
  Checksum all;
  for (uint8_t kind : {kKindRgb, kKindRgbSwap, kKindGray}) {
    for (const auto& s : kScalePairs) {
      for (const Window& w : kWindows) {
        all.Add(DecodeChecksum(jpeg, WindowRequest(kind, s, w)), 8);
      }
    }
  }
  for (int adjust = 0; adjust < 3; ++adjust) {
    for (uint16_t scale : {2048, 1024}) {
      OutputRequest r;
      r.left = 5;
      r.top = 3;
      r.xscale = r.yscale = scale;
      if (adjust == 0) r.adjust.offset = {0, 0, -40, 0};
      if (adjust == 1) r.adjust.gain = {0, 0, 2500, 0};
      if (adjust == 2) {
        r.kind = kKindGray;
        r.adjust.gain = {1800, 0, 0, 0};
      }
      all.Add(DecodeChecksum(jpeg, r), 8);
    }
  }
  return all.value();
}

TEST(JpegFastPath, WindowsAndScalesOfAWidePictureStayAsPinned) {
  const struct {
    const char* file;
    uint64_t sum;
  } kWide[] = {
      {"data/colour_420_wide.jpg", 0x8DF3C6D368BB8D58ull},
      {"data/colour_420_wide_progressive.jpg", 0x8DF3C6D368BB8D58ull},
  };
  for (const auto& p : kWide) {
    const std::vector<uint8_t> jpeg = ReadFile(kHere / p.file);
    ASSERT_GT(jpeg.size(), 100u) << p.file;
    EXPECT_EQ(WindowsChecksum(jpeg), p.sum) << p.file;
    setenv(kForceScalarEnv, "1", 1);
    EXPECT_EQ(WindowsChecksum(jpeg), p.sum) << p.file << " (portable loops)";
    unsetenv(kForceScalarEnv);
  }
}

// Plain gray output is handed on from a luma plane that holds only the window's columns, so blocks that
// straddle a window edge are clipped: windows whose edges fall inside a block, inside the last partial block
// column (203 = 25 x 8 + 3) and on one pixel, at every scale the stores have, on intact and damaged gray
// streams (baseline with restarts, progressive) and on the luma of a 4:2:0 picture (two blocks an MCU
// across). Pinned from the code that copied the window out of a full-width plane.
uint64_t GrayWindowsChecksum(const std::vector<uint8_t>& jpeg) {
  constexpr Window kWindows[] = {{0, 0, 0, 0},  {3, 1, 0, 0},  {9, 2, 150, 60}, {13, 5, 1, 1},
                                 {0, 0, 17, 0}, {21, 9, 0, 4}, {200, 70, 0, 0}};
  constexpr uint16_t kScalePairs[][2] = {{2048, 2048}, {1024, 1024}, {512, 512},   {256, 256},
                                         {4096, 4096}, {2048, 1024}, {5000, 5000}, {460, 460}};
  Checksum all;
  for (const auto& s : kScalePairs) {
    for (const Window& w : kWindows) {
      all.Add(DecodeChecksum(jpeg, WindowRequest(kKindGray, s, w)), 8);
    }
  }
  return all.value();
}

TEST(JpegFastPath, GrayWindowsStayAsPinned) {
  const struct {
    const char* file;
    uint64_t intact, cut, overwritten;
  } kGray[] = {
      {"data/gray_q97_restart.jpg", 0x655FD93BDB2FF354ull, 0x24165DA3F64533CFull, 0xCA32CC00FCFD445Dull},
      {"../fuzz/corpus/progressive_gray.jpg", 0x37338322554C7872ull, 0xBD54C22CA1C69F75ull,
       0xBD54C22CA1C69F75ull},
      {"data/colour_420_q75.jpg", 0x017FC7DD608F94BBull, 0x04D4FFB665466BD4ull, 0x1127449EBD90F680ull},
      // No restart intervals: these take the runs of eight MCUs and the pair transform.
      {"data/gray_q97.jpg", 0xF4FBC44C313C7EFBull, 0xD7184D54E26F9F52ull, 0x2A622D5C5A6DADF0ull},
      {"data/gray_q75.jpg", 0x5351A17CF6697A41ull, 0xF4084DBEB4128DC5ull, 0x43091699A598D486ull},
  };
  for (const auto& p : kGray) {
    const std::vector<uint8_t> jpeg = ReadFile(kHere / p.file);
    ASSERT_GT(jpeg.size(), 100u) << p.file;
    const std::vector<uint8_t> cut(jpeg.begin(),
                                   jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 2 / 3));
    std::vector<uint8_t> overwritten = jpeg;
    overwritten[overwritten.size() / 2] = 0xFF;
    overwritten[overwritten.size() / 2 + 1] = 0xD9;
    for (bool portable : {false, true}) {
      if (portable) setenv(kForceScalarEnv, "1", 1);
      EXPECT_EQ(GrayWindowsChecksum(jpeg), p.intact) << p.file << (portable ? " (portable loops)" : "");
      EXPECT_EQ(GrayWindowsChecksum(cut), p.cut) << p.file << (portable ? " (portable loops)" : "");
      EXPECT_EQ(GrayWindowsChecksum(overwritten), p.overwritten)
          << p.file << (portable ? " (portable loops)" : "");
      unsetenv(kForceScalarEnv);
    }
  }
}

}  // namespace
}  // namespace codec::jpeg::decoder
