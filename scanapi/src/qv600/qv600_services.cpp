// The QV600 back-end's services outside the document cycle: maintenance mode, eject, clearing the paper
// track, firmware, pocket selection, franking and the magnetic settings.
#include "zarn/qv600_services.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/thread.h"
#include "qv600_words.h"
#include "zarn/api_state.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {

using namespace qv600;

namespace {

// Reads until Scanning, once seen set, is seen clear again: at most 50 reads 40 ms apart.
void WatchEject() {
  bool seen = false;
  for (int i = 0; i < 50; ++i) {
    const Words w = Read();
    char line[120];
    std::snprintf(line, sizeof line, "*****EJECT DOCUMENT MODE 3 status = %lx, %lx, %d",
                  static_cast<unsigned long>(w.status), static_cast<unsigned long>(w.error), w.ok);
    funcLogMessage(line);
    if (Any(w.status, kStScanning))
      seen = true;
    else if (seen)
      return;
    platform::Sleep(40);
  }
}

// Disables and enables again (scanning on) or only disables (off); 0 or the mapped error.
int Restart(bool leaveOn) {
  QV600State& s = Qv600();
  const int index = s.connection.load();
  s.enableScan = 0;
  s.enableOK = 0;
  if (Qv6().QV6DisableScan(index) == 0) return Qv6MappedError();
  if (!leaveOn) return 0;
  platform::Sleep(2);
  if (Qv6().QV6EnableScan(index) == 0) return Qv6MappedError();
  s.enableScan = 1;
  return 0;
}

}  // namespace

int funcQV600MaintenanceMode(int mode) {
  if (mode < 0 || mode > 1) return kBadParameter;
  if (!ScannerHas(ModelTrait::kMaintenanceMode)) return kBadParameter552;
  if (Qv6().QV6MaintenanceMode(Qv600().connection.load(), mode) == 0) return Qv6MappedError();
  if (mode == 0) {
    Qv600().syncSensorSeen = 0;
    ResetEarlyScan();
  }
  return 1;
}

int funcQV600EjectDocument(int mode) {
  QV600State& s = Qv600();
  const int index = s.connection.load();
  s.syncSensorSeen = 0;
  ResetEarlyScan();
  if (mode == 3 && ScannerHas(ModelTrait::kScanModes)) {
    if (funcTableGetParam(param::kScanMode) != 2 || !Any(Read().status, kStModeSelect)) return kBadParameter;
    ZARNSetParam(param::kScanMode, 3);
    if (s.enableScan.load() == 0) {
      if (Qv6().QV6EnableScan(index) == 0) return Qv6MappedError();
      s.enableScan = 1;
      WatchEject();
      if (Qv6().QV6DisableScan(index) == 0) return Qv6MappedError();
      s.enableScan = 0;
    } else {
      if (int r = Restart(true); r != 0) return r;
      WatchEject();
    }
    ZARNSetParam(param::kScanMode, 2);
    return 0;
  }
  if (Qv6().QV6EjectDocument(index, mode) == 0) return Qv6MappedError();
  if (ScannerHas(ModelTrait::kErrorClearing)) {
    TraceAt(1, "QV6ClearErrors 6");
    ClearErrorsTwice();
    platform::Sleep(3000);
  }
  if (int r = Restart(s.enableScan.load() != 0); r != 0) return r;
  s.errorOutstanding = 0;
  return 0;
}

namespace {

// Early scan is paused while the track is cleared; each path puts the setting back where it always did.
class BatchPause {
 public:
  BatchPause() : saved_(funcTableGetParam(param::kScanBatchEnable)) {
    if (saved_ != 0) ZARNSetParam(param::kScanBatchEnable, 0);
  }
  void Restore() const {
    if (saved_ != 0) ZARNSetParam(param::kScanBatchEnable, saved_);
  }
  bool WasOn() const { return saved_ != 0; }

