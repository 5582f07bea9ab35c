// Whole-file replacement through a unique temporary file and a rename.
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/paths.h"

namespace platform {

namespace {

// The folder part of a path, up to and with its last '/'; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates a file of a new temporary name in the folder of `path`, exclusively, with `mode` as for open(2);
// its descriptor, or -1. The name has the same 31 characters whatever the target's length (a target name
// may have all 255 a file system allows), and lies beside the target so that the rename stays on one file
// system. The process id and a serial that never repeats in the process keep writers apart; a name a dead
// process left behind is passed over.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string* temp) {
  static std::atomic<uint64_t> serial{0};
  const std::string folder = FolderOf(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".part-%08" PRIx32 "-%016" PRIx64, static_cast<uint32_t>(::getpid()),
                  serial++);
    *temp = folder + name;
    const int fd = ::open(temp->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const void* data, size_t size, mode_t mode) {
  std::string temp;
  const int fd = CreateTemporaryBeside(path, 0600, &temp);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0;
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

namespace {

// The temporary files of the live staged files: the name each was staged under, and the file this process
// created there (device and inode), which is all a staging on the temporary name may write into.
struct Temporary {
  std::string name;
  dev_t device;
  ino_t inode;
};
struct TemporaryNames {
  std::mutex mutex;
  std::unordered_map<std::string, Temporary> names;
};
TemporaryNames& Temporaries() {
  static TemporaryNames t;
  return t;
}

bool IsTheFile(const struct stat& st, const Temporary& file) {
  return S_ISREG(st.st_mode) && st.st_dev == file.device && st.st_ino == file.inode;
}

}  // namespace

std::string StagedFileName(std::string_view path) {
  TemporaryNames& t = Temporaries();
  std::lock_guard lock(t.mutex);
  std::string name(path);
  // Each step goes from a temporary file to the name its file was staged under, which existed first.
  for (auto it = t.names.find(name); it != t.names.end(); it = t.names.find(name)) name = it->second.name;
  return name;
}

void StagedFile::ForgetTemporaryName() {
  TemporaryNames& t = Temporaries();
  std::lock_guard lock(t.mutex);
  t.names.erase(temp_);
}

namespace {

std::optional<Temporary> LiveTemporary(const std::string& path) {
  TemporaryNames& t = Temporaries();
  std::lock_guard lock(t.mutex);
  const auto it = t.names.find(path);
  if (it == t.names.end()) return std::nullopt;
  return it->second;
}

}  // namespace

StagedFile::StagedFile(std::string_view windowsName, mode_t mode)
    : name_(windowsName), target_(ResolvePath(windowsName)) {
  if (target_.empty()) return;
  struct stat st;
  // Another staged file's temporary file is written in place, emptied first: it reaches its name only by
  // that file's Commit() anyway. Only the file created there is opened and emptied: something else put at
  // the name (a link to another file) is refused untouched. The look before the open spares a device there
  // the open; the descriptor's own identity is what decides.
  if (const std::optional<Temporary> live = LiveTemporary(target_)) {
    if (::lstat(target_.c_str(), &st) != 0 || !IsTheFile(st, *live)) return;
    fd_ = ::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !IsTheFile(st, *live) || ::ftruncate(fd_, 0) != 0)) {
      ::close(fd_);
      fd_ = -1;
    }
    return;
  }
  // A link is followed: the file it names is the one replaced, the link stays.
  if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(target_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    return;
  }
  // A name of its own for each writer, created exclusively so the umask applies as to the target.
  fd_ = CreateTemporaryBeside(target_, mode, &temp_);
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
      ::unlink(temp_.c_str());
    }
    temp_.clear();
    return;
  }
  try {
    TemporaryNames& t = Temporaries();
    std::lock_guard lock(t.mutex);
    t.names[temp_] = Temporary{name_, st.st_dev, st.st_ino};
  } catch (...) {
    // No destructor runs for an object whose constructor throws.
    ::close(fd_);
    ::unlink(temp_.c_str());
    throw;
  }
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  ForgetTemporaryName();
}

bool StagedFile::Commit() {
  if (fd_ < 0) return false;
  if (temp_.empty()) {
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
  }
  struct stat st, written, atName;
  const bool existed = ::lstat(target_.c_str(), &st) == 0;
  // Only the file written here is put in place: something else put at the temporary name (a link, say)
  // is refused, never followed. A writer handed path() writes this same file (a staged one in place).
  bool ok = ::fstat(fd_, &written) == 0 && ::lstat(temp_.c_str(), &atName) == 0 && S_ISREG(atName.st_mode) &&
            atName.st_dev == written.st_dev && atName.st_ino == written.st_ino;
  // A file that replaces another keeps its permission bits, as a writer that truncated it in place would;
  // a new one has the mode it was created with.
  if (ok && existed && S_ISREG(st.st_mode) && ::fchmod(fd_, st.st_mode & 0777) != 0) ok = false;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
  if (ok) {
    ForgetTemporaryName();
    temp_.clear();
    madeNew_ = !existed;
  }
  return ok;
}

bool StagedFile::Withdraw() {
  if (!madeNew_) return false;
  madeNew_ = false;
  return ::unlink(target_.c_str()) == 0;
}

}  // namespace platform
