// The conditioner's sample loops that make no decision on levels: resampling by the cubic weights and
// the series' repacking. Fuzz builds leave their compares (positions, phases, buffer ends) untraced.
#include <algorithm>

#include "analysis/micr/conditioner.h"
#include "qv6micr/cubic_resampler.h"

namespace analysis::micr {

int MicrConditioner::funcMicrResample(std::span<uint16_t> out, std::span<const uint16_t> in, int inputRate,
                                      int outputRate) {
  if (in.size() < 4 || inputRate <= 0 || outputRate <= 0) return 0;
  const ::qv6::micr::CubicResampler& w = ResamplerWeights();
  const double step = static_cast<double>(inputRate) / outputRate;
  const std::size_t last = in.size() - 4;
  double t = 0;
  std::size_t i = 0;
  std::size_t written = 0;
  while (written < out.size()) {
    int k = static_cast<int>(t * 1000 + 0.5);
    while (k >= 1000) {
      t -= 1;
      k -= 1000;
      ++i;
    }
    if (i > last) break;
    const double v = in[i] * w.Weight(0, k) + in[i + 1] * w.Weight(1, k) + in[i + 2] * w.Weight(2, k) +
                     in[i + 3] * w.Weight(3, k);
    // The cubic overshoots at steep edges; keep the value inside the word.
    out[written++] = static_cast<uint16_t>(std::clamp(static_cast<long>(v), 0L, 65535L));
    t += step;
  }
  return static_cast<int>(written);
}

std::size_t Repack(std::span<const uint16_t> in, Repacking rule, std::span<uint16_t> out) {
  std::size_t w = 0;
  const auto put = [&](uint16_t v) {
    if (w < out.size()) out[w++] = v;
  };
  for (std::size_t i = 0; i < in.size() && w < out.size(); ++i) {
    const std::size_t ordinal = i + 1;
    if (rule == Repacking::kTwoForThree && ordinal % 3 == 0) continue;
    put(in[i]);
    const std::size_t every =
        rule == Repacking::kFiveForFour ? 4 : (rule == Repacking::kFourForThree ? 3 : 0);
    if (every != 0 && ordinal % every == 0) {
      const uint16_t next = i + 1 < in.size() ? in[i + 1] : in[i];
      put(static_cast<uint16_t>((in[i] + next) / 2));
    }
  }
  return w;
}

}  // namespace analysis::micr
