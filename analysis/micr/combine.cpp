// Combination of a magnetic code line with an optical reading of the same line, and the verification
// status and counters it leaves.
#include "analysis/micr/combine.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/micr/combine_log.h"
#include "analysis/micr/line_text.h"
#include "analysis/micr/verify_state.h"
#include "analysis/services.h"
#include "zarnbase/param_ids.h"

namespace analysis::micr {
namespace {

// The two lines agree when blanks are ignored; a leading 'E' of the magnetic line is not compared.
bool SameIgnoringBlanks(std::string_view mag, std::string_view opt) {
  size_t m = !mag.empty() && mag[0] == 'E' ? 1 : 0;
  size_t o = 0;
  // Blanks on either side are skipped. Any other mismatch fails, as does one line ending while the
  // other still has non-blank characters. For example, "E12 3" and "123" agree.
  while (m < mag.size() || o < opt.size()) {
    if (m < mag.size() && mag[m] == ' ') {
      ++m;
    } else if (o < opt.size() && opt[o] == ' ') {
      ++o;
    } else if (m < mag.size() && o < opt.size() && mag[m] == opt[o]) {
      ++m;
      ++o;
    } else {
      return false;
    }
  }
  return true;
}

// Merges one magnetic line with one optical line. m_ and o_ walk the two lines, r_ collects the
// result, and rejects_ counts the magnetic rejects still unfilled. Run is called once, and result
// and rejects are read after it.
class Combiner {
 public:
  Combiner(std::string_view mag, std::string_view opt, std::string_view conf, size_t resultCapacity, bool hk,
           bool lowConfidence)
      : mag_(mag), opt_(opt), conf_(conf), r_(resultCapacity), hk_(hk), lowConfidence_(lowConfidence) {}

  // Runs the merge from the start; false when the lines could not be aligned at the start.
  bool Run(int rejects) {
    rejects_ = rejects;
    const int64_t lm = static_cast<int64_t>(mag_.size());
    // A leading 'E' is copied through and never compared.
    if (M(0) == 'E') {
      r_.push('E');
      m_ = 1;
    }
    // A reject at the start, followed by a blank and then a blank or ':', is dropped and counted
    // as a filled gap.
    if (M(m_) == '@' && M(m_ + 1) == ' ' && (M(m_ + 2) == ' ' || M(m_ + 2) == ':')) {
      m_ += 2;
      Gap();
      --rejects_;
    }
    while (M(m_) == ' ') ++m_;
    while (O(o_) == ' ') ++o_;
    TakeMissedTransit(mag_, m_, opt_, o_, r_);
    const Alignment start = BestShift(mag_, m_, opt_, o_);
    // A best alignment with a count under 5 means no merge at all.
    if (start.count < 5) return false;
    if (start.shift != 0 && o_ + start.shift >= 0) o_ += start.shift;

    while (m_ < lm) Step();
    End();
    return true;
  }

  const std::string& result() const { return r_.str(); }
  size_t dropped() const { return r_.dropped(); }
  int rejects() const { return rejects_; }

 private:
  Ch M(int64_t i) const { return At(mag_, i); }
  Ch O(int64_t i) const { return At(opt_, i); }
  Ch C(int64_t i) const { return At(conf_, i); }
  void Gap() {
    MICRVerifyFlags |= kVerifyGapFilled;
    ++MICRVerifyCounters.GapRepairs;
  }
  void TakeOpticalAdvance() {
    r_.push(O(o_));
    ++m_;
    ++o_;
  }
  // The character after a magnetic position agrees with the one after the optical position, allowing
  // for a reject or one blank on the magnetic side.
  bool NeighbourAgrees() const {
    return O(o_ + 1) == M(m_ + 1) || M(m_ + 1) == '@' || (M(m_ + 1) == ' ' && M(m_ + 2) == O(o_ + 1));
  }

