// Start, feed and end of codec runs: tag and signature dispatch to the format stages.
#include "codec/core/img_dispatch.h"

#include <cstdlib>
#include <cstring>

#include "codec/core/img_error.h"
#include "codec/core/img_stream.h"

namespace codec {

// Set by initCompWith just before the format's start and not cleared here, so it keeps naming the
// last descriptor started on this thread.
thread_local ImgCompDesc* ImgCurrentCompDesc = nullptr;

namespace {

// The first row in table order wins; the strlen test rejects a row tag with no NUL inside the six
// compared bytes.
const ImgCompFormat* findCompFormat(const ImgCompDesc* desc, std::span<const ImgCompFormat> formats) {
  for (const ImgCompFormat& f : formats) {
    // Exact match, terminating NUL included: "JPEG" and "JPEGG" differ.
    if (std::strncmp(desc->tag, f.tag, sizeof(desc->tag)) == 0 && std::strlen(f.tag) < sizeof(desc->tag)) {
      return &f;
    }
  }
  return nullptr;
}

// Prefix match over the row's tagLetters letters with the first row in table order winning, so a
// shorter row listed earlier takes tags that a longer row would also match.
const ImgDecompFormat* findDecompFormat(const char* tag, size_t tagSize,
                                        std::span<const ImgDecompFormat> formats) {
  for (const ImgDecompFormat& f : formats) {
    if (f.tagLetters <= tagSize && std::strncmp(tag, f.tag, f.tagLetters) == 0) return &f;
  }
  return nullptr;
}

// The counters are zeroed along with the free so no index is left pointing into released memory.
void releaseReadBuffer(ImgDecompDesc* desc) {
  desc->readIndex = 0;
  desc->readCapacity = 0;
  desc->readFill = 0;
  std::free(desc->readBuffer);
  desc->readBuffer = nullptr;
}

}  // namespace

// Value-initialisation zeroes every field and pointer; the handle of -1 then reads as a memory
// target until the caller sets one.
int funcInitCompDesc(ImgCompDesc* desc) {
  if (desc == nullptr) return imgFail(kImgErrNullPointer);
  *desc = ImgCompDesc{};
  desc->handle = -1;
  return 0;
}

int funcInitDecompDesc(ImgDecompDesc* desc) {
  if (desc == nullptr) return imgFail(kImgErrNullPointer);
  *desc = ImgDecompDesc{};
  desc->handle = -1;
  return 0;
}

// Steps in order: clear the last error, check the target, seek to startOffset so the format writes
// from there, find the row by tag, publish the descriptor for band writers, then return the
// format's own start result.
int initCompWith(ImgCompDesc* desc, std::span<const ImgCompFormat> formats) {
  iImgError = 0;
  if (desc == nullptr) return imgFail(kImgErrNullPointer);
  if (desc->handle == -1 && desc->memAddress == nullptr) return imgFail(kImgErrFileHandle);
  if (funcCompSeek(desc, desc->startOffset, 0) < 0) return imgFail(kImgErrSeek);
  const ImgCompFormat* format = findCompFormat(desc, formats);
  if (format == nullptr) return imgFail(kImgErrHeaderId);
  ImgCurrentCompDesc = desc;
  return format->start(desc);
}

// The row is found again from the tag, so the tag must not change between the start and the end of
// a run.
int endCompWith(ImgCompDesc* desc, std::span<const ImgCompFormat> formats) {
  iImgError = 0;
  if (desc == nullptr) return imgFail(kImgErrNullPointer);
  const ImgCompFormat* format = findCompFormat(desc, formats);
  if (format == nullptr) return imgFail(kImgErrHeaderId);
  return format->end(desc);
}

int initDecompWith(ImgDecompDesc* desc, std::span<const ImgDecompFormat> formats) {
  iImgError = 0;
  if (desc == nullptr) return imgFail(kImgErrNullPointer);
  if (desc->handle == -1 && desc->memAddress == nullptr) return imgFail(kImgErrFileHandle);
  desc->position = desc->startOffset;
  if (funcDecompSeek(desc, desc->startOffset, 0) < 0) return imgFail(kImgErrSeek);
  std::free(desc->readBuffer);
  desc->readBuffer = static_cast<uint8_t*>(std::calloc(kImgReadBufferSize, 1));
  if (desc->readBuffer == nullptr) return imgFail(kImgErrNoMemory);
  const int64_t got = funcDecompReadAt(desc, desc->readBuffer, kImgReadChunk);
  // Fewer than 7 bytes is a read error; calloc leaves the 1056 bytes behind the 8192-byte read at
  // zero.
  if (got < 7) {
    releaseReadBuffer(desc);
    return imgFail(kImgErrRead);
  }
  desc->readFill = static_cast<uint16_t>(got);
  desc->readCapacity = static_cast<uint16_t>(kImgReadChunk);
  desc->readIndex = 0;

  const char* tag = imgDetectSignature(desc->readBuffer, static_cast<size_t>(got));
  int result = imgFail(kImgErrHeaderId);
  if (tag != nullptr) {
    // The tag is zeroed first and takes at most four letters, so its last byte stays NUL.
    std::memset(desc->tag, 0, sizeof(desc->tag));
    std::strncpy(desc->tag, tag, sizeof(desc->tag) - 1);
    const ImgDecompFormat* format = findDecompFormat(desc->tag, sizeof(desc->tag), formats);
    // A recognised signature whose reader is not part of this build is an unknown header.
    result = format != nullptr && format->readHeader != nullptr ? format->readHeader(desc)
                                                                : imgFail(kImgErrHeaderId);
  }
  // Freed on every path once allocated, so the header reader must be done with the buffer before
  // it returns and the decode step cannot rely on it.
  releaseReadBuffer(desc);
  return result;
}

// Uses the tag stored by funcInitDecomp, so that call must come first on the same descriptor.
int decompWith(ImgDecompDesc* desc, std::span<const ImgDecompFormat> formats) {
  iImgError = 0;
  if (desc == nullptr) return imgFail(kImgErrNullPointer);
  const ImgDecompFormat* format = findDecompFormat(desc->tag, sizeof(desc->tag), formats);
  if (format == nullptr || format->decode == nullptr) return imgFail(kImgErrHeaderId);
  return format->decode(desc);
}

// The public entry points run the same dispatch over the built-in tables, which are gathered on
// first use.
int funcInitComp(ImgCompDesc* desc) {
  return initCompWith(desc, imgCompFormats());
}
int funcEndComp(ImgCompDesc* desc) {
  return endCompWith(desc, imgCompFormats());
}
int funcInitDecomp(ImgDecompDesc* desc) {
  return initDecompWith(desc, imgDecompFormats());
}
int funcDecomp(ImgDecompDesc* desc) {
  return decompWith(desc, imgDecompFormats());
}

}  // namespace codec
