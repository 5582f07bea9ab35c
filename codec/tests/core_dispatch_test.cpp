// Start, end and signature dispatch over explicit format tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/core/img_dispatch.h"
#include "codec/core/img_error.h"

namespace codec {
namespace {

// Count the fake start and end calls; TagsMatchExactly resets them before its one matching run.
int gStarted = 0;
int gEnded = 0;
int fakeStart(ImgCompDesc*) {
  return ++gStarted, 0;
}
int fakeEnd(ImgCompDesc*) {
  return ++gEnded, 0;
}
// Accepts the descriptor only when readFill has reached 7 bytes.
int fakeHeader(ImgDecompDesc* d) {
  return d->readFill >= 7 ? 0 : -1;
}
// 42 lets the test see that decompWith returns the reader's own result.
int fakeDecode(ImgDecompDesc*) {
  return 42;
}

// Both compression rows share the fakes, so only the dispatch by tag is under test. The number in
// each decompression row is its tag's letter count.
constexpr ImgCompFormat kComp[] = {{"JPEG", fakeStart, fakeEnd}, {"JPEGG", fakeStart, fakeEnd}};
constexpr ImgDecompFormat kDecomp[] = {{"TIFF", 4, fakeHeader, fakeDecode},
                                       {"BMP", 3, fakeHeader, fakeDecode}};

// A descriptor without a handle or a memory target fails with code 1, a null descriptor with code
// 12, each returning -1.
TEST(ImgDispatch, CompressionNeedsAHandleOrAMemoryTarget) {
  ImgCompDesc d{};
  funcInitCompDesc(&d);
  std::strcpy(d.tag, "JPEG");
  EXPECT_EQ(initCompWith(&d, kComp), -1);
  EXPECT_EQ(funcGetImgError(), 1);
  EXPECT_EQ(initCompWith(nullptr, kComp), -1);
  EXPECT_EQ(funcGetImgError(), 12);
}

TEST(ImgDispatch, TagsMatchExactly) {
  std::vector<uint8_t> target(64);
  // Tags that differ in case or length, and the empty tag, fail with code 5 at both start and end.
  for (const char* tag : {"jpeg", "JPEGX", "JPE", ""}) {
    ImgCompDesc d{};
    funcInitCompDesc(&d);
    d.memAddress = target.data();
    d.memSize = 64;
    std::strcpy(d.tag, tag);
    EXPECT_EQ(initCompWith(&d, kComp), -1) << tag;
    EXPECT_EQ(funcGetImgError(), 5) << tag;
    EXPECT_EQ(endCompWith(&d, kComp), -1);
    EXPECT_EQ(funcGetImgError(), 5);
  }
  gStarted = gEnded = 0;
  ImgCompDesc d{};
  funcInitCompDesc(&d);
  d.memAddress = target.data();
  d.memSize = 64;
  std::strcpy(d.tag, "JPEGG");
  EXPECT_EQ(initCompWith(&d, kComp), 0);
  // A successful start records the descriptor as the current one.
  EXPECT_EQ(ImgCurrentCompDesc, &d);
  EXPECT_EQ(endCompWith(&d, kComp), 0);
  EXPECT_EQ(gStarted, 1);
  EXPECT_EQ(gEnded, 1);
  // A start offset at the memory size cannot be reached.
  d.startOffset = 64;
  // A start offset equal to memSize (64) fails with code 3.
  EXPECT_EQ(initCompWith(&d, kComp), -1);
  EXPECT_EQ(funcGetImgError(), 3);
}

TEST(ImgDispatch, SignaturesInOrder) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* tag;
  };
  // 'II' needs '*' at byte 2, while 'MM' followed by any bytes gives TIFF.
  const Case cases[] = {
      {{'B', 'M', 0, 0, 0, 0, 0}, "BMP"},     {{'G', 'I', 'F', '8', '9', 'a', 0}, "GIF"},
      {{0x0A, 5, 1, 8, 0, 0, 0}, "PCX"},      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0}, "JPEG"},
      {{'I', 'I', '*', 0, 8, 0, 0}, "TIFF"},  {{'M', 'M', 'x', 'y', 0, 0, 0}, "TIFF"},
      {{'I', 'I', 'x', 0, 8, 0, 0}, nullptr}, {{'X', 'Y', 'Z', 0, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    const char* tag = imgDetectSignature(c.bytes.data(), c.bytes.size());
    if (c.tag == nullptr) {
      EXPECT_EQ(tag, nullptr);
    } else {
      ASSERT_NE(tag, nullptr);
      EXPECT_STREQ(tag, c.tag);
    }
  }
}

TEST(ImgDispatch, InitDecompReadsTheHeaderAndDispatches) {
  std::vector<uint8_t> source = {'M', 'M', 0, 42, 0, 0, 0, 8};
  ImgDecompDesc d{};
  funcInitDecompDesc(&d);
  d.memAddress = source.data();
  d.memSize = 6;  // six bytes: too short to tell
  EXPECT_EQ(initDecompWith(&d, kDecomp), -1);
  EXPECT_EQ(funcGetImgError(), 4);
  d.memSize = 8;
  EXPECT_EQ(initDecompWith(&d, kDecomp), 0);
  EXPECT_STREQ(d.tag, "TIFF");
  // The read buffer is null again after a successful start.
  EXPECT_EQ(d.readBuffer, nullptr);  // freed on every path
  EXPECT_EQ(decompWith(&d, kDecomp), 42);
  // The same descriptor is reused; with the first byte changed, the signature is no longer known
  // and the start fails with code 5.
  source[0] = 'X';
  EXPECT_EQ(initDecompWith(&d, kDecomp), -1);
  EXPECT_EQ(funcGetImgError(), 5);
  // A recognised signature whose reader is not in the table.
  source = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0};
  EXPECT_EQ(initDecompWith(&d, kDecomp), -1);
  EXPECT_EQ(funcGetImgError(), 5);
  EXPECT_EQ(initDecompWith(nullptr, kDecomp), -1);
  EXPECT_EQ(funcGetImgError(), 12);
}

// The "c:" and "d:" prefixes let a tag appear once in each table, and sorting puts any repeated
// row next to its twin for adjacent_find.
TEST(ImgDispatch, BuiltTablesHaveOneRowPerTag) {
  std::vector<std::string> tags;
  for (const ImgCompFormat& f : imgCompFormats()) {
    ASSERT_NE(f.start, nullptr);
    ASSERT_NE(f.end, nullptr);
    tags.push_back(std::string("c:") + f.tag);
  }
  for (const ImgDecompFormat& f : imgDecompFormats()) {
    ASSERT_EQ(std::strlen(f.tag), f.tagLetters);
    tags.push_back(std::string("d:") + f.tag);
  }
  std::vector<std::string> sorted = tags;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
}  // namespace codec
