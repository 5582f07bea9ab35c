#include "document_files.h"

#include "zarn/scan.h"
#include "zarnbase/status.h"
#include "zarnbase/trace.h"

namespace zarn {

const char* DocumentFiles::Stage(Side side, const char* name) {
  if (name == nullptr) return nullptr;
  Staged& s = sides_[side];
  s.name = name;
  s.file.emplace(name, 0666);
  if (s.file->fd() >= 0) return s.file->path().c_str();
  s.file.reset();
  return name;
}

void DocumentFiles::Unstage(Side side) {
  sides_[side].file.reset();
}

int DocumentFiles::Finish(int result, int32_t* frontSize, int32_t* rearSize) {
  int32_t* sizes[] = {frontSize, rearSize};
  bool keep = ScanReportsDocument(result);
  for (Side side : {kFront, kRear}) {
    Staged& s = sides_[side];
    if (!keep || !s.file || s.file->Commit()) continue;
    TraceAt(1, "Image file not put in place: %s", s.name.c_str());
    result = kDiskReadWrite;
    keep = false;
  }
  for (Side side : {kFront, kRear}) {
    Staged& s = sides_[side];
    if (!s.file) continue;  // a side collected into memory keeps its size
    if (!keep) {
      // A front put in place before the rear failed goes again when it is new. One that replaced an older
      // file stays: the rename removed the older one, and keeping a copy of every side's older file to
      // bring it back would cost each document for a rename that fails right after one that worked.
      s.file->Withdraw();
      if (sizes[side] != nullptr) *sizes[side] = 0;
    }
    s.file.reset();
  }
  return result;
}

}  // namespace zarn
