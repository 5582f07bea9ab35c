// The "KR" verification of the magnetic readings against the optical one, and the choice between two
// scans of one document.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/micr/combine.h"
#include "analysis/micr/tests/verify_fake.h"
#include "analysis/micr/verify_state.h"

namespace analysis::micr {
namespace {

using ::analysis::testing::VerifyServices;

constexpr const char* kTruth = ":123456789: 1234567<";

// One consistent layout of a printed line: the optical reader's right edges 25 pixels apart, and the
// magnetic sample positions of the same characters at 8 samples per pixel, counted down from the first.
struct Layout {
  std::array<int32_t, 128> edges{};
  std::array<uint32_t, 100> positions{};
  explicit Layout(const std::string& line, int32_t firstEdge = 40) {
    for (size_t i = 0; i < line.size(); ++i) {
      edges[i] = firstEdge + 25 * static_cast<int32_t>(i);
      positions[i] = 100000u - 8u * 25u * static_cast<uint32_t>(i);
    }
  }
};

struct Verified {
  std::string result, magnetic;
  uint32_t flags = 0;
};

class Verification : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMicrVerifyStateForTesting();
    services.strings[159] = "KR";
    services.params[117] = 2;
  }
  // Both tries read `first` / `second` with the given confidences; no waveform line unless set.
  void Tries(const std::string& first, const std::string& conf1, const std::string& second,
             const std::string& conf2) {
    services.kr.firstLine = first;
    services.kr.firstConfidence = conf1;
    services.kr.secondLine = second;
    services.kr.secondConfidence = conf2;
  }
  Verified Run(const std::string& optical, char opticalConfidence, const Layout& layout, int maxErrors = 4) {
    return Run(optical, std::string(optical.size(), opticalConfidence), layout, maxErrors);
  }
  Verified Run(const std::string& optical, const std::string& opticalConfidence, const Layout& layout,
               int maxErrors = 4) {
    char mag[100] = {}, opt[100] = {}, conf[100] = {}, result[100];
    std::memset(result, 'X', sizeof result);
    std::strncpy(mag, services.kr.firstLine.c_str(), sizeof mag - 1);
    std::strncpy(opt, optical.c_str(), sizeof opt - 1);
    std::strncpy(conf, opticalConfidence.c_str(), sizeof conf - 1);
    CodeLineBuffers b{mag, sizeof mag, opt, conf, result, sizeof result};
    EXPECT_EQ(VerifyMicrWithOcr(b, maxErrors, layout.edges), 0);
    EXPECT_NE(std::memchr(result, '\0', sizeof result), nullptr);
    EXPECT_EQ(services.assembled, 1);
    services.assembled = 0;
    return {result, mag, MICRVerifyFlags};
  }
  VerifyServices services;
  ScopedServices scope{services};
};

std::string Nines(const std::string& line) {
  return std::string(line.size(), '9');
}

std::string WithAt(std::string s, size_t i, char c) {
  s[i] = c;
  return s;
}

TEST_F(Verification, KwlLineOverridesWhenItMatchesTheOpticalLine) {
  const std::string tries = ":12@456@89: 12@4567<";
  const std::string conf = WithAt(WithAt(WithAt(Nines(tries), 3, '0'), 7, '0'), 14, '0');
  Tries(tries, conf, tries, conf);
  services.kr.kwlLine = kTruth;
  const Verified v = Run(":123456789:1234567 <", '4', Layout(kTruth));
  EXPECT_EQ(v.result, kTruth);
  EXPECT_TRUE(services.LocalLogHas("KWL/OCR Match Override"));
}

TEST_F(Verification, IdenticalReadingsAreVerifiedSame) {
  Tries(kTruth, Nines(kTruth), kTruth, Nines(kTruth));
  const Verified v = Run(kTruth, '4', Layout(kTruth));
  EXPECT_EQ(v.result, kTruth);
  EXPECT_EQ(v.flags, 0x100u);
  EXPECT_EQ(funcGetMICRVerifyStatus(), 3);
}

// Lines that agree everywhere the magnetic tries read are not the same when the optical reader saw a
// character the tries lack.
struct NotSameCase {
  const char* name;
  const char* tries;
  const char* kwl;
  const char* optical;
  const char* opticalConfidence;
};
class NotVerifiedSame : public Verification, public ::testing::WithParamInterface<NotSameCase> {};

