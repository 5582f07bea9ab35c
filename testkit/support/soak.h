// How long the soaks run. By default they are short enough for the sanitizer builds on a two-core machine
// and still meet every kind of fault and host behaviour they are about; a long run finds no other kind of
// fault, only rarer timings of the same ones. `ZC_SOAK=1` (`./build.sh soak`, a Release build) runs them
// at full length.
#pragma once

#include <cstdlib>

namespace testkit {

inline bool FullSoak() {
  const char* v = std::getenv("ZC_SOAK");
  return v != nullptr && *v != '\0' && *v != '0';
}

// `quick` by default, `full` when ZC_SOAK is set.
inline int SoakLength(int quick, int full) {
  return FullSoak() ? full : quick;
}

}  // namespace testkit
