/*
 * Works on TIFF tags in three ways. First, it reads single tags and tag lists straight from a
 * page. Second, it keeps one page's tags in a process-wide table, held in State behind one mutex.
 * funcLoadTIFFTags or funcLoadTIFFTagsFromHandle fill that table, the add, set and delete calls
 * edit it, and funcWriteTIFFTags, funcWriteTIFFTagsMM or funcSetCroppedTIFFTags turn it into a
 * one-directory file and then clear it. Third, it rewrites files: it swaps a file's byte order in
 * place, measures images held in memory, or appends the first page of one TIFF to another. The
 * table holds values and data in little-endian form, converted by Reorder on the way in and out.
 */
#include "imaging/tiff_tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "imaging/image_files.h"
#include "imaging/memory_target.h"
#include "imaging/tiff_read.h"
#include "imaging_trace.h"
#include "platform/file_replace.h"
#include "platform/paths.h"
#include "tiff_file.h"
#include "zarnbase/api_frame.h"
#include "zarnbase/status.h"

namespace imaging {
namespace {

using tiff::Fd;
using tiff::FileSize;
using tiff::ReadAt;
using tiff::TypeSize;
using tiff::WriteAt;

// Chunk size for CopyRange.
constexpr size_t kRangeCopyBlock = 2048;
// Entry limits used when walking to a page.
constexpr int kReadMinEntries = 4, kReadMaxEntries = 64;
// A loaded directory must also have 5 to 29 entries, else LoadTable returns 5.
constexpr int kLoadMinEntries = 5, kLoadMaxEntries = 29;
constexpr uint16_t kStripOffsets = 273, kStripByteCounts = 279, kTileWidth = 322;

// One table entry; values and data in little-endian form.
struct TagEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;         // the data when they take at most 4 bytes, else their offset
  std::vector<uint8_t> data;  // the data when they take more
};

// Holds the loaded page's entries plus the file name and page they came from, which WriteTable
// reopens for the image data; an empty entries list means no table is loaded, and the editing
// calls then return 1.
struct TiffTagTable {
  std::vector<TagEntry> entries;
  std::string source;
  int page = 0;
};

// Shared by the calls here; each reads or writes these fields under the mutex.
struct State {
  std::mutex mutex;
  TiffTagTable table;
  // Type and count of the entry the last funcReadTIFFTag found, or 0 when it found none.
  int lastType = 0;
  uint32_t lastCount = 0;
  // The last successful join: the first file's name, the directory it appended, the file's size after.
  std::string joinedName;
  uint32_t joinedDirectory = 0;
  // Stays -1 until a join succeeds, so no real file size can match it.
  int64_t joinedSize = -1;
};

// One State for the process, built on first use.
State& S() {
  static State s;
  return s;
}

// Computed in 64 bits, so a large count cannot overflow; gives 0 for types where TypeSize gives 0.
uint64_t DataSize(int type, uint32_t count) {
  return static_cast<uint64_t>(TypeSize(type)) * count;
}

// Turns the items of `bytes` (of field type `type`) from order `from` into order `to`.
void Reorder(int type, uint8_t* bytes, size_t size, uint16_t from, uint16_t to) {
  if (from == to) return;
  // Items of type 3 are 2 bytes and items of types 4 and 5 are 4 bytes, so each word of a rational
  // turns on its own. Other types are left untouched, and a trailing partial item is skipped.
  const size_t item = type == 3 ? 2 : (type == 4 || type == 5) ? 4 : 1;
  if (item == 1) return;
  for (size_t i = 0; i + item <= size; i += item) std::reverse(bytes + i, bytes + i + item);
}

// Packs 4 little-endian bytes into a number; PutLe does the reverse.
uint32_t PackLe(const uint8_t* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}
void PutLe(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the low 16 bits in the given order; Put32 does the same for all 32.
void Put16(uint8_t* b, uint32_t v, uint16_t order) {
  const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
  b[0] = order == kTiffBigEndian ? hi : lo;
  b[1] = order == kTiffBigEndian ? lo : hi;
}
void Put32(uint8_t* b, uint32_t v, uint16_t order) {
  for (int i = 0; i < 4; ++i) b[order == kTiffBigEndian ? 3 - i : i] = static_cast<uint8_t>(v >> (8 * i));
}

// The value field of an entry of a file in `order`, as the table holds it (little-endian data of up to
// 4 bytes, else the offset).
uint32_t FieldValue(const uint8_t* field, int type, uint32_t count, uint16_t order) {
  // Example: a count-1 type-3 value 0x0102 in a big-endian file has field bytes 01 02 00 00;
  // reversed to 02 01, they pack to 0x0102.
  const uint64_t size = DataSize(type, count);
  if (size > 4) return funcTiffGet32(field, order);
  uint8_t b[4] = {};
  std::memcpy(b, field, static_cast<size_t>(size));
  Reorder(type, b, static_cast<size_t>(size), order, kTiffLittleEndian);
  return PackLe(b);
}

// The table's value as an entry's value field in `order`.
void PutFieldValue(uint8_t* field, const TagEntry& e, uint32_t offset, uint16_t order) {
  // Out-of-line data get their new offset; in-line data are unpacked and turned into the target
  // order.
  if (DataSize(e.type, e.count) > 4) {
    Put32(field, offset, order);
    return;
  }
  PutLe(field, e.value);
  Reorder(e.type, field, static_cast<size_t>(DataSize(e.type, e.count)), kTiffLittleEndian, order);
}

// Opens a file by Windows or POSIX name.
int Open(const char* name, int flags) {
  return name == nullptr ? -1 : platform::OpenFileDescriptor(name, flags | O_CLOEXEC);
}

// Reads the header and walks to `page`; 0, 3 (not TIFF) or 4 (bad directory).
int OpenPage(int file, int page, int minEntries, int maxEntries, uint16_t* order, tiff::Directory* d) {
  uint8_t header[8];
  *order = tiff::HeaderOrder(header, ReadAt(file, 0, header, sizeof header));
  if (*order == 0) return 3;
  return tiff::FindPage(file, *order, page, minEntries, maxEntries, tiff::kDirectoryBuffer, d) ? 0 : 4;
}

// Fills the table from one page. The table is reset first and replaced only at the end, so any
// failure leaves it empty. Returns 0, or 3 (not TIFF, or big-endian when littleEndianOnly), 4
// (page not found), 5 (entry count), 6 (unknown type), 7 (allocation), 8 (data beyond the file or
// unreadable), 9 (tiled, or several strips).
int LoadTable(State& s, int file, int page, bool littleEndianOnly, const std::string& source) {
  s.table = {};
  uint16_t order = 0;
  tiff::Directory d;
  const int r = OpenPage(file, page, kReadMinEntries, kReadMaxEntries, &order, &d);
  if (r == 3 || (r == 0 && littleEndianOnly && order != kTiffLittleEndian)) return 3;
  if (r != 0) return r;
  if (d.count < kLoadMinEntries || d.count > kLoadMaxEntries) return 5;
  const int64_t fileSize = FileSize(file);
  TiffTagTable t;
  for (int i = 0; i < d.count; ++i) {
    const uint8_t* e = d.Entry(i);
    TagEntry entry;
    entry.tag = funcTiffGet16(e, order);
    entry.type = funcTiffGet16(e + 2, order);
    entry.count = funcTiffGet32(e + 4, order);
    if (TypeSize(entry.type) == 0) return 6;
    if (entry.tag == kTileWidth || (entry.tag == kStripOffsets && entry.count != 1)) return 9;
    entry.value = FieldValue(e + 8, entry.type, entry.count, order);
    const uint64_t size = DataSize(entry.type, entry.count);
    if (size > 4) {
      // Data must end inside the file: offset 1000 with 16 bytes of data needs a file of at least
      // 1016 bytes.
      if (static_cast<int64_t>(entry.value) + static_cast<int64_t>(size) > fileSize) return 8;
      try {
        entry.data.resize(static_cast<size_t>(size));
      } catch (const std::bad_alloc&) {
        return 7;
      }
      if (ReadAt(file, entry.value, entry.data.data(), entry.data.size()) != entry.data.size()) return 8;
      // Kept little-endian, like every table value.
      Reorder(entry.type, entry.data.data(), entry.data.size(), order, kTiffLittleEndian);
    }
    t.entries.push_back(std::move(entry));
  }
  // The table records where it came from so that a later write can copy the image data.
  t.source = source;
  t.page = page;
  s.table = std::move(t);
  return 0;
}

// The entry's new data as the table keeps them; false when data over 4 bytes come without a pointer.
bool FillData(TagEntry& e, uint32_t value, const void* data) {
  const uint64_t size = DataSize(e.type, e.count);
  e.data.clear();
  e.value = value;
  if (size <= 4) return true;
  if (data == nullptr) return false;
  try {
    e.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  } catch (const std::bad_alloc&) {
    // The entry stays, without data.
  }
  // A failed copy still succeeds; BuildDirectory later pads the missing data with zeros.
  return true;
}

// Finds the first entry with the tag, or returns end.
std::vector<TagEntry>::iterator Find(TiffTagTable& t, int tag) {
  return std::find_if(t.entries.begin(), t.entries.end(), [tag](const TagEntry& e) { return e.tag == tag; });
}

// Needs a loaded table. Returns 2 at kMaxTiffTags entries, 3 for a tag already present, 4 for an
// unknown type, and 5 for data over 4 bytes with no pointer.
int AddTag(TiffTagTable& t, int tag, int type, uint32_t count, uint32_t value, const void* data) {
  if (t.entries.empty()) return 1;
  if (static_cast<int>(t.entries.size()) >= kMaxTiffTags) return 2;
  if (Find(t, tag) != t.entries.end()) return 3;
  if (TypeSize(type) == 0) return 4;
  TagEntry e{static_cast<uint16_t>(tag), static_cast<uint16_t>(type), count, 0, {}};
  if (!FillData(e, value, data)) return 5;
  // Inserts before the first entry whose tag is not smaller, so a table in ascending order stays
  // that way; when every tag is smaller, the entry is appended.
  const auto at =
      std::find_if(t.entries.begin(), t.entries.end(), [tag](const TagEntry& x) { return x.tag >= tag; });
  t.entries.insert(at, std::move(e));
  return 0;
}

// Replaces the whole entry, type and count included; returns 2 when the tag is absent.
int SetTag(TiffTagTable& t, int tag, int type, uint32_t count, uint32_t value, const void* data) {
  if (t.entries.empty()) return 1;
  const auto it = Find(t, tag);
  if (it == t.entries.end()) return 2;
  if (TypeSize(type) == 0) return 4;
  TagEntry e{static_cast<uint16_t>(tag), static_cast<uint16_t>(type), count, 0, {}};
  if (!FillData(e, value, data)) return 5;
  *it = std::move(e);
  return 0;
}

// Adds only when SetTag reports the tag absent; other failures pass through.
int SetOrAdd(TiffTagTable& t, int tag, int type, uint32_t count, uint32_t value, const void* data = nullptr) {
  const int r = SetTag(t, tag, type, count, value, data);
  return r == 2 ? AddTag(t, tag, type, count, value, data) : r;
}

// The directory of the table in `order` starting at file offset 8, out-of-line data placed from
// `dataOffset` on (or, for data that do not fit below `dataLimit`, from `overflowOffset` on); the blocks
// to write at their offsets come back in `blocks`.
std::vector<uint8_t> BuildDirectory(const TiffTagTable& t, uint16_t order, uint32_t dataOffset,
                                    uint32_t dataLimit, uint32_t overflowOffset, uint32_t stripOffset,
                                    std::vector<std::pair<uint32_t, std::vector<uint8_t>>>* blocks) {
  const size_t n = t.entries.size();
  // Holds the count, the entries, and a 4-byte next offset left at 0, so the written directory
  // ends its chain.
  std::vector<uint8_t> dir(2 + 12 * n + 4, 0);
  Put16(dir.data(), static_cast<uint32_t>(n), order);
  for (size_t i = 0; i < n; ++i) {
    const TagEntry& e = t.entries[i];
    uint8_t* f = dir.data() + 2 + 12 * i;
    Put16(f, e.tag, order);
    Put16(f + 2, e.type, order);
    Put32(f + 4, e.count, order);
    uint32_t offset = 0;
    if (DataSize(e.type, e.count) > 4) {
      std::vector<uint8_t> data = e.data;
      // Pads short or missing data with zeros to the full size.
      data.resize(static_cast<size_t>(DataSize(e.type, e.count)), 0);
      Reorder(e.type, data.data(), data.size(), kTiffLittleEndian, order);
      const uint32_t size = static_cast<uint32_t>(data.size());
      // A limit of 0 means no limit. With dataOffset 194, limit 256 and a 16-byte block, the block
      // goes to 194 and dataOffset becomes 210; a 70-byte block would go to overflowOffset
      // instead.
      if (dataLimit == 0 || dataOffset + size <= dataLimit) {
        offset = dataOffset;
        dataOffset += size;
      } else {
        offset = overflowOffset;
        overflowOffset += size;
      }
      blocks->emplace_back(offset, std::move(data));
    }
    // Strip offsets always point at stripOffset, whatever the table holds.
    if (e.tag == kStripOffsets) {
      Put32(f + 8, stripOffset, order);
    } else {
      PutFieldValue(f + 8, e, offset, order);
    }
  }
  return dir;
}

// Copies `from`'s bytes [begin, end) to `to` at `at`; false on a read or write error.
bool CopyRange(int from, int64_t begin, int64_t end, int to, int64_t at) {
  std::vector<uint8_t> block(kRangeCopyBlock);
  for (int64_t p = begin; p < end;) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(end - p, static_cast<int64_t>(block.size())));
    const size_t got = ReadAt(from, p, block.data(), want);
    // A read of 0 bytes before end is reached, end of file included, fails the copy.
    if (got == 0) return false;
    if (!WriteAt(to, at + (p - begin), block.data(), got)) return false;
    p += static_cast<int64_t>(got);
  }
  return true;
}

