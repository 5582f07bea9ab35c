// Log lines, status mapping and the shared end of the code-line merges.
#include "analysis/micr/combine_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "analysis/e13b/e13b_reader_state.h"
#include "analysis/micr/combine.h"
#include "analysis/micr/verify_state.h"
#include "analysis/services.h"

namespace analysis::micr {
namespace {

// Formats into a 512-byte stack buffer, so a longer line is cut to its first 511 characters; the
// caller owns the va_list and ends it.
std::string Format(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

// The readers of this subsystem test the verification-log parameter as the value 2.
bool VerifyLogOn(int32_t parameter117) {
  // Only the bit of value 2 counts: a parameter of 6 turns the log on, one of 4 leaves it off.
  return (parameter117 & 2) != 0;
}

void LocalLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  CurrentServices().funcWriteLocalApiLog(text);
}

void TraceLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Format(format, args);
  va_end(args);
  CurrentServices().funcLogMessage(text);
}

// Reads the shared counters and flags at call time; RepairedDocuments is not among the six fields.
std::string CounterFields() {
  const MicrVerifyCounterSet& c = MICRVerifyCounters;
  char text[96];
  std::snprintf(text, sizeof text, "%5d %5d %5d %5d %5d %5d", c.OcrCalls, c.OcrFailures,
                c.SubstitutionRepairs, c.GapRepairs, c.NotVerified, static_cast<int>(MICRVerifyFlags));
  return text;
}

// The checks run in priority order, so not verified wins over everything: 0x11 gives 0, 0x108
// gives 2 because a repair outranks sameness, 0x100 alone gives 3, and flags of only 0x20 fall
// through to 0.
int VerifyStatus(uint32_t flags) {
  if ((flags & kVerifyNotVerified) != 0) return 0;
  if ((flags & kVerifySingleDifference) != 0) return 1;
  if ((flags & (kVerifyTransitFromOptical | kVerifyGapFilled | kVerifyCorrected)) != 0 || flags == 0)
    return 2;
  if ((flags & kVerifySame) != 0) return 3;
  return 0;
}

// The confidence string is cut only when it is longer than the trimmed line: "12 3  " becomes "12
// 3", and a six-digit confidence keeps its first four digits.
void TrimTrailingBlanks(char* optical, char* confidence) {
  size_t n = std::strlen(optical);
  while (n > 0 && optical[n - 1] == ' ') --n;
  optical[n] = '\0';
  if (std::strlen(confidence) > n) confidence[n] = '\0';
}

// Updates the shared flags and counters: leftover rejects mark the document not verified;
// otherwise any repair flag, including a not-verified flag set earlier, counts the document once
// as repaired.
void FinishVerification(bool rejectsLeft, const char* optical, const char* confidence, const char* magnetic,
                        const char* result, bool verifyLog) {
  constexpr uint32_t kRepairs =
      kVerifyNotVerified | kVerifyTransitFromOptical | kVerifyGapFilled | kVerifyCorrected;
  if (rejectsLeft) {
    MICRVerifyFlags |= kVerifyNotVerified;
    ++MICRVerifyCounters.NotVerified;
  } else if ((MICRVerifyFlags & kRepairs) != 0) {
    ++MICRVerifyCounters.RepairedDocuments;
  }
  Services& sv = CurrentServices();
  if (sv.iApiTraceLevel() != 0) {
    const int status = VerifyStatus(MICRVerifyFlags);
    TraceLog("MICR Verify Status %d", status);
    if (status < 3) {
      TraceLog("%s", optical);
      TraceLog("%s", confidence);
      TraceLog("%s", magnetic);
    }
    TraceLog("MICR Results [%s]", result);
  }
  if (verifyLog) {
    LocalLog("%s", result);
    // The mask 0x1F covers the flags 0x1 to 0x10, so kVerifyOpticalShort or kVerifySame alone adds
    // no event marker.
    LocalLog("%s%s", CounterFields().c_str(), (MICRVerifyFlags & 0x1F) != 0 ? " -- MICR VerEvent" : "");
  }
}

// A view of the reader's storage, not a copy: it shows whatever that storage holds when it is
// read.
std::span<const int32_t> CurrentRightEdges() {
  return {e13b::OCRCharRightEdges.data(), e13b::OCRCharRightEdges.size()};
}

}  // namespace analysis::micr
