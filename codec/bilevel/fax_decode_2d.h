// Two-dimensional line decoding (ITU-T T.4 section 4.2, T.6) against a reference line,
// with the optional uncompressed-mode extension. a0 never moves left: a code that would
// move it back, or past the width, makes the line bad. A vertical code may put a1 on a0, a
// change of zero width there, as run-length readers take it. Inline, so that the line entry
// keeps the reader's state in registers from the line's start to its end.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/bilevel/fax_bit_source.h"
#include "codec/bilevel/fax_decode_tables.h"
#include "codec/bilevel/fax_line_decoders.h"
#include "codec/bilevel/fax_read_run.h"
#include "codec/bilevel/fax_reference.h"

namespace codec::detail {

// Decodes uncompressed-mode patterns from a0 up to the exit code; updates a0 and its colour.
bool faxDecodeUncompressed(FaxBitSource& src, FaxChangeWriter& out, int64_t& a0, int& colour, int64_t width);

// Horizontal mode after its code: two runs from a0, the first of a0's colour. False when a run cannot be
// placed, which ends the line; the byte-wise T.6 decoder takes such a run as reaching past the width and
// keeps the first change, the others refuse the line.
[[gnu::always_inline]] inline bool faxHorizontalMode(FaxBitSource& src, const uint32_t* ref,
                                                     FaxChangeWriter& out, int64_t w, FaxDecode2DKind kind,
                                                     int64_t& a0, int& bi) {
  const int colour = bi & 1;
  const int64_t start = std::max<int64_t>(a0, 0);
  const int64_t run1 = detail::faxReadRun(src, colour, w - start);
  const int64_t run2 = run1 < 0 ? -1 : detail::faxReadRun(src, colour ^ 1, w - start - run1);
  if (run2 < 0) {
    if (kind == FaxDecode2DKind::kByteWise && run1 >= 0) out.keep(static_cast<uint32_t>(start + run1));
    return false;
  }
  // A run of zero stays a pair of changes at one position: the next line's b1 may be either.
  if (!out.keepPair(static_cast<uint32_t>(start + run1), static_cast<uint32_t>(start + run1 + run2)))
    return false;
  a0 = start + run1 + run2;
  if (a0 < w) bi = faxB1Forward(ref, bi, a0);
  return true;
}

// The uncompressed-mode extension after its code, up to its exit code. It works on a copy, so that the
// caller's reader never has its address taken. False on a bad pattern.
[[gnu::always_inline]] inline bool faxUncompressedMode(FaxBitSource& src, const uint32_t* ref,
                                                       FaxChangeWriter& out, int64_t w, int64_t& a0,
                                                       int& bi) {
  FaxBitSource extension = src;
  int colour = bi & 1;
  int64_t pos = std::max<int64_t>(a0, 0);
  const bool ok = faxDecodeUncompressed(extension, out, pos, colour, w);
  src = extension;
  if (!ok) return false;
  a0 = pos;
  if (a0 < w) bi = faxB1Resync(ref, bi, a0, colour);
  return true;
}

// Whether one of the first `n` (1..4) reference changes from `r` equals the change after it: a V0 onto the
// first of such a zero-width run takes b1 past both. Reads r[0..4].
[[gnu::always_inline]] inline bool faxPairAhead(const uint32_t* r, int n) {
  const unsigned equal = static_cast<unsigned>(r[0] == r[1]) | static_cast<unsigned>(r[1] == r[2]) << 1 |
                         static_cast<unsigned>(r[2] == r[3]) << 2 | static_cast<unsigned>(r[3] == r[4]) << 3;
  return (equal & ((1u << n) - 1)) != 0;
}

// A run of V0 codes (one 1 bit each) at the reader, the common case of text: each puts a1 on b1,
// which lies right of a0 and at most at the width, so no check can fail, and the next b1 is the
// reference's next change, or the one after a zero-width run that starts at a1. The run copies
// reference changes until one reaches the width (a0 then is the width); 1 bits after that belong to
// the next line.
[[gnu::always_inline]] inline void faxVerticalZeroRun(FaxBitSource& src, const uint32_t* ref,
                                                      FaxChangeWriter& out, int64_t w, bool refPairs,
                                                      int64_t& a0, int& bi) {
  // Only the loaded bits count: the accumulator may hold more of the next byte.
  const uint64_t inverted = ~src.acc;
  const int ones = std::min(inverted == 0 ? 64 : __builtin_clzll(inverted), src.bits);
  const uint32_t* r = ref + bi;
  if (ones <= 4 && r[ones - 1] < static_cast<uint32_t>(w) && !(refPairs && faxPairAhead(r, ones))) {
    // A short run that stays inside the line over reference changes each right of the one before,
    // most runs: four entries copied whatever the run's length, which the list's closing copies and
    // spare room hold, and no loop to leave. (b1 is at most one past the reference's changes, so
    // b1 + 4 is within its closing copies.)
    uint32_t* dst = out.list + out.count;
    dst[0] = r[0];
    dst[1] = r[1];
    dst[2] = r[2];
    dst[3] = r[3];
    out.count += ones;
    src.skip(ones);
    bi += ones;
    a0 = ref[bi - 1];
    return;
  }
  // A longer run, or one that ends the line: reference changes are copied until one reaches the
  // width; over a reference with zero-width runs, code by code, each V0 taking b1 past such a run at
  // its a1.
  int codes = 0;
  if (!refPairs) {
    uint32_t* dst = out.list + out.count;
    for (; codes < ones && ref[bi + codes] < static_cast<uint32_t>(w); ++codes) dst[codes] = ref[bi + codes];
    bi += codes;
  } else {
    for (; codes < ones && ref[bi] < static_cast<uint32_t>(w); ++codes) {
      out.list[out.count + codes] = ref[bi];
      bi = faxB1Forward(ref, bi + 1, ref[bi]);
    }
  }
  out.count += codes;
  if (codes < ones) {
    // The code that reached the width ends the line.
    src.skip(codes + 1);
    a0 = w;
    return;
  }
  src.skip(ones);
  a0 = out.list[out.count - 1];
}

// funcFaxDecode2D on a reader the caller holds as a local that it never hands out by address.
//
// b1 is kept as an index into the reference line that each code moves (fax_reference.h); its parity
// is a0's colour. a0 is -1 until the line's first code, so that "right of a0" reads "at or right of
// 0" there with no flag to carry.
[[gnu::always_inline]] inline int faxDecode2D(FaxBitSource& src, const uint32_t* ref, uint32_t* cur,
                                              int width, FaxDecode2DKind kind) {
  const bool withExtension = kind == FaxDecode2DKind::kWithExtension;
  FaxChangeWriter out{cur, static_cast<uint32_t>(width)};
  const int64_t w = width;
  const auto below = [ref](int j) { return static_cast<int64_t>(ref[j]); };
  int64_t a0 = -1;
  int bi = 0;  // b1: the first reference change right of a0 whose index has a0's colour as parity
  // Whether the reference keeps runs of zero width, which the codes below pass over; few lines do.
  const bool refPairs = faxZeroWidthRuns(ref) != 0;
  int result = kFaxLineOk;
  while (a0 < w) {
    // Past the end of the input the reader gives zeros, which end the line as bad data.
    const uint32_t code = src.peek(7);
    if (code >= 0x40) {
      faxVerticalZeroRun(src, ref, out, w, refPairs, a0, bi);
      continue;
    }
    if (code >= 0x20) {
      // VR1 (011) or VL1 (010), most codes of dithered lines: a fixed length, so the reader moves on
      // before the rest is known.
      src.skip(3);
      const int64_t b1 = below(bi);
      if (code >= 0x30) {
        if (b1 >= w) {
          result = kFaxLineBad;
          break;
        }
        a0 = b1 + 1;
        if (a0 < w) {
          out.list[out.count++] = static_cast<uint32_t>(a0);
          bi = faxB1AfterVertical(ref, bi, a0, 1);
        }
      } else {
        const int64_t a1 = b1 - 1;
        if (a1 > a0) {
          out.list[out.count++] = static_cast<uint32_t>(a1);
          a0 = a1;
          // The change before b1 lies at or left of b1 - 1 unless it is b1 itself, the start of a
          // zero-width run (the entry before the list's first is a zero).
          bi = refPairs && static_cast<int64_t>(ref[bi - 1]) > a0 ? bi - 1 : bi + 1;
        } else if (a1 < a0 || a1 < 0 || !out.keep(static_cast<uint32_t>(a1))) {
          // Left of a0 (or of the line), or one zero-width change too many.
          result = kFaxLineBad;
          break;
        } else {
          // On a0, b1 may be one of the closing copies of the width, with another before it: a look
          // back, as after VL2 and VL3, keeps repeated codes there from walking past the list.
          bi = faxB1AfterVertical(ref, bi, a1, -1);
        }
      }
      continue;
    }
    // The other mode codes are told apart by their leading zeros (2 horizontal, 3 pass, 4 VR2/VL2,
    // 5 VR3/VL3, 6 and 7 the extension or zeros), without waiting for a table: VR2/VL2 and VR3/VL3 are
    // lz + 2 bits long, of size lz - 2, their direction the bit after the first 1.
    const int lz = __builtin_clz(code | 1) - 25;
    if (lz == 4 || lz == 5) {
      src.skip(lz + 2);
      const int delta = ((code >> (5 - lz)) & 1) != 0 ? lz - 2 : 2 - lz;
      const int64_t a1 = below(bi) + delta;
      if (a1 < a0 || a1 < 0 || a1 > w) {
        result = kFaxLineBad;
        break;
      }
      // a1 lies right of every change so far, or (VL2, VL3) on a0, where it stays a zero-width change.
      if (a1 > a0 && a1 < w) {
        out.list[out.count++] = static_cast<uint32_t>(a1);
      } else if (a1 < w && !out.keep(static_cast<uint32_t>(a1))) {
        result = kFaxLineBad;
        break;
      }
      a0 = a1;
      if (a1 < w) bi = faxB1AfterVertical(ref, bi, a1, delta);
    } else if (lz == 2) {
      src.skip(3);
      if (!faxHorizontalMode(src, ref, out, w, kind, a0, bi)) {
        result = kind == FaxDecode2DKind::kByteWise ? kFaxLineOk : kFaxLineBad;
        break;
      }
    } else if (lz == 3) {
      src.skip(4);
      a0 = ref[bi + 1];
      bi += 2;
      // b2 may begin a zero-width run whose end would be b1 again.
      if (refPairs && a0 < w) bi = faxB1Forward(ref, bi, a0);
    } else if (code == 0x01 && withExtension && src.peek(10) == 0x0F) {
      if (!faxUncompressedMode(src, ref, out, w, a0, bi)) {
        result = kFaxLineBad;
        break;
      }
    } else {
      // Eight zero bits where a line begins are the end of the data (EOFB).
      result = code == 0 && a0 < 0 && src.peek(8) == 0 ? kFaxLineEnd : kFaxLineBad;
      break;
    }
  }
  out.close();
  return result;
}

}  // namespace codec::detail
