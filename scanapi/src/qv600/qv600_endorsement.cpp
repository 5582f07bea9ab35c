// Endorsement printing on the QV600 line: a BMP file, a fixed text, or a batch text whose counter moves
// with every document, sent as a string or rendered on the endorsement canvas as a 1-bit bitmap.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/endorsement.h"
#include "imaging/image_writers.h"
#include "platform/byte_order.h"
#include "platform/paths.h"
#include "zarn/api_state.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/qv600_services.h"
#include "zarn/qv800.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

using platform::bytes::GetLe16;
using platform::bytes::GetLe32;

// Room for the formatted batch text: 135 characters and the terminator; longer output is cut.
constexpr size_t kBatchTextRoom = 136;

// The batch being printed. The counter is the value printed next and moves by `step` per document,
// and the text-height-to-font fields matter only when batchPrintActive is 2.
struct BatchState {
  std::string templ;  // checked: at most one integer conversion, under kBatchTemplateRoom bytes
  int counter = 0;
  int step = 0;
  // Used as stored, whereas single prints from funcQV600PrintString and funcQV600PrintBMP add 200
  // to their position.
  int position = 0;
  int flags = 0;
  bool wrapOn = false;
  // With wrapOn set, the counter value that, once reached or passed, is replaced by wrapRestart.
  int wrapLimit = 0;
  int wrapRestart = 0;
  // The value formatted by the latest BatchPrintString, read back by funcGetBatchPrintCounter.
  int lastPrinted = 0;
  int textHeight = 0;
  int xOffset = 0;
  int yOffset = 0;
  int bold = 0;
  int italic = 0;
  std::string font;
};

// The state is shared with the polling thread, which prints the next text after an early scan.
std::mutex g_mutex;
// Every access goes through g_mutex.
BatchState g_batch;

int Index() {
  return Qv600().connection.load();
}

// 0 when `templ` holds at most one conversion and that one formats an int; -102 otherwise.
int CheckTemplate(const std::string& templ) {
  // Worked cases: "No. %05d" has one conversion and passes; "%d/%d" has two. "%s", "%ld" and "%*d"
  // each stop on a character outside the accepted set, a trailing "%" runs off the end, and "%%"
  // is a literal that counts for nothing.
  int conversions = 0;
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != '%') continue;
    // The increment steps past the '%' to the character after it.
    if (++i < templ.size() && templ[i] == '%') continue;
    while (i < templ.size() && std::strchr("-+ 0#", templ[i]) != nullptr) ++i;
    while (i < templ.size() && templ[i] >= '0' && templ[i] <= '9') ++i;
    if (i < templ.size() && templ[i] == '.') {
      ++i;
      while (i < templ.size() && templ[i] >= '0' && templ[i] <= '9') ++i;
    }
    if (i >= templ.size() || std::strchr("diouxX", templ[i]) == nullptr) return kBadParameter;
    ++conversions;
  }
  return conversions <= 1 ? 0 : kBadParameter;
}

// The template with the counter, cut to the text buffer.
std::string Format(const BatchState& b, int counter) {
  char text[kBatchTextRoom];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A checked template takes one int argument or none, so passing the counter is enough either
  // way.
  std::snprintf(text, sizeof text, b.templ.c_str(), counter);
#pragma GCC diagnostic pop
  return text;
}

// A start's template, cut to `cut` characters and checked: 0, or the code that refuses it.
int CutTemplate(const char* templ, size_t cut, std::string* out) {
  // The cut comes before the check, so a cut through a conversion, such as "No.%0" left from
  // "No.%05d", is refused.
  std::string t(templ, std::min(std::strlen(templ), cut));
  // The template must stay below kBatchTemplateRoom bytes after the cut.
  if (t.size() >= kBatchTemplateRoom) return kStringTooLong;
  if (int r = CheckTemplate(t); r != 0) return r;
  *out = std::move(t);
  return 0;
}

void KeepTemplate(std::string templ) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_batch.templ = std::move(templ);
}

