// Huffman tables and the bit reader: canonical codes decoded from literal bit strings (short codes
// through the look-ahead, long ones through MAXCODE), byte stuffing, markers, and table refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "codec/jpeg/decoder/jpeg_entropy.h"
#include "codec/jpeg/decoder/jpeg_error.h"
#include "codec/jpeg/decoder/jpeg_zigzag.h"

namespace codec::jpeg::decoder {
namespace {

// T.81 Table K.3, luminance DC: lengths 2 (one code), 3 (five), 4..9 (one each).
const uint8_t kDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

std::vector<uint8_t> Pack(const std::string& bits) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bits.size(); i += 8) {
    std::string b = bits.substr(i, 8);
    b.resize(8, '1');
    out.push_back(static_cast<uint8_t>(std::stoi(b, nullptr, 2)));
  }
  return out;
}

int BuildError(uint8_t tc, const uint8_t bits[16], const uint8_t* vals) {
  HuffTable t;
  try {
    BuildHuffTable(t, tc, 0, bits, vals);
  } catch (const JpegError& e) {
    return e.code;
  }
  return 0;
}

TEST(JpegHuffman, DecodesShortAndLongCanonicalCodes) {
  HuffTable t;
  BuildHuffTable(t, 0, 0, kDcBits, kDcVals);
  // 00 -> 0, 010 -> 1, 110 -> 5, 1110 -> 6, 11111110 -> 10 (8 bits), 111111110 -> 11 (9 bits).
  std::vector<uint8_t> data = Pack(
      "00"
      "010"
      "110"
      "1110"
      "11111110"
      "111111110"
      "00");
  MemorySource src(data.data(), data.size());
  InputWindow win(src, 64);
  BitReader br(win);
  for (int expected : {0, 1, 5, 6, 10, 11, 0}) EXPECT_EQ(DecodeSymbol(br, t), expected);
}

TEST(JpegHuffman, StuffedBytesAndMarkers) {
  const uint8_t bits8[16] = {0, 0, 0, 0, 0, 0, 0, 1};  // one 8-bit code: 00000000
  const uint8_t vals[1] = {7};
  HuffTable t;
  BuildHuffTable(t, 1, 0, bits8, vals);
  // FF 00 is one data byte 0xFF; the first FF of FF FF is a fill byte; at FF D9 the reader supplies
  // one-bits and leaves the marker unread.
  std::vector<uint8_t> data = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xD9};
  MemorySource src(data.data(), data.size());
  InputWindow win(src, 64);
  BitReader br(win);
  EXPECT_EQ(br.Get(8), 0xFFu);
  EXPECT_EQ(DecodeSymbol(br, t), 7);
  EXPECT_EQ(DecodeSymbol(br, t), 7);
  EXPECT_EQ(br.Get(16), 0xFFFFu);
  EXPECT_TRUE(br.at_marker());
  EXPECT_EQ(win.At(0), 0xFF);  // the marker stays unread
  EXPECT_EQ(win.At(1), 0xD9);
  try {
    DecodeSymbol(br, t);
    ADD_FAILURE() << "all-ones decoded";
  } catch (const JpegError& e) {
    EXPECT_EQ(e.code, kErrBadCode);
  }
}

TEST(JpegHuffman, TableRefusals) {
  const uint8_t over[16] = {3};      // three codes of length 1
  const uint8_t complete[16] = {2};  // 0 and 1: full but legal
  const uint8_t over_late[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3};
  uint8_t too_many[16] = {};
  too_many[15] = 255;
  too_many[14] = 2;
  std::vector<uint8_t> vals(300, 3);
  const uint8_t dc_vals[2] = {15, 16};
  EXPECT_EQ(BuildError(0, over, vals.data()), kErrHuffCount);
  EXPECT_EQ(BuildError(0, complete, vals.data()), 0);
  EXPECT_EQ(BuildError(1, over_late, vals.data()), kErrHuffCount);
  EXPECT_EQ(BuildError(1, too_many, vals.data()), kErrHuffTooMany);
  EXPECT_EQ(BuildError(0, complete, dc_vals), kErrHuffCount);  // DC category 16
  EXPECT_EQ(BuildError(1, complete, dc_vals), 0);              // an AC symbol 16 is a run of 1
}