 private:
  int saved_;
};

// Makes the scanner ready to run a document through the track: no second clear, an outstanding error's
// disable, the status, no document (`present` 0) ends here, scanning enabled. A result ends the clear.
std::optional<int> PrepareTrackClear(QV600State& s, int index, int present, const BatchPause& batch) {
  if (s.getImageBusy.load() != 0) {
    TraceAt(2, "funcQV600ClearDocument#2:");
    batch.Restore();
    return kFeederEmpty;
  }
  if (s.errorOutstanding.exchange(0) != 0) {
    s.enableScan = 0;
    s.enableOK = 0;
    if (Qv6().QV6DisableScan(index) == 0) {
      s.getImageBusy = 0;
      batch.Restore();
      return Qv6MappedError();
    }
    platform::Sleep(1);
  }
  if (int r = funcGetStatus(index); r < 0) {
    batch.Restore();
    return r;
  }
  if (present == 0) {
    batch.Restore();
    TraceAt(2, "ZARNClearDocument - No Document - Disabling");
    ClearErrorsTwice();
    if (s.enableScan.load() != 0 && batch.WasOn()) {
      s.enableScan = 0;
      s.enableOK = 0;
      if (Qv6().QV6DisableScan(index) == 0) return Qv6MappedError();
      platform::Sleep(2);
    }
    return kFeederEmpty;
  }
  s.getImageBusy = 1;
  if (s.enableScan.load() == 0) {
    TraceAt(1, "QV6EnableScan");
    s.enableOK = 1;
    s.documentStatus = 0;
    if (Qv6().QV6EnableScan(index) == 0) {
      s.enableScan = 0;
      s.getImageBusy = 0;
      batch.Restore();
      return Qv6MappedError();
    }
    s.enableScan = 1;
    s.enableOK = 1;
  }
  return std::nullopt;
}

// Waits, pumping the thread's messages, until the document's `expected` pieces have arrived, the wait runs
// out or the status change records an error.
void WaitForTrackDocument(QV600State& s, uint32_t expected) {
  const uint32_t t0 = platform::GetTickCount();
  uint32_t deadline = t0 + (ScannerHas(ModelTrait::kSlowFeedStart)
                                ? 2000u
                                : 2000u * static_cast<uint32_t>(s.checkAvailable.load() != 0));
  if (ScannerHas(ModelTrait::kEarlyScan) && funcTableGetParam(param::kScanBatchEnable) != 0) deadline += 500;
  auto bits = [&] { return s.documentStatus.load(std::memory_order_acquire); };
  const char* kTimes =
      "%s = %ld, CurrentTime = %ld, iDocumentStatus = %d, iDocumentFormat = %d, iScannerStatus = %d";
  TraceAt(2, kTimes, "dwClockBeginTime", static_cast<long>(deadline), static_cast<long>(t0),
          static_cast<int>(bits()), static_cast<int>(expected), s.scannerStatus.load());
  TraceAt(2, "funcClearDocument#1: Starting");
  while ((bits() & expected) != expected) {
    if (platform::TickReached(platform::GetTickCount(),
                              deadline + static_cast<uint32_t>(funcTableGetParam(param::kImageWait))))
      break;
    if (s.scannerStatus.load() < 0) break;
    platform::PumpThreadMessages();
    platform::Sleep(1);
  }
  TraceAt(2, kTimes, "dwClockEndTime  ", static_cast<long>(deadline),
          static_cast<long>(platform::GetTickCount()), static_cast<int>(bits()), static_cast<int>(expected),
          s.scannerStatus.load());
  TraceAt(2, "funcClearDocument#1: Done scan, get information");
}

// The cleared document's result before its double feed is looked at: a timeout, or the early scan or the
// batch endorsement it used.
int TrackDocumentResult(QV600State& s, int index, uint32_t expected) {
  int result = 0;
  if ((s.documentStatus.load(std::memory_order_acquire) & expected) != expected) {
    if (s.scannerStatus.load() >= 0) {
      TraceAt(1, "NO Cheques -- timeout");
      const int r = funcGetStatus(index);
      result = r < 0 ? r : kFeederEmpty;
    }
  } else if (s.earlyScanUsed < s.earlyScanIssued) {
    ++s.earlyScanUsed;
  } else if (s.batchPrintActive.load() != 0) {
    BatchPrintString(1);
  }
  return result;
}

// Leaves scanning off after the clear; a failed disable's converted error replaces the result.
int LeaveTrackClear(QV600State& s, int index, int result) {
  if (result == kDocumentTooLong || result == kDocumentJam || result == kDoubleFeed || result == kFeedError) {
    s.batchPrintActive = 0;
    s.enableScan = 0;
    s.enableOK = 0;
    TraceAt(1, "QV6DisableScan");
    if (Qv6().QV6DisableScan(index) == 0) result = Qv6MappedError();
    if (ScannerHas(ModelTrait::kEarlyScan) && funcTableGetParam(param::kScanBatchEnable) != 0 &&
        Qv6().QV6DisableScan(index) == 0) {
      result = Qv6MappedError();
    }
    ResetEarlyScan();
  } else if (result == kFeederEmpty) {
    s.batchPrintActive = 0;
    s.enableScan = 0;
    s.enableOK = 0;
    if (Qv6().QV6DisableScan(index) == 0) result = Qv6MappedError();
    ResetEarlyScan();
  } else {
    s.enableScan = 0;
    s.enableOK = 0;
    TraceAt(1, "QV6DisableScan - cea2");
    Qv6().QV6DisableScan(index);
  }
  return result;
}

}  // namespace

