// One document on the QV600 line: make sure the scanner is configured and enabled, wait (pumping the
// thread's messages) for the callbacks to deliver the code line and images, convert them, decide the
// document's result from the device's reports, and leave the scanner as the next document needs it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "document_files.h"
#include "imaging/dib_convert.h"
#include "imaging/dib_crop.h"
#include "imaging/image_writers.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "qv600_words.h"
#include "zarn/api_state.h"
#include "zarn/expect_table.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/qv600_services.h"
#include "zarn/scan.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {

using namespace qv600;

namespace {

constexpr uint32_t kStExitJam = 0x800;

uint32_t Now() {
  return platform::GetTickCount();
}

// The most recent own status read of a cycle, for the early-next-scan rule of the QV640/QV840.
struct CycleReads {
  bool any = false;
  uint32_t status = 0;
  Words Take(Words w) {
    any = true;
    status = w.status;
    return w;
  }
};

void TraceWords(int level, const char* format, const Words& w) {
  TraceAt(level, format, w.ok, w.status, w.error);
}

// Reads while the device shows Scanning with no error, at most 50 times 20 ms apart.
Words WaitWhileScanning(Words w, CycleReads& reads, const char* line) {
  for (int i = 0; i < 50 && Any(w.status, kStScanning) && w.error == 0; ++i) {
    platform::Sleep(20);
    w = reads.Take(Read());
    TraceWords(1, line, w);
  }
  return w;
}

void ClearImageTicks() {
  QV600State& s = Qv600();
  std::lock_guard<std::mutex> lock(s.callbackMutex);
  for (int i = 0; i < kImageCallbackSlots && s.imageCallbacks[i].function != nullptr; ++i) {
    const uint32_t m = s.imageCallbacks[i].mask;
    if (m == kStMicrReady || m == kStFrontReady || m == kStRearReady) s.imageCallbacks[i].tick = 0;
  }
}

// Starts the next document early when the status shows it waiting at the feeder.
bool TryEarlyScan(CycleReads& reads, const char* line) {
  const Words w = reads.Take(Read());
  if ((w.status & (kStEarlyScan | kStFeedSensor)) != (kStEarlyScan | kStFeedSensor)) return false;
  IssueEarlyScan(line);
  return true;
}

// Marks funcGetImage as collecting its document, for the status change's record of device errors (see
// QV600State::errorBetweenCycles). A nested call keeps the mark of the call it runs in.
class CycleScope {
 public:
  CycleScope() {
    std::lock_guard<std::mutex> lock(Qv600().cycleMutex);
    previous_ = std::exchange(Qv600().cycleActive, true);
  }
  ~CycleScope() { Set(previous_); }
  CycleScope(const CycleScope&) = delete;
  CycleScope& operator=(const CycleScope&) = delete;
  // The document is finished before scanning is enabled for the next one: what fails from here on is the
  // next document's.
  void DocumentDone() { Set(false); }

