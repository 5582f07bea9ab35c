// The scanner-manager reporting client.
#include "zarn/ferlo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dynlib.h"
#include "platform/environment.h"
#include "zarn/api_state.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/record_file.h"
#include "zarn/scanner_info.h"
#include "zarn/statistics.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {
namespace {

// These names are looked up in the manager library, and each result is stored at the same index of
// g_entries. Slot 0 is called to obtain the interface object.
constexpr const char* kEntryNames[kFerloEntryPoints] = {
    "Reserved1",   "Initialize", "SetSerialNumber", "GetStatus",      "BeginDocument", "WriteData",
    "EndDocument", "ShutDown",   "TrackIsIdle",     "SetOptionsFile", "SetOption"};

// This is the client's process-wide state: the library handle, the resolved entry points, the
// object from slot 0, and whether FerloInit finished loading. The last of these gates the
// exception and document reports.
platform::ModuleHandle g_module = nullptr;
void* g_entries[kFerloEntryPoints] = {};
FerloInterface* g_interface = nullptr;
bool g_active = false;
// The scanner as the API's own calls report it: the serial number with the lifetime document count, and
// the identity texts without boxes, on either scanner line.
class ApiScanner final : public StatisticsDevice {
 public:
  // All three outputs are filled from ZARNGetScannerSerialNumber, even when that call fails. A
  // negative result passes through and any other result becomes 0. The family argument is ignored.
  int Serial(int, std::string& serial, int& documents, int& minutes) override {
    char buf[kSerialRoom] = {};
    int32_t count = 0, time = 0;
    const int r = ZARNGetScannerSerialNumber(buf, &count, &time);
    serial = buf;
    documents = count;
    minutes = time;
    return r < 0 ? r : 0;
  }
};

ApiScanner g_scannerDevice;
StatisticsDevice* g_device = nullptr;

// Uses the device given to SetFerloDevice, or the API's own scanner when none was given.
StatisticsDevice& Device() {
  return g_device != nullptr ? *g_device : g_scannerDevice;
}

// The wrappers reach the object only once it is there.
FerloInterface* Object() {
  // Stays null until FerloLoad has resolved every entry point and called slot 0. Until then each
  // wrapper below does nothing and each query returns 0.
  return g_interface;
}

std::string Text(const char* fmt, int value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

int Count(const char* text, char c) {
  int n = 0;
  for (const char* p = text; *p != '\0'; ++p) n += *p == c ? 1 : 0;
  return n;
}

const char* OrEmpty(const char* text) {
  return text != nullptr ? text : "";
}

// Positions past the end of the confidence text read as '0', the lowest digit.
char ConfidenceAt(const char* confidence, size_t i) {
  return i < std::strlen(confidence) ? confidence[i] : '0';
}

}  // namespace

void FerloInitialize(const char* v, const char* f, const char* m) {
  if (auto* o = Object()) o->Initialize(v, f, m);
}
void FerloSetSerialNumber(const char* s) {
  if (auto* o = Object()) o->SetSerialNumber(s);
}
// A nonzero answer from the object becomes 1. No object, or an answer of zero, gives 0.
int FerloGetStatus() {
  auto* o = Object();
  return o != nullptr && o->GetStatus() != 0 ? 1 : 0;
}
void FerloBeginDocument() {
  if (auto* o = Object()) o->BeginDocument();
}
void FerloWriteData(const char* s, const char* k, const char* v) {
  if (auto* o = Object()) o->WriteData(s, k, v);
}
void FerloEndDocument() {
  if (auto* o = Object()) o->EndDocument();
}
void FerloShutDown() {
  if (auto* o = Object()) o->ShutDown();
}
void FerloSlot7() {
  if (auto* o = Object()) o->Slot7();
}
int FerloSlot8() {
  auto* o = Object();
  return o != nullptr && o->Slot8() != 0 ? 1 : 0;
}
void FerloSetOptionsFile(intptr_t v) {
  if (auto* o = Object()) o->SetOptionsFile(v);
}
void FerloSetOption(intptr_t a, intptr_t b) {
  if (auto* o = Object()) o->SetOption(a, b);
}

// Every name is looked up even after one fails, and the count of names found is returned.
// FerloLoad accepts only a full count.
int funcResolveFerloEntryPoints() {
  int found = 0;
  for (int i = 0; i < kFerloEntryPoints; ++i) {
    g_entries[i] = platform::GetProcAddress(g_module, kEntryNames[i]);
    found += g_entries[i] != nullptr ? 1 : 0;
  }
  return found;
}

// Returns 0 on success and 2 when the library or any entry point is missing. With no name given,
// the FERLO_PATH folder is used only when its expansion is longer than the unexpanded token.
// Example: FERLO_PATH=C:\fm loads "C:\fm\" followed by kFerloLibraryName. Otherwise the bare
// library name is loaded.
int FerloLoad(const char* fileName) {
  std::string name;
  if (fileName != nullptr && fileName[0] != '\0') {
    name = fileName;
  } else {
    const std::string folder = platform::ExpandEnvironmentStrings("%FERLO_PATH%");
    name =
        folder.size() > std::strlen("%FERLO_PATH%") ? folder + "\\" + kFerloLibraryName : kFerloLibraryName;
  }
  // Never unloaded: the manager may keep threads of its own.
  g_module = platform::LoadLibraryA(name.c_str());
  if (g_module == nullptr) return 2;
  if (funcResolveFerloEntryPoints() < kFerloEntryPoints) return 2;
  // Slot 0 takes no arguments, and the pointer it returns is the object every wrapper uses.
  g_interface = reinterpret_cast<FerloReserved1>(g_entries[0])();
  return 0;
}

// Returns 1 when the manager is switched off, 2 when it cannot be loaded, and 0 once it is active.
// The monitor's "I" record is written first, whenever that log is on, even if the manager is
// disabled. It holds the serial, the device clock, the model, the API versions, the firmware
// release and the lifetime count.
int FerloInit() {
  g_active = false;
  const int family = Api().scannerFamily;
  std::string serial, vendor, product, release;
  int documents = 0, minutes = 0;
  if (funcTableGetParam(param::kRemoteMonitorLog) != 0) {
    Device().Serial(family, serial, documents, minutes);
    Device().Info(vendor, product, release);
    const std::string now = Device().Now();  // "yyyy:mm:dd hh:mm:ss"
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Fields missing from the clock text stay 0, so a malformed time is written as zeros rather
    // than being skipped.
    std::sscanf(now.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    char line[kRecordLineMax + 1];
    std::snprintf(line, sizeof line, "I%s|%04d|%02d|%02d|%02d|%02d|%02d|%d|%d|%d|%s|%d|", serial.c_str(), y,
                  mo, d, h, mi, s, funcTableGetParam(param::kScannerModelCode), funcGetApiVersion(),
                  funcGetQv6DllVersion(), release.c_str(), documents);
    FerloWriteRecord(line);
  }
  if (funcTableGetParam(param::kFerloEnable) == 0) return 1;
  const char* path = funcTableGetParamString(param::kFerloPath);
  int r;
  if (path != nullptr && path[0] != '\0') {
    TraceAt(2, "%s", path);
    r = FerloLoad(path);
  } else {
    TraceAt(2, "FerloLoad(NULL)");
    r = FerloLoad(nullptr);
  }
  if (r != 0) {
    TraceAt(2, "FerloLoad FAILED");
    return 2;
  }
  // Set before the calls below, because the wrappers only check the object, while later error and
  // document reports check this flag.
  g_active = true;
  // Cleared so that a device which leaves the serial untouched reports it empty rather than
  // reusing the first read.
  serial.clear();
  Device().Serial(family, serial, documents, minutes);
  Device().Info(vendor, product, release);
  FerloInitialize(vendor.c_str(), "Orvisca Scanner",
                  Text("Qv%d", funcTableGetParam(param::kScannerModelCode)).c_str());
  FerloSetSerialNumber(serial.c_str());
  FerloWriteData("WorkstationID", "ScannerFirmwareVersion", release.c_str());
  FerloWriteData("WorkstationID", "ScannerAPIVersion", Text("%d", funcGetApiVersion()).c_str());
  FerloWriteData("WorkstationID", "LifetimeDocumentCount", Text("%d", documents).c_str());
  FerloWriteData("WorkstationID", "SecondaryApiVersion", Text("%d", funcGetQv6DllVersion()).c_str());
  TraceAt(2, "Ferlo initialized");
  return 0;
}

int FerloExit() {
  TraceAt(2, "FerloExit");
  if (g_active) {
    FerloShutDown();
    g_active = false;
  }
  if (funcTableGetParam(param::kRemoteMonitorLog) != 0) FerloWriteRecord("EXIT");
  TraceAt(2, "FerloExit Done");
  return 0;
}

// Always returns 0. A feeder-empty code is never reported. Any other code writes a monitor record
// when that log is on, and sends an exception document when the manager is active.
int FerloReportError(int code, const char* codeLine) {
  if (code == kFeederEmpty) return 0;
  const size_t row = ZarnStatusIndex(code);
  const ZarnStatusTextRow& entry = ZarnStatusTexts()[row];
  TraceAt(2, "Ferlo Error (%d) => %s", code, entry.text);
  if (funcTableGetParam(param::kRemoteMonitorLog) != 0) {
    // Only a double feed gets a kind. It is 1 when the detect setting is below 2, and 2 when the
    // code line is null or holds two or more '@'. It is 3 when the line holds three or more ':' or
    // three or more ';', and 4 otherwise. Example: detect 2 with line "12@4@" writes "E217.2|".
    // Other codes write their magnitude, so -233 writes "E233|".
    int kind = 0;
    if (code == kDoubleFeed) {
      if (funcTableGetParam(param::kDoubleFeedDetect) < 2) {
        kind = 1;
      } else if (codeLine == nullptr || Count(codeLine, '@') >= 2) {
        kind = 2;
      } else if (Count(codeLine, ':') >= 3 || Count(codeLine, ';') >= 3) {
        kind = 3;
      } else {
        kind = 4;
      }
    }
    char line[32];
    if (kind == 0) {
      std::snprintf(line, sizeof line, "E%d|", code < 0 ? -code : code);
    } else {
      std::snprintf(line, sizeof line, "E%d.%d|", 217, kind);
    }
    FerloWriteRecord(line);
  }
  if (!g_active) return 0;
  // Rows from 90 on are sent with severity 10 and the text "Unknown Error" instead of the table's
  // entry.
  const bool known = row < 90;
  FerloBeginDocument();
  FerloWriteData("Exception", "BeginException", "");
  FerloWriteData("Exception", "Severity", known ? Text("%d", entry.severity).c_str() : "10");
  FerloWriteData("Exception", "Class", "0");
  FerloWriteData("Exception", "APIError", Text("%d", code).c_str());
  FerloWriteData("Exception", "APIText", known ? entry.text : "Unknown Error");
  FerloWriteData("Exception", "EndException", "");
  FerloEndDocument();
  return 0;
}

// The client is a function-local static, so one instance serves every caller. Init and Exit
// forward to FerloInit and FerloExit.
ScannerManager& FerloService() {
  class Client final : public ScannerManager {
   public:
    int Init() override { return FerloInit(); }
    void Exit() override { FerloExit(); }
  };
  static Client client;
  return client;
}

namespace {

// What one document's report says: the code lines' counts and the front image's measures.
struct DocumentFacts {
  // After GatherFacts none of these is null. Missing texts become empty, and a missing measures
  // array becomes 32 zeros, which covers every index read below (up to 31).
  const int32_t* iqa;
  const char* ocr;
  const char* conf;
  const char* second;
  const char* micr;
  int micrChars = 0;
  int micrRejects = 0;
  int ocrCounted = 0;
  int ocrLow = 0;
  int ocrHigh = 0;
  int ocrBelowThree = 0;
  int width = 0;
  int height = 0;
  int resolution = 0;
  int compressed = 0;
  int quality = 0;
  int threshold = 0;
};

// The scanner line's character count is its length less blanks, and its rejects are its '@'. Each
// optical character is paired with the confidence digit at the same place. It is counted when it
// is non-blank or its digit is at most '1', and it is low when the digit is at most '1'. A
// non-blank character is high at '3' or above, and below three otherwise. Example: "A B" with
// confidence "3" gives counted 3, low 2, high 1, below three 1.
DocumentFacts GatherFacts(const int32_t* iqa, int quality, int threshold, const char* opticalLine,
                          const char* opticalConfidence, const char* secondMicrLine,
                          const char* scannerLine) {
  static const int32_t kNone[32] = {};
  DocumentFacts d{iqa != nullptr ? iqa : kNone, OrEmpty(opticalLine), OrEmpty(opticalConfidence),
                  OrEmpty(secondMicrLine), OrEmpty(scannerLine)};
  const int micrLength = static_cast<int>(std::strlen(d.micr));
  d.micrChars = micrLength - Count(d.micr, ' ');
  d.micrRejects = Count(d.micr, '@');
  for (size_t i = 0; d.ocr[i] != '\0'; ++i) {
    const char c = ConfidenceAt(d.conf, i);
    if (d.ocr[i] != ' ' || c <= '1') ++d.ocrCounted;
    if (c <= '1') ++d.ocrLow;
    if (d.ocr[i] != ' ') ++(c >= '3' ? d.ocrHigh : d.ocrBelowThree);
  }
  // The size is packed into one value as width * 256 + height, so 2580 gives width 10 and height
  // 20.
  d.width = d.iqa[23] / 256;
  d.height = d.iqa[23] % 256;
  d.resolution = d.iqa[24];
  d.compressed = d.iqa[11];
  d.quality = quality;
  d.threshold = threshold;
  return d;
}

// The document's line in the remote monitor's record file; the code line texts only when asked for.
void WriteMonitorRecord(const DocumentFacts& d) {
  const int32_t* iqa = d.iqa;
  // Bit value 2 of the log setting adds the four code line texts. Without it those fields stay
  // empty, so the record keeps the same number of '|' separators.
  const bool texts = (funcTableGetParam(param::kRemoteMonitorLog) & 2) != 0;
  // A longer record is cut by snprintf to fit this buffer.
  char line[kRecordLineMax * 2];
  std::snprintf(line, sizeof line, "D%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%d|%s|%s|%s|%s|",
                d.micrChars, d.micrRejects, d.ocrCounted, d.ocrLow, d.width, d.height, d.resolution,
                d.quality, d.threshold, d.compressed, iqa[20], iqa[10], iqa[25], iqa[4], iqa[5], iqa[6],
                iqa[7], iqa[1], iqa[31], texts ? d.second : "", texts ? d.ocr : "", texts ? d.conf : "",
                texts ? d.micr : "");
  FerloWriteRecord(line);
}

void Put(const char* section, const char* key, const std::string& value) {
  FerloWriteData(section, key, value.c_str());
}
std::string Num(int v) {
  return std::to_string(v);
}
// "1" found, "2" not found.
std::string Flag(bool found) {
  return std::string(found ? "1" : "2");
}

constexpr const char* kIqaFront = "IQAStaticFront";

void SendCodeLineCounts(const DocumentFacts& d) {
  Put("MICRReadsStatics", "NumberOfScannerMICRRejectCharacter", Num(d.micrRejects));
  Put("MICRReadsStatics", "NumberOfCodelineCharacterReturned", Num(d.micrChars));
  Put("MICRReadsStatics", "NumberOfSecondMICRRejectCharacter", Num(Count(d.second, '@')));
  Put("MICRReadsStatics", "NumberOfMisreadSuspects", "0");
  Put("OEMDocInfo", "MicrResultStatus", Num(d.iqa[9]));
  Put("OEMDocInfo", "NumMicrCharsHighConfidence", Num(d.micrChars - d.micrRejects));
  Put("OEMDocInfo", "NumOcrCharsHighConfidence", Num(d.ocrHigh));
  Put("OEMDocInfo", "NumOcrCharsLowConfidence", Num(d.ocrBelowThree));
  Put("OEMDocInfo", "ImageDpi", Num(d.resolution));
  Put("OEMDocInfo", "TotalImageQuality", Num(d.quality));
  Put("OEMDocInfo", "ImageThresholdUsed", Num(d.threshold));
}

// The size tests of the front image; returns what they add to the document's quality figure.
int SendSizeTests(const DocumentFacts& d) {
  int penalty = 0;
  Put(kIqaFront, "ImageHeight", Num(d.height));
  Put(kIqaFront, "ImageWidth", Num(d.width));
  Put(kIqaFront, "UnderSizeImage", Flag(d.height < 10));
  Put(kIqaFront, "OverSizeImage", "2");
  if (d.compressed == 0) {
    Put(kIqaFront, "BelowMinimumCompressedImageSize", "0");
    Put(kIqaFront, "AboveMaximumCompressedImageSize", "0");
  } else {
    Put(kIqaFront, "CompressedImageSize", Num(d.compressed));
    Put(kIqaFront, "BelowMinimumCompressedImageSize", Flag(d.compressed < 1024));
    if (d.compressed < 1024) penalty += 256;
    Put(kIqaFront, "AboveMaximumCompressedImageSize", Flag(d.compressed > 65536));
    if (d.compressed > 65536) penalty += 256;
  }
  return penalty;
}

// The content tests of the front image (streaks, density, skew); returns what they add to the quality figure.
int SendContentTests(const DocumentFacts& d) {
  const int32_t* iqa = d.iqa;
  int penalty = 0;
  Put(kIqaFront, "FrontRearImageMismatch", "2");
  // The streak result is sent only when the tests setting has bit 0x200000 set. Otherwise "0" is
  // sent.
  Put(kIqaFront, "HorizontalStreaks",
      (funcTableGetParam(param::kIqaTests) & 0x200000) == 0 ? std::string("0") : Flag(iqa[20] != 0));
  Put(kIqaFront, "ImageTooDark", Flag(iqa[10] > funcTableGetParam(param::kMaxRawDensity)));
  Put(kIqaFront, "ImageTooLight", Flag(iqa[10] < 3));
  // A black-pixel figure below 3 adds 256 to the quality figure.
  if (iqa[10] < 3) penalty += 256;
  Put(kIqaFront, "PercentageBlackPixels", Num(iqa[10]));
  Put(kIqaFront, "FramingError", "2");
  if (iqa[25] != 0) {
    Put(kIqaFront, "ExcessiveDocumentSkew", "1");
    Put(kIqaFront, "ExcessiveDocumentSkewAngle", Num(iqa[25]));
  } else {
    Put(kIqaFront, "ExcessiveDocumentSkew", "2");
  }
  Put(kIqaFront, "TornAndFoldedDocumentEdges", "0");
  return penalty;
}

// The corner test with each corner's size when one is over the limit; returns the largest corner measured.
int SendCornerTests(const DocumentFacts& d) {
  const int32_t* iqa = d.iqa;
  const int cornerLimit = funcTableGetParam(param::kMaxBentCorner);
  int largest = 0;
  bool torn = false;
  for (int i = 4; i <= 7; ++i) {
    largest = std::max(largest, iqa[i]);
    torn = torn || iqa[i] > cornerLimit;
  }
  if (torn) {
    Put(kIqaFront, "TornAndFoldedDocumentCorners", "1");
    if (d.resolution > 0) {
      static const char* const kCorners[4] = {"TL", "TR", "BL", "BR"};
      for (int i = 0; i < 4; ++i) {
        // Each measure is scaled by 7 over the resolution and rounded to nearest, so 100 at
        // resolution 200 gives (700 + 100) / 200 = 4. The 64-bit product keeps large measures from
        // overflowing. With resolution 0 the sizes are skipped, but the flag is still sent. Width
        // and height carry the same number.
        const int64_t size = (int64_t{iqa[4 + i]} * 7 + d.resolution / 2) / d.resolution;
        Put(kIqaFront, (std::string("TornAndFoldedDocumentCornersWidth") + kCorners[i]).c_str(),
            std::to_string(size));
        Put(kIqaFront, (std::string("TornAndFoldedDocumentCornersHeight") + kCorners[i]).c_str(),
            std::to_string(size));
      }
    }
  } else {
    Put(kIqaFront, "TornAndFoldedDocumentCorners", "2");
  }
  return largest;
}

void SendSpotNoiseTest(const DocumentFacts& d) {
  if (d.iqa[1] > funcTableGetParam(param::kMaxSpeckles)) {
    Put(kIqaFront, "ExcessiveSpotNoise", "1");
    Put(kIqaFront, "ExcessiveSpotNoiseNormalizedSpotNoise", Num(d.iqa[1]));
  } else {
    Put(kIqaFront, "ExcessiveSpotNoise", "2");
  }
}

// Whether the document has defects, with the details line when its quality figure `q` says so.
void SendDefectSummary(const DocumentFacts& d, int q, int largestCorner) {
  // Without penalties `q` is the caller's quality, and one 256 penalty alone crosses 200. The
  // details line holds the size, resolution, figure, threshold, compressed size, streak value in
  // hex, density, skew, largest corner, spots and scanner-line rejects.
  if (q < 200) {
    Put(kIqaFront, "DocWithDefects", "0");
    return;
  }
  Put(kIqaFront, "DocWithDefects", "1");
  char details[kRecordLineMax + 1];
  std::snprintf(details, sizeof details, "%dx%dx%dQ%dT%dC%dS%xD%dS%dB%dS%dM%d", d.width, d.height,
                d.resolution, q, d.threshold, d.compressed, static_cast<unsigned>(d.iqa[20]), d.iqa[10],
                d.iqa[25], largestCorner, d.iqa[1], d.micrRejects);
  Put("ExtendedInfo", "BeginExtendedInfo", "");
  Put("ExtendedInfo", "ExtendedDetails", details);
  Put("ExtendedInfo", "Number1", "100");
  TraceAt(2, "FERLO LINE");
  TraceAt(2, "%s", details);
}

}  // namespace

// Always returns 0. The document line goes to the record file whenever the log is on, even when no
// manager is loaded. The manager receives a single document whose quality figure is the caller's
// plus the size and content penalties, and that sum decides the defect summary.
int FerloReportDocument(const int32_t* iqa, int quality, int threshold, const char* opticalLine,
                        const char* opticalConfidence, const char* secondMicrLine, const char* scannerLine) {
  const DocumentFacts facts =
      GatherFacts(iqa, quality, threshold, opticalLine, opticalConfidence, secondMicrLine, scannerLine);
  if (funcTableGetParam(param::kRemoteMonitorLog) != 0) WriteMonitorRecord(facts);
  if (!g_active) return 0;
  FerloBeginDocument();
  SendCodeLineCounts(facts);
  int q = quality + SendSizeTests(facts);
  q += SendContentTests(facts);
  const int largestCorner = SendCornerTests(facts);
  SendSpotNoiseTest(facts);
  SendDefectSummary(facts, q, largestCorner);
  FerloEndDocument();
  return 0;
}

bool FerloActive() {
  return g_active;
}
void SetFerloDevice(StatisticsDevice* device) {
  g_device = device;
}

// Clears the client's state without unloading the library or shutting down the object. It always
// writes an "EXIT" record, whatever the log setting.
void ResetFerloForTests() {
  g_active = false;
  g_interface = nullptr;
  g_module = nullptr;
  for (void*& e : g_entries) e = nullptr;
  FerloWriteRecord("EXIT");
}

}  // namespace zarn
