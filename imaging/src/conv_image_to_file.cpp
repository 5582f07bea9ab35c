// funcConvImageToFile: a 4- or 8-bit record at full or half scale as an 8-, 4- or 1-bit file.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "imaging/image_record.h"
#include "imaging/image_writers.h"
#include "imaging_trace.h"
#include "pixel_loops.h"
#include "platform/file_replace.h"
#include "tiff_file.h"
#include "zarnbase/status.h"

namespace imaging {
namespace {

int WriteRecord(std::span<const uint8_t> out, int mode, const char* fileName) {
  switch (mode) {
    case 1: {
      platform::StagedFile file(fileName, 0666);
      if (file.fd() < 0) return zarn::kOpenFileError;
      const int r = funcCompressImageG4(file.fd(), mode, out);
      if (r < 0) return r;
      return file.Commit() ? r : zarn::kDiskReadWrite;
    }
    case 3:
      return funcCompressImageBMP(fileName, out);
    case 4:
      return ZARNCompressImageGray(fileName, out, 4);
    default:
      return 0;
  }
}

}  // namespace

int funcConvImageToFile(std::span<const uint8_t> record, int threshold, int scale, int outputDepth, int mode,
                        const char* fileName) {
  // The file's own name, also when the caller hands over the temporary file it stages the file in.
  TraceAt(1, "funcConvImageToFile(%d,%d,%d,%d,%s)", threshold, scale, outputDepth, mode,
          fileName ? platform::StagedFileName(fileName).c_str() : "");
  if (scale != 1 && scale != 2) return zarn::kBadParameter552;
  if (outputDepth != 0 && outputDepth != 1 && outputDepth != 4 && outputDepth != 8)
    return zarn::kBadParameter552;
  if (outputDepth != 0 && (fileName == nullptr || fileName[0] == '\0')) return zarn::kBadParameter552;
  const auto v = CheckRecord(record);
  if (!v || (v->header.bits != 4 && v->header.bits != 8)) return zarn::kBadParameter552;
  if (outputDepth == 0) return 1;
  const int inBits = v->header.bits;
  // Modes each writer takes; an 8-bit output from an 8-bit record, or any 8-bit output of a 4-bit record at
  // full scale, takes the others too and writes nothing.
  const bool eightBitAnyMode = outputDepth == 8 && scale == 1;
  const bool accepted = outputDepth == 1   ? mode == 1
                        : outputDepth == 4 ? mode == 3
                                           : (mode == 3 || mode == 4);
  if (!accepted) return eightBitAnyMode ? 0 : zarn::kBadParameter552;
  if (outputDepth == 4 && inBits == 4 && scale == 1) {
    const int r = WriteRecord(record, mode, fileName);
    return r < 0 ? r : 1;
  }
  if (outputDepth == 8 && inBits == 8 && scale == 1) {
    const int r = WriteRecord(record, mode, fileName);
    return r < 0 ? r : 1;
  }

  RecordHeader h = v->header;
  if (scale == 2) {
    h.width = (h.width + 1) / 2;
    h.height = (h.height + 1) / 2;
    h.dpi /= 2;
  }
  h.bits = outputDepth;
  std::vector<uint8_t> out;
  try {
    out.assign(static_cast<size_t>(RecordByteSize(h)), 0);
  } catch (const std::bad_alloc&) {
    return zarn::kAllocError;
  }
  const auto o = StartRecord(out, h);
  if (!o) return zarn::kBadParameter552;
  ConvertRecordRows(*v, *o, scale, outputDepth, threshold);
  const int r = WriteRecord(out, mode, fileName);
  return r < 0 ? r : 1;
}

}  // namespace imaging
