// The compressor's plan of one progressive scan, shared by the scan loop and its block walk.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg_compressor.h"
#include "scan_script.h"

namespace codec::jpeg {

// One entry of the scan script made concrete: its components, its block grid and the tables it codes with.
struct JpegCompressor::ProgressiveScan {
  const ScanScriptEntry* entry = nullptr;
  std::vector<int> in_scan;
  bool dc = false;
  bool refine = false;
  // A single component's block grid; 0 when the scan is interleaved.
  int blocks_w = 0, blocks_h = 0;
  size_t blocks = 0;
  // Tables the scan codes with: index 0, 1 = DC 0, 1; 2, 3 = AC 0, 1.
  bool used[4] = {false, false, false, false};
  std::array<SymbolCounts, 4> counts{};
  // The band's bits of a point mask: Ss..Se.
  uint64_t band = 0;
};

}  // namespace codec::jpeg
