// The correction tables a later-series or QV62x template starts with, before the scanner's are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv6 {

// `count` tables of `bytes` each: even tags hold a white reference, odd tags a black one.
inline std::vector<std::vector<uint8_t>> BlankCorrectionTables(size_t count, size_t bytes) {
  std::vector<std::vector<uint8_t>> tables(count);
  for (size_t i = 0; i < count; ++i) tables[i].assign(bytes, i % 2 == 0 ? 0xFF : 0x00);
  return tables;
}

}  // namespace qv6
