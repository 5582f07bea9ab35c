// Sequential (baseline) Huffman scans: the single interleaved scan decoded band by band into the output,
// and the scans of multi-scan streams decoded into a coefficient store (ITU-T T.81 Annex F, A.2).
#include <algorithm>
#include <cstring>

#include "codec/jpeg/decoder/jpeg_entropy.h"
#include "codec/jpeg/decoder/jpeg_error.h"
#include "codec/jpeg/decoder/jpeg_restart.h"
#include "codec/jpeg/decoder/jpeg_scan_common.h"

namespace codec::jpeg::decoder {
namespace {

struct ScanTables {
  const HuffTable* dc[kMaxComponents] = {};
  const HuffTable* ac[kMaxComponents] = {};
};

// Every scan component must name defined DC and AC tables.
ScanTables CheckSequentialTables(const JpegHeaders& hdr) {
  ScanTables t;
  for (int j = 0; j < hdr.scan.ns; ++j) {
    const JpegComponent& c = hdr.comp[hdr.scan.comp[j]];
    if (c.td > 1 || !hdr.dc[c.td]) Fail(kErrNoDcTable);
    if (c.ta > 1 || !hdr.ac[c.ta]) Fail(kErrNoAcTable);
    PreparePairTable(*hdr.ac[c.ta]);
    t.dc[j] = hdr.dc[c.td].get();
    t.ac[j] = hdr.ac[c.ta].get();
  }
  return t;
}

class SequentialScan {
 public:
  SequentialScan(JpegHeaders& hdr, InputWindow& win)
      : hdr_(hdr), win_(win), br_(win), tables_(CheckSequentialTables(hdr)) {}

  // Returns as DecodeBlock does.
  int Block(int j, int16_t coef[64]) {
    try {
      return DecodeBlock(br_, *tables_.dc[j], *tables_.ac[j], pred_[j], coef);
    } catch (const JpegError& e) {
      RethrowAtMarker(e, br_, win_);
    }
  }

  // Decodes n blocks of an interleaved scan's MCU back to back: block i as coding[i] (pred pointing into
  // pred()).
  void Mcu(const BlockCoding* coding, int n, int16_t* coef, int* last) {
    try {
      DecodeBlocks(br_, coding, n, coef, last);
    } catch (const JpegError& e) {
      RethrowAtMarker(e, br_, win_);
    }
  }

  // Mcu handing each block to place as DecodeBlocksPlaced does.
  template <class Place>
  void McuPlaced(const BlockCoding* coding, int n, int16_t* coef, Place&& place) {
    try {
      DecodeBlocksPlaced(br_, coding, n, coef, place);
    } catch (const JpegError& e) {
      RethrowAtMarker(e, br_, win_);
    }
  }

  const ScanTables& tables() const { return tables_; }
  int* pred(int j) { return &pred_[j]; }

  // Called after each MCU but the scan's last: restart handling at the end of every interval.
  void EndMcu() {
    if (hdr_.restart_interval && ++in_interval_ == hdr_.restart_interval) {
      ProcessRestart(win_, br_, next_rst_, true);
      in_interval_ = 0;
      pred_[0] = pred_[1] = pred_[2] = 0;
    }
  }

