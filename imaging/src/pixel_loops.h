// Per-pixel loops of the DIB and record conversions, kept in their own file: fuzz builds trace their
// edges but not their compares, which are loop bounds and pixel values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image_record.h"

namespace imaging {

// The DIB's rows (bottom row first in memory, 4 or 8 bits) as the record's 1-bit rows, top first: a pixel
// whose 8-bit level is at most `threshold` is black; the last byte's padding bits stay 0.
void ThresholdDibRows(const uint8_t* pixels, size_t stride, int width, int height, int bitCount,
                      int threshold, const RecordView& out);

// The record `in` (4 or 8 bits) at `scale` 1 or 2 into the zeroed record `out` of `outputDepth` 1, 4 or 8.
void ConvertRecordRows(const ConstRecordView& in, const RecordView& out, int scale, int outputDepth,
                       int threshold);

// A 24-bit DIB row (blue, green, red) as red, green, blue.
void SwapRedBlue(const uint8_t* src, int width, uint8_t* row);

// A 4-bit DIB row as one byte a pixel, the left pixel in the high nibble.
void UnpackNibbles(const uint8_t* src, int width, uint8_t* row);

}  // namespace imaging