// Writes the table as a file with one directory: an 8-byte header, the directory at 8, out-of-line
// data right after it, then the source's bytes from its strip offset to its end. Returns 0 and
// clears the table; returns 1 (no table), 2 or 3 (source unreadable), 4 (target not created) or 6
// (write or commit failed), keeping the table on failure.
int WriteTable(const char* targetName, uint16_t order) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  TiffTagTable& t = s.table;
  if (t.entries.empty()) return 1;
  Fd source(Open(t.source.c_str(), O_RDONLY));
  if (source.fd < 0) return 2;
  codec::ImageView view{};
  // Only the source's strip offset is used from this read.
  if (funcReadTIFFInfo(source.fd, &view, t.page) != 0) return 3;
  // The file is written beside its name and put in place whole: a write that fails leaves no new file and
  // an older one as it was, and a target that is the source itself is read before it is replaced.
  platform::StagedFile out(targetName != nullptr ? targetName : "", 0644);
  if (out.fd() < 0) return 4;

  // Header 8 + count 2 + 12 per entry + next 4: 10 entries end at 134.
  const uint32_t dirEnd = static_cast<uint32_t>(12 * t.entries.size() + 14);
  // The image data start after all out-of-line data; one entry with 8 bytes of out-of-line data
  // moves that start to 142.
  uint32_t dataEnd = dirEnd;
  for (const TagEntry& e : t.entries) {
    const uint64_t size = DataSize(e.type, e.count);
    if (size > 4) dataEnd += static_cast<uint32_t>(size);
  }
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
  std::vector<uint8_t> head(8);
  head[0] = head[1] = order == kTiffBigEndian ? 'M' : 'I';
  Put16(head.data() + 2, 42, order);
  Put32(head.data() + 4, 8, order);
  // With no limit, every block follows the directory in table order, as dataEnd assumes.
  const std::vector<uint8_t> dir = BuildDirectory(t, order, dirEnd, 0, 0, dataEnd, &blocks);
  head.insert(head.end(), dir.begin(), dir.end());
  bool ok = WriteAt(out.fd(), 0, head.data(), head.size());
  for (const auto& [offset, data] : blocks) ok = ok && WriteAt(out.fd(), offset, data.data(), data.size());
  ok = ok &&
       CopyRange(source.fd, static_cast<int64_t>(view.stripOffset), FileSize(source.fd), out.fd(), dataEnd);
  if (!ok || !out.Commit()) return 6;
  t = {};
  return 0;
}

}  // namespace