// Runs before any template check, so even a refused or stopping call resets the counter, step and
// position; only the low 8 bits of the flags are kept.
void StoreStart(int position, int flags, int start, int step) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_batch.counter = start;
  g_batch.step = step;
  g_batch.position = position;
  g_batch.flags = flags & 0xFF;
}

// Clears the print; `alwaysOff` ends batch printing even when the device refused.
int StopPrinting(int position, int flags, bool alwaysOff) {
  // Sending an empty string is the clearing request; setting batchPrintActive to 0 ends batch
  // printing.
  const bool ok = Qv6().QV6StringToPrint(Index(), "", 0, position, flags | 1) != 0;
  if (ok || alwaysOff) Qv600().batchPrintActive = 0;
  return ok ? 0 : Qv6MappedError();
}

}  // namespace

// Worked case: a 1-bit image with a 40-byte header has its bits at 54 + 4 × 2 = 62. At width 100
// each row takes ((100 + 31) / 32) × 4 = 16 bytes, so height 50 needs 800 bytes after offset 62,
// 862 in all. The bits are taken to follow a full palette of 2^bits entries; the offset in the
// file header is not read.
int ParseEndorsementBmp(std::span<const uint8_t> bytes, EndorsementBmp* out) {
  if (bytes.empty()) return kFileIoError;
  // An empty read is a file error, while a short or non-"BM" one is a bitmap error; 26 bytes cover
  // the smaller header's fields.
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') return kOpenBmpError;
  const uint32_t header = GetLe32(&bytes[14]);
  int64_t width = 0, height = 0;
  unsigned bits = 0;
  size_t offset = 0;
  // A 40-byte header needs 54 bytes, so that the bit count at bytes 28-29 lies inside them.
  if (header == 40 && bytes.size() >= 54) {
    width = static_cast<int32_t>(GetLe32(&bytes[18]));
    height = static_cast<int32_t>(GetLe32(&bytes[22]));
    bits = GetLe16(&bytes[28]);
    // Counts above 16 are refused before the shift, which also limits the palette size, so 24- and
    // 32-bit images are rejected.
    if (bits > 16) return kOpenBmpError;
    offset = 54 + 4 * (size_t{1} << bits);
  } else if (header == 12) {
    width = GetLe16(&bytes[18]);
    height = GetLe16(&bytes[20]);
    bits = GetLe16(&bytes[24]);
    if (bits > 16) return kOpenBmpError;
    offset = 26 + 3 * (size_t{1} << bits);
  } else {
    return kOpenBmpError;
  }
  // The library reads width x height pixels from the bits: they must all lie in what was read.
  if (width <= 0 || height <= 0 || bits == 0) return kOpenBmpError;
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // The offset is checked first and the size is then compared against what remains after it, so
  // the subtraction cannot wrap.
  if (offset > bytes.size() || stride * static_cast<size_t>(height) > bytes.size() - offset)
    return kOpenBmpError;
  out->bitsOffset = offset;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  return 0;
}

// A null or empty name clears the print and returns 0. Otherwise the scanner status is checked
// before the file is opened, and a print that is sent returns 1. The bitmap goes out with 200
// added to the position and bit 0 of the flags set.
int funcQV600PrintBMP(const char* file, int position, int flags) {
  if (file == nullptr || file[0] == '\0') {
    if (Qv6().QV6SetBmpToPrint(Index(), nullptr, 0, 0, 0, 1) == 0) return Qv6MappedError();
    return 0;
  }
  if (int r = funcGetStatus(Index()); r < 0) return r;
  char name[256];
  if (imaging::funcCutFileName(file, name, sizeof name) < 0) return kOpenBmpError;
  std::ifstream in(platform::ToPosixPath(name), std::ios::binary);
  if (!in) return kOpenBmpError;
  // At most kBmpPrintBuffer bytes are read; the pixels of a larger file must still fit in that
  // part for the parse to pass.
  std::vector<uint8_t> buffer(kBmpPrintBuffer);
  in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  // Cut to the bytes actually read, so the parse bounds are those of the data held.
  buffer.resize(static_cast<size_t>(in.gcount()));
  EndorsementBmp bmp;
  if (int r = ParseEndorsementBmp(buffer, &bmp); r != 0) return r;
  if (Qv6().QV6SetBmpToPrint(Index(), buffer.data() + bmp.bitsOffset, bmp.width, bmp.height, position + 200,
                             flags | 1) == 0) {
    return Qv6MappedError();
  }
  return 1;
}

