// The "KR" verification's merge by position: each magnetic character set against the optical character
// found at its place along the document, the drift between the readers followed, and rejects left between
// agreeing neighbours filled in correction passes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/micr/combine_log.h"
#include "analysis/micr/line_text.h"
#include "analysis/micr/verifier.h"
#include "analysis/micr/verify_state.h"

namespace analysis::micr {
namespace {

// (optical, magnetic) pairs the magnetic reader is known to confuse.
constexpr char kConfusions[13][2] = {{'2', '5'}, {'5', '2'}, {':', '4'}, {'4', ':'}, {'0', '6'},
                                     {'0', '9'}, {'6', '0'}, {'6', '9'}, {'9', '0'}, {'9', '6'},
                                     {'5', '6'}, {'5', '7'}, {'6', '7'}};
// Pairs are ordered (optical, magnetic); nothing never matches, since a Ch equals nothing only
// when it holds a character.
bool Confusable(Ch optical, Ch magnetic) {
  for (const auto& p : kConfusions)
    if (optical == p[0] && magnetic == p[1]) return true;
  return false;
}

// When the line is at least 22 long, holds ';' eleven from its end and DigitsAt accepts the ten
// characters after it, a closing ';' is pushed and true is returned, so the caller can add a map
// entry.
bool AmountRuleB(BoundedLine& r) {
  const std::string& s = r.str();
  const int64_t n = static_cast<int64_t>(s.size());
  if (n >= 22 && At(s, n - 11) == ';' && DigitsAt(s, n - 10, 10)) {
    r.push(';');
    return true;
  }
  return false;
}

}  // namespace

// Collects the optical marks with confidence and edge; a mark without an edge stays unplaced and
// is never chosen. The offset is added into P_ itself, so it persists. `cursor` only moves
// forward, so each mark is used at most once and in order.
void Verifier::PositionMerge(int64_t offset) {
  std::vector<OpticalMark> marks;
  for (int64_t x = 0; x < LO(); ++x)
    if (o(x).mark()) marks.push_back({o(x).c(), oc(x), HasEdge(x) ? Edge(x) : 0, HasEdge(x)});
  for (int64_t& p : P_) p += offset;
  int64_t drift = 0;
  size_t cursor = 0;
  BoundedLine r(R_.capacity());
  std::vector<int64_t> rToMag;  // the magnetic position behind each result character, -1 for none
  // Characters that are nothing, or that arrive once the result is full, are dropped, which keeps
  // rToMag the same length as the result.
  auto put = [&](Ch c, int64_t i) {
    if (r.full() || c.none()) return;
    r.push(c);
    rToMag.push_back(i);
  };
  int64_t kk = 0;
  // A leading waveform character is the line's first, whatever the cross-check decided later.
  if (kwlLeads_) {
    put(k(0), -1);
    kk = 1;
  }
  // The magnetic line may be longer than the first try: the cross-check appends what only the
  // waveform line read at the end, and those characters have no position, so they stay as read.
  for (int64_t i = 0; i < LB(); ++i, ++kk) {
    // A blank is kept as a blank, and `kk` still advances, so the waveform index stays in step
    // with the magnetic one.
    if (b(i) == ' ' || (b(i).none() && t1(i) == ' ')) {
      put(Ch{' '}, i);
      continue;
    }
    const Ch kw = kwlAside_ ? Ch{} : k(kk);
    const int64_t target = HasPosition(i) ? P_[static_cast<size_t>(i)] + drift : 0;
    size_t x = cursor;
    while (x < marks.size() && (!marks[x].placed || marks[x].position + 12 < target)) ++x;
    // The mark must lie within 8 of the target and have confidence at least '2'. For example, with
    // target 500 a mark at 507 is used; one at 509 is not, and it stays available because `cursor`
    // is unchanged.
    const bool usable = HasPosition(i) && x < marks.size() && marks[x].position - target <= 8 &&
                        target - marks[x].position <= 8 && AtLeast(marks[x].conf, '2');
    if (!usable) {
      put(kwlAside_ ? t1(i) : b(i), i);
      // A fallback counts as an event unless both tries agree at confidence 8 or more.
      if (!(t1(i) == t2(i) && AtLeast(c1(i), '8') && AtLeast(c2(i), '8'))) {
        ++MICRVerifyCounters.VerifyEvents;
        if (log_ && !kwlAside_) {
          LocalLog("MSync3 %c (%c) %c (%c) %c <== Mag %c", t1(i).c(), c1(i).c(), t2(i).c(), c2(i).c(), kw.c(),
                   b(i).c());
        } else if (log_) {
          LocalLog("MSyncOld %c (%c) %c (%c)", t1(i).c(), c1(i).c(), t2(i).c(), c2(i).c());
        }
      }
      continue;
    }
    const OpticalMark& mk = marks[x];
    cursor = x + 1;
    put(Decide(i, Ch{static_cast<unsigned char>(mk.ch)}, mk.conf, mk.position, target, kw, drift), i);
  }
  // Marks never consumed count as events.
  MICRVerifyCounters.VerifyEvents += static_cast<int32_t>(marks.size() - std::min(cursor, marks.size()));
  AmountRuleA(r, C1());
  if (AmountRuleB(r)) rToMag.push_back(-1);
  std::string& s = r.str();
  // A first optical ':' with nine digits (place 4 may be '=') and a ':' at place 9 restores a
  // leading transit. insertFront drops the last character when full, so the map is resized to
  // match.
  if (!marks.empty() && marks[0].ch == ':' && s.size() >= 10 && s[9] == ':') {
    bool digits = true;
    for (int n = 0; n < 9; ++n) digits = digits && (At(s, n).digit() || (n == 4 && s[4] == '='));
    if (digits) {
      r.insertFront(':');
      rToMag.insert(rToMag.begin(), -1);
      rToMag.resize(r.size());
      ++MICRVerifyCounters.GapRepairs;
      ++MICRVerifyCounters.VerifyEvents;
    }
  }
  CorrectionPasses(r, rToMag, marks);
  R_.assign(r.str());
  EndCounts();
  if (log_) {
    LocalLog("%s", R_.str().c_str());
    LocalLog("%s   (%d)%s", CounterFields().c_str(), MICRVerifyCounters.VerifyEvents,
             MICRVerifyFlags != 0 ? "  -- MICR VerEvent" : "");
  }
}

// One magnetic character against the optical character found at its place.
Ch Verifier::Decide(int64_t i, Ch ox, Ch cx, int64_t position, int64_t target, Ch kw, int64_t& drift) {
  // Checked in order: the first try, the second try, the waveform, then the confidences of both
  // tries.
  const Ch a = t1(i), ca = c1(i), s = t2(i), cs = c2(i);
  // `near` means within 3 samples; `usable` allowed 8.
  const bool near = position - target <= 3 && target - position <= 3;
  auto substitute = [&] {
    MICRVerifyFlags |= kVerifyCorrected;
    ++MICRVerifyCounters.SubstitutionRepairs;
    ++MICRVerifyCounters.VerifyEvents;
    return ox;
  };
  auto fill = [&] {
    Gap();
    ++MICRVerifyCounters.VerifyEvents;
    return ox;
  };
  if (a == ox) {
    if ((AtLeast(ca, '8') || (s == ox && AtLeast(cs, '8'))) && AtLeast(cx, '3') && near)
      drift = position - (target - drift);
    return a;
  }
  if (s == ox) {
    if (AtLeast(cs, '8') && AtLeast(cx, '3') && near) drift = position - (target - drift);
    return s;
  }
  if (kw == ox) return kw;
  // A try is sure when it is a real character with confidence at least '4'.
  const bool firstSure = a.mark() && AtLeast(ca, '4');
  const bool secondSure = s.mark() && AtLeast(cs, '4');
  if (firstSure && secondSure) {
    // A known magnetic confusion is replaced by the optical character when that one has confidence
    // at least '3'.
    if ((Confusable(ox, a) || Confusable(ox, s)) && AtLeast(cx, '3')) return substitute();
    if (a == s && (AtLeast(ca, '7') || AtLeast(cs, '7'))) return a;
    if (AtLeast(cs, '8')) return s;
    if (AtMost(ca, '8')) {
      if (AtLeast(cx, '3')) return fill();
      if (lowConfidence_) return Ch{'@'};
      if (!AtLeast(ca, '6') && !AtLeast(cs, '6')) return Ch{'@'};
      if (AtLeast(cs, '6')) return s;
    }
    return a;
  }
  // Only the first try is sure: a confusion substitutes, a confident second try keeps the first,
  // and otherwise the result is a fill or a reject.
  if (firstSure) {
    if (Confusable(ox, a)) return substitute();
    if (AtLeast(cs, '7')) return a;
    if (AtLeast(cx, '3') && !AtLeast(ca, '6')) return fill();
    return Ch{'@'};
  }
  // Only the second try is sure: a confusion substitutes, and a second try at '7' or above yields
  // a reject rather than a fill.
  if (AtLeast(cs, '4')) {
    if (Confusable(ox, s)) return substitute();
    if (!AtLeast(cx, '3') || AtLeast(cs, '7')) return Ch{'@'};
    return fill();
  }
  // Neither try is sure: the optical character fills unless it is weak and low confidence is set.
  if (AtLeast(cx, '3')) return fill();
  if (!lowConfidence_) {
    MICRVerifyFlags |= kVerifySingleDifference;
    return fill();
  }
  return Ch{'@'};
}

// Rejects left between agreeing neighbours are filled from sure optical characters where both tries
// were unsure at that magnetic character.
void Verifier::CorrectionPasses(BoundedLine& r, const std::vector<int64_t>& rToMag,
                                const std::vector<OpticalMark>& marks) {
  std::string& s = r.str();
  // A result character with no magnetic position never qualifies. `inclusive` compares with <=,
  // otherwise with <.
  auto triesBelow = [&](size_t rr, char limit, bool inclusive) {
    const int64_t i = rr < rToMag.size() ? rToMag[rr] : -1;
    if (i < 0) return false;
    return inclusive ? AtMost(c1(i), limit) && AtMost(c2(i), limit)
                     : !AtLeast(c1(i), limit) && !AtLeast(c2(i), limit);
  };
  // Each neighbour lookup steps over at most one blank.
  auto prevNonBlank = [&](size_t rr) -> int64_t {
    int64_t p = static_cast<int64_t>(rr) - 1;
    if (p >= 0 && s[static_cast<size_t>(p)] == ' ') --p;
    return p;
  };
  auto nextNonBlank = [&](size_t rr) -> int64_t {
    size_t p = rr + 1;
    if (p < s.size() && s[p] == ' ') ++p;
    return static_cast<int64_t>(p);
  };
  size_t rr = 0, q = 0;
  while (rr < s.size() && q < marks.size()) {
    if (s[rr] == ' ') {
      ++rr;
      continue;
    }
    if (s[rr] == marks[q].ch) {
      ++rr, ++q;
      continue;
    }
    if (s[rr] != '@') return;
    const int64_t before = prevNonBlank(rr), after = nextNonBlank(rr);
    const bool sides = q > 0 && before >= 0 && At(s, before) == marks[q - 1].ch && q + 1 < marks.size() &&
                       At(s, after) == marks[q + 1].ch;
    // A reject takes the mark when the mark is not the first, has confidence '3' or above, both
    // tries were under '6', and both neighbours equal the neighbouring marks.
    if (q != 0 && AtLeast(marks[q].conf, '3') && triesBelow(rr, '6', false) && sides) {
      s[rr] = marks[q].ch;
      if (log_) LocalLog("Second Pass Correction %c %d", marks[q].ch, static_cast<int>(rr));
      Gap();
      ++MICRVerifyCounters.VerifyEvents;
      ++rr, ++q;
      continue;
    }
    // A leading reject becomes ':' when place 10 holds ':', the first mark is ':' at confidence
    // '2' or above, and both tries were at most '7'.
    if (rr == 0 && At(s, 10) == ':' && marks[q].ch == ':' && AtLeast(marks[q].conf, '2') &&
        triesBelow(rr, '7', true)) {
      s[0] = ':';
      if (log_) LocalLog("Third Pass Correction %c %d", ':', 0);
      ++rr, ++q;
      continue;
    }
    return;
  }
}

}  // namespace analysis::micr
