// b1 of two-dimensional coding (ITU-T T.4 section 4.2.1.3.1) as an index into the reference change
// list, shared by the encoder and the decoder so both find the same b1 and b2. The list never
// decreases and is closed by at least five copies of the width; entry j is a change to black when j
// is even. The encoder's lists are strictly increasing; the decoder's keep the runs of zero width
// (two equal entries) that horizontal codes wrote. b1 is the first change right of a0 (at the line
// start: at or right of 0) to the colour opposite a0's, so its index has a0's colour as parity; b2 is
// the entry after it. Rather than searched for before every code, the index is moved by what each
// code does to a0:
//   V0 (a1 on b1)          one on (the decoder then two at a time past a1: a zero-width run there);
//   VL (a1 left of b1)     to the change before b1 if that lies right of a1 (the one before it lay
//                          left of the old a0), else one on;
//   VR (a1 right of b1)    one on, then two at a time past a1;
//   pass (a0 to b2)        two on (the decoder then two at a time past the new a0);
//   horizontal             two at a time past the new a0;
//   anything else          from the change before b1, the first change right of the new a0, with the
//                          parity of the new colour.
// A code that ends the line leaves the index unused, so none of these runs past the closing copies.
#pragma once

#include <cstdint>

namespace codec {

// After a vertical code put a1 (< width) at b1 + delta; the new colour is the other parity.
[[gnu::always_inline]] inline int faxB1AfterVertical(const uint32_t* ref, int bi, int64_t a1, int delta) {
  if (delta == 0) return bi + 1;
  if (delta < 0) return bi > 0 && static_cast<int64_t>(ref[bi - 1]) > a1 ? bi - 1 : bi + 1;
  ++bi;
  while (static_cast<int64_t>(ref[bi]) <= a1) bi += 2;
  return bi;
}

// After a0 moved right (to below the width) with its colour kept.
[[gnu::always_inline]] inline int faxB1Forward(const uint32_t* ref, int bi, int64_t a0) {
  while (static_cast<int64_t>(ref[bi]) <= a0) bi += 2;
  return bi;
}

// After a0 moved right (to below the width) to colour `colour`, either kept or not.
inline int faxB1Resync(const uint32_t* ref, int bi, int64_t a0, int colour) {
  int j = bi > 0 ? bi - 1 : 0;
  while (static_cast<int64_t>(ref[j]) <= a0) ++j;
  return (j & 1) != colour ? j + 1 : j;
}

}  // namespace codec