// Returns 0, 1 (no file), 3 or 4 (not TIFF or no page), 4 also for a failed data read, 5 (tag
// absent) or 6 (unknown type). The type and count are recorded once the tag is found, so a null
// buffer or one under 16 bytes returns 0 with only those set, which lets a caller size its buffer.
int funcReadTIFFTag(const char* fileName, int page, int tag, void* buffer, int length) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.lastType = 0;
  s.lastCount = 0;
  Fd file(Open(fileName, O_RDONLY));
  if (file.fd < 0) return 1;
  uint16_t order = 0;
  tiff::Directory d;
  if (const int r = OpenPage(file.fd, page, kReadMinEntries, kReadMaxEntries, &order, &d); r != 0) return r;
  const uint8_t* e = nullptr;
  for (int i = 0; i < d.count && e == nullptr; ++i)
    if (funcTiffGet16(d.Entry(i), order) == tag) e = d.Entry(i);
  if (e == nullptr) return 5;
  const int type = funcTiffGet16(e + 2, order);
  uint32_t count = funcTiffGet32(e + 4, order);
  s.lastType = type;
  s.lastCount = count;
  if (TypeSize(type) == 0) return 6;
  if (buffer == nullptr || length < 16) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const size_t room = static_cast<size_t>(length);
  const size_t item = TypeSize(type);
  // Clips to whole items that fit: with 4-byte items, 20 bytes of room keep 5 of 10 values.
  count = static_cast<uint32_t>(std::min<uint64_t>(count, room / item));
  const size_t size = static_cast<size_t>(count) * item;
  if (size <= 4) {
    // In-line data come from the entry itself and stay in the file's order until Reorder.
    std::memcpy(out, e + 8, size);
  } else if (ReadAt(file.fd, funcTiffGet32(e + 8, order), out, size) != size) {
    return 4;
  }
  // Numbers into host order (little-endian here); texts end with a 0 where there is room.
  Reorder(type, out, size, order, kTiffLittleEndian);
  if ((type == 1 || type == 2) && size < room) out[size] = 0;
  return 0;
}

