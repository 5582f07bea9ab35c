// A disk that fills while a test writes: the process's file-size limit makes every write past a given size
// fail (EFBIG, its signal ignored) as it would on a full file system, until the object goes away.
#pragma once

#include <sys/resource.h>

namespace testkit {

class FullDisk {
 public:
  // Files may grow to `bytes` and no further.
  explicit FullDisk(rlim_t bytes);
  ~FullDisk();
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

}  // namespace testkit