 private:
  static void Set(bool active) {
    std::lock_guard<std::mutex> lock(Qv600().cycleMutex);
    Qv600().cycleActive = active;
  }
  bool previous_ = false;
};

// Leaves the scanner as the next document needs it after a cycle with `result`; the result, or the converted
// error of a failed enable or disable.
int LeaveScanner(int result, CycleScope& scope) {
  QV600State& s = Qv600();
  const int index = s.connection.load();
  const int model = Model();
  if (funcTableGetParam(param::kEnableScan) != 0) {
    TraceAt(2, "funcGetImage#D: Reenable scan before leaving - 1732");
    s.enableOK = 1;
    s.documentStatus = 0;
    scope.DocumentDone();
    if (Qv6().QV6EnableScan(index) == 0) {
      s.enableScan = 0;
      result = Qv6MappedError();
    } else {
      s.enableScan = 1;
    }
  } else if (result == kDocumentTooLong || result == kDocumentJam || result == kDoubleFeed ||
             result == kMicrParsingError || result == kFeedError) {
    s.enableScan = 0;
    s.enableOK = 0;
    TraceAt(1, "QV6DisableScan");
    if (ModelHas(model, ModelTrait::kDeferredDisable)) {
      TraceAt(2, "funcGetImage: iErrorOutStanding = 1");
      s.errorOutstanding = 1;
    } else {
      if (ModelHas(model, ModelTrait::kPockets) && result == kDoubleFeed &&
          funcTableGetParam(param::kSorter) == 1) {
        QV800SetPocket(1);
        platform::Sleep(200);
      }
      const bool forced = funcTableGetParam(param::kForceEject) != 0 &&
                          (result == kDocumentTooLong || result == kDocumentJam) &&
                          ScannerHas(ModelTrait::kForceEject);
      if (!forced && ScannerHas(ModelTrait::kErrorClearing)) {
        SleepBlink();
        ClearErrorsTwice();
      }
      if (Qv6().QV6DisableScan(index) == 0) result = Qv6MappedError();
      if (funcTableGetParam(param::kScanBatchEnable) != 0 && ScannerHas(ModelTrait::kEarlyScan))
        Qv6().QV6DisableScan(index);
    }
    ResetEarlyScan();
  } else if (result == kFeederEmpty) {
    s.enableScan = 0;
    s.enableOK = 0;
    if (Qv6().QV6DisableScan(index) == 0) result = Qv6MappedError();
    ResetEarlyScan();
  } else {
    s.enableScan = 0;
    s.enableOK = 0;
  }
  return result;
}

int CountRejects(const char* line) {
  int rejects = 0, colons = 0, semicolons = 0;
  for (const char* p = line; *p != '\0'; ++p) {
    rejects += *p == '@';
    colons += *p == ':';
    semicolons += *p == ';';
  }
  if (rejects < 2 && funcTableGetParam(param::kAmericanMicrRules) != 0 && (colons > 2 || semicolons > 2))
    rejects = 2;
  return rejects;
}

bool ParseErrorLine(const char* line) {
  int colons = 0, semicolons = 0;
  for (const char* p = line; *p != '\0'; ++p) {
    colons += *p == ':';
    semicolons += *p == ';';
  }
  return colons > 2 || semicolons > 2;
}

void CheckLine(const char* text) {
  TraceAt(1, "%s", text);
  if (funcTableGetParam(param::kOcrMicrVerifyLog) & 4) funcWriteLocalApiLog(text);
}

// A double feed in the no-stop mode: the document is good after all when the expected list accepts it or
// its code line and front image pass the checks.
int DocumentCheck(int result, const char* codeLine, const void* frontDib) {
  const int rejects = CountRejects(codeLine);
  const int index = VEKScanExpectFind(codeLine);
  const auto entries = VEKScanExpectTable().Entries();
  if (index >= 0 && static_cast<size_t>(index) < entries.size()) {
    const int32_t options = entries[static_cast<size_t>(index)].Options;
    if (options & kExpectAccept) return 0;
    if (options & kExpectReject) return result;
  }
  char text[200];
  if (rejects < 2) {
    if (frontDib == nullptr) return result;
    const int r = IQAStatusCombTopEdge(frontDib, codeLine);
    if (r == 0) return 0;
    std::snprintf(text, sizeof text, "PVNX Image Error %x", r);
    CheckLine(text);
    return result;
  }
  std::snprintf(text, sizeof text, "PVNX MICR ERRORS %d (%.120s)", rejects, codeLine);
  CheckLine(text);
  return result;
}

int DpiOf(int index) {
  static constexpr int kDpi[10] = {100, 200, 200, 200, 300, 200, 200, 200, 200, 200};
  return kDpi[std::clamp(index, 0, 9)];
}

// The resolution a side's file is tagged with: the image's own, which the device library writes into the
// DIB's header in pixels per metre, else the one the resolution parameter asks for. A scanner may keep its
// sensors' resolution whatever the parameter says (the RM 70 sends 300 dpi), and a tag that disagrees with
// the pixels makes every viewer show the cheque at the wrong size.
int ImageDpi(std::span<const uint8_t> dib) {
  const int asked = DpiOf(funcTableGetParam(param::kResolution));
  if (dib.size() < 40 || platform::bytes::GetLe32(dib.data()) != 40) return asked;
  const auto perMetre = static_cast<int64_t>(static_cast<int32_t>(platform::bytes::GetLe32(dib.data() + 24)));
  const int64_t own = (perMetre * 100 + 3937 / 2) / 3937;
  // A resolution no scanner has is no better than none.
  return own >= 50 && own <= 1200 ? static_cast<int>(own) : asked;
}

// Converts one side's DIB into its file or area; the size or a negative code.
int ConvertSide(const void* dibPointer, bool front, const char* name, std::span<uint8_t> area, int format,
                char* codeLine) {
  std::span<uint8_t> dib = DeviceDibBlock(dibPointer);
  if (dib.size() >= 40 && platform::bytes::GetLe32(dib.data()) == 40) {
    // Marks for the converters, written only into the information header they belong to.
    dib[16] = 1;
    dib[18] = funcTableGetParam(param::kGray256) == 1 ? 8 : 4;
  }
  const int crop = funcTableGetParam(param::kImageCrop);
  const int threshold = funcTableGetParam(param::kCropThreshold);
  const int bw = (16 - funcTableGetParam(front ? param::kFrontBwThreshold : param::kRearBwThreshold)) * 16;
  const int dpi = ImageDpi(dib);
  if (front) {
    TraceAt(2, "FRONT:  Calling compression");
    const uint8_t* h = dib.size() >= 40 ? dib.data() : nullptr;
    const auto field32 = [h](size_t at) {
      return h != nullptr ? static_cast<long>(static_cast<int32_t>(platform::bytes::GetLe32(h + at))) : 0L;
    };
    const auto field16 = [h](size_t at) {
      return h != nullptr ? static_cast<int>(platform::bytes::GetLe16(h + at)) : 0;
    };
    TraceAt(2, "pDIBPtrFront = %ld", PointerValue(dibPointer));
    TraceAt(2, "pDIBPtrFront:  %ld %ld %ld %d %d %ld %ld", field32(0), field32(4), field32(8), field16(12),
            field16(14), field32(16), field32(20));
    const int width = static_cast<int>(field32(4));
    const int height = static_cast<int>(field32(8));
    if (width < 200 || height < 132) return kDocumentTooLong;
  }
  imaging::DIBCrop(crop, threshold, dib, front ? 1 : 0);
  const size_t room = codeLine != nullptr ? kCycleCodeLineSize : 0;
  // A side asked for in memory without an area is refused (-102) by the conversion, not skipped as if done.
  if (name == nullptr)
    return imaging::funcDIBToImage(dib, area, format, crop, threshold, bw, dpi, codeLine, room);
  return imaging::VW_CompressDIB(dib, name, format, crop, threshold, bw, dpi, codeLine, room);
}

int CollectFront(const void* dib, const char* name, std::span<uint8_t> area, int32_t* size, int format,
                 char* codeLine) {
  TraceAt(1, "Start funcQV600GetFrontImage:");
  if (dib == nullptr) return 0;
  TraceAt(2, "FRONT:  Starting compression");
  int r = ConvertSide(dib, true, name, area, format, codeLine);
  TraceAt(2, "FRONT:  Done compression");
  int status = 0;
  if (r < 0) {
    status = r;
    r = 0;
  }
  if (size != nullptr) *size = r;
  TraceAt(2, "End funcQV600GetFrontImage: iStatus = %d, *plFileSize = %d", status, r);
  return status;
}

int CollectBack(const void* dib, const char* name, std::span<uint8_t> area, int32_t* size, int format) {
  TraceAt(1, "Start funcQV600GetBackImage#1:");
  if (dib == nullptr) {
    TraceAt(2, "Back Image WAITING not NULL");
    platform::Sleep(10);
    dib = Qv600().dibBack.load(std::memory_order_acquire);
    if (dib == nullptr) return 0;
  }
  TraceAt(2, "BACK: Starting compression");
  int r = ConvertSide(dib, false, name, area, format, nullptr);
  TraceAt(2, "BACK:  Done compression");
  int status = 0;
  if (r < 0) {
    status = r;
    r = 0;
  }
  if (size != nullptr) *size = r;
  TraceAt(2, "End funcQV600GetBackImage#2: iStatus = %d, *plFileSize = %d", status, r);
  return status;
}

}  // namespace