// Valid after funcReadTIFFTag, and reset by each call to it.
int funcGetLastTagType() {
  std::lock_guard lock(S().mutex);
  return S().lastType;
}

int funcGetLastTagCount() {
  std::lock_guard lock(S().mutex);
  return static_cast<int>(S().lastCount);
}

// Lists tag numbers in directory order, fitting listBytes/2 of them; count gets how many were
// written, which is 0 with a null list.
int funcListTIFFTags(const char* fileName, int page, int* count, uint16_t* list, int listBytes) {
  if (count != nullptr) *count = 0;
  Fd file(Open(fileName, O_RDONLY));
  if (file.fd < 0) return 1;
  uint16_t order = 0;
  tiff::Directory d;
  if (const int r = OpenPage(file.fd, page, kReadMinEntries, kReadMaxEntries, &order, &d); r != 0) return r;
  const int room = list != nullptr && listBytes > 0 ? listBytes / 2 : 0;
  const int n = std::min(d.count, room);
  for (int i = 0; i < n; ++i) list[i] = funcTiffGet16(d.Entry(i), order);
  if (count != nullptr) *count = n;
  return 0;
}

// Loads only little-endian files, and a big-endian one returns 3; the previous table is dropped
// even when the file cannot be opened.
int funcLoadTIFFTags(const char* fileName, int page) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.table = {};
  Fd file(Open(fileName, O_RDONLY));
  if (file.fd < 0) return 1;
  return LoadTable(s, file.fd, page, true, fileName);
}

