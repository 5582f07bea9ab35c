// Bit-level behaviour of the entropy coders: block coding, byte stuffing, padding and restart-free EOB runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec/jpeg/bit_writer.h"
#include "codec/jpeg/jpeg_tables.h"
#include "codec/jpeg/progressive_coder.h"
#include "codec/jpeg/sequential_coder.h"
#include "codec/jpeg/transform_kernels.h"
#include "codec/jpeg/zigzag_reorder.h"

namespace codec::jpeg {
namespace {

// Collects the staged bytes and shows the bits after removing stuffed zeros.
struct Capture {
  std::vector<uint8_t> bytes;
  OutputStage stage{[this](const uint8_t* d, size_t n) {
    bytes.insert(bytes.end(), d, d + n);
    return n;
  }};
  BitWriter bits{stage};
  std::string Bits() {
    bits.PadToByte();
    stage.FlushAll();
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (int b = 7; b >= 0; --b) s += ((bytes[i] >> b) & 1) ? '1' : '0';
      if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0) ++i;
    }
    return s;
  }
};

struct Tables {
  HuffmanCode dc, ac;
  Tables() {
    DeriveHuffmanCode(kLuminanceDcSpec, &dc);
    DeriveHuffmanCode(kLuminanceAcSpec, &ac);
  }
};

TEST(JpegSequentialCoder, BlocksCodeAsAnnexFSays) {
  const Tables t;
  struct Case {
    const char* name;
    int dc_pred;
    std::vector<std::pair<int, int>> coefs;  // (zig-zag position, value)
    std::string bits;                        // before padding
  } cases[] = {
      {"all zero: DC 0 and EOB",
       0,
       {},
       "00"
       "1010"},
      {"DC -1: category 1, extra bit 0",
       0,
       {{0, -1}},
       "010"
       "0"
       "1010"},
      {"DC difference from the predictor",
       5,
       {{0, 6}},
       "010"
       "1"
       "1010"},
      // 62 zeros then position 63: three ZRL (11111111001), symbol 0xE1 (1111111111101011), extra 1, no EOB.
      {"last position only",
       0,
       {{63, 1}},
       "00"
       "11111111001"
       "11111111001"
       "11111111001"
       "1111111111101011"
       "1"},
  };
  // Every build of the coder this processor runs.
  for (const SequentialBlockCoder coder : SupportedSequentialBlockCoders()) {
    for (const Case& c : cases) {
      Capture cap;
      int16_t block[64] = {};
      for (auto [k, v] : c.coefs) block[kZigzagToNatural[k]] = static_cast<int16_t>(v);
      int pred = c.dc_pred;
      ASSERT_TRUE(coder(block, 1, &pred, t.dc, t.ac, cap.bits)) << c.name;
      std::string want = c.bits;
      while (want.size() % 8) want += '1';  // padding is 1-bits
      EXPECT_EQ(cap.Bits(), want) << c.name;
      EXPECT_EQ(pred, block[0]);
    }
  }
}

TEST(JpegSequentialCoder, SymbolWithoutCodeFails) {
  // Tables whose symbol `missing` is replaced by one never coded (size 11 in AC, category 27 in DC): the
  // block needing it fails, in every build of the coder. A DC difference of 16 bits and AC values of 11
  // and 16 bits have no code in the standard tables.
  struct Case {
    const char* name;
    bool dc_table;
    int missing;  // -1: the standard tables
    int pred, dc;
    int position, value;  // one AC coefficient at a zig-zag position, 0 = none
  } cases[] = {
      {"no EOB", false, 0x00, 0, 0, 0, 0},
      {"no ZRL", false, 0xF0, 0, 0, 40, 1},
      {"no run 0 size 1", false, 0x01, 0, 0, 1, -1},
      {"no run 2 size 3", false, 0x23, 0, 0, 3, 5},
      {"no DC category 3", true, 0x03, 0, 5, 0, 0},
      {"DC difference of 16 bits", false, -1, 32767, -1000, 0, 0},
      {"AC of 11 bits", false, -1, 0, 0, 5, -1024},
      {"AC of 16 bits", false, -1, 0, 0, 9, -32768},
  };
  for (const SequentialBlockCoder coder : SupportedSequentialBlockCoders()) {
    for (const Case& c : cases) {
      HuffmanSpec dc_spec = kLuminanceDcSpec, ac_spec = kLuminanceAcSpec;
      HuffmanSpec& spec = c.dc_table ? dc_spec : ac_spec;
      for (uint8_t& v : spec.values) {
        if (v == c.missing) v = c.dc_table ? 0x1B : 0x0B;
      }
      HuffmanCode dc, ac;
      ASSERT_TRUE(DeriveHuffmanCode(dc_spec, &dc) && DeriveHuffmanCode(ac_spec, &ac));
      Capture cap;
      int16_t block[64] = {};
      block[0] = static_cast<int16_t>(c.dc);
      if (c.position != 0) block[kZigzagToNatural[c.position]] = static_cast<int16_t>(c.value);
      int pred = c.pred;
      EXPECT_FALSE(coder(block, 1, &pred, dc, ac, cap.bits)) << c.name;
    }
  }
}

TEST(JpegSequentialCoder, ZigzagReorderGivesTheValuesAndTheirMask) {
  using Reorder = uint64_t (*)(const int16_t*, int16_t*);
  std::vector<Reorder> reorders{ZigzagWithMask};
#if defined(__x86_64__)
  reorders.push_back(ZigzagWithMaskSse2);
  if (__builtin_cpu_supports("avx512bw")) reorders.push_back(ZigzagWithMaskAvx512);
#endif
  std::mt19937 rng(3);
  for (int iter = 0; iter < 500; ++iter) {
    int16_t natural[64];
    for (int16_t& v : natural) v = rng() % 3 ? 0 : static_cast<int16_t>(rng());
    for (const Reorder reorder : reorders) {
      alignas(64) int16_t zigzag[64];
      const uint64_t mask = reorder(natural, zigzag);
      for (int k = 0; k < 64; ++k) {
        ASSERT_EQ(zigzag[k], natural[kZigzagToNatural[k]]) << k;
        ASSERT_EQ((mask >> k) & 1, zigzag[k] != 0 ? 1u : 0u) << k;
      }
    }
  }
}

