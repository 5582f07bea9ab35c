// The private-profile functions on files: name rules, a parse cache, and atomic rewrites.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/file_replace.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace platform {
namespace {

// Profiles are small; a larger file is refused rather than read whole.
constexpr off_t kMaxProfileBytes = 16 * 1024 * 1024;

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;  // changes also when a writer puts the old modification time back
  mode_t mode = 0;      // a rewrite keeps the file's permissions
  bool operator==(const Stamp&) const = default;
};

// File times come from the kernel's coarse clock, so a rewrite in the same tick as the read that filled an
// entry can keep the whole stamp. Such an entry is racy: its text is kept and compared on each use until a
// read happens after the tick has passed.
struct CacheEntry {
  Stamp stamp;
  IniDocument doc;
  bool racy = false;
  std::string text;  // only while racy
};

int64_t CoarseNowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Call after the text was read: a later write gets a time of at least now, so only a stamp that is not
// older than now can hide one.
void MarkRacy(CacheEntry& entry, std::string&& text) {
  entry.racy = std::max(entry.stamp.mtimeNs, entry.stamp.ctimeNs) >= CoarseNowNs();
  if (entry.racy) {
    entry.text = std::move(text);
  } else {
    std::string().swap(entry.text);
  }
}

struct ProfileCache {
  std::mutex m;  // also serialises writers, so read-modify-write is atomic within the process
  std::map<std::string, CacheEntry> entries;
};

// Never destroyed: a device's polling thread may still read its settings while the process exits.
ProfileCache& Cache() {
  static ProfileCache* const cache = new ProfileCache;
  return *cache;
}

enum class LoadResult { kLoaded, kMissing, kUnreadable };

bool StatFile(const std::string& path, Stamp* stamp) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  *stamp = Stamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim), st.st_mode};
  return true;
}

// The name a profile file name stands for before case resolution (see ProfilePath).
std::optional<std::string> ProfileName(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return std::nullopt;
  const std::string_view name(fileName);
  const bool hasFolder =
      name.find_first_of("\\/") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
  if (hasFolder) return std::string(name);
  const std::optional<std::string> windows = GetFolder(Folder::kWindows);
  if (!windows) return std::nullopt;
  return *windows + "/" + std::string(name);
}

// A profile's resolved path and, when that is a regular file, its stamp.
struct Located {
  std::string path;
  bool isFile = false;
  Stamp stamp;
};

// Every lookup starts here, so the usual case costs one stat: a name spelled as on disk is its own resolved
// path (every component exists, so ResolvePath would change none). Only a miss resolves case per component.
Located Locate(const std::string& name) {
  Located at{ToPosixPath(name)};
  at.isFile = StatFile(at.path, &at.stamp);
  if (!at.isFile) {
    at.path = ResolvePath(name);
    at.isFile = StatFile(at.path, &at.stamp);
  }
  return at;
}

bool ReadWhole(const std::string& path, off_t expected, std::string* text) {
  text->clear();
  text->reserve(static_cast<size_t>(expected));
  // Closed however the read ends: a failed allocation while appending must not leave the file open.
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } const file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return false;
  char chunk[8192];
  for (;;) {
    const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) return true;
    if (text->size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxProfileBytes)) return false;
    text->append(chunk, static_cast<size_t>(n));
  }
}

// Loads (or takes from the cache) the document at `at`. Caller holds the cache lock.
LoadResult LoadLocked(ProfileCache& cache, const Located& at, const IniDocument** doc) {
  const std::string& path = at.path;
  const Stamp& stamp = at.stamp;
  if (!at.isFile) {
    cache.entries.erase(path);
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? LoadResult::kUnreadable : LoadResult::kMissing;
  }
  auto it = cache.entries.find(path);
  const bool current = it != cache.entries.end() && it->second.stamp == stamp;
  if (current && !it->second.racy) {
    *doc = &it->second.doc;
    return LoadResult::kLoaded;
  }
  std::string text;
  if (stamp.size > kMaxProfileBytes || !ReadWhole(path, stamp.size, &text)) {
    cache.entries.erase(path);
    return LoadResult::kUnreadable;
  }
  if (!current || text != it->second.text) {
    // Parsed before the entry changes: a failed allocation leaves no entry whose stamp promises this text.
    IniDocument parsed = IniDocument::Parse(text);
    if (!current) it = cache.entries.try_emplace(path).first;
    it->second.doc = std::move(parsed);
    it->second.stamp = stamp;
  }
  CacheEntry& entry = it->second;
  MarkRacy(entry, std::move(text));
  *doc = &entry.doc;
  return LoadResult::kLoaded;
}

// Runs `read` on the document of `fileName`, or on an empty one when the file is missing or unreadable.
template <class Fn>
auto WithDocument(const char* fileName, Fn read) {
  static const IniDocument kEmpty;
  const std::optional<std::string> name = ProfileName(fileName);
  ProfileCache& cache = Cache();
  std::lock_guard lock(cache.m);
  const IniDocument* doc = &kEmpty;
  if (name) LoadLocked(cache, Locate(*name), &doc);
  return read(*doc);
}

