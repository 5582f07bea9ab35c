// The optical CMC-7 line with its confidence digits, and its merge into the magnetic line.
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/cmc7/cmc7_reader.h"
#include "analysis/services.h"
#include "zarnbase/param_ids.h"

namespace analysis::cmc7 {
namespace {

// At most 79 characters, so with the terminator a line fits the 80 bytes cleared at the start of a
// read.
constexpr size_t kLineCap = 79;
// A jump of more than 68 columns between two character starts is taken as a blank and gets a
// space.
constexpr int kBlankJump = 68;
// Holds the good optical count, plus one after each merge; it feeds only the log line.
int32_t gCombineCount = 0;

// An optical character counts as good when it is neither blank nor a reject mark and its
// confidence digit is at least '2'.
bool Good(char c, char digit) {
  return c != ' ' && c != '?' && c != '@' && digit >= '2';
}

}  // namespace

// Grades a character by its mask: a reject gives 0, all tests passed gives 4, the two listed masks
// give 3, width together with seven peaks gives 2, and anything else gives 1.
char OcrConfidenceDigit(const OcrCharRecord& r) {
  if (r.cChar == '@') return '0';
  if (r.Mask == kMaskAll) return '4';
  if (r.Mask == 29 || r.Mask == 27) return '3';
  if ((r.Mask & kMaskWidth) != 0 && (r.Mask & kMaskSevenPeaks) != 0) return '2';
  return '1';
}

int funcOcrReadCodeLine(const uint8_t* record, size_t recordSize, char* codeLine, char* confidence,
                        size_t room) {
  if (codeLine == nullptr || confidence == nullptr || room == 0) return 0;
  // Up to 80 bytes are cleared, so a refused or empty reading returns two empty strings.
  std::memset(codeLine, 0, std::min<size_t>(room, 80));
  std::memset(confidence, 0, std::min<size_t>(room, 80));
  const int count = funcOcrFindCharacters(record, recordSize);
  // The cap leaves a byte for the terminator whatever room the caller has.
  const size_t cap = std::min(kLineCap, room - 1);
  size_t n = 0;
  for (int i = 0; i < count && i < 79 && n < cap; ++i) {
    OcrCharRecord& r = OcrCharRecords[static_cast<size_t>(i)];
    r.third = '?';
    r.thirdMask = 0;
    // An inserted space gets confidence '3'. If the space fills the cap, the character after it is
    // dropped.
    if (i > 0 && r.xStart - OcrCharRecords[static_cast<size_t>(i - 1)].xStart > kBlankJump) {
      codeLine[n] = ' ';
      confidence[n] = '3';
      if (++n >= cap) break;
    }
    codeLine[n] = r.cChar;
    confidence[n] = OcrConfidenceDigit(r);
    ++n;
  }
  codeLine[n] = 0;
  confidence[n] = 0;
  return 0;
}

int funcMicrCombine(const char* magnetic, const char* optical, const char* opticalConfidence, char* out,
                    size_t room, int /*unused*/) {
  if (magnetic == nullptr || optical == nullptr || opticalConfidence == nullptr || out == nullptr ||
      room == 0) {
    return 0;
  }
  const size_t lm = std::strlen(magnetic), lo = std::strlen(optical);
  const size_t lc = std::strlen(opticalConfidence);
  // Missing confidence digits read as '0', so characters beyond a short confidence string never
  // count as good.
  auto conf = [&](size_t j) { return j < lc ? opticalConfidence[j] : '0'; };
  int good = 0;
  for (size_t j = 0; j < lo; ++j) good += Good(optical[j], conf(j));
  int errors = 0;
  for (size_t i = 0; i < lm; ++i) errors += magnetic[i] == '@';
  gCombineCount = good;
  int diffs = 0, fixes = 0;
  size_t i = 0, j = 0, n = 0;
  const size_t cap = room - 1;
  auto put = [&](char c) {
    if (n < cap) out[n++] = c;
  };
  auto at = [](const char* s, size_t len, size_t k) { return k < len ? s[k] : '\0'; };
  // Equal characters are copied and a magnetic space is kept. An optical space is skipped. An
  // optical reject defers to the magnetic character. A magnetic reject takes the optical one only
  // with confidence of at least '2' and an agreeing next character: magnetic "1@3" against optical
  // "123" at "333" gives "123" with one fix.
  while (i < lm && j < lo) {
    const char a = magnetic[i], b = optical[j];
    if (a == b) {
      put(a), ++i, ++j;
    } else if (a == ' ') {
      put(' '), ++i;
    } else if (b == ' ') {
      ++j;
    } else if (a != '@' && b == '@') {
      put(a), ++i, ++j;
    } else if (a == '@' && conf(j) >= '2' && at(magnetic, lm, i + 1) != '\0' &&
               at(magnetic, lm, i + 1) == at(optical, lo, j + 1)) {
      put(b), ++fixes, ++i, ++j;
    } else {
      put(a), ++diffs, ++i, ++j;
    }
  }
  // The rest of the magnetic line is kept when the optical one runs out first.
  while (i < lm) put(magnetic[i++]);
  out[n] = 0;
  ++gCombineCount;
  if ((CurrentServices().funcTableGetParam(zarn::param::kOcrMicrVerifyLog) & 2) != 0) {
    Services& s = CurrentServices();
    s.funcWriteLocalApiLog(magnetic);
    s.funcWriteLocalApiLog(optical);
    s.funcWriteLocalApiLog(opticalConfidence);
    s.funcWriteLocalApiLog(out);
    char line[96];
    std::snprintf(line, sizeof line, "iCount %3d, iDiffs %03d, iErrors %03d, iFix %03d  %c", gCombineCount,
                  diffs, errors, fixes, (diffs != 0 || errors != 0 || fixes != 0) ? '$' : ' ');
    s.funcWriteLocalApiLog(line);
  }
  // The result depends only on the count of good optical characters, at least 11, and not on
  // differences or fixes.
  return good >= 11 ? 1 : 0;
}

}  // namespace analysis::cmc7
