// The "KR" verification's Verifier and the line checks its sources share (private to this folder): the
// flow lives in verify_ocr.cpp, the two merges with the optical reading in character_merge.cpp and
// position_merge.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/micr/combine.h"
#include "analysis/micr/line_text.h"
#include "analysis/micr/verify_state.h"
#include "analysis/services.h"

namespace analysis::micr {

inline bool DigitsAt(std::string_view s, int64_t from, int count) {
  for (int k = 0; k < count; ++k)
    if (!At(s, from + k).digit()) return false;
  return true;
}

// An amount field whose closing symbol was read as something else, or is missing.
inline void AmountRuleA(BoundedLine& r, std::string_view c1) {
  std::string& s = r.str();
  const int64_t n = static_cast<int64_t>(s.size());
  if (n >= 23 && s.back() != ';' && AtMost(At(c1, n - 1), '7') && At(s, n - 12) == ';' &&
      DigitsAt(s, n - 11, 10)) {
    s.back() = ';';
    ++MICRVerifyCounters.GapRepairs;
    ++MICRVerifyCounters.VerifyEvents;
  }
}

class Verifier {
 public:
  Verifier(const CodeLineBuffers& b, int maxErrors, std::span<const int32_t> edges)
      : b_(b),
        edges_(edges),
        B_(b.magneticRoom > 0 ? b.magneticRoom - 1 : 0),
        R_(b.resultRoom > 0 ? b.resultRoom - 1 : 0) {
    maxErrors_ = maxErrors < 1 ? 5 : maxErrors;
  }

  void Run();

 private:
  std::string_view T1() const { return kr_.firstLine; }
  std::string_view C1() const { return kr_.firstConfidence; }
  std::string_view T2() const { return kr_.secondLine; }
  std::string_view C2() const { return kr_.secondConfidence; }
  std::string_view K() const { return kr_.kwlLine; }
  std::string_view Bs() const { return B_.str(); }
  Ch t1(int64_t i) const { return At(T1(), i); }
  Ch c1(int64_t i) const { return At(C1(), i); }
  Ch t2(int64_t i) const { return At(T2(), i); }
  Ch c2(int64_t i) const { return At(C2(), i); }
  Ch k(int64_t i) const { return At(K(), i); }
  Ch b(int64_t i) const { return At(Bs(), i); }
  Ch o(int64_t i) const { return At(O_, i); }
  Ch oc(int64_t i) const { return At(Oc_, i); }
  int64_t LB() const { return static_cast<int64_t>(B_.size()); }
  int64_t LO() const { return static_cast<int64_t>(O_.size()); }
  int64_t LK() const { return static_cast<int64_t>(K().size()); }
  int64_t L1() const { return static_cast<int64_t>(T1().size()); }
  // A magnetic position in working pixels; nothing beyond the table.
  bool HasPosition(int64_t i) const { return i >= 0 && i < static_cast<int64_t>(P_.size()); }
  // An optical character's right edge; a character beyond the reader's table has none.
  bool HasEdge(int64_t x) const { return x >= 0 && x < static_cast<int64_t>(edges_.size()) && x < LO(); }
  int64_t Edge(int64_t x) const { return edges_[static_cast<size_t>(x)]; }

  void Gap() {
    MICRVerifyFlags |= kVerifyGapFilled;
    ++MICRVerifyCounters.GapRepairs;
  }

  // The flow (verify_ocr.cpp).
  void BuildB();
  bool KwlOverride();
  void SetB(int64_t i, Ch c);
  void MatchLog(const char* what, int64_t i, int64_t j);
  void CrossCheck();
  void ToPixels();
  bool VerifiedSame();
  void TrimOptical();
  int64_t MagneticStart(bool count);
  int64_t OpticalStart(int64_t magStart) const;
  int64_t KwlStart(bool count);
  int64_t FindOffset();
  int CountLinedUp(const std::vector<int64_t>& mags, const std::vector<int64_t>& opts, int64_t d) const;
  void MagneticOnly();
  void EndCounts();
  void Finish();

  // ---- Character merge (character_merge.cpp) -------------------------------------------------------

  void RepairKwl();
  bool KwlAgrees(int64_t i, int64_t x) const;
  bool NeighbourAgrees(int64_t i, int64_t x) const;
  bool PairNeighbours(int64_t i, int64_t x) const;
  void CharacterMerge();
  void MergeStep(BoundedLine& r, int64_t& i, int64_t& x);

  // ---- Position merge (position_merge.cpp) ---------------------------------------------------------

  struct OpticalMark {
    char ch;
    Ch conf;
    int64_t position;
    bool placed;  // the reader's table holds its edge
  };

  void PositionMerge(int64_t offset);
  Ch Decide(int64_t i, Ch ox, Ch cx, int64_t position, int64_t target, Ch kw, int64_t& drift);
  void CorrectionPasses(BoundedLine& r, const std::vector<int64_t>& rToMag,
                        const std::vector<OpticalMark>& marks);

  const CodeLineBuffers& b_;
  std::span<const int32_t> edges_;
  int maxErrors_ = 5;
  bool lowConfidence_ = false;
  bool log_ = false;
  KrMicrResults kr_;
  std::string O_, Oc_;
  BoundedLine B_;
  BoundedLine R_;
  std::vector<int64_t> P_;
  bool kwlAside_ = false;
  bool kwlLeads_ = false;
  int64_t magStart_ = 0;
  int64_t opticalStart_ = 0;
  int64_t kwlStart_ = 0;
};

}  // namespace analysis::micr
