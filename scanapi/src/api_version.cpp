// The API's version, date and the mask of the scanner kinds it supports.
#include <cstring>

#include "zarn/lifecycle.h"

namespace zarn {

int funcGetApiVersion() {
  return kApiVersion;
}
int funcGetApiDate(char* buffer, int size) {
  static constexpr char kDate[] = "2009:07:11";
  if (buffer == nullptr || size < static_cast<int>(sizeof kDate)) return 10;
  std::memcpy(buffer, kDate, sizeof kDate);
  return 10;
}
int funcGetSupportedScanners() {
  return kSupportedScanners;
}

}  // namespace zarn
