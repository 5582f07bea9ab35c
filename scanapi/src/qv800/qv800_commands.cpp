// QV800 identification, status and commands, the configuration hand-over and the print set-up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/service_slot.h"
#include "zarn/api_state.h"
#include "zarn/error_maps.h"
#include "zarn/ini_config.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/qv800.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// One accepted vendor and product pair. Its typeCode is recorded through SetScannerTypeCode, and
// its family is the value that funcGetScannerType returns.
struct IdRow {
  const char* vendor;
  const char* product;
  int typeCode;  // 0: asked of the device (kQv8ParamScannerType)
  int family;
};

// Rows are tried in order and the first row whose vendor and product both match wins, so a
// specific row must come before any looser row that matches the same device. Trailing spaces
// inside the patterns count as part of the pattern.
constexpr IdRow kIdentification[] = {
    {"ZARN Inc", "Scanner Tq62", 2, 2},
    {"ZUF Inc ", "Scanner Tq68", 3, 3},
    {"VEK Corp.", "Orvisca Scanner RM 70", model::kRm70, kFamilyRm70},
    {"QRM Inc ", "Scanner QV800", kFamilyQv800, kFamilyQv800},
    {"KWL Ltd ", "Scanner QV800", kFamilyQv800, kFamilyQv800},
    {"QRM Inc ", "Scanner QV600", kFamilyQv600, kFamilyQv600},
    {"KWL Ltd ", "Scanner Qv600", kFamilyQv600, kFamilyQv600},
    {"VEK", "Orvisca Scanner Qv605", kFamilyQv600, kFamilyQv600},
    {"VEK Corporation", "Orvisca Scanner Qv630", model::kQv630, kFamilyQv600},
    {"VEK Corporation", "Orvisca Scanner Qv840", model::kQv840, kFamilyQv600},
    {"QRM Inc ", "Scanner QV810", kFamilyQv800b, kFamilyQv800},
    {"QRM Inc ", "Scanner QV700", 0, 0},
    {"QRM Inc ", "QV700/750/800ES", 0, 0},
    {"VEK", "QV700/750/800ES", 0, 0},
};

constexpr size_t kBitmapRoom = kQv8BitmapRoom;

// A field of the inquiry record as text: up to its NUL, never beyond its 32 bytes.
std::string Field(const uint8_t* inquiry, size_t offset) {
  const char* p = reinterpret_cast<const char*>(inquiry + offset);
  return std::string(p, strnlen(p, kQv8InquiryField));
}

void TraceInquiry(const std::string& vendor, const std::string& product) {
  if (ApiTraceLevel() == 0) return;
  TraceAt(1, "funcGetScannerType");
  TraceAt(1, "Vendor:");
  TraceAt(1, "%s", vendor.c_str());
  TraceAt(1, "Product:");
  TraceAt(1, "%s", product.c_str());
}

// Copies at most chars bytes and then zero-fills up to index chars, so out needs chars + 1 bytes.
// For example, with chars 8 and "ZARN Inc", bytes 0-7 are filled and byte 8 is set to 0.
void CopyCut(char* out, const std::string& text, size_t chars) {
  if (out == nullptr) return;
  const size_t n = std::min(text.size(), chars);
  std::memcpy(out, text.data(), n);
  std::memset(out + n, 0, chars + 1 - n);
}

// Reads the two words: each kept as its signed low 16 bits, both 0 before the read.
int32_t ReadStatus(int* status, int* error) {
  uint32_t s = 0, e = 0;
  const int32_t r = qv8::QVGetStatus(&s, &e);
  *status = static_cast<int16_t>(s & 0xFFFF);
  *error = static_cast<int16_t>(e & 0xFFFF);
  return r;
}

// Re-sends the configuration and reads again: the converted failure, -124 while `bit` stays as `wantSet` says
// it must not, else 0.
int Resend(int* status, int* error, int bit, bool failWhenSet) {
  // The null names make funcQV800SendCfgFile fall back to the configured temporary file and
  // configuration file.
  funcQV800SendCfgFile(nullptr, nullptr);
  if (int32_t r = ReadStatus(status, error); r != 0) return Qv8Status(r);
  const bool set = (*status & bit) != 0;
  // For example, with failWhenSet true and bit 0x10 still set after the resend, the result is
  // kZarnNotInitialised.
  return set == failWhenSet ? kZarnNotInitialised : 0;
}

}  // namespace