// A null text sends the clearing request and returns 0 whatever the device answers; an empty text
// returns 0 without reaching the device.
int funcQV600PrintString(const char* text, int position, int flags) {
  if (text == nullptr) {
    Qv6().QV6StringToPrint(Index(), "", 0, position, flags | 1);
    return 0;
  }
  if (text[0] == '\0') return 0;
  if (int r = funcGetStatus(Index()); r < 0) return r;
  if (Qv6().QV6StringToPrint(Index(), text, static_cast<int>(std::strlen(text)), position + 200, flags | 1) ==
      0) {
    return Qv6MappedError();
  }
  return 1;
}

namespace {

// Routes the Qv600Printers calls to the single-print functions; InstallEndorsementPrinters hands
// over this one instance.
class EndorsementPrinters final : public Qv600Printers {
 public:
  int PrintString(const char* text, int value, int flag) override {
    return funcQV600PrintString(text, value, flag);
  }
  int PrintBmp(const char* file, int value, int flag) override {
    return funcQV600PrintBMP(file, value, flag);
  }
};
EndorsementPrinters g_endorsementPrinters;

}  // namespace

void InstallEndorsementPrinters() {
  InstallQv600Printers(&g_endorsementPrinters);
}

// Worked case: start 10, step 5 and template "No.%d" print "No.10" at once, the counter moves to
// 15, and funcGetBatchPrintCounter reports 10. The template is not cut, so a long one fails the
// room check. An empty one stops batch printing even when the device refuses.
int funcQV600BatchPrintString(const char* templ, int position, int flags, int start, int step) {
  StoreStart(position, flags, start, step);
  if (templ == nullptr || templ[0] == '\0') return StopPrinting(position, flags, true);
  std::string t;
  if (int r = CutTemplate(templ, std::string::npos, &t); r != 0) return r;
  // A start the scanner refuses keeps the template in use.
  if (int r = funcGetStatus(Index()); r < 0) return r;
  KeepTemplate(std::move(t));
  SetBatchPrinter(&BatchPrintString);
  Qv600().batchPrintActive = 1;
  return BatchPrintString(1);
}

// Differs from funcQV600BatchPrintString in three ways: the template is cut to 99 characters, a
// refused stop leaves batch printing on, and a non-empty font selects the bitmap mode,
// batchPrintActive 2. The text settings are stored either way; without a font the earlier font is
// kept but not used.
int VEKBatchPrintBMP(const char* templ, int position, int flags, int start, int step, int textHeight,
                     int xOffset, int yOffset, int bold, int italic, const char* font) {
  TraceAt(2, "VEKBatchPrintBMP(%.120s,%d,%d,%d,%d)", templ != nullptr ? templ : "", position, flags, start,
          step);
  TraceAt(2, "TextHeight %d, Off %d,%d, Bold %d, Italic %d, Font %.200s", textHeight, xOffset, yOffset, bold,
          italic, font != nullptr ? font : "");
  StoreStart(position, flags, start, step);
  if (templ == nullptr || templ[0] == '\0') return StopPrinting(position, flags, false);
  // A long template is cut to 99 characters in the back-end's own copy.
  std::string t;
  if (int r = CutTemplate(templ, 99, &t); r != 0) return r;
  // A start the scanner refuses keeps the template in use.
  if (int r = funcGetStatus(Index()); r < 0) return r;
  KeepTemplate(std::move(t));
  const bool bitmap = font != nullptr && font[0] != '\0';
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_batch.textHeight = textHeight;
    g_batch.xOffset = xOffset;
    g_batch.yOffset = yOffset;
    g_batch.bold = bold;
    g_batch.italic = italic;
    // The font name is cut to 511 characters.
    if (bitmap) g_batch.font.assign(font, std::min<size_t>(std::strlen(font), 511));
  }
  SetBatchPrinter(&BatchPrintString);
  Qv600().batchPrintActive = bitmap ? 2 : 1;
  return BatchPrintString(1);
}

