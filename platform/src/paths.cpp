// Windows names to POSIX paths, case-insensitive resolution and the stand-in folders.
#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/text.h"

namespace platform {
namespace {

// Shared by every folder setter and getter under m; configured and unavailable are indexed by
// Index(Folder), so each hold one slot per Folder value, and an empty configured slot means the
// default applies.
struct FolderState {
  std::mutex m;
  std::string driveRoot = "/";
  std::array<std::string, 3> configured;  // empty: default
  std::array<bool, 3> unavailable{};
};

FolderState& Folders() {
  static FolderState state;
  return state;
}

size_t Index(Folder f) {
  return static_cast<size_t>(f);
}

// Falls back to "." when the working directory cannot be read, so callers always get a usable
// prefix.
std::string CurrentDirectory() {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : cwd;
}

// A lone "/" survives, so "/tmp//" becomes "/tmp" but "/" stays "/".
std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// lstat, so a dangling symbolic link still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` named `name` without regard to case; empty when there is none.
std::string FindEntryNoCase(const std::string& folder, std::string_view name) {
  // An empty folder means a relative path's first component, searched in the working directory;
  // with several case variants, the first in readdir order wins.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    if (EqualNoCase(e->d_name, name)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// A null or too-small buffer gets the size needed including the NUL, otherwise the length copied:
// for "/opt/win" (8), size 8 returns 9, size 9 copies and returns 8.
uint32_t CopyFolder(const std::optional<std::string>& folder, char* buf, uint32_t size) {
  if (!folder) return 0;
  const size_t len = folder->size();
  if (buf == nullptr || size <= len) return static_cast<uint32_t>(len + 1);
  std::memcpy(buf, folder->data(), len);
  buf[len] = '\0';
  return static_cast<uint32_t>(len);
}

}  // namespace

std::string ToPosixPath(std::string_view windowsName) {
  std::string s(windowsName);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  // A drive letter maps onto the drive root, with root "/" treated as empty: with root "/mnt/c",
  // "C:\win\a.ini" gives rest "/win/a.ini", skip 1, and "/mnt/c/win/a.ini"; a bare "C:" gives
  // "/mnt/c/".
  if (s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    std::string rest = s.substr(2);
    size_t skip = 0;
    while (skip < rest.size() && rest[skip] == '/') ++skip;
    std::string root = WithoutTrailingSlash(GetDriveRoot());
    if (root == "/") root.clear();
    // "C:name" names a file in the drive's current folder, not its root: the process's current folder
    // when that lies on the drive, else the drive's root (where a drive without one starts).
    if (skip == 0 && !rest.empty()) {
      const std::string cwd = CurrentDirectory();
      // Returning rest unchanged leaves it relative to the working directory.
      if (root.empty() || cwd == root || cwd.starts_with(root + "/")) return rest;
    }
    s = root + "/" + rest.substr(skip);
  }
  return s;
}

std::string ResolvePath(std::string_view windowsName) {
  const std::string posix = ToPosixPath(windowsName);
  // A path that exists as spelled resolves to itself (each of its components exists), so one lstat
  // replaces one per component.
  if (posix.empty() || Exists(posix)) return posix;
  std::string out;
  size_t pos = 0;
  if (posix[0] == '/') {
    out = "/";
    pos = 1;
  }
  // The <= lets a trailing slash yield a final empty component, which appends nothing. A component
  // found in neither spelling keeps its own, so later components are searched in a missing folder
  // and also stay as spelled.
  while (pos <= posix.size()) {
    size_t slash = posix.find('/', pos);
    if (slash == std::string::npos) slash = posix.size();
    const std::string_view comp(posix.data() + pos, slash - pos);
    std::string name(comp);
    if (!comp.empty() && comp != "." && comp != "..") {
      const std::string candidate = out + name;
      // An exact-case entry is checked first, so it wins over siblings differing only in case: on
      // a disk holding "/data/win.ini", "/Data/Win.INI" resolves "Data" to "data", then "Win.INI"
      // to "win.ini".
      if (!Exists(candidate)) {
        const std::string found = FindEntryNoCase(out, comp);
        if (!found.empty()) name = found;
      }
    }
    out += name;
    if (slash < posix.size()) out += '/';
    pos = slash + 1;
  }
  return out;
}

void SetDriveRoot(std::string posixFolder) {
  FolderState& s = Folders();
  std::lock_guard lock(s.m);
  s.driveRoot = posixFolder.empty() ? std::string("/") : std::move(posixFolder);
}

std::string GetDriveRoot() {
  FolderState& s = Folders();
  std::lock_guard lock(s.m);
  return s.driveRoot;
}

void SetFolder(Folder folder, std::string posixFolder) {
  FolderState& s = Folders();
  std::lock_guard lock(s.m);
  s.configured[Index(folder)] = std::move(posixFolder);
}

void SetFolderUnavailable(Folder folder, bool unavailable) {
  FolderState& s = Folders();
  std::lock_guard lock(s.m);
  s.unavailable[Index(folder)] = unavailable;
}

void ResetFolders() {
  FolderState& s = Folders();
  std::lock_guard lock(s.m);
  s.driveRoot = "/";
  s.configured = {};
  s.unavailable = {};
}

// An unavailable flag beats a configured folder; the environment and working directory are read
// after the lock is released.
std::optional<std::string> GetFolder(Folder folder) {
  std::string configured;
  {
    FolderState& s = Folders();
    std::lock_guard lock(s.m);
    if (s.unavailable[Index(folder)]) return std::nullopt;
    configured = s.configured[Index(folder)];
  }
  if (!configured.empty()) return WithoutTrailingSlash(configured);
  if (folder == Folder::kTemp) {
    const char* tmp = std::getenv("TMPDIR");
    return WithoutTrailingSlash(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  }
  // The Windows and system folders default to the working directory.
  return CurrentDirectory();
}

uint32_t GetWindowsDirectoryA(char* buf, uint32_t size) {
  return CopyFolder(GetFolder(Folder::kWindows), buf, size);
}

uint32_t GetSystemDirectoryA(char* buf, uint32_t size) {
  return CopyFolder(GetFolder(Folder::kSystem), buf, size);
}

// Unlike its siblings this takes size first, and its result always ends in a slash, so "/tmp"
// reports "/tmp/".
uint32_t GetTempPathA(uint32_t size, char* buf) {
  std::optional<std::string> temp = GetFolder(Folder::kTemp);
  if (temp && temp->back() != '/') *temp += '/';
  return CopyFolder(temp, buf, size);
}

// Relative names are joined to the working directory first: "a/../b/" in "/w" becomes
// "/w/a/../b/", normalises to "/w/b", and regains its slash as "/w/b/" before case resolution.
std::string FullPath(std::string_view windowsName) {
  std::string path = ToPosixPath(windowsName);
  if (path.empty() || path[0] != '/') path = CurrentDirectory() + "/" + path;
  const bool trailing = path.back() == '/';
  // Normalise first, so a ".." after a folder that does not exist still lands where Windows would.
  std::string normal = WithoutTrailingSlash(std::filesystem::path(path).lexically_normal().string());
  if (trailing && normal != "/") normal += '/';
  return ResolvePath(normal);
}

std::FILE* OpenFile(std::string_view windowsName, const char* mode) {
  if (mode == nullptr) return nullptr;
  return std::fopen(ResolvePath(windowsName).c_str(), mode);
}

int OpenFileDescriptor(std::string_view windowsName, int flags, mode_t mode) {
  return ::open(ResolvePath(windowsName).c_str(), flags | O_CLOEXEC, mode);
}

// Anything stat reaches that is not a directory counts as a file, including a symbolic link to
// one.
bool FileExists(std::string_view windowsName) {
  struct stat st;
  return ::stat(ResolvePath(windowsName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view windowsName) {
  struct stat st;
  return ::stat(ResolvePath(windowsName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failed mkdir still succeeds when a directory is already there, so repeated calls return true.
bool CreateDirectory(std::string_view windowsName) {
  const std::string path = ResolvePath(windowsName);
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  return DirectoryExists(path);
}

bool DeleteFile(std::string_view windowsName) {
  return ::unlink(ResolvePath(windowsName).c_str()) == 0;
}

// Only the last component is a pattern, matched without regard to case; results are bare entry
// names, and "*" also matches names starting with a dot.
std::vector<std::string> FindFiles(std::string_view windowsPattern) {
  const std::string posix = ResolvePath(windowsPattern);
  const size_t slash = posix.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : posix.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? posix : posix.substr(slash + 1);
  if (pattern == "*.*") pattern = "*";  // Windows: "*.*" also matches names without a dot
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (::fnmatch(pattern.c_str(), e->d_name, FNM_CASEFOLD) == 0) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace platform
