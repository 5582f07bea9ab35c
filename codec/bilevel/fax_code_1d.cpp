// T.4 one-dimensional (modified Huffman) coding of a change list.
#include "codec/bilevel/fax_line_coders.h"

namespace codec {

void funcFaxCode1D(FaxBitSink& out, const uint32_t* changes, int width) {
  FaxBitSink sink = out;  // a local, kept in registers (fax_bit_sink.h)
  const uint32_t w = static_cast<uint32_t>(width);
  uint32_t pos = 0;
  int colour = 0;
  for (int i = 0;; ++i) {
    const uint32_t next = changes[i];
    faxPutRun(sink, colour, next - pos);
    pos = next;
    if (pos >= w) break;
    colour ^= 1;
  }
  out = sink;
}

}  // namespace codec
