// The "MD:" name parser shared by every memory writer.
#include "imaging/memory_target.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace imaging {
namespace {

// Reads decimal digits at *p into *value; false on overflow of `max`.
bool ReadDecimal(const char*& p, uint64_t max, uint64_t* value) {
  uint64_t v = 0;
  // With no digits the value is 0 and the call succeeds, so "MD:" alone names address 0.
  while (*p >= '0' && *p <= '9') {
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // This holds exactly when v * 10 + digit stays at or below max. With max 255, v 25 and digit
    // 6, (255 - 6) / 10 is 24, so 256 is refused.
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
    ++p;
  }
  *value = v;
  return true;
}

}  // namespace

// Takes a case-insensitive "MD:" prefix, then optional blanks or tabs, a decimal address and an
// optional ":size". "md: 4096:100" gives address 4096 and size 100. Any text that follows is
// ignored.
std::optional<MemoryTarget> ParseMemoryTarget(const char* name) {
  if (name == nullptr || std::toupper(static_cast<unsigned char>(name[0])) != 'M' ||
      std::toupper(static_cast<unsigned char>(name[1])) != 'D' || name[2] != ':')
    return std::nullopt;
  const char* p = name + 3;
  while (*p == ' ' || *p == '\t') ++p;
  MemoryTarget target;
  uint64_t value = 0;
  if (!ReadDecimal(p, std::numeric_limits<uintptr_t>::max(), &value)) return std::nullopt;
  target.address = static_cast<uintptr_t>(value);
  // The size is read only when a digit follows the colon, so "MD:10:" leaves the size as
  // MemoryTarget sets it.
  if (*p == ':' && p[1] >= '0' && p[1] <= '9') {
    ++p;
    if (!ReadDecimal(p, std::numeric_limits<size_t>::max(), &value)) return std::nullopt;
    target.size = static_cast<size_t>(value);
    // Refuses a range whose end would wrap past the top of uintptr_t, so the sum in OutputLimit
    // cannot overflow.
    if (target.size > std::numeric_limits<uintptr_t>::max() - target.address) return std::nullopt;
  }
  return target;
}

uintptr_t OutputLimit(const MemoryTarget& target) {
  return target.bounded() ? target.address + target.size : 0;
}

int32_t DescriptorMemorySize(const MemoryTarget& target) {
  // Sizes are clamped to INT32_MAX rather than truncated.
  if (!target.bounded()) return INT32_MAX;
  return target.size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(target.size);
}

}  // namespace imaging