  void Step() {
    const Ch m = M(m_);
    const Ch o = O(o_);
    const int64_t lo = static_cast<int64_t>(opt_.size());
    // The rules run in order: same character, optical line used up, optical blank skipped,
    // magnetic blank, magnetic reject, optical reject, then a real difference.
    if (o_ < lo && m == o) {
      TakeOpticalAdvance();
    } else if (o_ >= lo) {
      OpticalUsedUp();
    } else if (o == ' ' && m != ' ') {
      ++o_;
    } else if (m == ' ') {
      // A magnetic blank is filled only when the optical characters beside it match the magnetic
      // ones, one before and two after, and the optical character has confidence '3' or more.
      if (m_ >= 1 && o_ >= 1 && !O(o_ - 1).blankOrReject() && !O(o_ + 1).blankOrReject() &&
          O(o_ - 1) == M(m_ - 1) && O(o_ + 1) == M(m_ + 1) && O(o_ + 2) == M(m_ + 2) && AtLeast(C(o_), '3')) {
        TakeOpticalAdvance();
        Gap();
      } else {
        r_.push(' ');
        ++m_;
      }
    } else if (m == '@') {
      FillReject();
    } else if (o == '@') {
      // An optical reject gives nothing to use, so the magnetic character is kept.
      r_.push(m);
      ++m_;
      ++o_;
    } else {
      Differ();
    }
  }

  void FillReject() {
    const Ch conf = C(o_);
    const bool neighbour = NeighbourAgrees();
    // With hk_ set, a reject is also filled at confidence '2' alone, or at '1' when the neighbour
    // agrees.
    if ((AtLeast(conf, '2') && neighbour) || (hk_ && AtLeast(conf, '2')) ||
        (hk_ && AtLeast(conf, '1') && neighbour)) {
      TakeOpticalAdvance();
      Gap();
      --rejects_;
      return;
    }
    r_.push('@');
    MICRVerifyFlags |= kVerifyNotVerified;
    ++m_;
    // The optical position moves on only when the next optical character already matches the next
    // magnetic one.
    if (O(o_ + 1) == M(m_)) ++o_;
  }

  void Correct() {
    TakeOpticalAdvance();
    MICRVerifyFlags |= kVerifyCorrected;
    ++MICRVerifyCounters.SubstitutionRepairs;
  }

  void Differ() {
    const Ch conf = C(o_);
    const char m = M(m_).c();
    const char o = O(o_).c();
    const bool sure = AtLeast(conf, '3');
    const bool nextTwoAgree = M(m_ + 1) == O(o_ + 1) && M(m_ + 2) == O(o_ + 2);
    // Pairs the readers confuse are corrected from a sure optical reading: 2 and 5 either way when
    // the neighbours agree; ':' and 4 either way, magnetic 0 read as 6 or 9, and 6 read as 5 when
    // the next two agree.
    if (sure && ((m == '2' && o == '5') || (m == '5' && o == '2')) &&
        (NeighbourAgrees() || (O(o_ + 1) == ' ' && O(o_ + 2) == M(m_ + 1)))) {
      Correct();
      return;
    }
    if (sure && nextTwoAgree &&
        ((m == ':' && o == '4') || (m == '4' && o == ':') || (m == '0' && o == '6') ||
         (m == '0' && o == '9') || (m == '6' && o == '5'))) {
      Correct();
      return;
    }
    // With hk_ set, a sure reading is also taken when the next two agree, or when the previous one
    // and one of the next two agree.
    if (hk_ && sure && o_ > 0 &&
        (nextTwoAgree || (M(m_ - 1) == O(o_ - 1) && (M(m_ + 1) == O(o_ + 1) || M(m_ + 2) == O(o_ + 2))))) {
      Correct();
      return;
    }
    // A lone difference that no shift explains is flagged. With lowConfidence_ set, it becomes a
    // reject and the optical character is passed over.
    if (sure && O(o_ + 1) == M(m_ + 1) && O(o_ + 2) == M(m_ + 2) && !(m_ > 0 && O(o_) == M(m_ - 1))) {
      MICRVerifyFlags |= kVerifySingleDifference;
      if (lowConfidence_) {
        r_.push('@');
        ++o_;
      } else {
        r_.push(m);
      }
      ++m_;
      return;
    }
    // The optical line is one place behind, so this magnetic character is kept and o_ is held.
    if (sure && O(o_) == M(m_ + 1) && O(o_ + 1) == M(m_ + 2) && O(o_ + 2) == M(m_ + 3)) {
      r_.push(m);
      ++m_;
      return;
    }
    // Any other sure difference realigns the optical line by the best shift before both positions
    // advance.
    if (sure) {
      const Alignment a = BestShift(mag_, m_, opt_, o_);
      if (a.shift != 0 && o_ + a.shift >= 0) o_ += a.shift;
      r_.push(m);
      ++m_;
      ++o_;
      return;
    }
    // For a doubtful optical character, the magnetic one is kept. o_ advances unless the optical
    // line already lines up with the next three magnetic characters; with hk_ set, it also
    // advances when the line matches one place further on.
    r_.push(m);
    ++m_;
    const bool alignedAfter = O(o_) == M(m_) && O(o_ + 1) == M(m_ + 1) && O(o_ + 2) == M(m_ + 2);
    if (!alignedAfter || (hk_ && O(o_ + 1) == M(m_) && O(o_ + 2) == M(m_ + 1))) ++o_;
  }

