// Read rate on generated cheques with noise, amplitude jitter and speed
// variation: 1000 lines, half E13B and half CMC-7, across the series' formats.
// Prints the character and document figures and holds the decoder to the
// magnetic targets: at least 99 % of characters read, at most one substitution
// in 10000 characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "devicelib/core/micr/tests/decode_helpers.h"
#include "testkit/support/line_score.h"

namespace qv6::micr::testing {
namespace {

constexpr int kLinesPerFont = 500;

struct Tally : testkit::LineTally {
  long trained = 0;  // lines on which the CMC-7 equaliser was trained
};

using testkit::WithoutBlanks;

// `font` 0 reads CMC-7 first (its low-pass then smooths the samples the E13B reader sees); 2 reads E13B
// only, from the unfiltered samples, as the families' default font setting does. `deviceDensity` draws
// E13B lines at each series' own density instead of the fixed 16 samples per unit.
Tally Measure(bool cmc7, int font = 0, bool deviceDensity = false) {
  std::mt19937 random(cmc7 ? 2027 : 1013);
  std::uniform_real_distribution<double> jitter(0.8, 1.2);
  std::uniform_real_distribution<double> level(0.4, 0.7);
  std::uniform_real_distribution<double> speed(-0.05, 0.05);
  const std::span<const sim::micr::SeriesFormat> series = sim::micr::SeriesFormats();
  std::uniform_int_distribution<std::size_t> pickSeries(0, series.size() - 1);
  Tally tally;
  for (int k = 0; k < kLinesPerFont; ++k) {
    const std::string truth = testkit::RandomCodeLine(random, cmc7 ? "0123456789:;<=>" : "0123456789:;<=");
    std::vector<double> gains(truth.size());
    for (double& g : gains) g = jitter(random);
    const sim::micr::SeriesFormat& s = series[pickSeries(random)];
    sim::micr::Impairments impairments;
    impairments.amplitude = level(random);
    impairments.noise = 0.02;
    impairments.seed = static_cast<uint32_t>(random());
    std::vector<uint16_t> samples;
    if (cmc7) {
      sim::micr::Cmc7Layout layout;
      const double f = 1 + speed(random);
      layout.shortGap *= f;
      layout.longGap *= f;
      samples = sim::micr::SampleTrace(sim::micr::Cmc7Trace(truth, layout, gains),
                                       sim::micr::FormatForPreset(s.preset, s.rate), impairments);
    } else {
      sim::micr::E13bLayout layout = deviceDensity && s.samplesPerInch > 0
                                         ? sim::micr::E13bLayoutAt(s.samplesPerInch, s.rate)
                                         : sim::micr::E13bLayout{};
      layout.unitSamples *= 1 + speed(random);
      samples = sim::micr::SampleTrace(sim::micr::E13bTrace(truth, layout, gains),
                                       sim::micr::FormatForPreset(s.preset, s.rate), impairments);
    }
    samples = sim::micr::FromWire(sim::micr::ToWire(samples, s.wire), s.wire);
    const Decoded decoded = DecodeWith(samples, s.preset, s.rate, font);
    const std::string& out = decoded.line;
    tally.trained += decoded.trained ? 1 : 0;
    if (WithoutBlanks(out) != WithoutBlanks(truth)) {
      std::printf("  %s at %d: [%s] read as [%s]\n", s.series, s.rate, truth.c_str(), out.c_str());
    }
    tally += testkit::ScoreLine(truth, out);
  }
  return tally;
}

void Report(const char* font, const Tally& t) {
  std::printf(
      "%s: %ld lines, %ld characters: read %.3f%%, rejected %.3f%%, substituted %.4f%%, deleted %ld, "
      "inserted %ld; "
      "lines read %ld, with rejects only %ld, misread %ld; equaliser trained on %ld\n",
      font, t.lines, t.truth, 100.0 * t.correct / t.truth, 100.0 * t.rejects / t.truth,
      100.0 * t.substitutions / t.truth, t.deletions, t.insertions, t.linesRead, t.linesRejected,
      t.linesMisread, t.trained);
}

TEST(MicrReadRate, NoisyE13bLines) {
  const Tally t = Measure(false);
  Report("E13B", t);
  EXPECT_GE(t.correct * 100, t.truth * 99);
  EXPECT_LE(t.substitutions * 10000, t.truth);
}

TEST(MicrReadRate, NoisyE13bLinesReadAsE13bOnlyAtDeviceDensity) {
  const Tally t = Measure(false, 2, true);
  Report("E13B only", t);
  EXPECT_GE(t.correct * 100, t.truth * 99);
  EXPECT_LE(t.substitutions * 10000, t.truth);
}

// A line of the simulated scanner's documents at the QV63x rate and density, read E13B only: with noise
// that did not pass the head's response, a dip of one level where its '4' first rose above the trigger
// put the peak seven samples early, and the shifted segments read the transit symbol's pattern.
TEST(MicrReadRate, DocumentWhoseFourReadAsTransit) {
  const std::string line = ":091686541: 1652548< 5344";
  sim::micr::Impairments impairments;
  impairments.noise = 0.01;
  impairments.seed = 16043942;
  const std::vector<uint16_t> samples =
      sim::micr::SampleTrace(sim::micr::E13bTrace(line, sim::micr::E13bLayoutAt(1600, 63200)),
                             sim::micr::FormatForPreset(3, 63200), impairments);
  EXPECT_EQ(DecodeWith(samples, 3, 63200, 2).line, line);
}

TEST(MicrReadRate, NoisyCmc7Lines) {
  const Tally t = Measure(true);
  Report("CMC-7", t);
  EXPECT_GE(t.correct * 100, t.truth * 99);
  EXPECT_LE(t.substitutions * 10000, t.truth);
}

}  // namespace
}  // namespace qv6::micr::testing