TEST_P(NotVerifiedSame, WhenTheOpticalLineHoldsMore) {
  const NotSameCase& c = GetParam();
  Tries(c.tries, Nines(c.tries), c.tries, Nines(c.tries));
  services.kr.kwlLine = c.kwl;
  const Verified v = Run(c.optical, c.opticalConfidence, Layout(c.optical));
  EXPECT_EQ(v.flags & 0x100u, 0u) << v.result;
  EXPECT_NE(funcGetMICRVerifyStatus(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NotVerifiedSame,
    ::testing::Values(NotSameCase{"LastCharacterReadAtTwo", ":123456789: 1234567< 004", "",
                                  ":123456789: 1234567< 0042", "4444444444444444444444442"},
                      NotSameCase{"BlankOfTheKwlLineAgainstAVoidedCharacter", ":997474514 3513601< 3911",
                                  ":997474514: 3513601<", ":997474514: 3 13601< 3911",
                                  "4444444444444444444444444"},
                      // The tries lost the '1' the waveform line holds; the print lost a '3' further on.
                      NotSameCase{"TriesShortOfTheKwlLineBesideAVoidedCharacter", ":444622533: 037398< 8417",
                                  ":444622533: 1037398< 8417", ":444622533: 1037 98< 8417",
                                  "4444444444444444444444444"}),
    [](const auto& p) { return std::string(p.param.name); });

// Where both tries doubt a character, the waveform line in step with them vouches for the optical one.
TEST_F(Verification, KwlLineInStepVouchesForADoubtfulCharacter) {
  const std::string tries = WithAt(kTruth, 14, '9');
  Tries(tries, WithAt(Nines(tries), 14, '3'), tries, WithAt(Nines(tries), 14, '3'));
  services.kr.kwlLine = kTruth;
  const Verified v = Run(kTruth, '4', Layout(kTruth));
  EXPECT_EQ(v.result, kTruth);
  EXPECT_EQ(v.flags, 0x100u);
}

TEST_F(Verification, TrailingOpticalNoiseStillVerifiesSame) {
  Tries(kTruth, Nines(kTruth), kTruth, Nines(kTruth));
  const Verified v =
      Run(std::string(kTruth) + " 1", std::string(std::strlen(kTruth), '4') + "41", Layout(kTruth));
  EXPECT_EQ(v.flags, 0x100u);
}

TEST_F(Verification, MaxErrorsZeroAllowsFive) {
  std::string tries = kTruth, conf = Nines(kTruth);
  for (size_t i : {1, 2, 3, 4, 5}) conf[i] = '0';
  Tries(tries, conf, tries, conf);
  services.kr.kwlLine = "@@@";
  Run(kTruth, '0', Layout(kTruth), 0);
  EXPECT_FALSE(services.LocalLogHas("Too Many Mag Errors"));
  conf[6] = '0';
  Tries(tries, conf, tries, conf);
  const Verified v = Run(kTruth, '0', Layout(kTruth), 0);
  EXPECT_TRUE(services.LocalLogHas("Too Many Mag Errors"));
  EXPECT_EQ(v.flags, 0x1u);
  EXPECT_EQ(v.result, ":@@@@@@789: 1234567<");
}

TEST_F(Verification, EqualConfidencesTakeTheSecondTry) {
  Tries(WithAt(kTruth, 3, '3'), WithAt(Nines(kTruth), 3, '6'), WithAt(kTruth, 3, '8'),
        WithAt(Nines(kTruth), 3, '6'));
  const Verified v = Run(kTruth, '4', Layout(kTruth));
  EXPECT_EQ(v.magnetic[3], '8');
}

// The magnetic reader lost the end of the line; the optical positions line up with nothing.
class MagneticOnly : public Verification, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MagneticOnly, PadsAPossibleDropOutUnlessSwitchedOff) {
  services.params[187] = GetParam();
  const std::string lost = ":123456789: 1234";
  Tries(lost, Nines(lost), lost, Nines(lost));
  services.kr.kwlLine = "";
  Layout layout(kTruth);
  layout.edges.fill(0);
  const Verified v = Run(kTruth, '4', layout);
  if (GetParam() == 0) {
    EXPECT_EQ(v.result, ":123456789: 1234@@@");
    EXPECT_TRUE(services.LocalLogHas("Possible Magnetic MICR Drop Out"));
    EXPECT_EQ(v.flags & 0x1u, 0x1u);
    EXPECT_EQ(MICRVerifyCounters.NotVerified, 1);
    EXPECT_EQ(MICRVerifyCounters.RepairedDocuments, 0);
  } else {
    EXPECT_EQ(v.result, lost);
    EXPECT_FALSE(services.LocalLogHas("Possible Magnetic MICR Drop Out"));
  }
  EXPECT_TRUE(services.LocalLogHas("OCR NOT AVAILABLE -- Compare MICR ONLY"));
}
INSTANTIATE_TEST_SUITE_P(Parameter187, MagneticOnly, ::testing::Values(0, 1), [](const auto& p) {
  return p.param == 0 ? std::string("TestOn") : std::string("TestOff");
});

// A reject of both tries is repaired from the optical character found at its place along the line.
class MergeByModel : public Verification, public ::testing::WithParamInterface<int32_t> {};

TEST_P(MergeByModel, RepairsAMagneticReject) {
  services.model = GetParam();
  const std::string tries = WithAt(kTruth, 14, '@');
  const std::string conf = WithAt(Nines(kTruth), 14, '0');
  Tries(tries, conf, tries, conf);
  const Layout layout(kTruth);
  services.kr.positions = layout.positions;
  const Verified v = Run(kTruth, '4', layout);
  EXPECT_EQ(v.result, kTruth);
  EXPECT_EQ(v.flags, 0x4u);
  EXPECT_EQ(funcGetMICRVerifyStatus(), 2);
  EXPECT_EQ(MICRVerifyCounters.NotVerified, 0);
  EXPECT_EQ(MICRVerifyCounters.RepairedDocuments, 1);
  // The positions are handed back in pixels along the line.
  EXPECT_EQ(services.kr.positions[1] - services.kr.positions[0], 25u);
}
INSTANTIATE_TEST_SUITE_P(Models, MergeByModel, ::testing::Values(200, 440), [](const auto& p) {
  return p.param == 440 ? std::string("CharacterMerge440") : std::string("PositionMerge200");
});

// Characters the waveform line adds beyond the tries' end reach the result in both merges.
TEST_P(MergeByModel, KeepsWhatTheWaveformLineAppends) {
  services.model = GetParam();
  const std::string tries = ":123456789: 123456";
  Tries(tries, Nines(tries), tries, Nines(tries));
  services.kr.kwlLine = kTruth;
  const Layout layout(kTruth);
  services.kr.positions = layout.positions;
  const Verified v = Run(kTruth, '4', layout);
  EXPECT_EQ(v.magnetic, kTruth);
  EXPECT_EQ(v.result, kTruth);
  EXPECT_TRUE(services.LocalLogHas("Mag Finish ERROR"));
}

// A waveform line that leads by one character gives the result its first character, also when it is
// set aside later for disagreeing with the tries.
TEST_P(MergeByModel, TakesTheLeadingWaveformCharacterEvenWhenSetAside) {
  services.model = GetParam();
  const std::string tries = "123456789: 1234567<";
  Tries(tries, Nines(tries), tries, Nines(tries));
  services.kr.kwlLine = ":123456789: 12XY567<";
  // The print lost the transit symbol: the optical line cannot supply it.
  const Layout layout(kTruth);
  for (size_t i = 0; i < tries.size(); ++i) services.kr.positions[i] = layout.positions[i + 1];
  const Verified v = Run("@123456789: 1234567<", "0" + std::string(19, '4'), layout);
  EXPECT_TRUE(services.LocalLogHas("Mag MATCH ERROR"));
  if (GetParam() != 440) {
    EXPECT_EQ(v.result, kTruth);
  }
}

TEST_F(Verification, OffsetIsFoundWhereverTheImageStarts) {
  const std::string tries = WithAt(kTruth, 5, '@');
  const std::string conf = WithAt(Nines(kTruth), 5, '0');
  Tries(tries, conf, tries, conf);
  const Layout layout(kTruth, 917);
  services.kr.positions = layout.positions;
  const Verified v = Run(kTruth, '4', layout);
  EXPECT_EQ(v.result, kTruth);
  EXPECT_EQ(static_cast<int32_t>(services.kr.positions[0]), 917);
}

// The offset between the readers holds when ten characters line up within 11 pixels of it. Every other
// optical character lies `GetParam()` pixels late (the last far off), so that at 11 the offset of the first
// character lines up 17 of them and the reject is filled, while at 12 neither offset lines up ten and the
// magnetic readings stand alone.
class OffsetWindow : public Verification, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OffsetWindow, LinesUpCharactersWithinElevenPixels) {
  const std::string tries = WithAt(kTruth, 13, '@');
  const std::string conf = WithAt(Nines(kTruth), 13, '0');
  Tries(tries, conf, tries, conf);
  Layout layout(kTruth);
  services.kr.positions = layout.positions;
  int n = 0;
  for (size_t i = 0; i + 1 < tries.size(); ++i)
    if (kTruth[i] != ' ' && n++ % 2 == 1) layout.edges[i] += GetParam();
  layout.edges[tries.size() - 1] += 100;
  const Verified v = Run(kTruth, '4', layout);
  if (GetParam() <= 11) {
    EXPECT_EQ(v.result, kTruth);
    EXPECT_EQ(v.flags, 0x4u);
  } else {
    EXPECT_EQ(v.result, tries);
    EXPECT_TRUE(services.LocalLogHas("OCR NOT AVAILABLE"));
  }
}
INSTANTIATE_TEST_SUITE_P(Late, OffsetWindow, ::testing::Values(11, 12));

