// Sequential Huffman block coder (ITU-T T.81 F.1.2.1 DC difference, F.1.2.2 AC run/size coding).
#include "sequential_coder.h"

#include "cpu_features.h"
#include "zigzag_reorder.h"

namespace codec::jpeg {
namespace {

// Appends a symbol's table entry (HuffmanCode::with_extra) with its extra bits.
[[gnu::always_inline]] inline void PutEntry(BitWriter& out, BitWriter::Held& held, uint64_t entry,
                                            uint32_t extra) {
  out.PutBits(held, static_cast<uint32_t>(entry >> 32) | extra,
              static_cast<int>(static_cast<uint32_t>(entry)));
}

// The coder's body, inlined into each build of it. A symbol costs one table load (its code already
// shifted above the extra bits) and one append; the walk visits only the non-zero positions, so a run of
// zeros is the distance between two of them.
// Reorder: the zig-zag reorder with its non-zero mask. Categorise, when given, also replaces each value
// by its extra bits and writes its category to sizes[] (a vector form of the per-symbol arithmetic).
using ReorderFn = uint64_t (*)(const int16_t* natural, int16_t* zigzag);
using CategoriseFn = uint64_t (*)(const int16_t* natural, int16_t* extra, uint16_t* sizes);
template <ReorderFn Reorder, CategoriseFn Categorise = nullptr>
[[gnu::always_inline]] inline bool CodeBlocks(const int16_t* blocks, int count, int* dc_pred,
                                              const HuffmanCode& dc, const HuffmanCode& ac, BitWriter& out) {
  alignas(64) int16_t zigzag[64];
  alignas(64) uint16_t sizes[64];
  // The accumulator stays in registers for the blocks: the output bytes it emits cannot alias it.
  BitWriter::Held held = out.Load();
  bool ok = true;
  for (int b = 0; ok && b < count; ++b, blocks += 64) {
    const uint64_t nonzero =
        (Categorise != nullptr ? Categorise(blocks, zigzag, sizes) : Reorder(blocks, zigzag)) & ~uint64_t{1};
    const int diff = blocks[0] - *dc_pred;
    *dc_pred = blocks[0];
    const int dc_sign = diff >> 31;
    const unsigned dc_abs = static_cast<unsigned>((diff ^ dc_sign) - dc_sign);
    const int dc_size = dc_abs == 0 ? 0 : 32 - __builtin_clz(dc_abs);
    const uint64_t dc_entry = dc_size > 15 ? 0 : dc.with_extra[dc_size];
    if (dc_entry == 0) [[unlikely]] {
      ok = false;
      break;
    }
    PutEntry(out, held, dc_entry, static_cast<uint32_t>(diff + dc_sign) & ((1u << dc_size) - 1u));

    int last = 0;
    for (uint64_t rest = nonzero; rest != 0; rest &= rest - 1) {
      const int k = __builtin_ctzll(rest);
      int run = k - last - 1;
      last = k;
      if (run > 15) [[unlikely]] {
        const uint64_t zrl = ac.with_extra[0xF0];
        if (zrl == 0) {
          ok = false;
          break;
        }
        for (; run > 15; run -= 16) PutEntry(out, held, zrl, 0);
      }
      int size;
      uint32_t extra;
      if constexpr (Categorise != nullptr) {
        size = sizes[k];
        extra = static_cast<uint16_t>(zigzag[k]);
      } else {
        const int v = zigzag[k];
        const int sign = v >> 31;
        size = 32 - __builtin_clz(static_cast<unsigned>((v ^ sign) - sign));
        extra = static_cast<uint32_t>(v + sign) & ((1u << size) - 1u);
      }
      const uint64_t entry = ac.with_extra[static_cast<unsigned>((run << 4) | size) & 0xFF];
      if ((size > 15) | (entry == 0)) [[unlikely]] {
        ok = false;
        break;
      }
      PutEntry(out, held, entry, extra);
    }
    if (ok && last != 63) {
      const uint64_t eob = ac.with_extra[0];
      if (eob == 0) {
        ok = false;
      } else {
        PutEntry(out, held, eob, 0);
      }
    }
  }
  out.Store(held);
  return ok;
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2,lzcnt"))) bool EncodeSequentialBlocksBmi2(const int16_t* blocks, int count,
                                                                          int* dc_pred, const HuffmanCode& dc,
                                                                          const HuffmanCode& ac,
                                                                          BitWriter& out) {
  return CodeBlocks<ZigzagWithMaskSse2>(blocks, count, dc_pred, dc, ac, out);
}

// ZigzagWithMaskAvx512 that also turns each value into its extra bits (v, or v - 1 when negative, masked to
// its category) and writes its category (the bit count of |v|: the population count of |v| smeared
// right; 16 for -32768, which no table codes).
__attribute__((target("avx512bw,avx512bitalg"))) inline __m512i Categorise32(__m512i v, uint16_t* sizes) {
  const __m512i sign = _mm512_srai_epi16(v, 15);
  __m512i smear = _mm512_abs_epi16(v);
  smear = _mm512_or_si512(smear, _mm512_srli_epi16(smear, 1));
  smear = _mm512_or_si512(smear, _mm512_srli_epi16(smear, 2));
  smear = _mm512_or_si512(smear, _mm512_srli_epi16(smear, 4));
  smear = _mm512_or_si512(smear, _mm512_srli_epi16(smear, 8));
  _mm512_store_si512(sizes, _mm512_popcnt_epi16(smear));
  return _mm512_and_si512(_mm512_add_epi16(v, sign), smear);
}

__attribute__((target("avx512bw,avx512bitalg"))) inline uint64_t ZigzagCategoriesAvx512(
    const int16_t* natural, int16_t* extra, uint16_t* sizes) {
  const __m512i a = _mm512_loadu_si512(natural);
  const __m512i b = _mm512_loadu_si512(natural + 32);
  const __m512i lo = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzagPermutation.lo), b);
  const __m512i hi = _mm512_permutex2var_epi16(a, _mm512_load_si512(kZigzagPermutation.hi), b);
  _mm512_store_si512(extra, Categorise32(lo, sizes));
  _mm512_store_si512(extra + 32, Categorise32(hi, sizes + 32));
  return static_cast<uint64_t>(_mm512_test_epi16_mask(lo, lo)) |
         (static_cast<uint64_t>(_mm512_test_epi16_mask(hi, hi)) << 32);
}

