// The simulated KQv8x EEPROM image.
#include "sim/kqv8x_eeprom.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace sim {

// Layout: a LE32 header length of 140 and a LE32 length of the rest, the serial (at most 63 bytes)
// at 8, the tag at 72, a LE32 of 1 at 136. Then come two side records, each with a 12-byte head
// (256 for the front or 264 for the rear, the head length, the table length) and a table of one
// byte per good pixel.
std::vector<uint8_t> KQv8xEepromImage(const std::array<KQv8xLitEdges, 2>& lit, const std::string& serial) {
  constexpr size_t kHeader = 140;
  constexpr size_t kRecordHead = 12;
  const auto table = static_cast<size_t>(kKQv8xGoodPixels);
  std::vector<uint8_t> image(kHeader + 2 * (kRecordHead + table), 0);
  platform::bytes::PutLe32(&image[0], kHeader);
  platform::bytes::PutLe32(&image[4], static_cast<uint32_t>(image.size() - kHeader));
  std::memcpy(image.data() + 8, serial.data(), std::min<size_t>(serial.size(), 63));
  std::memcpy(image.data() + 72, "KQV8", 5);  // the tag and its zero, over the code's first byte
  platform::bytes::PutLe32(&image[136], 1);
  size_t at = kHeader;
  for (size_t side = 0; side < 2; ++side) {
    platform::bytes::PutLe32(&image[at], side == 0 ? 256 : 264);
    platform::bytes::PutLe32(&image[at + 4], kRecordHead);
    platform::bytes::PutLe32(&image[at + 8], static_cast<uint32_t>(table));
    for (size_t j = 0; j < table; ++j) {
      const auto pixel = static_cast<int>(j);
      // A pixel is lit (255) from first to last inclusive and dark (0) elsewhere.
      image[at + kRecordHead + j] = pixel >= lit[side].first && pixel <= lit[side].last ? 255 : 0;
    }
    at += kRecordHead + table;
  }
  return image;
}

}  // namespace sim
