// CLoadScanLines::BuildImage: raw lines of one side to its DIB, one line per column.
#include <cstdint>

#include "line_mapping.h"
#include "qv6/image/scan_lines.h"

namespace qv6 {

int CLoadScanLines::BuildImage(int orientation, int firstPixel, int lastPixel) {
  const auto window = ResolveWindow(firstPixel, lastPixel);
  if (!window || orientation != 1) return 0;
  const int mode = CorrectionMode();
  if (mode != 2 && mode != 3) return 0;
  if (!GeometryFits()) return 0;

  lines::LineRead read;
  read.lines = Line(0);
  read.bytesPerLine = bytesPerLine_;
  read.numberOfLines = numberOfLines_;
  const bool backwards = (flags_ & kFlagReversePixels) != 0;
  // Window positions count from 1, and backwards reading starts from the line's end. For example,
  // with 100 pixels a line and window->first 1, forwards gives start 0 with step +1, and backwards
  // gives start 99 with step -1.
  read.start = backwards ? int64_t{pixelsPerLine_} - window->first : int64_t{window->first} - 1;
  read.step = backwards ? -1 : 1;
  read.reverseLines = (flags_ & kFlagReverseLines) != 0;
  // A repeat other than 1 is taken only for 24 bits, and never below 1.
  if (lineRepeat_ != 1 && (bitsPerPixel_ != 24 || lineRepeat_ < 1)) return 0;
  read.repeat = lineRepeat_;
  // Checked in 64 bits first, since the image width passed to Create is an int.
  const int64_t columns = int64_t{numberOfLines_} * lineRepeat_;
  if (columns > INT32_MAX) return 0;

  if (!Create(static_cast<int>(columns), window->Count(), bitsPerPixel_, resolution_)) return 0;
  const auto image = DibView{GetBits(), GetBytesPerLine(), GetWidth(), GetHeight(), bitsPerPixel_};
  switch (bitsPerPixel_) {
    case 8:
      lines::LinesToColumns8(read, image);
      break;
    case 24:
      // Each line is treated as three equal planes.
      lines::LinesToColumns24(read, bytesPerLine_ / 3, image);
      break;
    default:
      // Every depth other than 8 and 24 is mapped as 4 bits, low nibble first.
      lines::LinesToColumns4(read, lines::NibbleOrder::kLowFirst, image);
      break;
  }
  return 1;
}

}  // namespace qv6