__attribute__((target("avx512bw,avx512bitalg,bmi,bmi2,lzcnt"))) bool EncodeSequentialBlocksBitalg(
    const int16_t* blocks, int count, int* dc_pred, const HuffmanCode& dc, const HuffmanCode& ac,
    BitWriter& out) {
  return CodeBlocks<ZigzagWithMaskAvx512, ZigzagCategoriesAvx512>(blocks, count, dc_pred, dc, ac, out);
}

__attribute__((target("avx512bw,bmi,bmi2,lzcnt"))) bool EncodeSequentialBlocksAvx512(const int16_t* blocks,
                                                                                     int count, int* dc_pred,
                                                                                     const HuffmanCode& dc,
                                                                                     const HuffmanCode& ac,
                                                                                     BitWriter& out) {
  return CodeBlocks<ZigzagWithMaskAvx512>(blocks, count, dc_pred, dc, ac, out);
}
#endif

}  // namespace

bool EncodeSequentialBlocks(const int16_t* blocks, int count, int* dc_pred, const HuffmanCode& dc,
                            const HuffmanCode& ac, BitWriter& out) {
  return CodeBlocks<ZigzagWithMask>(blocks, count, dc_pred, dc, ac, out);
}

std::vector<SequentialBlockCoder> SupportedSequentialBlockCoders() {
  std::vector<SequentialBlockCoder> coders{EncodeSequentialBlocks};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && CpuHasLzcnt()) {
    coders.push_back(EncodeSequentialBlocksBmi2);
    if (__builtin_cpu_supports("avx512bw")) coders.push_back(EncodeSequentialBlocksAvx512);
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512bitalg")) {
      coders.push_back(EncodeSequentialBlocksBitalg);
    }
  }
#endif
  return coders;
}

SequentialBlockCoder ChooseSequentialBlockCoder(bool portable) {
  static const SequentialBlockCoder best = SupportedSequentialBlockCoders().back();
  return portable ? EncodeSequentialBlocks : best;
}

}  // namespace codec::jpeg