// Returns 1 when pattern occurs anywhere in text, searching up to its NUL or textRoom bytes, and 0
// otherwise. A null or empty pattern always matches, and a null text never matches.
int funcMatchInquiryString(const char* text, size_t textRoom, const char* pattern) {
  if (pattern == nullptr || pattern[0] == '\0') return 1;
  if (text == nullptr) return 0;
  const long n = static_cast<long>(strnlen(text, textRoom));
  const long m = static_cast<long>(std::strlen(pattern));
  // Tries each start position that leaves room for the whole pattern. A pattern longer than the
  // text gives no iterations, and so 0.
  for (long i = 0; i < n - m + 1; ++i) {
    // Two characters count as equal when their low five bits agree, so 'a' (0x61) and 'A' (0x41)
    // match.
    long j = 0;
    while (j < m && ((text[i + j] ^ pattern[j]) & 0x1F) == 0) ++j;
    if (j == m) return 1;
  }
  return 0;
}

// Reads the vendor and product from the inquiry record, records the type code of the first
// matching row and returns that row's family. Returns kScannerMissing when no row matches.
int funcGetScannerType(const uint8_t* inquiry) {
  const std::string vendor = Field(inquiry, kQv8VendorOffset);
  const std::string product = Field(inquiry, kQv8ProductOffset);
  TraceInquiry(vendor, product);
  for (const IdRow& row : kIdentification) {
    if (!funcMatchInquiryString(vendor.c_str(), vendor.size(), row.vendor) ||
        !funcMatchInquiryString(product.c_str(), product.size(), row.product)) {
      continue;
    }
    int typeCode = row.typeCode, family = row.family;
    // A row with type 0 asks the bound device. If kQv8ParamScannerType answers 1, the type and
    // family are both 314; any other answer gives type 300 and family 400.
    if (typeCode == 0) {
      const bool es = qv8::QVGetParam(kQv8ParamScannerType) == 1;
      typeCode = es ? 314 : 300;
      family = es ? 314 : 400;
    }
    SetScannerTypeCode(typeCode);
    TraceInquiry(vendor, product);
    return family;
  }
  return kScannerMissing;
}

int funcGetSCSIInfo(uint8_t adapter, uint8_t target) {
  if (ApiTraceLevel() != 0) TraceAt(1, "funcGetSCSIInfo");
  // Zeroed first: a device that answers without filling it must not be matched on an earlier probe's texts.
  uint8_t inquiry[kQv8InquirySize + 8] = {};
  // The adapter and target travel in the first two bytes of the same buffer that the library
  // fills.
  inquiry[0] = adapter;
  inquiry[1] = target;
  // Only a negative library result is treated as a failure here.
  if (qv8::QVScsiIdGetInfo(inquiry) < 0) return kInitScannerError;
  const int family = funcGetScannerType(inquiry);
  // Any negative family is reported as kScannerMissing.
  return family < 0 ? kScannerMissing : family;
}

