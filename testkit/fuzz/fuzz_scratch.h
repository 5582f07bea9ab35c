// What the fuzz targets share: a check whose failure is a finding, and one scratch folder per process for
// the files an input is written to. Header only, so that the libFuzzer build, which builds no test kit
// library, has it too.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace testkit::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Made on first use under $TMPDIR (else /tmp), named after the program, and removed with whatever it holds
// at exit (the string is never destroyed, so the exit handler can still use it).
inline const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* path = new std::string(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                                 program_invocation_short_name + ".XXXXXX");
    if (::mkdtemp(path->data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

// The scratch folder as the current one, for the files a target names bare (once per process).
inline void EnterScratchFolder() {
  static const bool entered = ::chdir(ScratchFolder().c_str()) == 0;
  if (!entered) std::abort();
}

}  // namespace testkit::fuzz