TEST(JpegHuffman, BlockDecoderEdgeCases) {
  // DC: category 0 only; AC: '0' = EOB, '10' = 0x11 (run 1, size 1), '110' = 0xF0 (ZRL), '111' = 0x05.
  const uint8_t dc_bits[16] = {1};
  const uint8_t dc_vals[1] = {0};
  const uint8_t ac_bits[16] = {1, 1, 2};
  const uint8_t ac_vals[4] = {0x00, 0x11, 0xF0, 0x05};
  HuffTable dc, ac;
  BuildHuffTable(dc, 0, 0, dc_bits, dc_vals);
  BuildHuffTable(ac, 1, 0, ac_bits, ac_vals);
  // Block: DC 0; run 1 then +1 at zig-zag 2 (natural 8); ZRL to k = 19; EOB.
  std::vector<uint8_t> data = Pack(
      "0"
      "10"
      "1"
      "110"
      "0");
  MemorySource src(data.data(), data.size());
  InputWindow win(src, 64);
  BitReader br(win);
  int pred = 5;
  int16_t coef[64];
  DecodeBlock(br, dc, ac, pred, coef);
  EXPECT_EQ(coef[0], 5);
  EXPECT_EQ(coef[8], 1);
  for (int i = 1; i < 64; ++i) {
    if (i != 8) {
      EXPECT_EQ(coef[i], 0) << i;
    }
  }
  // A run/size with S = 0 and R in 1..14 is invalid.
  const uint8_t bad_vals[4] = {0x00, 0x30, 0xF0, 0x05};
  BuildHuffTable(ac, 1, 0, ac_bits, bad_vals);
  std::vector<uint8_t> bad = Pack(
      "0"
      "10");
  MemorySource src2(bad.data(), bad.size());
  InputWindow win2(src2, 64);
  BitReader br2(win2);
  try {
    DecodeBlock(br2, dc, ac, pred, coef);
    ADD_FAILURE();
  } catch (const JpegError& e) {
    EXPECT_EQ(e.code, kErrBadRunSize);
  }
}

// A random canonical table over `symbols` (in order of falling frequency): lengths grow by 0 to 2 from one
// symbol to the next, from `first` bits, as far as the code space allows (a few end at 16 bits), and the
// last length's codes need not fill the space (so some bit patterns are no code).
struct RandomTable {
  uint8_t bits[16] = {};
  std::vector<uint8_t> values;
  std::vector<std::pair<uint32_t, int>> code;  // by symbol: code, length (0 = absent)
};
RandomTable MakeTable(const std::vector<uint8_t>& symbols, int first, std::mt19937& rng) {
  RandomTable t;
  t.code.assign(256, {0, 0});
  std::vector<int> len(symbols.size());
  uint32_t used = 0;  // code space in units of 2^-16
  int l = first;
  for (size_t i = 0; i < symbols.size(); ++i) {
    l = std::min(16, l + static_cast<int>(rng() % 3 == 0) + static_cast<int>(rng() % 7 == 0));
    const uint32_t rest = static_cast<uint32_t>(symbols.size() - i - 1);
    while (used + (1u << (16 - l)) + rest > 65535) ++l;  // 65535: the all-ones code stays free
    len[i] = l;
    used += 1u << (16 - l);
  }
  uint32_t c = 0;
  size_t i = 0;
  for (int n = 1; n <= 16; ++n, c <<= 1) {
    for (; i < symbols.size() && len[i] == n; ++i, ++c) {
      ++t.bits[n - 1];
      t.values.push_back(symbols[i]);
      t.code[symbols[i]] = {c, n};
    }
  }
  return t;
}

// Bits MSB first, then bytes with 0xFF stuffed and the last byte filled with one-bits.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int n = 0;
  void Put(uint32_t v, int len) {
    for (int i = len - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++n == 8) Flush();
    }
  }
  void Flush() {
    bytes.push_back(static_cast<uint8_t>(acc));
    if (acc == 0xFF) bytes.push_back(0x00);
    acc = 0;
    n = 0;
  }
  void Finish() {
    while (n) Put(1, 1);
  }
};

// Counts the bytes a window takes from its source, so that readers over separate windows compare.
class CountingSource final : public ByteSource {
 public:
  CountingSource(const std::vector<uint8_t>& d) : inner_(d.data(), d.size()) {}
  size_t Read(uint8_t* dst, size_t count) override {
    const size_t n = inner_.Read(dst, count);
    read_ += n;
    return n;
  }
  size_t read() const { return read_; }

 private:
  MemorySource inner_;
  size_t read_ = 0;
};

// The block decoder's reference: one symbol at a time, topped up to more than 56 bits whenever fewer
// than 32 are held at a symbol's start.
int ModelBlock(BitReader& br, const HuffTable& dc, const HuffTable& ac, int& pred, int16_t coef[64]) {
  std::fill(coef, coef + 64, int16_t{0});
  br.Need(32);
  const int s = DecodeSymbolHeld(br, dc);
  pred = static_cast<int16_t>(static_cast<uint16_t>(pred + Extend(br.GetHeld(s), s)));
  coef[0] = static_cast<int16_t>(pred);
  int k = 1;
  while (k < 64) {
    br.Need(32);
    const int rs = DecodeSymbolHeld(br, ac);
    const int r = rs >> 4, sz = rs & 15;
    if (sz) {
      k += r;
      coef[kZigzag[k]] = static_cast<int16_t>(Extend(br.GetHeld(sz), sz));
      ++k;
    } else if (r == 15) {
      k += 16;
    } else if (r == 0) {
      break;
    } else {
      Fail(kErrBadRunSize);
    }
  }
  return k - 1;
}

