// Sequential (baseline) Huffman block coder, ITU-T T.81 F.1.2.
#pragma once

#include <cstdint>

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

// Codes one quantised block given in zig-zag order, `nonzero` having bit k set when zigzag[k] is not 0
// (bit 0 is ignored): the DC difference from *dc_pred (which takes the new DC), the AC run/size symbols
// with ZRL and EOB. False when a symbol has no code.
bool EncodeSequentialBlock(const int16_t* zigzag, uint64_t nonzero, int* dc_pred, const HuffmanCode& dc,
                           const HuffmanCode& ac, BitWriter& out);

using SequentialBlockCoder = bool (*)(const int16_t* zigzag, uint64_t nonzero, int* dc_pred,
                                      const HuffmanCode& dc, const HuffmanCode& ac, BitWriter& out);

// EncodeSequentialBlock, or the same coder built for the processor's bit-manipulation instructions (BMI1,
// BMI2, LZCNT) when it has them and `portable` is false. Both write the same bits.
SequentialBlockCoder ChooseSequentialBlockCoder(bool portable);

}  // namespace codec::jpeg
