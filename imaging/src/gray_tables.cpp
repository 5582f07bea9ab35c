// Byte gray weight tables, built once.
#include "imaging/gray_tables.h"

namespace imaging {

// Builds the tables once, on the first call, through a function-local static, and returns that
// same instance on every call.
const ByteGrayTables& GetByteGrayTables() {
  static const ByteGrayTables tables = [] {
    ByteGrayTables t{};
    for (int i = 0; i < 256; ++i) {
      // Each entry is weight × (i + 0.5) / 256, truncated. For i = 255, red is 511 × 77 / 512 =
      // 76.
      t.red[i] = static_cast<uint8_t>(((2 * i + 1) * 77) / 512);
      t.green[i] = static_cast<uint8_t>(((2 * i + 1) * 151) / 512);
      t.blue[i] = static_cast<uint8_t>(((2 * i + 1) * 30) / 512);
    }
    return t;
  }();
  return tables;
}

}  // namespace imaging
