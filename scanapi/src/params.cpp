// The parameter tables, the table setters and getters, and ZARNSetParam / ZARNGetParam with their
// conversions to and from the tables' internal form and the model rules.
#include "zarn/params.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "param_catalogue.h"
#include "platform/ini.h"
#include "zarn/api_state.h"
#include "zarn/backend_hooks.h"
#include "zarn/imaging_services.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// These limits bound the linear scans in FindNumeric and FindString. A scan ends at the first
// match, at the end-of-table record, at the limit or at the array's size, whichever comes first.
constexpr size_t kNumericSearchLimit = 200;
constexpr size_t kStringSearchLimit = 20;

// Copies at most size - 1 characters and terminates.
void CopyBounded(char* dst, size_t size, const char* src) {
  // A null source leaves an empty string. strnlen stops at size - 1, so with size 8 and a
  // 20-character source, 7 characters are copied and the terminator goes at index 7.
  size_t n = src == nullptr ? 0 : strnlen(src, size - 1);
  if (n > 0) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// T() holds the one instance of this. Each array has one slot more than its record count, for the
// kEndOfTable record that stops the searches.
struct Tables {
  std::array<ZarnParamRecord, kParamRecords + 1> numeric{};
  std::array<ZarnStringParamRecord, kStringParamRecords + 1> strings{};
  int qv630Mode = 100;
  bool writeThrough = false;
  int kelvoJpeg = 0;
  char printFile[kStringParamSize] = {};
  char fontFile[kStringParamSize] = {};

  // The image operations read their parameters from this table: it becomes their source as it comes up,
  // at the API's first parameter read or write.
  Tables() {
    // The records are filled before the imaging services are installed on this table.
    Reset();
    InstallImagingServices();
  }

  void Reset() {
    auto entries = catalogue::Entries();
    // Entries are copied by index, so the catalogue must list at least kParamRecords entries in
    // table order. The starting value comes from LoadValue, not from iniDefault.
    for (size_t i = 0; i < kParamRecords; ++i) {
      const catalogue::Entry& e = entries[i];
      ZarnParamRecord& r = numeric[i];
      r = ZarnParamRecord{};
      r.id = e.id;
      r.section = e.section;
      CopyBounded(r.key, sizeof r.key, e.key);
      r.previous = e.previous;
      r.value = catalogue::LoadValue(e.id);
      r.flag = e.flag;
    }
    // The end record is written after the loop, so a search for an id that is absent stops here.
    numeric[kParamRecords] = ZarnParamRecord{kEndOfTable, "", {}, 0, 0, 0};
    for (size_t i = 0; i < kStringParamRecords; ++i) {
      const catalogue::StringEntry& s = catalogue::StringEntries()[i];
      ZarnStringParamRecord& r = strings[i];
      r = ZarnStringParamRecord{};
      r.id = s.id;
      r.section = s.section;
      CopyBounded(r.key, sizeof r.key, s.key);
      CopyBounded(r.defaultValue, sizeof r.defaultValue, s.defaultValue);
      CopyBounded(r.value, sizeof r.value, s.value);
    }
    strings[kStringParamRecords] = ZarnStringParamRecord{};
    strings[kStringParamRecords].id = kEndOfTable;
    strings[kStringParamRecords].section = "";
    // The state kept outside the records is reset too, so ResetParamsForTests brings back the
    // whole state as it was at load.
    qv630Mode = 100;
    writeThrough = false;
    kelvoJpeg = 0;
    printFile[0] = '\0';
    fontFile[0] = '\0';
  }
};

// A function-local static is built once, at the first call. The language makes that first
// construction safe when several threads reach it at once.
Tables& T() {
  static Tables tables;
  return tables;
}

// When an id appears twice, the first record wins and hides the later one.
ZarnParamRecord* FindNumeric(uint32_t id) {
  auto& table = T().numeric;
  for (size_t i = 0; i < kNumericSearchLimit && i < table.size(); ++i) {
    if (table[i].id == kEndOfTable) return nullptr;
    if (table[i].id == id) return &table[i];
  }
  return nullptr;
}

ZarnStringParamRecord* FindString(uint32_t id) {
  auto& table = T().strings;
  for (size_t i = 0; i < kStringSearchLimit && i < table.size(); ++i) {
    if (table[i].id == kEndOfTable) return nullptr;
    if (table[i].id == id) return &table[i];
  }
  return nullptr;
}

// The QV800 device configuration file takes every change on the QV800 line; the device reads it at the
// next scan set-up.
void WriteDeviceFile(const char* section, const char* key, const char* value) {
  // A record with an empty section, like the end record, is never written. The target is the file
  // named in Api().qv8TmpFile.
  if (section == nullptr || section[0] == '\0') return;
  platform::WritePrivateProfileStringA(section, key, value, Api().qv8TmpFile.c_str());
}

// Store maps the API resolution 0..4 to the table's form, and Read maps it back. For example, API
// 1 is stored as 2, and Read[2] gives 1 again. Callers reject values outside 0..4 before indexing.
constexpr int kResolutionStore[5] = {0, 2, 3, 3, 4};
constexpr int kResolutionRead[5] = {0, 3, 1, 3, 4};

// The MICR decoding method follows the font: CMC-7 needs the device's own reader ("KWL"), E13B and the
// automatic font use the template decoder ("KR") on the models that deliver samples.
void SwitchMicrMethod(int font) {
  // The two tests need different fonts (0, or 1 and 2), so one call switches the method at most
  // once. The comparisons check only the prefix.
  ZarnStringParamRecord* method = FindString(param::kMicrMethod);
  if (method == nullptr) return;
  const bool qv600 = IsQv600Line(Api().scannerFamily);
  if (std::strncmp(method->value, "KR", 2) == 0 && font == 0) {
    CopyBounded(method->value, sizeof method->value, "KWL");
    // A QV800-line start must not open a QV600 connection.
    if (qv600) Backend().Qv600Restart();
  }
  if (std::strncmp(method->value, "KWL", 3) == 0 && (font == 1 || font == 2) &&
      ScannerHas(ModelTrait::kMicrSamples)) {
    CopyBounded(method->value, sizeof method->value, "KR");
    if (qv600) Backend().Qv600Restart();
  }
}

}  // namespace

