// The "KR" verification's merge by character, used for scanner models 440 and 30: the waveform line mended
// against the magnetic line, then the magnetic and optical lines walked in step, each difference settled by
// the confidences, the neighbouring characters and the pairs the readers are known to confuse.
#include <cstdint>
#include <string>

#include "analysis/micr/combine_log.h"
#include "analysis/micr/line_text.h"
#include "analysis/micr/verifier.h"
#include "analysis/micr/verify_state.h"

namespace analysis::micr {

// While the waveform line is longer than the magnetic line, this deletes blanks that make it fit
// worse, and rescans after each pass that deleted one. For a blank at x facing a magnetic
// character, score is the mismatches from x to the magnetic end as the lines stand, minus the
// mismatches with the waveform line read one place on. A score of 2 or more erases the blank.
// Example: waveform "12 34" against magnetic "1234" gives 2 at x=2, so the blank goes.
void Verifier::RepairKwl() {
  std::string& kl = kr_.kwlLine;
  bool removed = true;
  while (removed && kl.size() > B_.size()) {
    removed = false;
    for (size_t x = 0; x < kl.size() && kl.size() > B_.size(); ++x) {
      if (!(k(static_cast<int64_t>(x)) == ' ') || b(static_cast<int64_t>(x)) == ' ' ||
          b(static_cast<int64_t>(x)).none())
        continue;
      int score = 0;
      for (int64_t xp = static_cast<int64_t>(x); xp < LB(); ++xp) {
        if (k(xp) != b(xp)) ++score;
        if (k(xp + 1) != b(xp)) --score;
      }
      if (score >= 2) {
        kl.erase(x, 1);
        removed = true;
      }
    }
  }
}

// This counts only when LK() equals L1(); the waveform character at i must then equal the optical
// one at x.
bool Verifier::KwlAgrees(int64_t i, int64_t x) const {
  return LK() == L1() && k(i) == o(x);
}

// The next magnetic character matches the next optical one, or it is a reject, or it is a blank
// and the character after it matches.
bool Verifier::NeighbourAgrees(int64_t i, int64_t x) const {
  return o(x + 1) == b(i + 1) || b(i + 1) == '@' || (b(i + 1) == ' ' && b(i + 2) == o(x + 1));
}

// This also allows one extra blank on the optical side before the match.
bool Verifier::PairNeighbours(int64_t i, int64_t x) const {
  return NeighbourAgrees(i, x) || (o(x + 1) == ' ' && o(x + 2) == b(i + 1));
}

void Verifier::CharacterMerge() {
  // The waveform line is mended first, so that its positions line up with the magnetic line when
  // KwlAgrees compares them.
  RepairKwl();
  magStart_ = MagneticStart(false);
  kwlStart_ = KwlStart(false);
  BoundedLine r(R_.capacity());
  int64_t i = magStart_, x = opticalStart_;
  while (b(i) == ' ') ++i;
  while (o(x) == ' ') ++x;
  TakeMissedTransit(Bs(), i, O_, x, r);
  const Alignment a = BestShift(Bs(), i, O_, x);
  // With too little agreement to align, the magnetic line is returned as it stands. It is marked
  // not verified only if it holds rejects.
  if (a.count < 5) {
    R_.assign(Bs());
    if (CountRejects(Bs()) > 0) {
      MICRVerifyFlags |= kVerifyNotVerified;
      ++MICRVerifyCounters.NotVerified;
    }
    if (log_) LocalLog("%s -- ReSync Failed - NO OCR MICR", CounterFields().c_str());
    return;
  }
  // The shift is applied only when it keeps x at or after the start of the line.
  if (a.shift != 0 && x + a.shift >= 0) x += a.shift;
  while (i < LB()) MergeStep(r, i, x);
  R_.assign(r.str());
  FinishVerification(CountRejects(R_.str()) > 0, O_.c_str(), Oc_.c_str(), Bs().data(), R_.str().c_str(),
                     log_);
}

void Verifier::MergeStep(BoundedLine& r, int64_t& i, int64_t& x) {
  const Ch bi = b(i), ox = o(x), cx = oc(x);
  auto takeOptical = [&] {
    r.push(ox);
    ++i, ++x;
  };
  if (x < LO() && bi == ox) return takeOptical();
  // Once the optical line is used up, magnetic characters are copied. A reject in the last place
  // is dropped as a filled gap, and is replaced by ';' when the result ends with ';' and ten
  // digits.
  if (x >= LO()) {
    if (i == LB() - 1 && bi == '@') {
      const std::string& s = r.str();
      const int64_t n = static_cast<int64_t>(s.size());
      if (At(s, n - 11) == ';' && DigitsAt(s, n - 10, 10)) r.push(';');
      Gap();
    } else {
      r.push(bi);
    }
    ++i;
    return;
  }
  if (ox == ' ' && bi != ' ') {
    ++x;
    return;
  }
  if (bi == ' ') {
    // A magnetic blank takes the optical character only when the waveform agrees and either the
    // optical confidence is at least '2', or t1 or t2 marks this place with its c1 or c2 above
    // '5'.
    const bool trySure = (t1(i).mark() && c1(i).v > '5') || (t2(i).mark() && c2(i).v > '5');
    if (KwlAgrees(i, x) && (trySure || AtLeast(cx, '2'))) return takeOptical();
    r.push(' ');
    ++i;
    return;
  }
  if (bi == '@') {
    if (AtLeast(cx, '2') && NeighbourAgrees(i, x)) {
      takeOptical();
      Gap();
      return;
    }
    // An unfilled reject is kept and flagged. x moves on only when the next optical character
    // already matches the next magnetic one.
    r.push('@');
    MICRVerifyFlags |= kVerifyNotVerified;
    ++i;
    if (o(x + 1) == b(i)) ++x;
    return;
  }
  // An optical character with confidence '1' or below, or an optical reject, loses to the magnetic
  // one.
  if (AtMost(cx, '1') || ox == '@') {
    r.push(bi);
    ++i, ++x;
    return;
  }
  if (AtLeast(cx, '2') && (ox == t1(i) || ox == t2(i) || KwlAgrees(i, x))) {
    takeOptical();
    Gap();
    return;
  }
  const char m = bi.c(), oo = ox.c();
  const bool nextTwo = b(i + 1) == o(x + 1) && b(i + 2) == o(x + 2);
  // These are pairs the readers confuse: 2 and 5 with the neighbours agreeing; ':' and 4 with the
  // next two agreeing; magnetic 0 read as 6 or 9, or 6 read as 5, with the next two agreeing and
  // confidence '3'.
  if ((((m == '2' && oo == '5') || (m == '5' && oo == '2')) && PairNeighbours(i, x)) ||
      (((m == ':' && oo == '4') || (m == '4' && oo == ':')) && nextTwo) ||
      (((m == '0' && oo == '6') || (m == '0' && oo == '9') || (m == '6' && oo == '5')) && nextTwo &&
       AtLeast(cx, '3'))) {
    takeOptical();
    MICRVerifyFlags |= kVerifyCorrected;
    ++MICRVerifyCounters.SubstitutionRepairs;
    return;
  }
  const bool sure = AtLeast(cx, '3');
  const bool kwlOwn = LK() == L1() && k(i).mark();
  // A sure optical character replaces one that both t1 and t2 scored no higher than '7', unless
  // the waveform line, at matching length, marks the place.
  if (sure && AtMost(c1(i), '7') && AtMost(c2(i), '7') && !kwlOwn && PairNeighbours(i, x)) {
    takeOptical();
    Gap();
    return;
  }
  // Only this place differs, and the optical character is no repeat of the previous magnetic one.
  // With lowConfidence_ set, the place becomes a reject.
  if (sure && o(x + 1) == b(i + 1) && o(x + 2) == b(i + 2) && !(i > 0 && ox == b(i - 1))) {
    MICRVerifyFlags |= kVerifySingleDifference;
    if (lowConfidence_) {
      r.push('@');
      ++x;
    } else {
      r.push(bi);
    }
    ++i;
    return;
  }
  // The optical character matches the next magnetic one, so the optical line lacks one: the
  // magnetic character is kept and x is held.
  if (sure && ox == b(i + 1) && o(x + 1) == b(i + 2) && o(x + 2) == b(i + 3)) {
    r.push(bi);
    ++i;
    return;
  }
  if (sure) {
    const Alignment a = BestShift(Bs(), i, O_, x);
    if (a.shift != 0 && x + a.shift >= 0) x += a.shift;
    r.push(bi);
    ++i, ++x;
    return;
  }
  // A doubtful optical character that no rule uses: keep the magnetic one and stay aligned.
  r.push(bi);
  ++i;
  // x stays put when the optical line already lines up with the next three magnetic characters.
  if (!(o(x) == b(i) && o(x + 1) == b(i + 1) && o(x + 2) == b(i + 2))) ++x;
}

}  // namespace analysis::micr
