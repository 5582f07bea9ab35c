// This suite's stand-ins for the system calls the image files go through, linked in place of the real ones
// with the linker's --wrap: reads of one file can be made to fail past a chosen offset, and closes recorded.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace imaging::testing {

// While it lives, every read of the file at `path` (through any descriptor) fails with EIO from byte
// `failFrom` on: a read that starts before it stops there short, the next one fails.
class FailingReads {
 public:
  FailingReads(const std::string& path, off_t failFrom);
  ~FailingReads();
  FailingReads(const FailingReads&) = delete;
  FailingReads& operator=(const FailingReads&) = delete;
};

struct CloseCall {
  int fd;
  int result;
  int error;  // errno when the close failed
};

// Records every close while it lives.
class CloseRecorder {
 public:
  CloseRecorder();
  ~CloseRecorder();
  CloseRecorder(const CloseRecorder&) = delete;
  CloseRecorder& operator=(const CloseRecorder&) = delete;
  std::vector<CloseCall> Calls() const;
};

// The descriptors the process holds open.
size_t OpenDescriptors();

}  // namespace imaging::testing
