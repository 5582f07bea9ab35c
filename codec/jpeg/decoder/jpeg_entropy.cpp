// Sequential Huffman block decoding (ITU-T T.81 F.2.2.1-F.2.2.2).
//
// The bit buffer lives in locals for the whole block, first bit at the top of a 64-bit word, and is
// topped up (to more than 56 bits) whenever fewer than 32 bits, the longest code and value, are held at
// the start of a symbol. Most AC symbols resolve two at a time through one look-up of kFastAcBits bits
// (pair_ac) that yields both coefficients, their places and the bits to consume; the rest go through the
// single-symbol look-up (the run, the bits to consume and, when they fit, the value; values that do not fit
// are read and extended without branches) or the canonical walk. The top-ups fall where decoding symbol by
// symbol puts them, so the reader takes the same bytes and meets a marker at the same symbol.
#include "codec/jpeg/decoder/jpeg_entropy.h"

#include "codec/jpeg/decoder/jpeg_zigzag.h"

namespace codec::jpeg::decoder {
namespace {

// The pair look-up of a table without one: every entry sends the decoder to the canonical walk.
constexpr auto kNoPairs = [] {
  std::array<uint64_t, 1u << kFastAcBits> a{};
  a.fill(PairMissEntry(FastAcEntry(0, 0, 0, kFastNone, 0)));
  return a;
}();

// A code of 9 to 16 bits from the top of `acc` by the canonical walk: its length times 256 plus its symbol,
// or -1 when no code matches. Out of line, so that the block loop keeps its registers.
[[gnu::noinline]] int LongSymbol(const HuffTable& t, uint64_t acc) {
  const uint32_t code16 = static_cast<uint32_t>(acc >> 48);
  for (int l = 9; l <= 16; ++l) {
    const int32_t code = static_cast<int32_t>(code16 >> (16 - l));
    if (code <= t.maxcode[l])
      return l << 8 | t.values[(t.valptr[l] + static_cast<unsigned>(code - t.mincode[l])) & 0xFF];
  }
  return -1;
}

// One symbol from the buffer in the caller's registers (acc, bits as BitReader::held() has them): a code
// of up to 8 bits through the look-ahead, a longer one by the canonical walk; a code that no table entry
// matches hands the buffer back to the reader and fails.
[[gnu::always_inline]] inline int SymbolHeld(BitReader& br, uint64_t& acc, int& bits, const HuffTable& t,
                                             const BitReader::Cursor& cur) {
  const uint32_t look = static_cast<uint32_t>(acc >> 56);
  int len = t.look_len[look];
  int sym = t.look_sym[look];
  if (!len) {
    const int found = LongSymbol(t, acc);
    if (found < 0) {
      br.Commit(cur);
      br.Import(acc, bits);
      Fail(kErrBadCode);
    }
    len = found >> 8;
    sym = found & 0xFF;
  }
  acc <<= len;
  bits -= len;
  return sym;
}

// The DC difference: the category code and its value bits in one look-up where they fit, else the code
// and then its value.
[[gnu::always_inline]] inline int DcDifference(BitReader& br, uint64_t& acc, int& bits, const HuffTable& dc,
                                               const BitReader::Cursor& cur) {
  const int32_t d = dc.fast_dc[acc >> (64 - kFastDcBits)];
  if (FastResolved(d)) [[likely]] {
    acc <<= (d & 63);
    bits -= FastConsumed(d);
    return FastValue(d);
  }
  const int category = SymbolHeld(br, acc, bits, dc, cur);  // 0..15, checked when the table was built
  const int diff = Extended(acc, category);
  acc <<= category;
  bits -= category;
  return diff;
}

}  // namespace

// Kept out of line: its loop needs nearly every register, and inlined into a loop over blocks it would keep
// the bit buffer in memory.
[[gnu::noinline]] HeldBits DecodeHeld(BitReader& br, uint64_t acc, int bits, const HuffTable& dc,
                                      const HuffTable& ac, int& pred, int16_t coef[64]) {
  ClearBlock(coef);
  // Where a two-symbol step passed the point where decoding symbol by symbol would top up (fewer than 32
  // bits held before its second symbol), the next top-up takes the bytes that one would have: it fills
  // below 64 less the second symbol's bits (BitReader::FillBelow). Otherwise 64. Worked out only when a
  // top-up is due, from the last step's pair entry (0 after any other step), not on every step.
  uint64_t second_of = 0;
  auto top = [&] {
    const int second = PairSecond(second_of);
    return 64 - (second & ((bits + second - 32) >> 31));
  };
  // The window's position in locals from the first top-up to the last (a fetch from the window at each
  // top-up was a good part of its cost).
  BitReader::Cursor cur = br.cursor();
  auto need = [&] {
    if (bits < 32) br.FillBelow(acc, bits, top(), cur);
  };
  auto consume = [&](int n) {
    acc <<= n;
    bits -= n;
  };
  // EXTEND of the next s bits, which are consumed.
  auto value = [&](int s) {
    const int v = Extended(acc, s);
    consume(s);
    return v;
  };
  auto symbol = [&](const HuffTable& t) { return SymbolHeld(br, acc, bits, t, cur); };

  need();
  const int diff = DcDifference(br, acc, bits, dc, cur);
  // The predictor is a 16-bit quantity; wrap rather than overflow on hostile differences.
  pred = static_cast<int16_t>(static_cast<uint16_t>(pred + diff));
  coef[0] = static_cast<int16_t>(pred);
  // k is the zig-zag position the next symbol starts at; where the block ends tells whether it has AC
  // terms, so no separate note of the last one is kept (the loop is short of registers as it is). An end
  // of block adds kPairEnd to it.
  const uint64_t* pairs = ac.pair_ac ? ac.pair_ac->data() : kNoPairs.data();
  uint32_t k = 1;  // unsigned: indexes without a sign extension
  // Two symbols a look-up while the first cannot run past the block (a first symbol advances at most 16):
  // the chain from one look-up to the next then serves two coefficients. Nearer the end, a pair entry
  // serves while what it decodes stays within the block (so symbol by symbol would decode the same); the
  // rest go one symbol at a time.
  constexpr int kPairsBefore = 64 - 16;
  for (;;) {
    if (k >= kPairsBefore) [[unlikely]] {
      if (k >= 64) break;
    }
    need();
    const uint64_t pe = pairs[acc >> (64 - kFastAcBits)];
    // The single-symbol entry comes with a pair entry that does not resolve its first symbol: no second
    // look-up on the chain.
    int32_t e = PairMissSingle(pe);
    if (pe & kPairFast) [[likely]] {
      if (k < kPairsBefore || k + PairSpan(pe) <= 64) [[likely]] {
        acc <<= (pe & 63);  // PairConsumed(pe)
        bits -= PairConsumed(pe);
        coef[kZigzag[k + PairOffset1(pe)]] = PairValue1(pe);
        coef[kZigzag[k + PairOffset2(pe)]] = PairValue2(pe);  // past 63: the trailing entries, as below
        k += PairAdvance(pe);
        second_of = pe;
        continue;
      }
      e = ac.fast_ac[acc >> (64 - kFastAcBits)];
    }
    // One symbol by the single-symbol look-up, or by the canonical walk for what that does not resolve.
    second_of = 0;
    if (FastResolved(e)) [[likely]] {
      // Code and value resolved by the look-up: one shift takes both.
      acc <<= (e & 63);  // FastConsumed(e), straight from the entry
      bits -= FastConsumed(e);
      k += FastRun(e);
      coef[kZigzag[k]] = static_cast<int16_t>(FastValue(e));  // k > 63 lands on the trailing entries
      ++k;
      continue;
    }
    const int kind = FastKind(e);
    if (kind == kFastCoef) {
      const int s = FastPending(e);
      k += FastRun(e);
      // Value bits past the look-up: one shift takes code and value bits; the value is read from a
      // copy, so it stays off the chain from one symbol to the next.
      const uint64_t vbits = acc << (FastConsumed(e) - s);
      acc <<= (e & 63);
      bits -= FastConsumed(e);
      coef[kZigzag[k]] = static_cast<int16_t>(Extended(vbits, s));
      ++k;
      continue;
    }
    if (kind == kFastEob) {
      consume(FastConsumed(e));
      break;
    }
    if (kind == kFastZrl) {
      consume(FastConsumed(e));
      k += 16;
      continue;
    }
    const int rs = symbol(ac);
    const int r = rs >> 4;
    const int sz = rs & 15;
    if (sz) {
      k += r;
      coef[kZigzag[k]] = static_cast<int16_t>(value(sz));
      ++k;
    } else if (r == 15) {
      k += 16;
    } else if (r == 0) {
      break;
    } else {
      br.Commit(cur);
      br.Import(acc, bits);
      Fail(kErrBadRunSize);
    }
  }
  // A top-up due before the second symbol of the last step, which ended the block.
  if (const int t = top(); t < 64) br.FillBelow(acc, bits, t, cur);
  br.Commit(cur);
  if (k >= kPairEnd) k -= kPairEnd;
  return {acc, bits, static_cast<int32_t>(k) - 1};
}

int DecodeBlock(BitReader& br, const HuffTable& dc, const HuffTable& ac, int& pred, int16_t coef[64]) {
  const HeldBits h = DecodeHeld(br, br.held(), br.bits(), dc, ac, pred, coef);
  br.Import(h.acc, h.bits);
  return h.last;
}

void DecodeBlocks(BitReader& br, const BlockCoding* coding, int n, int16_t* coef, int* last) {
  DecodeBlocksPlaced(br, coding, n, coef, [last](int i, const int16_t*, int l) { last[i] = l; });
}

}  // namespace codec::jpeg::decoder
