// Version record reader.
#include "app/file_version_reader.h"

#include "platform/version_info.h"

namespace qv6 {

bool FileVersionReader::Load(std::string_view fileName) {
  // Clear runs first, so a failed read leaves the reader empty, with no fixed info and the default
  // code page, rather than holding the previous file's data.
  Clear();
  auto version = platform::ReadFileVersion(fileName);
  if (!version) return false;
  fixed_ = FixedFileInfo{version->Ms(), version->Ls()};
  return true;
}

void FileVersionReader::Clear() {
  language_ = 0;
  codePage_ = kDefaultCodePage;
  fixed_.reset();
  translations_ = 0;
}

}  // namespace qv6
