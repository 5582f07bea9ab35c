// Walks the waveform of one character along the waveform template of a symbol: expected peaks must sit
// at their offsets with their levels and bell shapes, the zones between them must stay quiet, and the
// shapes that tell E13B's similar symbols apart are checked last.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "analysis/micr/classifiers.h"
#include "analysis/micr/debug_logs.h"
#include "analysis/micr/templates.h"

namespace analysis::micr {

namespace {

// Puts a symbol into the record for a nested call and restores the record's own on every path.
class SymbolSwap {
 public:
  // Stores the symbol and puts the record's own back when it leaves scope.
  SymbolSwap(MicrCharRecord& r, char symbol) : record_(r), saved_(r.cChar) { r.cChar = symbol; }
  ~SymbolSwap() { record_.cChar = saved_; }
  SymbolSwap(const SymbolSwap&) = delete;
  SymbolSwap& operator=(const SymbolSwap&) = delete;

 private:
  MicrCharRecord& record_;
  char saved_;
};

// Position and level of each peak PeakStep found, in walk order, including misplaced ones.
struct Noted {
  int position;
  int level;
};

// Scores a record's levels against the waveform template of its symbol. `s_score_` is earned
// against `p_` possible, `pos_` is the walk's cursor, and Ratio gives the percentage.
class Walk {
 public:
  // Logs are kept only while the text log is on, so Log does nothing otherwise.
  Walk(const MicrCharRecord& r, const CharacterLevels& levels, const MicrLogs* logs)
      : r_(r), levels_(levels), b_(levels.Baseline()), logs_(logs && logs->TextLogsOn() ? logs : nullptr) {}

  int Score();

 private:
  int Lv(int i) const { return levels_.Level(i); }
  // Formats only while the test log is on: the walk runs for every symbol tried.
  __attribute__((format(printf, 2, 3))) void Log(const char* format, ...) const {
    if (logs_ == nullptr) return;
    va_list args;
    va_start(args, format);
    logs_->funcMicrTestLog(VFormat(format, args));
    va_end(args);
  }
  void PeakStep(const MicrWaveTemplate& t, int k);
  void QuietStep(const MicrWaveTemplate& t, int k);
  void Penalties(const MicrWaveTemplate& t);
  int Ratio() const { return p_ > 0 ? 100 * s_score_ / p_ : 0; }