TEST_F(Verification, OpticalPositionsBeyondTheReadersTableAreUnmatched) {
  std::string tries = std::string(100, '1');
  const std::string conf = std::string(99, '9');
  tries.resize(99);
  Tries(tries, conf, tries, conf);
  std::string optical(127, '1');
  optical += "23";  // characters 127 and 128
  char mag[100] = {}, opt[160] = {}, oconf[160] = {}, result[102];
  std::strncpy(mag, tries.c_str(), sizeof mag - 1);
  std::strncpy(opt, optical.c_str(), sizeof opt - 1);
  std::memset(oconf, '4', optical.size());
  std::array<int32_t, 128> edges{};
  CodeLineBuffers b{mag, sizeof mag, opt, oconf, result, sizeof result};
  EXPECT_EQ(VerifyMicrWithOcr(b, 4, edges), 0);
  EXPECT_LT(std::strlen(result), sizeof result);
}

// The cross-check of the magnetic line against the waveform line, one rule a case: the magnetic line
// it leaves and the log line of the rule that fired.
struct CrossCheckCase {
  const char* name;
  std::string first, conf1, second, conf2, kwl;
  std::string magnetic;  // the magnetic line after the cross-check
  const char* logged;    // a local-log text the rule writes
  const char* absent;    // a text a wrong rule would write
};
void PrintTo(const CrossCheckCase& c, std::ostream* os) {
  *os << c.name;
}
class CrossCheck : public Verification, public ::testing::WithParamInterface<CrossCheckCase> {};

