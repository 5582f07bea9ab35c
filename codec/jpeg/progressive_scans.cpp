// The scan loop of a progressive compression: for each entry of the scan script a statistics pass builds
// optimal Huffman tables (T.81 K.2), then DHT, SOS and the coding pass over the stored coefficients. The
// point transform of each block is computed once per scan, by the statistics pass, for both passes.
#include <cstring>
#include <new>
#include <vector>

#include "jpeg_compressor.h"
#include "jpeg_errors.h"
#include "progressive_coder.h"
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

bool JpegCompressor::PlanProgressiveScan(const ScanScriptEntry& entry, ProgressiveScan& scan) const {
  scan.entry = &entry;
  for (int c = 0; c < static_cast<int>(comps_.size()); ++c) {
    if (entry.in_scan[c]) scan.in_scan.push_back(c);
  }
  if (scan.in_scan.empty()) return false;
  scan.dc = entry.ss == 0;
  scan.refine = entry.ah != 0;
  // A single component's block grid (T.81 A.2.2); interleaved scans cover whole MCUs.
  scan.blocks = static_cast<size_t>(mcus_per_row_) * mcu_rows_ * blocks_per_mcu_;
  if (scan.in_scan.size() == 1) {
    const Component& comp = comps_[scan.in_scan[0]];
    const int comp_w = (settings_.width * comp.frame.h + hmax_ - 1) / hmax_;
    const int comp_h = (settings_.height * comp.frame.v + vmax_ - 1) / vmax_;
    scan.blocks_w = (comp_w + 7) / 8;
    scan.blocks_h = (comp_h + 7) / 8;
    scan.blocks = static_cast<size_t>(scan.blocks_w) * scan.blocks_h;
  }
  if (scan.dc && !scan.refine) {
    for (int c : scan.in_scan) scan.used[comps_[c].frame.dc_table] = true;
  } else if (!scan.dc) {
    scan.used[2 + comps_[scan.in_scan[0]].frame.ac_table] = true;
  }
  scan.band = (~uint64_t{0} >> (63 - entry.se)) & (~uint64_t{0} << entry.ss);
  return true;
}

// Visits every block of the scan in its order: interleaved by MCU, or one component's block grid in raster
// order. An AC scan's statistics pass computes each block's point masks (nonzero, one) into `masks`, in
// visiting order, and the coding pass takes them from there.
int JpegCompressor::WalkProgressiveScan(ProgressiveScan& scan, ProgressiveCoder& coder, bool statistics,
                                        std::vector<uint64_t>& masks) {
  const ScanScriptEntry& entry = *scan.entry;
  const bool dc = scan.dc;
  const bool refine = scan.refine;
  for (int c : scan.in_scan) comps_[c].dc_pred = 0;
  if (!dc) {
    const int t = comps_[scan.in_scan[0]].frame.ac_table;
    coder.SetAcTable(&AcTable(t).code, &scan.counts[2 + t]);
  }
  uint64_t* mask = masks.data();
  auto code_block = [&](Component& comp, uint32_t slot) -> bool {
    const uint8_t* block = BlockSlot(slot);
    if (block == nullptr) return false;
    if (dc) {
      int16_t value;
      std::memcpy(&value, block, sizeof value);
      if (refine) {
        coder.EncodeDcRefine(value);
      } else {
        const int t = comp.frame.dc_table;
        coder.EncodeDcFirst(value, &comp.dc_pred, &DcTable(t).code, &scan.counts[t]);
      }
    } else {
      if (statistics) {
        kernels_->point_masks(block, entry.al, &mask[0], &mask[1]);
        mask[0] &= scan.band;
        mask[1] &= scan.band;
      }
      if (refine) {
        coder.EncodeAcRefine(block, mask[0], mask[1]);
      } else {
        coder.EncodeAcFirst(block, mask[0]);
      }
      mask += 2;
    }
    if (!statistics) out_->FlushIfFull();
    return true;
  };
  if (scan.in_scan.size() > 1) {
    for (uint32_t row = 0; row < static_cast<uint32_t>(mcu_rows_); ++row) {
      for (int m = 0; m < mcus_per_row_; ++m) {
        for (int c : scan.in_scan) {
          Component& comp = comps_[c];
          for (int by = 0; by < comp.frame.v; ++by) {
            const uint32_t line = comp.first_slot + (row * static_cast<uint32_t>(comp.frame.v) + by) *
                                                        static_cast<uint32_t>(comp.grid_w);
            for (int bx = 0; bx < comp.frame.h; ++bx) {
              if (!code_block(comp, line + static_cast<uint32_t>(m * comp.frame.h + bx))) {
                return kJpegStoreGetFailed;
              }
            }
          }
        }
      }
    }
  } else {
    Component& comp = comps_[scan.in_scan[0]];
    for (int by = 0; by < scan.blocks_h; ++by) {
      const uint32_t line = comp.first_slot + static_cast<uint32_t>(by) * static_cast<uint32_t>(comp.grid_w);
      for (int bx = 0; bx < scan.blocks_w; ++bx) {
        if (!code_block(comp, line + static_cast<uint32_t>(bx))) return kJpegStoreGetFailed;
      }
    }
  }
  coder.Finish();
  return 0;
}

