// The scanner information calls, dispatched by the line the API started: the QV600 line's identity block, or
// the QV800 line's inquiry data and serial-number calls.
#include "zarn/scanner_info.h"

#include "zarn/api_state.h"
#include "zarn/params.h"
#include "zarn/qv600.h"
#include "zarn/qv800.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/scanner_type.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {

// Passes the fixed room sizes for the three texts; callers with buffers of other sizes call
// GetScannerInfoTexts directly.
int ZARNGetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product,
                       char* release, int show) {
  return ApiFrame("ZARNGetScannerInfo", [&] {
    return GetScannerInfoTexts(adapter, target, vendor, kVendorRoom, product, kProductRoom, release,
                               kReleaseRoom, show);
  });
}

// Returns the family on the QV600 line, the QV800 library's result for any other family of 1 or
// more, and otherwise kScannerMissing with every non-null text emptied so no stale text is read.
// Only the QV600 call receives the size arguments.
int GetScannerInfoTexts(unsigned char* adapter, unsigned char* target, char* vendor, size_t vendorSize,
                        char* product, size_t productSize, char* release, size_t releaseSize, int show) {
  TraceAt(1, "ZARNGetScannerInfo");
  const int family = Api().scannerFamily;
  if (IsQv600Line(family)) {
    QV600GetScannerInfo(adapter, target, vendor, vendorSize, product, productSize, release, releaseSize,
                        show);
    return family;
  }
  if (family >= 1) return Qv800ScannerInfo(adapter, target, vendor, product, release, show);
  for (char* text : {vendor, product, release}) {
    if (text != nullptr) text[0] = '\0';
  }
  return kScannerMissing;
}

int ZARNGetScannerSerialNumber(char* serial, int32_t* documents, int32_t* minutes) {
  return ApiFrame("ZARNGetScannerSerialNumber", [&] {
    TraceAt(1, "ZARNGetScannerSerialNumber");
    if (documents != nullptr) *documents = 0;
    if (minutes != nullptr) *minutes = 0;
    if (serial != nullptr) serial[0] = '\0';
    // Every type code but 200 takes the QV800 calls. The outputs were zeroed above, so an early
    // return leaves no old counts; the run-info values map the opposite way to the QV600 call's,
    // the first to minutes and the second to documents.
    if (funcGetScannerTypeCode() != 200) {
      if (int r = funcGetScannerSerialNumber(serial, kSerialRoom); r != 0) return r;
      int32_t first = 0, second = 0;
      const int r = funcQV800GetScannerRunInfo(&first, &second);
      if (documents != nullptr) *documents = second;
      if (minutes != nullptr) *minutes = first;
      // The run-info status is returned, yet its values have been stored whatever that status is.
      return r;
    }
    int a = 0, b = 0;
    const int r = QV600GetScannerSerialNumber(serial, kSerialRoom, &a, &b);
    if (documents != nullptr) *documents = a;
    if (minutes != nullptr) *minutes = b;
    return r;
  });
}

int ZARNDisplayScannerInfo() {
  return ApiFrame("ZARNDisplayScannerInfo", [&] {
    if (!Api().zarnInitialised) return kInitScannerError;
    // Adapter and target come from the parameter table, cut to one byte; the info call's result is
    // ignored and 1 is returned either way.
    unsigned char adapter = static_cast<unsigned char>(ZARNGetParam(param::kScsiAdapterId));
    unsigned char target = static_cast<unsigned char>(ZARNGetParam(param::kScsiTargetId));
    char vendor[9] = {}, product[17] = {}, release[7] = {};
    // Each line shows its own box, the failures included.
    ZARNGetScannerInfo(&adapter, &target, vendor, product, release, 1);
    return 1;
  });
}

}  // namespace zarn
