// Resampling with the device library's cubic weights, segment-wise normalisation and repacking.
#include "analysis/micr/conditioner.h"

#include <algorithm>
#include <array>

#include "qv6micr/cubic_resampler.h"

namespace analysis::micr {

namespace {

// Sizes in 16-bit words, halved from the byte counts: 32768 words for the conditioned and
// resampled buffers, 16384 for scratch.
constexpr std::size_t kConditionedWords = 65536 / 2;
constexpr std::size_t kScratchWords = 32768 / 2;
constexpr std::size_t kResampledWords = 65536 / 2;

}  // namespace

// One weight table for every decoder: the same kernel and phase resolution.
const ::qv6::micr::CubicResampler& ResamplerWeights() {
  // A function-local static, built on the first call and shared by every conditioner after that.
  static const ::qv6::micr::CubicResampler table;
  return table;
}

// Every call allocates fresh zeroed buffers and replaces any from an earlier setup; the caller's
// bytesPerSample, minimum and maximum matter only in the default branch, and presets 9 and 11 are
// stored as 1 and 3.
int MicrConditioner::funcMicrSetup(int preset, int bytesPerSample, int minimum, int maximum, int inputRate,
                                   int directionMode) {
  conditioned_ = WordBuffer(kConditionedWords);
  scratch_ = WordBuffer(kScratchWords);
  resampled_ = WordBuffer(kResampledWords);
  allocated_ = true;
  rate_ = inputRate;
  direction_ = directionMode;
  bytesPerSample_ = 2;
  interpolation_ = false;
  switch (preset) {
    case 1:
    case 9:
      preset_ = 1, minimum_ = 0, maximum_ = 255;
      break;
    case 2:
      preset_ = 2, minimum_ = 0, maximum_ = 1023;
      break;
    case 3:
    case 8:
      preset_ = preset, minimum_ = 0, maximum_ = 65535, interpolation_ = true;
      break;
    case 11:
      preset_ = 3, minimum_ = 0, maximum_ = 1023, interpolation_ = true;
      break;
    default:
      preset_ = 0, bytesPerSample_ = bytesPerSample, minimum_ = minimum, maximum_ = maximum;
      // An unknown preset resamples only when its rate differs from 50000: 50000 leaves
      // interpolation off, 55800 turns it on.
      interpolation_ = inputRate != kConditionedRate;
      break;
  }
  if (interpolation_) funcMicrBuildInterpolation();
  return 1;
}

void MicrConditioner::funcMicrBuildInterpolation() {
  ResamplerWeights();  // built once and shared
  interpolation_ = true;
}

// After release, funcMicrConditionSamples returns 0 until the next setup.
int MicrConditioner::funcMicrRelease() {
  conditioned_ = WordBuffer();
  scratch_ = WordBuffer();
  resampled_ = WordBuffer();
  allocated_ = false;
  return 1;
}

int MicrConditioner::funcMicrConditionSamples(uint16_t* samples, int count, int, int, int) {
  if (!allocated_ || samples == nullptr || count <= 0) return 0;
  // At most 32758 samples are taken from the caller, whose buffer then receives the conditioned
  // words from its start.
  const int n = std::min(count, kMaxConditionedSamples);
  const int done =
      funcMicrNormalise(conditioned_, std::span<const uint16_t>(samples, static_cast<std::size_t>(n)));
  std::copy_n(conditioned_.data(), done, samples);
  return done;
}

int MicrConditioner::funcMicrNormalise(std::span<uint16_t> out, std::span<const uint16_t> in) {
  switch (preset_) {
    case 1: {
      // 8-bit samples: the bytes of the buffer, one per output word.
      const auto* bytes = reinterpret_cast<const uint8_t*>(in.data());
      const std::size_t n = std::min(in.size(), out.size());
      for (std::size_t i = 0; i < n; ++i) {
        // Direction 1 keeps order and level; any other direction reverses the order and inverts
        // each byte, so a last byte of 10 becomes a first word of 245.
        out[i] = direction_ == 1 ? bytes[i] : static_cast<uint16_t>(255 - bytes[n - 1 - i]);
      }
      return static_cast<int>(n);
    }
    case 2:
      return NormaliseRange(out, in);
    case 3:
    case 8: {
      // Fewer than five samples skip resampling and are copied unchanged below.
      if (in.size() < 5) break;
      const int n = funcMicrResample(resampled_, in, rate_, kConditionedRate);
      for (int i = 0; i < n; ++i) resampled_[static_cast<std::size_t>(i)] >>= 6;  // 16-bit to 10-bit
      // From here on this setup behaves as preset 2 at 50000, so a second call before the next
      // setup takes the 10-bit path without resampling.
      preset_ = 2, minimum_ = 0, maximum_ = 1023, rate_ = kConditionedRate;
      return NormaliseRange(out, std::span<const uint16_t>(resampled_.data(), static_cast<std::size_t>(n)));
    }
    default:
      break;
  }
  const std::size_t n = std::min(in.size(), out.size());
  std::copy_n(in.begin(), n, out.begin());
  return static_cast<int>(n);
}

int MicrConditioner::NormaliseRange(std::span<uint16_t> out, std::span<const uint16_t> in) {
  const std::size_t n = std::min(in.size(), out.size());
  const int mid = (minimum_ + maximum_) / 2;
  // The baseline is the fullest bin of a 256-wide window centred on the range's middle: for
  // 0..1023 the middle is 511 and the window runs from 383 to 638.
  std::array<int, 256> histogram{};
  for (std::size_t i = 0; i < n; ++i) {
    const int v = in[i];
    if (v >= mid - 128 && v < mid + 128) ++histogram[static_cast<std::size_t>(v - (mid - 128))];
  }
  int fullest = 0;
  // Ties keep the lower level; with no sample in the window the baseline is the window's bottom.
  for (int b = 1; b < 256; ++b) {
    if (histogram[static_cast<std::size_t>(b)] > histogram[static_cast<std::size_t>(fullest)]) fullest = b;
  }
  const int baseline = fullest + mid - 128;
  lastBaseline_ = baseline;
  // For 0..1023 the quiet band is the baseline plus or minus 51, and the clip limits are 16 and
  // 1008.
  const int band = (maximum_ - minimum_) * 5 / 100;
  const int bandLow = baseline - band, bandHigh = baseline + band;
  const auto outside = [&](int v) { return v < bandLow || v > bandHigh; };
  const auto inside = [&](int v) { return v > bandLow && v < bandHigh; };
  const int clipLow = 16 * (maximum_ - minimum_ + 1) / 1024;
  const int clipHigh = 1008 * (maximum_ - minimum_ + 1) / 1024;

  WordBuffer mapped(n);
  std::size_t start = 0;
  // Each pass maps one segment, from start to the end of its activity; a segment with no activity
  // runs to n, which ends the loop.
  while (n - start >= 5) {
    // Activity: more than 10 samples in a row outside the quiet band.
    std::size_t s = start;
    int run = 0;
    std::size_t active = n;
    for (; s < n; ++s) {
      run = outside(in[s]) ? run + 1 : 0;
      if (run > 10) {
        active = s + 1 - static_cast<std::size_t>(run);
        break;
      }
    }
    std::size_t end = n;
    int lowest = baseline, highest = baseline;
    if (active < n) {
      run = 0;
      for (std::size_t q = active; q < n; ++q) {
        const int v = in[q];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
        run = inside(v) ? run + 1 : 0;
        if (run > 100) {
          // The segment ends 51 samples into a quiet run of 101, leaving the rest of that run to
          // the next segment.
          end = q + 1 - 50;
          break;
        }
      }
    }
    const bool clipped = lowest < clipLow || highest >= clipHigh;
    double gain = 1.0;
    if (!clipped) {
      // Each side's gain brings its excursion to 512: baseline 512, lowest 256 and highest 640
      // give 2 and 4, so the gain is min(0.95 × 4, 4) = 3.8. A segment without activity gets 0.95.
      const double g1 = baseline > lowest ? 512.0 / (baseline - lowest) : 1.0;
      const double g2 = highest > baseline ? 512.0 / (highest - baseline) : 1.0;
      gain = std::min(0.95 * std::max({g1, g2, 1.0}), 4.0);
    }
    for (std::size_t q = start; q < end; ++q) {
      const int v = in[q];
      int o;
      if (clipped) {
        // Clipped segments are scaled so the baseline lands on 128, and anything from about twice
        // the baseline upward is 255.
        o = v < baseline * 1023 / 512 ? v * 128 / baseline : 255;
      } else {
        // The baseline maps to 512 and, after the shift, to 128; values below the 10-bit range
        // give 0, values above it give 255.
        const int x = static_cast<int>((v - baseline) * gain + 512);
        o = x < 0 ? 0 : (x >= 1024 ? 255 : x >> 2);
      }
      mapped[q] = static_cast<uint16_t>(o);
    }
    start = end;
  }
  // A tail shorter than a segment sits in the quiet zone.
  for (std::size_t q = start; q < n; ++q) {
    const int x = in[q] - baseline + 512;
    mapped[q] = static_cast<uint16_t>(x < 0 ? 0 : (x >= 1024 ? 255 : x >> 2));
  }
  for (std::size_t q = 0; q < n; ++q) {
    // Direction 0 reverses the order, direction 1 inverts each level, and any other direction
    // keeps both.
    uint16_t v = direction_ == 0 ? mapped[n - 1 - q] : mapped[q];
    if (direction_ == 1) v = static_cast<uint16_t>(255 - v);
    out[q] = v;
  }
  return static_cast<int>(n);
}

}  // namespace analysis::micr
