// Cubic convolution resampling with tabulated weights.
#include "qv6micr/cubic_resampler.h"

#include <cmath>

namespace qv6::micr {

// Tabulates the Catmull-Rom cubic convolution weights for kPhases fractional offsets t in [0, 1);
// the four weights of a phase apply to samples k to k+3, interpolate between k+1 and k+2, and sum
// to 1.
CubicResampler::CubicResampler() {
  for (int i = 0; i < kPhases; ++i) {
    const double t = static_cast<double>(i) / kPhases;
    const double t2 = t * t;
    const double t3 = t2 * t;
    weights_[0][i] = (-t3 + 2 * t2 - t) / 2;
    weights_[1][i] = (3 * t3 - 5 * t2 + 2) / 2;
    weights_[2][i] = (-3 * t3 + 4 * t2 + t) / 2;
    weights_[3][i] = (t3 - t2) / 2;
  }
}

std::size_t CubicResampler::Resample(std::span<const uint16_t> input, int inputRate, int outputRate,
                                     std::span<uint16_t> output) const {
  if (input.size() < 4 || inputRate <= 0 || outputRate <= 0) return 0;
  // Input samples per output sample: an input rate of 20000 and an output rate of 10000 give 2, so
  // output i sits near input 2i.
  const double step = static_cast<double>(inputRate) / outputRate;
  std::size_t written = 0;
  while (written < output.size()) {
    const double position = static_cast<double>(written) * step;
    double whole = std::floor(position);
    // The fraction is quantised to the nearest tabulated phase.
    long phase = std::lround((position - whole) * kPhases);
    if (phase >= kPhases) {  // rounding carried into the next input sample
      phase -= kPhases;
      whole += 1;
    }
    const auto k = static_cast<std::size_t>(whole);
    // Ends once the four-sample neighbourhood would pass the end of the input, so fewer than
    // output.size() samples may come back.
    if (k + 3 >= input.size()) break;
    const double value = weights_[0][phase] * input[k] + weights_[1][phase] * input[k + 1] +
                         weights_[2][phase] * input[k + 2] + weights_[3][phase] * input[k + 3];
    const long rounded = std::lround(value);
    // The cubic overshoots at steep edges, so values are clamped to the uint16_t range.
    output[written++] = static_cast<uint16_t>(rounded < 0 ? 0 : (rounded > 65535 ? 65535 : rounded));
  }
  return written;
}

}  // namespace qv6::micr