  void OpticalUsedUp() {
    const int64_t lm = static_cast<int64_t>(mag_.size());
    // A single remaining reject in the last place is dropped as a filled gap.
    if (m_ == lm - 1 && M(m_) == '@' && rejects_ == 1) {
      Gap();
      --rejects_;
      ++m_;
    } else if (hk_ && TailIsGap()) {
      Gap();
      if (CountRejects(mag_.substr(static_cast<size_t>(m_))) > 0) --rejects_;
      m_ = lm;
    } else {
      r_.push(M(m_));
      ++m_;
    }
    // More than three magnetic characters left after this step flag the optical line as short.
    if (lm - m_ > 3) MICRVerifyFlags |= kVerifyOpticalShort;
  }

  bool TailIsGap() const {
    for (size_t i = static_cast<size_t>(m_); i < mag_.size(); ++i)
      if (mag_[i] != '@' && mag_[i] != ' ') return false;
    return true;
  }

  // A last optical character beyond the magnetic line, when the three before it agree.
  void End() {
    const int64_t lo = static_cast<int64_t>(opt_.size());
    // This needs both positions at 8 or beyond, the last three characters agreeing, o_ on the last
    // optical character, and confidence '3' or more.
    if (m_ >= 8 && o_ >= 8 && M(m_ - 1) == O(o_ - 1) && M(m_ - 2) == O(o_ - 2) && M(m_ - 3) == O(o_ - 3) &&
        !O(o_).none() && !O(o_).blankOrReject() && o_ == lo - 1 && AtLeast(C(o_), '3')) {
      r_.push(O(o_));
      Gap();
    }
  }

