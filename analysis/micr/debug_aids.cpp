// Bitmap writer (fields little-endian, written one by one), waveform plot and sample inversion.
#include "analysis/micr/debug_aids.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "analysis/micr/debug_logs.h"
#include "platform/byte_order.h"
#include "platform/paths.h"

namespace analysis::micr {

namespace {

// Both helpers grow the vector and write the value little-endian into the new tail, whatever the
// host's byte order.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 2);
  platform::bytes::PutLe16(out.data() + out.size() - 2, static_cast<uint16_t>(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  platform::bytes::PutLe32(out.data() + out.size() - 4, v);
}

}  // namespace

bool funcMicrWriteBitmap(int width, int height, int bitsPerPixel, int dpi, const uint8_t* pixels,
                         std::string_view fileName) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return false;
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) return false;
  // Input rows are tightly packed, while file rows are padded to 4 bytes: a width of 10 at 1 bit
  // gives 2 packed bytes and a stride of 4.
  const uint64_t packed = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
  const uint64_t stride = (packed + 3) / 4 * 4;
  // Palettes have 2, 16 or 256 entries; 24-bit images have none.
  const uint32_t colours = bitsPerPixel == 24 ? 0 : (1u << bitsPerPixel);
  const uint64_t imageSize = stride * static_cast<uint64_t>(height);
  const uint32_t offset = 14 + 40 + colours * 4;
  // The whole file size must fit the header's 32-bit field.
  if (imageSize + offset > UINT32_MAX) return false;
  // Dots per inch become pixels per metre: 100 dpi gives 3937.
  const auto ppm = static_cast<uint32_t>(dpi * 3937 / 100);
  std::vector<uint8_t> out;
  out.reserve(offset + imageSize);
  out.push_back('B');
  out.push_back('M');
  // Header fields in order: file size, reserved, pixel offset, info size 40, width, positive
  // height, one plane, bit depth, no compression, image size, both resolutions, then zero used and
  // important colours.
  Put32(out, static_cast<uint32_t>(offset + imageSize));
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(width));
  Put32(out, static_cast<uint32_t>(height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bitsPerPixel));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(imageSize));
  Put32(out, ppm);
  Put32(out, ppm);
  Put32(out, 0);
  Put32(out, 0);
  for (uint32_t i = 0; i < colours; ++i) {
    // White and black for 1 bit, steps of 17 for 4 bits, every gray level for 8 bits.
    const uint32_t g = bitsPerPixel == 1 ? (i == 0 ? 255 : 0) : (bitsPerPixel == 4 ? i * 17 : i);
    out.push_back(static_cast<uint8_t>(g));
    out.push_back(static_cast<uint8_t>(g));
    out.push_back(static_cast<uint8_t>(g));
    out.push_back(0);
  }
  // A positive height means the file stores rows bottom-up, so the last input row is written
  // first.
  for (int row = height - 1; row >= 0; --row) {
    const uint8_t* src = pixels + static_cast<uint64_t>(row) * packed;
    out.insert(out.end(), src, src + packed);
    out.insert(out.end(), stride - packed, 0);
  }
  std::FILE* f = platform::OpenFile(fileName, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // A failing close fails the write even when fwrite reported every byte.
  return std::fclose(f) == 0 && ok;
}

bool funcMicrPlotWaveform(const uint16_t* samples, int count, std::string_view fileName, int format) {
  if (samples == nullptr || count <= 0) return false;
  constexpr int kWidth = 256;
  // One image row per sample, 256 pixels wide, white with a black grid line every 32 pixels.
  std::vector<uint8_t> image(static_cast<std::size_t>(count) * kWidth, 255);
  for (int row = 0; row < count; ++row) {
    uint8_t* line = image.data() + static_cast<std::size_t>(row) * kWidth;
    for (int x = 32; x < kWidth; x += 32) line[x] = 0;
    const uint16_t s = samples[row];
    // Format 0 plots the low byte, format 1 a quarter capped at 255 (600 gives 150), and any other
    // format the high byte.
    const int level = format == 0 ? (s & 0xFF) : (format == 1 ? std::min(s / 4, 255) : (s >> 8));
    line[level] = 0;
    // Tick marks in the middle mark every 10th row, with longer ones every 50th.
    if (row % 50 == 0)
      std::fill_n(line + 121, 15, 0);
    else if (row % 10 == 0)
      std::fill_n(line + 124, 9, 0);
  }
  return funcMicrWriteBitmap(kWidth, count, 8, 100, image.data(), fileName);
}

void funcMicrInvertSamples(uint16_t* samples, int count, const MicrLogs* logs) {
  if (samples == nullptr || count <= 0) return;
  int low = 65535, high = 0;
  for (int i = 0; i < count; ++i) {
    low = std::min<int>(low, samples[i]);
    high = std::max<int>(high, samples[i]);
    if (logs != nullptr)
      logs->funcMicrTempLog(Format("%5d:  %5d, iLow = %5d, iHigh = %5d", i, samples[i], low, high));
  }
  if (logs != nullptr)
    logs->funcMicrTempLog(
        Format("iCodes = %d, High = %d, Low = %d, iTemp = %d\n", count, high, low, high - low));
  // The output is the distance below the highest sample in steps of 256: a high of 40000 and a
  // sample of 10000 give 117; the low value only feeds the log.
  for (int i = 0; i < count; ++i) samples[i] = static_cast<uint16_t>((high - samples[i]) / 256);
}

}  // namespace analysis::micr