// Both spans include the end record.
std::span<ZarnParamRecord> ZarnParamTable() {
  return T().numeric;
}
std::span<ZarnStringParamRecord> ZarnStringParamTable() {
  return T().strings;
}

int Qv630Mode() {
  return T().qv630Mode;
}
bool DriverWriteThrough() {
  return T().writeThrough;
}
void SetDriverWriteThrough(bool on) {
  T().writeThrough = on;
}
int KelvoJpeg() {
  return T().kelvoJpeg;
}
void SetKelvoJpeg(int value) {
  T().kelvoJpeg = value;
}
// These point into the single Tables instance. Their text changes when the print-file or font-file
// parameter is set.
const char* PrintFileName() {
  return T().printFile;
}
const char* FontFileName() {
  return T().fontFile;
}

// This runs Reset only. The imaging services are not installed again.
void ResetParamsForTests() {
  T().Reset();
}

// The alias is resolved before the lookup. For an unknown id, kBadParameter comes back as if it
// were a value.
int funcTableGetParam(int id) {
  const ZarnParamRecord* r = FindNumeric(static_cast<uint32_t>(catalogue::AliasTarget(id)));
  return r == nullptr ? kBadParameter : r->value;
}

int funcTableSetParam(int id, int value) {
  id = catalogue::AliasTarget(id);
  Tables& t = T();
  const ApiState& api = Api();
  // Batch enable is stored as 0 on a model that holds it off, or while the QV630 mode is 35.
  if (id == param::kScanBatchEnable && value == 1 &&
      (ScannerHas(ModelTrait::kBatchHeldOff) || t.qv630Mode == 35)) {
    value = 0;
  }
  // The initial position must stay below the end position. With the end at 500, setting the
  // initial position to 600 stores 1.
  if (id == param::kMicrInitialPos && value >= funcTableGetParam(param::kMicrEndPos)) value = 1;
  if (id == param::kMicrEndPos) {
    // An end at or before the start moves 1000 past it. With the start at 300, setting the end to
    // 200 stores 1300.
    const int initial = funcTableGetParam(param::kMicrInitialPos);
    // Saturates: a start near the top of the range must not overflow.
    if (value <= initial) value = initial > INT32_MAX - 1000 ? INT32_MAX : initial + 1000;
  }
  // The trace level is also stored in the table. The log switch, by contrast, returns before the
  // lookup and is never stored.
  if (id == param::kApiTraceLevel) SetApiTraceLevel(value);
  if (id == param::kLogMessages) {
    SetApiLogToFile(value);
    return 0;
  }
  if (id == param::kQv630Mode) {
    // The mode can change only while it is still 100, and only to a value no greater than 100.
    // After that it stays locked until Reset, and calls return the current mode. For example, 100
    // then 35 is stored; a later 100 returns 35.
    if (!(t.qv630Mode == 100 && value <= 100)) return t.qv630Mode;
    t.qv630Mode = value;
  }
  ZarnParamRecord* r = FindNumeric(static_cast<uint32_t>(id));
  if (r == nullptr) return kBadParameter;
  r->value = value;

  // On the QV600 line nothing goes to the device file. The driver file is rewritten only in
  // write-through mode, for records with flag 1. The MICR configuration call's result replaces the
  // rewrite's result.
  if (IsQv600Line(api.scannerFamily)) {
    int result = 0;
    if (t.writeThrough && r->flag == 1) result = Backend().RewriteQv600DriverFile();
    if (id == param::kMicrGain || id == param::kMicrAgc || id == param::kScanMode) {
      result = Backend().Qv600SetMicrConfig(id, value);
    }
    return result;
  }
  // Sixteen characters hold any int in decimal. The reload flag makes the next scan set-up read
  // the file.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  WriteDeviceFile(r->section, r->key, text);
  Api().reloadPending = true;
  return 0;
}