  std::string_view mag_, opt_, conf_;
  BoundedLine r_;
  bool hk_;
  bool lowConfidence_;
  int64_t m_ = 0;
  int64_t o_ = 0;
  int rejects_ = 0;
};

}  // namespace

int CombineMicr(const CodeLineBuffers& b, int maxErrors) {
  Services& sv = CurrentServices();
  // Only a non-negative maxErrors lets a "KR" method hand the line to the verifier. A negative
  // value skips the verifier, and its absolute value is the limit.
  if (maxErrors >= 0) {
    const std::optional<std::string> method = sv.funcTableGetParamString(zarn::param::kMicrMethod);
    if (method.has_value() && method->compare(0, 2, "KR") == 0) {
      return VerifyMicrWithOcr(b, maxErrors, CurrentRightEdges());
    }
  }
  const bool lowConfidence = sv.funcTableGetParam(zarn::param::kMicrLowConfidence) != 0;
  const bool hk = sv.funcTableGetParam(zarn::param::kMicrHongKongRules) == 1;
  // Flags and VerifyEvents are reset on each call; the other counters keep counting across calls.
  MICRVerifyFlags = 0;
  MICRVerifyCounters.VerifyEvents = 0;
  const bool verifyLog = VerifyLogOn(sv.funcTableGetParam(zarn::param::kOcrMicrVerifyLog));
  if (verifyLog) {
    LocalLog("Combine MagMICR => %s", b.magnetic != nullptr ? b.magnetic : "");
    LocalLog("OCR             => %s", b.optical != nullptr ? b.optical : "");
    LocalLog("OCR Conf        => %s", b.opticalConfidence != nullptr ? b.opticalConfidence : "");
  }
  if (b.magnetic == nullptr || b.optical == nullptr || b.opticalConfidence == nullptr ||
      b.result == nullptr || b.resultRoom == 0) {
    return 1;
  }
  // The confidence line holds one character per optical character; when the lengths differ, 1 is
  // returned and nothing is written.
  if (std::strlen(b.optical) != std::strlen(b.opticalConfidence)) return 1;
  const int64_t limit = std::llabs(static_cast<int64_t>(maxErrors));
  // The reject limit is capped at 5: maxErrors -7 gives 5, and 3 gives 3.
  const int maxRejects = limit > 5 ? 5 : static_cast<int>(limit);

  const std::string_view mag(b.magnetic);
  // Every rule takes at most one character per magnetic character, besides a transit symbol in front
  // and one optical character at the end.
  const size_t capacity = b.resultRoom - 1;
  const int rejects = CountRejects(mag);
  // With too many rejects, the magnetic line is returned unmerged and marked not verified.
  if (rejects > maxRejects) {
    StoreLine(b.result, b.resultRoom, mag);
    MICRVerifyFlags |= kVerifyNotVerified;
    ++MICRVerifyCounters.NotVerified;
    if (verifyLog) LocalLog("%s -- Too Many Mag Errors - MICR VerEvent", CounterFields().c_str());
    return 0;
  }
  std::string_view opt(b.optical);
  // Sameness is judged before trailing optical blanks are trimmed.
  if (rejects == 0 && SameIgnoringBlanks(mag, opt)) MICRVerifyFlags |= kVerifySame;
  // Trimming writes into the caller's optical and confidence buffers, so the view is taken again
  // afterwards.
  TrimTrailingBlanks(b.optical, b.opticalConfidence);
  opt = std::string_view(b.optical);
  const std::string_view conf(b.opticalConfidence);

  Combiner merge(mag, opt, conf, mag.size() + 2, hk, lowConfidence);
  if (!merge.Run(rejects)) {
    StoreLine(b.result, b.resultRoom, mag);
    if (rejects > 0) {
      MICRVerifyFlags |= kVerifyNotVerified;
      ++MICRVerifyCounters.NotVerified;
    }
    if (verifyLog) LocalLog("%s -- ReSync Failed - NO OCR MICR", CounterFields().c_str());
    return 0;
  }
  assert(merge.dropped() == 0);  // the rules never need more than the magnetic length plus 3 bytes
  // The result is cut to the caller's room, less one byte for the terminator.
  StoreLine(b.result, b.resultRoom, std::string_view(merge.result()).substr(0, capacity));
  FinishVerification(merge.rejects() > 0, b.optical, b.opticalConfidence, b.magnetic, b.result, verifyLog);
  return 0;
}

int funcCombineMICR(char* magnetic, char* optical, char* opticalConfidence, char* result, int maxErrors) {
  CodeLineBuffers b;
  b.magnetic = magnetic;
  b.magneticRoom = magnetic != nullptr ? std::strlen(magnetic) + 1 : 0;
  b.optical = optical;
  b.opticalConfidence = opticalConfidence;
  b.result = result;
  // The result buffer is taken to hold the magnetic length plus 3 bytes. A null magnetic line
  // gives room 2, and CombineMicr then returns 1.
  b.resultRoom = b.magneticRoom + 2;
  return CombineMicr(b, maxErrors);
}

// Reports the status of the flags left by the last call that set them.
int funcGetMICRVerifyStatus() {
  return VerifyStatus(MICRVerifyFlags);
}

// Any null pointer is skipped, and the function returns 0 in every case.
int funcGetMICRCounters(int32_t* ocrCalls, int32_t* ocrFailures, int32_t* repairedDocuments,
                        int32_t* substitutionRepairs, int32_t* gapRepairs, int32_t* notVerified,
                        int32_t* flags) {
  const MicrVerifyCounterSet& c = MICRVerifyCounters;
  if (ocrCalls != nullptr) *ocrCalls = c.OcrCalls;
  if (ocrFailures != nullptr) *ocrFailures = c.OcrFailures;
  if (repairedDocuments != nullptr) *repairedDocuments = c.RepairedDocuments;
  if (substitutionRepairs != nullptr) *substitutionRepairs = c.SubstitutionRepairs;
  if (gapRepairs != nullptr) *gapRepairs = c.GapRepairs;
  if (notVerified != nullptr) *notVerified = c.NotVerified;
  if (flags != nullptr) *flags = static_cast<int32_t>(MICRVerifyFlags);
  return 0;
}

}  // namespace analysis::micr