// Works like funcGetSCSIInfo, except that the adapter and target come from the parameter table and
// the texts are copied out and can be shown.
int Qv800ScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product,
                     char* release, int show) {
  uint8_t inquiry[kQv8InquirySize + 8] = {};
  inquiry[0] = static_cast<uint8_t>(funcTableGetParam(param::kScsiAdapterId));
  inquiry[1] = static_cast<uint8_t>(funcTableGetParam(param::kScsiTargetId));
  if (adapter != nullptr) *adapter = inquiry[0];
  if (target != nullptr) *target = inquiry[1];
  // Clears each supplied text buffer, so after a failure a caller never reads a vendor, product or
  // release left over from earlier.
  auto empty = [&] {
    for (char* t : {vendor, product, release}) {
      if (t != nullptr) t[0] = '\0';
    }
  };
  char text[256];
  const int32_t r = qv8::QVScsiIdGetInfo(inquiry);
  if (r != 0) {
    if (show != 0) {
      std::snprintf(text, sizeof text, "Unable to initialize Scanner\n at Adapter = %d, Target = %d",
                    inquiry[0], inquiry[1]);
      ShowInfoBox("SCSI Information", text);
    }
    empty();
    // Here any non-zero result is a failure, and only an unbound library is reported differently.
    return r == kQv8NotBound ? kQv800NotInitialised : kInitScannerError;
  }
  const int family = funcGetScannerType(inquiry);
  if (family < 0) {
    if (show != 0) {
      std::snprintf(text, sizeof text, "Unable to find Scanner\n at Adapter = %d, Target = %d", inquiry[0],
                    inquiry[1]);
      ShowInfoBox("SCSI Information", text);
    }
    empty();
    return kScannerMissing;
  }
  // The vendor is cut to 8 characters, the product to 16 and the release to 6, and each buffer
  // needs one more byte for the NUL.
  CopyCut(vendor, Field(inquiry, kQv8VendorOffset), 8);
  CopyCut(product, Field(inquiry, kQv8ProductOffset), 16);
  CopyCut(release, Field(inquiry, kQv8ReleaseOffset), 6);
  if (show != 0) {
    std::snprintf(
        text, sizeof text,
        "Host Adapter:  %d\nSCSI ID           :  %d\nVendor            :  %s\nProduct           :  %s\n"
        "Release         :  %s",
        inquiry[0], inquiry[1], vendor != nullptr ? vendor : "", product != nullptr ? product : "",
        release != nullptr ? release : "");
    ShowInfoBox("SCSI Information", text);
  }
  return family;
}

// Copies the serial number into serial, cut to room - 1 characters and NUL-terminated. An unbound
// library gives kQv800NotInitialised, and any other failure gives kUnsupportedFunction.
int funcGetScannerSerialNumber(char* serial, size_t room) {
  if (ApiTraceLevel() != 0) TraceAt(1, "funcGetScannerSerialNumber");
  char buffer[kQv8SerialRoom] = {};
  const int32_t r = qv8::QVReadSN(buffer);
  // Forcing the last byte to NUL keeps strlen inside buffer whatever the library wrote.
  buffer[kQv8SerialRoom - 1] = '\0';
  if (r == kQv8NotBound) return kQv800NotInitialised;
  if (r != 0) return kUnsupportedFunction;
  if (serial != nullptr && room > 0) {
    const size_t n = std::min(std::strlen(buffer), room - 1);
    std::memcpy(serial, buffer, n);
    serial[n] = '\0';
  }
  return 0;
}

int funcQV800GetScannerRunInfo(int32_t* countB, int32_t* countA) {
  if (ApiTraceLevel() != 0) TraceAt(1, "funcQV800GetScannerRunInfo");
  // Type code 200 reads through the QV600 serial call and returns 0 without writing either count.
  if (funcGetScannerTypeCode() == 200) {
    char serial[kIdentityBlockSize] = {};
    int a = 0, b = 0;
    QV600GetScannerSerialNumber(serial, sizeof serial, &a, &b);
    return 0;
  }
  int32_t first = 0, second = 0;
  // The counts are written only after a successful read; the first library counter goes to countB
  // and the second to countA.
  if (int32_t r = qv8::QVReadCounters(&first, &second); r != 0) return Qv8Status(r);
  if (countB != nullptr) *countB = first;
  if (countA != nullptr) *countA = second;
  return 0;
}

