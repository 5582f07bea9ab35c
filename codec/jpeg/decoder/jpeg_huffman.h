// Huffman decoding tables built from a DHT segment (ITU-T T.81 Annex C and F.2.2.3).
//
// Codes of up to eight bits resolve through a 256-entry look-ahead; longer ones walk MAXCODE from length 9
// to 16. Tables are validated when built: more than 256 codes, an over-subscribed code space, and DC
// categories above 15 are refused, so decoding never indexes past the symbol list or shifts unboundedly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace codec::jpeg::decoder {

// Code bits the AC look-up resolves at once.
constexpr int kFastAcBits = 11;
// Code and value bits the DC look-up resolves at once.
constexpr int kFastDcBits = 9;

struct HuffTable {
  uint8_t table_class = 0;  // 0 = DC, 1 = AC
  uint8_t id = 0;
  uint16_t count = 0;  // number of symbols
  std::array<uint8_t, 16> bits{};
  std::array<uint8_t, 256> values{};
  // Index 1..16 = code length; maxcode -1 marks a length without codes, index 17 ends the walk.
  std::array<int32_t, 18> maxcode{};
  std::array<int32_t, 17> mincode{};
  std::array<uint16_t, 17> valptr{};
  std::array<uint8_t, 256> look_len{};  // 0 = longer than 8 bits
  std::array<uint8_t, 256> look_sym{};
  // AC tables only: a kFastAcBits look-up that resolves a short code, and its value bits when they fit
  // too. Entry: bits 0-5 and again 16-20 the bits consumed (code and value), 6-9 value bits still to read
  // (0 when resolved; they are the last of the consumed ones), 10-13 the run, 14-15 kind, 21-31 the
  // resolved coefficient value (at most 10 value bits fit beside a code, so it fits 11 signed bits). It
  // decodes exactly what the look-ahead and EXTEND would. The count in the low six bits lets the entry
  // itself serve as a 64-bit shift count (the processor masks it); the copy keeps the bit count apart
  // from the shift, so the compiler need not put a mask between the table load and the shift.
  std::array<int32_t, 1u << kFastAcBits> fast_ac{};
  // AC tables only, for sequential blocks: the same kFastAcBits resolve up to two symbols whose codes and
  // values they hold in full (a coefficient, a run of 16 or an end of block, then one more unless the first
  // ended the block), so one look-up places two coefficients. Layout in PairAc* below. Allocated by
  // PreparePairTable; a block decoded with a table without it goes one symbol at a time.
  std::unique_ptr<std::array<uint64_t, 1u << kFastAcBits>> pair_ac;
  // DC tables only: a kFastDcBits look-up of a category code and its value bits, in fast_ac's layout (kind
  // kFastCoef with the value resolved, or kFastNone when they do not fit).
  std::array<int32_t, 1u << kFastDcBits> fast_dc{};
};

// Kinds of fast_ac entries: coefficient (value resolved or still to read), end of block, run of 16, none
// (a longer code, or a run/size symbol that the symbol-by-symbol decoder must judge).
enum FastAcKind { kFastCoef = 0, kFastEob = 1, kFastZrl = 2, kFastNone = 3 };

inline constexpr int32_t FastAcEntry(int consumed, int pending, int run, int kind, int value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) << 21) | (consumed << 16) | (kind << 14) |
         (run << 10) | (pending << 6) | consumed;
}
inline constexpr int FastConsumed(int32_t e) {
  return (e >> 16) & 31;
}
inline constexpr int FastPending(int32_t e) {
  return (e >> 6) & 15;
}
inline constexpr int FastRun(int32_t e) {
  return (e >> 10) & 15;
}
inline constexpr int FastKind(int32_t e) {
  return (e >> 14) & 3;
}
inline constexpr int FastValue(int32_t e) {
  return e >> 21;
}
// A coefficient whose value the look-up resolved (kind kFastCoef, no value bits pending), in one test.
inline constexpr bool FastResolved(int32_t e) {
  return (e & ((3 << 14) | (15 << 6))) == 0;
}

// pair_ac entries: bits 0-5 the bits consumed, bit 7 set (kPairFast) when the entry resolves its first
// symbol, 8-12 and 13-17 the zig-zag offsets from the position the look-up starts at of the two
// coefficients written, 18-25 the positions advanced (plus kPairEnd after an end of block), 26-31 the
// second symbol's bits (kPairSingle when there is none), 32-47 and 48-63 the two values. A single
// coefficient is written twice; an entry without one writes 0 at offset 0, a position not yet coded. An
// entry without kPairFast holds only fast_ac's entry for the same bits, in bits 32-63, so the decoder
// goes on to it without another look-up.
constexpr uint64_t kPairFast = 1u << 7;
constexpr int kPairEnd = 128;
constexpr int kPairSingle = 32;
inline constexpr uint64_t PairAcEntry(int consumed, int off1, int off2, int advance, int second, int v1,
                                      int v2) {
  return static_cast<uint64_t>(consumed) | kPairFast | (static_cast<uint64_t>(off1) << 8) |
         (static_cast<uint64_t>(off2) << 13) | (static_cast<uint64_t>(advance) << 18) |
         (static_cast<uint64_t>(second) << 26) | (static_cast<uint64_t>(static_cast<uint16_t>(v1)) << 32) |
         (static_cast<uint64_t>(static_cast<uint16_t>(v2)) << 48);
}
inline constexpr uint64_t PairMissEntry(int32_t fast_ac_entry) {
  return static_cast<uint64_t>(static_cast<uint32_t>(fast_ac_entry)) << 32;
}
inline constexpr int32_t PairMissSingle(uint64_t e) {
  return static_cast<int32_t>(static_cast<uint32_t>(e >> 32));
}
inline constexpr int PairConsumed(uint64_t e) {
  return static_cast<int>(e & 63);
}
inline constexpr int PairOffset1(uint64_t e) {
  return static_cast<int>((e >> 8) & 31);
}
inline constexpr int PairOffset2(uint64_t e) {
  return static_cast<int>((e >> 13) & 31);
}
inline constexpr int PairAdvance(uint64_t e) {
  return static_cast<int>((e >> 18) & 255);
}
// How far past the position it starts at a kPairFast entry must stay within the block: the positions
// advanced, and one more after a coefficient that an end of block follows (its end must come before 64).
inline constexpr int PairSpan(uint64_t e) {
  return (PairAdvance(e) & (kPairEnd - 1)) + (PairAdvance(e) >> 7);
}
inline constexpr int PairSecond(uint64_t e) {
  return static_cast<int>((e >> 26) & 63);
}
inline constexpr int16_t PairValue1(uint64_t e) {
  return static_cast<int16_t>(e >> 32);
}
inline constexpr int16_t PairValue2(uint64_t e) {
  return static_cast<int16_t>(e >> 48);
}

// Builds `t` from BITS and HUFFVAL; throws 28 (more than 256 codes) or 25 (over-subscribed, DC symbol > 15).
void BuildHuffTable(HuffTable& t, uint8_t table_class, uint8_t id, const uint8_t bits[16],
                    const uint8_t* values);

// Allocates and builds an AC table's pair_ac, once per definition. Sequential scans call it when they
// start; progressive ones never read it, and their tables (redefined for nearly every scan) stay small.
void PreparePairTable(HuffTable& t);

}  // namespace codec::jpeg::decoder