// Accepts any byte order and leaves the handle with the caller. The table's source becomes the
// fixed name, which WriteTable later opens by name rather than through this handle.
int funcLoadTIFFTagsFromHandle(int file, int page) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.table = {};
  if (file < 0) return 1;
  return LoadTable(s, file, page, false, "OldHead.Tst");
}

int funcAddTIFFTag(int tag, int type, uint32_t count, uint32_t value, const void* data) {
  std::lock_guard lock(S().mutex);
  return AddTag(S().table, tag, type, count, value, data);
}

int funcSetTIFFTag(int tag, int type, uint32_t count, uint32_t value, const void* data) {
  std::lock_guard lock(S().mutex);
  return SetTag(S().table, tag, type, count, value, data);
}

// Returns 1 when no table is loaded and 2 when the tag is absent.
int funcDeleteTIFFTag(int tag) {
  std::lock_guard lock(S().mutex);
  TiffTagTable& t = S().table;
  if (t.entries.empty()) return 1;
  const auto it = Find(t, tag);
  if (it == t.entries.end()) return 2;
  t.entries.erase(it);
  return 0;
}

// Copies up to capacity tag numbers, treating a negative capacity as 0, and returns how many were
// copied.
int funcTIFFTableTags(uint16_t* tags, int capacity) {
  std::lock_guard lock(S().mutex);
  const TiffTagTable& t = S().table;
  const int n = std::min(static_cast<int>(t.entries.size()), std::max(capacity, 0));
  for (int i = 0; i < n; ++i) tags[i] = t.entries[static_cast<size_t>(i)].tag;
  return n;
}

// Writes little-endian output.
int funcWriteTIFFTags(const char* targetName) {
  return WriteTable(targetName, kTiffLittleEndian);
}

// Writes big-endian output.
int funcWriteTIFFTagsMM(const char* targetName) {
  return WriteTable(targetName, kTiffBigEndian);
}

// Turns the loaded table into the start of a cropped, single-strip, little-endian file written to
// newFile. The first 256 bytes hold the header, the directory and as much data as fits; the strip
// belongs at 256, and data that do not fit go after it. Returns 1 when the table is not loaded or
// an update fails, 8 when too many tags remain and 6 on a write error; clears the table on
// success.
int funcSetCroppedTIFFTags(const codec::ImageView& oldView, const codec::ImageView& newView, int newFile) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  TiffTagTable& t = s.table;
  const uint32_t stripSize = newView.stripByteCount;
  // Decoder mode 0 selects compression 3; any other mode selects 4.
  const uint32_t compression = newView.decoderMode == 0 ? 3 : 4;
  if (SetOrAdd(t, 256, 3, 1, static_cast<uint32_t>(newView.width)) != 0 ||
      SetOrAdd(t, 257, 3, 1, static_cast<uint32_t>(newView.length)) != 0 ||
      SetOrAdd(t, 259, 3, 1, compression) != 0 || SetOrAdd(t, 266, 3, 1, 1) != 0 ||
      SetOrAdd(t, kStripOffsets, 4, 1, 256) != 0 || SetOrAdd(t, kStripByteCounts, 4, 1, stripSize) != 0) {
    return 1;
  }
  // A resolution is rewritten only when it changed, stored as res/1 in two little-endian words.
  const auto rational = [&](int tag, int32_t res, int32_t old) {
    if (res == old) return 0;
    uint8_t data[8];
    PutLe(data, static_cast<uint32_t>(res));
    PutLe(data + 4, 1);
    return SetOrAdd(t, tag, 5, 1, 0, data);
  };
  if (rational(282, newView.imageResX, oldView.imageResX) != 0 ||
      rational(283, newView.imageResY, oldView.imageResY) != 0)
    return 1;
  static constexpr uint16_t kDroppable[] = {337, 333, 321, 320, 316, 315, 306, 305, 293,
                                            292, 285, 272, 271, 270, 269, 265, 264, 263};
  // Drops listed tags in the order given until at most 20 entries remain, so the directory ends by
  // 8 + 2 + 240 + 4 = 254 and fits in the 256-byte block.
  while (t.entries.size() >= 21) {
    const auto drop = std::find_if(std::begin(kDroppable), std::end(kDroppable),
                                   [&](uint16_t tag) { return Find(t, tag) != t.entries.end(); });
    if (drop == std::end(kDroppable)) return 8;
    t.entries.erase(Find(t, *drop));
  }
  constexpr uint32_t kHeader = 256;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
  // Data start right after the directory; 15 entries give 194, leaving 62 bytes below 256.
  const uint32_t dirEnd = static_cast<uint32_t>(8 + 12 * t.entries.size() + 6);
  std::vector<uint8_t> head(kHeader, 0);
  head[0] = head[1] = 'I';
  Put16(head.data() + 2, 42, kTiffLittleEndian);
  Put32(head.data() + 4, 8, kTiffLittleEndian);
  const std::vector<uint8_t> dir =
      BuildDirectory(t, kTiffLittleEndian, dirEnd, kHeader, kHeader + stripSize, kHeader, &blocks);
  std::copy(dir.begin(), dir.end(), head.begin() + 8);
  // Blocks inside the first 256 bytes join the header block; all others are written straight away.
  for (auto& [offset, data] : blocks) {
    if (offset + data.size() <= kHeader) {
      std::copy(data.begin(), data.end(), head.begin() + offset);
    } else if (!WriteAt(newFile, offset, data.data(), data.size())) {
      return 6;
    }
  }
  // The header block goes last, after any overflow data.
  if (!WriteAt(newFile, 0, head.data(), head.size())) return 6;
  t = {};
  return 0;
}

