// Huffman code derivation (ITU-T T.81 C.1, C.2) and optimal table generation (T.81 K.2, Figures K.1-K.4).
#include "huffman_code.h"

#include <algorithm>

namespace codec::jpeg {

bool DeriveHuffmanCode(const HuffmanSpec& spec, HuffmanCode* out) {
  *out = HuffmanCode{};
  if (spec.ValueCount() > 256) return false;
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < spec.bits[len - 1]; ++i, ++k) {
      const uint8_t symbol = spec.values[k];
      out->code[symbol] = static_cast<uint16_t>(code);
      out->length[symbol] = static_cast<uint8_t>(len);
      const int extra = symbol & 15;  // AC: SSSS of RRRRSSSS; DC: the category itself (0..15)
      out->with_extra[symbol] =
          (static_cast<uint64_t>(code << extra) << 32) | static_cast<uint64_t>(len + extra);
      ++code;
    }
    // All codes of this length must fit in `len` bits (T.81 C.2).
    if (code > (1u << len)) return false;
    code <<= 1;
  }
  return true;
}

HuffmanSpec BuildOptimalHuffmanSpec(const SymbolCounts& counts) {
  std::array<int64_t, 257> freq{};
  for (int i = 0; i < 257; ++i) freq[i] = counts[i];
  freq[256] = 1;  // reserved symbol: no real code is all ones
  std::array<int, 257> codesize{};
  std::array<int, 257> others;
  others.fill(-1);

  // The symbols still in play (non-zero frequency), ascending: the searches below visit only these, as a
  // table seldom uses more than a few dozen of the 257 symbols.
  std::array<int, 257> live;
  int liveCount = 0;
  for (int i = 0; i <= 256; ++i) {
    if (freq[i]) live[liveCount++] = i;
  }

  for (;;) {
    // c1: smallest non-zero frequency, the larger symbol on ties; c2: the next smallest.
    int c1 = -1;
    int64_t v = INT64_MAX;
    for (int k = 0; k < liveCount; ++k) {
      const int i = live[k];
      if (freq[i] <= v) {
        v = freq[i];
        c1 = i;
      }
    }
    int c2 = -1;
    int c2At = -1;
    v = INT64_MAX;
    for (int k = 0; k < liveCount; ++k) {
      const int i = live[k];
      if (freq[i] <= v && i != c1) {
        v = freq[i];
        c2 = i;
        c2At = k;
      }
    }
    if (c2 < 0) break;
    std::copy(live.begin() + c2At + 1, live.begin() + liveCount, live.begin() + c2At);
    --liveCount;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++codesize[c1];
    while (others[c1] >= 0) {
      c1 = others[c1];
      ++codesize[c1];
    }
    others[c1] = c2;
    ++codesize[c2];
    while (others[c2] >= 0) {
      c2 = others[c2];
      ++codesize[c2];
    }
  }

  std::array<int, 33> bits{};
  for (int i = 0; i <= 256; ++i) {
    if (codesize[i]) bits[codesize[i] < 32 ? codesize[i] : 32]++;
  }
  // K.2 Figure K.3: limit lengths to 16.
  for (int i = 32; i > 16; --i) {
    while (bits[i] > 0) {
      int j = i - 2;
      while (bits[j] == 0) --j;
      bits[i] -= 2;
      bits[i - 1]++;
      bits[j + 1] += 2;
      bits[j]--;
    }
  }
  // Remove the reserved symbol's code (the longest).
  int i = 16;
  while (bits[i] == 0) --i;
  bits[i]--;

  HuffmanSpec spec;
  for (int len = 1; len <= 16; ++len) spec.bits[len - 1] = static_cast<uint8_t>(bits[len]);
  // Symbols by code length, then by value.
  std::array<int, 34> start{};
  for (int s = 0; s < 256; ++s) {
    if (codesize[s] >= 1 && codesize[s] <= 32) ++start[codesize[s] + 1];
  }
  for (int len = 2; len <= 33; ++len) start[len] += start[len - 1];
  for (int s = 0; s < 256; ++s) {
    if (codesize[s] >= 1 && codesize[s] <= 32) spec.values[start[codesize[s]]++] = static_cast<uint8_t>(s);
  }
  return spec;
}

}  // namespace codec::jpeg