char* funcTableGetParamString(int id) {
  // Only the getter redirects the bitmap and font names for type code 314. The setter stores under
  // the id it is given.
  if (funcGetScannerTypeCode() == 314) {
    if (id == param::kBmpFileName) id = param::kBmp12FileName;
    if (id == param::kFontFileName) id = param::kFont12FileName;
  }
  ZarnStringParamRecord* r = FindString(static_cast<uint32_t>(id));
  return r == nullptr ? nullptr : r->value;
}

int funcTableSetParamString(int id, const char* text) {
  ZarnStringParamRecord* r = FindString(static_cast<uint32_t>(id));
  if (r == nullptr || text == nullptr) return kBadParameter;
  // Text longer than the record is truncated.
  CopyBounded(r->value, sizeof r->value, text);
  Tables& t = T();
  ApiState& api = Api();
  int result = 0;
  // Outside an initialised QV600 line, the value goes to the device file unless the section is
  // empty or the id is one of the three excluded. Bitmap names do not ask for a reload.
  if (IsQv600Line(api.scannerFamily) && api.zarnInitialised) {
    if (t.writeThrough) result = Backend().RewriteQv600DriverFile();
  } else if (r->section[0] != '\0' && id != param::kScannerType && id != param::kMicrMethod &&
             id != param::kFerloPath) {
    WriteDeviceFile(r->section, r->key, r->value);
    if (id != param::kBmpFileName && id != param::kBmp12FileName) api.reloadPending = true;
  }
  // The print-file and font-file copies are kept whatever the scanner line.
  if (id == param::kBmpFileName || id == param::kBmp12FileName) {
    CopyBounded(t.printFile, sizeof t.printFile, r->value);
  }
  if (id == param::kFontFileName || id == param::kFont12FileName) {
    CopyBounded(t.fontFile, sizeof t.fontFile, r->value);
  }
  return result;
}

