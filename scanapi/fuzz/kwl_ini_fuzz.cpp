// Fuzz entry point for the QV800 driver-file rows: any bytes as the device INI file read into the parameter
// tables without a crash, every text value still terminated, and the device file written from them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "testkit/fuzz/fuzz_scratch.h"
#include "zarn/api_state.h"
#include "zarn/params.h"
#include "zarn/qv800.h"
#include "zarnbase/param_ids.h"
#include "zarnbase/status.h"

using testkit::fuzz::Check;
using testkit::fuzz::ScratchFolder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;  // driver files are small; keep the work per input bounded
  const std::string ini = ScratchFolder() + "/device.ini";
  {
    std::ofstream out(ini, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zarn::ResetParamsForTests();
  zarn::ResetApiState();
  zarn::Api().qv8TmpFile = ScratchFolder() + "/QV8CFG.TMP";
  unsigned char adapter = 0xAA;
  unsigned char target = 0xAA;
  // No QV800 library is bound: the rows are read and the device file written, then the send reports -123.
  const int result = zarn::funcKWLGetIniFile(ini.c_str(), &adapter, &target);
  Check(result == zarn::kQv800NotInitialised);
  Check(adapter == (zarn::funcTableGetParam(zarn::param::kScsiAdapterId) & 0xFF));
  Check(target == (zarn::funcTableGetParam(zarn::param::kScsiTargetId) & 0xFF));
  for (const zarn::ZarnStringParamRecord& r : zarn::ZarnStringParamTable()) {
    Check(std::memchr(r.value, 0, sizeof r.value) != nullptr);
    Check(std::memchr(r.defaultValue, 0, sizeof r.defaultValue) != nullptr);
  }
  return 0;
}