// Rewrites every directory of fileName, its out-of-line numeric data and its header in the other
// byte order, in place. Returns 0, 1 (no file), 3 (not TIFF), 4 (directory or data unreadable) or
// 5 (write failed).
int funcSwapTIFFByteOrder(const char* fileName) {
  Fd file(Open(fileName, O_RDWR));
  if (file.fd < 0) return 1;
  uint8_t header[8];
  const uint16_t from = tiff::HeaderOrder(header, ReadAt(file.fd, 0, header, sizeof header));
  if (from == 0) return 3;
  const uint16_t to = from == kTiffLittleEndian ? kTiffBigEndian : kTiffLittleEndian;
  std::set<uint32_t> visited, convertedData;
  uint32_t offset = funcTiffGet32(header + 4, from);
  // The header last: until then a failure leaves a file whose header matches most of it.
  const uint32_t first = offset;
  tiff::Directory d;
  while (offset != 0 && visited.insert(offset).second) {
    // Accepts directories of 4 to 128 entries, read with an 8192-byte buffer.
    if (!tiff::ReadDirectory(file.fd, offset, from, 4, 128, 8192, &d)) return 4;
    std::vector<uint8_t> out(2 + 12 * static_cast<size_t>(d.count) + 4);
    Put16(out.data(), static_cast<uint32_t>(d.count), to);
    for (int i = 0; i < d.count; ++i) {
      const uint8_t* e = d.Entry(i);
      uint8_t* f = out.data() + 2 + 12 * i;
      const uint16_t type = funcTiffGet16(e + 2, from);
      const uint32_t count = funcTiffGet32(e + 4, from);
      Put16(f, funcTiffGet16(e, from), to);
      Put16(f + 2, type, to);
      Put32(f + 4, count, to);
      // Starts from the bytes as they are, since byte and text values of up to 4 bytes read the
      // same in either order.
      std::memcpy(f + 8, e + 8, 4);
      const uint64_t size = DataSize(type, count);
      if (type == 1 || type == 2) {
        if (size > 4) Put32(f + 8, funcTiffGet32(e + 8, from), to);
      } else if (type == 3 && count <= 2) {
        // Up to two 2-byte values sit in the field, and each pair of bytes turns on its own.
        Reorder(3, f + 8, 4, from, to);
      } else {
        // Anything else holds a single 32-bit value or an offset.
        Put32(f + 8, funcTiffGet32(e + 8, from), to);
      }
      if ((type == 3 || type == 4 || type == 5) && size > 4) {
        const uint32_t at = funcTiffGet32(e + 8, from);
        if (!convertedData.insert(at).second) continue;  // data two entries share turn once
        std::vector<uint8_t> data(8192);
        // 8192 is a multiple of 2 and 4, so a chunk never splits an item.
        for (uint64_t done = 0; done < size;) {
          const size_t n = static_cast<size_t>(std::min<uint64_t>(size - done, data.size()));
          if (ReadAt(file.fd, at + static_cast<int64_t>(done), data.data(), n) != n) return 4;
          Reorder(type, data.data(), n, from, to);
          if (!WriteAt(file.fd, at + static_cast<int64_t>(done), data.data(), n)) return 5;
          done += n;
        }
      }
    }
    // A directory without a next link gets 0, which ends the chain in the rewritten file.
    const uint32_t next = d.hasNext ? d.next : 0;
    Put32(out.data() + 2 + 12 * static_cast<size_t>(d.count), next, to);
    // The new directory has the old one's size, so it overwrites it exactly.
    if (!WriteAt(file.fd, offset, out.data(), out.size())) return 5;
    offset = next;
  }
  header[0] = header[1] = to == kTiffBigEndian ? 'M' : 'I';
  Put16(header + 2, 42, to);
  Put32(header + 4, first, to);
  return WriteAt(file.fd, 0, header, sizeof header) ? 0 : 5;
}

