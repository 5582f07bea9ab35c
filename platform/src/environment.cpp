// Expansion of "%NAME%" references from the process environment.
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

namespace platform {

// Scans for pairs of '%'. With HOME=/h, "%HOME%/x" becomes "/h/x". "%%" (an empty name) and unset
// names stay as written, and a lone trailing '%' is copied unchanged.
std::string ExpandEnvironmentStrings(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('%', pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::string name(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      out += value;
    } else {
      out.append(text.substr(open, close - open + 1));  // not set: kept as written
    }
    // The search resumes after the closing '%', so in "a%X%b%" with X unset, the '%' after b
    // starts a new search and finds no partner.
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

uint32_t ExpandEnvironmentStringsA(const char* src, char* dst, uint32_t size) {
  if (src == nullptr) return 0;
  const std::string expanded = ExpandEnvironmentStrings(src);
  // The count includes the terminating NUL. The text is copied only when dst can hold all of it;
  // otherwise only the needed size comes back, so the caller can retry.
  const size_t needed = expanded.size() + 1;
  // A result too long for a 32-bit count returns 0, the failure value.
  if (needed > UINT32_MAX) return 0;
  if (dst != nullptr && size >= needed) std::memcpy(dst, expanded.c_str(), needed);
  return static_cast<uint32_t>(needed);
}

}  // namespace platform
