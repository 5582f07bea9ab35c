// Canonical Huffman table construction for the JPEG decoder (ITU-T T.81 C.2 and F.2.2.3).
#include "codec/jpeg/decoder/jpeg_huffman.h"

#include <algorithm>

#include "codec/jpeg/decoder/jpeg_bit_reader.h"
#include "codec/jpeg/decoder/jpeg_error.h"

namespace codec::jpeg::decoder {

// Pairs from fast_ac: the second symbol's entry is looked up with the first's bits shifted out and zeros
// shifted in, and counts only when its code and value end within the look-up's bits. Built for every
// sequential decode, so kept to plain values in registers, a first symbol worked out once for the run
// of look-ups that begin with its bits.
void PreparePairTable(HuffTable& t) {
  if (t.pair_ac || t.table_class != 1) return;
  // Every entry is written below.
  auto pairs = std::make_unique_for_overwrite<std::array<uint64_t, 1u << kFastAcBits>>();
  constexpr uint32_t kMask = (1u << kFastAcBits) - 1;
  for (uint32_t look = 0; look <= kMask;) {
    const int32_t e1 = t.fast_ac[look];
    const int consumed = FastConsumed(e1);
    // Zig-zag offset and value of the first coefficient written, the position reached, an end of block.
    int off1 = 0, value1 = 0, pos = 0, stores = 0;
    bool ended = false;
    if (FastResolved(e1)) {
      off1 = FastRun(e1);
      value1 = FastValue(e1);
      pos = off1 + 1;
      stores = 1;
    } else if (FastKind(e1) == kFastZrl) {
      pos = 16;
    } else if (FastKind(e1) == kFastEob) {
      ended = true;
    } else {
      (*pairs)[look++] = PairMissEntry(e1);
      continue;
    }
    // The entry repeats over the look-ups that begin with its bits; the rest of their bits, with zeros
    // behind, are the second look-up's index.
    const uint32_t span = 1u << (kFastAcBits - consumed);
    if (ended) {
      const uint64_t entry = PairAcEntry(consumed, 0, 0, kPairEnd, kPairSingle, 0, 0);
      std::fill_n(pairs->begin() + look, span, entry);
      look += span;
      continue;
    }
    for (uint32_t k = 0; k < span; ++k) {
      const int32_t e2 = t.fast_ac[k << consumed];
      const int consumed2 = FastConsumed(e2);
      // A single coefficient is written twice (both offsets and values the same).
      int o1 = off1, v1 = value1, o2 = off1, v2 = value1, at = pos, second = kPairSingle;
      bool end2 = false;
      if (consumed2 <= kFastAcBits - consumed) {
        if (FastResolved(e2)) {
          o2 = pos + FastRun(e2);
          v2 = FastValue(e2);
          if (stores == 0) {
            o1 = o2;
            v1 = v2;
          }
          at = o2 + 1;
          second = consumed2;
        } else if (FastKind(e2) == kFastZrl) {
          at = pos + 16;
          second = consumed2;
        } else if (FastKind(e2) == kFastEob) {
          end2 = true;
          second = consumed2;
        }
      }
      const int total = consumed + (second == kPairSingle ? 0 : second);
      (*pairs)[look + k] = PairAcEntry(total, o1, o2, at + (end2 ? kPairEnd : 0), second, v1, v2);
    }
    look += span;
  }
  t.pair_ac = std::move(pairs);
}

namespace {

// Calls fill(first, len, symbol) for every canonical code of up to lookBits bits: its length and symbol,
// and the first of the 2^(lookBits - len) entries of a lookBits look-up that begin with it.
template <class Fill>
void ForEachShortCode(const uint8_t bits[16], const std::array<uint8_t, 256>& values, int lookBits,
                      Fill fill) {
  uint32_t c = 0;
  unsigned idx = 0;
  for (int len = 1; len <= lookBits; ++len) {
    for (unsigned i = 0; i < bits[len - 1]; ++i, ++c, ++idx) fill(c << (lookBits - len), len, values[idx]);
    c <<= 1;
  }
}

// Fills the entries of a code of `len` bits at `first` whose next `size` bits (within lookBits) are a
// value v with entry(v): each value's entries are one run.
template <size_t N, class Entry>
void FillValues(std::array<int32_t, N>& table, int lookBits, uint32_t first, int len, int size, Entry entry) {
  const uint32_t run = 1u << (lookBits - len - size);
  for (uint32_t v = 0; v < (1u << size); ++v) std::fill_n(table.begin() + first + v * run, run, entry(v));
}

}  // namespace

void BuildHuffTable(HuffTable& t, uint8_t table_class, uint8_t id, const uint8_t bits[16],
                    const uint8_t* values) {
  // Reset in place (assigning a fresh table would clear and copy all 11 kB): the pair look-up goes with
  // the old definition, and what is set below only for some codes starts from zero. The fast look-up of
  // the table's class is filled in whole below; the other class's is never read.
  t.pair_ac.reset();
  t.count = 0;
  t.values.fill(0);
  t.maxcode.fill(0);
  t.mincode.fill(0);
  t.valptr.fill(0);
  t.look_len.fill(0);
  t.look_sym.fill(0);
  t.table_class = table_class;
  t.id = id;
  unsigned total = 0;
  for (int i = 0; i < 16; ++i) {
    t.bits[i] = bits[i];
    total += bits[i];
  }
  if (total > 256) Fail(kErrHuffTooMany);
  t.count = static_cast<uint16_t>(total);
  for (unsigned i = 0; i < total; ++i) {
    // DC categories above 15 have no meaning in any T.81 mode and would shift past the coefficient width.
    if (table_class == 0 && values[i] > 15) Fail(kErrHuffCount);
    t.values[i] = values[i];
  }

  // Canonical code assignment; a code that no longer fits its length means the lengths over-subscribe.
  uint32_t code = 0;
  unsigned k = 0;
  for (int len = 1; len <= 16; ++len) {
    unsigned n = bits[len - 1];
    if (n == 0) {
      t.maxcode[len] = -1;
    } else {
      t.valptr[len] = static_cast<uint16_t>(k);
      t.mincode[len] = static_cast<int32_t>(code);
      code += n;
      if (code > (1u << len)) Fail(kErrHuffCount);
      t.maxcode[len] = static_cast<int32_t>(code - 1);
      if (len <= 8) {
        for (uint32_t c = static_cast<uint32_t>(t.mincode[len]); c < code; ++c, ++k) {
          uint32_t first = c << (8 - len);
          uint32_t span = 1u << (8 - len);
          for (uint32_t j = 0; j < span; ++j) {
            t.look_len[first + j] = static_cast<uint8_t>(len);
            t.look_sym[first + j] = t.values[k];
          }
        }
      } else {
        k += n;
      }
    }
    code <<= 1;
  }
  t.maxcode[17] = 0x7FFFFFFF;

  if (table_class == 0) {
    // Category codes whose value bits end within kFastDcBits.
    t.fast_dc.fill(FastAcEntry(0, 0, 0, kFastNone, 0));
    ForEachShortCode(bits, t.values, kFastDcBits, [&](uint32_t first, int len, uint8_t size) {
      if (len + size > kFastDcBits) return;
      FillValues(t.fast_dc, kFastDcBits, first, len, size,
                 [&](uint32_t v) { return FastAcEntry(len + size, 0, 0, kFastCoef, Extend(v, size)); });
    });
  }
  if (table_class == 1) {
    // Canonical codes of up to kFastAcBits bits.
    t.fast_ac.fill(FastAcEntry(0, 0, 0, kFastNone, 0));
    ForEachShortCode(bits, t.values, kFastAcBits, [&](uint32_t first, int len, uint8_t rs) {
      const int run = rs >> 4, size = rs & 15;
      if (size != 0 && len + size <= kFastAcBits) {
        FillValues(t.fast_ac, kFastAcBits, first, len, size,
                   [&](uint32_t v) { return FastAcEntry(len + size, 0, run, kFastCoef, Extend(v, size)); });
        return;
      }
      int32_t entry;
      if (size == 0) {
        // Runs 1..14 without a size are invalid: left to the symbol decoder, which refuses them.
        entry = run == 0    ? FastAcEntry(len, 0, 0, kFastEob, 0)
                : run == 15 ? FastAcEntry(len, 0, 0, kFastZrl, 0)
                            : FastAcEntry(0, 0, 0, kFastNone, 0);
      } else {
        entry = FastAcEntry(len + size, size, run, kFastCoef, 0);
      }
      std::fill_n(t.fast_ac.begin() + first, 1u << (kFastAcBits - len), entry);
    });
  }
}

}  // namespace codec::jpeg::decoder