// Gives the length of an image in memory, or -1; a size of 0 means the length is unknown and
// passes every bound check. A JPEG ends after the first end marker found from byte 4, and a BMP
// gives its length in bytes 2 to 5. A TIFF ends at the furthest of its directory, its out-of-line
// data and its single strip.
int64_t funcGetMemImageSize(const uint8_t* p, size_t size) {
  if (p == nullptr) return -1;
  const auto within = [size](uint64_t end) { return size == 0 || end <= size; };
  if (!within(8)) return -1;
  if (p[0] == 0xFF && p[1] == 0xD8) {
    for (size_t i = 4; within(i + 2); ++i)
      if (p[i] == 0xFF && p[i + 1] == 0xD9) return static_cast<int64_t>(i + 2);
    return -1;
  }
  if (p[0] == 'B' && p[1] == 'M') return PackLe(p + 2);
  const uint16_t order = tiff::HeaderOrder(p, 8);
  if (order == 0) return -1;
  const uint32_t ifd = funcTiffGet32(p + 4, order);
  if (!within(uint64_t{ifd} + 2)) return -1;
  const uint16_t count = funcTiffGet16(p + ifd, order);
  // A TIFF held in memory must have 4 to 20 entries.
  if (count < 4 || count > 20) return -1;
  // A directory at 8 with 10 entries ends at 8 + 2 + 120 + 4 = 134.
  uint64_t end = uint64_t{ifd} + 2 + 12 * uint64_t{count} + 4;
  if (!within(end)) return -1;
  int64_t stripOffset = -1, stripBytes = -1;
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = p + ifd + 2 + 12 * i;
    const uint16_t tag = funcTiffGet16(e, order);
    const uint16_t type = funcTiffGet16(e + 2, order);
    const uint32_t n = funcTiffGet32(e + 4, order);
    const uint64_t dataSize = DataSize(type, n);
    const uint32_t value = n == 1 ? funcTiffGetValue(e + 8, order, type) : funcTiffGet32(e + 8, order);
    if (dataSize > 4) end = std::max(end, uint64_t{funcTiffGet32(e + 8, order)} + dataSize);
    // Several strips mark -2, which fails the check below just as a missing tag does.
    if (tag == kStripOffsets) stripOffset = n == 1 ? value : -2;
    if (tag == kStripByteCounts) stripBytes = n == 1 ? value : -2;
  }
  if (stripOffset < 0 || stripBytes < 0) return -1;
  // A strip at 200 of 1000 bytes makes the size at least 1200.
  end = std::max(end, static_cast<uint64_t>(stripOffset) + static_cast<uint64_t>(stripBytes));
  return static_cast<int64_t>(end);
}

// Takes the address and size from a memory target name; a name that does not parse, or address 0,
// gives -1.
int64_t funcGetMemImageSize(const char* memoryName) {
  const std::optional<MemoryTarget> target = ParseMemoryTarget(memoryName);
  if (!target || target->address == 0) return -1;
  return funcGetMemImageSize(reinterpret_cast<const uint8_t*>(target->address), target->size);
}

