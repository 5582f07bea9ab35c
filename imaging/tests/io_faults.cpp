/*
 * Reads of one chosen file are made to fail, and every close is recorded, through the linker's
 * --wrap symbols: __wrap_pread shortens or fails reads of a file matched by device and inode, and
 * __wrap_close logs each descriptor with its result and errno. FailingReads and CloseRecorder
 * switch this on for their lifetime by setting globals shared with the wrappers, all under one
 * mutex. OpenDescriptors counts the entries of /proc/self/fd, so a test can compare the count
 * before and after.
 */
#include "io_faults.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

extern "C" {
ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
int __real_close(int fd);
ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset);
int __wrap_close(int fd);
}

namespace imaging::testing {
namespace {

// Guards every global below, because the wrappers may be called from any thread that reads or
// closes.
std::mutex gLock;
bool gFailReads = false;
dev_t gDevice = 0;
ino_t gInode = 0;
off_t gFailFrom = 0;
bool gRecordCloses = false;
std::vector<CloseCall> gCloses;

}  // namespace

// If stat fails, nothing is armed and reads pass through. Matching by device and inode catches
// every descriptor on the file, whatever name opened it.
FailingReads::FailingReads(const std::string& path, off_t failFrom) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  std::lock_guard<std::mutex> lock(gLock);
  gFailReads = true;
  gDevice = st.st_dev;
  gInode = st.st_ino;
  gFailFrom = failFrom;
}

FailingReads::~FailingReads() {
  std::lock_guard<std::mutex> lock(gLock);
  gFailReads = false;
}

CloseRecorder::CloseRecorder() {
  std::lock_guard<std::mutex> lock(gLock);
  // A new recorder drops the calls kept by an earlier one.
  gCloses.clear();
  gRecordCloses = true;
}

CloseRecorder::~CloseRecorder() {
  std::lock_guard<std::mutex> lock(gLock);
  gRecordCloses = false;
}

std::vector<CloseCall> CloseRecorder::Calls() const {
  std::lock_guard<std::mutex> lock(gLock);
  return gCloses;
}

size_t OpenDescriptors() {
  size_t n = 0;
  // The iterator's own descriptor is likely in the listing, but each call adds the same one, so
  // two counts still compare.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace imaging::testing

using namespace imaging::testing;

ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
  {
    std::lock_guard<std::mutex> lock(gLock);
    struct stat st {};
    if (gFailReads && ::fstat(fd, &st) == 0 && st.st_dev == gDevice && st.st_ino == gInode) {
      // Example: with gFailFrom 20000, a read of 32768 bytes at offset 16384 is cut to 3616 bytes,
      // and the next read, at 20000, fails with EIO.
      if (offset >= gFailFrom) {
        errno = EIO;
        return -1;
      }
      count = std::min(count, static_cast<size_t>(gFailFrom - offset));
    }
  }
  // The lock is released by now, so the real read does not run under it.
  return __real_pread(fd, buffer, count, offset);
}

int __wrap_close(int fd) {
  const int result = __real_close(fd);
  // errno is saved before the lock and push_back can change it, and restored below so the caller
  // sees close's own errno.
  const int error = errno;
  std::lock_guard<std::mutex> lock(gLock);
  if (gRecordCloses) gCloses.push_back({fd, result, result == 0 ? 0 : error});
  errno = error;
  return result;
}
