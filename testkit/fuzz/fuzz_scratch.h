// What the fuzz targets share: a check whose failure is a finding, and one scratch folder per process for
// the files an input is written to. Header only, so that the libFuzzer build, which builds no test kit
// library, has it too.
#pragma once

#include <fcntl.h>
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
    // Absolute, so that it names the same folder whichever one is current.
    *path = std::filesystem::absolute(*path).string();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return path;
  }();
  return *folder;
}

// The scratch folder as the current one while the guard lives, for the files an input names bare. The
// folder the process was in is current again afterwards: libFuzzer names the corpus folders and files it
// was given, and the findings it writes, relative to it.
class InScratchFolder {
 public:
  InScratchFolder() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_ < 0 || ::chdir(ScratchFolder().c_str()) != 0) std::abort();
  }
  ~InScratchFolder() {
    if (::fchdir(previous_) != 0) std::abort();
    ::close(previous_);
  }
  InScratchFolder(const InScratchFolder&) = delete;
  InScratchFolder& operator=(const InScratchFolder&) = delete;

 private:
  int previous_;
};

}  // namespace testkit::fuzz
