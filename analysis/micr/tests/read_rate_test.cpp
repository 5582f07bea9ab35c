// Fixed-seed read rates against golden counts: any change in what either decoder reads shows up as a
// changed count. The benchmark program runs the same measurement on 1000 lines per condition.
#include "analysis/micr/tests/read_rate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/micr/templates.h"
#include "analysis/micr/tests/decode_fixture.h"

namespace analysis::micr::testing {
namespace {

constexpr int kLines = 200;

// The pinned characters of one run: printed, and read right by the merged line, the peak try, the
// signal try and the device library; the merged line's rejects and substitutions.
struct Pinned {
  long truth, merged, peaks, signal, library, rejects, substitutions;
};

void ExpectPinned(const ReadRates& r, const Pinned& p) {
  EXPECT_EQ(r.merged.truth, p.truth);
  EXPECT_EQ(r.merged.correct, p.merged);
  EXPECT_EQ(r.peaks.correct, p.peaks);
  EXPECT_EQ(r.signal.correct, p.signal);
  EXPECT_EQ(r.library.correct, p.library);
  EXPECT_EQ(r.merged.rejects, p.rejects);
  EXPECT_EQ(r.merged.substitutions, p.substitutions);
}

TEST(MagneticReadRate, CleanLinesReadExactly) {
  const ReadRates r = MeasureReadRates(kLines, false, 4242);
  std::printf("%s", FormatReadRates("clean", r).c_str());
  EXPECT_EQ(r.merged.linesRead, kLines);
  EXPECT_EQ(r.merged.substitutions, 0);
}

// The device library's noisy conditions at each class's own density. The device library's decoder reads
// every character here; the template decoder's merged line does not reach the magnetic targets, and its
// counts are pinned so that a change in either decoder shows. Traced on the benchmark's 1000 lines (the
// figures are that run's):
// - The synthetic characters frame about 6 samples (4 %) wider than the peak table's nominal widths: their
//   first peak lies 6 to 10 samples after the character start where the table has 1 to 5 (the synthetic
//   lobes rise as slowly as they fall), and strokes on whole grid units span 2.5 % more than the table's
//   peaks. A line drawn 3.5 % long or more then leaves the width windows: such lines are 15 % of the
//   corpus and hold 48 of the 75 substitutions. A '2' frames 105 wide, outside its class's range but
//   inside that of '5', whose windows the late start moves onto its third and fourth peaks: the peak
//   try is sure of '5' (35 substitutions, all at '9').
// - The synthetic '3' ends with a lobe of 0.30 of a full stroke where both tables want about 0.47, and its
//   ';' with two lobes of 0.38. On a weakly inked character they stay under the framing threshold: the
//   '3' frames 57 wide and is rejected (85 of the 113 rejects), the ';' frames as its first four lobes
//   and the signal try reads a '2'. A glyph's lobes come from steps of its column ink, which sum to
//   zero; the tables' levels for '3' and ';' do not, so the glyphs cannot follow them further.
// The same draws on waveforms drawn from the tables (next test) give no reject and no substitution in
// the merged line.
TEST(MagneticReadRate, NoisyLinesGoldenCounts) {
  const ReadRates r = MeasureReadRates(kLines, true, 1013);
  std::printf("%s", FormatReadRates("noisy", r).c_str());
  ExpectPinned(r, {4267, 4234, 4132, 4212, 4267, 11, 22});
  EXPECT_EQ(r.substitutionsAtNine, 16);
  EXPECT_EQ(r.fromPeaks, 18);
  EXPECT_EQ(r.fromSignal, 4);
  EXPECT_EQ(r.library.rejects, 0);
  EXPECT_EQ(r.library.substitutions, 0);
}

// The same measurement on lines drawn from the decoder's own character tables, with the same speed,
// noise, ink and gain draws: what remains is the decoder's, not the glyphs'.
TEST(MagneticReadRate, TableLinesGoldenCounts) {
  const ReadRates clean = MeasureReadRates(kLines, false, 4242, WaveSource::kTables);
  std::printf("%s", FormatReadRates("clean, table waveforms", clean).c_str());
  // The signal try takes 5 ';' for ':' or '6' even here; the peak try's sure reading wins.
  ExpectPinned(clean, {4274, 4274, 4274, 4269, 4274, 0, 0});

  const ReadRates noisy = MeasureReadRates(kLines, true, 1013, WaveSource::kTables);
  std::printf("%s", FormatReadRates("noisy, table waveforms", noisy).c_str());
  ExpectPinned(noisy, {4267, 4267, 4250, 4256, 4267, 0, 0});
}

// Each table character frames as the tables describe it: its first peak 1 to 5 samples after the
// framer's start, every lobe the framer can see (48 levels or more) within 4 samples of its table
// offset with its sign, and its width within its class's range.
TEST(MagneticReadRate, TableCharactersFrameAtTheirTableOffsets) {
  for (const char symbol : std::string_view("0123456789:;<=")) {
    SCOPED_TRACE(std::string(1, symbol));
    const FramedGlyph g = FrameSingle(TableTrace(std::string(1, symbol), DecoderLayout()));
    ASSERT_TRUE(g.framed);
    const MicrCharRecord& r = g.record;
    EXPECT_GE(r.iPeak[0], 1);
    EXPECT_LE(r.iPeak[0], 5);
    const MicrWaveTemplate& t = *FindWaveTemplate(symbol);
    for (int k = 0; k < t.PeakCount(); ++k) {
      const int offset = t.offset[static_cast<std::size_t>(k)];
      const int height = t.level[static_cast<std::size_t>(k)] - 127;
      if (std::abs(height) < 48) continue;
      bool found = false;
      for (int p = 0; p < r.PeakCount(); ++p) {
        const auto pi = static_cast<std::size_t>(p);
        found = found || (std::abs(r.iPeak[pi] - offset) <= 4 && (r.iHeight[pi] > 0) == (height > 0));
      }
      EXPECT_TRUE(found) << "peak at " << offset;
    }
    const MicrPeakTemplate& cls = kPeakTemplates[std::string_view(kPeakClassSymbols).find(symbol)];
    EXPECT_GE(r.iCharWidth, cls.minimum);
    EXPECT_LE(r.iCharWidth, cls.maximum);
  }
}

}  // namespace
}  // namespace analysis::micr::testing
