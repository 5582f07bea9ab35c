// A document's image files. Each named side is converted under a temporary name beside its file (the
// converter stages its own writing there), and the sides are put in place together, only when the call
// reports the document: a call that fails leaves no new file, and an older file as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_replace.h"

namespace zarn {

class DocumentFiles {
 public:
  enum Side { kFront, kRear };
  // The name the side's converter writes to. When no file can be made beside the side's name, the name
  // itself: the converter meets the same failure there and reports it with its own code.
  const char* Stage(Side side, const char* name);
  // Gives up the side's temporary file, for a writer that cannot take its name: the side's writer then writes
  // the name itself, which is not taken back when the call fails.
  void Unstage(Side side);
  // Puts the files in place when `result` reports the document; else drops them and clears the sizes
  // that described them (either may be null). The result, or -233 when a file cannot be put in place.
  int Finish(int result, int32_t* frontSize, int32_t* rearSize);

 private:
  struct Staged {
    std::string name;
    std::optional<platform::StagedFile> file;
  };
  Staged sides_[2];
};

}  // namespace zarn
