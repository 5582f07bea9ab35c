// The explorer's source of choices: SplitMix64, whose draws depend on the seed alone, so a seed draws the
// same host program on every build and standard library (the standard distributions may differ).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace sim::testing::explorer {

class Draw {
 public:
  explicit Draw(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // From lo to hi, both included.
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
  bool Percent(int percent) { return Between(0, 99) < percent; }
  // One of the choices, each as likely as its weight.
  template <class T>
  T Weighted(std::initializer_list<std::pair<T, int>> choices) {
    int total = 0;
    for (const auto& c : choices) total += c.second;
    int pick = Between(0, total - 1);
    for (const auto& c : choices) {
      if (pick < c.second) return c.first;
      pick -= c.second;
    }
    return choices.begin()->first;
  }

 private:
  uint64_t state_;
};

}  // namespace sim::testing::explorer
