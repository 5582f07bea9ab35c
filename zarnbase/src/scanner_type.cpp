// The scanner type code. Identification sets it on the API thread; device callbacks and the image
// operations may read it from others, hence the atomic.
#include "zarnbase/scanner_type.h"

#include <atomic>

#include "zarnbase/trace.h"

namespace zarn {
namespace {

std::atomic<int> iScannerTypeCode{-1};

}  // namespace

int funcGetScannerTypeCode() {
  int code = iScannerTypeCode.load();
  TraceAt(3, "ScannerType = %d", code);
  return code;
}

void SetScannerTypeCode(int code) {
  iScannerTypeCode.store(code);
}

void ResetScannerTypeForTests() {
  iScannerTypeCode.store(-1);
}

}  // namespace zarn