// The block decoder (several symbols a look-up, its own top-ups) against the model on random tables with
// codes of 2 to 16 bits, on blocks that end early, at 63 or with a run of 16 near the end, and on streams
// that hold 0xFF bytes, stop at a restart marker or end mid-block (one-bits then, and a bad code where the
// table has none of all ones). Every block must give the same coefficients, end position and predictor,
// leave the same bits held, have taken the same bytes and met the marker at the same point; a failure must
// be the same failure.
TEST(JpegHuffman, BlockDecoderMatchesSymbolBySymbolModel) {
  std::mt19937 rng(2024);
  int blocks_compared = 0, failures_compared = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> ac_symbols = {0x00, 0xF0};
    for (int r = 0; r < 16; ++r) {
      for (int sz = 1; sz <= 10; ++sz) {
        if ((r < 3 && sz < 4) || rng() % 3 == 0) ac_symbols.push_back(static_cast<uint8_t>(r << 4 | sz));
      }
    }
    std::shuffle(ac_symbols.begin() + 2, ac_symbols.end(), rng);
    std::rotate(ac_symbols.begin(), ac_symbols.begin() + 2, ac_symbols.begin() + 2 + rng() % 6);
    std::vector<uint8_t> dc_symbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::shuffle(dc_symbols.begin(), dc_symbols.end(), rng);
    const RandomTable dct = MakeTable(dc_symbols, 1 + rng() % 2, rng);
    const RandomTable act = MakeTable(ac_symbols, 1 + rng() % 3, rng);
    HuffTable dc, ac;
    BuildHuffTable(dc, 0, 0, dct.bits, dct.values.data());
    BuildHuffTable(ac, 1, 0, act.bits, act.values.data());
    PreparePairTable(ac);

    BitWriter w;
    auto put_value = [&](int sz) {
      const uint32_t magnitude = (1u << (sz - 1)) + rng() % (1u << (sz - 1));
      w.Put(rng() % 2 ? magnitude : (1u << sz) - 1 - magnitude, sz);
    };
    const double end_chance = 0.03 + 0.3 * (rng() % 4) / 3;
    for (int b = 0; b < 80; ++b) {
      const int cat = static_cast<int>(rng() % 12);
      w.Put(dct.code[cat].first, dct.code[cat].second);
      if (cat) put_value(cat);
      int pos = 1;
      while (pos < 64) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < end_chance) {
          w.Put(act.code[0x00].first, act.code[0x00].second);
          break;
        }
        const uint8_t sym = ac_symbols[rng() % ac_symbols.size()];
        const int r = sym >> 4, sz = sym & 15;
        if (sym == 0x00 || (sym == 0xF0 ? pos + 16 > 63 : pos + r > 63)) continue;
        w.Put(act.code[sym].first, act.code[sym].second);
        if (sz) put_value(sz);
        pos += sz ? r + 1 : 16;
      }
    }
    w.Finish();
    std::vector<uint8_t> data = w.bytes;
    switch (round % 3) {
      case 0:  // intact, then the end of the picture
        data.insert(data.end(), {0xFF, 0xD9});
        break;
      case 1:  // ends mid-block
        data.resize(data.size() / 2 + rng() % (data.size() / 2));
        break;
      default: {  // a restart marker where none belongs, between two data bytes
        const size_t at = data.size() / 4 + rng() % (data.size() / 2);
        if (data[at - 1] == 0xFF) data.erase(data.begin() + static_cast<std::ptrdiff_t>(at));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), {0xFF, 0xD3});
      }
    }

    CountingSource src_a(data), src_b(data);
    InputWindow win_a(src_a, 64), win_b(src_b, 64);
    BitReader br_a(win_a), br_b(win_b);
    int pred_a = 0, pred_b = 0;
    int16_t coef_a[64], coef_b[64];
    for (int b = 0; b < 80; ++b) {
      int last_a = -1, last_b = -1, err_a = 0, err_b = 0;
      try {
        last_a = DecodeBlock(br_a, dc, ac, pred_a, coef_a);
      } catch (const JpegError& e) {
        err_a = e.code;
      }
      try {
        last_b = ModelBlock(br_b, dc, ac, pred_b, coef_b);
      } catch (const JpegError& e) {
        err_b = e.code;
      }
      SCOPED_TRACE(testing::Message() << "round " << round << " block " << b);
      ASSERT_EQ(err_a, err_b);
      ASSERT_EQ(br_a.at_marker(), br_b.at_marker());
      ASSERT_EQ(src_a.read() - win_a.available(), src_b.read() - win_b.available());
      if (err_a) {
        ++failures_compared;
        break;
      }
      ASSERT_EQ(last_a, last_b);
      ASSERT_EQ(pred_a, pred_b);
      ASSERT_TRUE(std::equal(coef_a, coef_a + 64, coef_b));
      ASSERT_EQ(br_a.bits(), br_b.bits());
      ASSERT_EQ(br_a.held(), br_b.held());
      ++blocks_compared;
    }
  }
  // The rounds reach both outcomes.
  EXPECT_GT(blocks_compared, 2000);
  EXPECT_GT(failures_compared, 10);
}

}  // namespace
}  // namespace codec::jpeg::decoder
