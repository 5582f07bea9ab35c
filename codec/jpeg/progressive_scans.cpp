// The scan loop of a progressive compression: for each entry of the scan script a statistics pass builds
// optimal Huffman tables (T.81 K.2), then DHT, SOS and the coding pass over the stored coefficients. The
// point transform of each block is computed once per scan, by the statistics pass, for both passes.
#include <cstring>
#include <new>
#include <vector>

#include "jpeg_compressor.h"
#include "jpeg_errors.h"
#include "progressive_coder.h"
#include "progressive_scan.h"
#include "scan_script.h"

namespace codec::jpeg {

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
