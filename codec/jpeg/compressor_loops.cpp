// The compressor's sample and block loops: palette or colour conversion into the sample planes, right
// edge replication, the flat-block table and the MCU transform. Kept apart from the set-up and header code
// because fuzz builds drop their compare tracing (their compares are loop bounds and sample values).
#include <algorithm>
#include <cstring>

#include "jpeg_compressor.h"

namespace codec::jpeg {

void JpegCompressor::ConvertRow(const uint8_t* src, int count, int plane_row) {
  const size_t at = static_cast<size_t>(plane_row) * plane_w_;
  uint8_t* y = planes_[0].data() + at;
  if (bytes_per_pixel_ == 3) {
    if (settings_.gray) {
      kernels_->rgb_to_y(src, static_cast<size_t>(count), y);
    } else {
      kernels_->rgb_to_ycc(src, static_cast<size_t>(count), y, planes_[1].data() + at,
                           planes_[2].data() + at);
    }
  } else if (settings_.gray) {
    if (palette_is_gray_ramp_) {
      std::memcpy(y, src, static_cast<size_t>(count));  // Y of a gray ramp entry is its index
    } else {
      for (int i = 0; i < count; ++i) y[i] = palette_.y[src[i]];
    }
  } else {
    uint8_t* cb = planes_[1].data() + at;
    uint8_t* cr = planes_[2].data() + at;
    for (int i = 0; i < count; ++i) {
      y[i] = palette_.y[src[i]];
      cb[i] = palette_.cb[src[i]];
      cr[i] = palette_.cr[src[i]];
    }
  }
}

void JpegCompressor::ReplicateRight(int plane_row, int image_cols) {
  for (auto& plane : planes_) {
    uint8_t* row = plane.data() + static_cast<size_t>(plane_row) * plane_w_;
    std::fill(row + image_cols, row + plane_w_, row[image_cols - 1]);
  }
}

void JpegCompressor::MakeFlatBlockTable() {
  alignas(16) uint8_t flat[64];
  alignas(32) int16_t coef[64];
  for (size_t t = 0; t < flat_dc_.size(); ++t) {
    // Only the tables a component quantises with are looked up (a gray image uses one).
    if (std::none_of(comps_.begin(), comps_.end(),
                     [t](const Component& c) { return static_cast<size_t>(c.frame.quant_table) == t; }))
      continue;
    for (int value = 0; value < 256; ++value) {
      std::memset(flat, value, sizeof flat);
      kernels_->encode_block_1x1(flat, 8, divisors_[t], coef);
      const bool dc_only = std::all_of(coef + 1, coef + 64, [](int16_t c) { return c == 0; });
      flat_dc_[t][static_cast<size_t>(value)] = dc_only ? coef[0] : kNoFlatDc;
    }
  }
}

namespace {

// The value of a block's samples when they are all equal (its 8 x 8 samples, or the 16 x 16 that a
// reduced block averages, which then average to that value too), else -1. A busy block usually fails on
// its first row.
int FlatSample(const uint8_t* src, size_t stride, bool reduce) {
  const int rows = reduce ? 16 : 8;
  const int words = reduce ? 2 : 1;
  const uint8_t value = src[0];
  const uint64_t want = 0x0101010101010101ull * value;
  for (int r = 0; r < rows; ++r, src += stride) {
    for (int w = 0; w < words; ++w) {
      uint64_t v;
      std::memcpy(&v, src + 8 * w, sizeof v);
      if (v != want) return -1;
    }
  }
  return value;
}

}  // namespace

void JpegCompressor::TransformMcus(int first, int count, int16_t* blocks) {
  // The MCUs' blocks in coding order, transformed two at a time where the kernels can: consecutive
  // blocks that share a fetch kind and a table (the luma blocks of a row, Cb with Cr, the blocks of
  // neighbouring gray MCUs).
  struct Job {
    const uint8_t* src;
    bool reduce;
    int table;
  };
  Job jobs[kMaxBlocksPerMcu];
  int n = 0;
  for (int mcu = first; mcu < first + count; ++mcu) {
    for (const Component& c : comps_) {
      const uint8_t* plane = planes_[&c - comps_.data()].data();
      for (int by = 0; by < c.frame.v; ++by) {
        for (int bx = 0; bx < c.frame.h; ++bx) {
          const size_t x = 8 * static_cast<size_t>(hmax_ * mcu + c.h_ratio * bx);
          const size_t y = 8 * static_cast<size_t>(c.v_ratio * by);
          jobs[n++] = {plane + y * plane_w_ + x, c.h_ratio != 1, c.frame.quant_table};
        }
      }
    }
  }
  for (int i = 0; i < n;) {
    const Job& a = jobs[i];
    const QuantDivisors& divisors = divisors_[a.table];
    int16_t* out = blocks + 64 * i;
    // A block of one sample value (blank paper) is its DC alone, taken from the table the kernels made.
    if (const int value = FlatSample(a.src, plane_w_, a.reduce);
        value >= 0 && flat_dc_[a.table][static_cast<size_t>(value)] != kNoFlatDc) {
      std::memset(out, 0, 64 * sizeof(int16_t));
      out[0] = static_cast<int16_t>(flat_dc_[a.table][static_cast<size_t>(value)]);
      ++i;
      continue;
    }
    if (i + 1 < n && jobs[i + 1].reduce == a.reduce && jobs[i + 1].table == a.table) {
      auto pair = a.reduce ? kernels_->encode_pair_2x2 : kernels_->encode_pair_1x1;
      if (pair) {
        pair(a.src, jobs[i + 1].src, plane_w_, divisors, out, out + 64);
        i += 2;
        continue;
      }
    }
    if (a.reduce) {
      kernels_->encode_block_2x2(a.src, plane_w_, divisors, out);
    } else {
      kernels_->encode_block_1x1(a.src, plane_w_, divisors, out);
    }
    ++i;
  }
}

}  // namespace codec::jpeg