// The statistics pass and, from its counts, the optimal table of each table the scan codes with.
int JpegCompressor::BuildProgressiveTables(ProgressiveScan& scan, std::vector<uint64_t>& masks) {
  const ScanScriptEntry& entry = *scan.entry;
  ProgressiveCoder stats(entry.ss, entry.se, entry.ah, entry.al, nullptr);
  if (const int rc = WalkProgressiveScan(scan, stats, true, masks); rc != 0) return rc;
  for (int t = 0; t < 4; ++t) {
    if (!scan.used[t]) continue;
    HuffTable& table = huff_[t];
    table.present = true;
    table.spec = BuildOptimalHuffmanSpec(scan.counts[t]);
    if (!DeriveHuffmanCode(table.spec, &table.code)) return kJpegHuffmanOverflow;
  }
  return 0;
}

// DHT for each table the scan codes with, then its SOS.
void JpegCompressor::WriteProgressiveScanHeaders(const ProgressiveScan& scan) {
  const ScanScriptEntry& entry = *scan.entry;
  for (int n = 0; n < 2; ++n) {
    if (scan.used[n]) WriteDht(*out_, 0, n, DcTable(n).spec);
    if (scan.used[2 + n]) WriteDht(*out_, 1, n, AcTable(n).spec);
  }
  std::vector<ScanComponent> components;
  for (int c : scan.in_scan) {
    const FrameComponent& f = comps_[c].frame;
    components.push_back({f.id, static_cast<uint8_t>(scan.dc && !scan.refine ? f.dc_table : 0),
                          static_cast<uint8_t>(scan.dc ? 0 : f.ac_table)});
  }
  WriteSos(*out_, components.data(), static_cast<int>(components.size()), entry.ss, entry.se, entry.ah,
           entry.al);
}

int JpegCompressor::RunProgressiveScans() {
  const auto script = settings_.gray ? GrayScanScript() : ColourScanScript();
  std::vector<uint64_t> masks;  // two per block of an AC scan
  for (const ScanScriptEntry& entry : script) {
    ProgressiveScan scan;
    if (!PlanProgressiveScan(entry, scan)) continue;
    if (!scan.dc) {
      try {
        masks.resize(2 * scan.blocks);
      } catch (const std::bad_alloc&) {
        return kJpegNoMemory;
      }
    }
    if (!(scan.dc && scan.refine)) {
      if (const int rc = BuildProgressiveTables(scan, masks); rc != 0) return rc;
    }
    WriteProgressiveScanHeaders(scan);
    ProgressiveCoder coder(entry.ss, entry.se, entry.ah, entry.al, bits_.get());
    if (const int rc = WalkProgressiveScan(scan, coder, false, masks); rc != 0) return rc;
    out_->FlushIfFull();
    if (out_->Failed()) return kJpegWriteFailed;
  }
  return 0;
}

}  // namespace codec::jpeg
