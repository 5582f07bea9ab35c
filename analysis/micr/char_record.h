// One character found in the conditioned magnetic signal, and the bounded view of that signal that the
// framer and both classifiers read.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

// Fuzz builds leave the level read out of the coverage: its one test is a bounds check that every
// classifier and the framer pass through per sample, so it told the search nothing while its traced
// compare took about a tenth of each input's time. The callers' own branches keep their coverage.
#if defined(__clang__)
#define ZC_MICR_LEVEL_UNCOVERED __attribute__((no_sanitize("coverage")))
#else
#define ZC_MICR_LEVEL_UNCOVERED
#endif

namespace analysis::micr {

inline constexpr int kMaxPeaks = 12;

struct MicrCharRecord {
  char cChar = 0;           // character read: '0'..'9', ':', ';', '<', '=', '@' reject
  uint8_t bChar = 0;        // cChar - '0'
  int32_t iCharWidth = 0;   // samples
  int32_t iCharOffset = 0;  // first sample of the character in the conditioned signal; 0 ends a list
  int32_t iConf = 0;        // 0..9, from the peak classifier
  std::array<int32_t, kMaxPeaks> iPeak{};    // positions from iCharOffset, in order; 0 ends the list
  std::array<int32_t, kMaxPeaks> iWidth{};   // lobe length of each peak, samples
  std::array<int32_t, kMaxPeaks> iHeight{};  // extreme level minus baseline

  int PeakCount() const {
    int n = 0;
    while (n < kMaxPeaks && iPeak[static_cast<std::size_t>(n)] != 0) ++n;
    return n;
  }
};

// Levels of the conditioned signal: the low byte of each word. Indices outside the signal read as the
// baseline, so the windows that reach past the last character never leave the buffer.
class SignalView {
 public:
  SignalView(std::span<const uint16_t> words, int baseline) : words_(words), baseline_(baseline) {}

  ZC_MICR_LEVEL_UNCOVERED int Level(int64_t i) const {
    // One test for both ends: a negative index turns into a huge unsigned one.
    if (static_cast<uint64_t>(i) >= words_.size()) return baseline_;
    return words_[static_cast<std::size_t>(i)] & 0xFF;
  }
  // The lowest and highest level over indices [from, to]; both stay at 255 and 0 for an empty range.
  void Extremes(int64_t from, int64_t to, int& lowest, int& highest) const {
    lowest = 255, highest = 0;
    if (from > to) return;
    const int64_t size = this->size();
    if (from < 0 || to >= size) {
      lowest = std::min(lowest, baseline_);
      highest = std::max(highest, baseline_);
    }
    // The in-signal part as one plain run: the classifiers ask for it per symbol tried.
    const int64_t first = std::max<int64_t>(from, 0), last = std::min<int64_t>(to, size - 1);
    for (int64_t i = first; i <= last; ++i) {
      const int v = words_[static_cast<std::size_t>(i)] & 0xFF;
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  int64_t size() const { return static_cast<int64_t>(words_.size()); }
  int baseline() const { return baseline_; }
  SignalView WithBaseline(int baseline) const { return SignalView(words_, baseline); }

 private:
  std::span<const uint16_t> words_;
  int baseline_;
};

}  // namespace analysis::micr
