/*
 * Lowers the soft file-size limit and ignores SIGXFSZ while the object lives; the destructor puts
 * back both saved values.
 */
#include "testkit/support/full_disk.h"

#include <csignal>

namespace testkit {

FullDisk::FullDisk(rlim_t bytes) {
  ::getrlimit(RLIMIT_FSIZE, &old_);
  oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FullDisk::~FullDisk() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, oldHandler_);
}

}  // namespace testkit