KrMicrResults& KRMicrResults() {
  static KrMicrResults results;
  return results;
}

std::span<uint8_t> DeviceDibBlock(const void* dib) {
  if (dib == nullptr) return {};
  // The device library hands over writable blocks whose header describes them exactly.
  auto* p = static_cast<uint8_t*>(const_cast<void*>(dib));
  if (platform::bytes::GetLe32(p) != 40) return {};
  const int64_t width = static_cast<int32_t>(platform::bytes::GetLe32(p + 4));
  const int64_t height = static_cast<int32_t>(platform::bytes::GetLe32(p + 8));
  const int bits = platform::bytes::GetLe16(p + 14);
  const uint32_t used = platform::bytes::GetLe32(p + 32);
  if (width < 1 || width > 32767 || height < 1 || height > 32767) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return {};
  size_t colors = used != 0 ? used : (bits <= 8 ? size_t{1} << bits : 0);
  if (colors > 256) return {};
  const size_t stride = ((static_cast<size_t>(bits) * static_cast<size_t>(width) + 31) / 32) * 4;
  return {p, 40 + colors * 4 + stride * static_cast<size_t>(height)};
}

int funcQV600GetMICR(char* buffer, int size) {
  if (buffer == nullptr || size < 1) return 0;
  const std::string line = Qv600CodeLine();
  const size_t n = std::min(line.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, line.data(), n);
  buffer[n] = '\0';
  TraceAt(1, "End funcQV600GetMICR: iStatus = %d, psMICR = %s", 0, buffer);
  return 0;
}

int funcQV600GetFrontImage(const char* name, std::span<uint8_t> area, int32_t* size, int format,
                           char* codeLine) {
  return CollectFront(Qv600().dibFront.load(std::memory_order_acquire), name, area, size, format, codeLine);
}

int funcQV600GetBackImage(const char* name, std::span<uint8_t> area, int32_t* size, int format) {
  return CollectBack(Qv600().dibBack.load(std::memory_order_acquire), name, area, size, format);
}