// The NUL-separated list form shared by the section, key-name and section-name readers: each item
// NUL-terminated, then one more NUL. A list cut to the buffer ends in two NULs and returns size - 2.
uint32_t FillList(const std::vector<std::string>& items, char* buf, uint32_t size) {
  if (buf == nullptr || size == 0) return 0;
  if (size == 1) {
    buf[0] = '\0';
    return 0;
  }
  size_t pos = 0;
  for (const std::string& item : items) {
    if (pos + item.size() + 1 > size - 1) {
      const size_t room = size - 2 - pos;
      std::memcpy(buf + pos, item.data(), std::min(room, item.size()));
      buf[size - 2] = '\0';
      buf[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buf + pos, item.data(), item.size());
    pos += item.size();
    buf[pos++] = '\0';
  }
  buf[pos] = '\0';
  if (items.empty() && size > 1) buf[1] = '\0';
  return static_cast<uint32_t>(pos);
}

uint32_t CopyCut(std::string_view text, char* buf, uint32_t size) {
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
  return static_cast<uint32_t>(n);
}

}  // namespace

std::optional<std::string> ProfilePath(const char* fileName) {
  const std::optional<std::string> name = ProfileName(fileName);
  if (!name) return std::nullopt;
  return ResolvePath(*name);
}

bool EditProfile(const char* fileName, const std::function<void(IniDocument&)>& edit) {
  const std::optional<std::string> name = ProfileName(fileName);
  if (!name) return false;
  ProfileCache& cache = Cache();
  std::lock_guard lock(cache.m);
  const Located at = Locate(*name);
  const std::string& path = at.path;
  const IniDocument* current = nullptr;
  IniDocument doc;
  mode_t mode = 0644;
  switch (LoadLocked(cache, at, &current)) {
    case LoadResult::kLoaded:
      doc = *current;
      mode = at.stamp.mode & 07777;
      break;
    case LoadResult::kMissing:
      break;
    case LoadResult::kUnreadable:
      return false;  // never replace a file that could not be read
  }
  const std::string before = doc.Serialize();
  edit(doc);
  std::string after = doc.Serialize();
  if (after == before && (current != nullptr || after.empty())) return true;  // nothing to write
  if (!ReplaceFileContents(path, after.data(), after.size(), mode)) return false;
  Stamp stamp;
  if (StatFile(path, &stamp)) {
    CacheEntry& entry = cache.entries[path];
    entry.stamp = stamp;
    entry.doc = std::move(doc);
    MarkRacy(entry, std::move(after));
  } else {
    cache.entries.erase(path);
  }
  return true;
}

uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buf,
                                  uint32_t size, const char* fileName) {
  if (buf == nullptr || size == 0) return 0;
  if (section == nullptr) {
    const auto names = WithDocument(fileName, [](const IniDocument& d) { return d.SectionNames(); });
    return FillList(names, buf, size);
  }
  if (key == nullptr) {
    const auto keys = WithDocument(fileName, [section](const IniDocument& d) { return d.KeyNames(section); });
    return FillList(keys, buf, size);
  }
  const std::optional<std::string> value =
      WithDocument(fileName, [section, key](const IniDocument& d) { return d.Get(section, key); });
  if (value) return CopyCut(*value, buf, size);
  return CopyCut(defaultValue != nullptr ? defaultValue : "", buf, size);
}

int32_t GetPrivateProfileIntA(const char* section, const char* key, int32_t defaultValue,
                              const char* fileName) {
  if (section == nullptr || key == nullptr) return defaultValue;
  return ReadProfileInt(section, key, defaultValue, fileName);
}

uint32_t GetPrivateProfileSectionA(const char* section, char* buf, uint32_t size, const char* fileName) {
  if (buf == nullptr || size == 0) return 0;
  std::vector<std::string> lines;
  if (section != nullptr) {
    lines = WithDocument(fileName, [section](const IniDocument& d) { return d.SectionLines(section); });
  }
  return FillList(lines, buf, size);
}

bool WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
  if (section == nullptr) {
    if (key == nullptr && value == nullptr) {  // the Windows "flush the cache" call
      ProfileCache& cache = Cache();
      std::lock_guard lock(cache.m);
      cache.entries.clear();
      return true;
    }
    return false;
  }
  return EditProfile(fileName, [&](IniDocument& doc) {
    if (key == nullptr) {
      doc.DeleteSection(section);
    } else if (value == nullptr) {
      doc.DeleteKey(section, key);
    } else {
      doc.Set(section, key, value);
    }
  });
}

std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              const char* fileName) {
  const std::optional<std::string> value =
      WithDocument(fileName, [&](const IniDocument& d) { return d.Get(section, key); });
  return value ? *value : std::string(defaultValue);
}

int32_t ReadProfileInt(std::string_view section, std::string_view key, int32_t defaultValue,
                       const char* fileName) {
  return WithDocument(fileName,
                      [&](const IniDocument& d) { return ProfileInt(d, section, key, defaultValue); });
}

void ReadProfile(const char* fileName, const std::function<void(const IniDocument&)>& read) {
  WithDocument(fileName, [&](const IniDocument& d) { read(d); });
}

int32_t ProfileInt(const IniDocument& doc, std::string_view section, std::string_view key,
                   int32_t defaultValue) {
  const std::optional<std::string> value = doc.Get(section, key);
  if (!value || value->empty()) return defaultValue;
  return ParseProfileInt(*value);
}

bool WriteProfileString(std::string_view section, std::string_view key, std::optional<std::string_view> value,
                        const char* fileName) {
  return EditProfile(fileName, [&](IniDocument& doc) {
    if (value) {
      doc.Set(section, key, *value);
    } else {
      doc.DeleteKey(section, key);
    }
  });
}

}  // namespace platform
