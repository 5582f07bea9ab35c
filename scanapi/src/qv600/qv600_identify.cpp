// Identifying the connected QV600-line scanner from the device library's identity block.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ini.h"
#include "zarn/api_state.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// Returned, and written to both outputs, when no row matches.
constexpr int kUnidentified = -5;

// One identity to recognise; firmwareRow, scanBatch and doubleFeedFallback act only on the first
// identification.
struct ModelRow {
  const char* manufacturer;
  const char* model;
  int number;
  int firmwareRow;         // row of the firmware table, -1 none
  bool scanBatch;          // reads "SCANBATCH Enable"
  int doubleFeedFallback;  // -1: no double-feed setting
};

// In the order the serial-number read tests them.
constexpr ModelRow kModels[9] = {
    {"QRM Inc ", "Scanner QV600", model::kQv600, -1, false, -1},
    {"KWL Ltd ", "Scanner Qv600", model::kQv600, -1, false, -1},
    {"VEK", "Orvisca Scanner Qv605", model::kQv605, -1, false, -1},
    {"VEK Corp.", "Orvisca Scanner RM 70", model::kRm70, 3, false, -1},
    {"KWL Ltd", "Orvisca Scanner Qv620", model::kQv620, 0, false, 65535},
    {"VEK", "Orvisca Scanner Qv620", model::kQv620, 0, false, 65535},
    {"VEK Corporation", "Orvisca Scanner Qv630", model::kQv630, 1, true, 1},
    {"VEK Corporation", "Orvisca Scanner Qv640", model::kQv640, 5, true, 1},
    {"VEK Corporation", "Orvisca Scanner Qv840", model::kQv840, 2, true, 1},
};
// The type read tests the RM70 row second.
constexpr int kTypeOrder[9] = {0, 3, 1, 2, 4, 5, 6, 7, 8};

// Both strings are searched as substrings, so the first row that matches in the caller's order
// wins.
bool RowMatches(const ModelRow& row, const std::string& manufacturer, const std::string& model) {
  return funcMatchIdentityString(manufacturer.c_str(), row.manufacturer) == 1 &&
         funcMatchIdentityString(model.c_str(), row.model) == 1;
}

// Reads the identity block; 0 or the mapped error.
int ReadIdentity(char (&block)[kIdentityBlockSize]) {
  // Zeroing first gives every field a terminator inside the block, even when the library fills
  // only part of it.
  std::memset(block, 0, sizeof block);
  if (LoadQv6Library() < 0) return kScannerMissing;
  if (Qv6().QV6GetInfo(Qv600().connection.load(), block, static_cast<int>(sizeof block)) == 0)
    return Qv6MappedError();
  return 0;
}

