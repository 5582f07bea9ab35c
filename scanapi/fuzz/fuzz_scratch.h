// What the API's file fuzz targets share: a check whose failure is a finding, and one scratch folder per
// process for the files an input is written to.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zarn::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Made on first use and removed at exit (the string is never destroyed, so the exit handler can still use
// it).
inline const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    char pattern[] = "/tmp/zarn_fuzz.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    auto* path = new std::string(made);
    std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
    return path;
  }();
  return *folder;
}

}  // namespace zarn::fuzz
