// Byte-coded lines: raw rows, PackBits (TIFF 6.0 section 9) and the encoder's byte-run
// coding of inverted bytes. Runs that cross the end of a row are cut there.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/bilevel/change_list.h"
#include "codec/bilevel/fax_line_decoders.h"

namespace codec {
namespace {

// Returns one buffer per thread that only grows, never shrinks, and keeps the bytes of earlier
// rows, so each caller must overwrite or clear every byte it then reads.
std::vector<uint8_t>& rowScratch(size_t bytes) {
  static thread_local std::vector<uint8_t> row;
  if (row.size() < bytes) row.resize(bytes);
  return row;
}

void toChanges(const uint8_t* row, uint32_t* cur, int width) {
  funcFaxLineToChanges(row, width, cur);
}

}  // namespace

// Needs the whole row of (width + 7) / 8 bytes at once, e.g. 216 bytes for width 1728. If fewer
// remain, cur is closed through FaxChangeWriter, pos stays where it was and end of data is
// reported.
int faxDecodeRawLine(const uint8_t* data, int64_t fill, int64_t& pos, uint32_t* cur, int width) {
  const int64_t bytes = (static_cast<int64_t>(width) + 7) / 8;
  if (pos < 0 || pos + bytes > fill) {
    FaxChangeWriter{cur, static_cast<uint32_t>(width)}.close();
    return kFaxLineEnd;
  }
  toChanges(data + pos, cur, width);
  pos += bytes;
  return kFaxLineOk;
}

// Control byte n from 0 to 127 copies the next n + 1 bytes; n from -127 to -1 repeats the next
// byte 1 - n times (0xFD gives 4 copies); -128 is skipped. A run reaching past the row is cut, but
// a literal run still moves pos by its full count, so its extra bytes are dropped.
int faxDecodePackBitsLine(const uint8_t* data, int64_t fill, int64_t& pos, uint32_t* cur, int width) {
  const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
  std::vector<uint8_t>& row = rowScratch(bytes);
  size_t n = 0;
  while (n < bytes) {
    if (pos < 0 || pos >= fill) {
      FaxChangeWriter{cur, static_cast<uint32_t>(width)}.close();
      return kFaxLineEnd;
    }
    const auto control = static_cast<int8_t>(data[pos++]);
    if (control >= 0) {
      const int64_t count = control + 1;
      // A literal run is taken only when all of its bytes are in the data.
      if (pos + count > fill) {
        FaxChangeWriter{cur, static_cast<uint32_t>(width)}.close();
        return kFaxLineEnd;
      }
      const size_t take = std::min<size_t>(static_cast<size_t>(count), bytes - n);
      std::memcpy(row.data() + n, data + pos, take);
      n += take;
      pos += count;
    } else if (control != -128) {
      if (pos >= fill) {
        FaxChangeWriter{cur, static_cast<uint32_t>(width)}.close();
        return kFaxLineEnd;
      }
      const size_t take = std::min<size_t>(static_cast<size_t>(1 - control), bytes - n);
      std::memset(row.data() + n, data[pos++], take);
      n += take;
    }
  }
  toChanges(row.data(), cur, width);
  return kFaxLineOk;
}

// A byte below 0xC0 gives one row byte, its inverse; 0xC0 + n followed by a byte gives n copies of
// that byte inverted, so 0xC5 0x00 gives five 0xFF bytes and 0xC0 consumes two bytes for nothing.
int faxDecodeByteRunLine(const uint8_t* data, int64_t fill, int64_t& pos, uint32_t* cur, int width) {
  const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
  // For width 1730, bytes is 217 and coded 216.
  const size_t coded = static_cast<size_t>(width) / 8;  // a last partial byte is not coded
  std::vector<uint8_t>& row = rowScratch(bytes);
  // Clears the scratch so the uncoded partial last byte is zero rather than left over from an
  // earlier row.
  std::memset(row.data(), 0, bytes);
  size_t n = 0;
  while (n < coded) {
    if (pos < 0 || pos >= fill) {
      FaxChangeWriter{cur, static_cast<uint32_t>(width)}.close();
      return kFaxLineEnd;
    }
    const uint8_t b = data[pos++];
    if (b >= 0xC0) {
      if (pos >= fill) {
        FaxChangeWriter{cur, static_cast<uint32_t>(width)}.close();
        return kFaxLineEnd;
      }
      const size_t take = std::min<size_t>(b - 0xC0u, coded - n);
      std::memset(row.data() + n, static_cast<uint8_t>(~data[pos++]), take);
      n += take;
    } else {
      row[n++] = static_cast<uint8_t>(~b);
    }
  }
  toChanges(row.data(), cur, width);
  return kFaxLineOk;
}

}  // namespace codec
