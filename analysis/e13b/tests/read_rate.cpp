// Read-rate measurement of the optical readers.
#include "analysis/e13b/tests/read_rate.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "analysis/cmc7/cmc7_reader.h"
#include "analysis/e13b/e13b_reader.h"

namespace analysis::e13b::testing {
namespace {

// ZC_OPTICAL_RATE_LINES=1 prints every line read wrongly.
bool Verbose() {
  // Read on every call, so the switch needs no restart; only the first character is tested, so "1"
  // and "10" both turn it on.
  const char* v = std::getenv("ZC_OPTICAL_RATE_LINES");
  return v != nullptr && *v == '1';
}

// Substitutions by the output's confidence digit, on the scorer's own alignment, so that a line with a
// missing or extra character still has its substitutions counted.
void CountByConfidence(const std::string& truth, const std::string& line, const std::string& conf,
                       OpticalRates& rates) {
  // One digit per non-blank output character, so c lines up with the scorer's pairs rather than
  // with raw columns; output past the end of conf gets '0'.
  std::string c;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != ' ') c += i < conf.size() ? conf[i] : '0';
  }
  size_t at = c.size();  // pairs come from the end of the line
  // Each pair with an output character steps one place back in c, and a deletion (o == 0) has no
  // digit. For truth "13", line "12" and conf "43", c is "43", and the pair ('3','2') moves at to
  // 1 and counts one substitution at confidence 3. The gap mark '@' and digits outside '0'..'4'
  // are never counted, which keeps the index inside the five slots.
  testkit::AlignLine(truth, line, [&](char t, char o) {
    if (o == 0) return;
    --at;
    if (t != 0 && o != t && o != '@' && c[at] >= '0' && c[at] <= '4') {
      ++rates.substitutionsByConfidence[static_cast<size_t>(c[at] - '0')];
    }
  });
}

// A character defect is on when its position is 0 or more, and the position actually used is drawn
// from the per-line seed. The draws run in field order, so turning on mergedAt shifts the other
// draws. mergedAt stays below length - 1, so a character follows it: for 20 characters it falls in
// 0..18.
sim::cheque::LineDefects Seeded(const sim::cheque::LineDefects& d, unsigned seed, int length) {
  sim::cheque::LineDefects out = d;
  out.seed = seed;
  std::mt19937 pick(seed);
  // Character defects land on a character of this line.
  if (d.mergedAt >= 0)
    out.mergedAt = static_cast<int>(pick() % static_cast<unsigned>(std::max(1, length - 1)));
  // Unlike mergedAt, these two may land on the last character, in 0..length-1.
  if (d.missingAt >= 0) out.missingAt = static_cast<int>(pick() % static_cast<unsigned>(length));
  if (d.brokenAt >= 0) out.brokenAt = static_cast<int>(pick() % static_cast<unsigned>(length));
  return out;
}

}  // namespace

OpticalRates MeasureE13b(const OpticalCondition& condition, int lines, unsigned seed) {
  OpticalRates rates;
  std::mt19937 random(seed);
  for (int k = 0; k < lines; ++k) {
    const std::string truth = testkit::RandomCodeLine(random, "0123456789:;<=");
    const sim::cheque::LineDefects d =
        Seeded(condition.defects, seed * 1000u + static_cast<unsigned>(k), static_cast<int>(truth.size()));
    const auto bw =
        sim::cheque::MakeCodeLineBilevel(sim::cheque::ChequeSpec{condition.dpi, 6.0, 1.0, 1u + k}, truth, d);
    const auto record = sim::cheque::BilevelRecord(bw, condition.dpi);
    // Zeroed, so the text is NUL-terminated even where the reader writes less.
    char line[128] = {}, conf[128] = {};
    funcOCRRawImage(record.data(), record.size(), line, conf);
    rates.tally += testkit::ScoreLine(truth, line);
    if (Verbose() && testkit::WithoutBlanks(truth) != testkit::WithoutBlanks(line)) {
      std::printf("  %s\n  truth [%s]\n  read  [%s]\n  conf  [%s]\n", condition.name, truth.c_str(), line,
                  conf);
    }
    CountByConfidence(truth, line, conf, rates);
  }
  return rates;
}

// Always renders gray at 300 dpi, and condition.dpi is not used.
OpticalRates MeasureCmc7(const OpticalCondition& condition, int lines, unsigned seed) {
  OpticalRates rates;
  std::mt19937 random(seed);
  for (int k = 0; k < lines; ++k) {
    const std::string truth = testkit::RandomCodeLine(random, "0123456789:;<=>");
    const sim::cheque::LineDefects d =
        Seeded(condition.defects, seed * 1000u + static_cast<unsigned>(k), static_cast<int>(truth.size()));
    const auto gray = sim::cheque::MakeCodeLineGray(sim::cheque::ChequeSpec{300, 6.0, 1.0, 1u + k}, truth,
                                                    sim::cheque::LineFont::kCmc7, d);
    const auto record = sim::cheque::GrayRecord(gray, 300);
    char line[80] = {}, conf[80] = {};
    cmc7::funcOcrReadCodeLine(record.data(), record.size(), line, conf, sizeof line);
    rates.tally += testkit::ScoreLine(truth, line);
    if (Verbose() && testkit::WithoutBlanks(truth) != testkit::WithoutBlanks(line)) {
      std::printf("  %s\n  truth [%s]\n  read  [%s]\n  conf  [%s]\n", condition.name, truth.c_str(), line,
                  conf);
    }
    CountByConfidence(truth, line, conf, rates);
  }
  return rates;
}

// snprintf stops at 255 characters, so a long name can push the last counts off the row.
std::string FormatRates(const char* name, const OpticalRates& r) {
  const testkit::LineTally& t = r.tally;
  char text[256];
  std::snprintf(text, sizeof text,
                "%-22s chars %5ld read %5ld reject %4ld subst %3ld del %3ld ins %3ld | lines %4ld read %4ld "
                "rejected %3ld misread %3ld | subst by conf %ld/%ld/%ld/%ld/%ld\n",
                name, t.truth, t.correct, t.rejects, t.substitutions, t.deletions, t.insertions, t.lines,
                t.linesRead, t.linesRejected, t.linesMisread, r.substitutionsByConfidence[0],
                r.substitutionsByConfidence[1], r.substitutionsByConfidence[2],
                r.substitutionsByConfidence[3], r.substitutionsByConfidence[4]);
  return text;
}

}  // namespace analysis::e13b::testing