// Appends the first page of the second file to the first file, inside zarn::ApiFrame. It copies
// the page's directory and out-of-line data, in the first file's order, to the first file's end.
// It then copies the page's image data after them and links the new directory from the first
// file's last directory.
int ZARNCombineTIFFS(const char* firstNameGiven, const char* secondNameGiven) {
  return zarn::ApiFrame("ZARNCombineTIFFS", [&] {
    TraceAt(1, "ZARNCombineTIFFS(%s,%s)", firstNameGiven ? firstNameGiven : "",
            secondNameGiven ? secondNameGiven : "");
    const std::string firstName = funcApplyFileNameRule(firstNameGiven);
    const std::string secondName = funcApplyFileNameRule(secondNameGiven);
    Fd a(Open(firstName.c_str(), O_RDWR));
    Fd b(Open(secondName.c_str(), O_RDWR));
    if (a.fd < 0 || b.fd < 0) return zarn::kBadFileName;
    codec::ImageView va{}, vb{};
    if (funcReadTIFFInfo(a.fd, &va, 1) != 0 || funcReadTIFFInfo(b.fd, &vb, 1) != 0)
      return zarn::kUnsupportedImageType;
    uint8_t ha[64], hb[64];
    // Each file must hold at least 64 bytes.
    if (ReadAt(a.fd, 0, ha, sizeof ha) < sizeof ha || ReadAt(b.fd, 0, hb, sizeof hb) < sizeof hb)
      return zarn::kFileIoError;
    const uint16_t oa = tiff::HeaderOrder(ha, sizeof ha), ob = tiff::HeaderOrder(hb, sizeof hb);
    // B's end is taken before anything is appended, so joining a file to itself copies what it held.
    const int64_t aEnd = FileSize(a.fd);
    const int64_t bEnd = FileSize(b.fd);
    // Offsets are 32-bit, so the first file must not already extend past that range.
    if (aEnd > UINT32_MAX) return zarn::kUnsupportedImageType;

    State& s = S();
    std::unique_lock lock(s.mutex);
    const std::string aName = platform::ResolvePath(firstName);
    uint32_t offset = funcTiffGet32(ha + 4, oa);
    // When A is exactly as the last join left it, the walk starts at the directory that join
    // appended and skips the pages before it; a recorded offset of 8 or less is not used.
    if (s.joinedName == aName && s.joinedDirectory >= 9 && s.joinedSize == aEnd) {
      offset = s.joinedDirectory;
      TraceAt(2, "ZARNCombineTIFFS: last join, directory at %u", offset);
    }
    // Unlocked for the file work so that table calls are not held up; the lock is taken again to
    // record the result.
    lock.unlock();
    tiff::Directory last;
    std::set<uint32_t> visited;
    for (;;) {
      if (!visited.insert(offset).second) return zarn::kUnsupportedImageType;
      // Every directory must have a next link; the walk stops at the one whose link is 0, and that
      // link field later gets the new directory.
      if (!tiff::ReadDirectory(a.fd, offset, oa, 1, 0xFFFF, 4096, &last) || !last.hasNext)
        return zarn::kUnsupportedImageType;
      if (last.next == 0) break;
      offset = last.next;
    }
    tiff::Directory first;
    if (!tiff::ReadDirectory(b.fd, funcTiffGet32(hb + 4, ob), ob, 1, 0xFFFF, 4096, &first))
      return zarn::kUnsupportedImageType;

    // The new directory and its out-of-line data, in A's order, sized to what they hold.
    const size_t n = static_cast<size_t>(first.count);
    // Holds the count, the entries and a zeroed next link; out-of-line data are appended behind
    // them as they are met.
    std::vector<uint8_t> block(12 * n + 6, 0);
    Put16(block.data(), static_cast<uint32_t>(n), oa);
    size_t stripField = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* e = first.Entry(static_cast<int>(i));
      const uint16_t tag = funcTiffGet16(e, ob);
      const uint16_t type = funcTiffGet16(e + 2, ob);
      const uint32_t count = funcTiffGet32(e + 4, ob);
      uint8_t* f = block.data() + 2 + 12 * i;
      Put16(f, tag, oa);
      Put16(f + 2, type, oa);
      Put32(f + 4, count, oa);
      const uint64_t size = DataSize(type, count);
      // Remembers where the strip offsets value goes; after the loop it is set to just past the
      // block, where B's image data are copied.
      if (tag == kStripOffsets) stripField = 2 + 12 * i + 8;
      // An unknown type keeps a zero value field.
      if (TypeSize(type) == 0) continue;  // value 0
      if (size <= 4) {
        std::memcpy(f + 8, e + 8, 4);
        Reorder(type, f + 8, static_cast<size_t>(size), ob, oa);
        continue;
      }
      // Data said to lie beyond the end of B cannot be read; refuse it before making room for it.
      if (uint64_t{funcTiffGet32(e + 8, ob)} + size > static_cast<uint64_t>(std::max<int64_t>(bEnd, 0)))
        return zarn::kUnsupportedImageType;
      const size_t at = block.size();
      block.resize(at + static_cast<size_t>(size));
      // resize may move the buffer, so the entry pointer is taken again.
      f = block.data() + 2 + 12 * i;
      if (ReadAt(b.fd, funcTiffGet32(e + 8, ob), block.data() + at, static_cast<size_t>(size)) != size)
        return zarn::kUnsupportedImageType;
      Reorder(type, block.data() + at, static_cast<size_t>(size), ob, oa);
      // Data sit at aEnd plus their place in the block: block position 134 with aEnd 5000 gives
      // offset 5134.
      Put32(f + 8, static_cast<uint32_t>(aEnd + static_cast<int64_t>(at)), oa);
    }
    if (stripField != 0)
      Put32(block.data() + stripField, static_cast<uint32_t>(aEnd + static_cast<int64_t>(block.size())), oa);

    uint8_t link[4];
    Put32(link, static_cast<uint32_t>(aEnd), oa);
    // Points at A's last directory's next link, which follows its count and entries.
    const int64_t linkAt = static_cast<int64_t>(last.offset) + 2 + 12 * static_cast<int64_t>(last.count);
    // The link is written last, so if an earlier step fails, A's chain still ends where it did and
    // the appended bytes are not reached from it.
    if (!WriteAt(a.fd, aEnd, block.data(), block.size()) ||
        !CopyRange(b.fd, static_cast<int64_t>(vb.stripOffset), bEnd, a.fd,
                   aEnd + static_cast<int64_t>(block.size())) ||
        !WriteAt(a.fd, linkAt, link, sizeof link)) {
      return zarn::kUnsupportedImageType;
    }
    // Records the join so that the next join to this unchanged file starts at the new directory.
    lock.lock();
    s.joinedName = aName;
    s.joinedDirectory = static_cast<uint32_t>(aEnd);
    s.joinedSize = FileSize(a.fd);
    return 0;
  });
}

}  // namespace imaging