 private:
  JpegHeaders& hdr_;
  InputWindow& win_;
  BitReader br_;
  ScanTables tables_;
  int pred_[kMaxComponents] = {0, 0, 0};
  uint32_t in_interval_ = 0;
  int next_rst_ = 0;
};

}  // namespace

void DecodeSequentialStreaming(JpegHeaders& hdr, const Geometry& geo, InputWindow& win, BandOutput& out) {
  SequentialScan scan(hdr, win);
  // The MCU's blocks in coding order.
  struct Placement {
    int c, bx, by;
    bool used;
  };
  constexpr int kMaxBlocks = kMaxComponents * 16;
  BlockCoding coding[kMaxBlocks];
  Placement place[kMaxBlocks];
  int n = 0;
  for (int j = 0; j < hdr.scan.ns; ++j) {
    const int c = hdr.scan.comp[j];
    for (int by = 0; by < geo.comp_v[c]; ++by) {
      for (int bx = 0; bx < geo.comp_h[c]; ++bx, ++n) {
        coding[n] = {scan.tables().dc[j], scan.tables().ac[j], scan.pred(j), j > 0};
        place[n] = {c, bx, by, out.Uses(c)};
      }
    }
  }
  alignas(16) int16_t coef[kMaxBlocks * 64];
  int last[kMaxBlocks];
  // One block an MCU and no restarts (gray pictures): up to kRun MCUs a call, the bit buffer kept in
  // registers from one to the next, and their blocks placed two at a time.
  constexpr int kRun = 8;
  // Reduced scales keep placing each block as it is decoded, whose short transform then overlaps the next
  // block's decoding (measured: runs of eight there were slower).
  const bool runs = n == 1 && hdr.restart_interval == 0 && out.PlacesFullSize(place[0].c);
  if (runs) std::fill(coding + 1, coding + kRun, coding[0]);
  // At reduced scales every block is placed from inside the decoding loop, and without restarts the MCUs
  // of a row go kMaxBlocks blocks a call (their codings repeated, each with its MCU's offset).
  bool reduced = true;
  for (int i = 0; i < n; ++i) reduced = reduced && (!place[i].used || out.PlacesReduced(place[i].c));
  const int group = reduced && hdr.restart_interval == 0 ? kMaxBlocks / n : 1;
  int group_mcu[kMaxBlocks] = {};
  for (int k = 1; k < group; ++k) {
    for (int i = 0; i < n; ++i) {
      coding[k * n + i] = coding[i];
      place[k * n + i] = place[i];
      group_mcu[k * n + i] = k;
    }
  }
  for (int my = 0; my < geo.mcus_y; ++my) {
    if (out.PastWindow(my)) break;
    const bool needed = out.Needed(my);
    int mx = 0;
    while (runs && mx + 1 < geo.mcus_x) {
      const int run = std::min(kRun, (geo.mcus_x - mx) & ~1);
      scan.Mcu(coding, run, coef, last);
      if (needed && place[0].used) {
        for (int i = 0; i < run; i += 2) out.PutBlockPair(place[0].c, mx + i, coef + 64 * i, last + i);
      }
      mx += run;
    }
    if (reduced && needed) {
      while (mx < geo.mcus_x) {
        const int mcus = std::min(group, geo.mcus_x - mx);
        scan.McuPlaced(coding, mcus * n, coef, [&](int i, const int16_t* block, int block_last) {
          const Placement& p = place[i];
          if (p.used) out.PutReducedBlock(p.c, mx + group_mcu[i], p.bx, p.by, block, block_last);
        });
        out.EndReducedRun();
        mx += mcus;
        // Restarts come only with groups of one MCU.
        scan.EndMcu();
      }
    }
    for (; mx < geo.mcus_x; ++mx) {
      if (needed) {
        // Each block is transformed as soon as it is decoded: the transform's vector work then overlaps
        // the next block's Huffman decoding, a chain of dependent look-ups that leaves most of the
        // processor idle. Decoding all of an MCU's blocks first left the two to run one after the other.
        for (int i = 0; i < n; ++i) {
          scan.Mcu(coding + i, 1, coef + 64 * i, last + i);
          if (place[i].used) out.PutBlock(place[i].c, mx, place[i].bx, place[i].by, coef + 64 * i, last[i]);
        }
      } else {
        scan.Mcu(coding, n, coef, last);
      }
      scan.EndMcu();
    }
    if (needed) out.Deliver(my);
  }
}

void DecodeSequentialScanToStore(JpegHeaders& hdr, const Geometry& geo, InputWindow& win, CoefStore& store) {
  SequentialScan scan(hdr, win);
  if (hdr.scan.ns == 1) {
    // Non-interleaved: the component's blocks in raster order over its own dimensions (T.81 A.2.2).
    const int c = hdr.scan.comp[0];
    const int h = geo.comp_h[c], v = geo.comp_v[c];
    for (int by = 0; by < geo.blocks_y[c]; ++by) {
      for (int bx = 0; bx < geo.blocks_x[c]; ++bx) {
        uint32_t mcu = static_cast<uint32_t>(by / v) * geo.mcus_x + static_cast<uint32_t>(bx / h);
        int16_t* coef = store.Mcu(mcu) + 64 * (geo.mcu_offset[c] + (by % v) * h + bx % h);
        scan.Block(0, coef);
        if (by + 1 < geo.blocks_y[c] || bx + 1 < geo.blocks_x[c]) scan.EndMcu();
      }
    }
    return;
  }
  for (uint32_t mcu = 0; mcu < geo.total_mcus; ++mcu) {
    int16_t* base = store.Mcu(mcu);
    for (int j = 0; j < hdr.scan.ns; ++j) {
      const int c = hdr.scan.comp[j];
      for (int b = 0; b < geo.comp_h[c] * geo.comp_v[c]; ++b)
        scan.Block(j, base + 64 * (geo.mcu_offset[c] + b));
    }
    if (mcu + 1 < geo.total_mcus) scan.EndMcu();
  }
}

}  // namespace codec::jpeg::decoder