TEST_P(CrossCheck, RuleShapesTheMagneticLine) {
  const CrossCheckCase& c = GetParam();
  Tries(c.first, c.conf1, c.second, c.conf2);
  services.kr.kwlLine = c.kwl;
  const Layout layout(kTruth);
  services.kr.positions = layout.positions;
  const Verified v = Run(kTruth, '4', layout);
  EXPECT_EQ(v.magnetic, c.magnetic);
  EXPECT_TRUE(services.LocalLogHas(c.logged)) << c.logged;
  EXPECT_FALSE(services.LocalLogHas(c.absent)) << c.absent;
}

const std::string kT = kTruth;
const std::string kN = Nines(kT);

INSTANTIATE_TEST_SUITE_P(
    Rules, CrossCheck,
    ::testing::Values(
        CrossCheckCase{"RejectAfterAgreementTakesTheWaveform", WithAt(kT, 14, '@'), WithAt(kN, 14, '0'),
                       WithAt(kT, 14, '@'), WithAt(kN, 14, '0'), kT, kT, "KWL LC ERROR", "Mag MATCH"},
        CrossCheckCase{"WaveformRejectIsPassedOver", kT, kN, kT, kN, WithAt(kT, 14, '@'), kT, "KWL => ",
                       "Mag MATCH"},
        CrossCheckCase{"TwoAgainstFiveIsLeftAlone", WithAt(kT, 13, '5'), kN, WithAt(kT, 13, '5'), kN, kT,
                       WithAt(kT, 13, '5'), "KWL => ", "Mag MATCH"},
        CrossCheckCase{"ColonReadForFourTakesTheWaveform", WithAt(kT, 4, ':'), kN, WithAt(kT, 4, ':'), kN, kT,
                       kT, "KWL :4 ERROR", "Mag MATCH"},
        CrossCheckCase{"NoiseNoTryHoldsIsSkipped", WithAt(kT, 17, '0'), kN, WithAt(kT, 17, '0'), kN, kT,
                       WithAt(kT, 17, '0'), "KWL Noise ERROR-Skipped at i 17, j 17", "Mag MATCH"},
        CrossCheckCase{"NoiseASecondTryHoldsIsTaken", WithAt(kT, 17, '0'), kN, kT, WithAt(kN, 17, '5'), kT,
                       kT, "KWL Noise ERROR", "Skipped"},
        CrossCheckCase{"WaveformFinishesAShortLine", ":123456789: 123456", std::string(18, '9'),
                       ":123456789: 123456", std::string(18, '9'), kT, kT, "Mag Finish ERROR", "Mag MATCH"},
        CrossCheckCase{"TwoOutOfThreeTakesTheWaveform", WithAt(kT, 14, '8'), kN, kT, WithAt(kN, 14, '4'), kT,
                       kT, "KWL Match LC MICR 2 out of 3", "Mag MATCH"},
        CrossCheckCase{"DifferenceBetweenAgreeingNeighboursIsAQuestion", WithAt(kT, 14, '8'), kN,
                       WithAt(kT, 14, '8'), kN, kT, WithAt(kT, 14, '8'), "Mag MATCH Question",
                       "Skipping KWL MICR"},
        CrossCheckCase{"DifferenceRunningOnSetsTheWaveformAside", WithAt(WithAt(kT, 14, '8'), 15, '8'), kN,
                       WithAt(WithAt(kT, 14, '8'), 15, '8'), kN, kT, WithAt(WithAt(kT, 14, '8'), 15, '8'),
                       "Skipping KWL MICR", "Mag MATCH Question"},
        // A reject takes the waveform's character only after a character both lines agree on: here the
        // '5' before it stands against the waveform's '2', and the reject stays for the question.
        CrossCheckCase{"RejectAfterADisagreementIsLeft", WithAt(WithAt(kT, 13, '5'), 14, '@'),
                       WithAt(kN, 14, '0'), WithAt(WithAt(kT, 13, '5'), 14, '@'), WithAt(kN, 14, '0'), kT,
                       WithAt(WithAt(kT, 13, '5'), 14, '@'), "Mag MATCH Question", "KWL LC ERROR"},
        // Either try holding ':' (or '4') lets the waveform's '4' (or ':') in, whichever try B came from.
        CrossCheckCase{"ColonOfTheSecondTryAloneTakesTheWaveform", WithAt(kT, 4, '8'), kN, WithAt(kT, 4, ':'),
                       WithAt(kN, 4, '6'), kT, kT, "KWL :4 ERROR", "Mag MATCH"},
        CrossCheckCase{"ColonOfTheFirstTryAloneTakesTheWaveform", WithAt(kT, 4, ':'), kN, WithAt(kT, 4, '8'),
                       WithAt(kN, 4, '6'), kT, kT, "KWL :4 ERROR", "Mag MATCH"},
        // Past the end of a shorter second try no try vouches for the magnetic '0': the waveform's '6' wins.
        CrossCheckCase{"NoiseBeyondTheSecondTryTakesTheWaveform", WithAt(kT, 17, '0'), kN, kT.substr(0, 17),
                       kN.substr(0, 17), kT, kT, "KWL Noise ERROR", "Skipped"},
        // The waveform leads only when nine characters of B stand one place later in it: eight are not
        // enough, a line shorter than nine never matches, and a tenth may differ. (Its reject keeps the
        // waveform from overriding the line outright.)
        CrossCheckCase{"WaveformMatchingEightCharactersDoesNotLead", "123456780: 1234567<", kN.substr(1),
                       "123456780: 1234567<", kN.substr(1), WithAt(kT, 17, '@'), "123456780: 1234567<",
                       "Skipping KWL MICR", "KWL Noise"},
        CrossCheckCase{"ShortLineNeverHasTheWaveformLead", "12345678", kN.substr(0, 8), "12345678",
                       kN.substr(0, 8), kT, "12345678", "Skipping KWL MICR", "Mag Finish ERROR"},
        CrossCheckCase{"WaveformLeadsOnNineCharactersWhateverFollows", "1234567895 1234567<", kN.substr(1),
                       "1234567895 1234567<", kN.substr(1), WithAt(kT, 17, '@'), "1234567895 1234567<",
                       "Mag MATCH Question", "Skipping KWL MICR"}),
    [](const auto& p) { return std::string(p.param.name); });

