// Lobe placement for E13B glyph edges and CMC-7 bars, and trace evaluation.
#include "sim/micr/magnetic_trace.h"

#include <algorithm>
#include <cmath>

#include "sim/micr/cmc7_code.h"
#include "sim/micr/e13b_glyphs.h"

namespace sim::micr {

namespace {
// Beyond six sigmas a lobe contributes under 2e-8 of its height, so At ignores it.
constexpr double kReach = 6;  // lobes are evaluated within this many sigmas

// Missing gains count as 1, so an empty or short span leaves those characters at full ink.
double GainOf(std::span<const double> gains, std::size_t i) {
  return i < gains.size() ? gains[i] : 1.0;
}
}  // namespace

MagneticTrace::MagneticTrace(std::vector<Lobe> lobes, double sigma, double duration)
    : lobes_(std::move(lobes)), sigma_(sigma), duration_(duration) {
  Prepare();
}

void MagneticTrace::Prepare() {
  // At's binary search needs lobes sorted by time. The stable sort keeps equal-time lobes in
  // insertion order, which is the order ScaleLobe counts.
  std::stable_sort(lobes_.begin(), lobes_.end(),
                   [](const Lobe& a, const Lobe& b) { return a.time < b.time; });
  // widest_ must be set before the peak scan below, because At uses it to bound its search window.
  widest_ = sigma_;
  for (const Lobe& l : lobes_) widest_ = std::max({widest_, SigmaBefore(l), SigmaAfter(l)});
  // The largest value lies within a few sigmas of some lobe.
  peak_ = 0;
  // The peak is sampled in 0.25-sample steps within two sigmas either side of each lobe, so it
  // approximates the true maximum.
  for (const Lobe& l : lobes_) {
    for (double t = l.time - 2 * SigmaBefore(l); t <= l.time + 2 * SigmaAfter(l); t += 0.25)
      peak_ = std::max(peak_, std::fabs(At(t)));
  }
}

double MagneticTrace::At(double time) const {
  const double reach = kReach * widest_;
  const Lobe* const begin = lobes_.data();
  const Lobe* const end = begin + lobes_.size();
  // This finds the first lobe at or after time - reach, and the loop stops once lobes pass time +
  // reach.
  const Lobe* l =
      std::lower_bound(begin, end, time - reach, [](const Lobe& a, double t) { return a.time < t; });
  double sum = 0;
  for (; l != end && l->time <= time + reach; ++l) {
    // Uses the rise width before a lobe's peak and the fall width after it, so a lobe can be
    // asymmetric.
    const double d = (time - l->time) / (time < l->time ? SigmaBefore(*l) : SigmaAfter(*l));
    sum += l->height * std::exp(-0.5 * d * d);
  }
  return sum;
}

void MagneticTrace::ScaleCharacter(int character, double factor) {
  for (Lobe& l : lobes_) {
    if (l.character == character) l.height *= factor;
  }
  // Changing heights changes the peak, so Prepare runs again. A factor of 0 keeps the lobes but
  // with zero height.
  Prepare();
}

void MagneticTrace::ScaleLobe(int character, int n, double factor) {
  int seen = 0;
  for (Lobe& l : lobes_) {
    // seen counts only this character's lobes, in sorted reading order.
    if (l.character == character && seen++ == n) l.height *= factor;
  }
  Prepare();
}

E13bLayout E13bLayoutAt(double samplesPerInch, double deviceRate) {
  E13bLayout layout;
  // Trace time runs in nominal samples (50000 per second).
  layout.unitSamples = samplesPerInch * kE13bUnitInches * 50000.0 / deviceRate;
  return layout;
}

E13bLayout E13bLayoutAt(double deviceRate) {
  // The device rate cancels out here: 0.013 * 50000 / 39.5 gives about 16.46 nominal samples per
  // unit at any rate.
  return E13bLayoutAt(deviceRate / kDocumentInchesPerSecond, deviceRate);
}

MagneticTrace E13bTrace(std::string_view printed, const E13bLayout& layout,
                        std::span<const double> characterGain) {
  std::vector<Lobe> lobes;
  // A cell of 9.625 units is 0.125 inch.
  const double cell = kE13bPitchUnits * layout.unitSamples;
  const std::size_t count = printed.size();
  for (std::size_t i = 0; i < count; ++i) {
    const E13bGlyph* glyph = FindE13bGlyph(printed[i]);
    if (glyph == nullptr) continue;  // an empty position
    // The rightmost character starts at leadIn, and each character to its left starts one cell
    // later.
    const double rightEdge = layout.leadIn + static_cast<double>(count - 1 - i) * cell;
    const std::vector<int> ink = ColumnInk(*glyph);
    // Dividing by 90 tenths makes a full-height step a lobe of height 1 times the character's
    // gain.
    const double gain = GainOf(characterGain, i) / kE13bHeightTenths;
    // Boundary b lies between column b - 1 and column b; the head crosses it from b into b - 1.
    for (int b = glyph->width; b >= 0; --b) {
      const int into = b > 0 ? ink[static_cast<std::size_t>(b - 1)] : 0;
      const int from = b < glyph->width ? ink[static_cast<std::size_t>(b)] : 0;
      // Equal ink on both sides gives no edge. For '0', with column ink 90, 12, 12, 12, 12, 12,
      // 90, this leaves lobes +1, -78/90, +78/90 and -1 at 0, 1, 6 and 7 units.
      if (into == from) continue;
      lobes.push_back(Lobe{rightEdge + (glyph->width - b) * layout.unitSamples, (into - from) * gain,
                           static_cast<int>(i)});
    }
  }
  // The duration counts every cell, empty ones included, plus the lead-in and lead-out.
  const double duration = layout.leadIn + static_cast<double>(count) * cell + layout.leadOut;
  return MagneticTrace(std::move(lobes), layout.headSigma, duration);
}

MagneticTrace Cmc7Trace(std::string_view printed, const Cmc7Layout& layout,
                        std::span<const double> characterGain) {
  std::vector<Lobe> lobes;
  // With the default layout the pitch is 6 * 10 + 3 * 16 = 108 nominal samples.
  const double pitch = layout.pitch > 0 ? layout.pitch : 6 * layout.shortGap + 3 * layout.longGap;
  const std::size_t count = printed.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Cmc7Symbol* symbol = FindCmc7Symbol(printed[i]);
    if (symbol == nullptr) continue;
    const double gain = GainOf(characterGain, i);
    // Reading meets the rightmost bar first: walk the gaps from the right.
    double t = layout.leadIn + static_cast<double>(count - 1 - i) * pitch;
    for (int bar = 6; bar >= 0; --bar) {
      // Each bar gives a positive lobe at its leading edge and a negative one barWidth later.
      lobes.push_back(Lobe{t, gain, static_cast<int>(i)});
      lobes.push_back(Lobe{t + layout.barWidth, -gain, static_cast<int>(i)});
      // Gaps are walked from longGap[5] down to longGap[0] and measure bar start to bar start.
      if (bar > 0) t += symbol->longGap[static_cast<std::size_t>(bar - 1)] ? layout.longGap : layout.shortGap;
    }
  }
  // As with E13B, the duration spans every position plus the lead-in and lead-out.
  const double duration = layout.leadIn + static_cast<double>(count) * pitch + layout.leadOut;
  return MagneticTrace(std::move(lobes), layout.headSigma, duration);
}

}  // namespace sim::micr
