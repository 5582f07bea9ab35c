// Sequential Huffman block coder (ITU-T T.81 F.1.2.1 DC difference, F.1.2.2 AC run/size coding).
#include "sequential_coder.h"

namespace codec::jpeg {
namespace {

// The coder's body, inlined into each build of it. A symbol costs one table load (its code already
// shifted above the extra bits) and one append; the walk visits only the non-zero positions, so a run of
// zeros is the distance between two of them.
[[gnu::always_inline]] inline bool CodeBlock(const int16_t* zigzag, uint64_t nonzero, int* dc_pred,
                                             const HuffmanCode& dc, const HuffmanCode& ac, BitWriter& out) {
  const int diff = zigzag[0] - *dc_pred;
  *dc_pred = zigzag[0];
  const int dc_sign = diff >> 31;
  const unsigned dc_abs = static_cast<unsigned>((diff ^ dc_sign) - dc_sign);
  const int dc_size = dc_abs == 0 ? 0 : 32 - __builtin_clz(dc_abs);
  if (dc_size > 15) return false;
  const uint64_t dc_entry = dc.with_extra[dc_size];
  if (dc_entry == 0) return false;
  // The accumulator stays in registers for the block: the output bytes it emits cannot alias it.
  BitWriter::Held held = out.Load();
  out.PutBits(held,
              static_cast<uint32_t>(dc_entry >> 32) |
                  (static_cast<uint32_t>(diff + dc_sign) & ((1u << dc_size) - 1u)),
              static_cast<int>(static_cast<uint32_t>(dc_entry)));

  bool ok = true;
  int last = 0;
  for (uint64_t rest = nonzero & ~uint64_t{1}; rest != 0; rest &= rest - 1) {
    const int k = __builtin_ctzll(rest);
    int run = k - last - 1;
    last = k;
    if (run > 15) [[unlikely]] {
      const uint64_t zrl = ac.with_extra[0xF0];
      if (zrl == 0) {
        ok = false;
        break;
      }
      for (; run > 15; run -= 16)
        out.PutBits(held, static_cast<uint32_t>(zrl >> 32), static_cast<int>(zrl & 0xFF));
    }
    const int v = zigzag[k];
    const int sign = v >> 31;
    const int size = 32 - __builtin_clz(static_cast<unsigned>((v ^ sign) - sign));
    const uint64_t entry = ac.with_extra[static_cast<unsigned>((run << 4) | size) & 0xFF];
    if ((size > 15) | (entry == 0)) [[unlikely]] {
      ok = false;
      break;
    }
    out.PutBits(held,
                static_cast<uint32_t>(entry >> 32) | (static_cast<uint32_t>(v + sign) & ((1u << size) - 1u)),
                static_cast<int>(static_cast<uint32_t>(entry)));
  }
  if (ok && last != 63) {
    const uint64_t eob = ac.with_extra[0];
    if (eob == 0) {
      ok = false;
    } else {
      out.PutBits(held, static_cast<uint32_t>(eob >> 32), static_cast<int>(static_cast<uint32_t>(eob)));
    }
  }
  out.Store(held);
  return ok;
}

#if defined(__x86_64__)
__attribute__((target("bmi,bmi2,lzcnt"))) bool EncodeSequentialBlockBmi2(const int16_t* zigzag,
                                                                         uint64_t nonzero, int* dc_pred,
                                                                         const HuffmanCode& dc,
                                                                         const HuffmanCode& ac,
                                                                         BitWriter& out) {
  return CodeBlock(zigzag, nonzero, dc_pred, dc, ac, out);
}
#endif

}  // namespace

bool EncodeSequentialBlock(const int16_t* zigzag, uint64_t nonzero, int* dc_pred, const HuffmanCode& dc,
                           const HuffmanCode& ac, BitWriter& out) {
  return CodeBlock(zigzag, nonzero, dc_pred, dc, ac, out);
}

SequentialBlockCoder ChooseSequentialBlockCoder(bool portable) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (!portable && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
      __builtin_cpu_supports("lzcnt")) {
    return EncodeSequentialBlockBmi2;
  }
#else
  (void)portable;
#endif
  return EncodeSequentialBlock;
}

}  // namespace codec::jpeg
