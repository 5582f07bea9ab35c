// The error table: every numbered text, and the catch-all for codes without one.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/core/img_error.h"

namespace codec {
namespace {

// The catch-all text returned for codes that have no text of their own.
constexpr const char* kUnknown = "Error code does not match known errors.";

TEST(ImgErrorText, KnownCodesHaveTheirTexts) {
  EXPECT_STREQ(funcImgErrorText(1), "File handle appears corrupt.");
  EXPECT_STREQ(funcImgErrorText(19), "Error was returned by BIOS while writing an image file.");
  EXPECT_STREQ(funcImgErrorText(57), "Error - Unsupported Rotation Value.");
  EXPECT_STREQ(funcImgErrorText(64), "Start of Scan paramaters invalid or unsupported.");
  EXPECT_STREQ(funcImgErrorText(73), "Value to color multiply exceeds allowable values.");
  int withText = 0;
  for (int code = 1; code <= 73; ++code) {
    if (std::strcmp(funcImgErrorText(code), kUnknown) != 0) ++withText;
  }
  // 15 + 39 + 10 codes make 64.
  EXPECT_EQ(withText, 64);  // 1-15, 19-57 and 64-73
}

TEST(ImgErrorText, CodesWithoutTextGiveTheCatchAll) {
  // Zero, negative codes and codes past 73 give the catch-all, as do codes in the gaps.
  for (int code : {0, 16, 17, 18, 58, 60, 63, 74, -1, 1000}) {
    EXPECT_STREQ(funcImgErrorText(code), kUnknown) << code;
  }
}

TEST(ImgError, FailureStoresTheCode) {
  // iImgError is reset so that the check sees what imgFail stores; kImgErrSeek is code 3.
  iImgError = 0;
  EXPECT_EQ(imgFail(kImgErrSeek), -1);
  EXPECT_EQ(funcGetImgError(), 3);
}

}  // namespace
}  // namespace codec
