// The block walk of a progressive scan, apart from the scan set-up so fuzz builds can drop its compare
// tracing (its compares are grid bounds and coefficient bits).
#include <cstring>
#include <vector>

#include "jpeg_compressor.h"
#include "jpeg_errors.h"
#include "progressive_coder.h"
#include "progressive_scan.h"

namespace codec::jpeg {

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

}  // namespace codec::jpeg