namespace {

// What the stages of one document's cycle share.
struct Cycle {
  QV600State& s = Qv600();
  const int index = s.connection.load();
  const int model = Model();
  CycleReads reads;
  CycleScope scope;
  // A document the scanner fed before this call (see NoteDocumentFedBefore); short when it lacks a side.
  bool fedBefore = false;
  bool fedShort = false;
  // The wait's extension for a document under way, granted once.
  bool extensionArmed = true;
  uint32_t expected = 0;
  bool earlyStarted = false;
};

// The caller's files, areas and outputs.
struct CycleRequest {
  const char* frontName;
  const char* rearName;
  std::span<uint8_t> frontArea;
  std::span<uint8_t> rearArea;
  int32_t* frontSize;
  int32_t* rearSize;
  char* codeLine;
  int32_t* codeLineLength;
  int format;
};

// This document's pieces and what collecting them gave.
struct DocumentPieces {
  uint32_t arrived = 0;
  const void* frontDib = nullptr;
  const void* backDib = nullptr;
  uint32_t collected = 0;
  char line[kCycleCodeLineSize] = {};
  bool kr = false;
  KrMicrResults magnetic;
  int statusMicr = 0, statusFront = 0, statusBack = 0;
};

// The scan-mode model's checks before a document: its mode switch (a change asks for a reload) and a jam
// or error still shown. A result ends the cycle.
std::optional<int> CheckScanModeBeforeScan(Cycle& c) {
  QV600State& s = c.s;
  constexpr const char* kLine = "RM70 QV6GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x";
  Words w;
  if (funcTableGetParam(param::kScanMode) == 0) {
    w = c.reads.Take(Read());
    TraceWords(1, kLine, w);
    if (w.ok == 0) {
      s.enableOK = 0;
      return Qv6MappedError();
    }
    if (!Any(w.status, kStModeSelect)) {
      ZARNSetParam(param::kScanMode, 1);
      Api().reloadPending = true;
    }
  }
  w = c.reads.Take(Read());
  TraceWords(1, kLine, w);
  if (w.ok == 0) {
    s.enableOK = 0;
    return Qv6MappedError();
  }
  w = WaitWhileScanning(w, c.reads, kLine);
  if (w.error != 0 ||
      (funcTableGetParam(param::kScanMode) == 1 && Any(w.status, kStExitJam | kStSyncSensor))) {
    int r = funcGetStatus(c.index);
    if (r == 0) r = kDocumentJam;
    TraceAt(1, "FAILING AT TOP OF GET IMAGE");
    return r;
  }
  if (Any(w.status, kStExitJam | kStError)) {
    TraceAt(1, "Error or PhotoJam on RM70 -- No Scan");
    return kDocumentJam;
  }
  return std::nullopt;
}

// Reloads the configuration a device error or a setting asked for, unless a document is on its way.
void ApplyPendingReload(Cycle& c) {
  QV600State& s = c.s;
  Words w = c.reads.Take(Read());
  TraceWords(1, "UC QV6GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", w);
  if (w.ok == 0 || (w.status | w.error) == 0) {
    w = c.reads.Take(ReadOnLine());
    if (w.ok == 0) s.enableOK = 0;
  }
  // A document on its way keeps the old configuration; the reload waits for a later cycle.
  if (!(s.enableScan.load() != 0 && Any(w.status, kStFeedSensor | kStScanning))) {
    TraceAt(2, "QV6DisableScan");
    s.enableOK = 0;
    Qv6().QV6DisableScan(c.index);
    s.enableScan = 0;
    Api().reloadPending = false;
    funcQV600Update(0x102);
  }
}

// A document the scanner fed and lost while no cycle ran (scanning left enabled between calls): its error
// is this call's result, as it would have been had it failed during the wait. It reaches the caller
// after the reload its error asked for and before scanning is enabled again, so no later document is fed
// only to be dropped.
std::optional<int> ReportErrorBetweenCycles(Cycle& c) {
  QV600State& s = c.s;
  const int met = TakeErrorBetweenCycles();
  if (met >= 0) return std::nullopt;
  TraceAt(1, "Setting dwReturn %d with iScannerStatus", met);
  s.documentError = 0;
  ResetEarlyScan();
  // Scanning left on (the reload waits for an idle scanner) stays on: the next document may be on its
  // way, and what it delivered stays for the next call.
  const int r = s.enableScan.load() != 0 && funcTableGetParam(param::kEnableScan) != 0
                    ? met
                    : LeaveScanner(met, c.scope);
  TraceAt(2, "19dwReturn = %ld", static_cast<long>(r));
  return r;
}

// Disables scanning an earlier failed document left on, then reads the scanner's status.
std::optional<int> CheckScannerStatus(Cycle& c) {
  QV600State& s = c.s;
  TraceAt(2, "funcGetImage#3:  Before funcGetStatus1");
  if (s.errorOutstanding.exchange(0) != 0) {
    s.enableScan = 0;
    s.enableOK = 0;
    if (Qv6().QV6DisableScan(c.index) == 0) return Qv6MappedError();
    platform::Sleep(1);
  }
  if (int r = funcGetStatus(c.index); r < 0) return r;
  TraceAt(2, "funcGetImage#4:  Before funcGetStatus2");
  return std::nullopt;
}

// A document the scanner fed before this call, kept while a reload switched scanning off, is this call's
// document: clearing it and enabling would feed the next cheque over it. That holds too when it lacks a
// side this call asks for (it was fed under the former call's sides): it is collected as it is and the
// call fails with -610, so the caller learns of that cheque rather than getting the next one in its place.
void NoteDocumentFedBefore(Cycle& c) {
  QV600State& s = c.s;
  const uint32_t waiting =
      s.documentStatus.load(std::memory_order_acquire) & (kDocCodeLine | kDocFront | kDocRear);
  c.fedBefore = s.enableScan.load() == 0 && waiting != 0;
  c.fedShort = c.fedBefore && (waiting & ExpectedDocumentBits()) != ExpectedDocumentBits();
  if (c.fedShort)
    TraceAt(1, "Document fed before the call lacks sides: %x of %x", waiting, ExpectedDocumentBits());
}

// Enables scanning for the document unless one was fed before the call; on a model with the cover
// interlock, cover off with a document at the feeder asks for a reset instead.
std::optional<int> EnableForDocument(Cycle& c) {
  QV600State& s = c.s;
  if (s.enableScan.load() != 0 || c.fedBefore) return std::nullopt;
  if (ModelHas(c.model, ModelTrait::kCoverInterlock)) {
    int both = 0;
    for (int i = 0; i < 5; ++i) {
      const Words w = c.reads.Take(Read());
      TraceAt(1, "InterLock(%d) QV6GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", i, w.ok, w.status,
              w.error);
      if ((w.status & (kStCoverOff | kStFeedSensor)) != (kStCoverOff | kStFeedSensor)) break;
      ++both;
      if (i < 4) platform::Sleep(100);
    }
    if (both == 5) {
      s.getImageBusy = 0;
      return kResetScanner;
    }
  }
  TraceAt(1, "QV6EnableScan");
  s.enableOK = 1;
  s.documentStatus = 0;
  if (Qv6().QV6EnableScan(c.index) == 0) {
    s.enableScan = 0;
    s.getImageBusy = 0;
    return Qv6MappedError();
  }
  s.enableScan = 1;
  s.enableOK = 1;
  return std::nullopt;
}

// Makes the scanner ready for the document: the scan-mode checks, a pending reload, an error met between
// cycles, the status, and scanning enabled. A result ends the cycle.
std::optional<int> PrepareScanner(Cycle& c) {
  QV600State& s = c.s;
  if (ModelHas(c.model, ModelTrait::kScanModes) && funcTableGetParam(param::kScanMode) == 1) {
    const Words w = c.reads.Take(Read());
    TraceAt(1, "*****START CHECKING STATUS status = %lx, %lx, %d", static_cast<unsigned long>(w.status),
            static_cast<unsigned long>(w.error), s.enableScan.load());
  }
  ClearImageTicks();
  s.scannerStatus = 0;
  s.enableOK = 1;
  if (ModelHas(c.model, ModelTrait::kScanModes)) {
    if (std::optional<int> r = CheckScanModeBeforeScan(c)) return r;
  }
  if (Api().reloadPending.load()) ApplyPendingReload(c);
  if (std::optional<int> r = ReportErrorBetweenCycles(c)) return r;
  if (std::optional<int> r = CheckScannerStatus(c)) return r;
  s.getImageBusy = 1;
  NoteDocumentFedBefore(c);
  return EnableForDocument(c);
}

// Waits, pumping the thread's messages, until the document's expected pieces have arrived, the wait runs
// out or the status change records an error.
void WaitForDocument(Cycle& c) {
  QV600State& s = c.s;
  TraceAt(2, "funcGetImage#1: Scan Enabled");
  const uint32_t expected = c.expected = ExpectedDocumentBits();

  const uint32_t t0 = Now();
  uint32_t base = t0 + (ModelHas(c.model, ModelTrait::kSlowFeedStart)
                            ? 2000u
                            : 2000u * static_cast<uint32_t>(s.checkAvailable.load() != 0));
  TraceAt(2,
          "1dwClockBeginTime = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, "
          "iScannerStatus = %d",
          static_cast<long>(base), static_cast<long>(t0), static_cast<int>(s.documentStatus.load()),
          static_cast<int>(expected), s.scannerStatus.load());
  TraceAt(2, "funcGetImage#1: Starting");
  if (ScannerHas(ModelTrait::kEarlyScan) && funcTableGetParam(param::kScanBatchEnable) != 0) base += 500;

  bool micrSeen = false;
  auto complete = [&] { return (s.documentStatus.load(std::memory_order_acquire) & expected) == expected; };
  while (!c.fedShort && !complete()) {
    const uint32_t now = Now();
    if (platform::TickReached(now, base + static_cast<uint32_t>(funcTableGetParam(param::kImageWait)))) break;
    if (s.scannerStatus.load() < 0) break;
    // A host's stop ends the wait of an empty feeder (no document seen at the cycle's start, none reported
    // since), as its running out would.
    if (s.documentWaitCut.load() && s.checkAvailable.load() == 0 &&
        (s.documentStatus.load(std::memory_order_acquire) &
         (kDocScanning | kDocCodeLine | kDocFront | kDocRear)) == 0)
      break;
    platform::PumpThreadMessages();
    if (!complete()) platform::Sleep(1);
    const uint32_t bits = s.documentStatus.load(std::memory_order_acquire);
    // A document under way earns the extension. Scanning shows only while the status happens to be polled
    // during the transport: a slow host's polls, or a scanner that reports the document only once it is
    // read (the QV62x), miss it. A piece of the document already delivered shows the same.
    if (c.extensionArmed && (bits & (kDocScanning | kDocCodeLine | kDocFront | kDocRear)) != 0) {
      c.extensionArmed = false;
      if (!ModelHas(c.model, ModelTrait::kFixedImageWait)) base += 5000;
    }
    if (!micrSeen && (bits & kDocCodeLine) != 0) {
      micrSeen = true;
      CallImageCallbacksWithMask(kVbMicrMask, kStMicrReady);
    }
    if (funcTableGetParam(param::kScanBatchEnable) != 0 && s.qv630Fast.load() == 0 && !c.earlyStarted &&
        s.documentError.load() == 0 && platform::TicksElapsed(t0, Now()) > 650) {
      c.earlyStarted = TryEarlyScan(c.reads, "QV6EnableEarlyScan 2");
    }
  }

  s.documentWaitCut = false;
  const uint32_t end = Now();
  TraceAt(1, "iDocumentStatus = %d, iDocumentFormat = %d, iScannerStatus = %d",
          static_cast<int>(s.documentStatus.load()), static_cast<int>(expected), s.scannerStatus.load());
  TraceAt(1, "dwClockBeginTime = %ld, Wait time = %ld, End Time = %ld", static_cast<long>(base),
          static_cast<long>(funcTableGetParam(param::kImageWait)), static_cast<long>(end));
  TraceAt(1, "funcGetImage#1: Done scan, get information");
  if (funcTableGetParam(param::kUsb1) != 0 && Any(Read().status, kStScanning)) {
    const uint32_t spinStart = Now();
    while (!complete() && platform::TicksElapsed(spinStart, Now()) < 5000) {
    }
  }
  TraceAt(2,
          "2dwClockEndTime   = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, "
          "iScannerStatus = %d",
          static_cast<long>(base), static_cast<long>(Now()), static_cast<int>(s.documentStatus.load()),
          static_cast<int>(expected), s.scannerStatus.load());
  TraceAt(1, "funcGetImage#1: Done scan, get information");
}

// The code line, and with the "KR" method the decoders' readings of this document.
void CollectCodeLine(Cycle& c, DocumentPieces& d) {
  QV600State& s = c.s;
  if ((c.expected & kDocCodeLine) != 0 && (d.arrived & kDocCodeLine) != 0) {
    TraceAt(2, "funcGetImage#9: Get MICR");
    d.statusMicr = funcQV600GetMICR(d.line, static_cast<int>(kCycleCodeLineSize));
    d.collected |= kDocCodeLine;
  }
  const char* method = funcTableGetParamString(param::kMicrMethod);
  d.kr = method != nullptr && std::strncmp(method, "KR", 2) == 0;
  if (!d.kr) return;
  if (s.analysis != nullptr) {
    MagneticMicrResults& m = d.magnetic.magnetic;
    funcGetMagneticMICRResults(*s.analysis, m.line, m.confidence, m.positions, m.secondLine,
                               m.secondConfidence);
  }
  std::lock_guard<std::mutex> lock(s.codeLineMutex);
  std::memcpy(d.magnetic.internalKwl, s.internalKwlMicr, sizeof d.magnetic.internalKwl - 1);
}

// Each side converted and written (or put into its area), then the code line, which the front's optical
// check may have corrected, handed to the caller.
void CollectSides(const Cycle& c, DocumentPieces& d, const CycleRequest& r, DocumentFiles& files) {
  if ((c.expected & kDocFront) != 0 && (d.arrived & kDocFront) != 0) {
    TraceAt(2, "funcGetImage#A: Get Front");
    d.statusFront = CollectFront(d.frontDib, files.Stage(DocumentFiles::kFront, r.frontName), r.frontArea,
                                 r.frontSize, r.format, d.line);
    d.collected |= kDocFront;
  }
  if ((c.expected & kDocRear) != 0 && (d.arrived & kDocRear) != 0) {
    TraceAt(2, "funcGetImage#B: Get Back");
    d.statusBack = CollectBack(d.backDib, files.Stage(DocumentFiles::kRear, r.rearName), r.rearArea,
                               r.rearSize, r.format);
    d.collected |= kDocRear;
  }
  if (r.codeLine != nullptr) {
    std::memcpy(r.codeLine, d.line, std::strlen(d.line) + 1);
    if (r.codeLineLength != nullptr) *r.codeLineLength = static_cast<int32_t>(std::strlen(d.line));
  }
}

// The result of a document that lacks expected pieces: none fed, a timeout (or on a model with the cover
// interlock a reset or a jam), or a document fed before the call without the sides asked for.
int ResultOfMissingPieces(Cycle& c, const DocumentPieces& d) {
  QV600State& s = c.s;
  if (d.collected == c.expected) return 0;
  if (c.fedShort) return kNoDataAvailable;
  if (s.scannerStatus.load() < 0) return 0;
  TraceAt(1, "iLocalDocumentFormat %d, iDocumentFormat %d, iScannerStatus %d", static_cast<int>(d.collected),
          static_cast<int>(c.expected), s.scannerStatus.load());
  TraceAt(1, "NO Cheques -- timeout");
  const int r = funcGetStatus(c.index);
  int result = r < 0 ? r : kFeederEmpty;
  if (r >= 0 && ModelHas(c.model, ModelTrait::kCoverInterlock)) {
    const Words w = c.reads.Take(Read());
    TraceWords(1, "Timeout? Interlock QV6GetStatus bReturn %d, dwStatusFlag %x, dwErrorFlag %x", w);
    if ((w.status & (kStCoverOff | kStFeedSensor)) == (kStCoverOff | kStFeedSensor))
      result = kResetScanner;
    else if (Any(w.status, kStExitJam))
      result = kDocumentJam;
  }
  return result;
}

// Early scan's close: the next document started now on the fast models, and the early check counted for a
// complete document (or the counters reset).
void CloseEarlyScan(Cycle& c, const DocumentPieces& d) {
  QV600State& s = c.s;
  if (s.enableOK.load() != 0 && s.enableScan.load() != 0 && funcTableGetParam(param::kScanBatchEnable) != 0 &&
      s.qv630Fast.load() != 0 && s.documentError.load() == 0 && s.earlyScanIssued - s.earlyScanUsed < 1) {
    // This read and the next are not the cycle's own reads for the closing early scan.
    const Words w = Read();
    TraceAt(1, "IStream iEnableOK %d, iEnableScan %d, SCANBATCH %d, Fast %d, DFStatus %d", s.enableOK.load(),
            s.enableScan.load(), funcTableGetParam(param::kScanBatchEnable), s.qv630Fast.load(),
            s.documentError.load());
    TraceAt(1, "RDY %x, iScanDif %d, Photo %x", w.status & kStEarlyScan, s.earlyScanIssued - s.earlyScanUsed,
            w.status & kStFeedSensor);
    if ((w.status & (kStEarlyScan | kStFeedSensor)) == (kStEarlyScan | kStFeedSensor))
      IssueEarlyScan(nullptr);
  }

  s.earlyCheckAvailable = 0;
  if (d.collected == c.expected && s.earlyScanIssued > s.earlyScanUsed) {
    ++s.earlyScanUsed;
    const Words w = Read();
    if (Any(w.status, kStFeedSensor | kStSyncSensor) ||
        (ScannerHas(ModelTrait::kScanningMeansAvailable) && Any(w.status, kStScanning))) {
      s.earlyCheckAvailable = 1;
    }
    TraceAt(2, "ScanEarly3 Status %08x, Error %08x, Check Available %d", w.status, w.error,
            s.earlyCheckAvailable.load());
  } else {
    ResetEarlyScan();
    if (s.batchPrintActive.load() != 0) BatchPrintString(1);
  }
}

// A double feed the device reported in the no-stop mode: its errors cleared (a sorting model sends the
// document to pocket 1 first), then the document check decides.
int CheckDoubleFeed(Cycle& c, const DocumentPieces& d, int result) {
  QV600State& s = c.s;
  if (!ScannerHas(ModelTrait::kDocumentErrors) || s.documentError.load() != kDoubleFeed) return result;
  TraceAt(1, "QV6ClearErrors 3");
  if (ModelHas(c.model, ModelTrait::kPockets)) {
    if (funcTableGetParam(param::kSorter) == 1) {
      QV800SetPocket(1);
      platform::Sleep(200);
    }
    platform::Sleep(500);
  }
  SleepBlink();
  ClearErrorsTwice();
  result = kDoubleFeed;
  if (ModelHas(c.model, ModelTrait::kPockets) && Any(c.reads.Take(Read()).status, kStExitJam))
    result = kDocumentJam;
  return DocumentCheck(result, d.line, d.frontDib);
}

// On the scan-mode model in reverse mode: a jam the document left behind after a good read.
int CheckReverseModeJam(Cycle& c, int result) {
  TraceAt(1, "****CHECKING REVERSE MODE*******");
  if (funcTableGetParam(param::kScanMode) != 1 || funcTableGetParam(param::kDisableLateRm70JamTest) != 0 ||
      result != 0) {
    return result;
  }
  Words w = c.reads.Take(Read());
  TraceAt(1, "*****CHECKING STATUS status = %lx, %lx", static_cast<unsigned long>(w.status),
          static_cast<unsigned long>(w.error));
  w = WaitWhileScanning(w, c.reads, "*****CHECKING STATUS status = %x, %x, %x");
  if (w.error != 0) TraceAt(1, "JAM TESTING: dwErrorFlag = %8lx", static_cast<unsigned long>(w.error));
  if (w.error != 0 || Any(w.status, kStExitJam)) result = kDocumentJam;
  return result;
}

// The document's result from its pieces and the device's reports; the back-end's per-document state is
// reset on the way.
int DecideResult(Cycle& c, const DocumentPieces& d) {
  QV600State& s = c.s;
  int result = ResultOfMissingPieces(c, d);
  CloseEarlyScan(c, d);
  TraceAt(2, "funcGetImage#C: Done");
  result = CheckDoubleFeed(c, d, result);
  s.documentError = 0;

  if (Api().reloadPending.load() && funcTableGetParam(param::kForceEject) == 0 &&
      !ModelHas(c.model, ModelTrait::kScanModes)) {
    s.enableOK = 0;
    Qv6().QV6DisableScan(c.index);
    s.enableScan = 0;
    Api().reloadPending = false;
    funcQV600Update(0x102);
  }

  s.documentStatus = 0;
  s.getImageBusy = 0;
  s.errorOutstanding = 0;
  if (const int st = s.scannerStatus.load(); st < 0) {
    TraceAt(1, "Setting dwReturn %d with iScannerStatus", st);
    result = st;
  }
  if (s.qv630Speed.load() == 35) platform::Sleep(300);
  if (funcTableGetParam(param::kMicrParseErrorTest) != 0 && result >= 0 && ParseErrorLine(d.line))
    result = kMicrParsingError;
  if (ModelHas(c.model, ModelTrait::kScanModes)) result = CheckReverseModeJam(c, result);
  return result;
}

// The call's result once the scanner is left: the first failure in the order the callers expect, else the
// good document's "KR" readings kept and, in batch mode on the models that do it, scanning enabled for the
// next document.
int ReportCycle(Cycle& c, const DocumentPieces& d, int result, int errorStatus, int scannerStatus) {
  QV600State& s = c.s;
  const std::pair<const char*, int> failures[] = {{"1iErrorStatus = %d", errorStatus},
                                                  {"1iStatusFront = %d", d.statusFront},
                                                  {"1iStatusBack = %d", d.statusBack},
                                                  {"1iStatusMICR = %d", d.statusMicr}};
  for (const auto& [line, status] : failures) {
    if (status == 0) continue;
    TraceAt(2, line, status);
    ResetEarlyScan();
    return status;
  }
  // The readings taken with the document's other pieces, never the decoders' state now: scanning may be
  // on again and the next document decoded into it.
  auto keepMagnetic = [&] { KRMicrResults() = d.magnetic; };
  if (result != 0) {
    TraceAt(2, "19dwReturn = %ld", static_cast<long>(result));
    if (result == kDoubleFeed && d.kr) keepMagnetic();
    ResetEarlyScan();
    return result;
  }
  if (scannerStatus < 0) {
    TraceAt(2, "1.1dwReturn = %ld", static_cast<long>(scannerStatus));
    ResetEarlyScan();
    return scannerStatus;
  }

  if (d.kr) keepMagnetic();
  if (ScannerHas(ModelTrait::kEarlyNextScan) && funcTableGetParam(param::kScanBatchEnable) != 0 &&
      funcTableGetParam(param::kFrankerMode) == 0 && funcTableGetParam(param::kSorter) == 0) {
    TraceAt(1, "Enabled QV640/QV840 Early Next Scan");
    s.enableOK = 1;
    s.documentStatus = 0;
    s.enableScan = 1;
    c.scope.DocumentDone();
    Qv6().QV6EnableScan(c.index);
    if (c.reads.any && (c.reads.status & (kStEarlyScan | kStFeedSensor)) == (kStEarlyScan | kStFeedSensor) &&
        s.earlyScanIssued - s.earlyScanUsed < 1) {
      IssueEarlyScan("QV6EnableEarlyScan 1");
    }
  }
  TraceAt(2, "funcGetImage#E Returning");
  return 0;
}

}  // namespace

