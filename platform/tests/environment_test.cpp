// Expansion of "%NAME%" references.
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// A reference is replaced only when the name between two percent signs is set. An unset reference
// and a lone percent sign are kept as written.
TEST(PlatformEnvironmentTest, Expansion) {
  ::setenv("ZC_TEST_FOLDER", "/opt/ferlo", 1);
  ::unsetenv("ZC_TEST_UNSET");
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%ZC_TEST_FOLDER%\\FerloScannerDLL.dll", "/opt/ferlo\\FerloScannerDLL.dll"},
      {"%ZC_TEST_UNSET%", "%ZC_TEST_UNSET%"},
      {"%ZC_TEST_UNSET%ZC_TEST_FOLDER%", "%ZC_TEST_UNSET%ZC_TEST_FOLDER%"},
      {"%ZC_TEST_UNSET%%ZC_TEST_FOLDER%", "%ZC_TEST_UNSET%/opt/ferlo"},
      {"100% sure", "100% sure"},
      {"%%", "%%"},
      {"", ""},
  };
  // In the third case, the text after the unset reference's closing sign has no opening sign, so
  // nothing is replaced.
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvironmentStrings(c.text), c.expected) << c.text;

  char buf[16];
  std::strcpy(buf, "keep");
  // 13 is the 12 characters of "/opt/ferlo/x" plus the terminating NUL. With room for only 8, the
  // buffer is left as it was.
  EXPECT_EQ(ExpandEnvironmentStringsA("%ZC_TEST_FOLDER%/x", buf, 8), 13u);  // too small: size needed
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(ExpandEnvironmentStringsA("%ZC_TEST_FOLDER%/x", buf, sizeof buf), 13u);
  EXPECT_STREQ(buf, "/opt/ferlo/x");
  // A null text yields 0.
  EXPECT_EQ(ExpandEnvironmentStringsA(nullptr, buf, sizeof buf), 0u);
  ::unsetenv("ZC_TEST_FOLDER");
}

}  // namespace
}  // namespace platform
