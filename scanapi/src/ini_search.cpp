// The search for the API INI file at start.
#include "ini_search.h"

#include <cstdint>
#include <cstdio>

#include "platform/paths.h"

namespace zarn {
namespace {

bool Opens(const std::string& candidate) {
  // Paths that are empty or longer than kIniPathMax (255 characters) are rejected without trying
  // to open them.
  if (candidate.empty() || candidate.size() > kIniPathMax) return false;
  std::FILE* f = platform::OpenFile(candidate, "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

bool FindIniFile(std::string& path) {
  std::string windows;
  char buf[4096] = {};
  // The call returns the name length. Zero, or a length that fills the buffer, leaves the Windows
  // candidate empty, and Opens then rejects it.
  const uint32_t n = platform::GetWindowsDirectoryA(buf, sizeof buf);
  if (n > 0 && n < sizeof buf) {
    windows = buf;
    if (windows.back() != '\\') windows += '\\';
    windows += "zarnscan.ini";
  }
  // The candidates are tried in this order, and path is changed only on a match.
  for (const std::string& candidate :
       {path, windows, std::string(".\\zarnscan.ini"), std::string("zarnscan.ini")}) {
    if (Opens(candidate)) {
      path = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace zarn
