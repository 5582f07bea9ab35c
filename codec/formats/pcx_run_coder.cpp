// PCX run-length coding of one line, apart from the writer so fuzz builds can drop its compare tracing.
#include "codec/formats/pcx_writer.h"

namespace codec {

namespace formats {

void pcxEncodeLine(const uint8_t* line, size_t count, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < count) {
    const uint8_t v = line[i];
    size_t n = 1;
    while (i + n < count && line[i + n] == v) ++n;
    i += n;
    if (n == 1 && v < 0xC0) {
      out.push_back(v);
      continue;
    }
    for (size_t pairs = (n - 1) / 63; pairs > 0; --pairs, n -= 63) {
      out.push_back(0xFF);
      out.push_back(v);
    }
    out.push_back(static_cast<uint8_t>(0xC0 + n));
    out.push_back(v);
  }
}

}  // namespace formats

}  // namespace codec
