// JPEG marker segment parsing (ITU-T T.81 B.2, Figure 5 zig-zag order; JFIF 1.02 APP0; Adobe APP14).
#include "codec/jpeg/decoder/jpeg_markers.h"

#include <cstring>

#include "codec/jpeg/decoder/jpeg_error.h"
#include "codec/jpeg/decoder/jpeg_zigzag.h"

namespace codec::jpeg::decoder {
namespace {

// Reads the big-endian 16-bit value at `off` bytes past the window position; bytes 0x01 0x2C give
// 300.
uint16_t Be16(const InputWindow& win, size_t off) {
  return static_cast<uint16_t>((win.At(off) << 8) | win.At(off + 1));
}

// Makes the whole segment (marker, length and body) available; returns its length field.
// Segments that must be held whole are limited to one chunk.
uint16_t HoldSegment(InputWindow& win) {
  // Offsets count from the marker's 0xFF: the marker is at 0-1, the length at 2-3, and the body
  // follows. The length counts its own two bytes but not the marker, so the segment spans 2 + len
  // bytes, which is why any len below 2 is refused.
  if (!win.Ensure(4)) Fail(kErrTruncated);
  uint16_t len = Be16(win, 2);
  if (len < 2 || len > InputWindow::kChunk) Fail(kErrTruncated);
  if (!win.Ensure(2u + len)) Fail(kErrTruncated);
  return len;
}

// Moves the window past one marker segment without keeping it whole, so the body may be larger
// than a chunk.
void SkipSegment(InputWindow& win) {
  if (!win.Ensure(2)) Fail(kErrTruncated);
  // With 0xFF 0xFF, the first byte is fill. Only it is dropped, and the next call finds the marker
  // at the second byte.
  if (win.At(1) == 0xFF) {  // fill byte before a marker
    win.Advance(1);
    return;
  }
  if (!win.Ensure(4)) Fail(kErrTruncated);
  uint16_t len = Be16(win, 2);
  if (len < 2) Fail(kErrTruncated);
  win.Advance(4);
  size_t remaining = len - 2u;
  // Skips whatever body is buffered, then restarts the window for more. A body that ends before
  // `remaining` reaches zero fails as truncated.
  while (remaining) {
    size_t step = remaining < win.available() ? remaining : win.available();
    win.Advance(step);
    remaining -= step;
    if (remaining && win.Restart() == 0) Fail(kErrTruncated);
  }
}

// Fields: precision at 4, height at 5-6, width at 7-8, component count at 9, then three bytes per
// component from 10. A length of 8 covers everything up to the count.
void ReadFrame(JpegHeaders& hdr, InputWindow& win, bool progressive, bool info_only) {
  uint16_t len = HoldSegment(win);
  if (len < 8) Fail(kErrTruncated);
  // In info_only mode a later frame is read again and its dimensions overwrite the earlier ones
  // instead of failing.
  if (!info_only && (hdr.flags & kFlagFrame)) Fail(kErrUnsupported);  // a second frame
  uint8_t precision = win.At(4);
  uint16_t height = Be16(win, 5);
  uint16_t width = Be16(win, 7);
  uint8_t ncomp = win.At(9);
  // The decoder keeps three component slots and 8-bit samples; a frame of height 0 would need a DNL
  // segment, which this reader does not follow.
  if (precision != 8 || ncomp == 0 || ncomp > kMaxComponents || width == 0 || height == 0) {
    Fail(kErrUnsupported);
  }
  // Each component adds three bytes, so three components need a length of at least 8 + 9 = 17.
  if (len < 8u + 3u * ncomp) Fail(kErrTruncated);
  hdr.precision = precision;
  hdr.height = height;
  hdr.width = width;
  hdr.ncomp = ncomp;
  hdr.progressive = progressive;
  // In info_only mode only the frame dimensions are taken; the component table is left as it was.
  if (!info_only) {
    for (int i = 0; i < ncomp; ++i) {
      JpegComponent c;
      c.id = win.At(10 + 3 * i);
      // The sampling byte holds h in the high nibble and v in the low one. For example, 0x21 gives
      // h 2 and v 1.
      c.h = win.At(11 + 3 * i) >> 4;
      c.v = win.At(11 + 3 * i) & 15;
      c.tq = win.At(12 + 3 * i);
      if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) Fail(kErrUnsupported);
      hdr.comp[i] = c;
    }
    // A single-component frame is always coded non-interleaved, one block per MCU (T.81 A.2.2),
    // whatever sampling factors it declares.
    if (ncomp == 1) hdr.comp[0].h = hdr.comp[0].v = 1;
  }
  hdr.flags |= kFlagFrame;
  win.Advance(2u + len);
}

// One DHT segment may define several tables back to back. Each has a class/id byte, 16 code counts
// by length, and then `count` symbol values. An existing table slot is rebuilt in place.
void ReadHuffman(JpegHeaders& hdr, InputWindow& win) {
  uint16_t len = HoldSegment(win);
  size_t off = 4;
  size_t end = 2u + len;
  while (off < end) {
    if (end - off < 17) Fail(kErrHuffCount);
    uint8_t tc = win.At(off) >> 4;
    uint8_t th = win.At(off) & 15;
    if (tc > 1 || th > 1) Fail(kErrHuffClass);
    uint8_t bits[16];
    unsigned count = 0;
    for (int i = 0; i < 16; ++i) {
      bits[i] = win.At(off + 1 + i);
      count += bits[i];
    }
    if (count > 256) Fail(kErrHuffTooMany);
    // Checks that the symbol values lie inside the segment. BuildHuffTable then reads them
    // straight from the window buffer, which HoldSegment made contiguous.
    if (17u + count > end - off) Fail(kErrHuffCount);
    auto& slot = tc == 0 ? hdr.dc[th] : hdr.ac[th];
    if (!slot) slot = std::make_unique<HuffTable>();
    BuildHuffTable(*slot, tc, th, bits, win.data() + win.pos() + off + 17);
    off += 17u + count;
  }
  hdr.flags |= kFlagDht;
  win.Advance(end);
}

// Tables follow one another: a precision/id byte, then 64 entries of one byte (pq 0) or two bytes
// (pq 1), which makes 65 or 129 bytes in all.
void ReadQuant(JpegHeaders& hdr, InputWindow& win) {
  uint16_t len = HoldSegment(win);
  size_t off = 4;
  size_t end = 2u + len;
  while (off < end) {
    uint8_t pq = win.At(off) >> 4;
    uint8_t tq = win.At(off) & 15;
    if (tq > 3 || pq > 1) Fail(kErrQuantId);
    size_t size = pq ? 129 : 65;
    if (size > end - off) Fail(kErrQuantLength);
    auto& slot = hdr.quant[tq];
    if (!slot) slot = std::make_unique<JpegQuantTable>();
    slot->id = tq;
    slot->precision = pq;
    for (int k = 0; k < 64; ++k) {
      uint16_t v = pq ? Be16(win, off + 1 + 2 * k) : win.At(off + 1 + k);
      // Entries arrive in zig-zag order. They are stored through kZigzag so that q[] is in natural
      // row-major order.
      slot->q[kZigzag[k]] = v;
    }
    off += size;
  }
  hdr.flags |= kFlagDqt;
  win.Advance(end);
}

void ReadScan(JpegHeaders& hdr, InputWindow& win, bool info_only) {
  // This returns without consuming anything, so the window stays on the SOS marker.
  if (info_only) {
    hdr.flags |= kFlagScan;
    return;
  }
  if (!(hdr.flags & kFlagFrame)) Fail(kErrNoFrame);
  uint16_t len = HoldSegment(win);
  if (len < 3) Fail(kErrTruncated);
  uint8_t ns = win.At(4);
  if (ns == 0) Fail(kErrScanComponent);
  if (ns > kMaxComponents) Fail(kErrScanParams);
  // The length is 2 (itself) + 1 (Ns) + 2 per component + 3 (Ss, Se, Ah/Al). One component gives
  // exactly 8.
  if (len != 6u + 2u * ns) Fail(kErrScanParams);
  JpegScan scan;
  scan.ns = ns;
  // Marks are cleared first so that only the components named by this scan are left with in_scan
  // set.
  for (int i = 0; i < hdr.ncomp; ++i) hdr.comp[i].in_scan = false;
  for (int j = 0; j < ns; ++j) {
    uint8_t id = win.At(5 + 2 * j);
    int found = -1;
    for (int i = 0; i < hdr.ncomp; ++i) {
      if (hdr.comp[i].id == id) {
        found = i;
        break;
      }
    }
    if (found < 0) Fail(kErrNoFrame);
    // The mask has one bit per frame component index, so a component listed twice in one scan is
    // refused.
    if (scan.mask & (1u << found)) Fail(kErrScanParams);  // a component named twice
    scan.mask = static_cast<uint8_t>(scan.mask | (1u << found));
    scan.comp[j] = static_cast<uint8_t>(found);
    JpegComponent& c = hdr.comp[found];
    c.td = win.At(6 + 2 * j) >> 4;
    c.ta = win.At(6 + 2 * j) & 15;
    c.in_scan = true;
  }
  size_t p = 5u + 2u * ns;
  scan.ss = win.At(p);
  scan.se = win.At(p + 1);
  scan.ah = win.At(p + 2) >> 4;
  scan.al = win.At(p + 2) & 15;
  hdr.scan = scan;
  hdr.flags |= kFlagScan;
  win.Advance(2u + len);
}

// Both DNL and DRI are read as a fixed 6-byte segment. The value at offset 4 becomes
// restart_interval, and the length field is not checked.
void ReadRestartInterval(JpegHeaders& hdr, InputWindow& win) {
  if (!win.Ensure(6)) Fail(kErrTruncated);
  hdr.restart_interval = Be16(win, 4);
  hdr.flags |= kFlagDri;
  win.Advance(6);
}

// The flag is set for any APP0. Only the "JFIF\0" form is parsed: units at offset 11 and the X
// density at 12-13.
void ReadApp0(JpegHeaders& hdr, InputWindow& win) {
  hdr.flags |= kFlagApp0;
  if (!win.Ensure(4)) Fail(kErrTruncated);
  uint16_t len = Be16(win, 2);
  if (len >= 12 && win.Ensure(14) && win.At(4) == 'J' && win.At(5) == 'F' && win.At(6) == 'I' &&
      win.At(7) == 'F' && win.At(8) == 0) {
    uint8_t units = win.At(11);
    uint32_t x = Be16(win, 12);
    // Units 2 are dots per centimetre, converted to dots per inch. For example, 118 becomes 118 *
    // 254 / 100 = 299. Other units keep their raw value.
    if (units == 2) x = x * 254 / 100;
    hdr.density_dpi = static_cast<uint16_t>(x > 0xFFFF ? 0xFFFF : x);
    hdr.jfif = true;
  }
  SkipSegment(win);
}

// Adobe's APP14: "Adobe", version, two flag words, then the colour transform its writer applied.
void ReadApp14(JpegHeaders& hdr, InputWindow& win) {
  if (!win.Ensure(4)) Fail(kErrTruncated);
  uint16_t len = Be16(win, 2);
  // A length of 14 covers "Adobe" (5 bytes), the version (2), two flag words (4) and the transform
  // byte (1), plus the length itself.
  if (len >= 14 && win.Ensure(16) && win.At(4) == 'A' && win.At(5) == 'd' && win.At(6) == 'o' &&
      win.At(7) == 'b' && win.At(8) == 'e') {
    hdr.adobe_transform = win.At(15);
  }
  SkipSegment(win);
}

}  // namespace

