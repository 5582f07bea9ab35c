// Fuzz target over "MD:" memory target names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/memory_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A NUL byte in the input ends the name that ParseMemoryTarget sees through c_str, and the limit
  // and size queries run only on a name that parsed.
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (const auto t = imaging::ParseMemoryTarget(name.c_str())) {
    imaging::OutputLimit(*t);
    imaging::DescriptorMemorySize(*t);
  }
  return 0;
}