// A decimal counter, saturated to the int range.
int Counter(const std::string& text) {
  // Text that is not a number gives 0, and "3000000000" is clamped to INT_MAX.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Nothing is written for a null buffer or zero room. Otherwise the text is cut to room - 1
// characters, so room 8 turns "Scanner QV600" into "Scanner".
void CopyCut(char* dst, size_t room, const std::string& text) {
  if (dst == nullptr || room == 0) return;
  const size_t n = std::min(text.size(), room - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// A read path set on the API state takes precedence over the path parameter.
const char* ApiIni() {
  const char* p = funcTableGetParamString(param::kIniPath);
  return Api().readIniPath.empty() ? p : Api().readIniPath.c_str();
}

// Worked case for double feed: a thickness of 120 is passed on. With the thickness key absent, a
// QV630 with no detect key gets 1, while a QV620's fallback of 65535 again reads as unset and
// nothing is passed on.
void FirstIdentificationSettings(const ModelRow& row) {
  if (row.firmwareRow >= 0)
    funcTableSetParamString(param::kFirmwareFile, QV600FirmwareTable()[row.firmwareRow].value);
  if (row.scanBatch)
    ZARNSetParam(param::kScanBatchEnable,
                 platform::ReadProfileInt("ACQ. SETUP", "SCANBATCH Enable", 0, ApiIni()));
  if (row.doubleFeedFallback >= 0) {
    int v = platform::ReadProfileInt("ACQ. SETUP", "Acq: Doc.thickness", 65535, ApiIni());
    // Any value whose low 16 bits are all ones, 65535 or -1 alike, counts as unset.
    if (static_cast<int16_t>(v) == -1)
      v = platform::ReadProfileInt("ACQ. SETUP", "Devices: Double feed detect", row.doubleFeedFallback,
                                   ApiIni());
    // A QV620 with neither key keeps its double-feed setting: the unread mark is no setting to hand on.
    if (static_cast<int16_t>(v) != -1) ZARNSetParam(param::kDoubleFeedDetect, v & 0xFFFF);
  }
}

}  // namespace

// Only the low five bits of each character are compared, so letters match in either case, and so
// do, for example, '6' (0x36) and 'V' (0x56). An empty pattern matches any text, and null on
// either side never matches.
int funcMatchIdentityString(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  const size_t n = std::strlen(text), m = std::strlen(pattern);
  if (m > n) return 0;
  for (size_t i = 0; i + m <= n; ++i) {
    size_t k = 0;
    while (k < m && ((text[i + k] ^ pattern[k]) & 0x1F) == 0) ++k;
    if (k == m) return 1;
  }
  return 0;
}

// Returns the index-th NUL-separated field, counting from 1 (0 or less gives the first); in
// "VEK\0Qv630\0", index 2 is "Qv630". A field past the block end is empty, and a last field with
// no terminator runs to the block end.
std::string IdentityText(const char* block, size_t size, int index) {
  size_t pos = 0;
  for (int i = 1; i < index && pos < size; ++i) {
    const void* end = std::memchr(block + pos, '\0', size - pos);
    if (end == nullptr) return "";
    pos = static_cast<size_t>(static_cast<const char*>(end) - block) + 1;
  }
  if (pos >= size) return "";
  const void* end = std::memchr(block + pos, '\0', size - pos);
  const size_t len =
      end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - (block + pos)) : size - pos;
  return std::string(block + pos, len);
}

// Both outputs start at kUnidentified, so a read error leaves them there too. Rows are tried in
// kTypeOrder, and the return is the model number; the family is kFamilyRm70 only for the RM70. The
// API's scanner model is left alone.
int QV600GetScannerType(int* model, int* family) {
  TraceAt(1, "QV600GetScannerType");
  if (model != nullptr) *model = kUnidentified;
  if (family != nullptr) *family = kUnidentified;
  char block[kIdentityBlockSize];
  if (int r = ReadIdentity(block); r != 0) return r;
  const std::string manufacturer = IdentityText(block, sizeof block, 1);
  const std::string modelText = IdentityText(block, sizeof block, 2);
  for (int index : kTypeOrder) {
    const ModelRow& row = kModels[index];
    if (!RowMatches(row, manufacturer, modelText)) continue;
    if (model != nullptr) *model = row.number;
    if (family != nullptr) *family = row.number == model::kRm70 ? kFamilyRm70 : kFamilyQv600;
    return row.number;
  }
  TraceAt(2, "%s", manufacturer.c_str());
  TraceAt(2, "%s", modelText.c_str());
  return kUnidentified;
}

// Rows are tried in table order, and the first match sets the API's scanner model, with the
// first-time settings applied while the model is still kBeforeIdentification. Every match, the
// RM70 included, gives kFamilyQv600. Without a match the result is kUnidentified, but the serial
// number and counters are still read and reported.
int QV600GetScannerSerialNumber(char* serial, size_t serialSize, int* documents, int* minutes) {
  TraceAt(1, "QV600GetScannerSerialNumber");
  char block[kIdentityBlockSize];
  if (int r = ReadIdentity(block); r != 0) {
    CopyCut(serial, serialSize, "");
    return r;
  }
  QV600State& s = Qv600();
  ApiState& api = Api();
  int typeCode = kUnidentified;
  // Names are cut to 63 characters before matching.
  const std::string manufacturer = IdentityText(block, sizeof block, 1).substr(0, 63);
  const std::string modelText = IdentityText(block, sizeof block, 2).substr(0, 63);
  bool matched = false;
  for (int index = 0; index < 9 && !matched; ++index) {
    const ModelRow& row = kModels[index];
    if (!RowMatches(row, manufacturer, modelText)) continue;
    matched = true;
    // Checked before the model is set below, so these settings apply only once.
    if (api.scannerModel == model::kBeforeIdentification) FirstIdentificationSettings(row);
    api.scannerModel = row.number;
    typeCode = kFamilyQv600;
    // The QV630 row: bit 0 of the operating mode marks a QV615, which turns scan batching off.
    if (index == 6) {
      int mode = 0;
      if (Qv6().QV6GetOperatingMode(s.connection.load(), &mode) == 1 && (mode & 1) != 0) {
        api.scannerModel = model::kQv615;
        funcTableSetParam(param::kScanBatchEnable, 0);
        TraceAt(1, "QV615");
      }
    }
  }
  if (!matched) {
    TraceAt(1, "%s", manufacturer.c_str());
    TraceAt(1, "%s", modelText.c_str());
  }
  // Called without a match too, with kUnidentified.
  SetScannerTypeCode(typeCode);
  const std::string serialText = IdentityText(block, sizeof block, 5);
  CopyCut(serial, serialSize, serialText);
  // Worked cases on the serial's fifth and sixth characters: "ABCD2x" gives 35, and "ABCD01" gives
  // 65, or 35 if that mode was chosen. Anything else, "ABCD00" included, is fast at 100, unless 65
  // or 35 was chosen, in which case that speed is kept with fast off. The speed is written back to
  // the mode parameter.
  if (ScannerHas(ModelTrait::kSpeedClass)) {
    const char fifth = serialText.size() > 4 ? serialText[4] : '\0';
    const char sixth = serialText.size() > 5 ? serialText[5] : '\0';
    int speed = 100, fast = 0;
    const int chosen = funcTableGetParam(param::kQv630Mode);
    if (fifth == '2') {
      speed = 35;
    } else if (fifth == '0' && sixth != '0') {
      speed = chosen == 35 ? 35 : 65;
    } else {
      fast = 1;
      if (chosen == 65 || chosen == 35) {
        speed = chosen;
        fast = 0;
      }
    }
    s.qv630Speed = speed;
    s.qv630Fast = fast;
    ZARNSetParam(param::kQv630Mode, speed);
    TraceAt(1, "iQV630Fast = %d, pcSerialNumber = %s", fast, serialText.c_str());
  }
  TraceAt(1, "%s", serialText.c_str());
  // Fields 6 and 7 carry the document and minute counters.
  if (documents != nullptr) *documents = Counter(IdentityText(block, sizeof block, 6));
  if (minutes != nullptr) *minutes = Counter(IdentityText(block, sizeof block, 7));
  // Without a match, this publishes the model left from earlier.
  ZARNSetParam(param::kScannerModelCode, api.scannerModel);
  return typeCode;
}

// Adapter and target are the low bytes of the SCSI id parameters, and vendor, product and release
// are identity fields 1, 2 and 4. The result is kFamilyQv600 for any readable identity, and a read
// error empties all three strings.
int QV600GetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, size_t vendorSize,
                        char* product, size_t productSize, char* release, size_t releaseSize, int show) {
  TraceAt(1, "QV600GetScannerInfo");
  char block[kIdentityBlockSize];
  if (int r = ReadIdentity(block); r != 0) {
    CopyCut(vendor, vendorSize, "");
    CopyCut(product, productSize, "");
    CopyCut(release, releaseSize, "");
    return r;
  }
  const auto a = static_cast<unsigned char>(ZARNGetParam(param::kScsiAdapterId) & 0xFF);
  const auto t = static_cast<unsigned char>(ZARNGetParam(param::kScsiTargetId) & 0xFF);
  if (adapter != nullptr) *adapter = a;
  if (target != nullptr) *target = t;
  CopyCut(vendor, vendorSize, IdentityText(block, sizeof block, 1));
  CopyCut(product, productSize, IdentityText(block, sizeof block, 2));
  CopyCut(release, releaseSize, IdentityText(block, sizeof block, 4));
  if (show != 0) {
    char text[256];
    // The box shows the caller's cut copies, empty for a missing buffer, and the whole message is
    // cut to 255 characters.
    std::snprintf(
        text, sizeof text,
        "Host Adapter:  %d\nSCSI ID           :  %d\nVendor            :  %s\nProduct           :  %s\n"
        "Release         :  %s",
        a, t, vendor != nullptr && vendorSize > 0 ? vendor : "",
        product != nullptr && productSize > 0 ? product : "",
        release != nullptr && releaseSize > 0 ? release : "");
    ShowInfoBox("SCSI Information", text);
  }
  return kFamilyQv600;
}

}  // namespace zarn
