// A QV800 search by SCSI adapter and target of the API's own (start-up does not use it), keeping the identity
// of the pair it finds.
#include "scsi_search.h"

#include <cstdint>
#include <cstring>

#include "zarn/api_state.h"
#include "zarn/error_maps.h"
#include "zarn/lifecycle.h"
#include "zarn/params.h"
#include "zarn/qv800.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

ScsiIdentity g_foundScsi;

}  // namespace

int funcFindSCSIScanner(int, uint8_t* adapter, uint8_t* target) {
  ApiState& api = Api();
  api.scannerFamily = kScannerMissing;
  const int adapters = funcTableGetParam(param::kScsiAdapters);
  uint8_t a = adapter != nullptr ? *adapter : 0;
  uint8_t t = target != nullptr ? *target : 0;
  if (t < 8 && a < adapters) api.scannerFamily = Qv800().GetScsiInfo(a, t);
  // The bus walk is kept for a family of exactly -1, which the probes above never give.
  if (api.scannerFamily == -1) {
    for (int next = 0; next < adapters && next < 256; ++next) {
      for (int probe = 0; probe < 8; ++probe) {
        a = static_cast<uint8_t>(next);
        t = static_cast<uint8_t>(probe);
        api.scannerFamily = Qv800().GetScsiInfo(a, t);
      }
      if (api.scannerFamily != -1) break;
    }
  }
  if (api.scannerFamily < 0) return kScannerMissing;
  uint8_t inquiry[kQv8InquirySize + 8] = {};
  inquiry[0] = a;
  inquiry[1] = t;
  if (const int32_t r = qv8::QVScsiIdGetInfo(inquiry); r != 0) {
    return r == kQv8NotBound ? kQv800NotInitialised : funcConvertStatus(r);
  }
  if (adapter != nullptr) *adapter = a;
  if (target != nullptr) *target = t;
  ScsiIdentity& found = g_foundScsi;
  found = ScsiIdentity{};
  found.family = static_cast<int16_t>(api.scannerFamily);
  found.adapter = a;
  found.target = t;
  std::memcpy(found.vendor, inquiry + kQv8VendorOffset, sizeof found.vendor);
  std::memcpy(found.product, inquiry + kQv8ProductOffset, sizeof found.product);
  std::memcpy(found.revision, inquiry + kQv8ReleaseOffset, sizeof found.revision);
  return api.scannerFamily;
}

const ScsiIdentity& FoundScsiScanner() {
  return g_foundScsi;
}

void ForgetFoundScsiScanner() {
  g_foundScsi = ScsiIdentity{};
}

}  // namespace zarn
