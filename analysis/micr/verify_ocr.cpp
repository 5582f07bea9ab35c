// The "KR" verification: the two tries of the template decoder and the waveform decoder's line, checked
// against each other and against the optical reading, with the entry points. The merges with the optical
// reading have their own files (character_merge.cpp, position_merge.cpp).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/micr/combine.h"
#include "analysis/micr/combine_log.h"
#include "analysis/micr/line_text.h"
#include "analysis/micr/verifier.h"
#include "analysis/micr/verify_state.h"
#include "analysis/services.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_models.h"

namespace analysis::micr {
namespace {

constexpr int64_t kNoOffset = -1;

// A leading transit symbol read as '4' or doubtfully.
void LeadingTransit(std::string& s, std::string_view c1, std::string_view c2) {
  if (s.size() >= 12 && s[0] != ':' && s[10] == ':' &&
      (s[0] == '4' || (AtMost(At(c1, 0), '7') && AtMost(At(c2, 0), '7')))) {
    s[0] = ':';
  }
}

}  // namespace

void Verifier::Run() {
  Services& sv = CurrentServices();
  lowConfidence_ = sv.funcTableGetParam(zarn::param::kMicrLowConfidence) != 0;
  MICRVerifyFlags = 0;
  MICRVerifyCounters.VerifyEvents = 0;
  kr_ = sv.GetKRMicrResults();
  log_ = VerifyLogOn(sv.funcTableGetParam(zarn::param::kOcrMicrVerifyLog));
  O_ = b_.optical;
  Oc_ = b_.opticalConfidence;
  if (log_) {
    LocalLog("OCR => %s", O_.c_str());
    LocalLog("OCRC=> %s", Oc_.c_str());
    LocalLog("KR1 => %s", kr_.firstLine.c_str());
    LocalLog("Conf=> %s", kr_.firstConfidence.c_str());
    LocalLog("KR2 => %s", kr_.secondLine.c_str());
    LocalLog("Conf=> %s", kr_.secondConfidence.c_str());
    LocalLog("KWL => %s", kr_.kwlLine.c_str());
  }
  BuildB();
  if (KwlOverride()) return Finish();
  CrossCheck();
  LeadingTransit(B_.str(), C1(), C2());
  ToPixels();
  if (CountRejects(B_.str()) > maxErrors_) {
    MICRVerifyFlags |= kVerifyNotVerified;
    ++MICRVerifyCounters.NotVerified;
    R_.assign(B_.str());
    if (sv.iApiTraceLevel() >= 2) TraceLog("Too Many Magnetic Errors - Quiting Verify");
    if (log_) {
      LocalLog("%s -- Too Many Mag Errors - MICR VerEvent (%d)", CounterFields().c_str(),
               MICRVerifyCounters.VerifyEvents);
    }
    return Finish();
  }
  if (VerifiedSame()) return Finish();
  TrimOptical();
  magStart_ = MagneticStart(true);
  opticalStart_ = OpticalStart(magStart_);
  const int64_t offset = FindOffset();
  magStart_ = MagneticStart(false);
  kwlStart_ = KwlStart(true);
  if (offset < 0) {
    MagneticOnly();
  } else if (const int32_t model = sv.iScannerModel();
             model == zarn::model::kQv840 || model == zarn::model::kRm70) {
    CharacterMerge();
  } else {
    PositionMerge(offset);
  }
  Finish();
}

// The magnetic line from both tries: the surer try where it is sure enough, else a reject.
void Verifier::BuildB() {
  for (int64_t i = 0; i < L1(); ++i) {
    if (c2(i).v < c1(i).v && AtLeast(c1(i), '5')) {
      B_.push(t1(i));
    } else if (!AtLeast(c2(i), '5')) {
      B_.push('@');
    } else {
      B_.push(t2(i));
    }
  }
}

bool Verifier::KwlOverride() {
  if (CountRejects(K()) != 0 || LK() <= 10) return false;
  if (!(CountRejects(Bs()) >= 3 || LK() == LB() + 1)) return false;
  int64_t i = 0, j = 0;
  while (i < LO() && j < LK()) {
    if (o(i) == ' ') {
      ++i;
    } else if (k(j) == ' ') {
      ++j;
    } else if (o(i) == k(j)) {
      ++i;
      ++j;
    } else {
      return false;
    }
  }
  R_.assign(K());
  if (log_) LocalLog("%s -- KWL/OCR Match Override", CounterFields().c_str());
  return true;
}

void Verifier::SetB(int64_t i, Ch c) {
  if (i >= 0 && i < LB() && !c.none()) B_.str()[static_cast<size_t>(i)] = c.c();
}

void Verifier::MatchLog(const char* what, int64_t i, int64_t j) {
  if (log_) LocalLog("%s %c (%c) %c (%c) %c", what, t1(i).c(), c1(i).c(), t2(i).c(), c2(i).c(), k(j).c());
}

// The waveform decoder's line checks and mends B where the tries were doubtful.
void Verifier::CrossCheck() {
  kwlAside_ = CountRejects(K()) >= 3 || LK() + 3 < LB();
  int64_t i = 0, j = 0;
  auto in = [](Ch c, const char* set) { return !c.none() && c.v != 0 && std::strchr(set, c.v) != nullptr; };
  while (!kwlAside_ && j < LK()) {
    const Ch bi = b(i), kj = k(j);
    bool leads = i == 0 && j == 0 && kj != '@';
    for (int n = 0; leads && n < 9; ++n) leads = b(n) == k(n + 1);
    if (leads) {
      kwlLeads_ = true;
      ++j;
    } else if (bi == kj) {
      ++i, ++j;
    } else if (bi == ' ') {
      ++i;
    } else if (kj == ' ') {
      ++j;
    } else if (bi == '@' && i >= 1 && j >= 1 && b(i - 1) == k(j - 1)) {
      SetB(i, kj);
      if (log_) LocalLog("KWL LC ERROR");
      ++i, ++j;
    } else if (kj == '@') {
      ++i, ++j;
    } else if (in(bi, "25") && in(kj, "25")) {
      ++i, ++j;
    } else if ((in(t1(i), ":4") || in(t2(i), ":4")) && in(kj, "4:") && i < LB()) {
      SetB(i, kj);
      if (log_) LocalLog("KWL :4 ERROR");
      ++i, ++j;
    } else if (in(bi, "0569") && in(kj, "0569")) {
      if (t1(i) != kj && t2(i) != kj && !t2(i).none()) {
        if (log_) LocalLog("KWL Noise ERROR-Skipped at i %d, j %d", static_cast<int>(i), static_cast<int>(j));
      } else {
        SetB(i, kj);
        if (log_) LocalLog("KWL Noise ERROR");
      }
      ++i, ++j;
    } else if (i >= LB()) {
      B_.push(kj);
      if (log_) LocalLog("Mag Finish ERROR");
      i = LB();  // past whatever the buffer could take
      ++j;
    } else if ((t1(i) == kj || t2(i) == kj) && kj.mark()) {
      SetB(i, kj);
      if (log_) LocalLog("KWL Match LC MICR 2 out of 3");
      ++i, ++j;
    } else if (b(i + 1) != k(j + 1)) {
      MatchLog("Mag MATCH ERROR", i, j);
      kwlAside_ = true;
    } else {
      MatchLog("Mag MATCH Question", i, j);
      ++i, ++j;
    }
  }
  if (kwlAside_ && log_) LocalLog("Skipping KWL MICR");
}

// Sample positions become working pixels from the first character on, at 8 samples per pixel.
void Verifier::ToPixels() {
  const size_t n = std::min<size_t>(static_cast<size_t>(L1()), KrMicrResults::kPositions);
  P_.assign(n, 0);
  if (n == 0) return;
  const int64_t first = kr_.positions[0];
  for (size_t i = n; i-- > 0;) P_[i] = (first - int64_t{kr_.positions[i]}) / 8;
}

bool Verifier::VerifiedSame() {
  BoundedLine r(R_.capacity());
  int64_t i = 0, oo = 0, kk = 0;
  // The waveform line stands in for the first try at the same place, so it vouches only while the two
  // run in step: with the first try's length (one more when it leads). A try that lost a character
  // would otherwise let the walk skip a character both other readings hold and still call it the same.
  const bool kwlInStep = LK() == L1() + (kwlLeads_ ? 1 : 0);
  if (kwlLeads_) {
    while (o(oo) == ' ') ++oo;
    if (!(k(0) == o(oo))) return false;
    r.push(o(oo));
    ++oo;
    kk = 1;
  }
  while (i < L1()) {
    const Ch x = o(oo);
    if (x == '@') return false;
    if ((t1(i) == x && AtLeast(c1(i), '5')) || (t2(i) == x && AtLeast(c2(i), '5'))) {
      r.push(x);
      ++i, ++oo;
      if (kk < LK()) ++kk;
    } else if (kwlInStep && x.mark() && k(kk) == x) {  // it vouches for characters, not blanks
      r.push(x);
      ++kk, ++oo;
      if (i < L1()) ++i;
    } else if (x == ' ') {
      ++oo;
    } else if (t1(i) == ' ' && t2(i) == ' ') {
      r.push(' ');
      if (k(kk) == ' ') ++kk;
      ++i;
    } else if (k(kk) == ' ') {
      ++kk;
    } else {
      return false;
    }
  }
  // Optical characters beyond the magnetic line: only noise (confidence '1' or less, which the trim
  // below drops as well) may stand there. A character read at '2' or better is one the magnetic line
  // lacks, and the lines are not the same.
  for (; oo < LO(); ++oo)
    if (o(oo) != ' ' && !AtMost(oc(oo), '1')) return false;
  MICRVerifyFlags |= kVerifySame;
  R_.assign(r.str());
  if (CurrentServices().iApiTraceLevel() >= 2) TraceLog("Verified Same");
  if (log_) {
    LocalLog("%s", R_.str().c_str());
    LocalLog("%s -- Verified Same", CounterFields().c_str());
  }
  return true;
}

void Verifier::TrimOptical() {
  while (!O_.empty() && (O_.back() == ' ' || AtMost(oc(LO() - 1), '1'))) O_.pop_back();
  if (Oc_.size() > O_.size()) Oc_.resize(O_.size());
}

int64_t Verifier::MagneticStart(bool count) {
  int64_t s = 0;
  for (; s < L1(); ++s) {
    if ((t1(s) != '@' && t2(s) != '@' && (AtLeast(c1(s), '8') || AtLeast(c2(s), '8')) &&
         !(t1(s) == ' ' && t2(s) == ' ')) ||
        t1(s) == ':' || t2(s) == ':') {
      break;
    }
  }
  if (!(t1(s) == ':' || t2(s) == ':' || t1(s + 4) == ':' || t2(s + 4) == ':')) return 0;
  if (count && s > 0) {
    ++MICRVerifyCounters.GapRepairs;
    ++MICRVerifyCounters.VerifyEvents;
  }
  return s;
}

int64_t Verifier::OpticalStart(int64_t magStart) const {
  int64_t x = 0;
  if (t1(magStart) == ' ') return 0;
  while (o(x) == ' ' || (o(x) == '@' && o(x + 1) == ' ')) ++x;
  return x;
}

int64_t Verifier::KwlStart(bool count) {
  int64_t s = 0;
  while (s < LK() && (k(s) == '@' || k(s) == ' ')) ++s;
  if (!(k(s) == ':' || k(s + 4) == ':')) return 0;
  if (count && s > 0) {
    ++MICRVerifyCounters.GapRepairs;
    ++MICRVerifyCounters.VerifyEvents;
  }
  return s;
}

// The offset between the optical reader's pixels and the magnetic positions: tried at each agreeing
// place of the aligned window, kept once it lines up 10 characters.
int64_t Verifier::FindOffset() {
  std::vector<int64_t> mags, opts;
  for (int64_t i = magStart_; i < LB(); ++i)
    if (b(i) != ' ') mags.push_back(i);
  for (int64_t x = opticalStart_; x < LO(); ++x)
    if (o(x) != ' ') opts.push_back(x);
  std::string magText, optText;
  for (int64_t i : mags) magText.push_back(b(i).c());
  for (int64_t x : opts) optText.push_back(o(x).c());
  const Alignment a = BestShift(magText, 0, optText, 0);
  if (a.count < 5) return kNoOffset;
  if (a.shift > 0 && static_cast<size_t>(a.shift) < opts.size())
    opticalStart_ = opts[static_cast<size_t>(a.shift)];
  for (int w = 0; w < 8; ++w) {
    const int64_t xi = a.shift + w;
    if (xi < 0 || xi >= static_cast<int64_t>(opts.size()) || w >= static_cast<int64_t>(mags.size())) continue;
    const int64_t x = opts[static_cast<size_t>(xi)];
    const int64_t y = mags[static_cast<size_t>(w)];
    if (!(o(x) == b(y)) || !HasEdge(x) || !HasPosition(y)) continue;
    const int64_t d = Edge(x) - P_[static_cast<size_t>(y)];
    if (CountLinedUp(mags, opts, d) >= 10) return d;
  }
  return kNoOffset;
}

int Verifier::CountLinedUp(const std::vector<int64_t>& mags, const std::vector<int64_t>& opts,
                           int64_t d) const {
  int count = 0;
  size_t xo = 0;
  for (int64_t y : mags) {
    if (!HasPosition(y)) break;
    const int64_t target = P_[static_cast<size_t>(y)] + d;
    while (xo < opts.size() && HasEdge(opts[xo]) && Edge(opts[xo]) + 12 < target) ++xo;
    if (xo >= opts.size() || !HasEdge(opts[xo])) break;
    const int64_t x = opts[xo];
    if (Edge(x) - target <= 11 && target - Edge(x) <= 11 && o(x) == b(y)) ++count;
  }
  return count;
}

void Verifier::MagneticOnly() {
  if (log_) LocalLog("OCR NOT AVAILABLE -- Compare MICR ONLY");
  BoundedLine r(R_.capacity());
  if (kwlAside_) {
    int64_t i = 0;
    while (t1(i) == ' ') ++i;
    for (; i < L1(); ++i) {
      const Ch a = t1(i), ca = c1(i), s = t2(i), cs = c2(i);
      if (a == s && (AtLeast(ca, '5') || AtLeast(cs, '4'))) {
        r.push(a);
      } else if (cs.v >= ca.v && AtLeast(cs, '4') && !s.none()) {
        r.push(s);
      } else if (cs.v < ca.v && AtLeast(ca, '5')) {
        r.push(a);
      } else {
        r.push('@');
      }
    }
  } else {
    const size_t first = Bs().find_first_not_of(' ');
    r.assign(first == std::string_view::npos ? std::string_view{} : Bs().substr(first));
  }
  std::string& s = r.str();
  if (s.size() >= 12 && s[0] != ':' && s[10] == ':' && AtMost(c1(0), '7') && AtMost(c2(0), '7')) s[0] = ':';
  AmountRuleA(r, C1());
  size_t sure = 0;
  for (int64_t x = 0; x < LO(); ++x)
    if (o(x) != ' ' && AtLeast(oc(x), '3')) ++sure;
  if (sure > r.size() && CurrentServices().funcTableGetParam(zarn::param::kSkipMicrDropOutTest) == 0) {
    while (r.size() < sure && !r.full()) r.push('@');
    if (log_) LocalLog("Possible Magnetic MICR Drop Out");
  }
  R_.assign(r.str());
  EndCounts();
  if (log_) {
    LocalLog("%s", R_.str().c_str());
    LocalLog("%s - NO OCR For Comparsion  (%d)%s", CounterFields().c_str(), MICRVerifyCounters.VerifyEvents,
             (MICRVerifyFlags & kVerifyNotVerified) != 0 ? " -- MICR VerEvent" : "");
  }
}

// Rejects left: not verified; otherwise any repair counts the document as repaired. Every path ends
// here, the magnetic-only one and the merge by position included: a document still holding rejects is
// not a repaired one, whatever flags its repairs set on the way.
void Verifier::EndCounts() {
  if (CountRejects(R_.str()) > 0) {
    MICRVerifyFlags |= kVerifyNotVerified;
    ++MICRVerifyCounters.NotVerified;
  } else if ((MICRVerifyFlags & 0xF) != 0) {
    ++MICRVerifyCounters.RepairedDocuments;
  }
}

void Verifier::Finish() {
  // The formatter works within the caller's result buffer.
  std::vector<char> line(std::max(b_.resultRoom, R_.size() + 1), '\0');
  std::memcpy(line.data(), R_.str().data(), R_.size());
  line[std::min(R_.size(), b_.resultRoom - 1)] = '\0';
  CurrentServices().funcAssembleMICR(line.data(), b_.resultRoom);
  StoreLine(b_.result, b_.resultRoom, std::string_view(line.data(), strnlen(line.data(), b_.resultRoom)));
  StoreLine(b_.magnetic, b_.magneticRoom, Bs());
  StoreLine(b_.optical, std::strlen(b_.optical) + 1, O_);
  StoreLine(b_.opticalConfidence, std::strlen(b_.opticalConfidence) + 1, Oc_);
  const size_t n = std::min(P_.size(), kr_.positions.size());
  for (size_t i = 0; i < n; ++i) kr_.positions[i] = static_cast<uint32_t>(static_cast<int32_t>(P_[i]));
  CurrentServices().SetKRMicrResults(kr_);
}

int VerifyMicrWithOcr(const CodeLineBuffers& b, int maxErrors, std::span<const int32_t> rightEdges) {
  if (b.magnetic == nullptr || b.optical == nullptr || b.opticalConfidence == nullptr ||
      b.result == nullptr || b.resultRoom == 0) {
    MICRVerifyFlags = 0;
    return 1;
  }
  Verifier v(b, maxErrors, rightEdges);
  v.Run();
  return 0;
}

int funcVerifyMICRWithOCR(char* magnetic, char* optical, char* opticalConfidence, char* result,
                          int maxErrors) {
  CodeLineBuffers b;
  b.magnetic = magnetic;
  b.magneticRoom = magnetic != nullptr ? std::strlen(magnetic) + 1 : 0;
  b.optical = optical;
  b.opticalConfidence = opticalConfidence;
  b.result = result;
  b.resultRoom = b.magneticRoom + 2;
  return VerifyMicrWithOcr(b, maxErrors, CurrentRightEdges());
}

}  // namespace analysis::micr