  const MicrCharRecord& r_;
  const CharacterLevels& levels_;
  int b_;
  const MicrLogs* logs_;
  int length_ = 0;
  int s_score_ = 0, p_ = 0, pos_ = 0;
  std::vector<Noted> noted_;
};

// Searches expected ±16, starting no earlier than `pos_`, for the extreme on the template's side
// of the baseline.
void Walk::PeakStep(const MicrWaveTemplate& t, int k) {
  const auto kk = static_cast<std::size_t>(k);
  const int expected = t.offset[kk];
  const int wanted = t.level[kk];
  const int sign = wanted < b_ ? -1 : 1;  // -1: a minimum is expected
  // dev(i) > 0 when the level lies on the expected side of the extreme found so far.
  const auto search = [&](int from, int to, int& where, int& extreme, int& beyond) {
    where = from, extreme = sign > 0 ? -1 : 256, beyond = 0;
    // Stops early once three samples in a row are more than 64 short of the extreme, after more
    // than four samples lay over 32 beyond the baseline. If the window is empty, the extreme falls
    // back to the level at `from`.
    for (int i = from; i + 2 < length_ && i < to; ++i) {
      const int v = Lv(i);
      if (sign * v > sign * extreme) extreme = v, where = i;
      if (sign * (v - b_) > 32) ++beyond;
      const auto away = [&](int x) { return sign * (extreme - Lv(x)) > 64; };
      if (away(i) && away(i + 1) && away(i + 2) && beyond > 4) break;
    }
    if (extreme < 0 || extreme > 255) extreme = Lv(where);
  };
  int where, extreme, beyond;
  const int from = std::max(pos_, expected - 16);
  search(from, expected + 16, where, extreme, beyond);
  // For 1, 3 or 8 found near the end, or 9 found past 32, when the next template peak is also a
  // minimum within 16, an earlier minimum is taken instead. It must be more than 32 below the
  // baseline, with more than two samples over 16 below.
  if (sign < 0) {
    const char c = t.symbol;
    const bool late =
        ((c == '1' || c == '3' || c == '8') && where >= length_ - 12) || (c == '9' && where > 32);
    const int next = k + 1 < 8 ? t.offset[kk + 1] : 0;
    if (late && next != 0 && std::abs(next - where) <= 16 && t.level[kk + 1] < b_) {
      int w2 = from, e2 = 256, count16 = 0;
      for (int i = from; i < where - 8; ++i) {
        const int v = Lv(i);
        if (v < e2) e2 = v, w2 = i;
        if (v < b_ - 16) ++count16;
      }
      if (e2 < b_ - 32 && count16 > 2) {
        Log("Overriding Min Peak %d at %d with %d at %d", extreme, where, e2, w2);
        where = w2, extreme = e2;
      }
    }
    Log("Min Peak %d at %d", extreme, where);
  } else {
    Log("Max Peak %d at %d", extreme, where);
  }
  // The position is worth 25, and within 15 it earns them. The level then adds 25 of 25 when
  // within 31, takes back 25 when within 56, and takes back the whole miss when further and short.
  // For example, wanted 200 and found 150 miss by 50, which nets 0 of 25.
  p_ += 25;
  if (std::abs(where - expected) <= 15) {
    s_score_ += 25;
    const int miss = std::abs(extreme - wanted);
    if (miss <= 31) {
      p_ += 25, s_score_ += 25;
    } else if (miss <= 56) {
      s_score_ -= 25;
      if (sign * (extreme - b_) < 32 || sign * (wanted - extreme) > 48)
        Log(sign < 0 ? "Too Little MinPeak" : "Too Little MaxPeak");
    } else if (sign * (wanted - extreme) > 0) {
      s_score_ -= miss;
      Log(sign < 0 ? "No MinPeak at All" : "No MaxPeak at All");
    }
  }
  Log(sign < 0 ? "Min Peak Conf %d of %d" : "Max Peak Conf %d of %d", s_score_, p_);
  // The bell around the extreme: levels falling away from it on both sides.
  int bellStart = where, bellEnd = where;
  // Each sample left of the extreme, down to `pos_`, is possible; it earns a point when it does
  // not rise toward the extreme against one of the next two samples outward.
  for (int i = where - 1; i > pos_ && i > 2; --i) {
    ++p_;
    if (sign * Lv(i) >= sign * Lv(i - 1) || sign * Lv(i) >= sign * Lv(i - 2)) {
      ++s_score_;
      bellStart = i;
    }
  }
  // Up to ten samples right of the extreme are scored, stopping at the first that rises back; the
  // walk resumes there.
  int i = where + 2;
  for (; i < where + 12 && i + 3 < length_; ++i) {
    const int v = sign * Lv(i);
    const bool falling = v >= sign * Lv(i + 1) || v >= sign * Lv(i + 2) ||
                         (v >= sign * Lv(i + 3) && sign * (Lv(i) - b_) >= 32);
    if (!falling) break;
    ++p_, ++s_score_;
    bellEnd = i;
  }
  pos_ = i;
  // After a maximum the walk starts no earlier than 14, and the skipped samples are possible but
  // unearned.
  if (sign > 0 && pos_ < 14) {
    p_ += 14 - pos_;
    pos_ = 14;
  }
  const int w = bellEnd - bellStart;
  // A bell of 8 or more, or one of 6 to 7 that touches the start or ends within 3 of the end,
  // earns 25 of 25. One under 4 loses 25, except for a maximum at 6 or earlier.
  if (w < 8 && (w < 6 || bellStart > 1) && (w < 6 || length_ - bellEnd > 3)) {
    if (w < 4 && (sign < 0 || where > 6)) {
      s_score_ -= 25;
      Log("iStartBell %d, iEndBell %d -- Noise only", bellStart, bellEnd);
    }
  } else {
    p_ += 25, s_score_ += 25;
  }
  noted_.push_back({where, extreme});
}

// The quiet zone runs up to 12 before the next peak. Each sample there is possible: within 16 of
// the baseline it earns a point, otherwise it loses kQuietPenalty[dev/16], capped at index 15. For
// example, a deviation of 40 uses index 2.
void Walk::QuietStep(const MicrWaveTemplate& t, int k) {
  const int zone = t.offset[static_cast<std::size_t>(k)] - 12;
  const auto dev = [&](int i) { return std::abs(Lv(i) - b_); };
  for (int q = pos_; q <= zone; ++q) {
    ++p_;
    const int d = dev(q);
    if (d <= 16) {
      ++s_score_;
    } else {
      s_score_ -= kQuietPenalty[static_cast<std::size_t>(std::min(15, d / 16))];
    }
  }
  ++pos_;
  // Around the zone's end (±8), quiet samples move `pos_` forward. A deviation over 63, or three
  // over 47, ends the scan. A moderate one still lets later quiet samples move `pos_`, until a
  // strong deviation more than 5 samples on.
  for (int q = std::max(zone - 8, pos_); q <= zone + 8 && q < length_; ++q) {
    const int d = dev(q);
    if (d <= 16) {
      pos_ = q;
      continue;
    }
    const bool run = dev(q) > 47 && dev(q + 1) > 47 && dev(q + 2) > 47;
    if (d > 63 || run) {
      if (d < 80 && dev(q) + dev(q + 1) + dev(q + 2) <= 179) {
        for (int x = q + 3; x <= zone + 8 && x < length_; ++x) {
          if (dev(x) <= 16) {
            pos_ = x;
          } else if (dev(x) >= 32 && x - q > 5) {
            break;
          }
        }
      }
      Log("iOffset %d, iNextOffset %d Abnormal End of non Peak Zone %d %d %d", pos_, zone + 12, dev(q),
          dev(q + 1), dev(q + 2));
      break;
    }
  }
  while (pos_ + 1 < length_ && dev(pos_ + 1) <= 16) ++pos_;
  Log("End of Non Peak Zone %d", pos_);
}

void Walk::Penalties(const MicrWaveTemplate& t) {
  const char c = t.symbol;
  const int n = static_cast<int>(noted_.size());
  const auto at = [&](int k) { return noted_[static_cast<std::size_t>(k)]; };
  const auto mean16 = [&](int from) {
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += Lv(from + i);
    return sum / 16;
  };
  // The mean of 16 samples from 8 past the second peak must lie above the baseline for 6 and below
  // it for 9, and within 32 of it for 0. A 9 also loses 50 when its third peak is less than 48
  // below the baseline.
  if ((c == '0' || c == '6' || c == '9') && n >= 2) {
    const int mean = mean16(at(1).position + 8);
    Log("0/6/9 WaveForm test iValue %3d", mean);
    if (c == '6' && mean < b_) s_score_ -= 100;
    if (c == '9') {
      if (mean > b_) {
        s_score_ -= 100;
      } else if (n >= 3 && at(2).level > b_ - 48) {
        s_score_ -= 50;
      }
    }
    if (c == '0' && std::abs(mean - b_) > 32) s_score_ -= 100;
  }
  const auto lowestBetween = [&](int from, int to) {
    int v = 255;
    for (int i = from; i <= to; ++i) v = std::min(v, Lv(i));
    return v;
  };
  const auto highestBetween = [&](int from, int to) {
    int v = 0;
    for (int i = from; i <= to; ++i) v = std::max(v, Lv(i));
    return v;
  };
  if ((c == '1' || c == '3' || c == '8') && n >= 2) {
    // For 1, 3 and 8, both leading maxima need 180, and a dip at least 40 below each between them.
    if (at(0).level < 180 || at(1).level < 180) {
      s_score_ -= 50;
      Log("Double Max Peak Penity 180");
    } else {
      const int low = lowestBetween(at(0).position + 4, at(1).position - 4);
      if (at(0).level - low < 40 || at(1).level - low < 40) {
        s_score_ -= 50;
        Log("DMPP 40  P(%d,%d)  (%d,%d)  P(%d,%d)", at(0).position, at(0).level, 0, low, at(1).position,
            at(1).level);
      }
    }
  }
  if (c == '1' || c == '3' || c == '8' || c == '9') {
    // The pair of minima to check: peaks 4 and 5 for 8, 1 and 2 for 9, otherwise 2 and 3.
    const int k = c == '8' ? 4 : (c == '9' ? 1 : 2);
    const auto kk = static_cast<std::size_t>(k);
    if (n >= k + 2) {
      // Compares the template's offsets with the noted levels, as the reader always has.
      if (t.offset[kk] < at(k).level - 64 || t.offset[kk + 1] < at(k + 1).level - 64) {
        s_score_ -= 50;
        Log("Double Min Peak Penity -64");
      } else {
        // The highest level between the two minima must rise at least 32 above each.
        const int high = highestBetween(at(k).position + 4, at(k + 1).position - 4);
        if (high - at(k).level < 32 || high - at(k + 1).level < 32) {
          s_score_ -= 50;
          Log("DMPP 40  P(%d,%d)  (%d,%d)  P(%d,%d)", at(k).position, at(k).level, 0, high,
              at(k + 1).position, at(k + 1).level);
        }
      }
    }
  }
  const int peaks = t.PeakCount();
  // Neighbouring peaks whose spacing matches the template within 16 but lie under 10 apart, or
  // whose spacing misses by more than 16, lose 50. A wide 4 whose first spacing misses by over 11
  // loses 100.
  for (int k = 0; k + 1 < peaks && k + 1 < n; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const int expected = t.offset[kk + 1] - t.offset[kk];
    const int actual = at(k + 1).position - at(k).position;
    const int diff = std::abs(expected - actual);
    if (diff <= 16 && actual < 10) {
      s_score_ -= 50;
      Log("Peak %d Too Close (%d) %d to %d", k, actual, at(k).position, at(k + 1).position);
    }
    if (c == '4' && k == 0 && length_ > t.width + 8 && diff > 11) {
      s_score_ -= 100;
      Log("Dropping 4 Character when it could be a :");
    }
    if (diff > 16) {
      s_score_ -= 50;
      Log("Peak %d Offset (%d) Wrong Exp %d to %d Act %d to %d", k, diff, t.offset[kk], t.offset[kk + 1],
          at(k).position, at(k + 1).position);
    }
  }
  // Spacings two peaks apart must match within 16.
  for (int k = 0; k + 2 < peaks && k + 2 < n; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const int expected = t.offset[kk + 2] - t.offset[kk];
    const int actual = at(k + 2).position - at(k).position;
    if (std::abs(expected - actual) > 16) {
      s_score_ -= 50;
      Log("Second Peak %d Offset (%d) Wrong Exp %d to %d Act %d t0 %d", k, std::abs(expected - actual),
          t.offset[kk], t.offset[kk + 2], at(k).position, at(k + 2).position);
    }
  }
  // A peak the walk never reached counts as missing entirely.
  int sizeError = 0, offsetError = 0;
  for (int k = 0; k < peaks; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    if (k < n) {
      sizeError += std::abs(at(k).level - t.level[kk]);
      offsetError += std::abs(at(k).position - t.offset[kk]);
    } else {
      sizeError += 255;
      offsetError += length_;
    }
  }
  Log("MagError Size %d, Offset %d", sizeError, offsetError);
  // For example, three peaks pass with an offset error of at most 24. They earn 50 more when size
  // < 100 and offset < 16.
  if (sizeError < 200 && offsetError <= 8 * peaks) {
    if (sizeError < 100 && offsetError < 16) s_score_ += 50;
  } else {
    s_score_ -= 50;
  }
  // A 2 whose first four peaks span over 90, or a 5 spanning under 90, is pulled down to exactly
  // half, when it scored over half.
  if (n >= 4) {
    const int span = at(3).position - at(0).position;
    if (c == '2' && span > 90 && Ratio() > 50) s_score_ = p_ / 2;
    if (c == '5' && span < 90 && Ratio() > 50) s_score_ = p_ / 2;
  }
  // A 5 with its first peak on time but its second more than 8 late, in a wide record, keeps four
  // fifths.
  if (c == '5' && n >= 2 && at(1).position > t.offset[1] + 8 && length_ > t.width + 8 &&
      std::abs(at(0).position - t.offset[0]) <= 3)
    s_score_ = s_score_ * 4 / 5;
  Log("%c, Width %d, (%d of %d) %d ***", c, length_, s_score_, p_, Ratio());
}

// A template is found only for a known symbol, and a width more than 16 off the template's scores
// 0. Peak and quiet steps then alternate until the score falls to -50 or lower, or the peaks or
// samples run out.
int Walk::Score() {
  length_ = levels_.Length();
  if (length_ != levels_.Width()) Log("Reducing Character Length from %d to %d", levels_.Width(), length_);
  const MicrWaveTemplate* t = FindWaveTemplate(r_.cChar);
  if (t == nullptr) {
    Log("IsItAMICR -- No Character %c", r_.cChar);
    return 0;
  }
  if (std::abs(length_ - t->width) >= 17) {
    Log("IsItAMICR %c -- Width out of Range %d to %d", r_.cChar, length_, t->width);
    return 0;
  }
  if (levels_.Stretched()) {
    Log("IsItAMICR %c Width %d AbsRange %d to %d (%d), iGain %d, iRange %d", r_.cChar, length_,
        levels_.Lowest(), levels_.Highest(), levels_.Highest() - levels_.Lowest(), levels_.Gain(),
        levels_.Range());
  }
  bool peakMode = true;
  int k = 0;
  const int peaks = t->PeakCount();
  // Chosen reading: besides the bound of seven peaks the walk stops after the template's last peak.
  // Past it the template's offset and level read 0, and a record that runs on for more than 16 samples
  // would be walked into a phantom minimum at offset 0 and scored for it. The template's own end is the
  // bound that makes sense. The bounds do not read alike: on the noisy table waveforms the SIGNAL try
  // makes 65 substitutions with this bound against 70 with the bound of seven alone.
  while (pos_ < length_ && s_score_ > -50 && k < 7 && k < peaks) {
    Log("%c, iOffset %d of %d, iMode %d, iPeak%d Off %d, Size %d  (%d of %d)", r_.cChar, pos_, length_,
        peakMode ? 0 : 1, k, t->offset[static_cast<std::size_t>(k)], t->level[static_cast<std::size_t>(k)],
        s_score_, p_);
    if (peakMode) {
      PeakStep(*t, k);
      ++k;
    } else {
      QuietStep(*t, k);
    }
    // After a peak, a quiet step runs only when the next peak lies more than 16 ahead. For
    // example, `pos_` 30 with the next peak at 60 takes a quiet step; near the end the walk either
    // stops or keeps to peaks.
    const int next = k < peaks ? t->offset[static_cast<std::size_t>(k)] : 0;
    if (pos_ + 16 > length_) {
      if (next == 0) {
        pos_ = length_;
        break;
      }
      peakMode = true;
    } else if (peakMode) {
      peakMode = pos_ + 16 >= next;  // a quiet zone lies before the next peak
    } else {
      peakMode = true;
    }
  }
  // No possible points, or no positive score, counts as 0 of 100.
  if (p_ < 1 || s_score_ < 1) s_score_ = 0, p_ = 100;
  // Penalties apply only to a walk that reached half.
  if (Ratio() >= 50) {
    Log("%c, Width %d, (%d of %d) %d Before Penalities", r_.cChar, length_, s_score_, p_, Ratio());
    if (logs_ != nullptr) {
      std::string line;
      for (const Noted& nt : noted_) line += Format("%3d (%3d), ", nt.position, nt.level);
      logs_->funcMicrTestLog(line);
    }
    Penalties(*t);
  }
  if (p_ < 1 || s_score_ < 1) s_score_ = 0, p_ = 100;
  // A score above its possible points is capped at 99.
  if (s_score_ > p_) s_score_ = 99, p_ = 100;
  return Ratio();
}

}  // namespace

// The spread over [2, length - 4] of the character.
void CharacterLevels::Spread() {
  // Edge samples are left out of the spread.
  view_.Extremes(offset_ + 2, offset_ + length_ - 4, lowest_, highest_);
}

// Trims the tail: walking back past index 80 while the samples stay above b-limitA and within
// limitB of the lowest seen. The tail is cut only when more than four samples were passed and the
// stopping sample is at or below b-limitA. The limits widen (64/48) when the spread reaches 240.
CharacterLevels::CharacterLevels(const MicrCharRecord& r, const SignalView& s, int baseline)
    : view_(s.WithBaseline(baseline)),
      offset_(r.iCharOffset),
      baseline_(baseline),
      width_(r.iCharWidth),
      length_(r.iCharWidth) {
  const int b = baseline;
  Spread();
  const int limitA = highest_ - lowest_ < 240 ? 48 : 64;
  const int limitB = highest_ - lowest_ < 240 ? 32 : 48;
  // Trailing samples that only drift back up belong to the gap, not the character.
  int idx = length_ - 1;
  int low = Raw(idx);
  while (idx > 80 && Raw(idx) > b - limitA && Raw(idx) - low <= limitB) {
    low = std::min(low, Raw(idx));
    --idx;
  }
  if (idx < length_ - 1 - 4 && Raw(idx) <= b - limitA) length_ = idx + 1;
  // The spread over the character as trimmed: the first one still holds when nothing was trimmed.
  if (length_ != width_) Spread();
  // A narrow spread lying inside 25..230 is stretched. The gain is the smaller headroom, and the
  // range is the farther side from the baseline; a range under 32 uses 128.
  if (highest_ - lowest_ <= 160 && highest_ < 231 && lowest_ > 24) {
    stretched_ = true;
    gain_ = std::min(230 - highest_, lowest_ - 25);
    range_ = std::max(b - lowest_, highest_ - b);
    if (range_ < 32) range_ = 128;
  }
  // Only a length some template accepts is walked; the walks read up to a peak's mean window past it.
  int narrowest = kWaveTemplates[0].width, widest = narrowest;
  for (const MicrWaveTemplate& t : kWaveTemplates) {
    narrowest = std::min<int>(narrowest, t.width);
    widest = std::max<int>(widest, t.width);
  }
  // A length more than 16 outside every template leaves the table unfilled, and the walk rejects
  // such a length anyway.
  if (length_ <= narrowest - 17 || length_ >= widest + 17) return;
  filled_ = static_cast<unsigned>(std::min<int>(length_ + 48, static_cast<int>(table_.size())));
  for (unsigned i = 0; i < filled_; ++i) table_[i] = Compute(static_cast<int>(i));
}

// Pushes a level away from the baseline in proportion. For example, baseline 128, level 100, gain
// 20 and range 40 give 100 - 28*20/40 = 86, clamped to 0..255.
int CharacterLevels::Compute(int i) const {
  const int v = Raw(i);
  if (gain_ == 0) return v;
  if (v <= baseline_) return std::max(0, v - (baseline_ - v) * gain_ / range_);
  return std::min(255, v + (v - baseline_) * gain_ / range_);
}

int IsItAMICR(MicrCharRecord& r, const CharacterLevels& levels, const MicrLogs* logs) {
  int score = Walk(r, levels, logs).Score();
  // 4 and ':' are also scored as 'A' and 'B', and the better score is kept. Those symbols recurse
  // no further.
  if (r.cChar == '4' || r.cChar == ':') {
    const char second = r.cChar == '4' ? 'A' : 'B';
    int upgraded;
    {
      SymbolSwap swap(r, second);
      upgraded = IsItAMICR(r, levels, logs);
    }
    if (upgraded > score) {
      if (logs != nullptr && logs->TextLogsOn())
        logs->funcMicrTestLog(Format("Upgrading Confidence from %d to %d XXXXXXX", score, upgraded));
      score = upgraded;
    }
  }
  return score;
}

// The levels are rebuilt on each call.
int IsItAMICR(MicrCharRecord& r, const SignalView& s, int baseline, const MicrLogs* logs) {
  return IsItAMICR(r, CharacterLevels(r, s, baseline), logs);
}

}  // namespace analysis::micr
