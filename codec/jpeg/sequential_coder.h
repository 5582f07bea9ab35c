// Sequential (baseline) Huffman block coder, ITU-T T.81 F.1.2.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_writer.h"
#include "huffman_code.h"

namespace codec::jpeg {

// Number of bits of |v| (T.81 "SSSS"), 0 for 0.
inline int MagnitudeCategory(int v) {
  const unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
  return a == 0 ? 0 : 32 - __builtin_clz(a);
}

// The SSSS extra bits of v: v itself when positive, the low bits of v - 1 when negative.
inline uint32_t ExtraBits(int v, int category) {
  return static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << category) - 1u);
}

// Codes `count` quantised blocks of one component in turn (64 values each in natural order, one after
// the other): for each, the DC difference from *dc_pred (which takes the new DC), the AC run/size symbols
// in zig-zag order with ZRL and EOB. False when a symbol has no code. At most kMaxBlocksPerCall blocks,
// so that the output stage's room after OutputStage::FlushIfFull holds them.
bool EncodeSequentialBlocks(const int16_t* blocks, int count, int* dc_pred, const HuffmanCode& dc,
                            const HuffmanCode& ac, BitWriter& out);
inline constexpr int kMaxBlocksPerCall = 10;

using SequentialBlockCoder = bool (*)(const int16_t* blocks, int count, int* dc_pred, const HuffmanCode& dc,
                                      const HuffmanCode& ac, BitWriter& out);

// Every build of the coder this processor can run, the portable EncodeSequentialBlocks first, then builds
// for the bit-manipulation instructions (BMI1, BMI2, LZCNT) and the AVX-512 BW zig-zag reorder. All write
// the same bits.
std::vector<SequentialBlockCoder> SupportedSequentialBlockCoders();

// The best of them, or the portable one when `portable`.
SequentialBlockCoder ChooseSequentialBlockCoder(bool portable);

}  // namespace codec::jpeg
