// The log threshold read from "Qv6ExtendedSetup.ini" and what each setting lets through.
#include "app/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/debug_output.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "testkit/support/scratch_dir.h"

namespace qv6 {
namespace {

namespace fs = std::filesystem;

// Each test points the Windows folder at its own scratch directory, so the bare name
// "Qv6ExtendedSetup.ini" used by LoadSettings, SaveSettings and the profile calls resolves there.
class LogSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetFolder(platform::Folder::kWindows, dir_.string()); }
  void TearDown() override { platform::ResetFolders(); }
  void WriteIni(const std::string& text) { std::ofstream(dir_ / "Qv6ExtendedSetup.ini") << text; }

  testkit::ScratchDir scratch_{"qv6log"};
  // Declared after scratch_, so it is initialised from a scratch directory that already exists.
  fs::path dir_ = scratch_.Path();
};

TEST_F(LogSettingsTest, LogMessagesSelectsTheVisibleLevels) {
  // Level 75 is written as a document message, 80 as an event and 90 as an API call: "10" lets
  // only 90 through, "20" adds 80, "25", "100" and "-5" show all three, and "150", "abc" or a
  // missing key show none.
  struct Case {
    std::optional<std::string> value;  // nullopt: no key
    bool shows75, shows80, shows90;
  } cases[] = {
      {std::nullopt, false, false, false}, {"0", false, false, false}, {"10", false, false, true},
      {"20", false, true, true},           {"25", true, true, true},   {"100", true, true, true},
      {"150", false, false, false},        {"-5", true, true, true},   {"abc", false, false, false},
  };
  for (const auto& c : cases) {
    // These INI texts end lines with CRLF, unlike the other tests, so both line endings are
    // covered.
    WriteIni(c.value ? "[LOG]\r\nLOG Messages=" + *c.value + "\r\n" : "[LOG]\r\nOther=1\r\n");
    CLog log;
    log.LoadSettings("Qv6ExtendedSetup.ini", "LOG");
    std::string label = c.value.value_or("<missing>");
    // The capture starts after LoadSettings, so only the three writes are compared.
    platform::DebugOutputCapture capture;
    log.Write(kLogDocument, "75\n");
    log.Write(kLogEvent, "80\n");
    log.WriteFormatted(kLogApi, "%d\n", 90);
    std::string expected =
        std::string(c.shows75 ? "75\n" : "") + (c.shows80 ? "80\n" : "") + (c.shows90 ? "90\n" : "");
    EXPECT_EQ(capture.Text(), expected) << label;
  }
}

// A new CLog starts at threshold 100, under which the first LoadSettings prints nothing; the "INI
// used" line appears only on the second call, written under the threshold the first call read.
TEST_F(LogSettingsTest, IniNameIsLoggedUnderTheOldThreshold) {
  WriteIni("[LOG]\nLOG Messages=100\n");
  CLog log;
  platform::DebugOutputCapture capture;
  log.LoadSettings("Qv6ExtendedSetup.ini", "LOG");  // silent before: nothing logged
  EXPECT_EQ(capture.Text(), "");
  log.LoadSettings("Qv6ExtendedSetup.ini", "LOG");  // now everything shows
  EXPECT_EQ(capture.Text(), "INI used: Qv6ExtendedSetup.ini\n");
}

TEST_F(LogSettingsTest, ThresholdClampAndSave) {
  CLog log;
  EXPECT_EQ(log.threshold(), 100u);
  // 250 is past the top of the range and leaves the threshold at 100.
  log.SetThreshold(250);
  EXPECT_EQ(log.threshold(), 100u);
  log.SetThreshold(30);
  ASSERT_TRUE(log.SaveSettings("Qv6ExtendedSetup.ini", "LOG"));
  // The threshold is saved as 100 minus its value, so 30 becomes "LOG Messages=70".
  EXPECT_EQ(platform::GetPrivateProfileIntA("LOG", "LOG Messages", -1, "Qv6ExtendedSetup.ini"), 70);
  // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit in an int; the stored
  // text must keep the full negative value.
  ASSERT_TRUE(WriteProfileInt("TIMER POLLING", "T.Poll(msec)", -2147483647 - 1, "Qv6ExtendedSetup.ini"));
  EXPECT_EQ(platform::ReadProfileString("TIMER POLLING", "T.Poll(msec)", "", "Qv6ExtendedSetup.ini"),
            "-2147483648");
}

}  // namespace
}  // namespace qv6
