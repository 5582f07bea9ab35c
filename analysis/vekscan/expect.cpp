// The expected-code-line table, the endorsement settings and the small services of the verified scan.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "analysis/services.h"
#include "analysis/vekscan/vekscan.h"
#include "imaging/image_record.h"
#include "platform/paths.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"

namespace analysis::vekscan {
namespace {

// The longest routing or account text the setter accepts; the 16-character fields keep one byte
// for the NUL.
constexpr size_t kFieldChars = 15;
// The two placeholders differ in length (ten against nine), so an entry that was sized but never
// set stays distinguishable from one whose routing was refused.
constexpr char kSizedRouting[] = "==========";   // a freshly sized table
constexpr char kDefaultRouting[] = "=========";  // a refused routing text, as the INI reader's default

// Not owned. While it is null, the endorsement parameter is read from the current services and is
// never written.
ScanCalls* g_calls = nullptr;
// Index 0 holds the front endorsement (side bit 1) and index 1 the rear (side bit 2).
VEKScanEndorsement g_endorsements[2];

// The caller builds the text even when tracing is off; only the logging is skipped.
void Trace(const std::string& text) {
  Services& s = CurrentServices();
  if (s.iApiTraceLevel() != 0) s.funcLogMessage(text);
}

// An empty text is always found, so an entry whose routing and account are both empty matches any
// line.
bool Contains(std::string_view line, const char* text) {
  return line.find(text) != std::string_view::npos;
}

// One difference over the line's first 11 characters after its leading blanks.
bool OneDifference(std::string_view line, const char* routing) {
  // Example: "  T111000025T 1U" against "T11100X025T" skips two blanks and compares 11 characters,
  // finding one difference ('0' against 'X'), so the result is true. The loop stops at a second
  // difference, which leaves compared below 11.
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  line.remove_prefix(start);
  int differences = 0;
  size_t compared = 0;
  for (; compared < 11 && compared < line.size() && differences < 2; ++compared) {
    differences += line[compared] != routing[compared];
  }
  return compared == 11 && differences == 1;
}

// Copies at most 15 characters and always terminates; setter callers check the length first, so
// truncation only affects the constant placeholders.
void CopyField(char (&field)[16], const char* text) {
  const size_t n = strnlen(text, sizeof field - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// A null source stores an empty field, and longer text is cut to N-1 characters; for example, a
// 400-character format in a 256-byte field keeps 255.
template <size_t N>
void CopyBounded(char (&dst)[N], const char* src) {
  const size_t n = src == nullptr ? 0 : strnlen(src, N - 1);
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

// Only the pointer is stored, so the calls object must outlive every scan and endorsement call
// that uses it.
void InstallScanCalls(ScanCalls* calls) {
  g_calls = calls;
}
ScanCalls* InstalledScanCalls() {
  return g_calls;
}

// With nothrow new, a failed allocation gives a null pointer instead of an exception, so callers
// must check the result.
std::unique_ptr<uint8_t[]> ScanCalls::Allocate(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

// Takes two passes in table order. First comes an exact match, where both routing and account
// occur anywhere in the line; then a fallback allowing one differing character, only for entries
// with an empty account and an 11-character routing. A null line counts as empty.
int VEKScanExpectFind(const char* codeLine) {
  const std::string_view line = codeLine != nullptr ? codeLine : "";
  Trace("VEKScanExpectFind [" + std::string(line) + "]");
  const auto entries = zarn::VEKScanExpectTable().Entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const zarn::VEKScanExpectEntry& e = entries[i];
    // strnlen is bounded by the field size, so an unterminated field cannot be read past its end.
    const std::string routing(e.Routing, strnlen(e.Routing, sizeof e.Routing));
    const std::string account(e.Accout, strnlen(e.Accout, sizeof e.Accout));
    if (Contains(line, routing.c_str()) && Contains(line, account.c_str())) {
      Trace("Index " + std::to_string(i) + " [" + routing + "]");
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const zarn::VEKScanExpectEntry& e = entries[i];
    if (e.Accout[0] != '\0' || strnlen(e.Routing, sizeof e.Routing) != 11) continue;
    if (OneDifference(line, e.Routing)) {
      Trace("FindErrorIndex " + std::to_string(i) + " [" + std::string(e.Routing, 11) + "]");
      return static_cast<int>(i);
    }
  }
  return -1;
}

// k is 1-based. A count or k out of range returns before the table is touched. A count different
// from the current one rebuilds every entry as a placeholder and drops earlier settings, while the
// same count keeps them.
int VEKScanExpectSet(int count, int k, const char* routing, const char* account, int threshold, int min,
                     int contrast, int options) {
  if (count < 0 || count > zarn::kMaxExpectEntries || k < 1 || k > count) return zarn::kBadParameter;
  zarn::ExpectTable& table = zarn::VEKScanExpectTable();
  if (count != table.Count()) {
    table.Clear();
    try {
      zarn::VEKScanExpectEntry sized{};
      CopyField(sized.Routing, kSizedRouting);
      // If the allocation fails the table is left empty, not half built.
      table.Replace(std::vector<zarn::VEKScanExpectEntry>(static_cast<size_t>(count), sized));
    } catch (const std::bad_alloc&) {
      table.Clear();
      return zarn::kAllocError;
    }
  }
  // Each bad field is replaced by a default and stored anyway; the result reports kBadParameter
  // while the other fields are still written.
  int result = 0;
  zarn::VEKScanExpectEntry& e = table.MutableEntries()[static_cast<size_t>(k - 1)];
  // Reading up to 16 characters is enough to detect a text over 15. An empty routing is refused,
  // but an empty account is allowed.
  if (routing == nullptr || routing[0] == '\0' || strnlen(routing, kFieldChars + 1) > kFieldChars) {
    CopyField(e.Routing, kDefaultRouting);
    result = zarn::kBadParameter;
  } else {
    CopyField(e.Routing, routing);
  }
  if (account == nullptr || strnlen(account, kFieldChars + 1) > kFieldChars) {
    CopyField(e.Accout, "");
    result = zarn::kBadParameter;
  } else {
    CopyField(e.Accout, account);
  }
  if (threshold < 1 || threshold > 3) {
    threshold = 1;
    result = zarn::kBadParameter;
  }
  if (min < 0 || min > 255) {
    min = 0;
    result = zarn::kBadParameter;
  }
  e.Threshold = threshold;
  e.Min = min;
  e.Options = options;
  // This runs after the threshold has been corrected, so a refused threshold (now 1) uses the
  // 200–1024 range. For thresholds 2 and 3, a contrast outside 2–13 quietly becomes 10: threshold
  // 2 with contrast 500 stores 10 and still returns 0.
  if (threshold == 1) {
    if (contrast < 200 || contrast > 1024) {
      contrast = 600;
      result = zarn::kBadParameter;
    }
  } else if (contrast < 2 || contrast > 13) {
    contrast = 10;
  }
  e.Contrast = contrast;
  return result;
}

// Side 0 is the front; any other value selects the rear.
VEKScanEndorsement& EndorsementRecord(int side) {
  return g_endorsements[side == 0 ? 0 : 1];
}

// Always returns 1. sides 0 clears both records and the parameter. Otherwise one side is chosen,
// and a null or empty format only clears that side's bit, leaving its record as it was.
int VEKScanSetVirtualEndorsement(const char* format, const void*, int sides, int counterStart,
                                 int counterStep, const int32_t* values, const char* face) {
  auto readParam = [] {
    return g_calls != nullptr ? g_calls->GetParam(zarn::param::kVirtualEndorsement)
                              : CurrentServices().funcTableGetParam(zarn::param::kVirtualEndorsement);
  };
  auto setParam = [](int32_t v) {
    if (g_calls != nullptr) g_calls->SetParam(zarn::param::kVirtualEndorsement, v);
  };
  if (sides == 0) {
    setParam(0);
    g_endorsements[0] = VEKScanEndorsement{};
    g_endorsements[1] = VEKScanEndorsement{};
    return 1;
  }
  // Bit 1 wins over bit 2: sides 3 sets only the front, sides 2 the rear, and sides 4 has no known
  // bit and changes nothing.
  const int bit = (sides & 1) != 0 ? 1 : ((sides & 2) != 0 ? 2 : 0);
  if (bit == 0) return 1;
  int32_t param = readParam();
  // A negative stored parameter is treated as 0, so OR-ing in the bit cannot carry stray high
  // bits.
  if (param < 0) param = 0;
  if (format != nullptr && format[0] != '\0') {
    param |= bit;
    setParam(param);
    VEKScanEndorsement& e = g_endorsements[bit == 1 ? 0 : 1];
    e = VEKScanEndorsement{};
    CopyBounded(e.format, format);
    CopyBounded(e.face, face);
    // Stores the whole side mask after this side's bit is set, not just this side's bit.
    e.sides = param;
    e.counter = counterStart;
    e.step = counterStep;
    // Reads as many entries as e.values holds, so a non-null values must point to at least that
    // many.
    if (values != nullptr) std::copy(values, values + e.values.size(), e.values.begin());
  } else {
    setParam(param & ~bit);
  }
  return 1;
}

// Renders at most one integer conversion of counter. "%%" becomes '%'. A second conversion, a '*',
// a width or precision over three digits, a non-integer letter or a trailing '%' returns the
// format unchanged; for example, "%06d/BANK" with 42 gives "000042/BANK".
std::string FormatEndorsement(const char* format, int32_t counter) {
  if (format == nullptr) return {};
  const std::string_view text = format;
  std::string out;
  int conversions = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // One conversion: flags, width and precision of at most three digits each, an optional h or l, then
    // one of the integer letters.
    size_t j = i + 1;
    std::string spec = "%";
    while (j < text.size() && std::strchr("-+ #0", text[j]) != nullptr) spec += text[j++];
    auto digits = [&] {
      size_t n = 0;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        // Rejecting a fourth digit keeps width and precision at 999 or less, which fits the
        // 1100-byte buffer below; "%99999d" stays literal.
        if (++n > 3) return false;
        spec += text[j++];
      }
      return true;
    };
    if (!digits()) return std::string(text);
    if (j < text.size() && text[j] == '.') {
      spec += text[j++];
      if (!digits()) return std::string(text);
    }
    // h or l is skipped rather than copied into spec, because the value is always passed as int or
    // unsigned: "%lx" with 255 renders through "%x" as "ff".
    if (j < text.size() && (text[j] == 'h' || text[j] == 'l')) ++j;
    // The counter is incremented only after a valid letter, so it is a second valid conversion
    // that sends the format back unchanged.
    if (j >= text.size() || std::strchr("diuxXo", text[j]) == nullptr || ++conversions > 1) {
      return std::string(text);
    }
    spec += text[j];
    char rendered[1100];
    // d and i format the counter as signed; u, x, X and o reinterpret it as unsigned, so -1 with
    // %u gives 4294967295.
    if (text[j] == 'd' || text[j] == 'i') {
      std::snprintf(rendered, sizeof rendered, spec.c_str(), static_cast<int>(counter));
    } else {
      std::snprintf(rendered, sizeof rendered, spec.c_str(), static_cast<unsigned>(counter));
    }
    out += rendered;
    i = j;
  }
  return out;
}

// Returns -1 for a null name, a file that cannot be opened, or a failed seek. fseeko and ftello
// use 64-bit offsets, so large files report correctly.
int64_t funcGetFileSize(const char* name) {
  if (name == nullptr) return -1;
  std::FILE* f = platform::OpenFile(name, "rb");
  if (f == nullptr) return -1;
  int64_t size = -1;
  if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
  std::fclose(f);
  return size;
}

// The size is the 8-byte header plus rows padded to whole bytes: 1700 pixels at 1 bit give
// (1700+7)/8 = 213 bytes per row. The arithmetic is in int64_t, so 3 × 32767 × 32767 does not
// overflow. Negative sizes or other depths give just the header, and null gives 0.
int64_t funcImageRecordSize(const uint8_t* record) {
  if (record == nullptr) return 0;
  const imaging::RecordHeader h = imaging::ReadRecordHeader(record);
  if (h.width < 0 || h.height < 0) return 8;
  const int64_t w = h.width;
  const int64_t rows = h.height;
  switch (h.bits) {
    case 1:
      return 8 + (w + 7) / 8 * rows;
    case 4:
      return 8 + (w + 1) / 2 * rows;
    case 8:
      return 8 + w * rows;
    case 24:
      return 8 + 3 * w * rows;
    default:
      return 8;
  }
}

// Reversing the whole pixel byte run turns both the row order and each row over, so a pixel moves
// to the opposite corner. Records that CheckRecord refuses, and 1-bit records, are left unchanged.
void funcRotate180(std::span<uint8_t> record) {
  const auto view = imaging::CheckRecord(record);
  if (!view) return;
  uint8_t* first = view->pixels;
  uint8_t* last = first + view->PixelBytes();
  switch (view->header.bits) {
    case 8:
      std::reverse(first, last);
      break;
    case 4:
      std::reverse(first, last);
      // After the byte reversal the two pixels in each byte are still in their old order, so
      // swapping nibbles fixes them: 0x01 0x02 becomes 0x02 0x01 and then 0x20 0x10.
      for (uint8_t* p = first; p != last; ++p) *p = static_cast<uint8_t>((*p << 4) | (*p >> 4));
      break;
    case 24: {
      // Reverse the pixel order, each pixel's three bytes kept in their order.
      std::reverse(first, last);
      // The reversal leaves each pixel's bytes backwards, and swapping the first and third
      // restores them: (1 2 3)(4 5 6) reverses to 6 5 4 3 2 1, which becomes 4 5 6 1 2 3.
      for (uint8_t* p = first; p + 3 <= last; p += 3) std::swap(p[0], p[2]);
      break;
    }
    default:
      break;
  }
}

}  // namespace analysis::vekscan