TEST(JpegSequentialCoder, EveryBuildWritesTheSameBits) {
  // Blocks with sparse and dense values of every size 1..10 and both signs, long zero runs (ZRL), the last
  // position set or not, DC differences up to 11 bits; coded in groups of 1 to 10 blocks.
  const Tables t;
  std::mt19937 rng(7);
  constexpr int kBlocks = 400;
  std::vector<int16_t> blocks(64 * kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    int16_t* block = &blocks[64 * b];
    const int density = static_cast<int>(rng() % 64);
    block[0] = static_cast<int16_t>(static_cast<int>(rng() % 1024) - 512);
    for (int k = 1; k < 64; ++k) {
      const int size = 1 + static_cast<int>(rng() % 10);
      const int magnitude = (1 << (size - 1)) + static_cast<int>(rng() % (1u << (size - 1)));
      const bool set = static_cast<int>(rng() % 64) < density;
      block[k] = static_cast<int16_t>(set ? (rng() & 1 ? magnitude : -magnitude) : 0);
    }
  }
  std::string reference;
  for (const SequentialBlockCoder coder : SupportedSequentialBlockCoders()) {
    Capture cap;
    int pred = 0;
    for (int b = 0, group = 1; b < kBlocks; b += group, group = group % 10 + 1) {
      ASSERT_TRUE(coder(&blocks[64 * b], std::min(group, kBlocks - b), &pred, t.dc, t.ac, cap.bits));
      cap.stage.FlushIfFull();  // as the compressor does between groups
    }
    EXPECT_EQ(pred, blocks[64 * (kBlocks - 1)]);
    const std::string bits = cap.Bits();
    if (reference.empty()) {
      reference = bits;
    } else {
      EXPECT_EQ(bits, reference);
    }
  }
}

TEST(JpegBitWriter, StuffsFfAndPadsWithOnes) {
  Capture cap;
  cap.bits.PutBits(0xFF, 8);
  cap.bits.PutBits(0x1, 3);
  for (int i = 0; i < 20; ++i) cap.bits.PutBits(0xFFFF, 16);  // long runs of 0xFF across word boundaries
  cap.bits.PadToByte();
  cap.stage.FlushAll();
  ASSERT_GE(cap.bytes.size(), 3u);
  EXPECT_EQ(cap.bytes[0], 0xFF);
  EXPECT_EQ(cap.bytes[1], 0x00);
  EXPECT_EQ(cap.bytes[2], 0x3F);  // 001 then five 1s
  for (size_t i = 0; i < cap.bytes.size(); ++i) {
    if (cap.bytes[i] == 0xFF) {
      ASSERT_LT(i + 1, cap.bytes.size());
      EXPECT_EQ(cap.bytes[i + 1], 0x00) << i;
      ++i;
    }
  }
}

TEST(JpegProgressiveCoder, AllZeroBlocksMakeOneEobRunPer32767) {
  HuffmanCode ac;
  DeriveHuffmanCode(kLuminanceAcSpec, &ac);
  SymbolCounts counts{};
  ProgressiveCoder stats(1, 63, 0, 0, nullptr);
  stats.SetAcTable(&ac, &counts);
  const int16_t zero[64] = {};
  for (int i = 0; i < 2 * 32767 + 5; ++i) stats.EncodeAcFirst(reinterpret_cast<const uint8_t*>(zero), 0);
  stats.Finish();
  EXPECT_EQ(counts[14 << 4], 2u);  // EOBRUN 32767: 14 extra bits
  EXPECT_EQ(counts[2 << 4], 1u);   // the remaining run of 5
  uint32_t total = 0;
  for (uint32_t n : counts) total += n;
  EXPECT_EQ(total, 3u);
}

TEST(JpegProgressiveCoder, CorrectionBitsEndTheRunBeforeTheirBufferFills) {
  // Final refinement of 1..63 over blocks whose every AC value was non-zero before (2 or -3): each block
  // only adds 63 correction bits to the end-of-band run, and the run is sent once 15 blocks' bits (945)
  // pass the buffer's limit of 1000 - 64 + 1.
  HuffmanCode ac;
  DeriveHuffmanCode(kLuminanceAcSpec, &ac);
  SymbolCounts counts{};
  ProgressiveCoder stats(1, 63, 1, 0, nullptr);
  stats.SetAcTable(&ac, &counts);
  int16_t block[64] = {};
  for (int k = 1; k < 64; ++k) block[k] = static_cast<int16_t>(k % 3 ? 2 : -3);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block);
  uint64_t nonzero = 0, one = 0;
  ScalarKernels().point_masks(bytes, 0, &nonzero, &one);
  nonzero &= ~uint64_t{1};
  one &= ~uint64_t{1};
  ASSERT_EQ(one, 0u);
  for (int i = 0; i < 30; ++i) stats.EncodeAcRefine(bytes, nonzero, one);
  stats.Finish();
  EXPECT_EQ(counts[3 << 4], 2u);  // EOBRUN 15 (3 extra bits), twice
  uint32_t total = 0;
  for (uint32_t n : counts) total += n;
  EXPECT_EQ(total, 2u);
}

}  // namespace
}  // namespace codec::jpeg