int funcQV800Status() {
  // The QV600 line has its own status check.
  if (IsQv600Line(Api().scannerFamily)) return funcQV600Status();
  int status = 0, error = 0;
  const int32_t first = ReadStatus(&status, &error);
  if (first == kQv8NotBound) return kQv800NotInitialised;
  // Status bit 0x10 is checked again after a configuration resend, and if it is still set the call
  // ends there.
  if (first != 0 && (status & 0x10) != 0) {
    if (int r = Resend(&status, &error, 0x10, true); r != 0) return r;
  }
  const int doubleFeed = funcTableGetParam(param::kDoubleFeedDetect);
  const int inkJet = funcTableGetParam(param::kInkJetPrinter);
  if ((status & 0x10) != 0) {
    if (int r = Resend(&status, &error, 0x10, true); r != 0) return r;
  }
  // A clear bit 0x400 also triggers a resend, and the call fails if the bit stays clear
  // afterwards.
  if ((status & 0x400) == 0) {
    if (int r = Resend(&status, &error, 0x400, false); r != 0) return r;
  }
  struct Test {
    bool hit;
    int code;
  };
  // The tests are checked in this order and only the first hit is reported, after the device
  // errors are cleared. A double feed counts only when double-feed detection is enabled, and a
  // missing ink-jet head only when the ink-jet printer parameter is enabled.
  const Test tests[] = {
      {(error & 0x1) != 0 && doubleFeed != 0, kDoubleFeed},
      {(status & 0x80) != 0 && inkJet != 0, kNoInkJetHead},
      {(error & 0x2) != 0, kFeedError},
      {(error & 0x4) != 0, kDocumentInTrack},
      {(error & 0x8) != 0, kMicrRead},
      {(error & 0x40) != 0, kNoDeviceFound},
      {(error & 0x80) != 0, kPocketTimeout},
  };
  for (const Test& t : tests) {
    if (t.hit) {
      qv8::QVClearErrors();
      return t.code;
    }
  }
  // When no error test hits, status bit 0x1 gives 1 and otherwise the result is 0.
  return (status & 0x1) != 0 ? 1 : 0;
}

int funcQV800CheckStatus() {
  return funcQV800Status();
}

int Qv800Eject(int flag) {
  // Any pocket value other than 0 or 1 is sent as 0.
  const int32_t r = qv8::QVEject(0, static_cast<uint16_t>(flag == 0 || flag == 1 ? flag : 0));
  if (r == kQv8NotBound) return kQv800NotInitialised;
  // The library's error numbers are positive: any non-zero result is a failed eject.
  if (r < 0) return kQv800EjectFailed;
  return r == 0 ? 0 : funcConvertStatus(r);
}

int Qv800SetPocket(int pocket) {
  return Qv8Status(qv8::QVSetDestinationPocket(pocket));
}

int funcQV800PrintString(uint16_t value, const char16_t* text) {
  // Null or empty text returns 1 without calling the library.
  if (text == nullptr || text[0] == 0) return 1;
  return Qv8Status(qv8::QVUpdPrtString(value, reinterpret_cast<const uint16_t*>(text)));
}

int funcQV800PrintStringIJ(uint16_t value, const char* text, uint8_t flag) {
  // Without a loaded font only empty text succeeds, returning 1; any other text gives
  // kReadFontError.
  if (!Qv8State().fontLoaded) return text == nullptr || text[0] == '\0' ? 1 : kReadFontError;
  // The text length is capped at kEndorsementChars.
  const size_t n = text != nullptr ? strnlen(text, kEndorsementChars) : 0;
  return Qv8Status(qv8::QVStringIJ(value, text, static_cast<uint16_t>(n), flag));
}

// Writes the text for an ASPI status into text, cut to room, and returns text itself, which is
// null if text was null. Codes not listed give "Unknown Error".
const char* funcASPIStatusText(int status, char* text, size_t room) {
  const char* t = "Unknown Error";
  switch (status) {
    case 0:
      t = "Pending";
      break;
    case 1:
      t = "Connected";
      break;
    case 2:
      t = "Aborted";
      break;
    case 3:
      t = "Aborted and Failed";
      break;
    case 4:
      t = "General Error";
      break;
    case 128:
      t = "Invalid ASPI command";
      break;
    case 129:
      t = "Invalid host number";
      break;
    case 130:
      t = "SCSI Device not installed";
      break;
    case 224:
      t = "Invalid parameter set";
      break;
    case 225:
      t = "ASPI Manager too old";
      break;
    case 226:
      t = "Unsupported Windows Mode";
      break;
    case 227:
      t = "No ASPI Manager Found";
      break;
    case 228:
      t = "Failed to init ASPI";
      break;
    case 229:
      t = "No Resources Avail";
      break;
    case 230:
      t = "Buffer Size too big";
      break;
    default:
      break;
  }
  if (text != nullptr && room > 0) std::snprintf(text, room, "%s", t);
  return text;
}

// ---- Configuration ----------------------------------------------------------------------------------------

