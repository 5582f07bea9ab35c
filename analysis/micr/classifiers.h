// The two character classifiers of the magnetic template decoder. The peak classifier matches a framed
// character's peaks and the signal's shape around them against the peak templates of all seventeen
// classes and gives the best symbol with a confidence 0..9. The signal classifier scores 0..100 how well
// the waveform follows the waveform template of the symbol in the record, with penalties for E13B's
// typical confusions.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/micr/char_record.h"

namespace analysis::micr {

class MicrLogs;

// Sets the record's cChar and iConf; returns iConf.
int funcMICRConfidence(MicrCharRecord& record, const SignalView& samples, int baseline,
                       const MicrLogs* logs = nullptr);

// Score of the record's cChar; 0 when it has no template or the width is 17 or more off. The record is
// left as it was given.
int IsItAMICR(MicrCharRecord& record, const SignalView& samples, int baseline,
              const MicrLogs* logs = nullptr);

// What the signal classifier reads from a record the same way whatever symbol it tries: the character's
// length once trailing drift is trimmed, the spread of its levels, the gain that stretches a weak
// character, and its levels so stretched. Built once per record, it serves every symbol tried; the
// record's offset and width must not change while it is in use.
class CharacterLevels {
 public:
  CharacterLevels(const MicrCharRecord& record, const SignalView& samples, int baseline);

  int Width() const { return width_; }    // as framed
  int Length() const { return length_; }  // as trimmed
  int Lowest() const { return lowest_; }
  int Highest() const { return highest_; }
  bool Stretched() const { return stretched_; }
  int Gain() const { return gain_; }
  int Range() const { return range_; }
  int Baseline() const { return baseline_; }
  // The stretched level at index i from the character's first sample. Like the view's level read it
  // stays out of fuzz coverage: its test only picks the table or the view.
  ZC_MICR_LEVEL_UNCOVERED int Level(int i) const {
    if (static_cast<unsigned>(i) < filled_) return table_[static_cast<std::size_t>(i)];
    return Compute(i);
  }

 private:
  int Raw(int i) const { return view_.Level(offset_ + i); }
  int Compute(int i) const;
  void Spread();

  SignalView view_;
  int64_t offset_;
  int baseline_;
  int width_, length_;
  int lowest_ = 255, highest_ = 0;
  bool stretched_ = false;
  int gain_ = 0, range_ = 128;
  // The walks read the same few hundred levels over and over, for every symbol.
  unsigned filled_ = 0;
  std::array<int, 256> table_;
};

// IsItAMICR with the record's levels prepared by the caller.
int IsItAMICR(MicrCharRecord& record, const CharacterLevels& levels, const MicrLogs* logs = nullptr);

// The peak classifier's values for one class, exposed for checking the arithmetic.
struct PeakScore {
  int a = 0, divisor = 0, val0 = 0;  // peak term, its divisor and 100 * a / divisor
  int b = 0, b2 = 0, val2 = 0;       // shape term, its total and 100 * b / b2
};
PeakScore ScorePeakClass(const MicrCharRecord& record, const SignalView& samples, int baseline, int cls);

}  // namespace analysis::micr
