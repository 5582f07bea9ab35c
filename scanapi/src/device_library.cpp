// Loading the device library and resolving its exports by name.
#include "zarn/device_library.h"

#include <optional>
#include <string>

#include "platform/dynlib.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {

DeviceLibrary::~DeviceLibrary() {
  Unload();
}

int DeviceLibrary::Load(const char* fileName) {
  Unload();
  failure_.clear();
  const std::string name = fileName != nullptr ? fileName : "";
  platform::ModuleHandle module = platform::LoadLibraryA(name.c_str());
  if (module == nullptr) {
    const std::string why = platform::LastLoadError();
    // A file of that name in the search order is one that does not load; without one, the library is
    // missing.
    const std::optional<std::string> file = platform::FindLibraryFile(name);
    failure_ = "Device library " + name + (file ? " at " + *file + " does not load: " : " missing: ") + why;
    TraceAt(1, "%s", failure_.c_str());
    return kScannerMissing;
  }
  Qv6Exports resolved;
  bool complete = true;
  // Each pointer takes its export's declared type from the device library's header.
#define ZARN_QV6_RESOLVE(export_name)                                                   \
  if (complete) {                                                                       \
    void* address = platform::GetProcAddress(module, #export_name);                     \
    if (address == nullptr) {                                                           \
      failure_ = "Device library " + name + " lacks export " #export_name;              \
      complete = false;                                                                 \
    } else {                                                                            \
      resolved.export_name = reinterpret_cast<decltype(resolved.export_name)>(address); \
    }                                                                                   \
  }
  ZARN_QV6_EXPORTS(ZARN_QV6_RESOLVE)
#undef ZARN_QV6_RESOLVE
  if (!complete) {
    TraceAt(1, "%s", failure_.c_str());
    platform::FreeLibrary(module);
    return kScannerMissing;
  }
  module_ = module;
  exports_ = resolved;
  return 0;
}

void DeviceLibrary::Unload() {
  if (module_ != nullptr) platform::FreeLibrary(static_cast<platform::ModuleHandle>(module_));
  module_ = nullptr;
  exports_ = Qv6Exports{};
}

}  // namespace zarn