int funcQV800SendCfgFile(const char* tmpName, const char* cfgName) {
  const ApiState& api = Api();
  const bool haveTmp = tmpName != nullptr && tmpName[0] != '\0';
  // Both names come from the arguments only when tmpName is non-empty. Otherwise both come from
  // the API state, even when cfgName is given.
  const std::string first = haveTmp ? tmpName : api.qv8TmpFile;
  const std::string second = haveTmp && cfgName != nullptr && cfgName[0] != '\0' ? cfgName : api.qv8CfgFile;
  // The target is passed before the adapter, following the QVInit parameter order.
  const int32_t r = qv8::QVInit(first.c_str(), second.c_str(),
                                static_cast<uint16_t>(funcTableGetParam(param::kScsiTargetId)),
                                static_cast<uint16_t>(funcTableGetParam(param::kScsiAdapterId)));
  return Qv8Status(r);
}

// Reloads the parameter tables from the INI file and rewrites the temporary configuration file,
// then calls QVSetConfig. The INI file is the given path cut to 255 characters, or the kIniPath
// parameter when no path is given.
int funcKWLGetIniFile(const char* iniPath, unsigned char* adapter, unsigned char* target) {
  std::string file;
  if (iniPath == nullptr) {
    const char* s = funcTableGetParamString(param::kIniPath);
    file = s != nullptr ? s : "";
  } else {
    file = std::string(iniPath).substr(0, 255);
  }
  const char* f = file.c_str();
  for (ZarnParamRecord& r : ZarnParamTable()) {
    // The Clean 18 entry defaults to 25 when the file does not have it.
    if (r.id == param::kPrinterClean18)
      r.value = platform::GetPrivateProfileIntA("IJ PRINTER", "Clean 18", 25, f);
  }
  auto table = ZarnParamTable();
  // Reads at most 200 records, stopping early at kEndOfTable.
  for (size_t i = 0; i < 200 && i < table.size() && table[i].id != kEndOfTable; ++i) {
    ZarnParamRecord& r = table[i];
    // A record without a section keeps its value.
    if (r.section == nullptr || r.section[0] == '\0') continue;
    // The record's previous value is the default, so a missing key leaves both previous and value
    // equal to it.
    const int v = platform::GetPrivateProfileIntA(r.section, r.key, r.previous, f);
    if (v != r.previous) r.previous = v;
    r.value = v;
  }
  auto strings = ZarnStringParamTable();
  // Reads at most 20 string records, and each value read replaces both the current value and the
  // default.
  for (size_t i = 0; i < 20 && i < strings.size() && strings[i].id != kEndOfTable; ++i) {
    ZarnStringParamRecord& r = strings[i];
    if (r.section == nullptr || r.section[0] == '\0') continue;
    char value[kStringParamSize] = {};
    platform::GetPrivateProfileStringA(r.section, r.key, r.defaultValue, value, sizeof value, f);
    std::memcpy(r.value, value, sizeof value);
    std::memcpy(r.defaultValue, value, sizeof value);
  }
  if (adapter != nullptr)
    *adapter = static_cast<unsigned char>(funcTableGetParam(param::kScsiAdapterId) & 0xFF);
  if (target != nullptr) *target = static_cast<unsigned char>(funcTableGetParam(param::kScsiTargetId) & 0xFF);
  // Any result other than 1 from the writer is reported as a disk error, and QVSetConfig is not
  // called.
  if (funcWriteQV800CfgFile(Api().qv8TmpFile.c_str()) != 1) {
    TraceAt(1, "Disk Write Error 1 in funcKWLGetIniFile");
    return kDiskReadWrite;
  }
  return Qv8Status(qv8::QVSetConfig(1));
}

// Both base print methods return kQv800NotInitialised without doing anything.
int Qv600Printers::PrintString(const char*, int, int) {
  return kQv800NotInitialised;
}
int Qv600Printers::PrintBmp(const char*, int, int) {
  return kQv800NotInitialised;
}

namespace {
Qv600Printers g_qv600PrintersUnbound;
// The slot starts out holding the unbound printers until InstallQv600Printers replaces them.
constinit platform::ServiceSlot<Qv600Printers> g_qv600Printers{g_qv600PrintersUnbound};
}  // namespace

void InstallQv600Printers(Qv600Printers* printers) {
  g_qv600Printers.Install(printers);
}
Qv600Printers& InstalledQv600Printers() {
  return g_qv600Printers.Current();
}

