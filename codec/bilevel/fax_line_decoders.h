// Line decoders of the bilevel decoder, one per coding, each filling a change list that never
// decreases, holds at most width + kFaxZeroWidthRoom changes and is closed by six copies of the
// width, whatever the input. Two changes at one position are a run of zero width: the
// two-dimensional decoders keep those their horizontal codes write, since the next line's
// codes are measured from them.
#pragma once

#include <cstdint>

#include "codec/bilevel/change_list.h"
#include "codec/bilevel/fax_bit_source.h"

namespace codec {

// Line decoder results.
inline constexpr int kFaxLineOk = 0;
inline constexpr int kFaxLineEnd = 2;  // end of data (RTC, EOFB, no more input)
inline constexpr int kFaxLineBad = 3;  // bad data, or a mode that is not decoded

// Changes a line may hold beyond one per pixel, for the runs of zero width it keeps.
inline constexpr int kFaxZeroWidthRoom = 8;

// The runs of zero width a decoded line keeps, noted in the list's first lead entry (change_list.h) when
// the line is closed, so that decoding the next line against it takes the slower steps that pass over
// them only when there are any. Lists the decoder did not write hold 0 there, and no such runs.
inline uint32_t faxZeroWidthRuns(const uint32_t* list) {
  return list[-kChangeListLead];
}

// Appends changes and closes the list.
struct FaxChangeWriter {
  uint32_t* list;
  uint32_t width;
  int count = 0;
  // A change; two toggles at one position cancel (the codings whose next line does not
  // refer to this one, and the uncompressed-mode patterns).
  void add(uint32_t pos) {
    if (pos >= width) return;
    if (count > 0 && list[count - 1] == pos) {
      --count;
    } else {
      list[count++] = pos;
    }
  }
  // A change of a horizontal code, or of a vertical code on a0, kept even where it makes a run
  // of zero width. False when the line's zero-width runs would take more than their room: later
  // changes all lie right of this one, one a pixel at most, so the count stays within width +
  // kFaxZeroWidthRoom.
  bool keep(uint32_t pos) {
    if (pos >= width) return true;
    if (count > static_cast<int64_t>(pos) + kFaxZeroWidthRoom) return false;
    if (count > 0 && list[count - 1] == pos) ++zeroWidth;
    list[count++] = pos;
    return true;
  }
  // The two changes of a horizontal code (p1 <= p2), as keep(p1) and keep(p2) but for a stricter
  // room check by one, in one step where both lie inside the line.
  bool keepPair(uint32_t p1, uint32_t p2) {
    if (p2 >= width) return keep(p1) && keep(p2);
    if (count >= static_cast<int64_t>(p1) + kFaxZeroWidthRoom) return false;
    zeroWidth += static_cast<uint32_t>(count > 0 && list[count - 1] == p1) + static_cast<uint32_t>(p1 == p2);
    list[count] = p1;
    list[count + 1] = p2;
    count += 2;
    return true;
  }
  int close() {
    for (int i = 0; i < 6; ++i) list[count + i] = width;
    list[-kChangeListLead] = zeroWidth;
    return count;
  }
  uint32_t zeroWidth = 0;  // runs of zero width kept (a cancelled change may leave one counted)
};

int funcFaxDecode1D(FaxBitSource& src, uint32_t* cur, int width);
enum class FaxDecode2DKind {
  kWithExtension,  // T.6 with the uncompressed-mode extension (mode 1)
  kPlain,          // extensions are errors (T.4 two-dimensional lines, modes 2 and 4)
  kByteWise,       // mode 11: extensions are errors; a run that cannot be placed ends the line
};
int funcFaxDecode2D(FaxBitSource& src, const uint32_t* ref, uint32_t* cur, int width, FaxDecode2DKind kind);
// kind 0: EOL alone; 1: EOL and a tag bit. Returns 2 for RTC or when the input ran out, else
// the last tag bit (kind 1) or 0.
int funcFaxFindEOL(FaxBitSource& src, int kind);

// Byte codings; `fill` bytes of `data` are valid. Return 0, or 2 when the line's bytes are
// not all there.
int faxDecodeRawLine(const uint8_t* data, int64_t fill, int64_t& pos, uint32_t* cur, int width);
int faxDecodePackBitsLine(const uint8_t* data, int64_t fill, int64_t& pos, uint32_t* cur, int width);
int faxDecodeByteRunLine(const uint8_t* data, int64_t fill, int64_t& pos, uint32_t* cur, int width);

}  // namespace codec