// Equal values turn wrapping off. Worked case: step 1, limit 100 and restart 1 print 98, 99, then
// 1, because reaching 100 already restarts, so the limit itself is never printed.
int funcSetBatchPrintWrap(int limit, int restart) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (limit == restart) {
    g_batch.wrapOn = false;
    return 0;
  }
  g_batch.wrapOn = true;
  g_batch.wrapLimit = limit;
  g_batch.wrapRestart = restart;
  return 0;
}

// This is the value last printed, not the next one.
int funcGetBatchPrintCounter() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_batch.lastPrinted;
}

// The state is copied under the lock and the device is called without it. Mode 1 advances the
// counter with wrapping, mode -1 moves it back one step, and any other mode leaves it, so the same
// value prints again. Returns 1 when sent, kAllocError when no bitmap is produced, or the mapped
// device error.
int BatchPrintString(int mode) {
  BatchState b;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Recorded before the device call, so a refused print still counts as printed for
    // funcGetBatchPrintCounter.
    g_batch.lastPrinted = g_batch.counter;
    b = g_batch;
    if (mode == 1) {
      g_batch.counter += g_batch.step;
      if (g_batch.wrapOn) {
        const bool wrap =
            g_batch.step < 0 ? g_batch.counter <= g_batch.wrapLimit : g_batch.counter >= g_batch.wrapLimit;
        if (wrap) g_batch.counter = g_batch.wrapRestart;
      }
    } else if (mode == -1) {
      // Moving back is never wrapped.
      g_batch.counter -= g_batch.step;
    }
  }
  const std::string text = Format(b, b.lastPrinted);
  TraceAt(2, "BatchPrintString %s", text.c_str());
  const int active = Qv600().batchPrintActive.load();
  if (active == 2) {
    const int model = Api().scannerModel;
    imaging::CheckEndorsementStart(model, 1200);
    // With this italic value the text is drawn upright and a zero stretch is applied after it.
    if (b.italic == 4660) {
      imaging::CheckEndorsementText(model, b.textHeight, b.xOffset, b.yOffset, b.bold, 0, b.font.c_str(),
                                    text.c_str());
      imaging::CheckEndorsementStretch(0);
    } else {
      imaging::CheckEndorsementText(model, b.textHeight, b.xOffset, b.yOffset, b.bold, b.italic,
                                    b.font.c_str(), text.c_str());
    }
    std::optional<imaging::DibBlock> dib = imaging::CheckEndorsementEndhDIB(model);
    // The bitmap needs at least its 48-byte head; width and height are read from that head, and
    // the bits follow it.
    if (!dib || dib->Size() < 48) return kAllocError;
    const auto bytes = dib->Bytes();
    const int width = GetLe16(bytes.data() + 4);
    const int height = GetLe16(bytes.data() + 8);
    // Position and flags go out as stored, with no 200 added and no bit forced.
    if (Qv6().QV6SetBmpToPrint(Index(), bytes.data() + 48, width, height, b.position, b.flags) == 0) {
      return Qv6MappedError();
    }
    return 1;
  }
  if (Qv6().QV6StringToPrint(Index(), text.c_str(), static_cast<int>(text.size()), b.position, b.flags) ==
      0) {
    return Qv6MappedError();
  }
  return 1;
}

// Wrapping, template, font and counters all return to their defaults.
void ResetEndorsementForTests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_batch = BatchState{};
}

}  // namespace zarn
