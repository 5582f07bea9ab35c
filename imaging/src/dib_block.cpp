/*
 * Builds and reads packed DIB blocks. funcCreateDIB allocates a zeroed block holding an info
 * header, a colour table and padded pixel rows. The width, height and palette readers accept
 * either the 12-byte core header or the info header, and tell them apart by the header-size word
 * at offset 0. All multi-byte fields are read and written little-endian through the local helpers.
 */
#include "imaging/dib_block.h"

#include <algorithm>

#include "imaging/packed_dib.h"

namespace imaging {
namespace {

constexpr uint32_t kCoreHeaderBytes = 12;
constexpr size_t kSpareBytes = 1024;

uint32_t Le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Maps a requested depth onto 1, 4, 8 or 24: 2 becomes 4 and 16 becomes 24, while 25 or more, like
// 0, 2, 3 and other in-between values, is rounded as its range says, with anything from 25 up
// falling back to 4.
int RoundBits(int bits) {
  if (bits < 2) return 1;
  if (bits < 5) return 4;
  if (bits < 9) return 8;
  if (bits < 25) return 24;
  return 4;
}

// A block of fewer than 4 bytes counts as an info header here, and the callers then reject it by
// length.
bool IsCore(std::span<const uint8_t> dib) {
  return dib.size() >= 4 && Le32(dib.data()) != kDibInfoHeaderBytes;
}

}  // namespace

std::optional<DibBlock> funcCreateDIB(int width, int height, int bits) {
  if (width < 1 || height < 1 || width > 32767 || height > 32767) return std::nullopt;
  const int b = RoundBits(bits);
  // 24-bit blocks get no colour table; every other depth gets 2^b entries of 4 bytes each.
  const size_t colors = b == 24 ? 0 : size_t{1} << b;
  // Rows are padded to 32-bit boundaries; for example, 8 bits by 10 pixels gives (80 + 31) / 32 =
  // 3 words, so 12 bytes.
  const size_t stride = ((static_cast<size_t>(b) * width + 31) / 32) * 4;
  // The vector is zero-filled, so compression and the other header fields not written below stay
  // 0, and so does every pixel.
  std::vector<uint8_t> block(kDibInfoHeaderBytes + colors * 4 + stride * height + kSpareBytes, 0);
  uint8_t* h = block.data();
  Put32(h, kDibInfoHeaderBytes);
  Put32(h + 4, static_cast<uint32_t>(width));
  Put32(h + 8, static_cast<uint32_t>(height));
  Put16(h + 12, 1);
  Put16(h + 14, static_cast<uint16_t>(b));
  return DibBlock(std::move(block));
}

int funcDIBGetWidth(std::span<const uint8_t> dib) {
  // Core headers keep a 16-bit width and height at offsets 4 and 6; a block too short for its own
  // header yields 0.
  if (IsCore(dib)) return dib.size() >= kCoreHeaderBytes ? Le16(dib.data() + 4) : 0;
  return dib.size() >= kDibInfoHeaderBytes ? static_cast<int32_t>(Le32(dib.data() + 4)) : 0;
}

int funcDIBGetHeight(std::span<const uint8_t> dib) {
  if (IsCore(dib)) return dib.size() >= kCoreHeaderBytes ? Le16(dib.data() + 6) : 0;
  return dib.size() >= kDibInfoHeaderBytes ? static_cast<int32_t>(Le32(dib.data() + 8)) : 0;
}

std::optional<LogPalette> funcMakeDIBLogPalette(std::span<const uint8_t> dib) {
  const int colors = funcDIBGetColorCount(dib);
  if (colors <= 0 || dib.size() < 4) return std::nullopt;
  const bool core = IsCore(dib);
  // For info headers, the colour table starts after the size the header declares for itself, not
  // after a fixed length.
  const size_t headerBytes = core ? kCoreHeaderBytes : Le32(dib.data());
  const size_t entryBytes = core ? 3 : 4;
  // Entries past kMaxEntries are dropped, and the bounds check then rejects a table that runs past
  // the end of the block.
  const size_t count = std::min<size_t>(static_cast<size_t>(colors), LogPalette::kMaxEntries);
  if (headerBytes > dib.size() || count * entryBytes > dib.size() - headerBytes) return std::nullopt;
  LogPalette pal;
  pal.entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* q = dib.data() + headerBytes + i * entryBytes;  // blue, green, red
    pal.entries.push_back({q[2], q[1], q[0], 0});
  }
  return pal;
}

}  // namespace imaging