// Walks markers from the current position up to EOI or SOS. It appends every COM body to `buf`,
// NUL-terminated, and returns the number of bytes kept. Bytes that did not fit are counted into
// *dropped, capped at 0xFFFF. With size 10 and a 15-byte comment, it stores 9 bytes and drops 6.
size_t ReadComments(InputWindow& win, char* buf, size_t size, uint16_t* dropped) {
  size_t stored = 0;
  uint64_t lost = 0;
  if (size) buf[0] = 0;
  try {
    for (;;) {
      if (!win.Ensure(2)) break;
      if (win.At(0) != 0xFF || win.At(1) == 0) FindMarker(win);
      const int m = win.At(1);
      if (m == 0xD9 || m == 0xDA) break;
      // SOI, TEM and RST0-7 are bare two-byte markers.
      if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a segment
        win.Advance(2);
        continue;
      }
      if (m != 0xFE) {
        SkipSegment(win);
        continue;
      }
      if (!win.Ensure(4)) break;
      const uint16_t len = Be16(win, 2);
      if (len < 2) break;
      win.Advance(4);
      size_t remaining = len - 2u;
      while (remaining) {
        if (win.available() == 0 && win.Restart() == 0) Fail(kErrTruncated);
        size_t step = remaining < win.available() ? remaining : win.available();
        // One byte is reserved for the terminator. When size is 0, nothing is stored and every
        // byte counts as dropped.
        size_t room = size > stored + 1 ? size - stored - 1 : 0;
        size_t take = step < room ? step : room;
        if (take) std::memcpy(buf + stored, win.data() + win.pos(), take);
        stored += take;
        lost += step - take;
        if (size) buf[stored] = 0;
        win.Advance(step);
        remaining -= step;
      }
    }
  } catch (const JpegError&) {
    // A damaged or truncated stream ends the walk; what was collected stays.
  }
  if (dropped) *dropped = static_cast<uint16_t>(lost > 0xFFFF ? 0xFFFF : lost);
  return stored;
}