int ZARNGetParam(int id) {
  return ApiFrame("ZARNGetParam", [&] {
    // The status check is answered before the test for a missing scanner.
    if (id == param::kStatusCheck && IsQv600Line(Api().scannerFamily)) return Backend().Qv600StatusCheck();
    if (Api().scannerFamily < 1) return kScannerMissing;
    int v = funcTableGetParam(id);
    switch (id) {
      // Black-and-white is stored inverted, so a table value of 0 reads as 1.
      case param::kBlackWhite:
        return v == 0 ? 1 : 0;
      case param::kResolution:
        return (v >= 0 && v <= 4) ? kResolutionRead[v] : kBadParameter;
      case param::kFrontBwThreshold:
      case param::kRearBwThreshold:
        // The thresholds are stored as their 4-bit complement: a stored 3 reads as 12. The same
        // operation in ZARNSetParam reverses it.
        return (~v) & 15;
      default:
        return v;
    }
  });
}

int ZARNSetParam(int id, int value) {
  return ApiFrame("ZARNSetParam", [&] {
    // The level is applied before the trace call, so this call's own trace line already follows
    // it, even when no scanner is present.
    if (id == param::kApiTraceLevel) SetApiTraceLevel(value);
    TraceAt(1, "ZARNSetParam(%d,%d)", id, value);
    const ApiState& api = Api();
    if (api.scannerFamily < 1) return kScannerMissing;
    // Disabling is handed to the back-end and never stored.
    if (id == param::kDisableScanner && value > 0) return Backend().Qv600Disable();
    if (id == param::kResolution && (value < 0 || value > 4)) return kBadParameter;
    // The log-file switch lives outside the table, so compare with the switch itself; otherwise it could
    // never be switched off again.
    const int current = id == param::kLogMessages ? ApiLogToFile() : ZARNGetParam(id);
    // The comparison uses the API form, so an unchanged value skips every conversion and write
    // below.
    if (value == current) return value;

    switch (id) {
      case param::kResolution:
        value = kResolutionStore[value];
        break;
      case param::kBlackWhite:
        value = value == 0 ? 1 : 0;
        break;
      case param::kDoubleFeedDetect:
      case param::kDoubleFeedDetectAlias:
        id = param::kDoubleFeedDetect;
        // The alias is stored under the main id. Value 2 drops to 1 without document errors, and a
        // model without detection forces 0 last, whatever came before.
        if (value == 2 && !ScannerHas(ModelTrait::kDocumentErrors)) value = 1;
        if (ScannerHas(ModelTrait::kNoDoubleFeedDetection)) value = 0;
        break;
      case param::kFrontImgColour:
      case param::kRearImgColour:
        if (value == 2 && !ScannerHas(ModelTrait::kColourMode2)) value = 1;
        break;
      case param::kGray256:
        if (ScannerHas(ModelTrait::kGray256Only)) value = 1;
        break;
      case param::kFrontBwThreshold:
      case param::kRearBwThreshold:
        value = (~value) & 15;
        break;
      case param::kScanBatchEnable:
        // Without early scan, the value is ignored and 0 is returned.
        if (!ScannerHas(ModelTrait::kEarlyScan)) return 0;
        // Enabling batch while the mode is 35 is stored as 0. Every other batch change also clears
        // the enable-scan parameter.
        if (value == 1 && funcTableGetParam(param::kQv630Mode) == 35) {
          value = 0;
        } else {
          funcTableSetParam(param::kEnableScan, 0);
        }
        break;
      case param::kQv630Mode:
        // Batch is cleared before the mode change, even when funcTableSetParam then refuses the
        // mode because it is locked.
        if (value == 35) funcTableSetParam(param::kScanBatchEnable, 0);
        break;
      case param::kSorter:
        if (ScannerHas(ModelTrait::kNoSorter)) value = 0;
        break;
      default:
        break;
    }
    // The MICR method follows the converted font value before the font is stored.
    if (id == param::kMicrFont) SwitchMicrMethod(value);
    // The result is 0, kBadParameter, a back-end result, or the locked QV630 mode.
    return funcTableSetParam(id, value);
  });
}

}  // namespace zarn
