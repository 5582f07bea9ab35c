// Sequential (baseline) Huffman block decoding, ITU-T T.81 F.2.2.
//
// One call decodes one 8x8 block: the DC difference added to the component's predictor, then the AC
// run/size symbols placed in natural order. Coefficients are kept as quantised values (16-bit).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/jpeg/decoder/jpeg_bit_reader.h"
#include "codec/jpeg/decoder/jpeg_error.h"
#include "codec/jpeg/decoder/jpeg_huffman.h"

namespace codec::jpeg::decoder {

// Decodes one Huffman symbol from at least 16 held bits; throws 34 for a code that no table entry matches.
inline int DecodeSymbolHeld(BitReader& br, const HuffTable& t) {
  uint32_t look = br.PeekHeld(8);
  int len = t.look_len[look];
  if (len) {
    br.Skip(len);
    return t.look_sym[look];
  }
  uint32_t code16 = br.PeekHeld(16);
  for (int l = 9; l <= 16; ++l) {
    int32_t code = static_cast<int32_t>(code16 >> (16 - l));
    if (code <= t.maxcode[l]) {
      br.Skip(l);
      unsigned idx = t.valptr[l] + static_cast<unsigned>(code - t.mincode[l]);
      return t.values[idx & 0xFF];
    }
  }
  Fail(kErrBadCode);
}

inline int DecodeSymbol(BitReader& br, const HuffTable& t) {
  br.Need(16);
  return DecodeSymbolHeld(br, t);
}

// Decodes one sequential block into `coef` (natural order, cleared first). `pred` is the DC predictor.
// Returns 0 when only the DC term was coded, otherwise the zig-zag position the block's coding ended at,
// which is at or after the last coefficient written.
int DecodeBlock(BitReader& br, const HuffTable& dc, const HuffTable& ac, int& pred, int16_t coef[64]);

// How one block of an MCU is coded: its tables and its component's DC predictor.
struct BlockCoding {
  const HuffTable* dc = nullptr;
  const HuffTable* ac = nullptr;
  int* pred = nullptr;
  // Blocks of this kind are mostly flat (a DC term only, as smooth chroma is): a quick check for that
  // comes before the full decode.
  bool flat_first = false;
};

// Decodes the `n` blocks of one MCU back to back, block i as coding[i] says into coef + 64 * i, with
// last[i] as DecodeBlock returns it. The bit buffer stays in registers from the first block to the last.
void DecodeBlocks(BitReader& br, const BlockCoding* coding, int n, int16_t* coef, int* last);

// T.81 EXTEND of the top s (0..15) bits of `bits` without branches: the first value bit is 0 exactly for
// the negative half.
inline int Extended(uint64_t bits, int s) {
  const int v = static_cast<int>((bits >> 1) >> (63 - s));
  const int adjust = static_cast<int>(static_cast<int64_t>(~bits) >> 63) & ((1 << s) - 1);
  return v - adjust;
}

// Cleared with plain vector stores, written out rather than looped: the compiler turns a loop of them
// into a string store, which starts up slower than the whole block takes.
inline void ClearBlock(int16_t coef[64]) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 8), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 16), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 24), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 32), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 40), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 48), zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 56), zero);
#else
  std::memset(coef, 0, 64 * sizeof(int16_t));
#endif
}

// The bit buffer in the layout of BitReader::held(), passed from block to block in registers, and what a
// block decode returns (`last` as DecodeBlock returns it).
struct HeldBits {
  uint64_t acc;
  int32_t bits;
  int32_t last;
};

// DecodeBlock on a bit buffer handed in and back by value; on a failure it goes back to the reader before
// the throw.
HeldBits DecodeHeld(BitReader& br, uint64_t acc, int bits, const HuffTable& dc, const HuffTable& ac,
                    int& pred, int16_t coef[64]);

// A block coded as its DC difference and an end of block at once (smooth chroma, mostly): decoded in
// the caller's loop, without the call and the block decoder's setup, when the DC code is one of the
// look-ahead's, the end-of-block code one of the AC look-up's, and every bit of both is held. False,
// with nothing consumed, for any other block.
inline bool DecodeFlat(const BlockCoding& c, HeldBits& h, int16_t coef[64]) {
  const uint32_t look = static_cast<uint32_t>(h.acc >> 56);
  const int len = c.dc->look_len[look];
  if (!len) return false;
  const int category = c.dc->look_sym[look];
  const uint64_t vbits = h.acc << len;
  const int32_t e = c.ac->fast_ac[(vbits << category) >> (64 - kFastAcBits)];
  const int used = len + category + FastConsumed(e);
  if (FastKind(e) != kFastEob || used > h.bits) return false;
  ClearBlock(coef);
  *c.pred = static_cast<int16_t>(static_cast<uint16_t>(*c.pred + Extended(vbits, category)));
  coef[0] = static_cast<int16_t>(*c.pred);
  h.acc <<= used;
  h.bits -= used;
  h.last = 0;
  return true;
}

// DecodeBlocks that hands each block over as soon as it is decoded, as place(i, coef + 64 * i, last),
// inlined into the loop: the caller's transform of one block then runs beside the next block's decoding,
// without a call per block between them.
template <class Place>
inline void DecodeBlocksPlaced(BitReader& br, const BlockCoding* coding, int n, int16_t* coef,
                               Place&& place) {
  HeldBits h{br.held(), br.bits(), 0};
  for (int i = 0; i < n; ++i) {
    int16_t* block = coef + 64 * i;
    if (coding[i].flat_first) {
      // Topped up where the block decoder would top up first, so the reader moves as it would.
      if (h.bits < 32) br.Fill(h.acc, h.bits);
      if (DecodeFlat(coding[i], h, block)) {
        place(i, static_cast<const int16_t*>(block), 0);
        continue;
      }
    }
    h = DecodeHeld(br, h.acc, h.bits, *coding[i].dc, *coding[i].ac, *coding[i].pred, block);
    place(i, static_cast<const int16_t*>(block), static_cast<int>(h.last));
  }
  br.Import(h.acc, h.bits);
}

}  // namespace codec::jpeg::decoder
