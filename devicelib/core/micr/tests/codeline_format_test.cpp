// Code-line formatting and the reject check.
#include "devicelib/core/micr/codeline_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qv6::micr {
namespace {

// Calls FormatCodeline on a zeroed 200-character buffer and checks that a '\0' sits at the
// returned count, so the count excludes the terminator; the string built from it holds exactly the
// formatted characters.
std::string Formatted(const std::string& line, int format, char reject) {
  std::array<char, 200> out{};
  const std::size_t n = FormatCodeline(line, format, reject, out);
  EXPECT_EQ(out[n], '\0');
  return std::string(out.data(), n);
}

TEST(MicrCodelineFormat, BlankFormatsAndRejectCharacter) {
  struct Case {
    std::string line;
    int format;
    std::string expected;
  };
  // Format 0 drops every blank, format 1 turns each run of blanks into one, and format 2 keeps
  // blanks as they are; trailing blanks go in every format. Each '@' becomes the reject character,
  // so "12  @ 3" in format 1 gives "12 ? 3".
  const Case cases[] = {
      {"12  @ 3", 0, "12?3"},
      {"12  @ 3", 1, "12 ? 3"},
      {"12  @ 3", 2, "12  ? 3"},
      {"  1  2   ", 0, "12"},
      {"  1  2   ", 1, " 1 2"},
      {"  1  2   ", 2, "  1  2"},
      {"", 1, ""},
      {"   ", 2, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Formatted(c.line, c.format, '?'), c.expected) << c.line << " / " << c.format;
}

TEST(MicrCodelineFormat, LongLinesAndSmallBuffersAreBounded) {
  const std::string longLine(300, '1');
  EXPECT_EQ(Formatted(longLine, 2, '@').size(), kMaxCodelineChars);
  std::array<char, 4> small{};
  // A four-byte buffer holds three characters and the terminator, so "123456" comes back as "123"
  // with a count of 3.
  EXPECT_EQ(FormatCodeline("123456", 2, '@', small), 3u);
  EXPECT_STREQ(small.data(), "123");
  EXPECT_EQ(FormatCodeline("123", 2, '@', std::span<char>()), 0u);
}

TEST(MicrCheckRejects, CountsAgainstTheAllowance) {
  // Two '@' are within an allowance of 2, but three are not; a line with no '@' passes even an
  // allowance of 0.
  EXPECT_TRUE(CheckRejects("1@2@3", 2));
  EXPECT_FALSE(CheckRejects("1@2@3@", 2));
  EXPECT_TRUE(CheckRejects("123", 0));
  EXPECT_FALSE(CheckRejects("", 5));
  EXPECT_FALSE(CheckRejects(nullptr, 5));
  EXPECT_FALSE(CheckRejects("@", 256));  // the allowance is taken modulo 256
  EXPECT_TRUE(CheckRejects("@", 257));
}

}  // namespace
}  // namespace qv6::micr