int funcGetImage(const char* frontName, const char* rearName, std::span<uint8_t> frontArea,
                 std::span<uint8_t> rearArea, int32_t* frontSize, int32_t* rearSize, char* codeLine,
                 int32_t* codeLineLength, int format) {
  const CycleRequest request{frontName, rearName, frontArea,      rearArea, frontSize,
                             rearSize,  codeLine, codeLineLength, format};
  Cycle c;
  QV600State& s = c.s;
  s.fedAheadReported = false;

  // A cycle reached through the message pump of a running one leaves that one's state alone.
  TraceAt(2, "funcGetImage#1:");
  if (s.getImageBusy.load() != 0) {
    TraceAt(2, "funcGetImage#2:");
    return kFeederEmpty;
  }
  if (std::optional<int> r = PrepareScanner(c)) return *r;
  WaitForDocument(c);

  if (codeLineLength != nullptr) *codeLineLength = 0;
  if (s.enableScan.load() == 0 && !c.fedBefore) {
    // Disabled by a command dispatched during the wait (or an exit): the document's buffers may be gone.
    // (A document fed before the call was complete at once: no message was dispatched.)
    s.getImageBusy = 0;
    TraceAt(2, "NO Cheques -- iEnableScan Zero");
    EmptyDocument();
    return kFeederEmpty;
  }

  // This document's pieces (images, code line and the "KR" decoder's readings), taken before an early scan
  // or the enable for the next document lets that one's callbacks replace them.
  DocumentPieces d;
  d.arrived = s.documentStatus.load(std::memory_order_acquire);
  d.frontDib = s.dibFront.load(std::memory_order_acquire);
  d.backDib = s.dibBack.load(std::memory_order_acquire);
  CollectCodeLine(c, d);
  if (funcTableGetParam(param::kScanBatchEnable) != 0 && s.qv630Fast.load() == 0 && !c.earlyStarted &&
      s.documentError.load() == 0) {
    c.earlyStarted = TryEarlyScan(c.reads, "QV6EnableEarlyScan 3");
  }
  DocumentFiles files;
  CollectSides(c, d, request, files);
  int result = DecideResult(c, d);

  // This document's line and images are dropped before scanning is enabled again: the next document's
  // events may arrive as soon as it is, and must not be erased. For the same reason its own failures are
  // taken now: what a callback or the status change records after the enable is the next document's.
  // Every read of the document's pieces and failures stays above LeaveScanner.
  EmptyDocument();
  const int errorStatus = s.errorStatus.exchange(0);
  const int scannerStatus = s.scannerStatus.load();

  result = LeaveScanner(result, c.scope);
  result = files.Finish(ReportCycle(c, d, result, errorStatus, scannerStatus), request.frontSize,
                        request.rearSize);
  s.fedAheadReported = c.fedShort && result == kNoDataAvailable;
  return result;
}

bool funcGetImageFedAhead() {
  return Qv600().fedAheadReported.load();
}

}  // namespace zarn