int funcQV600ClearDocument() {
  QV600State& s = Qv600();
  const int index = s.connection.load();
  const int present = ZARNGetParam(param::kStatusCheck);
  s.syncSensorSeen = 0;
  if (!ScannerHas(ModelTrait::kErrorClearing)) {
    ResetEarlyScan();
    return 0;
  }
  const BatchPause batch;
  TraceAt(2, "funcQV600ClearDocument#1:");
  if (std::optional<int> r = PrepareTrackClear(s, index, present, batch)) return *r;

  const uint32_t expected = ExpectedDocumentBits();
  WaitForTrackDocument(s, expected);
  if (s.enableScan.load() == 0) {
    TraceAt(2, "NO Cheques -- iEnableScan Zero");
    EmptyDocument();
    s.getImageBusy = 0;
    batch.Restore();
    return kFeederEmpty;
  }
  int result = TrackDocumentResult(s, index, expected);
  batch.Restore();
  if (s.documentError.load() == kDoubleFeed) {
    TraceAt(1, "QV6ClearErrors 3");
    ClearErrorsTwice();
    result = kDoubleFeed;
  }
  s.documentError = 0;
  s.documentStatus = 0;
  s.getImageBusy = 0;
  s.errorOutstanding = 0;
  if (s.scannerStatus.load() < 0) result = s.scannerStatus.load();
  result = LeaveTrackClear(s, index, result);

  EmptyDocument();
  if (const int e = s.errorStatus.exchange(0); e != 0) {
    ResetEarlyScan();
    TraceAt(2, "1iErrorStatus = %d", e);
    return 0;
  }
  if (result != 0) {
    TraceAt(2, "17dwReturn = %ld", static_cast<long>(result));
    s.batchPrintActive = 0;
    ResetEarlyScan();
    return result;
  }
  // A clean clear: the document went through and nothing was recorded against it.
  TraceAt(2, "iStatusFront = %d", 0);
  return 0;
}

int funcQV600UpdateFirmware(const char* file) {
  if (Qv6().QV6UpdateFirmw(Qv600().connection.load(), file) == 0) return Qv6MappedError();
  return 1;
}

int funcQV600Frank(int a, int b, int c) {
  if (funcTableGetParam(param::kFrankerMode) != 3) return 1;
  // The device library reports success as non-zero (-1 on a model without a franker counts as done).
  if (Qv6().QV6Frank(Qv600().connection.load(), a & 0xFFFF, b & 0xFFFF, c & 0xFFFF) == 0)
    return Qv6MappedError();
  return 1;
}

}  // namespace zarn
