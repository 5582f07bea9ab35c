// Building change lists from packed lines, 64 pixels at a time.
#include "codec/bilevel/change_list.h"

#include <cstdlib>
#include <cstring>

namespace codec {

uint32_t* allocChangeList(int width) {
  const size_t entries = static_cast<size_t>(width) + kChangeListSpare;
  auto* base = static_cast<uint32_t*>(std::calloc(entries, sizeof(uint32_t)));
  if (base == nullptr) return nullptr;
  uint32_t* list = base + kChangeListLead;
  setWhiteChangeList(list, width);
  return list;
}

void freeChangeList(uint32_t* list) {
  if (list != nullptr) std::free(list - kChangeListLead);
}

void setWhiteChangeList(uint32_t* list, int width) {
  list[-2] = 0;
  list[-1] = 0;
  for (int i = 0; i < 6; ++i) list[i] = static_cast<uint32_t>(width);
}

namespace {

// Reverses the bits of every byte: with the bytes loaded in memory order, pixel x of the 64 then sits at
// bit x, so the changes come out lowest first and each is cleared with one `t & (t - 1)`.
uint64_t pixelOrder(uint64_t v) {
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  return ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
}

}  // namespace

int funcFaxLineToChanges(const uint8_t* line, int width, uint32_t* changes) {
  const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
  const size_t wholeWords = static_cast<size_t>(width) / 64;
  int count = 0;
  uint64_t previous = 0;  // the last pixel before this word, at bit 0
  // Bit x of `t` is set where pixel x differs from the pixel before it (white before the line).
  const auto emit = [&](uint64_t t, uint32_t base) {
    while (t != 0) {
      changes[count++] = base + static_cast<uint32_t>(__builtin_ctzll(t));
      t &= t - 1;
    }
  };
  for (size_t k = 0; k < wholeWords; ++k) {
    uint64_t word;
    std::memcpy(&word, line + 8 * k, sizeof word);
    if (word == 0 - previous) continue;  // 64 pixels of the colour before them: no change
    const uint64_t pixels = pixelOrder(word);
    emit(pixels ^ ((pixels << 1) | previous), static_cast<uint32_t>(64 * k));
    previous = pixels >> 63;
  }
  const int valid = width % 64;  // pixels of the last, partial word
  if (valid != 0) {
    uint64_t word = 0;
    for (size_t i = 8 * wholeWords; i < bytes; ++i) word |= uint64_t{line[i]} << (8 * (i - 8 * wholeWords));
    const uint64_t pixels = pixelOrder(word);
    emit((pixels ^ ((pixels << 1) | previous)) & ((uint64_t{1} << valid) - 1),
         static_cast<uint32_t>(64 * wholeWords));
  }
  for (int i = 0; i < 6; ++i) changes[count + i] = static_cast<uint32_t>(width);
  return count;
}

}  // namespace codec