// The merges with the optical line, one decision a case: the first try (and its confidences), the second,
// the optical confidences, parameter 157, and the line and flags that result.
struct MergeCase {
  const char* name;
  int32_t model;
  std::string first, conf1, second, conf2;
  std::string opticalConfidence;
  int32_t lowConfidence;
  std::string result;
  uint32_t flags;
  const char* logged = "OCR => ";
  int early14 = 0;  // pixels the magnetic position of character 14 lies early (negative: late)
  std::string optical = kT;
  std::string kwl;
  int late13 = 0;  // pixels the optical right edge of character 13 lies late
};
void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}
class MergeDecision : public Verification, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(MergeDecision, TakesTheRightCharacter) {
  const MergeCase& c = GetParam();
  services.model = c.model;
  services.params[157] = c.lowConfidence;
  Tries(c.first, c.conf1, c.second, c.conf2);
  services.kr.kwlLine = c.kwl;
  Layout layout(c.optical);
  services.kr.positions = layout.positions;
  services.kr.positions[14] += static_cast<uint32_t>(8 * c.early14);
  layout.edges[13] += c.late13;
  const Verified v = Run(c.optical, c.opticalConfidence, layout);
  EXPECT_EQ(v.result, c.result);
  EXPECT_EQ(v.flags, c.flags);
  EXPECT_TRUE(services.LocalLogHas(c.logged)) << c.logged;
}

