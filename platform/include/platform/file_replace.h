// Replacing a file's contents so that no reader ever sees half of it: the bytes go to a temporary file
// of a unique name beside the target, which is then renamed over it. The temporary name has a fixed length,
// so a target name of any length a file system allows has one. Writers that replace the same file at once
// never share their temporary file; the last rename wins whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True when `path` now holds exactly `size` bytes from `data`, with permission bits `mode`; on failure
// the target is untouched and the temporary file removed.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size, mode_t mode);

}  // namespace platform

namespace platform {

// An output file written under a unique temporary name beside its target and renamed over the target
// only by Commit(): a write that fails leaves no new file behind and an older file as it was. A target
// that exists and is not a regular file (a device such as /dev/null) is written in place, never replaced.
class StagedFile {
 public:
  // `windowsName` goes through the path layer; `mode` as for open(2), the umask applying.
  StagedFile(std::string_view windowsName, mode_t mode);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The descriptor to write to, -1 when the file could not be created.
  int fd() const { return fd_; }
  // Where the bytes stay until Commit(): the temporary file, or the target when it is written in place. A
  // writer that opens its file by name may be handed this name, to write its file there; a StagedFile
  // made on it writes there in place (into the file created there, never into another file put at the
  // name), and its Commit() only closes.
  const std::string& path() const { return temp_.empty() ? target_ : temp_; }
  // Closes the file and puts it in place, with the permission bits of the regular file it replaces (a new
  // file keeps the mode it was created with); false (and nothing changed) when a step fails, or when the
  // temporary name no longer holds the file written.
  bool Commit();
  // Takes back what Commit() put in place, for files that appear together when a later one of them fails:
  // a file that was new is removed again (true). A file that replaced an older one stays (false): the
  // rename removed the older file and no copy of it was kept. So does a file written in place.
  bool Withdraw();

 private:
  void ForgetTemporaryName();

  std::string name_;  // as the writer gave it
  std::string target_, temp_;
  int fd_ = -1;
  bool madeNew_ = false;  // Commit() put the file where none of its name was
};

// The name a file was staged under, for the temporary path() of a StagedFile that is neither committed nor
// gone (a name that was itself such a path gives the name before it); any other name as it is. For the
// messages that name the file a writer writes: the writer may only have been handed the temporary file.
std::string StagedFileName(std::string_view path);

}  // namespace platform
