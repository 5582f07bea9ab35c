// Dequantisation and the integer inverse DCT (Arai-Agui-Nakajima factorisation, ITU-T T.81 A.3.3).
//
// Quantisation tables are prepared once: entry i becomes (q[i] * S[i] + 2048) >> 12, S being the AAN
// scale factors in 1/16384, which leaves two fraction bits. The transform runs columns then rows with the
// multipliers sqrt(2), 1.847759, 1.082392 and 2.613126 in 1/256 (products divided rounding toward zero),
// and the result (x + 16) >> 5 goes through a 1024-entry range table that level-shifts by 128 and clamps
// to 0..255.
#pragma once

#include <array>
#include <cstdint>

namespace codec::jpeg::decoder {

using PreparedQuant = std::array<int32_t, 64>;

PreparedQuant PrepareQuant(const std::array<uint16_t, 64>& q);

// Transforms 64 quantised coefficients (natural order) into 64 samples 0..255, written row by row
// `stride` bytes apart to `out`.
void InverseDct(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride);
// InverseDct for a block whose coefficients outside the top-left 4x4 (rows 0-3, columns 0-3) are all
// zero, as blocks of smooth backgrounds are: the same samples for less work. The other coefficients must
// be zero, or the samples are wrong.
void InverseDctTopLeft(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride);
// What the two-block transform needs of a prepared table: its entries in 16 bits and, per coefficient,
// its weight in the bound that tells whether 16-bit arithmetic gives InverseDct's samples.
struct NarrowQuant {
  std::array<int16_t, 64> q{};
  std::array<int16_t, 64> weight{};
};
NarrowQuant PrepareNarrowQuant(const PreparedQuant& q);

// InverseDct of two blocks (each with its own table and place, both `stride` apart), computed together in
// 16-bit lanes when the bound allows it, which it does for the coefficients of ordinary pictures; blocks
// with larger values take InverseDct. The samples are InverseDct's either way.
void InverseDctPair(const int16_t coef_a[64], const PreparedQuant& qa, const NarrowQuant& na, uint8_t* out_a,
                    const int16_t coef_b[64], const PreparedQuant& qb, const NarrowQuant& nb, uint8_t* out_b,
                    int stride);

// The portable scalar reference of InverseDct (identical samples).
void InverseDctScalar(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride);

// The one sample of a block whose only non-zero coefficient is the DC (InverseDctDcOnly's).
inline uint8_t DcOnlySample(int16_t dc, const PreparedQuant& q) {
  constexpr int32_t kLimit = 32767;  // the transform's input clamp
  int32_t v = dc * q[0];
  v = v < -kLimit ? -kLimit : (v > kLimit ? kLimit : v);
  const int32_t i = ((((v + 16) >> 5) & 0x3FF) ^ 0x200) - 0x200 + 128;
  return static_cast<uint8_t>(i < 0 ? 0 : (i > 255 ? 255 : i));
}

// The same transform for a block whose only non-zero coefficient is the DC: `side` x `side` equal samples
// (8, or the side of a reduced block).
void InverseDctDcOnly(int16_t dc, const PreparedQuant& q, uint8_t* out, int stride, int side = 8);

// The samples of InverseDct at every `factor`-th row and column (factor 2, 4 or 8): the 8 / factor square
// that decimation of the full block keeps, computed without the samples it drops.
void InverseDctReduced(const int16_t coef[64], const PreparedQuant& q, int factor, uint8_t* out, int stride);

// InverseDctReduced at factor 4 for the vector loops chosen for this decode, or null where only
// InverseDctReduced has it: a direct call for a caller that places many such blocks.
using QuarterTransform = void (*)(const int16_t coef[64], const PreparedQuant& q, uint8_t* out, int stride);
QuarterTransform ChooseQuarterTransform();

// InverseDctReduced at factor 4 of two blocks, in 16-bit lanes where InverseDctPair's bound allows (same
// samples either way); the vector form for this decode, or null where there is none.
void InverseDctQuarterPair(const int16_t coef_a[64], const PreparedQuant& qa, const NarrowQuant& na,
                           uint8_t* out_a, const int16_t coef_b[64], const PreparedQuant& qb,
                           const NarrowQuant& nb, uint8_t* out_b, int stride);
using QuarterPairTransform = void (*)(const int16_t coef_a[64], const PreparedQuant& qa,
                                      const NarrowQuant& na, uint8_t* out_a, const int16_t coef_b[64],
                                      const PreparedQuant& qb, const NarrowQuant& nb, uint8_t* out_b,
                                      int stride);
QuarterPairTransform ChooseQuarterPairTransform();

// The range table lookup the transform ends with: index ((x + 16) >> 5) & 0x3FF.
uint8_t RangeLimit(int index);

}  // namespace codec::jpeg::decoder