const std::string kFours(kT.size(), '4');
std::string Conf(char c14) {
  return WithAt(kN, 14, c14);
}

MergeCase Char(const char* name, std::string t1, std::string c1, std::string t2, std::string c2,
               std::string oc, int32_t p157, std::string result, uint32_t flags) {
  return MergeCase{name, 440, t1, c1, t2, c2, oc, p157, result, flags};
}
MergeCase Position(const char* name, std::string t1, std::string c1, std::string t2, std::string c2,
                   std::string oc, int32_t p157, std::string result, uint32_t flags) {
  return MergeCase{name, 200, t1, c1, t2, c2, oc, p157, result, flags};
}

INSTANTIATE_TEST_SUITE_P(
    CharacterMerge, MergeDecision,
    ::testing::Values(
        Char("UnsureOpticalKeepsTheMagnetic", WithAt(kT, 14, '9'), kN, WithAt(kT, 14, '9'), kN,
             WithAt(kFours, 14, '1'), 0, WithAt(kT, 14, '9'), 0),
        Char("OpticalAgreeingWithATryIsTaken", WithAt(kT, 14, '8'), kN, kT, Conf('4'), kFours, 0, kT, 0x4),
        Char("ZeroReadForSix", WithAt(kT, 17, '0'), kN, WithAt(kT, 17, '0'), kN, kFours, 0, kT, 0x8),
        Char("FourReadForColon", WithAt(kT, 10, '4'), kN, WithAt(kT, 10, '4'), kN, kFours, 0, kT, 0x8),
        Char("SixReadForFive", WithAt(kT, 16, '6'), kN, WithAt(kT, 16, '6'), kN, kFours, 0, kT, 0x8),
        Char("PairNeedsASureOptical", WithAt(kT, 17, '0'), kN, WithAt(kT, 17, '0'), kN,
             WithAt(kFours, 17, '2'), 0, WithAt(kT, 17, '0'), 0),
        Char("DoubtfulMagneticGivesWay", WithAt(kT, 14, '8'), Conf('7'), WithAt(kT, 14, '8'), Conf('7'),
             kFours, 0, kT, 0x4),
        Char("SureMagneticIsKeptAndFlagged", WithAt(kT, 14, '8'), Conf('8'), WithAt(kT, 14, '8'), Conf('8'),
             kFours, 0, WithAt(kT, 14, '8'), 0x10),
        Char("SureMagneticRejectedUnderLowConfidence", WithAt(kT, 14, '8'), Conf('8'), WithAt(kT, 14, '8'),
             Conf('8'), kFours, 1, WithAt(kT, 14, '@'), 0x11),
        // A reject is filled from a sure optical character only when the next characters agree.
        Char("RejectBeforeADisagreementStays", WithAt(WithAt(kT, 14, '@'), 15, '9'), Conf('0'),
             WithAt(WithAt(kT, 14, '@'), 15, '9'), Conf('0'), kFours, 0, ":123456789: 12@9567<", 0x1)),
    [](const auto& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PositionMerge, MergeDecision,
    ::testing::Values(
        Position("ConfusablePairIsSubstituted", WithAt(kT, 13, '5'), kN, WithAt(kT, 13, '5'), kN, kFours, 0,
                 kT, 0x8),
        Position("AgreeingSureTriesAreKept", WithAt(kT, 14, '8'), kN, WithAt(kT, 14, '8'), kN, kFours, 0,
                 WithAt(kT, 14, '8'), 0),
        Position("SureSecondTryIsTaken", WithAt(kT, 14, '8'), Conf('6'), WithAt(kT, 14, '7'), Conf('8'),
                 kFours, 0, WithAt(kT, 14, '7'), 0),
        Position("DoubtfulTriesTakeTheOptical", WithAt(kT, 14, '8'), Conf('6'), WithAt(kT, 14, '7'),
                 Conf('6'), kFours, 0, kT, 0x4),
        Position("DoubtfulTriesUnsureOpticalTakeTheSecond", WithAt(kT, 14, '8'), Conf('6'),
                 WithAt(kT, 14, '7'), Conf('6'), WithAt(kFours, 14, '2'), 0, WithAt(kT, 14, '7'), 0),
        Position("DoubtfulTriesUnsureOpticalLowConfidenceRejects", WithAt(kT, 14, '8'), Conf('6'),
                 WithAt(kT, 14, '7'), Conf('6'), WithAt(kFours, 14, '2'), 1, WithAt(kT, 14, '@'), 0x1),
        Position("OnlyTheFirstTrySureTakesTheOptical", WithAt(kT, 14, '8'), Conf('5'), WithAt(kT, 14, '@'),
                 Conf('0'), kFours, 0, kT, 0x4),
        Position("SureLookingSecondTryAloneRejects", WithAt(kT, 14, '@'), Conf('0'), WithAt(kT, 14, '7'),
                 Conf('7'), kFours, 0, WithAt(kT, 14, '@'), 0x1),
        Position("NoSureReadingFillsAndFlags", WithAt(kT, 14, '@'), Conf('0'), WithAt(kT, 14, '@'), Conf('0'),
                 WithAt(kFours, 14, '2'), 0, kT, 0x14),
        Position("NoSureReadingLowConfidenceRejects", WithAt(kT, 14, '@'), Conf('0'), WithAt(kT, 14, '@'),
                 Conf('0'), WithAt(kFours, 14, '2'), 1, WithAt(kT, 14, '@'), 0x1),
        // The waveform's character equal to the optical one is taken over sure tries that agree on
        // another. (The optical reject keeps the readings from being simply the same.)
        MergeCase{"WaveformAgreeingWithTheOpticalIsTaken", 200, WithAt(kT, 14, '8'), kN, WithAt(kT, 14, '8'),
                  kN, WithAt(kFours, 2, '0'), 0, kT, 0, "OCR => ", 0, WithAt(kT, 2, '@'), kT},
        // The optical character counts for a magnetic one within 8 pixels of its place, not 9.
        MergeCase{"OpticalEightPixelsLateIsUsed", 200, WithAt(kT, 14, '8'), Conf('6'), WithAt(kT, 14, '8'),
                  Conf('6'), kFours, 0, kT, 0x4, "OCR => ", 8},
        MergeCase{"OpticalEightPixelsEarlyIsUsed", 200, WithAt(kT, 14, '8'), Conf('6'), WithAt(kT, 14, '8'),
                  Conf('6'), kFours, 0, kT, 0x4, "OCR => ", -8},
        MergeCase{"OpticalNinePixelsLateIsNot", 200, WithAt(kT, 14, '8'), Conf('6'), WithAt(kT, 14, '8'),
                  Conf('6'), kFours, 0, WithAt(kT, 14, '8'), 0, "MSyncOld 8 (6) 8 (6)", 9},
        MergeCase{"OpticalNinePixelsEarlyIsNot", 200, WithAt(kT, 14, '8'), Conf('6'), WithAt(kT, 14, '8'),
                  Conf('6'), kFours, 0, WithAt(kT, 14, '8'), 0, "MSyncOld 8 (6) 8 (6)", -9},
        // The optical character searched for is the first whose place plus 12 reaches the magnetic one:
        // a stray one 10 pixels early is found, and being out of place, the magnetic character stays.
        MergeCase{"OpticalCharacterTenPixelsEarlyIsTheOneFound", 200, WithAt(kT, 14, '8'), Conf('6'),
                  WithAt(kT, 14, '8'), Conf('6'), kFours, 0, WithAt(kT, 14, '8'), 0, "MSyncOld 8 (6) 8 (6)",
                  0, kT, "", 15}),
    [](const auto& p) { return std::string(p.param.name); });

// A line whose amount field lost its closing symbol, with one reject the merges fill so that the
// readings are not simply the same.
const std::string kShortAmount = WithAt(kT + " ;0000012345", 14, '@');
const std::string kShortConf = WithAt(std::string(32, '9'), 14, '0');

MergeCase Pass(const char* name, std::string t, std::string conf, std::string oc, int32_t p157,
               std::string result, uint32_t flags, const char* logged, int early14) {
  return MergeCase{name, 200, t, conf, t, conf, oc, p157, result, flags, logged, early14};
}

// After the merge by position: rejects between agreeing neighbours and a lost transit symbol, and the
// amount field's closing symbol.
INSTANTIATE_TEST_SUITE_P(
    Corrections, MergeDecision,
    ::testing::Values(Pass("SecondPassFillsARejectOutOfPlace", WithAt(kT, 14, '@'), Conf('0'), kFours, 0, kT,
                           0x4, "Second Pass Correction 3 14", 20),
                      Pass("SecondPassNeedsASureOptical", WithAt(kT, 14, '@'), Conf('0'),
                           WithAt(kFours, 14, '2'), 0, WithAt(kT, 14, '@'), 0x1, "OCR => ", 20),
                      Pass("ThirdPassRestoresTheTransit", WithAt(kT, 0, '@'), WithAt(kN, 0, '0'),
                           WithAt(kFours, 0, '2'), 1, kT, 0, "Third Pass Correction : 0", 0),
                      MergeCase{"AmountClosingSymbolIsAppended", 200, kShortAmount, kShortConf, kShortAmount,
                                kShortConf, std::string(32, '4'), 0, kT + " ;0000012345;", 0x4, "OCR => ", 0,
                                kT + " ;0000012345"},
                      MergeCase{"CharacterMergeAppendsNoClosingSymbol", 440, kShortAmount, kShortConf,
                                kShortAmount, kShortConf, std::string(32, '4'), 0, kT + " ;0000012345", 0x4,
                                "OCR => ", 0, kT + " ;0000012345"},
                      MergeCase{"AmountClosingSymbolMisreadIsMended", 200, kT + " ;00000123457",
                                std::string(33, '5'), kT + " ;00000123457", std::string(33, '5'),
                                std::string(32, '4'), 0, kT + " ;0000012345;", 0, "OCR => ", 0,
                                kT + " ;0000012345"}),
    [](const auto& p) { return std::string(p.param.name); });

struct ChooseCase {
  const char* name;
  const char* first;
  const char* second;
  int rc;
  const char* result;
};
class ChoosePass : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(ChoosePass, PicksOrMerges) {
  VerifyServices services;
  ScopedServices scope(services);
  const ChooseCase& c = GetParam();
  char result[80];
  std::memset(result, 'X', sizeof result);
  EXPECT_EQ(funcChooseMICRPass(c.first, c.second, result), c.rc);
  EXPECT_STREQ(result, c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ChoosePass,
    ::testing::Values(
        ChooseCase{"CleanFirstDefault", ":123456789: 1234567< ;0000012345;", ":123456789: 12@4567<", 0,
                   ":123456789: 1234567< ;0000012345;"},
        ChooseCase{"CleanSecondDefault", ":123456789: 12@4567<", ":123456789: 1234567<", 1,
                   ":123456789: 1234567<"},
        ChooseCase{"FarLongerSecond", ":12@45", ":123456789: 1234@67<", 1, ":123456789: 1234@67<"},
        ChooseCase{"MergeFillsRejectsFromBoth", ":123456789: 12@4567<", ":12345@789: 1234567<", 2,
                   ":123456789: 1234567<"},
        ChooseCase{"FourRejectsInSecond", ":123456789: 12@4567<", ":12@@5@789: 12@4567<", 0,
                   ":123456789: 12@4567<"},
        ChooseCase{"LongerSecondWithoutAmountKeepsFirstWithAmount", ":123456789: ;0000012345;",
                   ":123456789: 1234567< 0012345", 2, ":123456789: ;0000012345;"},
        ChooseCase{"LongerSecondWithoutAmountTakenOtherwise", ":123456789: 00000",
                   ":123456789: 1234567< 0012345", 1, ":123456789: 1234567< 0012345"},
        ChooseCase{"SecondAmountReplacesFirstTail", ":123456789: 1234567< ;00@",
                   ":123456789: 1234567@ ;0000012345;", 2, ":123456789: 1234567< ;0000012345;"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ChoosePassLimits, LongLinesStayWithinEightyBytes) {
  VerifyServices services;
  ScopedServices scope(services);
  const std::string first(200, '1');
  std::string second = first;
  second[3] = '@';
  char result[81];
  result[80] = 'Z';
  funcChooseMICRPass(first.c_str(), second.c_str(), result);
  EXPECT_EQ(std::strlen(result), 79u);
  EXPECT_EQ(result[80], 'Z');
}

}  // namespace
}  // namespace analysis::micr
