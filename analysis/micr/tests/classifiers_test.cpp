// The peak and signal classifiers on framed characters and on literal records.
#include "analysis/micr/classifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/micr/debug_logs.h"
#include "analysis/micr/framer.h"
#include "analysis/micr/line_rules.h"
#include "analysis/micr/templates.h"
#include "analysis/micr/tests/decode_fixture.h"
#include "platform/paths.h"
#include "testkit/support/scratch_dir.h"

namespace analysis::micr {
namespace {

constexpr int kBase = 127;

testing::FramedGlyph FrameGlyph(char symbol) {
  return testing::FrameSingle(sim::micr::E13bTrace(std::string(1, symbol), testing::DecoderLayout()));
}

class IdealGlyph : public ::testing::TestWithParam<char> {};

TEST_P(IdealGlyph, ReadsAsItselfInBothTries) {
  testing::FramedGlyph g = FrameGlyph(GetParam());
  ASSERT_TRUE(g.framed);
  const SignalView view(g.signal, kBase);
  // The glyph's lobes sit within 11 samples of its class's peak table (the second table of '6', '7' or
  // '9' where the frame has its number of peaks), with the table's signs. The ';' middle bar is a whole
  // grid unit (21 samples) where the table has 17, so its fourth lobe lies 12 off.
  const std::string_view symbols(kPeakClassSymbols);
  std::size_t cls = symbols.find(GetParam());
  const std::size_t second = symbols.find(GetParam(), cls + 1);
  const auto entries = [](const MicrPeakTemplate& t) {
    int n = 0;
    while (t.entries[static_cast<std::size_t>(n)].position != 0 &&
           t.entries[static_cast<std::size_t>(n)].level != 0)
      ++n;
    return n;
  };
  if (second != std::string_view::npos && entries(kPeakTemplates[second]) == g.record.PeakCount())
    cls = second;
  const int tolerance = GetParam() == ';' ? 12 : 11;
  int peak = 0;
  for (const PeakTemplateEntry& e : kPeakTemplates[cls].entries) {
    if (e.position == 0 || e.level == 0) break;
    ASSERT_LT(peak, g.record.PeakCount());
    const auto p = static_cast<std::size_t>(peak++);
    EXPECT_NEAR(g.record.iPeak[p], e.position, tolerance) << "peak " << p;
    EXPECT_EQ(g.record.iHeight[p] > 0, e.level > 0) << "peak " << p;
  }
  EXPECT_EQ(peak, g.record.PeakCount());
  MicrCharRecord r = g.record;
  funcMICRConfidence(r, view, kBase);
  EXPECT_EQ(r.cChar, GetParam());
  EXPECT_GE(r.iConf, 8);
  r.cChar = GetParam();
  // The synthetic '6' and ';' put less ink into their first strokes than the waveform table expects, so
  // their first lobes come out about 30 levels low; they still read as themselves, at 84 and 85.
  const int floor = GetParam() == '6' || GetParam() == ';' ? 80 : 90;
  EXPECT_GE(IsItAMICR(r, view, kBase), floor);
}

INSTANTIATE_TEST_SUITE_P(
    EverySymbol, IdealGlyph, ::testing::ValuesIn(std::string("0123456789:;<=")),
    [](const ::testing::TestParamInfo<char>& p) {
      const char c = p.param;
      if (c >= '0' && c <= '9') return std::string("Digit") + c;
      return std::string(c == ':' ? "Transit" : c == ';' ? "Amount" : c == '<' ? "OnUs" : "Dash");
    });

TEST(PeakClassifier, WidthOutsideEveryClassRejects) {
  const std::vector<uint16_t> quiet(400, kBase);
  MicrCharRecord r;
  r.iCharOffset = 10;
  r.iCharWidth = 60;  // below every class's range and tolerance
  r.iPeak[0] = 4, r.iHeight[0] = 100, r.iWidth[0] = 8;
  EXPECT_EQ(funcMICRConfidence(r, SignalView(quiet, kBase), kBase), 0);
  EXPECT_EQ(r.cChar, '@');
}

TEST(PeakClassifier, TwoAndFiveStayApart) {
  // The classic magnetic confusion: each glyph's frame must score its own class above the other.
  for (const char symbol : {'2', '5'}) {
    testing::FramedGlyph g = FrameGlyph(symbol);
    ASSERT_TRUE(g.framed);
    const SignalView view(g.signal, kBase);
    const PeakScore own = ScorePeakClass(g.record, view, kBase, symbol - '0');
    const PeakScore other = ScorePeakClass(g.record, view, kBase, symbol == '2' ? 5 : 2);
    EXPECT_GT(own.val0 + own.val2 / 4, other.val0 + other.val2 / 4) << symbol;
    MicrCharRecord r = g.record;
    r.cChar = symbol == '2' ? '5' : '2';
    const int wrong = IsItAMICR(r, view, kBase);
    r.cChar = symbol;
    EXPECT_GE(IsItAMICR(r, view, kBase) - wrong, 16) << symbol;
  }
}

struct ConfidenceCase {
  const char* name;
  int val0, shape, confidence;
};
class PeakConfidenceRule : public ::testing::TestWithParam<ConfidenceCase> {};
TEST_P(PeakConfidenceRule, Holds) {
  EXPECT_EQ(PeakConfidence(GetParam().val0, GetParam().shape), GetParam().confidence);
}
INSTANTIATE_TEST_SUITE_P(Cases, PeakConfidenceRule,
                         ::testing::Values(ConfidenceCase{"FullMatchWeakShape", 100, 80, 6},
                                           ConfidenceCase{"FullMatchGoodShape", 100, 81, 9},
                                           ConfidenceCase{"HalfMatchGoodShape", 51, 90, 5},
                                           ConfidenceCase{"WeakMatchNeverNegative", 20, 0, 0},
                                           ConfidenceCase{"NoPeakMatch", 0, 100, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

std::vector<std::string> LogLines(const testkit::ScratchDir& dir, const char* name) {
  std::vector<std::string> lines;
  if (!dir.Exists(name)) return lines;
  const std::string log = dir.Read(name);
  std::size_t from = 0;
  for (std::size_t at; (at = log.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(log.substr(from, at - from));
  return lines;
}

TEST(PeakClassifier, RejectLogsItsPeaksAndEveryComparedClass) {
  testkit::ScratchDir dir("micr_reject");
  platform::SetDriveRoot(dir.Path());
  ::analysis::testing::FakeServices services;
  services.params[117] = 4 | 8;
  MicrLogs logs(services);
  logs.tempFlag = true;
  // Twelve wide peaks of alternating sign where no class has them: every class in range loses more
  // than it gains.
  const std::vector<uint16_t> quiet(400, kBase);
  MicrCharRecord r;
  r.iCharOffset = 20;
  r.iCharWidth = 150;
  for (std::size_t k = 0; k < 12; ++k) {
    r.iPeak[k] = static_cast<int32_t>(8 + 12 * k);
    r.iHeight[k] = k % 2 == 0 ? 90 : -90;
    r.iWidth[k] = 8;
  }
  EXPECT_EQ(funcMICRConfidence(r, SignalView(quiet, kBase), kBase, &logs), 0);
  ASSERT_EQ(r.cChar, '@');
  const std::vector<std::string> result = LogLines(dir, "resu3G00.log");
  const std::vector<std::string> temp = LogLines(dir, "temp0000.log");
  platform::ResetFolders();
  ASSERT_FALSE(result.empty());
  // Peak count, bChar, character, width, offset, then the first nine peaks as position and height.
  EXPECT_EQ(
      result[0],
      "  12:  16 @  150    20   8  90  20 -90  32  90  44 -90  56  90  68 -90  80  90  92 -90 104  90\n");
  // Each class that scored (a negative score too) has its score line, and its table row twice in the
  // temp log: class, entries, symbol, nominal width, penalty, then position and level of each entry.
  std::vector<std::string> scored;
  for (std::size_t i = 1; i < result.size(); ++i) scored.push_back(result[i].substr(0, 16));
  // Classes 4, 9 and 14 are within their tolerance of the width (80 points), the others in range; the
  // character column is '0' plus the class, so class 14 shows '>'.
  EXPECT_EQ(scored, (std::vector<std::string>{"iChar =   0,  0,", "iChar =   4,  4,", "iChar =   8,  8,",
                                              "iChar =   9,  9,", "iChar =  10,  :,", "iChar =  11,  ;,",
                                              "iChar =  12,  <,", "iChar =  13,  =,", "iChar =  14,  >,"}));
  const std::string zero =
      "   0:   5 0  156   100   4 127  24-124 126 124 147-125  35   0   0   0   0   0   0   0   0   0\n";
  const std::size_t at = static_cast<std::size_t>(std::find(temp.begin(), temp.end(), zero) - temp.begin());
  ASSERT_LT(at + 1, temp.size());
  EXPECT_EQ(temp[at + 1], zero);
  EXPECT_EQ(std::count_if(temp.begin(), temp.end(), [](const std::string& l) { return l.find(":  ") == 4; }),
            2 * 9);
}

// Lobes at a waveform template's offsets and levels (defined below).
std::vector<uint16_t> FromTemplate(const MicrWaveTemplate& t, int start, std::size_t size);

TEST(SignalClassifier, AmountSymbolWidthGate) {
  // A well-formed ';' followed by a deep trough from sample 160 on, so that the record's last sample lies
  // in it whatever the width: the tail trim then keeps the width as given and the gate alone decides.
  std::vector<uint16_t> signal = FromTemplate(*FindWaveTemplate(';'), 100, 400);
  std::fill(signal.begin() + 100 + 160, signal.begin() + 100 + 180, uint16_t{40});
  MicrCharRecord r;
  r.cChar = ';';
  r.iCharOffset = 100;
  r.iCharWidth = 151 + 16;
  EXPECT_GE(IsItAMICR(r, SignalView(signal, kBase), kBase), 50);
  EXPECT_EQ(r.cChar, ';');
  r.iCharWidth = 151 + 17;
  EXPECT_EQ(IsItAMICR(r, SignalView(signal, kBase), kBase), 0);
}

TEST(SignalClassifier, SymbolWithoutTemplateScoresZero) {
  const std::vector<uint16_t> quiet(400, kBase);
  MicrCharRecord r;
  r.cChar = '@';
  r.iCharOffset = 10;
  r.iCharWidth = 150;
  EXPECT_EQ(IsItAMICR(r, SignalView(quiet, kBase), kBase), 0);
}

// Smooth lobes at a waveform template's offsets and levels.
std::vector<uint16_t> FromTemplate(const MicrWaveTemplate& t, int start, std::size_t size) {
  std::vector<double> v(size, kBase);
  for (int k = 0; k < t.PeakCount(); ++k) {
    const double centre = start + t.offset[static_cast<std::size_t>(k)];
    const double height = t.level[static_cast<std::size_t>(k)] - kBase;
    for (std::size_t i = 0; i < size; ++i) {
      const double d = (static_cast<double>(i) - centre) / 5.0;
      v[i] += height * std::exp(-0.5 * d * d);
    }
  }
  std::vector<uint16_t> out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<uint16_t>(std::clamp(std::lround(v[i]), 0L, 255L));
  return out;
}

TEST(SignalClassifier, FourTakesTheSecondTemplatesScoreAndKeepsItsSymbol) {
  const std::vector<uint16_t> signal = FromTemplate(*FindWaveTemplate('A'), 100, 400);
  MicrCharRecord r;
  r.iCharOffset = 100;
  r.iCharWidth = 130;
  r.cChar = 'A';
  const int second = IsItAMICR(r, SignalView(signal, kBase), kBase);
  ASSERT_GT(second, 0);
  r.cChar = '4';
  EXPECT_EQ(IsItAMICR(r, SignalView(signal, kBase), kBase), second);
  EXPECT_EQ(r.cChar, '4');
}

TEST(SignalClassifier, ReadsPastTheEndAsTheBaseline) {
  // A character cut off by the end of the signal: the walk and the shape windows run past it.
  testing::FramedGlyph g = FrameGlyph('0');
  ASSERT_TRUE(g.framed);
  const auto end = static_cast<std::size_t>(g.record.iCharOffset + 100);
  const std::vector<uint16_t> cut(g.signal.begin(), g.signal.begin() + static_cast<std::ptrdiff_t>(end));
  MicrCharRecord r = g.record;
  funcMICRConfidence(r, SignalView(cut, kBase), kBase);
  r.cChar = '0';
  const int score = IsItAMICR(r, SignalView(cut, kBase), kBase);
  EXPECT_GE(score, 0);
  EXPECT_LE(score, 100);
}

// A weak character (levels 60..200 around 127) at offset 100, framed 140 wide, whose last 20 samples only
// drift back up out of a trough: trimmed to 120 and stretched by gain 30 over range 73.
TEST(CharacterLevels, TrimsAndStretchesEveryIndexAlike) {
  std::vector<uint16_t> signal(400, kBase);
  const auto at = [&](int i) -> uint16_t& { return signal[static_cast<std::size_t>(100 + i)]; };
  at(20) = 200;
  at(60) = 60;
  for (int i = 110; i < 120; ++i) at(i) = 60;
  for (int i = 120; i < 140; ++i) at(i) = static_cast<uint16_t>(80 + (i - 120) * 3 / 2);
  at(200) = 0x100 | 200;  // past the character; only the low byte is a level
  MicrCharRecord r;
  r.iCharOffset = 100;
  r.iCharWidth = 140;
  const CharacterLevels levels(r, SignalView(signal, kBase), kBase);
  EXPECT_EQ(levels.Width(), 140);
  EXPECT_EQ(levels.Length(), 120);
  ASSERT_TRUE(levels.Stretched());
  EXPECT_EQ(levels.Gain(), 30);
  EXPECT_EQ(levels.Range(), 73);
  const struct {
    int index, level;
  } cases[] = {{20, 230},  {60, 33},      {0, kBase},   {130, 95 - 32 * 30 / 73},
               {200, 230}, {-101, kBase}, {300, kBase}, {5000, kBase}};
  for (const auto& c : cases) EXPECT_EQ(levels.Level(c.index), c.level) << c.index;
}

TEST(CharacterLevels, OneServesEverySymbolInAnyOrder) {
  testing::FramedGlyph g = FrameGlyph('8');
  ASSERT_TRUE(g.framed);
  const SignalView view(g.signal, kBase);
  MicrCharRecord r = g.record;
  const CharacterLevels shared(r, view, kBase);
  const std::string symbols = "=<;:9876543210";
  for (const char symbol : symbols) {
    r.cChar = symbol;
    const int fresh = IsItAMICR(r, view, kBase);
    EXPECT_EQ(IsItAMICR(r, shared), fresh) << symbol;
    EXPECT_EQ(r.cChar, symbol);
  }
  r.cChar = '8';
  EXPECT_GE(IsItAMICR(r, shared), 90);
}

// The search ends before the first index whose next five steps hold three steep ones (97 levels or more
// either way); the steps before index 50 never count. Levels are the low bytes of the words.
TEST(SearchEnd, StopsBeforeThreeSteepStepsInFive) {
  struct Case {
    const char* name;
    int size;
    std::vector<std::pair<int, int>> levels;  // index, level; the rest lie at the baseline
    int end;
  };
  const Case cases[] = {
      {"quiet", 20000, {}, 20000 - kFrameMargin},
      {"three in a row", 20000, {{16001, 250}, {16002, 20}, {16003, 250}}, 15998 - kFrameMargin},
      {"steps 0, 1, 3 and 4", 20000, {{16001, 250}, {16004, 250}}, 15999 - kFrameMargin},
      {"pairs six apart", 20000, {{16001, 250}, {16007, 250}}, 20000 - kFrameMargin},
      {"97 counts", 20000, {{16001, 224}, {16002, 127}, {16003, 224}}, 15998 - kFrameMargin},
      {"96 does not", 20000, {{16001, 223}, {16002, 127}, {16003, 223}}, 20000 - kFrameMargin},
      {"at the start", 20000, {{51, 250}, {52, 20}}, 15000},
      {"before the start", 20000, {{49, 250}, {50, 20}, {51, 127 + 96}}, 20000 - kFrameMargin},
      {"early in a line of 15168", 15168, {{1001, 250}, {1002, 20}}, 15000},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> words(static_cast<std::size_t>(c.size), 0x7F00 | kBase);
    for (const auto& [at, level] : c.levels) words[static_cast<std::size_t>(at)] = 0x5A00 | level;
    EXPECT_EQ(SearchEnd(SignalView(words, kBase)), c.end) << c.name;
  }
}

// The levels' extremes over a range: low bytes only, the baseline for the part outside the signal.
TEST(SignalView, ExtremesReadTheBaselineOutsideTheSignal) {
  const std::vector<uint16_t> words = {0x1150, 0xFF60, 0x0140, 0x7090, 0x0070};
  struct Case {
    int64_t from, to;
    int lowest, highest;
  };
  const Case cases[] = {{1, 3, 0x40, 0x90}, {0, 0, 0x50, 0x50}, {-2, 1, 0x50, 100},
                        {3, 9, 100, 0x90},  {4, 2, 255, 0},     {7, 9, 100, 100}};
  const SignalView view(words, 100);
  for (const Case& c : cases) {
    int lowest = -1, highest = -1;
    view.Extremes(c.from, c.to, lowest, highest);
    EXPECT_EQ(lowest, c.lowest) << c.from << ".." << c.to;
    EXPECT_EQ(highest, c.highest) << c.from << ".." << c.to;
  }
}

}  // namespace
}  // namespace analysis::micr
