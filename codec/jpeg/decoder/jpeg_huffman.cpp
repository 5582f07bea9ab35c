// Canonical Huffman table construction for the JPEG decoder (ITU-T T.81 C.2 and F.2.2.3).
#include "codec/jpeg/decoder/jpeg_huffman.h"

#include "codec/jpeg/decoder/jpeg_bit_reader.h"
#include "codec/jpeg/decoder/jpeg_error.h"

namespace codec::jpeg::decoder {

namespace {

// One resolved symbol of a pair entry applied at zig-zag offset `pos`: false when the fast_ac entry does not
// resolve it (a value past the look-up, a long code, an invalid run/size).
struct PairBuild {
  int pos = 0, consumed = 0, stores = 0, off[2] = {0, 0}, value[2] = {0, 0};
  bool ended = false;
  bool Apply(int32_t e) {
    if (FastResolved(e)) {
      pos += FastRun(e);
      off[stores] = pos;
      value[stores] = FastValue(e);
      ++stores;
      ++pos;
    } else if (FastKind(e) == kFastZrl) {
      pos += 16;
    } else if (FastKind(e) == kFastEob) {
      ended = true;
    } else {
      return false;
    }
    consumed += FastConsumed(e);
    return true;
  }
};

}  // namespace

// Pairs from fast_ac: the second symbol's entry is looked up with the first's bits shifted out and zeros
// shifted in, and counts only when its code and value end within the look-up's bits.
void PreparePairTable(HuffTable& t) {
  if (t.pair_ac || t.table_class != 1) return;
  auto pairs = std::make_unique<std::array<uint64_t, 1u << kFastAcBits>>();
  constexpr uint32_t kMask = (1u << kFastAcBits) - 1;
  for (uint32_t look = 0; look <= kMask; ++look) {
    PairBuild p;
    if (!p.Apply(t.fast_ac[look])) {
      (*pairs)[look] = 0;
      continue;
    }
    int second = kPairSingle;
    if (!p.ended) {
      const int32_t e2 = t.fast_ac[(look << p.consumed) & kMask];
      if (FastConsumed(e2) <= kFastAcBits - p.consumed) {
        PairBuild both = p;
        if (both.Apply(e2)) {
          second = both.consumed - p.consumed;
          p = both;
        }
      }
    }
    if (p.stores == 1) {
      p.off[1] = p.off[0];
      p.value[1] = p.value[0];
    }
    (*pairs)[look] = PairAcEntry(p.consumed, p.off[0], p.off[1], p.pos + (p.ended ? kPairEnd : 0), second,
                                 p.value[0], p.value[1]);
  }
  t.pair_ac = std::move(pairs);
}

namespace {

// Calls fill(look, len, symbol) for every entry of a look-up of lookBits bits that begins with a canonical
// code of up to lookBits bits: the code's length and symbol, for each index that starts with it.
template <class Fill>
void ForEachShortCode(const uint8_t bits[16], const std::array<uint8_t, 256>& values, int lookBits,
                      Fill fill) {
  uint32_t c = 0;
  unsigned idx = 0;
  for (int len = 1; len <= lookBits; ++len) {
    for (unsigned i = 0; i < bits[len - 1]; ++i, ++c, ++idx) {
      const uint32_t first = c << (lookBits - len);
      for (uint32_t look = first; look < first + (1u << (lookBits - len)); ++look)
        fill(look, len, values[idx]);
    }
    c <<= 1;
  }
}

}  // namespace

void BuildHuffTable(HuffTable& t, uint8_t table_class, uint8_t id, const uint8_t bits[16],
                    const uint8_t* values) {
  t = HuffTable{};  // the pair look-up goes with the old definition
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
    ForEachShortCode(bits, t.values, kFastDcBits, [&](uint32_t look, int len, uint8_t size) {
      if (len + size > kFastDcBits) return;
      const uint32_t v = (look >> (kFastDcBits - len - size)) & ((1u << size) - 1);
      t.fast_dc[look] = FastAcEntry(len + size, 0, 0, kFastCoef, Extend(v, size));
    });
  }
  if (table_class == 1) {
    // Canonical codes of up to kFastAcBits bits.
    t.fast_ac.fill(FastAcEntry(0, 0, 0, kFastNone, 0));
    ForEachShortCode(bits, t.values, kFastAcBits, [&](uint32_t look, int len, uint8_t rs) {
      const int run = rs >> 4, size = rs & 15;
      int32_t entry;
      if (size == 0) {
        // Runs 1..14 without a size are invalid: left to the symbol decoder, which refuses them.
        entry = run == 0    ? FastAcEntry(len, 0, 0, kFastEob, 0)
                : run == 15 ? FastAcEntry(len, 0, 0, kFastZrl, 0)
                            : FastAcEntry(0, 0, 0, kFastNone, 0);
      } else if (len + size <= kFastAcBits) {
        const uint32_t v = (look >> (kFastAcBits - len - size)) & ((1u << size) - 1);
        entry = FastAcEntry(len + size, 0, run, kFastCoef, Extend(v, size));
      } else {
        entry = FastAcEntry(len + size, size, run, kFastCoef, 0);
      }
      t.fast_ac[look] = entry;
    });
  }
}

}  // namespace codec::jpeg::decoder