// Stores the print set-up for the next document, where kind selects an endorsement string, a
// bitmap file or ink-jet text. Switching between string and bitmap flips kPrintBmpFile and
// re-sends the configuration through QVInit.
int Qv800SetPrint(int kind, int value, const char* text, Qv600Printer qv600String, Qv600Printer qv600Bitmap) {
  ApiState& api = Api();
  Qv800State& st = Qv8State();
  const bool qv600 = IsQv600Line(api.scannerFamily);
  bool changed = false;
  int result = 0;
  switch (kind) {
    case param::kPrintString:
      // Choosing a string turns bitmap printing off, and that change triggers the re-init after
      // the switch.
      if (funcTableGetParam(param::kPrintBmpFile) != 0) {
        ZARNSetParam(param::kPrintBmpFile, 0);
        changed = true;
      }
      // On the QV600 line the supplied callback does the work and the call returns at once, before
      // any re-init.
      if (qv600) return qv600String != nullptr ? qv600String(text, value, 0) : kQv800NotInitialised;
      if (text == nullptr) return kBadParameter;
      result = 1;
      st.printPending = true;
      {
        // Each byte widened without sign: bytes from 0x80 up are characters, not negative numbers.
        const size_t n = strnlen(text, kEndorsementChars - 1);
        for (size_t i = 0; i < n; ++i) st.endorsement[i] = static_cast<unsigned char>(text[i]);
        st.endorsement[n] = 0;
      }
      st.endorsementValue = value;
      break;
    case param::kBmpFileName: {
      if (funcTableGetParam(param::kPrintBmpFile) != 1) {
        ZARNSetParam(param::kPrintBmpFile, 1);
        changed = true;
      }
      if (qv600) return qv600Bitmap != nullptr ? qv600Bitmap(text, value, 0) : kQv800NotInitialised;
      if (text == nullptr) return kBadParameter;
      // reloadPending is saved before the two string updates and put back after them.
      const bool pending = api.reloadPending.load();
      ZARNSetParam(param::kPrintPos, value);
      if (int r = funcTableSetParamString(param::kBmpFileName, text); r != 0) return r;
      if (int r = funcTableSetParamString(param::kBmp12FileName, text); r != 0) return r;
      api.reloadPending = pending;
      // The bitmap print is marked pending only when the mode changed or a reload was already
      // pending.
      if (changed || api.reloadPending.load()) st.printPending = true;
      std::vector<uint8_t> bitmap;
      try {
        bitmap.assign(kBitmapRoom, 0);
      } catch (const std::bad_alloc&) {
        return kAllocError;
      }
      std::FILE* f = platform::OpenFile(text, "rb");
      if (f == nullptr) return kOpenBmpError;
      // A bitmap that does not fit the area is refused whole rather than handed over cut.
      const size_t n = std::fread(bitmap.data(), 1, bitmap.size(), f);
      // A file that fills the whole area still counts as too large when at least one more byte
      // follows.
      const bool tooLarge = n == bitmap.size() && std::fgetc(f) != EOF;
      std::fclose(f);
      if (n == 0 || tooLarge) return kOpenBmpError;
      if (int32_t r = qv8::QVUpdPrtBitmap(0, bitmap.data()); r != 0) return Qv8Status(r);
      break;
    }
    case kPrintInkJetText:
      // Families 200, 314 and 300 ignore ink-jet text and return 1.
      if (api.scannerFamily == 200 || api.scannerFamily == 314 || api.scannerFamily == 300) return 1;
      if (text == nullptr) return kBadParameter;
      result = 1;
      st.inkJetPending = true;
      st.inkJetValue = value;
      {
        const size_t n = strnlen(text, kEndorsementChars - 1);
        std::memcpy(st.inkJetText, text, n);
        st.inkJetText[n] = '\0';
      }
      break;
    default:
      return kBadParameter;
  }
  // A changed print mode re-sends the configuration before the call returns.
  if (result >= 0 && changed) {
    const int32_t r = qv8::QVInit(api.qv8TmpFile.c_str(), api.qv8CfgFile.c_str(),
                                  static_cast<uint16_t>(funcTableGetParam(param::kScsiTargetId)),
                                  static_cast<uint16_t>(funcTableGetParam(param::kScsiAdapterId)));
    if (r != 0) return Qv8Status(r);
  }
  return result;
}

}  // namespace zarn
