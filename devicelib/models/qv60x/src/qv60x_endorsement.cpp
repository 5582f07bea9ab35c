// The first-series template's endorsement: a bitmap or a text rendered with the printer font, sent as the
// print block.
#include <algorithm>
#include <climits>
#include <vector>

#include "platform/byte_order.h"
#include "qv6/endorsement/printer_string.h"
#include "qv6/qv60x/scanner_device_template.h"

namespace qv6 {

using namespace qv60x;
namespace bytes = platform::bytes;

namespace {

constexpr int kPrintRows = 12;

}  // namespace

int ScannerDeviceTemplate::PrintBitmap(const void* bits, int width, int rows, int position, int flags) {
  // The block is 2 bytes a column behind a 6-byte head; its size must fit an int.
  if (width < 0 || width > (INT_MAX - 100) / 2 || (bits == nullptr && width > 0)) return 0;
  const size_t columns = static_cast<size_t>(width);
  std::vector<uint8_t> block(2 * columns + 100, 0);
  block[0] = kPrintBlock;
  bytes::PutBe16(&block[1], static_cast<uint16_t>(position));
  bytes::PutBe16(&block[3], static_cast<uint16_t>(flags));
  const size_t rowBytes = (columns + 31) / 32 * 4;
  const int used = std::clamp(rows, 0, kPrintRows);
  const bool inkOnOne = (flags & 2) != 0;
  const auto* in = static_cast<const uint8_t*>(bits);
  for (size_t x = 0; x < columns; ++x) {
    for (int r = 0; r < kPrintRows; ++r) {
      // A row the caller did not give prints no ink.
      if (r >= used) continue;
      const bool one = (in[static_cast<size_t>(r) * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      if (one != inkOnOne) continue;
      if (r < 8)
        block[6 + 2 * x] = static_cast<uint8_t>(block[6 + 2 * x] | 1 << r);
      else
        block[7 + 2 * x] = static_cast<uint8_t>(block[7 + 2 * x] | 1 << (r - 8));
    }
  }
  return commands_.WriteBulkData(block.data(), 2 * columns + 6);
}

int ScannerDeviceTemplate::PrintString(const char* text, int length, int position, int flags) {
  endorsement::PrinterString printer(config_.printerFont);
  int columns = 0;
  int rows = 0;
  printer.RenderText(text, length, &columns, &rows);
  return PrintBitmap(printer.bitmap().data(), columns, rows, position, flags ^ 2);
}

int ScannerDeviceTemplate::SetBmpToPrint(const void* bits, int width, int rows, int position1,
                                         int /*position2*/, int flags) {
  return PrintBitmap(bits, width, rows, position1, flags);
}

int ScannerDeviceTemplate::StringToPrint(const char* text, int length, int position1, int /*position2*/,
                                         int flags) {
  return PrintString(text, length, position1, flags);
}

}  // namespace qv6