// Skips to the next 0xFF that is followed by a non-zero byte; 0xFF 0x00 is stuffed data. Chunks
// are refilled until one is found, and failing to get more fails as truncated.
void FindMarker(InputWindow& win) {
  for (;;) {
    const uint8_t* d = win.data();
    size_t i = win.pos();
    size_t fill = win.fill();
    for (; i + 1 < fill; ++i) {
      if (d[i] == 0xFF && d[i + 1] != 0) {
        win.SetPos(i);
        return;
      }
    }
    // Keep a trailing 0xFF: its marker byte may come with the next chunk.
    win.SetPos(i < fill && d[i] == 0xFF ? i : fill);
    if (win.Refill() == 0) Fail(kErrTruncated);
  }
}

// Handles one marker at or after the window position and returns its code. Most segments are
// consumed; in info_only mode SOS is left in place.
int NextMarker(JpegHeaders& hdr, InputWindow& win, bool info_only) {
  if (!win.Ensure(2)) Fail(kErrTruncated);
  if (win.At(0) != 0xFF || win.At(1) == 0) FindMarker(win);
  int m = win.At(1);
  switch (m) {
    case 0xD8:
      hdr.flags |= kFlagSoi;
      win.Advance(2);
      break;
    case 0xD9:
      hdr.flags |= kFlagEoi;
      win.Advance(2);
      break;
    case 0xC0:
    case 0xC2:
      ReadFrame(hdr, win, m == 0xC2, info_only);
      break;
    // These are the remaining T.81 frame types (extended, lossless, differential, arithmetic) and
    // DHP, none of which this decoder takes.
    case 0xC1:
    case 0xC3:
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF:
    case 0xDE:
      Fail(kErrUnsupported);
    case 0xC4:
      if (info_only) {
        SkipSegment(win);
      } else {
        ReadHuffman(hdr, win);
      }
      break;
    case 0xDB:
      if (info_only) {
        SkipSegment(win);
      } else {
        ReadQuant(hdr, win);
      }
      break;
    case 0xDA:
      ReadScan(hdr, win, info_only);
      break;
    case 0xDC:
    case 0xDD:
      ReadRestartInterval(hdr, win);
      break;
    case 0xE0:
      ReadApp0(hdr, win);
      break;
    case 0xEE:
      ReadApp14(hdr, win);
      break;
    // A restart marker is only valid inside entropy-coded data, so meeting one here is an error.
    case 0xD0:
    case 0xD1:
    case 0xD2:
    case 0xD3:
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xD7:
      Fail(kErrUnexpectedRestart);
    // APPn other than 0 and 14, COM, and unknown markers are skipped unread.
    default:
      SkipSegment(win);
      break;
  }
  return m;
}

void CheckColourSpace(const JpegHeaders& hdr) {
  // As libjpeg reads the markers: a JFIF APP0 means YCbCr whatever an Adobe marker says.
  if (hdr.ncomp == 3 && hdr.adobe_transform == 0 && !hdr.jfif) Fail(kErrUnsupported);
}

void ParseToScan(JpegHeaders& hdr, InputWindow& win) {
  // The scan flag is cleared so that an earlier scan cannot end the loop before this call reaches
  // a new SOS.
  hdr.flags = static_cast<uint16_t>(hdr.flags & ~kFlagScan);
  for (;;) {
    int m = NextMarker(hdr, win, false);
    if (hdr.flags & kFlagScan) return;
    // EOI before any SOS fails. Otherwise the loop returns with the window just past the SOS
    // header.
    if (m == 0xD9) Fail(kErrEoiBeforeFrame);
  }
}

}  // namespace codec::jpeg::decoder
