// PackBits decoding.
#include "codec/formats/packbits.h"

#include <algorithm>
#include <cstring>

namespace codec::formats {

bool unpackBitsRow(SourceReader& source, uint8_t* out, size_t count) {
  size_t i = 0;
  while (i < count) {
    const int c = source.next();
    if (c < 0) return false;
    const int n = static_cast<int8_t>(c);
    if (n >= 0) {
      // All n + 1 literal bytes are consumed even when only `kept` fit in the row; the rest are
      // skipped, so the next row starts on its own control byte.
      const size_t literal = static_cast<size_t>(n) + 1;
      const size_t kept = std::min(literal, count - i);
      if (source.read(out + i, kept) != kept || !source.skip(literal - kept)) return false;
      i += kept;
    } else if (n != -128) {
      const int v = source.next();
      if (v < 0) return false;
      // Example: n = -3 repeats the value 4 times, cut at the end of the row. The -128 case reads
      // nothing and falls through.
      const size_t run = std::min(static_cast<size_t>(1 - n), count - i);
      std::memset(out + i, v, run);
      i += run;
    }
  }
  return true;
}

}  // namespace codec::formats
